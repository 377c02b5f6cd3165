// The potentiometers over the SDK's potentiometers control; the device operations wait for the device.
#pragma once

#include <dud/devices/reacquiringcontrol.h>
#include <dud/rigctl/ipotentiometerscontrol.h>

#include <sdk/potentiometerscontrol.h>

namespace dud::devices::service {

class SdkPotentiometersControl : public IPotentiometersControl
{
public:
    explicit SdkPotentiometersControl(ReacquiringControl<sdk::service::IPotentiometersControl> control);
    SdkPotentiometersControl(const SdkPotentiometersControl& other);
    SdkPotentiometersControl(SdkPotentiometersControl&& other);
    ~SdkPotentiometersControl() override;

    std::vector<PotentiometerInfo> potentiometers() const override;
    // Index and value reach the SDK unchanged; the SDK refuses an index outside its list.
    std::expected<int, Error> readFromEeprom(unsigned long long index) override;
    std::expected<void, Error> writeToRam(unsigned long long index, int value) override;
    std::expected<void, Error> writeToEeprom(unsigned long long index, int value) override;

private:
    ReacquiringControl<sdk::service::IPotentiometersControl> m_control;
};

} // namespace dud::devices::service
