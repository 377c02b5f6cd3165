// Saving and recalling a device information in the current settings group.
#pragma once

#include <dud/devices/deviceinfo.h>

#include <QSettings>

#include <memory>

namespace dud::objkit {
class ReadSettings;
}

namespace dud::devices {

class DeviceManager;

class DeviceInfoIO
{
public:
    static void save(const IDeviceInfo& info, QSettings& settings);
    // Null when the group is missing or its content is unreadable or out of range.
    static std::unique_ptr<IDeviceInfo> recall(objkit::ReadSettings& settings, DeviceManager* manager);
    static std::unique_ptr<IDeviceInfo> recall(QSettings& settings, DeviceManager* manager);
};

} // namespace dud::devices
