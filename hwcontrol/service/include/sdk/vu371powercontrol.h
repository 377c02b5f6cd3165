// The power service control of the VU371: the modes by which the power module picks the RF and LO levels
// and the two DAC codes of each sweep point, the manual values, the union DAC code, the gains and the power
// table. The values live in the power module's settings; the control runs every operation on the device
// thread and raises the settings-changed handle after a change that a sweep has not used yet.
#pragma once

#include <sdk/ivnacontrol.h>

#include <asio/any_io_executor.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace sdk {

class VU371ReflectPowerModule;
struct StopMeasureHandle;

namespace service {

inline constexpr Key kVU371PowerControlKey = 0x2f10ddd457c35149ULL;

class IWD371PowerControl : public IVnaControl
{
public:
    enum class ControlMode : std::int32_t
    {
        Auto = 0,
        Manual = 1,
        Table = 2
    };
    enum class DacMode : std::int32_t
    {
        Separate = 0,
        Union = 1
    };

    virtual std::uint8_t maxPowerValue() const = 0;
    virtual ControlMode powerControlMode() const = 0;
    virtual void setPowerControlMode(ControlMode mode) = 0;
    virtual std::uint8_t loPower() const = 0;
    virtual void setLoPower(std::uint8_t value) = 0;
    virtual std::uint8_t rfPower() const = 0;
    virtual void setRfPower(std::uint8_t value) = 0;
    virtual std::uint16_t maxDacValue() const = 0;
    virtual ControlMode dacControlMode() const = 0;
    virtual void setDacControlMode(ControlMode mode) = 0;
    virtual DacMode dacMode() const = 0;
    virtual void setDacMode(DacMode mode) = 0;
    virtual std::uint16_t unionDac() const = 0;
    virtual void setUnionDac(std::uint16_t code) = 0;
    virtual std::uint16_t dacA() const = 0;
    virtual void setDacA(std::uint16_t value) = 0;
    virtual std::uint16_t dacB() const = 0;
    virtual void setDacB(std::uint16_t value) = 0;
    virtual std::vector<std::uint8_t> availableGains() const = 0;
    virtual std::uint8_t referenceGain() const = 0;
    virtual void setReferenceGain(std::uint8_t value) = 0;
    virtual std::uint8_t signalGain() const = 0;
    virtual void setSignalGain(std::uint8_t value) = 0;
    virtual void assignReceiverCorrectionTable(std::vector<std::uint8_t> table) = 0;
    virtual void assignPowerCalibrationTable(std::vector<std::uint8_t> table) = 0;
};

// Values above the reported limits are stored and read back unchanged; the instrument receives their low
// 6 or 12 bits.
class VU371PowerControlImpl final : public IWD371PowerControl,
                                    public std::enable_shared_from_this<VU371PowerControlImpl>
{
public:
    // The notifier may be null: changes then notify nobody.
    VU371PowerControlImpl(asio::any_io_executor executor, const StopMeasureHandle* notifier,
                          VU371ReflectPowerModule* module);

    bool isAvailable() const override { return true; }
    std::uint8_t maxPowerValue() const override { return 63; }
    ControlMode powerControlMode() const override;
    void setPowerControlMode(ControlMode mode) override;
    std::uint8_t loPower() const override;
    void setLoPower(std::uint8_t value) override;
    std::uint8_t rfPower() const override;
    void setRfPower(std::uint8_t value) override;
    std::uint16_t maxDacValue() const override { return 4095; }
    ControlMode dacControlMode() const override;
    void setDacControlMode(ControlMode mode) override;
    DacMode dacMode() const override;
    // `Union` applies the stored union code to both DACs; `Separate` changes no DAC.
    void setDacMode(DacMode mode) override;
    std::uint16_t unionDac() const override;
    // Stores the code as given and sets DAC A and DAC B to the pair of the code limited to 4095, one after
    // the other (two notifications), whatever the DAC mode.
    void setUnionDac(std::uint16_t code) override;
    std::uint16_t dacA() const override;
    void setDacA(std::uint16_t value) override;
    std::uint16_t dacB() const override;
    void setDacB(std::uint16_t value) override;
    std::vector<std::uint8_t> availableGains() const override { return {0, 6, 12, 18, 24, 30, 36, 42, 48}; }
    std::uint8_t referenceGain() const override;
    void setReferenceGain(std::uint8_t value) override;
    std::uint8_t signalGain() const override;
    void setSignalGain(std::uint8_t value) override;
    // The module refuses these tables; nothing changes and the call returns normally.
    void assignReceiverCorrectionTable(std::vector<std::uint8_t> table) override;
    // A length that is not a multiple of 11 changes nothing; no bytes empty the table.
    void assignPowerCalibrationTable(std::vector<std::uint8_t> table) override;

    // What the notification functions read, on the device thread.
    const StopMeasureHandle* changeNotifier() const { return m_notifier; }
    const VU371ReflectPowerModule* powerModule() const { return m_module; }

private:
    template <typename Work> auto onDevice(Work&& work) const;

    asio::any_io_executor m_executor;
    const StopMeasureHandle* m_notifier;
    VU371ReflectPowerModule* m_module;
    DacMode m_dacMode = DacMode::Separate;
    std::uint16_t m_unionDac = 0;
};

} // namespace service
} // namespace sdk
