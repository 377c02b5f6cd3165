/*
 * Holds wrapped reference functions found on the connectors of the current analyzer and remembers
 * their settings per device. Choosing a device records the state of the old one, then builds
 * wrappers for the new one; once that device connects or announces its controls, the wrappers are
 * built again and the remembered settings are applied to them. Settings live in m_states under a
 * key made from model and serial number, and m_deviceHistory, newest first, decides which keys are
 * kept. save and recall carry both through QSettings.
 */
#include <dud/core/devices/connectorfunctionshub.h>

#include <dud/devices/vnabase.h>
#include <dud/objkit/readsettings.h>

#include <sdk/connectors.h>

#include <QDebug>
#include <QMetaEnum>

namespace dud::core {

namespace {

using Activity = utils::AssociationActivity<utils::QPassiveActivity>;
using Function = ConnectorFunctionBase::Function;

// The wrapper class has to match the reported type, because rebuildFromConnectors later casts a
// ReferenceInRoute wrapper to its route interface. A type without a case here still gets the
// general wrapper.
std::shared_ptr<Function> makeFunctionWrapper(sdk::IConnectorFunction* function, const Activity& activity)
{
    switch (function->type()) {
    case devices::ConnectorFunctionType::ReferenceIn:
        return std::make_shared<devices::ReferenceInFunctionWrapper<Activity>>(function, activity);
    case devices::ConnectorFunctionType::ReferenceInRoute:
        return std::make_shared<devices::ReferenceInRouteFunctionWrapper<Activity>>(function, activity);
    case devices::ConnectorFunctionType::ReferenceOut:
        return std::make_shared<devices::ReferenceOutFunctionWrapper<Activity>>(function, activity);
    case devices::ConnectorFunctionType::ReferenceOutSwitchable:
        return std::make_shared<devices::ReferenceOutSwitchableFunctionWrapper<Activity>>(function, activity);
    default:
        return std::make_shared<devices::ConnectorFunctionWrapper<Activity>>(function, activity);
    }
}

bool isReady(const devices::VnaBase* vna)
{
    return vna && vna->connectionState() == devices::VnaBase::Connected;
}

} // namespace

ConnectorFunctionsHub::ConnectorFunctionsHub(QObject* parent) : QObject(parent) {}

ConnectorFunctionsHub::~ConnectorFunctionsHub()
{
    // Device signals are cut before the functions go, so none of them can start a rebuild halfway
    // through destruction.
    disconnect(m_stateConnection);
    disconnect(m_controlsConnection);
    m_referenceOutSwitchable.reset();
    m_referenceOut.reset();
    m_referenceInRoute.reset();
    m_referenceIn.reset();
}

// Model M with serial number 42 gives M:42. Without a serial number the model alone is the key,
// and units of that model then share one entry. A null device gives an empty key, under which
// nothing is stored or applied.
QString ConnectorFunctionsHub::makeDeviceKey(const devices::VnaBase* vna)
{
    if (!vna)
        return {};
    const QString serial = vna->serialNumber();
    return serial.isEmpty() ? vna->modelName() : vna->modelName() + QLatin1Char(':') + serial;
}

void ConnectorFunctionsHub::setCurrentDevice(devices::VnaBase* vna)
{
    if (vna == m_device)
        return;
    // Capturing reads the old device, its key and its functions, so it has to come before these
    // are cleared or replaced below.
    captureCurrentState();
    clearFunctions();
    disconnect(m_stateConnection);
    disconnect(m_controlsConnection);
    m_device = vna;
    m_deviceKey = makeDeviceKey(vna);
    trackDeviceHistory(m_deviceKey);
    if (m_device) {
        m_stateConnection = connect(m_device, &devices::VnaBase::connectionStateChanged, this, [this] {
            if (isReady(m_device))
                rebuildAndApply();
        });
        m_controlsConnection = connect(m_device, &devices::VnaBase::controlsAvailable, this,
                                       &ConnectorFunctionsHub::rebuildAndApply);
    }
    // Builds without applying. Stored settings are put back by rebuildAndApply, which the two
    // connections above trigger.
    rebuildFromConnectors();
}

void ConnectorFunctionsHub::rebuildFromConnectors()
{
    // The device may report another model or serial number than when it was selected, so the key
    // is checked again with each build.
    refreshDeviceKey();
    clearFunctions();
    if (!m_device) {
        emit functionsChanged();
        return;
    }
    const Activity activity{utils::Association<utils::QPassiveActivity>(&m_activity)};
    if (sdk::IConnectors* connectors = m_device->connectors()) {
        for (sdk::IConnector* connector : connectors->connectors()) {
            for (sdk::IConnectorFunction* deviceFunction : connector->functions()) {
                if (!deviceFunction)
                    continue;
                std::shared_ptr<Function> wrapper = makeFunctionWrapper(deviceFunction, activity);
                // Registration takes in each wrapper built here, including second ones of a type
                // and other types that no member below keeps.
                m_device->connectorFunctionRegistry().add(
                    std::dynamic_pointer_cast<devices::IDetachableConnectorFunction>(wrapper));
                switch (wrapper->type()) {
                case devices::ConnectorFunctionType::ReferenceIn:
                    // The first function of a type in connector order wins: with ReferenceIn on
                    // two connectors, the later one is registered above but not kept in the
                    // member. The three cases below follow the same rule.
                    if (!m_referenceIn)
                        m_referenceIn = std::make_unique<ReferenceInFunction>(wrapper);
                    break;
                case devices::ConnectorFunctionType::ReferenceInRoute:
                    if (!m_referenceInRoute)
                        m_referenceInRoute = std::make_unique<ReferenceInRouteFunction>(
                            std::dynamic_pointer_cast<ReferenceInRouteFunction::RouteFunction>(wrapper));
                    break;
                case devices::ConnectorFunctionType::ReferenceOut:
                    if (!m_referenceOut)
                        m_referenceOut = std::make_unique<ReferenceOutFunction>(wrapper);
                    break;
                case devices::ConnectorFunctionType::ReferenceOutSwitchable:
                    if (!m_referenceOutSwitchable)
                        m_referenceOutSwitchable = std::make_unique<ReferenceOutSwitchableFunction>(wrapper);
                    break;
                default:
                    break;
                }
            }
        }
    }
    // The function objects are new after each build, so connecting them here cannot double an
    // earlier connection.
    attachFunctionSignals();
    emit functionsChanged();
}

void ConnectorFunctionsHub::rebuildAndApply()
{
    rebuildFromConnectors();
    applyStateToFunctions();
}

void ConnectorFunctionsHub::clearFunctions()
{
    const auto clear = [](auto& pointer) {
        // The member is null before the object is destroyed, so code reached from its destructor
        // finds no function instead of one that is half gone.
        auto gone = std::move(pointer);
        pointer = nullptr;
        gone.reset();
    };
    clear(m_referenceIn);
    clear(m_referenceInRoute);
    clear(m_referenceOut);
    clear(m_referenceOutSwitchable);
}

void ConnectorFunctionsHub::attachFunctionSignals()
{
    for (ConnectorFunctionBase* function : std::initializer_list<ConnectorFunctionBase*>{
             m_referenceIn.get(), m_referenceInRoute.get(), m_referenceOutSwitchable.get()}) {
        if (function)
            connect(function, &ConnectorFunctionBase::enabledChanged, this,
                    [this] { captureCurrentState(); });
    }
}

void ConnectorFunctionsHub::captureCurrentState() const
{
    // A device that is not connected keeps its earlier entry; values read now could otherwise
    // overwrite the settings last seen while it was connected.
    if (m_deviceKey.isEmpty() || !isReady(m_device))
        return;
    QList<FunctionState> functions;
    for (const ConnectorFunctionBase* function : std::initializer_list<const ConnectorFunctionBase*>{
             m_referenceIn.get(), m_referenceOut.get(), m_referenceOutSwitchable.get()}) {
        if (function)
            functions.append({function->type(), function->portIndex(), function->enabled(), {}});
    }
    if (m_referenceInRoute)
        functions.append({m_referenceInRoute->type(),
                          m_referenceInRoute->portIndex(),
                          m_referenceInRoute->enabled(),
                          {{QStringLiteral("route"), m_referenceInRoute->route()}}});
    m_states[m_deviceKey].functions = functions;
}

// Type and port must both match, so a setting stored for port 1 is not given to the same function
// on port 2. The pointer refers into the list inside state and must not outlive it; null means
// nothing was stored.
const ConnectorFunctionsHub::FunctionState*
ConnectorFunctionsHub::findFunctionState(const DeviceState& state, FunctionType type, uint portIndex) const
{
    for (const FunctionState& function : state.functions) {
        if (function.type == type && function.portIndex == portIndex)
            return &function;
    }
    return nullptr;
}

void ConnectorFunctionsHub::applyStateToFunctions()
{
    if (m_deviceKey.isEmpty() || !m_device)
        return;
    if (!isReady(m_device)) {
        qDebug() << "Connector function state not applied, VNA state is"
                 << QMetaEnum::fromType<devices::VnaBase::ConnectionState>().valueToKey(
                        m_device->connectionState());
        return;
    }
    const auto entry = m_states.constFind(m_deviceKey);
    if (entry == m_states.constEnd())
        return;
    // A copy: applying captures the state again, which rewrites the table.
    const DeviceState stored = *entry;
    if (m_referenceIn) {
        if (const FunctionState* state =
                findFunctionState(stored, m_referenceIn->type(), m_referenceIn->portIndex()))
            m_referenceIn->setEnabled(state->enabled, true);
    }
    if (m_referenceInRoute) {
        if (const FunctionState* state =
                findFunctionState(stored, m_referenceInRoute->type(), m_referenceInRoute->portIndex())) {
            // The route is set before the enabled flag, so the function is switched with the
            // recalled route in place. If the route is absent or not a number, ok is false and the
            // present route is kept, while the enabled flag is still applied.
            bool ok = false;
            const int route = state->extras.value(QStringLiteral("route")).toInt(&ok);
            if (ok)
                m_referenceInRoute->setRoute(route);
            m_referenceInRoute->setEnabled(state->enabled, true);
        }
    }
    if (m_referenceOutSwitchable) {
        if (const FunctionState* state = findFunctionState(stored, m_referenceOutSwitchable->type(),
                                                           m_referenceOutSwitchable->portIndex()))
            m_referenceOutSwitchable->setEnabled(state->enabled, true);
    }
    if (m_referenceOut) {
        if (const FunctionState* state =
                findFunctionState(stored, m_referenceOut->type(), m_referenceOut->portIndex()))
            m_referenceOut->setEnabled(state->enabled, true);
    }
}

void ConnectorFunctionsHub::refreshDeviceKey()
{
    const QString key = makeDeviceKey(m_device);
    if (key == m_deviceKey)
        return;
    replacePreviousDeviceKey(key);
    m_deviceKey = key;
    trackDeviceHistory(key);
}

// Takes effect when one device changes its key while it stays selected, for example from M to
// M:42: the entry and history place of M are dropped. Switching devices does not drop anything
// here, as setCurrentDevice sets the new key itself before refreshDeviceKey compares.
void ConnectorFunctionsHub::replacePreviousDeviceKey(const QString& key)
{
    if (m_deviceKey.isEmpty() || key.isEmpty())
        return;
    m_states.remove(m_deviceKey);
    m_deviceHistory.removeAll(m_deviceKey);
}

void ConnectorFunctionsHub::trackDeviceHistory(const QString& key)
{
    if (key.isEmpty())
        return;
    // Moves the key to the front without leaving a duplicate. If the limit were three, using D
    // after A, B, C would give D, A, B and drop C.
    m_deviceHistory.removeAll(key);
    m_deviceHistory.prepend(key);
    while (m_deviceHistory.size() > historyLimit)
        m_deviceHistory.removeLast();
    // Settings go together with their place in the history, which bounds m_states as well. erase
    // returns the next position, so the iterator is stepped by hand just when an entry stays.
    for (auto it = m_states.begin(); it != m_states.end();) {
        if (m_deviceHistory.contains(it.key()))
            ++it;
        else
            it = m_states.erase(it);
    }
}

void ConnectorFunctionsHub::save(QSettings& settings) const
{
    captureCurrentState();
    settings.beginGroup(QStringLiteral("connector_functions"));
    QStringList keys = m_deviceHistory;
    // The history can be empty while settings exist, as when recall found nothing and a connected
    // device was captured afterwards. The table's own keys then stand in, within the same limit.
    if (keys.isEmpty() && !m_states.isEmpty())
        keys = QStringList(m_states.keyBegin(), m_states.keyEnd()).mid(0, historyLimit);
    settings.beginWriteArray(QStringLiteral("device_history"), static_cast<int>(keys.size()));
    for (int i = 0; i < keys.size(); ++i) {
        settings.setArrayIndex(i);
        settings.setValue(QStringLiteral("key"), keys.at(i));
    }
    settings.endArray();
    for (const QString& key : keys) {
        const auto entry = m_states.constFind(key);
        if (entry == m_states.constEnd() || entry->functions.isEmpty())
            continue;
        settings.beginGroup(key);
        // Removes what an earlier save left in this group; a list that shrank from three functions
        // to two would otherwise leave the third entry's values behind.
        settings.remove(QString());
        settings.beginWriteArray(QStringLiteral("functions"), static_cast<int>(entry->functions.size()));
        for (int i = 0; i < entry->functions.size(); ++i) {
            const FunctionState& function = entry->functions.at(i);
            settings.setArrayIndex(i);
            // The type is stored as its number and cast back in recall, so renumbering
            // FunctionType changes the meaning of saved settings.
            settings.setValue(QStringLiteral("type"), static_cast<int>(function.type));
            settings.setValue(QStringLiteral("port_index"), function.portIndex);
            settings.setValue(QStringLiteral("enabled"), function.enabled);
            if (!function.extras.isEmpty()) {
                settings.beginGroup(QStringLiteral("extras"));
                for (auto extra = function.extras.cbegin(); extra != function.extras.cend(); ++extra)
                    settings.setValue(extra.key(), extra.value());
                settings.endGroup();
            }
        }
        settings.endArray();
        settings.endGroup();
    }
    settings.endGroup();
}

void ConnectorFunctionsHub::recall(QSettings& settings)
{
    // Both tables are emptied even when the settings hold no such group. The functions themselves
    // are not touched; recalled values reach them at the next rebuildAndApply.
    m_states.clear();
    m_deviceHistory.clear();
    // (The state's top group holds every other group's keys too: only this group's are looked at.)
    if (!objkit::holdsGroup(settings, QStringLiteral("connector_functions")))
        return;
    settings.beginGroup(QStringLiteral("connector_functions"));
    // Bounded: a damaged file cannot make the history grow without limit.
    const int count = std::min(settings.beginReadArray(QStringLiteral("device_history")), 1000);
    for (int i = 0; i < count; ++i) {
        settings.setArrayIndex(i);
        const QString key = settings.value(QStringLiteral("key")).toString();
        if (!key.isEmpty() && !m_deviceHistory.contains(key))
            m_deviceHistory.append(key);
    }
    settings.endArray();
    while (m_deviceHistory.size() > historyLimit)
        m_deviceHistory.removeLast();
    // With no usable history, the names of the stored groups serve as device keys; their order
    // then says nothing about which was used last.
    if (m_deviceHistory.isEmpty())
        m_deviceHistory = settings.childGroups().mid(0, historyLimit);

    for (const QString& key : std::as_const(m_deviceHistory)) {
        settings.beginGroup(key);
        QList<FunctionState> functions;
        const int size = std::min(settings.beginReadArray(QStringLiteral("functions")), 1000);
        for (int i = 0; i < size; ++i) {
            settings.setArrayIndex(i);
            // An entry lacking one of these is dropped, so defaults are not taken for saved
            // values. Extras may be missing.
            if (!settings.contains(QStringLiteral("type")) ||
                !settings.contains(QStringLiteral("port_index")) ||
                !settings.contains(QStringLiteral("enabled")))
                continue;
            FunctionState function;
            function.type = static_cast<FunctionType>(settings.value(QStringLiteral("type")).toInt());
            function.portIndex = settings.value(QStringLiteral("port_index")).toUInt();
            function.enabled = settings.value(QStringLiteral("enabled")).toBool();
            if (settings.childGroups().contains(QStringLiteral("extras"))) {
                settings.beginGroup(QStringLiteral("extras"));
                for (const QString& name : settings.childKeys())
                    function.extras.insert(name, settings.value(name));
                settings.endGroup();
            }
            functions.append(function);
        }
        settings.endArray();
        if (!functions.isEmpty())
            m_states[key].functions = functions;
        settings.endGroup();
    }
    settings.endGroup();
}

void ConnectorFunctionsHub::logConnectorFunctions() const
{
    // A rebuild makes new objects for the same port, which the printed address helps to tell
    // apart.
    for (const ConnectorFunctionBase* function : std::initializer_list<const ConnectorFunctionBase*>{
             m_referenceIn.get(), m_referenceInRoute.get(), m_referenceOut.get(),
             m_referenceOutSwitchable.get()}) {
        if (function)
            qDebug() << "port:" << function->portIndex() << "func type:" << function->typeName()
                     << ", enabled:" << function->enabled() << ", object ptr:" << function;
    }
    qDebug() << "\n";
}

} // namespace dud::core

#include <dud/core/devices/moc_connectorfunctionshub.cpp>
