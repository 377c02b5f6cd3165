// One measurement setup of the analyzer: its measurement with stimulus and pipeline, its traces
// and diagrams, cable correction and trace-test display settings. The trigger system sweeps it
// (it is a Triggerable); it saves and recalls its whole state and takes recalled network data as
// static traces.
#pragma once

#include <dud/core/ratio/ratiomeasurement.h>
#include <dud/core/channels/traceviewsettings.h>
#include <dud/core/collections/tracetype.h>
#include <dud/core/stimulus/frequencypoints.h>
#include <dud/core/stimulus/sweepgrowth.h>
#include <dud/core/stimulus/undoable.h>
#include <dud/core/trigger/triggerable.h>
#include <dud/devices/deviceconstraints.h>

#include <netcalc/touchstone/touchstoneenums.h>

#include <QFuture>
#include <QList>
#include <QPromise>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QDir;
class QSettings;
class QThread;

namespace dud::devices {
class IMeasurePlanFactory;
}
namespace dud {
class INetworkData;
}

namespace dud::core {

class CableCorrectionSettings;
class ChannelTracesMarkerCoupling;
class DiagramController;
class MarkerFunctionsAdapter;
class PowerSensorsCollection;
class SystemImpedanceController;
class TraceCollection;
class TraceCalculationThread;
class TraceController;
class TraceView;

class Channel : public Triggerable, public Undoable
{
    Q_OBJECT
    Q_MOC_INCLUDE("dud/core/traceviews/diagramcontroller.h")
    Q_MOC_INCLUDE("dud/core/traceviews/tracecollection.h")
    Q_MOC_INCLUDE("dud/core/traceviews/tracecontroller.h")
    Q_MOC_INCLUDE(<dud / core / calibration / cablecorrectionsettings.h>)
    Q_MOC_INCLUDE("dud/core/channelset/channeltracesmarkercoupling.h")
    Q_MOC_INCLUDE("dud/core/traceviews/markerfunctionsadapter.h")
    Q_PROPERTY(dud::core::StimulusKeeper* stimulusKeeper READ stimulusKeeper CONSTANT)
    Q_PROPERTY(dud::core::TraceController* traceController READ traceController CONSTANT)
    Q_PROPERTY(dud::core::TraceCollection* traces READ traces CONSTANT)
    Q_PROPERTY(dud::core::Measurement* measurement READ measurement CONSTANT FINAL)
    Q_PROPERTY(QList<dud::core::TraceType> supportedTraceTypes READ supportedTraceTypes CONSTANT FINAL)
    Q_PROPERTY(dud::core::TraceTestsSettings* traceTestsSettings READ traceTestsSettings CONSTANT)
    Q_PROPERTY(dud::core::DiagramController* diagramController READ diagramController CONSTANT)
    Q_PROPERTY(
        dud::core::CableCorrectionSettings* cableCorrectionSettings READ cableCorrectionSettings CONSTANT)
    Q_PROPERTY(dud::core::MarkerFunctionsAdapter* markerFunctions READ markerFunctions CONSTANT FINAL)
    Q_PROPERTY(dud::core::ChannelTracesMarkerCoupling* markerCoupling READ markerCoupling CONSTANT)
    Q_PROPERTY(bool maximizationHidden READ maximizationHidden WRITE setMaximizationHidden NOTIFY
                   maximizationHiddenChanged)

public:
    Channel(devices::IMeasurePlanFactory* planFactory, const devices::DeviceConstraints& constraints,
            const SystemImpedanceController* impedanceController, PowerSensorsCollection* powerSensors,
            objkit::UndoManager* undoManager, QObject* parent = nullptr);
    ~Channel() override;

    StimulusKeeper* stimulusKeeper() const { return m_measurement->stimulusKeeper(); }
    TraceController* traceController() const { return m_traceController.get(); }
    TraceCollection* traces() const;
    Measurement* measurement() const { return m_measurement.get(); }
    RatioMeasurement* ratioMeasurement() const { return m_measurement.get(); }
    const QList<TraceType>& supportedTraceTypes() const { return m_supportedTraceTypes; }
    TraceTestsSettings* traceTestsSettings() { return &m_traceTestsSettings; }
    DiagramController* diagramController() const { return m_diagramController.get(); }
    CableCorrectionSettings* cableCorrectionSettings() const { return m_cableCorrection; }
    MarkerFunctionsAdapter* markerFunctions() const { return m_markerFunctions; }
    ChannelTracesMarkerCoupling* markerCoupling() const { return m_markerCoupling.get(); }
    const StimulusFrequencyPoints* frequencyPoints() const { return m_frequencyPoints.get(); }
    const devices::DeviceConstraints& constraints() const { return m_constraints; }

    bool maximizationHidden() const { return m_maximizationHidden; }
    void setMaximizationHidden(bool hidden);

    // Triggerable
    std::unique_ptr<runners::Task> makeTriggerTask(utils::Association<devices::IDevicePool> pool) override;
    void trigger(utils::Association<devices::IDevicePool> pool) override;
    void interrupt() override;

    void updateConstraints(const devices::DeviceConstraints& constraints);
    // Asked before a user or a remote client gives the channel's sweep more points (its sweep
    // type, points or segments), traces, memory traces or diagrams.
    void setGrowthCheck(const SweepGrowthCheck& check);

    // Finishes once what was asked of the channel so far shows in its traces: the measurement's
    // queued configuration has run, and every trace (with its memory traces) has taken the new
    // grid and settings and computed on them. Canceled when the channel goes first.
    QFuture<void> requestSettled();
    // The time-domain and gate ranges that a recall held as saved in every trace (and memory
    // trace) while the channel's recalled sweep was on its way become the traces' own, once the
    // channel has settled (requestSettled); called when the recall has ended. The future finishes
    // once every stage took it.
    QFuture<void> requestReleaseRecalledTimeRanges();

    // The caller has opened the channel's settings group; dir holds the channel's data files.
    void save(QSettings& settings, QDir& dir);
    void recall(QSettings& settings, QDir& dir);

    // Puts recalled network data into the channel, resampled onto the channel's stimulus.
    // Returns an error text when nothing could be taken (empty data, empty stimulus, a
    // destination that cannot be served); nullopt on success.
    std::optional<QString> recallData(const INetworkData& data, touchstone::DataRecallDestination destination,
                                      touchstone::DataRecallStrategy strategy);

    // One entry per target point: the values at i0 and i1 mixed by factor.
    struct PointMapEntry
    {
        double factor = 0.0;
        int i0 = 0;
        int i1 = 0;
    };
    // Both lists ascend and are not empty.
    static std::vector<PointMapEntry> buildPointMap(const std::vector<double>& target,
                                                    const std::vector<double>& source);

signals:
    void maximizationHiddenChanged();
    // The channel's sweep took far fewer points than the one before (its stimulus changed) and every
    // trace has taken them, and again once the first sweep of them finished (which replaced the
    // larger sweep's measured values): the lists of the larger sweep are free, and the window may
    // give their pages back.
    void sweepShrank();

private:
    void onStimulusConfigurationChanged();
    // Hands the channel's frequency points to the trace (its impedance read-outs need them).
    void prepareTraceView(TraceView* view) const;
    void giveFrequencies(TraceView* view) const;
    QList<TraceType> buildSupportedTraceTypes() const;
    // Ends the sweep with `end` (the signal of its end) once the traces have shown its data.
    void endSweep(std::function<void()> end);
    void endSweepOnceRestarted(std::function<void()> end);
    // The work of a trace or memory trace of the channel that has not reached its outputs yet
    // (the first found), or a finished future when there is none.
    QFuture<void> unfinishedTraceWork() const;
    // The traces and memory traces of the channel.
    std::vector<const QObject*> allTraces() const;
    // Finishes `promise` once the work `traces` hold now has reached their outputs, and the work
    // of a trace asked to restart meanwhile as well (it shows only the restart's results). Work
    // handed to them later (the next sweeps' data) is newer than what is waited for, and is not
    // waited for: under sweeps that follow each other a trace always has some.
    void settleTraces(const std::shared_ptr<QPromise<void>>& promise, const std::vector<const QObject*>& traces);
    // requestReleaseRecalledTimeRanges's release, at once.
    QFuture<void> releaseRecalledTimeRangesNow();

    // Points fewer than the sweep before by at least this many tell sweepShrank (a list of
    // complex values per point that lost a quarter of a MiB or more).
    static constexpr int shrinkPoints = 16384;
    // The sweep shrank and no sweep of the new points has finished since.
    bool m_shrinkSweepPending = false;

    QThread* m_processingThread;
    std::unique_ptr<TraceCalculationThread> m_traceThread;
    // A sweep that ends within trigger() had nothing to compute.
    bool m_inTrigger = false;
    devices::DeviceConstraints m_constraints;
    CableCorrectionSettings* m_cableCorrection;
    std::unique_ptr<RatioMeasurement> m_measurement;
    std::unique_ptr<StimulusFrequencyPoints> m_frequencyPoints;
    QList<TraceType> m_supportedTraceTypes;
    std::unique_ptr<TraceController> m_traceController;
    TraceTestsSettings m_traceTestsSettings;
    std::unique_ptr<DiagramController> m_diagramController;
    MarkerFunctionsAdapter* m_markerFunctions;
    std::unique_ptr<ChannelTracesMarkerCoupling> m_markerCoupling;
    bool m_maximizationHidden = false;
};

} // namespace dud::core
