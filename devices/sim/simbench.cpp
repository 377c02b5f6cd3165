/*
 * Holds the state of a simulated measurement bench: what each port sees, the DUT, noise, seed,
 * source gap and the listed USB devices and accessories. Settings come from the environment, a
 * JSON bench file or direct calls. Port connections are kept in layers, the bench's own
 * terminations below and the drives of accessories above, and rebuildTerminations folds both into
 * m_settings.terminations. signalModel then lays the presented standards over a copy and builds
 * the model from it. Shared state sits behind m_mutex, and calls that change the simulated network
 * raise m_generation after releasing it.
 */
#include <dud/devices/sim/simaccessories.h>
#include <dud/devices/sim/simbench.h>
#include <dud/devices/simusb/emulatedmodels.h>
#include <dud/utils/namedfile.h>

#include "touchstonedut.h"

#include <sdk/devicespecregistry.h>
#include <sdk/model.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <algorithm>
#include <cmath>

namespace dud::devices::sim {

namespace {

// The first SimBench::maxUsbEntries entries of a "usb" list; the rest is said in one line.
QJsonValue boundedUsbList(const QJsonValue& value, QStringList& errors)
{
    const QJsonArray list = value.toArray();
    // A value that is not a list goes back unchanged, so that the parsers further on judge it;
    // only a list that is too long is cut here.
    if (!value.isArray() || list.size() <= SimBench::maxUsbEntries)
        return value;
    const qsizetype first = SimBench::maxUsbEntries;
    const QString model = list.at(first).toObject().value("model").toString();
    // With a limit of 8 and a list of 11, first is 8, so the message names entry 9 and the 2 after
    // it (11 - 8 - 1). The model is added only if that first dropped entry has one.
    errors.push_back(QStringLiteral("\"usb\" entry %1%2 and the %3 after it: the \"usb\" list holds at most %4 "
                                    "analyzers and accessories")
                         .arg(first + 1)
                         .arg(model.isEmpty() ? QString() : QStringLiteral(" (\"%1\")").arg(model))
                         .arg(list.size() - first - 1)
                         .arg(SimBench::maxUsbEntries));
    QJsonArray kept;
    for (qsizetype i = 0; i < first; ++i)
        kept.append(list.at(i));
    return kept;
}

} // namespace

SimBench::~SimBench() = default;

SimBench::SimBench() : m_accessories(std::make_unique<SimAccessories>(*this))
{
    // Tests and scripts may slow or speed the simulation without code.
    bool ok = false;
    // The environment's speed is set before the bench file is read, so a "speed" in the file wins
    // over it. Text that is not a number leaves the factor alone.
    const double speed = qEnvironmentVariable("DUD_SIM_SPEED").toDouble(&ok);
    if (ok) {
        setSpeedFactor(speed);
    }
    const QString config = qEnvironmentVariable("DUD_SIM_CONFIG");
    if (!config.isEmpty()) {
        // Bench files are small; anything larger is not one.
        const auto content = utils::readNamedFile(config, utils::fileLimits::benchFile);
        if (!content) {
            qWarning("Simulation bench file %s could not be read: %s", qPrintable(config),
                     qPrintable(utils::namedFileErrorText(content.error(), config)));
        } else {
            QStringList errors;
            // The folder of the bench file is the base directory, so a relative "dut_file" is
            // found beside the bench file and not in the working directory of the process.
            if (const QString error = applyConfiguration(*content, QFileInfo(config).absolutePath(), errors);
                !error.isEmpty()) {
                // The error that stopped the reading comes last, after the errors of refused
                // entries, which did not stop it.
                errors.push_back(error);
            }
            for (QString& error : errors) {
                qWarning("Simulation bench file %s: %s", qPrintable(config), qPrintable(error));
                // Both texts are filled in by one arg call, so a percent sign followed by a digit
                // in the path or the message is not taken for a placeholder.
                error = QStringLiteral("Simulation bench file %1: %2").arg(config, error);
            }
            m_fileErrors = std::move(errors);
        }
    }
}

// Returns an empty string when everything was accepted, otherwise one message per line. A
// non-empty result does not mean that nothing changed: refused USB entries are reported while the
// rest of the bench is still applied.
QString SimBench::loadConfiguration(const QByteArray& json, const QString& baseDirectory)
{
    QStringList errors;
    if (const QString error = applyConfiguration(json, baseDirectory, errors); !error.isEmpty()) {
        errors.push_back(error);
    }
    return errors.join(QLatin1Char('\n'));
}

// Applies the keys in the fixed order below, whatever their order in the file. The returned text
// is the error that stopped the reading, empty when none did; entryErrors collects those that did
// not stop it. There is no rollback: keys handled before a stopping error stay applied, later ones
// are not looked at. Absent keys leave their setting as it was.
QString SimBench::applyConfiguration(const QByteArray& json, const QString& baseDirectory, QStringList& entryErrors)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        return QStringLiteral("not a JSON object");
    }
    const QJsonObject root = document.object();
    // Accessories are checked whole first, so a bad entry changes none of them.
    std::optional<AccessorySetup> accessories;
    // The parsed accessories are put in place only at the very end, so an error in any key between
    // here and there also leaves them unchanged.
    if (root.contains("sensors") || root.contains("modules") || root.contains("matched")) {
        auto parsed = parseAccessories(root);
        if (!parsed) {
            return parsed.error();
        }
        accessories = std::move(*parsed);
    }
    if (root.contains("usb")) {
        // A refused entry is said and left out; the rest of the bench is still read.
        QJsonValue analyzers = boundedUsbList(root.value("usb"), entryErrors);
        std::vector<UsbAccessoryEntry> usbAccessories;
        // The mixed list is split first: accessories are taken out here, and what remains goes to
        // parseUsbAnalyzers, which accepts analyzers only.
        UsbSplit split = parseUsbAccessories(analyzers, entryErrors);
        analyzers = split.analyzers;
        usbAccessories = std::move(split.accessories);
        auto parsed = parseUsbAnalyzers(analyzers, entryErrors);
        // Parsing is finished before the lock is taken, so readers wait only for the swap and see
        // both lists change together.
        const std::lock_guard lock(m_mutex);
        m_usbAnalyzers = std::move(parsed);
        m_usbAccessories = std::move(usbAccessories);
        // Set whenever the key is present, even if the list is empty or each entry was refused, so
        // "no devices" can be told from "nothing said about USB".
        m_usbListed = true;
    }
    if (root.contains("speed")) {
        const double speed = root.value("speed").toDouble(-1.0);
        // The default of -1 turns a value that is not a number into one outside the range, so one
        // test catches both a wrong type and a wrong value. The other numeric keys use the same
        // device.
        if (!(speed >= 0.0 && speed <= 100.0)) {
            return QStringLiteral("\"speed\" must be a number from 0 to 100");
        }
        setSpeedFactor(speed);
    }
    if (root.contains("seed")) {
        const double seed = root.value("seed").toDouble(-1.0);
        // The upper bound is 2 to the power of 53: up to there a double holds each integer
        // exactly, and the cast to 64 bits cannot overflow.
        if (!(seed >= 0.0 && seed <= 9007199254740992.0)) {
            return QStringLiteral("\"seed\" must be a non-negative integer");
        }
        setSeed(static_cast<std::uint64_t>(seed));
    }
    if (root.contains("noise")) {
        if (!root.value("noise").isBool()) {
            return QStringLiteral("\"noise\" must be true or false");
        }
        setNoiseEnabled(root.value("noise").toBool());
    }
    if (root.contains("proceed_timeout_ms")) {
        const int timeout = root.value("proceed_timeout_ms").toInt(-1);
        if (timeout < 0) {
            return QStringLiteral("\"proceed_timeout_ms\" must be a non-negative integer");
        }
        setProceedTimeoutMs(timeout);
    }
    if (root.contains("dut")) {
        const QString dut = root.value("dut").toString();
        if (dut == QLatin1String("filter_and_line")) {
            setDut(DutKind::FilterAndLine);
        } else if (dut == QLatin1String("line")) {
            setDut(DutKind::Line);
        } else if (dut == QLatin1String("attenuator")) {
            setDut(DutKind::Attenuator);
        } else {
            return QStringLiteral("unknown \"dut\" %1").arg(dut);
        }
    }
    if (root.contains("auto_trigger")) {
        if (!root.value("auto_trigger").isBool()) {
            return QStringLiteral("\"auto_trigger\" must be true or false");
        }
        setAutoTriggerEnabled(root.value("auto_trigger").toBool());
    }
    if (root.contains("encoder_rate")) {
        const double rate = root.value("encoder_rate").toDouble(-1.0);
        if (!(rate >= 0.0 && rate <= 1e6)) {
            return QStringLiteral("\"encoder_rate\" must be a number of pulses per second from 0 to 1000000");
        }
        setEncoderRate(rate);
    }
    if (root.contains("rf_out_latency_ms")) {
        const int latency = root.value("rf_out_latency_ms").toInt(-1);
        if (latency < 0 || latency > 60000) {
            return QStringLiteral("\"rf_out_latency_ms\" must be an integer from 0 to 60000");
        }
        setRfOutLatencyMs(latency);
    }
    if (root.contains("source_gap")) {
        const QJsonArray gap = root.value("source_gap").toArray();
        const double lowest = gap.size() == 2 ? gap.at(0).toDouble(-1.0) : -1.0;
        const double highest = gap.size() == 2 ? gap.at(1).toDouble(-1.0) : -1.0;
        // Anything but a pair leaves both values at -1 and fails here. [1e9, 2e9] passes and [2e9,
        // 1e9] is refused, although setSourceGap itself would put the two in order.
        if (!(lowest >= 0.0 && highest >= lowest && std::isfinite(highest))) {
            return QStringLiteral("\"source_gap\" must be [lowest, highest], two frequencies in Hz, the lowest first");
        }
        setSourceGap(lowest, highest);
    }
    // Must stay after "dut": setDut drops the custom network, so in the other order a file that
    // gives both keys would lose the one just loaded.
    if (root.contains("dut_file")) {
        const QString name = root.value("dut_file").toString();
        if (name.isEmpty()) {
            return QStringLiteral("\"dut_file\" must name a Touchstone file");
        }
        // An absolute name is kept as it is by absoluteFilePath; with no base directory a relative
        // name is left to the working directory.
        const QString path = baseDirectory.isEmpty() ? name : QDir(baseDirectory).absoluteFilePath(name);
        if (const QString error = loadDutFile(path); !error.isEmpty()) {
            return error;
        }
    }
    const QJsonObject ports = root.value("ports").toObject();
    // Ports are connected one by one in the key order of the object, and a later one can undo an
    // earlier one. With "0": "thru:1" and "1": "open", port 0 is first joined to 1, then opening
    // port 1 breaks the thru and port 0 sees the DUT again. An error stops here with the earlier
    // ports already connected.
    for (auto it = ports.begin(); it != ports.end(); ++it) {
        bool ok = false;
        const int port = it.key().toInt(&ok);
        if (!ok || port < 0 || port >= 16) {
            return QStringLiteral("port %1 is not a port from 0 to 15").arg(it.key());
        }
        const QString what = it.value().toString();
        if (what == QLatin1String("dut")) {
            connectDut(port);
        } else if (what == QLatin1String("open")) {
            connectOpen(port);
        } else if (what == QLatin1String("short")) {
            connectShort(port);
        } else if (what == QLatin1String("load")) {
            connectLoad(port);
        } else if (what == QLatin1String("nothing")) {
            connectNothing(port);
        } else if (what.startsWith(QLatin1String("thru:"))) {
            // 5 is the length of "thru:"; "thru:3" gives partner 3. A port cannot be its own
            // partner.
            const int partner = what.mid(5).toInt(&ok);
            if (!ok || partner < 0 || partner >= 16 || partner == port) {
                return QStringLiteral("port %1: bad thru partner").arg(port);
            }
            connectThru(port, partner);
        } else {
            return QStringLiteral("port %1: unknown termination %2").arg(port).arg(what);
        }
    }
    if (accessories) {
        if (accessories->matched) {
            setMatchedPorts(*accessories->matched);
        }
        // setSetup takes both lists, so the one the file does not give is filled with the current
        // one. An empty list differs from an absent key: "sensors": [] removes the sensors, no
        // "sensors" keeps them.
        if (accessories->sensors || accessories->modules) {
            m_accessories->setSetup(
                accessories->sensors ? *accessories->sensors : m_accessories->sensorSetup(),
                accessories->modules ? *accessories->modules : m_accessories->moduleSetup());
        }
    }
    return {};
}

std::vector<SimBench::UsbAnalyzerEntry> SimBench::usbAnalyzers() const
{
    const std::lock_guard lock(m_mutex);
    return m_usbAnalyzers;
}

// Reads entry by entry and keeps the good ones; a bad one adds a message, counted from 1, and does
// not stop the others. A value that is no list gives one error and an empty result.
std::vector<SimBench::UsbAnalyzerEntry> SimBench::parseUsbAnalyzers(const QJsonValue& value, QStringList& errors)
{
    std::vector<UsbAnalyzerEntry> entries;
    if (!value.isArray()) {
        errors.push_back(QStringLiteral("\"usb\" must be a list of analyzers"));
        return entries;
    }
    const QJsonArray list = value.toArray();
    for (qsizetype index = 0; index < list.size(); ++index) {
        // The entries accepted so far are passed along for the check of duplicate serials. A
        // refused entry is not among them, so its serial stays free for a later one.
        auto entry = parseUsbAnalyzer(list.at(index), entries);
        if (entry) {
            entries.push_back(std::move(*entry));
        } else {
            errors.push_back(QStringLiteral("\"usb\" entry %1: %2").arg(index + 1).arg(entry.error()));
        }
    }
    return entries;
}

// Checks one entry and returns it or the first problem found. The model is checked first because
// the messages after it name the analyzer by it.
std::expected<SimBench::UsbAnalyzerEntry, QString>
SimBench::parseUsbAnalyzer(const QJsonValue& item, const std::vector<UsbAnalyzerEntry>& accepted)
{
    if (!item.isObject()) {
        return std::unexpected(QStringLiteral("an analyzer must be an object {\"model\": …, \"serial\": …}"));
    }
    const QJsonObject object = item.toObject();
    const QJsonValue modelValue = object.value("model");
    if (!modelValue.isString() || modelValue.toString().isEmpty()) {
        return std::unexpected(QStringLiteral("\"model\" must name an analyzer model"));
    }
    const QString name = modelValue.toString();
    // Unknown keys are refused rather than skipped, so a misspelt optional key does not quietly
    // leave its default in force. A new key has to be added to this list as well as read below.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.key() != QLatin1String("model") && it.key() != QLatin1String("serial") &&
            it.key() != QLatin1String("memory") && it.key() != QLatin1String("silent_after_points")) {
            return std::unexpected(QStringLiteral("unknown key \"%1\" of analyzer \"%2\"").arg(it.key(), name));
        }
    }
    const std::string model = name.toStdString();
    // Two separate checks give two separate messages: a model missing from the registry, and one
    // that is registered but that the simulated USB bus has no emulation for.
    if (!sdk::deviceSpecRegistry().findLatestByModel(sdk::Model(model.c_str()))) {
        return std::unexpected(QStringLiteral("unknown analyzer model \"%1\"").arg(name));
    }
    if (!simusb::isEmulatedAnalyzerModel(model)) {
        return std::unexpected(QStringLiteral("the simulated USB bus cannot emulate \"%1\"; it emulates %2")
                                   .arg(name, QString::fromStdString(simusb::emulatedAnalyzerModelList())));
    }
    const QJsonValue serialValue = object.value("serial");
    const double serial = serialValue.toDouble(-1.0);
    // The range keeps the cast to 32 bits below exact, and the comparison with floor refuses
    // fractions: 12.5 differs from 12. A serial written as a string is refused too.
    if (!serialValue.isDouble() || !(serial >= 1.0 && serial <= 99999999.0) || serial != std::floor(serial)) {
        return std::unexpected(
            QStringLiteral("the serial of \"%1\" must be an integer from 1 to 99999999").arg(name));
    }
    const auto number = static_cast<std::uint32_t>(serial);
    // The serial number names the analyzer in the program (selection, notices): one analyzer per serial.
    for (const UsbAnalyzerEntry& other : accepted) {
        if (other.serial == number) {
            return std::unexpected(QStringLiteral("the serial %1 of \"%2\" is taken by \"%3\"")
                                       .arg(number)
                                       .arg(name, QString::fromStdString(other.model)));
        }
    }
    bool damaged = false;
    if (object.contains("memory")) {
        // A value that is not a string reads as an empty one and so ends in the error; only a
        // missing key counts as intact without being written.
        const QString memory = object.value("memory").toString();
        if (memory == QLatin1String("damaged")) {
            damaged = true;
        } else if (memory != QLatin1String("intact")) {
            return std::unexpected(
                QStringLiteral("\"memory\" of \"%1\" must be \"intact\" or \"damaged\"").arg(name));
        }
    }
    // Stays empty when the key is absent, which is not the same as 0, an accepted value of its
    // own.
    std::optional<int> silentAfter;
    if (object.contains("silent_after_points")) {
        const QJsonValue value = object.value("silent_after_points");
        const double points = value.toDouble(-1.0);
        // The limit of 1e9 is below the largest 32-bit int, 2147483647, so the cast after this
        // check cannot overflow.
        if (!value.isDouble() || !(points >= 0.0 && points <= 1e9) || points != std::floor(points)) {
            return std::unexpected(
                QStringLiteral("\"silent_after_points\" of \"%1\" must be an integer from 0 to 1000000000").arg(name));
        }
        silentAfter = static_cast<int>(points);
    }
    return UsbAnalyzerEntry{model, number, damaged, silentAfter};
}

// Accepts the whole numbers -1 to 15. The default of -2 lies outside that range, so a value that
// is not a number fails, and 2.5 fails against its floor. Since -1 passes, callers that need a
// real port must test for it themselves.
bool SimBench::isBenchPort(const QJsonValue& value)
{
    const double d = value.toDouble(-2.0);
    return value.isDouble() && d >= -1.0 && d < 16.0 && d == std::floor(d);
}

// Returns the ports in the order of the list, or an error. Fewer than portCount entries are
// accepted, more are not.
std::expected<std::vector<int>, QString> SimBench::parseModulePorts(const QJsonValue& value, int portCount)
{
    const QJsonArray ports = value.toArray();
    if (!value.isArray() || ports.size() > portCount) {
        return std::unexpected(
            QStringLiteral("module \"ports\" must list at most %1 analyzer ports").arg(portCount));
    }
    std::vector<int> mapping;
    for (const QJsonValue& port : ports) {
        if (!isBenchPort(port)) {
            return std::unexpected(QStringLiteral("module \"ports\" must hold ports from 0 to 15 or -1"));
        }
        const int p = port.toInt();
        // Only real ports must be unique; -1 may repeat. For a module with four ports [0, -1, -1,
        // 3] passes, while [0, 0] is refused.
        if (p >= 0 && std::ranges::find(mapping, p) != mapping.end()) {
            return std::unexpected(QStringLiteral("module \"ports\" names port %1 twice").arg(p));
        }
        mapping.push_back(p);
    }
    return mapping;
}

// Only reads and checks: the bench is untouched until applyConfiguration uses the result. The
// first error ends the whole parse, unlike the USB lists, where only the bad entry is dropped. An
// optional left empty in the setup means that its key was absent.
std::expected<SimBench::AccessorySetup, QString> SimBench::parseAccessories(const QJsonObject& root)
{
    AccessorySetup setup;
    if (root.contains("matched")) {
        if (!root.value("matched").isBool()) {
            return std::unexpected(QStringLiteral("\"matched\" must be true or false"));
        }
        setup.matched = root.value("matched").toBool();
    }
    if (root.contains("sensors")) {
        const QJsonValue value = root.value("sensors");
        if (!value.isArray() || value.toArray().size() > 8) {
            return std::unexpected(QStringLiteral("\"sensors\" must be a list of at most 8 sensors"));
        }
        std::vector<SimAccessories::SensorEntry> sensors;
        for (const QJsonValue& item : value.toArray()) {
            if (!item.isObject()) {
                return std::unexpected(QStringLiteral("a sensor must be an object"));
            }
            const QJsonObject object = item.toObject();
            // Starts from the defaults of SensorEntry, so keys that are not given keep them.
            SimAccessories::SensorEntry entry;
            for (auto it = object.begin(); it != object.end(); ++it) {
                if (it.key() == QLatin1String("port")) {
                    if (!isBenchPort(it.value())) {
                        return std::unexpected(
                            QStringLiteral("sensor \"port\" must be a port from 0 to 15 or -1"));
                    }
                    entry.port = it.value().toInt();
                } else if (it.key() == QLatin1String("pad_loss")) {
                    const double loss = it.value().toDouble(-1.0);
                    if (!it.value().isDouble() || !(loss >= 0.0 && loss <= 100.0)) {
                        return std::unexpected(
                            QStringLiteral("sensor \"pad_loss\" must be a number of dB from 0 to 100"));
                    }
                    entry.padLossDb = loss;
                } else {
                    return std::unexpected(QStringLiteral("unknown sensor key \"%1\"").arg(it.key()));
                }
            }
            sensors.push_back(entry);
        }
        setup.sensors = std::move(sensors);
    }
    if (root.contains("modules")) {
        const QJsonValue value = root.value("modules");
        if (!value.isArray() || value.toArray().size() > 8) {
            return std::unexpected(QStringLiteral("\"modules\" must be a list of at most 8 modules"));
        }
        std::vector<SimAccessories::ModuleEntry> modules;
        for (const QJsonValue& item : value.toArray()) {
            if (!item.isObject()) {
                return std::unexpected(QStringLiteral("a module must be an object"));
            }
            const QJsonObject object = item.toObject();
            SimAccessories::ModuleEntry entry;
            // The model is read ahead of the loop over the keys because the number of ports, which
            // "ports" is checked against, depends on it. A missing model reads as empty and is
            // refused.
            entry.model = object.value("model").toString().toStdString();
            if (entry.model != "acm4815" && entry.model != "acm7362") {
                return std::unexpected(QStringLiteral("module \"model\" must be \"acm4815\" or \"acm7362\""));
            }
            const int portCount = entry.model == "acm4815" ? 2 : 4;
            for (auto it = object.begin(); it != object.end(); ++it) {
                if (it.key() == QLatin1String("model")) {
                    // Already handled above, but it must be passed over here or it would count as
                    // an unknown key.
                    continue;
                }
                if (it.key() == QLatin1String("ports")) {
                    auto mapping = parseModulePorts(it.value(), portCount);
                    if (!mapping) {
                        return std::unexpected(mapping.error());
                    }
                    entry.mapping = std::move(*mapping);
                } else if (it.key() == QLatin1String("aged") || it.key() == QLatin1String("drift")) {
                    if (!it.value().isBool()) {
                        return std::unexpected(
                            QStringLiteral("module \"%1\" must be true or false").arg(it.key()));
                    }
                    (it.key() == QLatin1String("aged") ? entry.aged : entry.drift) = it.value().toBool();
                } else {
                    return std::unexpected(QStringLiteral("unknown module key \"%1\"").arg(it.key()));
                }
            }
            modules.push_back(std::move(entry));
        }
        setup.modules = std::move(modules);
    }
    return setup;
}

void SimBench::setMatchedPorts(bool matched)
{
    {
        const std::lock_guard lock(m_mutex);
        m_settings.matchedPorts = matched;
        // The copy outside the settings is stored while the lock is held, so the two are not left
        // apart by two callers at once. setSettings keeps them equal in the same way.
        m_matchedPorts.store(matched);
    }
    // The counter goes up after the new value is in place. Whoever sees the new number and then
    // takes the lock finds this change or a later one; counting first would let a reader pair the
    // new number with old settings. The other setters that count keep this order.
    ++m_generation;
}

// The held point stays until clearHeldPoint or the next call. It is no part of the settings, and
// the generation does not change.
void SimBench::setHeldPoint(PointWaves waves)
{
    const std::lock_guard lock(m_mutex);
    m_heldPoint = std::move(waves);
}

void SimBench::clearHeldPoint()
{
    const std::lock_guard lock(m_mutex);
    m_heldPoint.reset();
}

std::optional<PointWaves> SimBench::heldPoint() const
{
    const std::lock_guard lock(m_mutex);
    return m_heldPoint;
}

SimulationSettings SimBench::settings() const
{
    const std::lock_guard lock(m_mutex);
    return m_settings;
}

// Replaces the settings and the bench's own terminations, but not the drives of accessories, which
// still cover their ports.
void SimBench::setSettings(SimulationSettings settings)
{
    {
        const std::lock_guard lock(m_mutex);
        // The given terminations become the lower layer, and rebuildTerminations then fills the
        // visible map from both layers. A thru given here needs an entry at both ports, each
        // naming the other, or the rebuild leaves it out.
        m_ownTerminations = std::move(settings.terminations);
        m_settings = std::move(settings);
        m_matchedPorts.store(m_settings.matchedPorts);
        rebuildTerminations();
    }
    ++m_generation;
}

void SimBench::setNoiseEnabled(bool enabled)
{
    {
        const std::lock_guard lock(m_mutex);
        m_settings.noiseEnabled = enabled;
    }
    ++m_generation;
}

void SimBench::setSeed(std::uint64_t seed)
{
    {
        const std::lock_guard lock(m_mutex);
        m_settings.seed = seed;
    }
    ++m_generation;
}

void SimBench::setDut(DutKind kind)
{
    {
        const std::lock_guard lock(m_mutex);
        m_settings.dut = kind;
        // Choosing a built-in kind drops any custom network set by setCustomDut or loadDutFile.
        m_settings.customDut = {};
    }
    ++m_generation;
}

void SimBench::setEncoderRate(double pulsesPerSecond)
{
    // NaN, infinity and negative rates all become 0. The value is stored by itself, without the
    // lock and without a new generation.
    m_encoderRate.store(std::isfinite(pulsesPerSecond) && pulsesPerSecond > 0.0 ? pulsesPerSecond : 0.0);
}

std::optional<std::pair<double, double>> SimBench::sourceGap() const
{
    const std::lock_guard lock(m_mutex);
    return m_sourceGap;
}

void SimBench::setSourceGap(double lowest, double highest)
{
    const std::lock_guard lock(m_mutex);
    // The ends may come in either order: 3e9 and 1e9 are kept as the pair 1e9, 3e9, so readers can
    // rely on the lower one being first.
    m_sourceGap = std::pair(std::min(lowest, highest), std::max(lowest, highest));
}

void SimBench::clearSourceGap()
{
    const std::lock_guard lock(m_mutex);
    m_sourceGap.reset();
}

// Returns an empty string on success. The current DUT is replaced only after the file was read
// whole, so an error leaves it as it was.
QString SimBench::loadDutFile(const QString& path)
{
    auto model = readTouchstoneDut(path);
    if (!model) {
        return model.error();
    }
    setCustomDut(std::move(*model));
    return {};
}

void SimBench::setCustomDut(NetworkModel model)
{
    {
        const std::lock_guard lock(m_mutex);
        m_settings.customDut = std::move(model);
    }
    ++m_generation;
}

// Changes only the bench's own layer; while an accessory drives the port the new termination is
// stored but stays hidden. A thru set through this call alone fills one end only and does not show
// until the partner has a matching entry, which is what connectThru adds.
void SimBench::setTermination(int port, PortTermination termination)
{
    {
        const std::lock_guard lock(m_mutex);
        // A port leaving a thru frees its partner, which then sees the DUT again.
        const auto it = m_ownTerminations.find(port);
        if (it != m_ownTerminations.end() && it->second.kind == PortTermination::Kind::Thru) {
            m_ownTerminations.erase(it->second.partner);
        }
        // The DUT is stored as no entry at all, so a port missing from the map means that it sees
        // the DUT.
        if (termination.kind == PortTermination::Kind::Dut) {
            m_ownTerminations.erase(port);
        } else {
            m_ownTerminations[port] = std::move(termination);
        }
        rebuildTerminations();
    }
    ++m_generation;
}

void SimBench::connectDut(int port)
{
    setTermination(port, {});
}

void SimBench::connectOpen(int port, ReflectionModel model)
{
    setTermination(port, {PortTermination::Kind::Open, -1, std::move(model), {}});
}

void SimBench::connectShort(int port, ReflectionModel model)
{
    setTermination(port, {PortTermination::Kind::Short, -1, std::move(model), {}});
}

void SimBench::connectLoad(int port, ReflectionModel model)
{
    setTermination(port, {PortTermination::Kind::Load, -1, std::move(model), {}});
}

void SimBench::connectReflection(int port, ReflectionModel model)
{
    setTermination(port, {PortTermination::Kind::Reflection, -1, std::move(model), {}});
}

void SimBench::connectNothing(int port)
{
    setTermination(port, {PortTermination::Kind::Nothing, -1, {}, {}});
}

void SimBench::connectThru(int firstPort, int secondPort, TwoPortModel model)
{
    // Clears the second port first, which also frees a third port it may have been joined to. Both
    // calls take the lock themselves, so it is taken here only after them. Between the steps the
    // thru has one end only, and rebuildTerminations does not show such a thru.
    setTermination(secondPort, {});
    setTermination(firstPort, {PortTermination::Kind::Thru, secondPort, {}, model});
    {
        // The partner's entry marks it as part of the thru (the network is set from the first port).
        const std::lock_guard lock(m_mutex);
        m_ownTerminations[secondPort] =
            PortTermination{PortTermination::Kind::Thru,
                            firstPort,
                            {},
                            model ? TwoPortModel([model](double f) {
                                auto s = model(f);
                                // The second port looks through the network from the other side,
                                // so the ports swap roles: reversing the four values exchanges the
                                // two reflections and the two transmissions.
                                return std::array<Complex, 4>{s[3], s[2], s[1], s[0]};
                            })
                                  : TwoPortModel()};
        rebuildTerminations();
    }
    ++m_generation;
}

// Empties both layers, the drives of accessories included; an owner shows again only after its
// next call of drive. Presented standards stay. The visible map is cleared directly, which is what
// a rebuild from two empty layers would give.
void SimBench::connectDutEverywhere()
{
    {
        const std::lock_guard lock(m_mutex);
        m_ownTerminations.clear();
        m_drives.clear();
        m_settings.terminations.clear();
    }
    ++m_generation;
}

// Reports the bench's own layer, even where an accessory covers it at the moment. A port without
// an entry gives the default termination, which stands for the DUT.
PortTermination SimBench::ownTermination(int port) const
{
    const std::lock_guard lock(m_mutex);
    const auto it = m_ownTerminations.find(port);
    return it != m_ownTerminations.end() ? it->second : PortTermination{};
}

// Builds the name under which a module drives ports: model "acm4815" with serial 12 gives "usb
// acm4815 12". The serial keeps two modules of one model apart, which matters because drive and
// release find drives by this name alone.
std::string SimBench::usbModuleOwner(const UsbAccessoryEntry& entry)
{
    return "usb " + entry.model + " " + std::to_string(entry.serial);
}

namespace {

// A thru seen from its other port: the same network in the other port order.
TwoPortModel reversedThru(TwoPortModel model)
{
    // An empty function stays empty. Wrapping it would make it look like a model that is set, and
    // calling it would throw.
    if (!model)
        return {};
    return [model = std::move(model)](double f) {
        const auto s = model(f);
        return std::array<Complex, 4>{s[3], s[2], s[1], s[0]};
    };
}

bool isBenchPortNumber(int port)
{
    return port >= 0 && port < 16;
}

} // namespace

// Sets everything the owner drives in one step: the map replaces its earlier drives, and an empty
// map takes it off each port. Each port holds a stack of drives with the latest at the back, and
// rebuildTerminations picks what shows.
void SimBench::drive(const std::string& owner, std::map<int, PortTermination> terminations)
{
    using Kind = PortTermination::Kind;
    // A thru given from one of its ports covers the other one too.
    std::map<int, PortTermination> partners;
    for (const auto& [port, termination] : terminations) {
        const int partner = termination.partner;
        if (termination.kind == Kind::Thru && isBenchPortNumber(partner) && partner != port &&
            !terminations.contains(partner)) {
            // If only port 0 is given as a thru to 1, port 1 gets a thru back to 0 with the
            // network reversed. A partner the caller lists itself is left as given.
            partners[partner] = PortTermination{Kind::Thru, port, {}, reversedThru(termination.thru)};
        }
    }
    terminations.merge(partners);
    // Ports outside 0 to 15, such as -1, are dropped only now, after the partners were worked out
    // from the full map.
    std::erase_if(terminations, [](const auto& entry) { return !isBenchPortNumber(entry.first); });
    {
        const std::lock_guard lock(m_mutex);
        // The owner keeps its place at the ports it drove (a switch of a module under another one stays
        // under it); it is taken off the ports it no longer drives, and comes on top at new ones.
        for (auto& [port, drives] : m_drives) {
            if (!terminations.contains(port)) {
                std::erase_if(drives, [&](const Drive& drive) { return drive.owner == owner; });
            }
        }
        for (auto& [port, termination] : terminations) {
            std::vector<Drive>& drives = m_drives[port];
            const auto it = std::ranges::find(drives, owner, &Drive::owner);
            if (it != drives.end()) {
                it->termination = std::move(termination);
            } else {
                drives.push_back({owner, std::move(termination)});
            }
        }
        // No port may keep an empty stack: rebuildTerminations and driver call back() on the
        // stacks they find, and a port counts as driven as soon as it has an entry.
        std::erase_if(m_drives, [](const auto& entry) { return entry.second.empty(); });
        rebuildTerminations();
    }
    ++m_generation;
}

void SimBench::release(const std::string& owner)
{
    {
        const std::lock_guard lock(m_mutex);
        bool held = false;
        for (auto& [port, drives] : m_drives) {
            // The erase stands before the held test on purpose: the other way round, the short
            // circuit would skip erasing at the ports that follow the first hit.
            held = std::erase_if(drives, [&](const Drive& drive) { return drive.owner == owner; }) > 0 || held;
        }
        // An owner that drove nothing changes nothing, so there is no rebuild and no new
        // generation.
        if (!held)
            return;
        std::erase_if(m_drives, [](const auto& entry) { return entry.second.empty(); });
        rebuildTerminations();
    }
    ++m_generation;
}

// Names the owner whose termination shows at the port, or returns an empty string if none does,
// even when the bench has a termination of its own there. The choice must be kept the same as in
// rebuildTerminations.
std::string SimBench::driver(int port) const
{
    const std::lock_guard lock(m_mutex);
    const auto it = m_drives.find(port);
    if (it == m_drives.end())
        return {};
    // The drive the port sees: the same choice rebuildTerminations makes.
    for (auto drive = it->second.rbegin(); drive != it->second.rend(); ++drive) {
        const PortTermination& termination = drive->termination;
        if (termination.kind != PortTermination::Kind::Thru)
            return drive->owner;
        // A thru that is not on top has been covered at this port and cannot hold, so the search
        // goes on to the drive below.
        if (drive != it->second.rbegin())
            continue;
        const auto partner = m_drives.find(termination.partner);
        if (partner != m_drives.end() && partner->second.back().owner == drive->owner &&
            partner->second.back().termination.kind == PortTermination::Kind::Thru &&
            partner->second.back().termination.partner == port)
            return drive->owner;
    }
    return {};
}

// Works out the visible terminations anew from the bench's own layer and the drives. It takes no
// lock itself: the caller must hold m_mutex and call it after each change of either layer. A port
// left out of the result sees the DUT.
void SimBench::rebuildTerminations()
{
    using Kind = PortTermination::Kind;
    // Whether the latest drive of `port` is the owner's thru back to `partner`.
    const auto thruBack = [&](int port, const std::string& owner, int partner) {
        const auto it = m_drives.find(port);
        return it != m_drives.end() && it->second.back().owner == owner &&
               it->second.back().termination.kind == Kind::Thru && it->second.back().termination.partner == partner;
    };
    std::map<int, PortTermination> seen;
    for (const auto& [port, termination] : m_ownTerminations) {
        if (m_drives.contains(port))
            continue;
        if (termination.kind == Kind::Thru) {
            // The bench's own thru holds while no accessory drives its partner.
            const auto partner = m_ownTerminations.find(termination.partner);
            // Both ends must name each other. If an accessory takes over one end, the other falls
            // back to the DUT, and the thru returns by itself once the accessory lets go, since
            // the own layer was never changed.
            if (m_drives.contains(termination.partner) || partner == m_ownTerminations.end() ||
                partner->second.kind != Kind::Thru || partner->second.partner != port)
                continue;
        }
        seen[port] = termination;
    }
    for (const auto& [port, drives] : m_drives) {
        bool found = false;
        // Searches from the latest drive down. Say port 0 holds an open of A under a thru of B to
        // port 1, and C then drives a load at port 1: B's thru no longer tops port 1, so port 0
        // shows A's open and port 1 shows C's load.
        for (auto drive = drives.rbegin(); drive != drives.rend() && !found; ++drive) {
            // A thru holds while it is the latest drive at both its ports: one whose other end another
            // accessory has taken over is no thru, and the drive below shows.
            if (drive->termination.kind != Kind::Thru ||
                (drive == drives.rbegin() && thruBack(drive->termination.partner, drive->owner, port))) {
                seen[port] = drive->termination;
                found = true;
            }
        }
        if (!found) {
            const auto own = m_ownTerminations.find(port);
            // With no drive that holds, the bench's own termination shows again, except a thru:
            // its port is driven here, so that thru is broken and the port sees the DUT.
            if (own != m_ownTerminations.end() && own->second.kind != Kind::Thru)
                seen[port] = own->second;
        }
    }
    m_settings.terminations = std::move(seen);
}

// Stores the standard beside the bench's terminations without touching them; signalModel decides
// whether it takes effect. A second standard at the same port replaces the first.
void SimBench::presentStandard(int port, PortTermination::Kind kind, ReflectionModel model)
{
    {
        const std::lock_guard lock(m_mutex);
        m_presentedStandards[port] = PortTermination{kind, -1, std::move(model), {}};
    }
    ++m_generation;
}

// Fills both ports under one lock, so a signal model is not built from half a thru. The second
// port gets the network reversed, as in connectThru.
void SimBench::presentThru(int firstPort, int secondPort, TwoPortModel model)
{
    {
        const std::lock_guard lock(m_mutex);
        m_presentedStandards[secondPort] =
            PortTermination{PortTermination::Kind::Thru, firstPort, {}, [model](double f) {
                                const auto s = model(f);
                                return std::array<Complex, 4>{s[3], s[2], s[1], s[0]};
                            }};
        m_presentedStandards[firstPort] = PortTermination{PortTermination::Kind::Thru, secondPort, {}, model};
    }
    ++m_generation;
}

void SimBench::withdrawStandards()
{
    {
        const std::lock_guard lock(m_mutex);
        // With nothing presented the generation stays the same, so repeated calls do not look like
        // changes.
        if (m_presentedStandards.empty())
            return;
        m_presentedStandards.clear();
    }
    ++m_generation;
}

// Returns a copy of the settings with the presented standards laid over it; m_settings stays as it
// is, so withdrawing them brings the bench back. Reads shared state without locking: the caller
// must hold m_mutex, as signalModel does.
SimulationSettings SimBench::settingsWithPresentedStandards() const
{
    SimulationSettings settings = m_settings;
    using Kind = PortTermination::Kind;
    // Whether the port takes the presented standard: it sees the DUT, or a standard of that kind
    // without a model of its own (a thru: to the same partner).
    const auto takes = [&](int port, const PortTermination& presented) {
        // Looks at m_settings and not at the copy being filled, so a standard already placed in
        // this pass does not affect the decision for the next port.
        const auto it = m_settings.terminations.find(port);
        if (it == m_settings.terminations.end())
            return true;
        const PortTermination& there = it->second;
        // A termination with its own model was set up on purpose and wins over the presented
        // standard.
        if (there.reflection || there.thru)
            return false;
        if (presented.kind == Kind::Thru)
            return there.kind == Kind::Thru && there.partner == presented.partner;
        // A presented reflection may stand in for an open or a short. Other kinds must match
        // exactly: a presented open leaves a load in place.
        if (presented.kind == Kind::Reflection)
            return there.kind == Kind::Open || there.kind == Kind::Short;
        return there.kind == presented.kind;
    };
    for (const auto& [port, presented] : m_presentedStandards) {
        if (!takes(port, presented))
            continue;
        // A thru is placed only if its partner also has a standard presented and takes it;
        // otherwise this port keeps what it has.
        if (presented.kind == Kind::Thru) {
            const auto partner = m_presentedStandards.find(presented.partner);
            if (partner == m_presentedStandards.end() || !takes(presented.partner, partner->second))
                continue;
        }
        settings.terminations[port] = presented;
    }
    return settings;
}

// Merges the standards and builds the model under one lock, so the result comes from a single
// state of the bench and not from a mix of two.
SignalModel SimBench::signalModel(int portCount) const
{
    const std::lock_guard lock(m_mutex);
    return SignalModel(portCount, settingsWithPresentedStandards());
}

} // namespace dud::devices::sim
