/*
 * Forwards the manual IF settings to the SDK synthesis control, taking access anew for each call
 * through applyToControl and queryControl. The object holds no settings of its own, so getters
 * read the SDK's current state.
 */
#include <dud/rigctl/controlcall.h>
#include <dud/rigctl/sdkfysynthesiscontrol.h>

#include <span>

namespace dud::devices::service {

namespace {

// A span only views memory owned elsewhere. Copying it inside the query gives the caller values
// that do not depend on the control's lifetime.
std::vector<double> copyFySynthesisSpan(std::span<const double> values)
{
    return std::vector<double>(values.begin(), values.end());
}

} // namespace

using FySynthesisSdk = sdk::service::IFySynthesisControl;

SdkFySynthesisControl::SdkFySynthesisControl(ReacquiringControl<FySynthesisSdk> control)
    : m_control(std::move(control))
{}

SdkFySynthesisControl::SdkFySynthesisControl(const SdkFySynthesisControl& other) : m_control(other.m_control)
{}

// Copies m_control instead of moving it, so the source object stays usable.
SdkFySynthesisControl::SdkFySynthesisControl(SdkFySynthesisControl&& other) : m_control(other.m_control) {}

SdkFySynthesisControl::~SdkFySynthesisControl() = default;

void SdkFySynthesisControl::enableManualIf(bool v)
{
    applyToControl(m_control, [v](FySynthesisSdk& c) { c.enableManualIf(v); });
}

bool SdkFySynthesisControl::manualIfEnabled() const
{
    return queryControl(m_control, bool(false),
                        [](const FySynthesisSdk& c) { return bool(c.manualIfEnabled()); });
}

void SdkFySynthesisControl::setSelectedIf(int v)
{
    applyToControl(m_control, [v](FySynthesisSdk& c) { c.setSelectedIf(v); });
}

int SdkFySynthesisControl::selectedIf() const
{
    // Without a control the answer is 0, which looks the same as a real selection of 0.
    return queryControl(m_control, int(0), [](const FySynthesisSdk& c) { return int(c.selectedIf()); });
}

std::vector<double> SdkFySynthesisControl::supportedIfs() const
{
    return queryControl(m_control, std::vector<double>{},
                        [](const FySynthesisSdk& c) { return copyFySynthesisSpan(c.supportedIfs()); });
}

} // namespace dud::devices::service
