// The analyzer's factory corrections over the SDK's factory-correction control, named with the device
// layer's corrections; observers follow the new control after a reconnection.
#pragma once

#include <dud/devices/factorycorrection.h>
#include <dud/devices/icontrollifecycleobserver.h>
#include <dud/devices/reacquiringcontrol.h>

#include <sdk/factorycorrectioncontrol.h>

#include <memory>
#include <unordered_map>
#include <vector>

namespace dud::devices::service {

class SdkFactoryCorrectionControl : public IControlLifecycleObserver
{
public:
    class Observer
    {
    public:
        virtual ~Observer() = default;
        virtual void onAvailableCorrectionsChanged() = 0;
        virtual void onEnabledCorrectionsChanged() = 0;
        virtual void onCorrectionEnabledChanged(FactoryCorrection correction, bool enabled) = 0;
    };

    explicit SdkFactoryCorrectionControl(ReacquiringControl<sdk::IFactoryCorrectionControl> control);
    ~SdkFactoryCorrectionControl() override;

    std::vector<FactoryCorrection> supported() const;
    bool isValid(FactoryCorrection correction) const;
    bool isEnabled(FactoryCorrection correction) const;
    bool isModifiable(FactoryCorrection correction) const;
    // Only a valid and modifiable correction is switched.
    void setEnabled(FactoryCorrection correction, bool enabled);
    // Null and already registered observers are ignored.
    void addObserver(Observer* observer);
    void removeObserver(Observer* observer);

    void onControlsAboutToBeReleased() override;
    void onControlsAvailable() override;

private:
    class SdkObserverAdapter : public sdk::IFactoryCorrectionControl::IObserver
    {
    public:
        explicit SdkObserverAdapter(Observer* observer);
        void correctionsAvailabilityChanged() override;
        void correctionsReset() override;
        void correctionChanged(sdk::CorrectionFlag flag, bool on) override;
        // The SDK control the adapter is registered with; expired or empty when none.
        std::weak_ptr<sdk::IFactoryCorrectionControl> attachedTo;
        bool isAttachedTo(const sdk::IFactoryCorrectionControl* control) const
        {
            const auto current = attachedTo.lock();
            return current && current.get() == control;
        }

    private:
        Observer* m_observer;
    };

    bool maskHas(sdk::CorrectionFlag (sdk::IFactoryCorrectionControl::*mask)() const,
                 FactoryCorrection correction) const;

    ReacquiringControl<sdk::IFactoryCorrectionControl> m_control;
    std::unordered_map<Observer*, std::unique_ptr<SdkObserverAdapter>> m_observers;
};

} // namespace dud::devices::service
