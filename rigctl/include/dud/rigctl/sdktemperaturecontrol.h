// The analyzer's temperature and its modules' temperatures over the SDK's temperature control: a snapshot
// refreshed on every report of the SDK, each refresh announced by `temperaturesChanged`.
#pragma once

#include <QObject>
#include <QString>

#include <dud/devices/icontrollifecycleobserver.h>
#include <dud/devices/reacquiringcontrol.h>

#include <sdk/temperature.h>

#include <memory>
#include <mutex>
#include <vector>

namespace dud::devices::service {

class SdkTemperatureControl : public QObject, public IControlLifecycleObserver
{
    Q_OBJECT
    Q_INTERFACES(dud::devices::IControlLifecycleObserver)
public:
    struct ModuleTemperature
    {
        QString name;
        double temperature = 0.0;
    };

    // Takes the first snapshot without a signal.
    explicit SdkTemperatureControl(ReacquiringControl<sdk::ITemperatureControl> control);
    ~SdkTemperatureControl() override;

    double temperature() const;
    // Sorted by name, case significant (upper case first).
    std::vector<ModuleTemperature> modulesTemperature() const;

    void onControlsAboutToBeReleased() override;
    void onControlsAvailable() override;

signals:
    void temperaturesChanged();

private:
    class SdkObserverAdapter : public sdk::ITemperatureControl::Observer
    {
    public:
        explicit SdkObserverAdapter(SdkTemperatureControl* owner);
        void temperatureChanged() override;

    private:
        SdkTemperatureControl* m_owner;
    };

    void attachAdapter();
    void detachAdapter();
    void onSdkTemperatureChanged();
    void refreshSnapshot();

    ReacquiringControl<sdk::ITemperatureControl> m_control;
    std::unique_ptr<SdkObserverAdapter> m_adapter;
    mutable std::mutex m_mutex;
    std::vector<ModuleTemperature> m_modules;
    double m_temperature = 0.0;
};

} // namespace dud::devices::service
