// Measures calibration standards through an ordinary channel: saves the channel, sets it up for
// standard measurements (undo off, calibration mode, corrections as the data domain says, fixture
// corrections off, one trace per parameter), runs one exclusive sweep per standard, copies the
// measured data and restores the channel afterwards unless asked to keep it prepared.
#pragma once

#include <dud/core/calibrationworkflow/calibrationtype.h>
#include <dud/core/channels/measureparameter.h>
#include <dud/core/externaldevices/powersensordeviceview.h>
#include <dud/core/stimulus/istimulus.h>
#include <dud/core/stimulus/powerconfiguration.h>
#include <dud/objkit/undomanager.h>
#include <dud/utils/segment.h>

#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTemporaryDir>

#include <complex>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

namespace dud::vna {
class IAbscissa;
}

namespace dud::devices {
class VnaBase;
}

namespace dud::core {

class Channel;
class StimulusFrequencyPoints;
class TriggerControl;

class CalibrationMeasurer : public QObject
{
    Q_OBJECT

public:
    enum class DataDomain
    {
        Raw = 0,
        Corrected = 1
    };

    CalibrationMeasurer(TriggerControl* triggerControl, Channel* channel,
                        DataDomain domain = DataDomain::Raw);
    ~CalibrationMeasurer() override;

    // Measures the parameters with one sweep; a finished, cancelled future when the channel is
    // gone or a run is in progress.
    QFuture<void> requestMeasure(std::span<const MeasureParameter> parameters);
    // The measured points of the parameter within the segment; each parameter is handed out once.
    QList<std::complex<double>> takeData(const MeasureParameter& parameter, const utils::Segment& segment);

    std::unique_ptr<StimulusFrequencyPoints> frequencies() const;
    const std::shared_ptr<vna::IAbscissa>& abscissa() const;
    std::optional<PowerConfiguration> powerConfiguration() const;
    bool inProgress() const { return !m_runFuture.isFinished(); }
    Channel* channel() const;
    // The analyzer the trigger system sweeps on; null when none.
    devices::VnaBase* vna() const;

    void cancel();
    void finalizeNow();
    void suppressNextFinalize() { m_suppressFinalize = true; }
    void setCalibrationTriggerSource(CalibrationEnums::TriggerSource source) { m_triggerSource = source; }
    CalibrationEnums::TriggerSource calibrationTriggerSource() const { return m_triggerSource; }
    void setPowerSensor(PowerSensorDeviceView* sensor);
    bool isChannelPrepared() const { return m_channelPrepared; }

signals:
    void stimulusConfigurationChanged(dud::core::IStimulus::ConfigurationChange change);

private:
    void prepareChannel(std::span<const MeasureParameter> parameters);
    void prepareData(std::span<const MeasureParameter> parameters);
    void updateTraces(std::span<const MeasureParameter> parameters);
    QFuture<void> requestRun();
    // Ends when the channel may be swept: held and showing the parameters, configured.
    QFuture<void> requestReady(std::uint32_t runId);
    void finalizeChannel();

    QPointer<Channel> m_channel;
    TriggerControl* m_triggerControl;
    QPointer<PowerSensorDeviceView> m_powerSensor; // held weakly
    std::unordered_map<MeasureParameter, QList<std::complex<double>>> m_measuredData;
    std::vector<MeasureParameter> m_tracedParameters;
    QFuture<void> m_runFuture;
    std::shared_ptr<const QTemporaryDir> m_snapshot;
    std::optional<objkit::UndoEnabledGuard> m_undoGuard;
    CalibrationEnums::TriggerSource m_triggerSource = CalibrationEnums::TriggerSource::Internal;
    DataDomain m_dataDomain;
    std::uint32_t m_runId = 0;
    bool m_exclusiveTriggerPending = false;
    bool m_suppressFinalize = false;
    // The receiver correction's global switch before the channel was prepared.
    std::optional<bool> m_savedReceiverCorrection;
    // The channel's trigger mode while it is held for a measurement with a power sensor.
    std::optional<int> m_heldTriggerMode;
    // The hold of the channel, and the parameters whose traces wait for it.
    QFuture<void> m_hold;
    std::vector<MeasureParameter> m_parametersAfterHold;
    bool m_channelPrepared = false;
};

} // namespace dud::core
