// The exported calibration-module (ACM) and amplifier (LNA) objects that the device manager hands out.
#pragma once

#include <sdk/device.h>
#include <sdk/iacm.h>
#include <sdk/ilna.h>

#include <memory>

namespace sdk {

struct AcmCommonSpecs;
struct LnaCommonSpecs;
namespace internal {
class DeviceManagerPrivate;
}

// New sdk::AcmDevice and sdk::LnaDevice objects (std::bad_weak_ptr when the manager is being destroyed).
std::unique_ptr<IAcm> createAcmObject(std::shared_ptr<internal::DeviceManagerPrivate> manager,
                                      const AcmCommonSpecs* specs, const DeviceId& id);
std::unique_ptr<ILna> createLnaObject(std::shared_ptr<internal::DeviceManagerPrivate> manager,
                                      const LnaCommonSpecs* specs, const DeviceId& id);

} // namespace sdk
