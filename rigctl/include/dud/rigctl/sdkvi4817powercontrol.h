// The Vi4817 power module over the SDK's power-module control. Every value is read from the SDK control at
// the call; without a control, queries give their defaults and setters do nothing.
#pragma once

#include <dud/devices/reacquiringcontrol.h>

#include <sdk/vi4817powermodulecontrol.h>

#include <cstdint>
#include <vector>

namespace dud::devices::service {

// Puts the module's DAC, attenuator and DDS settings behind plain setters and getters. The
// reacquiring handle is its only data, so a copy carries no settings of its own. It is no QObject
// and announces no change; a caller that needs the value in force must read it back.
class SdkVi4817PowerControl
{
public:
    enum class DacMode : std::int32_t
    {
        Default = 0,
        Manual = 1,
        Split = 2,
        Table = 3,
    };
    enum class PowerMode : std::int32_t
    {
        Default = 0,
        Constant = 1,
    };
    // Needs a mapping in both directions, not a cast: Manual is 3 here and 4 in the SDK, Table is
    // 4 here and 3 there, so a cast would swap the two.
    enum class StepAttenuatorMode : std::int32_t
    {
        Default = 0,
        Triangle = 1,
        Square = 2,
        // The SDK numbers the last two the other way round.
        Manual = 3,
        Table = 4,
    };
    enum class DiscreteAttenuatorMode : std::int32_t
    {
        Default = 0,
        Manual = 1,
        Table = 2,
    };
    enum class PowerConstant : std::int32_t
    {
        Constant0 = 0,
        Constant1 = 1,
        Constant2 = 2,
    };
    enum class DdsCorrectionMode : std::int32_t
    {
        Default = 0,
        Manual = 1,
    };

    explicit SdkVi4817PowerControl(ReacquiringControl<sdk::service::IVi4817PowerModuleControl> control);
    // Both copy: a moved-from wrapper still works.
    SdkVi4817PowerControl(const SdkVi4817PowerControl& other);
    // Not noexcept, so a growing std::vector picks the copy constructor instead, with the same
    // result.
    SdkVi4817PowerControl(SdkVi4817PowerControl&& other);
    // Without assignment, operations that shift elements, such as erase() on a std::vector of
    // wrappers, don't compile.
    SdkVi4817PowerControl& operator=(const SdkVi4817PowerControl&) = delete;
    SdkVi4817PowerControl& operator=(SdkVi4817PowerControl&&) = delete;
    ~SdkVi4817PowerControl();

    void setDacMode(DacMode value);
    DacMode dacMode() const;
    void setPowerMode(PowerMode value);
    PowerMode powerMode() const;
    void setStepAttenuatorMode(StepAttenuatorMode value);
    StepAttenuatorMode stepAttenuatorMode() const;
    void setDiscreteAttenuatorMode(DiscreteAttenuatorMode value);
    DiscreteAttenuatorMode discreteAttenuatorMode() const;
    void setPowerConstant(PowerConstant value);
    PowerConstant powerConstant() const;
    // An int above 65535 wraps on the way in: 65536 arrives as 0.
    void setRfDac(unsigned short value);
    unsigned short rfDac() const;
    void setSplitDac(unsigned short value);
    unsigned short splitDac() const;
    void setSplitDds(unsigned short value);
    unsigned short splitDds() const;
    void setAttenuationDb(double value);
    double attenuationDb() const;
    // Takes whole steps, whereas setAttenuationDb() takes a double: 3.5 passed here is cut to 3.
    void setAttenuationStep(unsigned short value);
    unsigned short attenuationStep() const;
    void enableDiscreteAttenuator(bool value);
    bool discreteAttenuatorEnabled() const;
    void setSquarePatternStep(double value);
    double squarePatternStep() const;
    void setDdsCorrectionMode(DdsCorrectionMode value);
    DdsCorrectionMode ddsCorrectionMode() const;
    void enableDdsCorrection(bool value);
    bool ddsCorrectionEnabled() const;
    // Taken by value, so a caller done with its table can std::move it in. No getter gives the
    // table back.
    void assignPowerCalibrationTable(std::vector<unsigned char> table);

private:
    ReacquiringControl<sdk::service::IVi4817PowerModuleControl> m_control;
};

} // namespace dud::devices::service
