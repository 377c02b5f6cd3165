#include <dud/devices/service/sdkmemoryusbid.h>

namespace dud::devices::service {

SdkMemoryUsbId::SdkMemoryUsbId(ReacquiringControl<sdk::service::IMemoryUsbIdControl> control)
    : m_control(std::move(control))
{
}

} // namespace dud::devices::service
