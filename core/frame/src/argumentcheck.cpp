/*
 * Validates start-up arguments held as name-to-value strings and turns the first problem into a
 * translated message. Syntax checks on the socket and state options come first, then the rules on
 * which options may be combined, then the model and serial formats. The device manager is
 * consulted last, to confirm that a demo device exists for the requested model. Beware the
 * opposite meanings of an empty optional: failure from the port parser, success from the argument
 * check.
 */
#include <dud/core/frame/argumentcheck.h>

#include <dud/devices/deviceidspecification.h>
#include <dud/devices/devicemanager.h>

#include <QCoreApplication>

namespace dud::core {

namespace {

// Messages are looked up under this context, so changing the context or a literal loses its
// translation.
QString text(const char* message)
{
    return QCoreApplication::translate("ZadUdoPlugin", message);
}

} // namespace

std::optional<quint16> parseSocketPort(const QString& text)
{
    // Digits only: no sign, no spaces, no other base; at most five of them.
    if (text.isEmpty() || text.size() > 5)
        return std::nullopt;
    // Five digits give at most 99999, so the sum cannot overflow before the range check: "65536"
    // is computed, then rejected. "0" and "00080" pass, as 0 and 80.
    uint value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + static_cast<uint>(c.unicode() - '0');
    }
    if (value > 65535)
        return std::nullopt;
    return static_cast<quint16>(value);
}

const devices::IDeviceInfo* findDemoVnaInfo(const devices::DeviceManager& deviceManager, const QString& model)
{
    const devices::DeviceList* list = deviceManager.foundVnaDevices();
    if (list == nullptr)
        return nullptr;
    for (const devices::IDeviceInfo* info : *list) {
        // A new visitor per device keeps one match from carrying over to the next.
        devices::DemoInfoFindVisitor visitor(model);
        info->accept(visitor);
        if (visitor.found())
            return info;
    }
    return nullptr;
}

std::optional<QString> checkCoreArguments(const QMap<QString, QString>& arguments,
                                          const devices::DeviceManager& deviceManager)
{
    const auto has = [&arguments](const char* name) { return arguments.contains(QLatin1String(name)); };
    // Yields an empty string for an absent key, hence the has() guards.
    const auto value = [&arguments](const char* name) { return arguments.value(QLatin1String(name)); };

    if (has("socket-port") && !parseSocketPort(value("socket-port")))
        return text("Invalid socket port value");
    if (has("socket-server") && value("socket-server") != QLatin1String("on") &&
        value("socket-server") != QLatin1String("off"))
        return text("Invalid socket server value.");
    if (has("state") && value("state") != QLatin1String("recent") && value("state") != QLatin1String("default"))
        return text("Invalid save session value.");

    const bool model = has("model-name");
    const bool serial = has("serial-number");
    const bool simulate = has("simulate");
    if (serial && !model)
        return text("Serial number can be set only with model name.");
    if (simulate && !model)
        return text("Simulation can be set only with model name.");
    if (serial && simulate)
        return text("Simulation cannot be used with serial number.");

    if (model && !devices::DeviceIdSpecification::isValidModel(value("model-name")))
        return text("Invalid model name.");
    if (serial && !devices::DeviceIdSpecification::isValidSerial(value("serial-number")))
        return text("Invalid serial number format.");
    // The earlier checks guarantee that a well-formed model name is present here.
    if (simulate && findDemoVnaInfo(deviceManager, value("model-name")) == nullptr)
        return text("Simulation is not available for the specified model.");
    return std::nullopt;
}

} // namespace dud::core
