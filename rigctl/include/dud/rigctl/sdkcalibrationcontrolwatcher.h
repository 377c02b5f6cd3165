// Follows one calibration controller for the device layer: its unit status, save progress and
// configuration as Qt signals, registered again with the new controller after every reconnection.
#pragma once

#include <QObject>

#include <dud/rigctl/sdkcalibrationcontrolhandle.h>

#include <memory>

namespace dud::devices::service {

class SdkCalibrationControlWatcher : public QObject
{
    Q_OBJECT
public:
    class SdkObserver : public sdk::service::calibrations::ICalibrationController::Observer
    {
    public:
        explicit SdkObserver(SdkCalibrationControlWatcher* watcher);
        void unitStatusChanged(sdk::service::calibrations::ICalibrationUnit* unit) override;
        void saveProgressChanged(sdk::service::calibrations::ICalibrationUnit* unit,
                                 const sdk::service::calibrations::SaveProgress& progress) override;
        void configurationChanged() override;

    private:
        SdkCalibrationControlWatcher* m_watcher;
    };

    // The handle must outlive the watcher.
    explicit SdkCalibrationControlWatcher(SdkCalibrationControlHandle& handle, QObject* parent = nullptr);
    ~SdkCalibrationControlWatcher() override;

    // completed × 100 / total, truncated; 0 for a total of 0.
    static int percentOf(std::uint64_t completed, std::uint64_t total);

signals:
    void unitStatusChanged();
    void saveProgressChanged(int percent);
    void configurationChanged();

private:
    void attach();
    void detach();

    SdkCalibrationControlHandle& m_handle;
    std::unique_ptr<SdkObserver> m_observer;
};

} // namespace dud::devices::service
