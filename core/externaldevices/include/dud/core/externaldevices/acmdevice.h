// The module object the core works with: the device layer's call wrapper of one ACM module, whose
// calls run one at a time on the module's own thread and answer with Qt futures.
#pragma once

#include <dud/devices/acmdevicewrapper.h>
#include <dud/objkit/qtpromisepolicy.h>
#include <dud/utils/activities.h>
#include <dud/utils/association.h>
#include <dud/utils/error.h>

namespace dud::core {

using AcmActivity = utils::StdThreadActivity<objkit::QtPromisePolicy>;
using AcmDevice = devices::AcmDeviceWrapper<AcmActivity>;
using AcmDeviceAssociation = utils::Association<AcmDevice>;
using AcmDeviceError = utils::EnumError<devices::IAcmDevice::ErrorCode>;

} // namespace dud::core
