/*
 * Presents the simulated bench behind a device manager as plain strings, numbers and lists, and
 * passes changes back to it. Every query reads the manager's bench afresh, so nothing is cached
 * here and the manager pointer is the only state in use. Sensors, modules and analyzers are
 * addressed by their position in lists that are also read afresh, so an index holds only while its
 * list is unchanged. Changes end in benchChanged(), which tells listeners to read everything
 * again. Without a manager, queries give empty, zero, false or -1 and changes do nothing.
 */
#include <dud/devices/sim/simulationbench.h>

#include <algorithm>

#include <dud/devices/devicemanager.h>
#include <dud/devices/deviceinfo.h>
#include <dud/devices/sim/simaccessories.h>
#include <dud/devices/sim/simbench.h>
#include <dud/devices/simusb/simpowersensor.h>
#include <dud/devices/simusb/simusbfunction.h>
#include <dud/devices/vnabase.h>

namespace dud::devices::sim {

SimulationBench::SimulationBench(QObject* parent) : QObject(parent) {}

// Setting the same manager again emits nothing. A different one also emits benchChanged(), because
// every value read through the old manager is then out of date.
void SimulationBench::setDeviceManager(DeviceManager* manager)
{
    if (m_manager != manager) {
        m_manager = manager;
        emit deviceManagerChanged();
        emit benchChanged();
    }
}

// The zero without a manager matters to the sensor methods below: index < sensorCount() then fails
// for every index, so they use m_manager without a null test of their own.
int SimulationBench::sensorCount() const
{
    return m_manager ? static_cast<int>(m_manager->simBench().accessories().sensorSetup().size()) : 0;
}

// The position in this list is the index the module methods take, and the number their serial is
// derived from. It is empty without a manager, so their range check covers that case too.
QStringList SimulationBench::moduleModels() const
{
    QStringList models;
    if (m_manager) {
        for (const auto& module : m_manager->simBench().accessories().moduleSetup()) {
            models.append(QString::fromStdString(module.model));
        }
    }
    return models;
}

// This is also the set of kinds setTermination() accepts. "sensor" and "module", which
// termination() can return, are not in it, so they cannot be set that way.
QStringList SimulationBench::terminationKinds() const
{
    return {QStringLiteral("dut"),  QStringLiteral("open"), QStringLiteral("short"),
            QStringLiteral("load"), QStringLiteral("thru"), QStringLiteral("nothing")};
}

int SimulationBench::portCountOf(VnaBase* vna)
{
    return vna ? vna->constraints().portsCount() : 0;
}

// A demo analyzer counts even without a manager. A USB one counts only if the manager lists a
// simulated analyzer with the same identity, and other interface types do not count.
bool SimulationBench::measuresBench(VnaBase* vna) const
{
    if (!vna)
        return false;
    if (vna->interfaceType() == InterfaceType::Demo)
        return true;
    if (!m_manager || vna->interfaceType() != InterfaceType::Usb)
        return false;
    // Model and serial must both match, so another analyzer of the same model is not taken for a
    // simulated one. The listed serial is put through prettySerialNumber() first, to compare it in
    // the form serialNumber() returns.
    return std::ranges::any_of(m_manager->simulatedUsbAnalyzers(), [vna](const auto& analyzer) {
        return analyzer.model == vna->modelName() && prettySerialNumber(analyzer.serial) == vna->serialNumber();
    });
}

bool SimulationBench::noise() const
{
    return m_manager && m_manager->simBench().settings().noiseEnabled;
}

// Comparing with the current setting first keeps benchChanged() from firing when nothing changes,
// for example when a listener writes back the value it has just read.
void SimulationBench::setNoise(bool on)
{
    if (m_manager && noise() != on) {
        m_manager->simBench().setNoiseEnabled(on);
        emit benchChanged();
    }
}

bool SimulationBench::matchedPorts() const
{
    return m_manager && m_manager->simBench().settings().matchedPorts;
}

void SimulationBench::setMatchedPorts(bool on)
{
    if (m_manager && matchedPorts() != on) {
        m_manager->simBench().setMatchedPorts(on);
        emit benchChanged();
    }
}

// What the port is shown as connected to. Accessories win over the stored termination: a sensor
// first, then a module, then the setting. A port set to "open" that carries a sensor therefore
// reads "sensor".
QString SimulationBench::termination(int port) const
{
    if (!m_manager) {
        return {};
    }
    SimAccessories& accessories = m_manager->simBench().accessories();
    if (!accessories.sensorAt(port).isEmpty()) {
        return QStringLiteral("sensor");
    }
    const auto modules = accessories.moduleSetup();
    // A module's serial is derived from its position in moduleSetup(), so k must count over the
    // whole list without skipping or reordering.
    for (std::size_t k = 0; k < modules.size(); ++k) {
        const auto mapping =
            accessories.moduleMapping(modules[k].model, SimAccessories::moduleSerial(static_cast<int>(k)));
        if (std::ranges::find(mapping, port) != mapping.end()) {
            return QStringLiteral("module");
        }
    }
    // Held in a local so that find() and end() below work on the same map.
    const auto settings = m_manager->simBench().settings();
    const auto it = settings.terminations.find(port);
    // Only ports with an entry of their own are in the map; a port without one is connected to the
    // DUT.
    if (it == settings.terminations.end()) {
        return QStringLiteral("dut");
    }
    // A reflection is a standard of a module of the simulated USB bus (the bench's own modules are named
    // above), or the bench's own setting of a reflection of no kind of the list (shown as the DUT).
    if (it->second.kind == PortTermination::Kind::Reflection && !m_manager->simBench().driver(port).empty()) {
        return QStringLiteral("module");
    }
    return kindName(it->second.kind);
}

// The names are spelled as in terminationKinds(), so a result can be handed back to
// setTermination(). Kinds without a name of their own, such as Reflection, come out as "dut".
QString SimulationBench::kindName(PortTermination::Kind kind)
{
    using Kind = PortTermination::Kind;
    switch (kind) {
    case Kind::Open:
        return QStringLiteral("open");
    case Kind::Short:
        return QStringLiteral("short");
    case Kind::Load:
        return QStringLiteral("load");
    case Kind::Nothing:
        return QStringLiteral("nothing");
    case Kind::Thru:
        return QStringLiteral("thru");
    default:
        return QStringLiteral("dut");
    }
}

// Reads the bench's own setting and ignores accessories, so it can differ from termination():
// where that says "sensor" or "module", this still gives one of the six kinds.
QString SimulationBench::portSetting(int port) const
{
    if (!m_manager) {
        return {};
    }
    return kindName(m_manager->simBench().ownTermination(port).kind);
}

// Names the accessory behind a "sensor" or "module" answer of termination(). The result is empty
// when no accessory is found at the port. The lookup order must stay the same as there, or the two
// would describe different things.
QString SimulationBench::drivenBy(int port) const
{
    if (!m_manager) {
        return {};
    }
    SimBench& bench = m_manager->simBench();
    // The bench's own accessories, in the order termination() names them (a sensor of the simulated USB bus
    // by its serial number, as the page lists it).
    if (const QString sensor = bench.accessories().sensorAt(port); !sensor.isEmpty()) {
        // The accessories know a USB sensor by its resource descriptor, so that is what is matched
        // here, and the serial number is what is returned.
        for (const auto& usbSensor : m_manager->simulatedUsbPowerSensors()) {
            if (QString::fromStdString(usbSensor->resourceDescriptor()) == sensor) {
                return QString::fromStdString(usbSensor->serialNumber());
            }
        }
        // Not a USB sensor: the name the accessories gave is returned as it is.
        return sensor;
    }
    const auto modules = bench.accessories().moduleSetup();
    for (std::size_t k = 0; k < modules.size(); ++k) {
        const auto mapping =
            bench.accessories().moduleMapping(modules[k].model, SimAccessories::moduleSerial(static_cast<int>(k)));
        if (std::ranges::find(mapping, port) != mapping.end()) {
            return QString::fromStdString(modules[k].model);
        }
    }
    // A module of the simulated USB bus whose drive the port sees, named as the page lists it.
    const std::string driver = bench.driver(port);
    if (driver.empty()) {
        return {};
    }
    // driver() gives an owner string, not an entry. The entry is found by building the same string
    // from each module with usbModuleOwner().
    for (const auto& entry : bench.usbAccessories()) {
        if (entry.kind == SimBench::UsbAccessoryEntry::Kind::Module && SimBench::usbModuleOwner(entry) == driver) {
            return QString::fromStdString(entry.model) + QLatin1Char(' ') + prettySerialNumber(entry.serial);
        }
    }
    // No listed module has this owner string, so the string itself is shown rather than nothing.
    return QString::fromStdString(driver);
}

// Returns false and leaves the bench untouched without a manager, for a port outside 0 to 15 or
// for a kind not in terminationKinds(). Otherwise it clears the port, connects the kind and
// returns true. The checks come first because taking accessories off cannot be undone here.
bool SimulationBench::setTermination(int port, const QString& kind)
{
    if (!m_manager || port < 0 || port >= 16 || !terminationKinds().contains(kind)) {
        return false;
    }
    SimBench& bench = m_manager->simBench();
    // An accessory of the bench's own at that port (and at the partner a thru joins) is taken off first; a
    // sensor of the simulated USB bus stays on its port, as its modules do.
    const auto usbSensors = m_manager->simulatedUsbPowerSensors();
    const auto onUsb = [&](const QString& sensor) {
        return std::ranges::any_of(usbSensors, [&](const auto& usbSensor) {
            return QString::fromStdString(usbSensor->resourceDescriptor()) == sensor;
        });
    };
    // Clears one port. detachModule() is given no port, so a module is taken off as a whole even
    // if only one of its ports is mapped to this one.
    const auto takeOffAccessories = [&](int at) {
        if (const QString sensor = bench.accessories().sensorAt(at); !sensor.isEmpty() && !onUsb(sensor)) {
            bench.accessories().detachSensor(sensor);
        }
        // The list is copied before the loop, so the positions, and the serials derived from them,
        // stay the same while modules are detached.
        const auto modules = bench.accessories().moduleSetup();
        for (std::size_t k = 0; k < modules.size(); ++k) {
            const int serial = SimAccessories::moduleSerial(static_cast<int>(k));
            const auto mapping = bench.accessories().moduleMapping(modules[k].model, serial);
            if (std::ranges::find(mapping, at) != mapping.end()) {
                bench.accessories().detachModule(modules[k].model, serial);
            }
        }
    };
    takeOffAccessories(port);
    // A thru takes up two ports, so the partner has to be cleared as well; the other kinds touch
    // only the given port.
    if (kind == QLatin1String("thru")) {
        takeOffAccessories(thruPartner(port));
    }
    if (kind == QLatin1String("open")) {
        bench.connectOpen(port);
    } else if (kind == QLatin1String("short")) {
        bench.connectShort(port);
    } else if (kind == QLatin1String("load")) {
        bench.connectLoad(port);
    } else if (kind == QLatin1String("thru")) {
        bench.connectThru(port, thruPartner(port));
    } else if (kind == QLatin1String("nothing")) {
        bench.connectNothing(port);
    } else {
        // Only "dut" is left, as the kind was checked above. A kind added to terminationKinds()
        // without a branch here would end up as the DUT.
        bench.connectDut(port);
    }
    // Emitted even if the kind is the same as before, since accessories may have come off.
    emit benchChanged();
    return true;
}

QString SimulationBench::sensorSerial(int index) const
{
    return index >= 0 && index < sensorCount() ? SimAccessories::sensorSerial(index) : QString();
}

// An index out of range gives -1.
int SimulationBench::sensorPort(int index) const
{
    return index >= 0 && index < sensorCount()
               ? m_manager->simBench().accessories().sensorPort(SimAccessories::sensorSerial(index))
               : -1;
}

// An index out of range gives 0.0, the same as a pad without loss, so callers that must tell them
// apart have to check the index.
double SimulationBench::sensorPadLoss(int index) const
{
    return index >= 0 && index < sensorCount()
               ? m_manager->simBench().accessories().sensorPadLoss(SimAccessories::sensorSerial(index))
               : 0.0;
}

// Only the index is checked here. The port and the pad loss are left to the accessories, whose
// refusal is returned without a signal.
bool SimulationBench::attachSensor(int index, int port, double padLossDb)
{
    if (index < 0 || index >= sensorCount()) {
        return false;
    }
    const bool attached = m_manager->simBench().accessories().attachSensor(
        SimAccessories::sensorSerial(index), port, padLossDb);
    if (attached) {
        emit benchChanged();
    }
    return attached;
}

// An index out of range is ignored. A valid one emits benchChanged() whether or not the sensor was
// on a port.
void SimulationBench::detachSensor(int index)
{
    if (index >= 0 && index < sensorCount()) {
        m_manager->simBench().accessories().detachSensor(SimAccessories::sensorSerial(index));
        emit benchChanged();
    }
}

// 0 means that no module has this index. Every model other than acm4815 counts as a four-port one,
// so a model with another port count needs a case here.
int SimulationBench::modulePortCount(int index) const
{
    const QStringList models = moduleModels();
    if (index < 0 || index >= models.size()) {
        return 0;
    }
    return models[index] == QLatin1String("acm4815") ? 2 : 4;
}

QVariantList SimulationBench::moduleMapping(int index) const
{
    QVariantList result;
    const QStringList models = moduleModels();
    if (index >= 0 && index < models.size()) {
        for (const int port : m_manager->simBench().accessories().moduleMapping(
                 models[index].toStdString(), SimAccessories::moduleSerial(index))) {
            result.append(port);
        }
    }
    return result;
}

// Attaches the module to the ports in the order given. Returns false for an unknown index, a value
// that is not a number or a mapping the accessories refuse.
bool SimulationBench::attachModule(int index, const QVariantList& mapping)
{
    const QStringList models = moduleModels();
    if (index < 0 || index >= models.size()) {
        return false;
    }
    std::vector<int> ports;
    for (const QVariant& value : mapping) {
        bool ok = false;
        const int port = value.toInt(&ok);
        // One bad value refuses the whole mapping before anything is attached: a list of 0 and "x"
        // attaches nothing.
        if (!ok) {
            return false;
        }
        ports.push_back(port);
    }
    const bool attached = m_manager->simBench().accessories().attachModule(
        models[index].toStdString(), SimAccessories::moduleSerial(index), ports);
    if (attached) {
        emit benchChanged();
    }
    return attached;
}

void SimulationBench::detachModule(int index)
{
    const QStringList models = moduleModels();
    if (index >= 0 && index < models.size()) {
        m_manager->simBench().accessories().detachModule(models[index].toStdString(),
                                                         SimAccessories::moduleSerial(index));
        emit benchChanged();
    }
}

// The order is the manager's, and the position is the index for usbAnalyzerPlugged() and
// setUsbAnalyzerPlugged().
QStringList SimulationBench::usbAnalyzers() const
{
    QStringList names;
    if (m_manager) {
        for (const auto& analyzer : m_manager->simulatedUsbAnalyzers()) {
            names.append(analyzer.model + QLatin1Char(' ') + prettySerialNumber(analyzer.serial));
        }
    }
    return names;
}

namespace {

// Shared by usbModules() and usbModuleCabling() so that both count alike. The index covers modules
// only: if the bench lists an amplifier and then two modules, index 0 is the first module, not the
// amplifier.
std::vector<SimBench::UsbAccessoryEntry> usbModuleEntries(const SimBench& bench)
{
    std::vector<SimBench::UsbAccessoryEntry> modules;
    for (const auto& entry : bench.usbAccessories()) {
        if (entry.kind == SimBench::UsbAccessoryEntry::Kind::Module)
            modules.push_back(entry);
    }
    return modules;
}

} // namespace

QStringList SimulationBench::usbModules() const
{
    QStringList names;
    if (m_manager) {
        for (const auto& entry : usbModuleEntries(m_manager->simBench())) {
            names.append(QString::fromStdString(entry.model) + QLatin1Char(' ') +
                         prettySerialNumber(entry.serial));
        }
    }
    return names;
}

// An unknown index gives an empty list, as does a missing manager.
QVariantList SimulationBench::usbModuleCabling(int index) const
{
    QVariantList ports;
    if (!m_manager) {
        return ports;
    }
    const auto modules = usbModuleEntries(m_manager->simBench());
    if (index >= 0 && index < static_cast<int>(modules.size())) {
        for (const int port : modules[static_cast<std::size_t>(index)].ports) {
            ports.append(port);
        }
    }
    return ports;
}

QStringList SimulationBench::usbPowerSensors() const
{
    QStringList serials;
    if (m_manager) {
        for (const auto& sensor : m_manager->simulatedUsbPowerSensors()) {
            serials.append(QString::fromStdString(sensor->serialNumber()));
        }
    }
    return serials;
}

// The name under which the accessories know the sensor, which is not the serial number that
// usbPowerSensors() lists. It is empty without a manager or for an index out of range.
QString SimulationBench::usbPowerSensorBenchName(int index) const
{
    if (!m_manager) {
        return {};
    }
    const auto sensors = m_manager->simulatedUsbPowerSensors();
    return index >= 0 && index < static_cast<int>(sensors.size())
               ? QString::fromStdString(sensors[static_cast<std::size_t>(index)]->resourceDescriptor())
               : QString();
}

int SimulationBench::usbPowerSensorPort(int index) const
{
    const QString name = usbPowerSensorBenchName(index);
    // An empty name already stands for a missing manager, so m_manager is not tested again.
    return name.isEmpty() ? -1 : m_manager->simBench().accessories().sensorPort(name);
}

double SimulationBench::usbPowerSensorPadLoss(int index) const
{
    const QString name = usbPowerSensorBenchName(index);
    return name.isEmpty() ? 0.0 : m_manager->simBench().accessories().sensorPadLoss(name);
}

QStringList SimulationBench::usbAmplifiers() const
{
    QStringList names;
    if (m_manager) {
        for (const auto& entry : m_manager->simBench().usbAccessories()) {
            if (entry.kind == SimBench::UsbAccessoryEntry::Kind::Amplifier) {
                names.append(QString::fromStdString(entry.model) + QLatin1Char(' ') +
                             prettySerialNumber(entry.serial));
            }
        }
    }
    return names;
}

bool SimulationBench::usbAnalyzerPlugged(int index) const
{
    if (!m_manager) {
        return false;
    }
    const auto analyzers = m_manager->simulatedUsbAnalyzers();
    return index >= 0 && index < static_cast<int>(analyzers.size()) &&
           analyzers[static_cast<std::size_t>(index)].instrument->isAttached();
}

// True means that the index was valid, not that the state changed: plugging in an analyzer that is
// already attached also returns true and emits benchChanged().
bool SimulationBench::setUsbAnalyzerPlugged(int index, bool plugged)
{
    if (!m_manager) {
        return false;
    }
    const auto analyzers = m_manager->simulatedUsbAnalyzers();
    if (index < 0 || index >= static_cast<int>(analyzers.size())) {
        return false;
    }
    // Refers into the local list above, which must stay in scope until the manager call returns.
    const auto& instrument = analyzers[static_cast<std::size_t>(index)].instrument;
    if (plugged) {
        m_manager->replugSimulatedUsbAnalyzer(instrument);
    } else {
        m_manager->unplugSimulatedUsbAnalyzer(instrument);
    }
    emit benchChanged();
    return true;
}

} // namespace dud::devices::sim

#include <dud/devices/sim/moc_simulationbench.cpp>
