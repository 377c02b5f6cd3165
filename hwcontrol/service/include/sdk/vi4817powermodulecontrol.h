// The power-module service control of the Vi4817: how the RF DAC code, the step and discrete attenuators,
// the power constant and the DDS amplitude correction of each sweep point are chosen, their manual values,
// the attenuation test patterns and the power-calibration table. The values live in the power module's
// settings; the control runs every operation on the device thread and raises the settings-changed handle
// while a change waits for the next sweep.
#pragma once

#include <sdk/ivnacontrol.h>

#include <asio/any_io_executor.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace sdk {

class Vi4817PowerModule;
struct StopMeasureHandle;

namespace vi4817 {

// How the RF DAC code is chosen: the module's own, the manual code, the split codes (DDS points / others),
// the power-calibration table.
enum class DacMode : std::int32_t
{
    Default = 0,
    Manual = 1,
    Split = 2,
    Table = 3
};
enum class PowerMode : std::int32_t
{
    Default = 0,
    Constant = 1
};
enum class StepAttenuatorMode : std::int32_t
{
    Default = 0,
    Triangle = 1,
    Square = 2,
    Table = 3,
    Manual = 4
};
enum class DiscreteAttenuatorMode : std::int32_t
{
    Default = 0,
    Manual = 1,
    Table = 2
};
enum class PowerConstant : std::int32_t
{
    Constant0 = 0,
    Constant1 = 1,
    Constant2 = 2
};
enum class DdsCorrectionMode : std::int32_t
{
    Default = 0,
    Manual = 1
};

} // namespace vi4817

namespace service {

inline constexpr Key kVi4817PowerModuleControlKey = 0x2601fd095cf599f2ULL;

class IVi4817PowerModuleControl : public IVnaControl
{
public:
    virtual void setDacMode(vi4817::DacMode mode) = 0;
    virtual vi4817::DacMode dacMode() const = 0;
    virtual void setPowerMode(vi4817::PowerMode mode) = 0;
    virtual vi4817::PowerMode powerMode() const = 0;
    virtual void setStepAttenuatorMode(vi4817::StepAttenuatorMode mode) = 0;
    virtual vi4817::StepAttenuatorMode stepAttenuatorMode() const = 0;
    virtual void setDiscreteAttenuatorMode(vi4817::DiscreteAttenuatorMode mode) = 0;
    virtual vi4817::DiscreteAttenuatorMode discreteAttenuatorMode() const = 0;
    virtual void setPowerConstant(vi4817::PowerConstant value) = 0;
    virtual vi4817::PowerConstant powerConstant() const = 0;
    virtual void setRfDac(std::uint16_t code) = 0;
    virtual std::uint16_t rfDac() const = 0;
    virtual void setSplitDac(std::uint16_t code) = 0;
    virtual std::uint16_t splitDac() const = 0;
    virtual void setSplitDds(std::uint16_t code) = 0;
    virtual std::uint16_t splitDds() const = 0;
    virtual void setAttenuationDb(double db) = 0;
    virtual double attenuationDb() const = 0;
    virtual void setAttenuationStep(std::uint16_t step) = 0;
    virtual std::uint16_t attenuationStep() const = 0;
    virtual void enableDiscreteAttenuator(bool on) = 0;
    virtual bool discreteAttenuatorEnabled() const = 0;
    virtual void setSquarePatternStep(double db) = 0;
    virtual double squarePatternStep() const = 0;
    virtual void setDdsCorrectionMode(vi4817::DdsCorrectionMode mode) = 0;
    virtual vi4817::DdsCorrectionMode ddsCorrectionMode() const = 0;
    virtual void enableDdsCorrection(bool on) = 0;
    virtual bool ddsCorrectionEnabled() const = 0;
    virtual void assignPowerCalibrationTable(std::vector<std::uint8_t> table) = 0;
};

// Codes outside their ranges (RF DAC and split DDS 0..16383, split DAC 0..4095, attenuation 0..31.5 dB,
// steps 0..63, square step above 0) are dropped; the value in force reads back. A value equal to the stored
// one changes nothing, but every setter raises the handle again while an earlier change is pending.
class Vi4817PowerModuleControlImpl final : public IVi4817PowerModuleControl,
                                           public std::enable_shared_from_this<Vi4817PowerModuleControlImpl>
{
public:
    // The notifier may be null: changes then notify nobody.
    Vi4817PowerModuleControlImpl(asio::any_io_executor executor, const StopMeasureHandle* notifier,
                                 Vi4817PowerModule* module);

    bool isAvailable() const override { return true; }
    void setDacMode(vi4817::DacMode mode) override;
    vi4817::DacMode dacMode() const override;
    void setPowerMode(vi4817::PowerMode mode) override;
    vi4817::PowerMode powerMode() const override;
    // Another mode restarts the triangle pattern; the mode in force leaves it running.
    void setStepAttenuatorMode(vi4817::StepAttenuatorMode mode) override;
    vi4817::StepAttenuatorMode stepAttenuatorMode() const override;
    void setDiscreteAttenuatorMode(vi4817::DiscreteAttenuatorMode mode) override;
    vi4817::DiscreteAttenuatorMode discreteAttenuatorMode() const override;
    void setPowerConstant(vi4817::PowerConstant value) override;
    vi4817::PowerConstant powerConstant() const override;
    void setRfDac(std::uint16_t code) override;
    std::uint16_t rfDac() const override;
    void setSplitDac(std::uint16_t code) override;
    std::uint16_t splitDac() const override;
    void setSplitDds(std::uint16_t code) override;
    std::uint16_t splitDds() const override;
    void setAttenuationDb(double db) override;
    double attenuationDb() const override;
    void setAttenuationStep(std::uint16_t step) override;
    // Twice the attenuation, rounded half away from zero.
    std::uint16_t attenuationStep() const override;
    void enableDiscreteAttenuator(bool on) override;
    bool discreteAttenuatorEnabled() const override;
    void setSquarePatternStep(double db) override;
    double squarePatternStep() const override;
    void setDdsCorrectionMode(vi4817::DdsCorrectionMode mode) override;
    vi4817::DdsCorrectionMode ddsCorrectionMode() const override;
    void enableDdsCorrection(bool on) override;
    bool ddsCorrectionEnabled() const override;
    // Whole 13-byte entries replace the table, no bytes remove it; the module's verdict is not passed on.
    // Raises the handle.
    void assignPowerCalibrationTable(std::vector<std::uint8_t> table) override;

    // What the notification functions read, on the device thread.
    const StopMeasureHandle* changeNotifier() const { return m_notifier; }
    const Vi4817PowerModule* powerModule() const { return m_module; }

private:
    template <typename Work> auto onDevice(Work&& work) const;
    // Changes the settings on the device thread, then raises the handle while changes are pending.
    template <typename Change> void change(Change&& change);

    asio::any_io_executor m_executor;
    const StopMeasureHandle* m_notifier;
    Vi4817PowerModule* m_module;
};

} // namespace service
} // namespace sdk
