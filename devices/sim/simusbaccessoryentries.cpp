// The accessory entries of the bench's "usb" list: calibration modules, the amplifier unit and the
// test-and-measurement power sensor, each with the keys its kind takes.
#include <dud/devices/sim/simbench.h>

#include <QJsonArray>
#include <QJsonObject>

#include <cmath>
#include <mutex>

namespace dud::devices::sim {

namespace {

using Entry = SimBench::UsbAccessoryEntry;

// One row per model. The kind decides which keys an entry may have, and the port count is what
// parseModulePorts() is given for "ports".
struct AccessoryModel
{
    const char* name;
    Entry::Kind kind;
    int ports; // module ports; analyzer ports a sensor takes
};

// Being in this table is what makes an entry an accessory; a model not found here is passed on as
// an analyzer. SimulationBench::modulePortCount() has the module port counts too, so keep both in
// step.
constexpr AccessoryModel kModels[] = {
    {"acm4815", Entry::Kind::Module, 2},
    {"acm7362", Entry::Kind::Module, 4},
    {"amp38pvh", Entry::Kind::Amplifier, 0},
    {"power_sensor", Entry::Kind::PowerSensor, 1},
};

// The match is exact, including case. The result points into the static table, so it stays valid,
// and it is null for an unknown or empty name.
const AccessoryModel* findModel(const QString& name)
{
    for (const AccessoryModel& model : kModels) {
        if (name == QLatin1String(model.name)) {
            return &model;
        }
    }
    return nullptr;
}

} // namespace

bool SimBench::isUsbAccessoryModel(const QString& model)
{
    return findModel(model) != nullptr;
}

// Returns a copy made under the lock, so callers can walk the list without holding the mutex while
// the bench changes its own.
std::vector<SimBench::UsbAccessoryEntry> SimBench::usbAccessories() const
{
    const std::lock_guard lock(m_mutex);
    return m_usbAccessories;
}

// Splits the list in two: entries whose model is in the table are parsed into accessories, the
// rest go unchanged and in order to the analyzers. Messages are added to errors, which is not
// cleared first.
SimBench::UsbSplit SimBench::parseUsbAccessories(const QJsonValue& value, QStringList& errors)
{
    UsbSplit split;
    if (!value.isArray()) {
        split.analyzers = value; // the analyzers' reader says what is wrong
        return split;
    }
    // One accessory entry, or why it is refused.
    const auto parseEntry = [&split](const QJsonObject& object, const QString& name,
                                     const AccessoryModel* model) -> std::expected<Entry, QString> {
        // Refers to the growing result, so each entry is compared with those accepted before it. A
        // refused entry is not in it and does not block a later one with the same serial.
        const std::vector<Entry>& accepted = split.accessories;
        Entry entry;
        entry.kind = model->kind;
        entry.model = name.toStdString();
        // The first fault ends the entry, so each refused entry adds one message.
        for (auto it = object.begin(); it != object.end(); ++it) {
            const QString key = it.key();
            const QJsonValue v = it.value();
            if (key == QLatin1String("model")) {
                continue;
            }
            if (key == QLatin1String("serial")) {
                // The default of -1 makes a value that is not a number fail the range test. A
                // fraction such as 12.5 fails the comparison with floor(). What passes fits 32
                // bits, so the cast below is exact.
                const double serial = v.toDouble(-1.0);
                if (!(serial >= 1.0 && serial <= 99999999.0) || serial != std::floor(serial)) {
                    return std::unexpected(
                        QStringLiteral("\"usb\": the serial of %1 must be an integer from 1 to 99999999")
                            .arg(name));
                }
                entry.serial = static_cast<std::uint32_t>(serial);
            } else if (key == QLatin1String("ports") && model->kind != Entry::Kind::Amplifier) {
                auto ports = parseModulePorts(v, model->ports);
                if (!ports) {
                    return std::unexpected(QStringLiteral("\"usb\": %1: %2").arg(name, ports.error()));
                }
                entry.ports = std::move(*ports);
            } else if (key == QLatin1String("memory") && model->kind == Entry::Kind::Module) {
                // A value that is not a string reads as empty and ends in the refusal below.
                const QString memory = v.toString();
                if (memory == QLatin1String("intact")) {
                    entry.memory = Entry::Memory::Intact;
                } else if (memory == QLatin1String("blank")) {
                    entry.memory = Entry::Memory::Blank;
                } else if (memory == QLatin1String("damaged")) {
                    entry.memory = Entry::Memory::Damaged;
                } else {
                    return std::unexpected(
                        QStringLiteral("\"usb\": %1: \"memory\" must be \"intact\", \"blank\" or \"damaged\"")
                            .arg(name));
                }
            } else if ((key == QLatin1String("aged") || key == QLatin1String("drift")) &&
                       model->kind == Entry::Kind::Module) {
                // Checked first because toBool() would quietly turn a wrong type, such as the
                // string "true", into false.
                if (!v.isBool()) {
                    return std::unexpected(QStringLiteral("\"usb\": %1: \"%2\" must be true or false").arg(name, key));
                }
                (key == QLatin1String("aged") ? entry.aged : entry.drift) = v.toBool();
            } else if (key == QLatin1String("pad_loss") && model->kind == Entry::Kind::PowerSensor) {
                // Both ends of the range are allowed: 0 is a pad without loss.
                const double loss = v.toDouble(-1.0);
                if (!v.isDouble() || !(loss >= 0.0 && loss <= 100.0)) {
                    return std::unexpected(
                        QStringLiteral("\"usb\": %1: \"pad_loss\" must be a number of dB from 0 to 100")
                            .arg(name));
                }
                entry.padLossDb = loss;
            } else if (key == QLatin1String("answers") && model->kind == Entry::Kind::PowerSensor) {
                const QString answers = v.toString();
                if (answers == QLatin1String("readings")) {
                    entry.answers = Entry::Answers::Readings;
                } else if (answers == QLatin1String("garbage")) {
                    entry.answers = Entry::Answers::Garbage;
                } else if (answers == QLatin1String("nothing")) {
                    entry.answers = Entry::Answers::Nothing;
                } else {
                    return std::unexpected(
                        QStringLiteral(
                            "\"usb\": %1: \"answers\" must be \"readings\", \"garbage\" or \"nothing\"")
                            .arg(name));
                }
            } else {
                // Also reached by a key that belongs to another kind, such as "memory" on a power
                // sensor, because the branches above test the kind together with the key.
                return std::unexpected(QStringLiteral("\"usb\": %1 takes no key \"%2\"").arg(name, key));
            }
        }
        // A serial that was read is at least 1, so 0 here means that the key was missing.
        if (entry.serial == 0) {
            return std::unexpected(
                QStringLiteral("\"usb\": the serial of %1 must be an integer from 1 to 99999999").arg(name));
        }
        for (const Entry& listed : accepted) {
            // Model and serial count together: acm4815 and acm7362 may both have serial 7, but two
            // acm4815 entries may not.
            if (listed.model == entry.model && listed.serial == entry.serial) {
                return std::unexpected(
                    QStringLiteral("\"usb\": %1 %2 is listed twice").arg(name).arg(entry.serial));
            }
        }
        // Without "ports", a module is cabled straight through, so acm7362 gets 0, 1, 2 and 3, and
        // a power sensor takes port 0. An amplifier keeps an empty list.
        if (entry.ports.empty() && model->kind == Entry::Kind::Module) {
            for (int port = 0; port < model->ports; ++port) {
                entry.ports.push_back(port);
            }
        } else if (entry.ports.empty() && model->kind == Entry::Kind::PowerSensor) {
            entry.ports.push_back(0);
        }
        return entry;
    };
    QJsonArray analyzers;
    for (const QJsonValue& item : value.toArray()) {
        const QJsonObject object = item.toObject();
        // An item that is not an object gives an empty name here, so it goes to the analyzers with
        // the unknown models.
        const QString name = object.value("model").toString();
        const AccessoryModel* model = findModel(name);
        if (!model) {
            analyzers.append(item);
            continue;
        }
        // A bad entry is refused alone: the others are still read.
        auto entry = parseEntry(object, name, model);
        if (!entry) {
            errors.append(entry.error());
            continue;
        }
        split.accessories.push_back(std::move(*entry));
    }
    // Always an array at this point, and an empty one when every entry was an accessory.
    split.analyzers = analyzers;
    return split;
}

} // namespace dud::devices::sim
