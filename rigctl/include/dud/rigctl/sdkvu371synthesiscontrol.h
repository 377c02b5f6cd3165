// The VU371 synthesis over the SDK's control: its reference frequencies. Every value is read from the SDK
// control at the call; without a control, queries give their defaults and setters do nothing.
#pragma once

#include <dud/devices/reacquiringcontrol.h>

#include <sdk/vu371synthesiscontrol.h>

#include <cstdint>
#include <vector>

namespace dud::devices::service {

class SdkVu371SynthesisControl
{
public:
    explicit SdkVu371SynthesisControl(ReacquiringControl<sdk::service::IWD371SynthesisControl> control);
    // Both copy: a moved-from wrapper still works.
    SdkVu371SynthesisControl(const SdkVu371SynthesisControl& other);
    SdkVu371SynthesisControl(SdkVu371SynthesisControl&& other);
    SdkVu371SynthesisControl& operator=(const SdkVu371SynthesisControl&) = delete;
    SdkVu371SynthesisControl& operator=(SdkVu371SynthesisControl&&) = delete;
    ~SdkVu371SynthesisControl();

    std::vector<double> availableReferenceFrequencies() const;
    double currentReferenceFrequency() const;
    void setReferenceFrequency(double value);

private:
    ReacquiringControl<sdk::service::IWD371SynthesisControl> m_control;
};

} // namespace dud::devices::service
