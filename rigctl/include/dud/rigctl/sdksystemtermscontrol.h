// The system terms over the SDK's system-terms control, with the relay of its write reports.
#pragma once

#include <dud/devices/icontrollifecycleobserver.h>
#include <dud/devices/reacquiringcontrol.h>
#include <dud/rigctl/isystemtermscontrol.h>

#include <sdk/systemtermscontrol.h>

#include <memory>
#include <mutex>
#include <vector>

namespace dud::devices::service {

class SdkSystemTermsControl : public ISystemTermsControl, public IControlLifecycleObserver
{
public:
    // Hands the SDK's write reports, on the device thread, to the device layer's observers.
    class Listener : public sdk::service::ISystemTermsControl::Observer
    {
    public:
        void started() override;
        void progressChanged(std::uint32_t percent) override;
        void finished() override;
        void errorOccurred(std::uint32_t error) override;
        void add(ISystemTermsControl::Observer* observer);
        void remove(ISystemTermsControl::Observer* observer);

        // The code an observer hears for the SDK's error code.
        static std::int32_t reportedCode(std::int64_t error);

    private:
        template <class Notify> void relay(Notify notify);

        std::mutex m_mutex;
        std::vector<ISystemTermsControl::Observer*> m_observers;
    };

    explicit SdkSystemTermsControl(ReacquiringControl<sdk::service::ISystemTermsControl> control);
    ~SdkSystemTermsControl() override;

    std::vector<dud::vna::FrequencySegment> frequencyPlan() override;
    // An empty plan is refused with the invalid-terms code (2).
    void saveSystemTerms(QDateTime time, double stampValue, std::vector<dud::vna::FrequencySegment> plan,
                         const dud::vna::ErrorTerms& terms) override;
    void saveSystemTerms(QDateTime time, double stampValue, const dud::vna::ErrorTerms& terms) override;
    bool isFrequencyPlanSupported() override;
    void addObserver(Observer* observer) override;
    void removeObserver(Observer* observer) override;

    void onControlsAboutToBeReleased() override;
    void onControlsAvailable() override;

    // Whole seconds since 1970-01-01 00:00 UTC.
    static std::chrono::sys_seconds toSdkTime(const QDateTime& time);

private:
    ReacquiringControl<sdk::service::ISystemTermsControl> m_control;
    std::unique_ptr<Listener> m_listener;
};

} // namespace dud::devices::service
