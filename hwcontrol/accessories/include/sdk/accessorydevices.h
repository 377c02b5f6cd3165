// The exported calibration-module (ACM) and amplifier (LNA) objects that the device manager hands out.
#pragma once

#include <sdk/device.h>

#include <memory>

namespace sdk {

struct AcmCommonSpecs;
struct LnaCommonSpecs;
namespace internal {
class DeviceManagerPrivate;
}

// Their operations come with the ACM and LNA devices.
class IAcm
{
public:
    virtual ~IAcm() = default;
};

class ILna
{
public:
    virtual ~ILna() = default;
};

// The ACM and LNA device objects make these; until they are built none exists and the result is empty.
std::unique_ptr<IAcm> createAcmObject(std::shared_ptr<internal::DeviceManagerPrivate> manager,
                                      const AcmCommonSpecs* specs, const DeviceId& id);
std::unique_ptr<ILna> createLnaObject(std::shared_ptr<internal::DeviceManagerPrivate> manager,
                                      const LnaCommonSpecs* specs, const DeviceId& id);

} // namespace sdk
