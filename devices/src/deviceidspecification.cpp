/*
 * Checks a model name against the SDK's device registry, and a serial number for one to eight
 * digits with a value above zero.
 */
#include <dud/devices/deviceidspecification.h>

#include <sdk/devicespecregistry.h>

namespace dud::devices {

bool DeviceIdSpecification::isValidModel(const QString& model)
{
    if (model.isEmpty()) {
        return false;
    }
    if (model == QLatin1String("Demo_Scpi")) {
        return true;
    }
    const QByteArray code = model.toUtf8();
    return sdk::deviceSpecRegistry().findByModel(sdk::Model(code.constData())) != nullptr;
}

bool DeviceIdSpecification::isValidSerial(const QString& serial)
{
    if (serial.isEmpty() || serial.size() > 8) {
        return false;
    }
    for (const QChar c : serial) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return false;
        }
    }
    // Eight digits at most fit an unsigned, so the conversion cannot overflow; the range test
    // turns away zeros such as 00000000.
    const unsigned value = serial.toUInt();
    return value >= 1 && value <= 99999999;
}

} // namespace dud::devices
