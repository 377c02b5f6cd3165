/*
 * Stores a device info in QSettings and rebuilds it from there. save writes model, serial and uuid
 * itself and lets InfoWriter, called back through accept, add the kind and the fields that go with
 * it; recall reads the kind first and branches on it. Analyzers, demo or USB, are the kinds it can
 * rebuild. Stored values are checked on the way in: a required value that is missing, malformed or
 * out of range makes recall return null rather than a half-filled info.
 */
#include <dud/devices/deviceidspecification.h>
#include <dud/devices/deviceinfoio.h>
#include <dud/devices/devicemanager.h>
#include <dud/objkit/readsettings.h>

#include <QVariantList>

#include <cmath>

namespace dud::devices {
namespace {

// Writes the fields that belong to the concrete kind of an info. The key names and the kind texts
// have to match those read in recall and recallDemo.
class InfoWriter : public IInfoVisitor
{
public:
    explicit InfoWriter(QSettings& settings) : m_settings(settings) {}

    void visit(const DemoVnaDeviceInfo& info) override
    {
        m_settings.setValue("kind", "demo");
        const DeviceConstraints& c = info.constraints();
        m_settings.setValue("with_options", info.withOptions());
        m_settings.setValue("listed", info.listed());
        m_settings.setValue("revision", info.hardwareRevision());
        m_settings.setValue("ports", c.portsCount());
        m_settings.setValue("min_points", c.pointsRange().min);
        m_settings.setValue("max_points", c.pointsRange().max);
        m_settings.setValue("min_frequency", c.frequencyRange().min);
        m_settings.setValue("max_frequency", c.frequencyRange().max);
        m_settings.setValue("min_power", c.powerRange().min);
        m_settings.setValue("max_power", c.powerRange().max);
        m_settings.setValue("ifbw_values", toVariants(c.ifbwValues()));
        m_settings.setValue("power_values", toVariants(c.powerValues()));
        m_settings.setValue("default_points", c.defaultPointsCount());
        m_settings.setValue("default_ifbw", c.defaultIfbw());
        m_settings.setValue("default_power", c.defaultPower());
        m_settings.setValue("max_delay", c.delayRange().max);
        m_settings.setValue("delay_resolution", c.delayResolution());
        m_settings.setValue("impedance", c.referenceImpedance());
    }

    void visit(const UsbVnaDeviceInfo& info) override
    {
        m_settings.setValue("kind", "usb");
        // The number is stored beside the text because the text cannot always be turned back:
        // serial 0 is shown as Unknown.
        m_settings.setValue("serial_value", info.serial());
    }

private:
    // QSettings takes a list as a QVariantList, so the doubles are boxed one by one.
    static QVariantList toVariants(const QList<double>& values)
    {
        QVariantList list;
        for (const double v : values) {
            list.append(v);
        }
        return list;
    }

    QSettings& m_settings;
};

// A missing key fails the conversion and gives nullopt, as do infinities and NaN, which a settings
// text can spell.
std::optional<double> readDouble(QSettings& s, const char* key)
{
    bool ok = false;
    const double value = s.value(key).toDouble(&ok);
    if (!ok || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<int> readInt(QSettings& s, const char* key, int min, int max)
{
    bool ok = false;
    // Read in 64 bits and compared there, so a number too large for int is refused before the cast
    // could change it.
    const qlonglong value = s.value(key).toLongLong(&ok);
    if (!ok || value < min || value > max) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

std::optional<QList<double>> readList(QSettings& s, const char* key)
{
    const QVariant stored = s.value(key);
    QList<double> values;
    // A one-element list may come back as a plain value; an empty one as nothing.
    const QVariantList list = stored.metaType().id() == QMetaType::QVariantList  ? stored.toList()
                              : stored.isValid() && !stored.toString().isEmpty() ? QVariantList{stored}
                                                                                 : QVariantList{};
    // A list of more than 1000 elements is refused as a whole, and so is one with a single bad
    // element.
    if (list.size() > 1000) {
        return std::nullopt;
    }
    for (const QVariant& v : list) {
        bool ok = false;
        const double d = v.toDouble(&ok);
        if (!ok || !std::isfinite(d)) {
            return std::nullopt;
        }
        values.append(d);
    }
    return values;
}

std::unique_ptr<IDeviceInfo> recallDemo(QSettings& s, DeviceManager* manager, const QString& model,
                                        const QString& serial, const QUuid& uuid)
{
    const bool listed = s.value("listed").toBool();
    if (listed && manager) {
        // A listed demo comes back as the current one of its model (its limits may have changed).
        for (const IDeviceInfo* info : *manager->foundVnaDevices()) {
            if (info->interfaceType() == InterfaceType::Demo && info->modelName() == model) {
                // The clone carries the uuid, serial and limits of the listed entry, not the
                // stored ones. Without a match, or without a manager, the stored limits below are
                // used.
                return info->clone();
            }
        }
    }
    const auto ports = readInt(s, "ports", 1, 16);
    const auto minPoints = readInt(s, "min_points", 1, 500001);
    const auto maxPoints = readInt(s, "max_points", 2, 500001);
    const auto minF = readDouble(s, "min_frequency");
    const auto maxF = readDouble(s, "max_frequency");
    const auto minP = readDouble(s, "min_power");
    const auto maxP = readDouble(s, "max_power");
    const auto ifbw = readList(s, "ifbw_values");
    const auto powers = readList(s, "power_values");
    const auto defaultPoints = readInt(s, "default_points", 1, 500001);
    const auto defaultIfbw = readDouble(s, "default_ifbw");
    const auto defaultPower = readDouble(s, "default_power");
    const auto maxDelay = readDouble(s, "max_delay");
    const auto resolution = readDouble(s, "delay_resolution");
    const auto impedance = readDouble(s, "impedance");
    // The ranges have to be ordered and the resolution positive. The ifbw list must have an entry,
    // while the list of power values may be empty.
    if (!ports || !minPoints || !maxPoints || !minF || !maxF || !minP || !maxP || !ifbw || ifbw->isEmpty() ||
        !powers || !defaultPoints || !defaultIfbw || !defaultPower || !maxDelay || !resolution ||
        !impedance || *minPoints > *maxPoints || *minF > *maxF || *minP > *maxP || *resolution <= 0) {
        return nullptr;
    }
    DeviceConstraints c;
    c.setPortsCount(*ports);
    c.setPointsRange({*minPoints, *maxPoints});
    c.setFrequencyRange({*minF, *maxF});
    c.setPowerRange({*minP, *maxP});
    c.setIfbwValues(*ifbw);
    c.setPowerValues(*powers);
    c.setDefaultPointsCount(*defaultPoints);
    c.setDefaultIfbw(*defaultIfbw);
    c.setDefaultPower(*defaultPower);
    // The lower end of the delay range is not stored and is taken as 0.
    c.setDelayRange({0.0, *maxDelay});
    c.setDelayResolution(*resolution);
    c.setReferenceImpedance(*impedance);
    auto info =
        std::make_unique<DemoVnaDeviceInfo>(model, serial, c, s.value("with_options").toBool(), listed, uuid);
    // The revision is optional: a missing one, or one outside 0 to 255, becomes 0 and does not
    // spoil the recall.
    info->setHardwareRevision(readInt(s, "revision", 0, 255).value_or(0));
    return info;
}

} // namespace

void DeviceInfoIO::save(const IDeviceInfo& info, QSettings& settings)
{
    settings.setValue("model", info.modelName());
    settings.setValue("serial", info.serialNumber());
    settings.setValue("uuid", info.uuid().toString());
    InfoWriter writer(settings);
    info.accept(writer);
}

std::unique_ptr<IDeviceInfo> DeviceInfoIO::recall(objkit::ReadSettings& settings, DeviceManager* manager)
{
    if (!settings) {
        return nullptr;
    }
    return recall(settings.settings(), manager);
}

std::unique_ptr<IDeviceInfo> DeviceInfoIO::recall(QSettings& s, DeviceManager* manager)
{
    const QString kind = s.value("kind").toString();
    const QString model = s.value("model").toString();
    const QString serial = s.value("serial").toString();
    QUuid uuid = QUuid::fromString(s.value("uuid").toString());
    // An info stored without a readable uuid gets a fresh one, so it can still be told apart in
    // the lists.
    if (uuid.isNull()) {
        uuid = QUuid::createUuid();
    }
    // An empty serial is accepted here, an empty model is not; both texts are limited to 64
    // characters.
    if (model.isEmpty() || model.size() > 64 || serial.size() > 64) {
        return nullptr;
    }
    if (kind == QLatin1String("demo")) {
        return recallDemo(s, manager, model, serial, uuid);
    }
    if (kind == QLatin1String("usb")) {
        const auto value = readInt(s, "serial_value", 0, 99999999);
        // Unlike a demo, a USB analyzer must be of a model that DeviceIdSpecification accepts.
        if (!value || !DeviceIdSpecification::isValidModel(model)) {
            return nullptr;
        }
        return std::make_unique<UsbVnaDeviceInfo>(model, static_cast<unsigned>(*value), uuid);
    }
    // Any other kind, or none at all, has no way back to an info.
    return nullptr;
}

} // namespace dud::devices
