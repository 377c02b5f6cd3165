// The serial number over the SDK's serial-number control, with the relay of its write progress.
#pragma once

#include <dud/devices/icontrollifecycleobserver.h>
#include <dud/devices/reacquiringcontrol.h>
#include <dud/rigctl/iserialnumbercontrol.h>

#include <sdk/memoryserialnumbercontrol.h>

#include <memory>
#include <mutex>
#include <vector>

namespace dud::devices::service {

class SdkSerialNumberControl : public ISerialNumberControl, public IControlLifecycleObserver
{
public:
    // Hands the SDK's write progress, on the device thread, to the device layer's observers.
    class SdkControlObserver : public sdk::service::IMemorySerialNumberControl::Observer
    {
    public:
        void onWriteProgress(std::uint32_t done, std::uint32_t total) override;
        void add(ISerialNumberControl::Observer* observer);
        void remove(ISerialNumberControl::Observer* observer);

    private:
        std::mutex m_mutex;
        std::vector<ISerialNumberControl::Observer*> m_observers;
    };

    explicit SdkSerialNumberControl(ReacquiringControl<sdk::service::IMemorySerialNumberControl> control);
    ~SdkSerialNumberControl() override;

    std::expected<unsigned int, Error> serialNumber() const override;
    std::expected<void, Error> writeSerialNumber(unsigned int serial) override;
    void addObserver(Observer* observer) override;
    void removeObserver(Observer* observer) override;

    void onControlsAboutToBeReleased() override;
    void onControlsAvailable() override;

private:
    ReacquiringControl<sdk::service::IMemorySerialNumberControl> m_control;
    std::unique_ptr<SdkControlObserver> m_observer;
};

} // namespace dud::devices::service
