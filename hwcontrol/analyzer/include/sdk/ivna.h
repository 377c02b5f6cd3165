// The exported analyzer object that `DeviceManager::createVna` hands out.
#pragma once

#include <sdk/device.h>

#include <memory>

namespace sdk {

struct DeviceSpec;
namespace internal {
class DeviceManagerPrivate;
}

// Its other operations come with the analyzer device over USB.
class IVna
{
public:
    virtual ~IVna() = default;
    // Asks the running measurement to stop.
    virtual void stopMeasure() = 0;

protected:
    IVna() = default;
    IVna(const IVna&) = default;
    IVna& operator=(const IVna&) = default;
};

// Through it the connector set and the family modules stop the analyzer's running measurement.
struct StopMeasureHandle
{
    IVna* vna = nullptr;
    void stopMeasure() const
    {
        if (vna)
            vna->stopMeasure();
    }
};

// The analyzer object of a model record, subscribed to the manager. The analyzer device over USB makes
// it; until it is built no analyzer object exists and the result is empty.
std::unique_ptr<IVna> createVnaObject(std::shared_ptr<internal::DeviceManagerPrivate> manager,
                                      const DeviceSpec* spec, const DeviceId& id);

} // namespace sdk
