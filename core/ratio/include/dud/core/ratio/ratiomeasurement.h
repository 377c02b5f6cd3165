// The measurement of every channel: owns the measure plan and the ten stages of its pipeline,
// runs sweeps as coroutine tasks on its scheduler, and publishes the stages' results to the
// subscribers of its measure parameters.
#pragma once

#include <dud/core/calibration/icorrector.h>
#include <dud/core/channels/channelstage.h>
#include <dud/core/channels/measurement.h>
#include <dud/core/channels/measurementcontrols.h>
#include <dud/core/channels/stimuluskeeper.h>
#include <dud/core/channels/supportedmeasureparameters.h>
#include <dud/devices/iscanner.h>
#include <dud/devices/measureplan.h>
#include <dud/pipe/pipeline.h>
#include <dud/runners/scheduler.h>
#include <dud/utils/future/task.h>

#include <QPointer>
#include <QUuid>

#include <atomic>
#include <memory>
#include <mutex>

class QThread;

namespace dud::testing {
class RatioMeasurementTest;
}

namespace dud::core {

class VnaDataSrcStage;
class PowerCalculationStage;
class ReceiverAveragingStage;
class SParametersStage;
class SParameterCorrectionStage;
class PortExtensionStage;
class EmbedDeembedStage;
class ZConversionStage;
class UserReceiverCorrectionStage;
class PowerSensorDeviceView;
class PowerSensorReader;
class PowerSensorsCollection;
class PowerSensorSelector;
class ReceiverCorrectionManager;
class PowerCorrectionManager;
class CorrectionManager;
class StimulusFrequencyPoints;
class EmbedDeembedManager;
class PortExtensionManager;
class ZConversionManager;
class ZConversionManagerModelView;
class IImpedanceController;
class ImpedanceController;
class ImpedanceProvider;
class CalibrationSetModel;
struct CalibrationSetEntry;

class RatioMeasurement : public Measurement
{
    Q_OBJECT
    Q_PROPERTY(
        int totalAverages READ totalAverages WRITE setTotalAveragesProperty NOTIFY totalAveragesChanged)
    Q_PROPERTY(int averaged READ averaged NOTIFY averagedChanged)
    Q_PROPERTY(bool averagingEnabled READ averagingEnabled WRITE setAveragingEnabledProperty NOTIFY
                   averagingEnabledChanged)
    Q_PROPERTY(bool averagingTriggerEnabled READ averagingTriggerEnabled WRITE
                   setAveragingTriggerEnabledProperty NOTIFY averagingTriggerEnabledChanged)
    Q_PROPERTY(bool systemCorrectionEnabled READ isSystemCorrectionEnabled WRITE setSystemCorrectionProperty
                   NOTIFY systemCorrectionEnabledChanged)
    Q_PROPERTY(bool userCorrectionEnabled READ isUserCorrectionEnabled WRITE setUserCorrectionProperty NOTIFY
                   userCorrectionEnabledChanged)
    Q_PROPERTY(int calibrationTriggerSource READ calibrationTriggerSource WRITE setCalibrationTriggerSource
                   NOTIFY calibrationTriggerSourceChanged)
    Q_PROPERTY(dud::core::CorrectionManager* correctionManager READ correctionManager CONSTANT)
    Q_PROPERTY(dud::core::EmbedDeembedManager* deembeddingManager READ deembeddingManager CONSTANT)
    Q_PROPERTY(dud::core::EmbedDeembedManager* embeddingManager READ embeddingManager CONSTANT)
    Q_PROPERTY(
        dud::core::ZConversionManagerModelView* zconversionManagerView READ zconversionManagerView CONSTANT)
    Q_PROPERTY(dud::core::PortExtensionManager* portExtensionManager READ portExtensionManager CONSTANT)
    Q_PROPERTY(dud::core::CalibrationSetModel* calibrationSetModel READ calibrationSetModel CONSTANT)
    Q_MOC_INCLUDE("dud/core/calibration/calibrationsetmodel.h")
    Q_MOC_INCLUDE("dud/core/calibration/correctionmanager.h")
    Q_MOC_INCLUDE("dud/core/ratio/embeddeembedmanager.h")
    Q_MOC_INCLUDE("dud/core/ratio/portextensionmanager.h")
    Q_MOC_INCLUDE("dud/core/ratio/zconversionmanager.h")
    Q_PROPERTY(dud::core::MeasurementControls* measurementControls READ measurementControls CONSTANT)
    Q_PROPERTY(dud::core::PowerSensorSelector* powerSensorSelector READ powerSensorSelector NOTIFY
                   powerSensorSelectorChanged)
    Q_MOC_INCLUDE("dud/core/externaldevices/powersensorselector.h")
    Q_PROPERTY(dud::core::ReceiverCorrectionManager* receiverCorrectionManager READ receiverCorrectionManager
                   CONSTANT)
    Q_MOC_INCLUDE("dud/core/powercorrection/receivercorrectionmanager.h")
    Q_PROPERTY(dud::core::PowerCorrectionManager* powerCorrectionManager READ powerCorrectionManager CONSTANT)
    Q_MOC_INCLUDE("dud/core/powercorrection/powercorrectionmanager.h")

public:
    using Correctors = std::vector<std::shared_ptr<ICorrector>>;

    // impedances: the system impedances of the analyzer's ports (the application's controller);
    // without it the ports are 50 ohm.
    RatioMeasurement(devices::IMeasurePlanFactory* planFactory, const devices::DeviceConstraints& constraints,
                     QThread* channelThread, objkit::UndoManager* undoManager, QObject* parent = nullptr,
                     const IImpedanceController* impedances = nullptr);
    ~RatioMeasurement() override;

    // Measurement
    void start(dud::not_null<devices::VnaBase*> vna, devices::IDevicePool* pool) override;
    void interrupt() override;
    StimulusKeeper* stimulusKeeper() override { return m_stimulusKeeper.get(); }
    const StimulusKeeper* stimulusKeeper() const override { return m_stimulusKeeper.get(); }
    bool running() const override;
    // Whether the sweep that ended last with interrupted() was dropped because what the measurement
    // measures changed while it ran (a subscriber joined it, or a parameter lost its last): a sweep
    // to be made again. Cleared by the call.
    bool takeSweepDropped() { return m_sweepDropped.exchange(false); }
    // What the analyzer said does not fit when it refused the sweep that ended last with interrupted() (a
    // stimulus beyond its model); empty for a sweep interrupted otherwise. Cleared by the call.
    QString takeSweepRefusal();
    const SupportedMeasureParameters& supportedMeasureParams() const override { return m_supported; }
    // The S-parameters of the pairs the next sweep measures for the subscribers, the corrections and the
    // fixtures; every other supported parameter. On the thread of the subscriptions.
    bool sweepMeasures(const MeasureParameter& parameter) const override;
    void save(QSettings& settings, QDir& dir) override;
    void recall(QSettings& settings, QDir& dir) override;
    QFuture<void> requestUpdateAbscissa(const std::shared_ptr<vna::IAbscissa>& abscissa) override;

    // Starts one run with this scanner; the outcome is signalled with finished or interrupted.
    void start(dud::not_null<devices::IScanner*> scanner);

    // Data source and storage
    units::UnitType unitType(const MeasureParameter& parameter) const override;
    std::shared_ptr<vna::IAbscissa> abscissa() const override;
    DataGuard data(const MeasureParameter& parameter) const override;
    void lockData() const override;
    void unlockData() const override;
    bool canSubscribe(const MeasureParameter& parameter, IPostProcessing* subscriber) const override;

    // Configuration requests, carried out in order by the configuration queue.
    QFuture<void> requestSetAveragingEnabled(bool enabled);
    QFuture<void> requestSetAveragingTriggerEnabled(bool enabled);
    QFuture<void> requestSetTotalAverages(int count);
    QFuture<void> requestResetAveraging();
    QFuture<void> requestEnableSystemCorrection(bool enabled);
    // What switching user correction does to the user power correctors: they follow it, or they
    // stay as the user set them (a calibration's measurement of the corrected source).
    enum class SourcePower
    {
        FollowsUserCorrection,
        Unchanged,
    };
    QFuture<void> requestEnableUserCorrection(bool enabled,
                                              SourcePower source = SourcePower::FollowsUserCorrection);
    QFuture<void> requestWaitConfigured();
    // Configuration work is queued or running.
    bool configurationPending() const { return m_configuration->hasTasks(); }
    // The active user correctors changed (the correction manager's active set).
    void setActiveUserCorrectors(Correctors correctors);
    void setSystemCorrectors(Correctors correctors);
    // The power sensors the measurement's selector offers; the selector is built from them.
    void setPowerSensorsCollection(PowerSensorsCollection* sensors);
    PowerSensorSelector* powerSensorSelector() const { return m_sensorSelector.get(); }
    // Selects a power sensor (null for none) in the selector: the subscribers hear of the data
    // configuration change first, then the power calculation stage reads the selected sensor.
    // A sensor that is not connected selects none.
    QFuture<void> selectPowerSensor(PowerSensorDeviceView* sensor);
    // The user receiver correctors: their adapted factors reach the user receiver correction
    // stage, and save and recall keep them beside the state.
    ReceiverCorrectionManager* receiverCorrectionManager() const { return m_receiverCorrections.get(); }
    // The user power correctors: the active ones become the analyzer's per-port power corrections.
    PowerCorrectionManager* powerCorrectionManager() const { return m_powerCorrections.get(); }
    // Marks the measured port pairs as out of date (a fixture or conversion setting changed).
    void postRequestChangePortTable();

    int totalAverages() const;
    int averaged() const;
    bool averagingEnabled() const;
    bool averagingTriggerEnabled() const;
    bool isSystemCorrectionEnabled() const;
    bool isUserCorrectionEnabled() const;
    bool isDeEmbeddingEnabled() const;
    bool isEmbeddingEnabled() const;
    bool isPortExtensionEnabled() const;
    int measurementMode() const { return m_measurementMode; }
    void setMeasurementMode(int mode) { m_measurementMode = mode; }
    int calibrationTriggerSource() const { return m_calibrationTriggerSource; }
    void setCalibrationTriggerSource(int source);

    // The user correctors of the channel; their active set reaches the correction stage.
    CorrectionManager* correctionManager() const { return m_correctionManager.get(); }
    EmbedDeembedManager* deembeddingManager() const { return m_deembeddingManager.get(); }
    EmbedDeembedManager* embeddingManager() const { return m_embeddingManager.get(); }
    ZConversionManager* zconversionManager() const { return m_zconversionManager.get(); }
    ZConversionManagerModelView* zconversionManagerView() const { return m_zconversionView.get(); }
    PortExtensionManager* portExtensionManager() const { return m_portExtensionManager.get(); }
    // Everything that corrects the channel's data, one row each.
    CalibrationSetModel* calibrationSetModel() const { return m_calibrationSetModel.get(); }
    // Removes the corrector shown in a row of the calibration set.
    Q_INVOKABLE void removeCalibrationEntry(int rowIndex);
    // Save the power or receiver corrector shown in a row of the calibration set to a file; a row
    // of another kind writes nothing. A file that cannot be written keeps the old one and
    // exportFailed says why.
    Q_INVOKABLE void savePowerCorrector(const QString& path, int rowIndex);
    Q_INVOKABLE void saveReceiverCorrector(const QString& path, int rowIndex);
    // Saves a corrector of the channel to a file; false, the old file kept and exportFailed
    // saying why, when it cannot be written.
    Q_INVOKABLE bool saveCorrector(const QString& path, dud::core::ICorrector* corrector);
    // The port impedances the traces use: the output impedances while Z conversion is on,
    // otherwise the system impedances.
    const ImpedanceProvider* outputImpedanceProvider() const { return m_outputImpedances.get(); }
    // The frequency of every point of the plan's current stimulus; null without a stimulus.
    std::unique_ptr<StimulusFrequencyPoints> currentFrequencyPoints() const;

    PortExtensionStage* portExtensionStage() const { return m_portExtension.get(); }
    EmbedDeembedStage* deembeddingStage() const;
    EmbedDeembedStage* embeddingStage() const;
    ZConversionStage* zconversionStage() const { return m_zconversion.get(); }
    UserReceiverCorrectionStage* userReceiverCorrectionStage() const { return m_userReceiver.get(); }
    MeasurementControls* measurementControls() const { return m_controls.get(); }
    const pipe::Pipeline& pipeline() const { return m_pipeline; }

signals:
    // A corrector saved to a file from the calibration set could not be written: why, for the user.
    void exportFailed(const QString& message);
    void powerChanged();
    void averagedChanged();
    void totalAveragesChanged();
    void averagingEnabledChanged();
    void averagingTriggerEnabledChanged();
    void systemCorrectionEnabledChanged();
    void userCorrectionEnabledChanged();
    void calibrationTriggerSourceChanged();
    void powerSensorSelectorChanged();

protected:
    void subscribersCountChanged(const MeasureParameter& parameter, int oldCount, int newCount) override;

private:
    friend class dud::testing::RatioMeasurementTest;

    template <class F> QFuture<void> queueRequest(F&& work);
    // Runs a write of the file at path; tells exportFailed why when any of it failed.
    bool exportFile(const QString& path, const std::function<bool()>& write);
    QSet<vna::ScanPorts> generatePortsToMeasure() const;
    QSet<int> powerTraceSourcePorts() const;
    // The scanner is guarded: its analyzer may go before the queued run starts.
    utils::future::Task<void> generateRunTask(QPointer<devices::IScanner> scanner, quint64 run);
    void setupScannerConnections(devices::IScanner* scanner);
    void processResponse(const ChangeDescription& change);
    void processSParameters(const ChangeDescription& change);
    void processCalibrationTerms();
    // Builds the system correctors from the plan's factory corrections and hands them to the stage.
    void updateSystemCorrectorFrom(const devices::IMeasurePlan* plan);
    void adaptCorrections();
    void adaptReceiverCorrections();
    // The active power correctors become the plan's per-port power corrections, switched on
    // with user correction.
    void updateSdkPowerCorrections();
    void updateSdkPowerCorrections(bool userCorrectionEnabled);
    void appendPowerEntries(std::vector<CalibrationSetEntry>& entries) const;
    void appendReceiverEntries(std::vector<CalibrationSetEntry>& entries) const;
    bool setCalibrationEntryEnabled(int row, bool enabled);
    // Tells the subscribers when the corrections in force differ from the ones last told.
    void notifyIfCorrectionSetChanged();
    void updateOutputImpedanceProvider(bool conversionEnabled);
    void rebuildCalibrationSetModel();
    void onLastEventHandled(const std::shared_ptr<pipe::Event>& event);
    void onStimulusConfigurationChanged(IStimulus::ConfigurationChange change);
    void onCurrentStimulusChanged();
    void handStimulusToPlan();
    // The stimulus's power settings offer the ports that can drive (the reference ports).
    static void updateStimulusPowerPorts(IStimulus* stimulus, const SupportedMeasureParameters& table);
    void announceDataConfigurationChange();
    QFuture<void> updateAbscissaOfData(const std::shared_ptr<vna::IAbscissa>& abscissa);
    QFuture<void> applySelectedPowerSensor();
    void markPortsTableChanged();
    void dropRunningSweep();
    void saveReceiverCorrectors(QSettings& settings, QDir& dir);
    void recallReceiverCorrectors(QSettings& settings, QDir& dir);

    void setTotalAveragesProperty(int count) { requestSetTotalAverages(count); }
    void setAveragingEnabledProperty(bool enabled) { requestSetAveragingEnabled(enabled); }
    void setAveragingTriggerEnabledProperty(bool enabled) { requestSetAveragingTriggerEnabled(enabled); }
    void setSystemCorrectionProperty(bool enabled) { requestEnableSystemCorrection(enabled); }
    void setUserCorrectionProperty(bool enabled) { requestEnableUserCorrection(enabled); }

    std::unique_ptr<devices::IMeasurePlan> m_plan;
    QThread* m_channelThread;
    // The user's switch of the user power correctors (user correction as last asked for by the
    // user, not by a calibration's measurement).
    std::atomic<bool> m_userPowerCorrection{true};
    // The system correction's switch as last asked for: what a saved state holds, also before the
    // correction stage's thread has taken the request.
    std::atomic<bool> m_systemCorrectionAsked{true};
    // An update of the factory corrections is queued and has not started: further changes of the
    // plan's stimulus are taken by that update, which reads the plan when it runs.
    std::atomic<bool> m_systemCorrectorUpdateQueued{false};
    // Written by configuration tasks and subscription changes, cleared by the sweep run.
    std::atomic<bool> m_portsTableChanged{false};
    // Runs are numbered as they start; an interrupt ends every run started before it, also one
    // whose set-up has not reached the pipeline yet.
    std::atomic<quint64> m_lastRun{0};
    std::atomic<quint64> m_lastInterruptedRun{0};
    std::atomic<bool> m_sweepDropped{false};
    mutable std::mutex m_refusalMutex;
    QString m_sweepRefusal;
    int m_measurementMode = 0;
    int m_calibrationTriggerSource = 0;
    pipe::Pipeline m_pipeline;
    std::shared_ptr<VnaDataSrcStage> m_source;
    SupportedMeasureParameters m_supported;
    std::shared_ptr<PowerCalculationStage> m_power;
    std::shared_ptr<ReceiverAveragingStage> m_averaging;
    std::shared_ptr<SParametersStage> m_sparameters;
    std::shared_ptr<SParameterCorrectionStage> m_correction;
    std::shared_ptr<PortExtensionStage> m_portExtension;
    std::shared_ptr<EmbedDeembedStage> m_deembedding;
    std::shared_ptr<EmbedDeembedStage> m_embedding;
    std::shared_ptr<ZConversionStage> m_zconversion;
    std::shared_ptr<UserReceiverCorrectionStage> m_userReceiver;
    mutable std::recursive_mutex m_dataMutex;
    ComplexList m_fallback;
    runners::Scheduler m_scheduler;
    runners::TaskQueue* m_configuration = nullptr;
    // Made after the queues, which its stimuli work on; gone before them.
    std::unique_ptr<StimulusKeeper> m_stimulusKeeper;
    std::unique_ptr<MeasurementControls> m_controls;
    QMetaObject::Connection m_scannerLink;
    // The active user correctors last handed over, for the ports to measure.
    Correctors m_userCorrectorsCache;
    // The system correctors last handed over, for the ports to measure.
    Correctors m_systemCorrectorsCache;
    std::unique_ptr<ReceiverCorrectionManager> m_receiverCorrections;
    std::unique_ptr<PowerCorrectionManager> m_powerCorrections;
    std::unique_ptr<PowerSensorSelector> m_sensorSelector;
    std::unique_ptr<CorrectionManager> m_correctionManager;
    std::unique_ptr<ImpedanceController> m_nominalImpedances;
    const IImpedanceController* m_impedances = nullptr;
    std::unique_ptr<ImpedanceProvider> m_outputImpedances;
    std::unique_ptr<PortExtensionManager> m_portExtensionManager;
    std::unique_ptr<EmbedDeembedManager> m_deembeddingManager;
    std::unique_ptr<EmbedDeembedManager> m_embeddingManager;
    std::unique_ptr<ZConversionManager> m_zconversionManager;
    std::unique_ptr<ZConversionManagerModelView> m_zconversionView;
    std::unique_ptr<CalibrationSetModel> m_calibrationSetModel;
    // The corrections in force last announced to the subscribers.
    Correctors m_announcedCorrectors;
    QList<QUuid> m_announcedPowerCorrectors;
    QList<QUuid> m_announcedReceiverCorrectors;
};

} // namespace dud::core

namespace dud::testing {

// Reaches into a measurement for automated tests.
class RatioMeasurementTest
{
public:
    static std::set<int> planStepByStepPorts(const core::RatioMeasurement& m);
    static void setPlanStepByStepPorts(core::RatioMeasurement& m, std::set<int> ports);
    static const devices::IMeasurePlan* measurePlan(const core::RatioMeasurement& m)
    {
        return m.m_plan.get();
    }
    // Hands a reader to the power calculation stage directly, past the selector.
    static QFuture<void> setPowerSensor(core::RatioMeasurement& m,
                                        std::shared_ptr<core::PowerSensorReader> sensor);
    static int totalSubscriptions(const core::RatioMeasurement& m);
    static void clearPortsTableChangedFlag(core::RatioMeasurement& m) { m.m_portsTableChanged = false; }
    static bool portsTableChanged(const core::RatioMeasurement& m) { return m.m_portsTableChanged.load(); }
    static QSet<vna::ScanPorts> portsToMeasure(const core::RatioMeasurement& m)
    {
        return m.generatePortsToMeasure();
    }
    // Holds the configuration queue: what is queued after the hold waits until the gate
    // finishes. The returned future finishes once the hold runs (the work before it is done).
    static QFuture<void> holdConfiguration(core::RatioMeasurement& m, QFuture<void> gate);
};

} // namespace dud::testing
