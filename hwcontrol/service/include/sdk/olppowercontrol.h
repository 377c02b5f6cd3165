// The power service control of the olp7364: the synthesizer power codes (single or per point), the step
// and discrete attenuators (apart or as one common attenuation) and three amplifier gains, kept in the
// power module's settings, read and written on the device thread.
#pragma once

#include <sdk/ivnacontrol.h>

#include <asio/any_io_executor.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace sdk {

class OlpPowerModule;
class OlpPowerSettings;
struct StopMeasureHandle;

namespace fy {
// Values 0 to 3; modes 1 to 3 act alike.
enum class StepAttenuatorMode : std::int32_t
{
    Table = 0,
    Manual1 = 1,
    Manual2 = 2,
    Manual3 = 3
};
enum class DiscreteAttenuatorMode : std::int32_t
{
    Auto = 0,
    Manual = 1
};
enum class CommonAttenuationMode : std::int32_t
{
    Table = 0,
    Manual = 1
};
// The gain setting of one ADA4896-2 amplifier stage.
enum class AmpADA4896_2 : std::uint8_t
{
    Low = 0,
    High = 1
};
} // namespace fy

namespace service {

inline constexpr Key kOlpPowerControlKey = 0x3c96bf415fccae8aULL;

class IOlpPowerControl : public IVnaControl
{
public:
    virtual std::uint8_t loPower() const = 0;
    virtual std::uint8_t rfPower() const = 0;
    virtual void setLoPower(std::uint8_t code) = 0;
    virtual void setRfPower(std::uint8_t code) = 0;
    virtual std::uint8_t minPowerCode() const = 0;
    virtual std::uint8_t maxPowerCode() const = 0;
    virtual void setSyntPowerMode(std::int32_t mode) = 0;
    virtual std::int32_t syntPowerMode() const = 0;
    virtual void setAttenuationMode(std::int32_t mode) = 0;
    virtual std::int32_t attenuationMode() const = 0;
    virtual void setAttenuationStep(std::int32_t step) = 0;
    virtual std::int32_t attenuationStep() const = 0;
    virtual void setStepAttenuatorMode(fy::StepAttenuatorMode mode) = 0;
    virtual fy::StepAttenuatorMode stepAttenuatorMode() const = 0;
    virtual std::int32_t defaultAttenuationStep() const = 0;
    virtual void enableDiscreteAttenuator(bool on) = 0;
    virtual bool discreteAttenuatorEnabled() const = 0;
    virtual void setDiscreteAttenuatorMode(fy::DiscreteAttenuatorMode mode) = 0;
    virtual fy::DiscreteAttenuatorMode discreteAttenuatorMode() const = 0;
    virtual void setCommonAttenuationMode(fy::CommonAttenuationMode mode) = 0;
    virtual fy::CommonAttenuationMode commonAttenuationMode() const = 0;
    virtual void setCommonAttenuationStep(std::int32_t step) = 0;
    virtual std::int32_t commonAttenuationStep() const = 0;
    virtual void setAmpTPort2(fy::AmpADA4896_2 gain) = 0;
    virtual fy::AmpADA4896_2 ampTPort2() const = 0;
    virtual void setAmpRPort1(fy::AmpADA4896_2 gain) = 0;
    virtual fy::AmpADA4896_2 ampRPort1() const = 0;
    virtual void setAmpTPort1(fy::AmpADA4896_2 gain) = 0;
    virtual fy::AmpADA4896_2 ampTPort1() const = 0;
    virtual void setRfPowerCodes(const std::vector<std::uint8_t>& codes) = 0;
    virtual void setLoPowerCodes(const std::vector<std::uint8_t>& codes) = 0;
    virtual void reset() = 0;
};

// Codes outside 0..63 (also one in a list), attenuation steps above 127 and common steps above 207 are
// dropped; enumeration values are stored unchecked. Every write raises the handle while a change is pending.
class OlpPowerControlImpl final : public IOlpPowerControl, public std::enable_shared_from_this<OlpPowerControlImpl>
{
public:
    OlpPowerControlImpl(asio::any_io_executor executor, const StopMeasureHandle* notifier, OlpPowerModule* module);

    bool isAvailable() const override { return true; }
    std::uint8_t loPower() const override;
    std::uint8_t rfPower() const override;
    void setLoPower(std::uint8_t code) override;
    void setRfPower(std::uint8_t code) override;
    std::uint8_t minPowerCode() const override;
    std::uint8_t maxPowerCode() const override;
    void setSyntPowerMode(std::int32_t mode) override;
    std::int32_t syntPowerMode() const override;
    void setAttenuationMode(std::int32_t mode) override;
    std::int32_t attenuationMode() const override;
    void setAttenuationStep(std::int32_t step) override;
    std::int32_t attenuationStep() const override;
    void setStepAttenuatorMode(fy::StepAttenuatorMode mode) override;
    fy::StepAttenuatorMode stepAttenuatorMode() const override;
    std::int32_t defaultAttenuationStep() const override;
    void enableDiscreteAttenuator(bool on) override;
    bool discreteAttenuatorEnabled() const override;
    void setDiscreteAttenuatorMode(fy::DiscreteAttenuatorMode mode) override;
    fy::DiscreteAttenuatorMode discreteAttenuatorMode() const override;
    void setCommonAttenuationMode(fy::CommonAttenuationMode mode) override;
    fy::CommonAttenuationMode commonAttenuationMode() const override;
    void setCommonAttenuationStep(std::int32_t step) override;
    std::int32_t commonAttenuationStep() const override;
    void setAmpTPort2(fy::AmpADA4896_2 gain) override;
    fy::AmpADA4896_2 ampTPort2() const override;
    void setAmpRPort1(fy::AmpADA4896_2 gain) override;
    fy::AmpADA4896_2 ampRPort1() const override;
    void setAmpTPort1(fy::AmpADA4896_2 gain) override;
    fy::AmpADA4896_2 ampTPort1() const override;
    void setRfPowerCodes(const std::vector<std::uint8_t>& codes) override;
    void setLoPowerCodes(const std::vector<std::uint8_t>& codes) override;
    // Every value to its reset value; reported as a change even when nothing differed.
    void reset() override;

    const StopMeasureHandle* changeNotifier() const { return m_notifier; }

private:
    template <typename Read> auto read(Read read) const;
    template <typename Write> void write(Write write);

    asio::any_io_executor m_executor;
    const StopMeasureHandle* m_notifier;
    OlpPowerModule* m_module;
};

} // namespace service
} // namespace sdk
