// Checks of model codes and serial-number texts given by the user.
#pragma once

#include <QString>

namespace dud::devices {

class DeviceIdSpecification
{
public:
    // A known analyzer code of the model table, or a demo-only name.
    static bool isValidModel(const QString& model);
    // Decimal digits with a value from 1 to 99999999.
    static bool isValidSerial(const QString& serial);
};

} // namespace dud::devices
