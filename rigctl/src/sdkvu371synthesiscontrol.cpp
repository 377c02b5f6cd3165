/*
 * Reads the reference frequencies of a VU371 and selects one, through the SDK's synthesis control.
 * Like the power wrapper it keeps no setting itself and gives queryControl a fallback for each
 * read.
 */
#include <dud/rigctl/controlcall.h>
#include <dud/rigctl/sdkvu371synthesiscontrol.h>

#include <span>

namespace dud::devices::service {

using Vu371SynthesisSdk = sdk::service::IWD371SynthesisControl;

SdkVu371SynthesisControl::SdkVu371SynthesisControl(ReacquiringControl<Vu371SynthesisSdk> control)
    : m_control(std::move(control))
{}

SdkVu371SynthesisControl::SdkVu371SynthesisControl(const SdkVu371SynthesisControl& other)
    : m_control(other.m_control)
{}

SdkVu371SynthesisControl::SdkVu371SynthesisControl(SdkVu371SynthesisControl&& other)
    : m_control(other.m_control)
{}

SdkVu371SynthesisControl::~SdkVu371SynthesisControl() = default;

std::vector<double> SdkVu371SynthesisControl::availableReferenceFrequencies() const
{
    return queryControl(m_control, std::vector<double>{},
                        [](const Vu371SynthesisSdk& c) { return c.availableReferenceFrequencies(); });
}

// A result of 0.0 can be the fallback rather than a frequency, so check it before dividing by it.
double SdkVu371SynthesisControl::currentReferenceFrequency() const
{
    return queryControl(m_control, double(0.0),
                        [](const Vu371SynthesisSdk& c) { return double(c.currentReferenceFrequency()); });
}

// The frequency is passed on as given, without a lookup in availableReferenceFrequencies().
void SdkVu371SynthesisControl::setReferenceFrequency(double v)
{
    applyToControl(m_control, [v](Vu371SynthesisSdk& c) { c.setReferenceFrequency(v); });
}

} // namespace dud::devices::service
