/*
 * Forwards the LO leakage switch to the SDK control and reads it back from there, keeping no copy
 * of the state.
 */
#include <dud/rigctl/controlcall.h>
#include <dud/rigctl/sdkloleakagecontrol.h>

#include <span>

namespace dud::devices::service {

using LoLeakageSdk = sdk::service::ILoLeakageControl;

SdkLoLeakageControl::SdkLoLeakageControl(ReacquiringControl<LoLeakageSdk> control)
    : m_control(std::move(control))
{}

SdkLoLeakageControl::SdkLoLeakageControl(const SdkLoLeakageControl& other) : m_control(other.m_control) {}

// The source keeps its m_control, so both objects reach the control afterwards.
SdkLoLeakageControl::SdkLoLeakageControl(SdkLoLeakageControl&& other) : m_control(other.m_control) {}

SdkLoLeakageControl::~SdkLoLeakageControl() = default;

bool SdkLoLeakageControl::isEnabled() const
{
    // A false answer can also mean that there is no control.
    return queryControl(m_control, bool(false), [](const LoLeakageSdk& c) { return bool(c.isEnabled()); });
}

void SdkLoLeakageControl::setEnabled(bool v)
{
    applyToControl(m_control, [v](LoLeakageSdk& c) { c.setEnabled(v); });
}

} // namespace dud::devices::service
