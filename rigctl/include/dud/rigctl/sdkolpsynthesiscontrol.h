// The synthesis of an Olp model over the SDK's control. Every value is read from the SDK control at the call;
// without a control, queries give their defaults and setters do nothing.
#pragma once

#include <dud/devices/reacquiringcontrol.h>

#include <sdk/olpsynthesiscontrol.h>

#include <cstdint>
#include <vector>

namespace dud::devices::service {

class SdkOlpSynthesisControl
{
public:
    explicit SdkOlpSynthesisControl(ReacquiringControl<sdk::service::IOlpSynthesisControl> control);
    // Both copy: a moved-from wrapper still works.
    SdkOlpSynthesisControl(const SdkOlpSynthesisControl& other);
    SdkOlpSynthesisControl(SdkOlpSynthesisControl&& other);
    SdkOlpSynthesisControl& operator=(const SdkOlpSynthesisControl&) = delete;
    SdkOlpSynthesisControl& operator=(SdkOlpSynthesisControl&&) = delete;
    ~SdkOlpSynthesisControl();

    void setLoLeakageMode(bool value);
    bool loLeakageMode() const;
    void enableManualIf(bool value);
    bool manualIfEnabled() const;
    void setSelectedIf(int value);
    int selectedIf() const;
    std::vector<double> supportedIfs() const;
    void setFilter1Frequency(double value);
    double filter1Frequency() const;
    void enableManualRef(bool value);
    bool manualRefEnabled() const;
    void setSelectedRef(int value);
    int selectedRef() const;
    std::vector<double> supportedRefs() const;
    void reset();

private:
    ReacquiringControl<sdk::service::IOlpSynthesisControl> m_control;
};

} // namespace dud::devices::service
