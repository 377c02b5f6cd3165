// The checks of the core plug-in's command-line arguments.
#pragma once

#include <QMap>
#include <QString>

#include <optional>

namespace dud::devices {
class DeviceManager;
class IDeviceInfo;
}

namespace dud::core {

// The error text of the first failing check, or nothing when every argument is acceptable.
// Arguments map option names to values; a given flag has a null value.
std::optional<QString> checkCoreArguments(const QMap<QString, QString>& arguments,
                                          const devices::DeviceManager& deviceManager);

// The socket port of the argument text: decimal digits with a value up to 65535.
std::optional<quint16> parseSocketPort(const QString& text);

// The demo analyzer information of the model among the found analyzers, or null.
const devices::IDeviceInfo* findDemoVnaInfo(const devices::DeviceManager& deviceManager, const QString& model);

} // namespace dud::core
