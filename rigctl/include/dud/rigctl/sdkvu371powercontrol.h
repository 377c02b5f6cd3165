// The VU371 power control over the SDK's control. Every value is read from the SDK control at the call;
// without a control, queries give their defaults and setters do nothing.
#pragma once

#include <dud/devices/reacquiringcontrol.h>

#include <sdk/vu371powercontrol.h>

#include <cstdint>
#include <vector>

namespace dud::devices::service {

class SdkVu371PowerControl
{
public:
    // The SDK's control modes with the same values, passed unchanged both ways.
    enum class ControlMode : std::int32_t
    {
        Default = 0,
        Manual = 1,
        Table = 2,
    };

    explicit SdkVu371PowerControl(ReacquiringControl<sdk::service::IWD371PowerControl> control);
    // Both copy: a moved-from wrapper still works.
    SdkVu371PowerControl(const SdkVu371PowerControl& other);
    SdkVu371PowerControl(SdkVu371PowerControl&& other);
    SdkVu371PowerControl& operator=(const SdkVu371PowerControl&) = delete;
    SdkVu371PowerControl& operator=(SdkVu371PowerControl&&) = delete;
    ~SdkVu371PowerControl();

    unsigned char maxPowerValue() const;
    ControlMode powerControlMode() const;
    void setPowerControlMode(ControlMode value);
    unsigned char loPower() const;
    void setLoPower(unsigned char value);
    unsigned char rfPower() const;
    void setRfPower(unsigned char value);
    unsigned short maxDacValue() const;
    ControlMode dacControlMode() const;
    void setDacControlMode(ControlMode value);
    bool isDacModeUnion() const;
    void setDacModeUnion(bool value);
    unsigned short unionDac() const;
    void setUnionDac(unsigned short value);
    unsigned short dacA() const;
    void setDacA(unsigned short value);
    unsigned short dacB() const;
    void setDacB(unsigned short value);
    std::vector<unsigned char> availableGains() const;
    unsigned char referenceGain() const;
    void setReferenceGain(unsigned char value);
    unsigned char signalGain() const;
    void setSignalGain(unsigned char value);
    void assignReceiverCorrectionTable(std::vector<unsigned char> table);
    void assignPowerCalibrationTable(std::vector<unsigned char> table);

private:
    ReacquiringControl<sdk::service::IWD371PowerControl> m_control;
};

} // namespace dud::devices::service
