#include <dud/devices/service/sdkolppowercontrol.h>

namespace dud::devices::service {

SdkOlpPowerControl::SdkOlpPowerControl(ReacquiringControl<sdk::service::IOlpPowerControl> control, QObject* parent)
    : QObject(parent)
    , m_control(std::move(control))
{
}

} // namespace dud::devices::service
