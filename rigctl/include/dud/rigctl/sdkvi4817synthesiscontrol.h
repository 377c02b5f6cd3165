// The Vi4817 synthesis over the SDK's control. Every value is read from the SDK control at the call;
// without a control, queries give their defaults and setters do nothing.
#pragma once

#include <dud/devices/reacquiringcontrol.h>
#include <dud/utils/range.h>

#include <sdk/vi4817synthesiscontrol.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace dud::devices::service {

class SdkVi4817SynthesisControl
{
public:
    enum class RfPowerMode : std::int32_t
    {
        Default = 0,
        Fixed = 1,
        Table = 2,
    };
    enum class IfMode : std::int32_t
    {
        Default = 0,
        Manual = 1,
    };
    enum class Capacitor : std::int32_t
    {
        First = 0,
        Second = 1,
    };
    enum class CapacitorMode : std::int32_t
    {
        Default = 0,
        Manual = 1,
        On = 2,
        Off = 3,
    };
    enum class FilterMode : std::int32_t
    {
        Default = 0,
        Manual = 1,
        Selected = 2,
    };
    enum class RfFilter : std::int32_t
    {
        Filter0 = 0,
        Filter1 = 1,
        Filter2 = 2,
        Filter3 = 3,
    };
    enum class DelayMode : std::int32_t
    {
        Default = 0,
        Manual = 1,
    };

    // One row of the RF power range table: the power code from this frequency (Hz) on.
    struct PowerSyntEntry
    {
        double frequency = 0;
        unsigned char power = 0;
    };

    explicit SdkVi4817SynthesisControl(ReacquiringControl<sdk::service::IVi4817SynthesisControl> control);
    // Both copy: a moved-from wrapper still works.
    SdkVi4817SynthesisControl(const SdkVi4817SynthesisControl& other);
    SdkVi4817SynthesisControl(SdkVi4817SynthesisControl&& other);
    SdkVi4817SynthesisControl& operator=(const SdkVi4817SynthesisControl&) = delete;
    SdkVi4817SynthesisControl& operator=(SdkVi4817SynthesisControl&&) = delete;
    ~SdkVi4817SynthesisControl();

    unsigned char loPower() const;
    unsigned char rfPower() const;
    void setLoPower(unsigned char code);
    void setRfPower(unsigned char code);
    RfPowerMode rfPowerMode() const;
    void setRfPowerMode(RfPowerMode mode);
    // Copies of the SDK's rows, in its order; they stay valid whatever happens to the control.
    std::vector<PowerSyntEntry> rfPowerRangeTable() const;
    std::vector<PowerSyntEntry> rfPowerDefaultRangeTable() const;
    void setRfPowerRangeFrequency(int index, double frequency);
    void setRfPowerRangePower(int index, unsigned char code);
    IfMode ifMode() const;
    void setIfMode(IfMode mode);
    void setSelectedIf(int index);
    int selectedIf() const;
    std::vector<double> supportedIfs() const;
    void setCapacitanceMode(Capacitor capacitor, CapacitorMode mode);
    void setCapacitanceRange(Capacitor capacitor, const dud::utils::Range<double>& range);
    CapacitorMode capacitanceMode(Capacitor capacitor) const;
    std::optional<dud::utils::Range<double>> capacitanceRange(Capacitor capacitor) const;
    void setRfFilterMode(FilterMode mode);
    void setRfFilterFrom(RfFilter filter, double frequency);
    void setSelectedRfFilter(RfFilter filter);
    FilterMode rfFilterMode() const;
    // Empty both when no filter is selected and without the control.
    std::optional<RfFilter> selectedRfFilter() const;
    std::optional<double> rfFilterFrom(RfFilter filter) const;
    void setDdsSwitchFreq(double frequency);
    double ddsSwitchFreq() const;
    DelayMode delayMode() const;
    void setDelayMode(DelayMode mode);
    // Seconds.
    double measureDelay() const;
    void setMeasureDelay(double seconds);

private:
    ReacquiringControl<sdk::service::IVi4817SynthesisControl> m_control;
};

} // namespace dud::devices::service
