// What all traces share: the stage chain on a calculation thread, the table of stages by id,
// the format setting, the restart rule after a setting changed, the two outputs and the
// reactions to the measurement data storage's notifications.
#pragma once

#include <dud/core/calibration/cablecorrectionsettings.h>
#include <dud/core/traces/itrace.h>
#include <dud/core/traces/tracedataoutput.h>
#include <dud/pipe/pipeline.h>
#include <dud/utils/association.h>
#include <dud/utils/guarded.h>

#include <QHash>

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

namespace dud::core {

class BaseTraceSourceDataStage;
class MeasurementFormatBase;
class TraceDataElectricalDelayStage;
class TraceDataFormatStage;
class TraceDataGatingStage;
class TraceDataPhaseOffsetStage;
class TraceDataSmoothingStage;
class TraceDataTimeDomainTransformationStage;
struct TraceStageData;

class TraceBase : public ITrace
{
    Q_OBJECT
    Q_PROPERTY(double phaseOffset READ phaseOffset WRITE setPhaseOffsetProperty NOTIFY phaseOffsetChanged)
    Q_PROPERTY(double electricalDelay READ electricalDelay WRITE setElectricalDelayProperty NOTIFY
                   electricalDelayChanged)
    Q_PROPERTY(double electricalDelayDistance READ electricalDelayDistance WRITE
                   setElectricalDelayDistanceProperty NOTIFY electricalDelayDistanceChanged)
    Q_PROPERTY(dud::core::trace::ElectricalDelayMedia electricalDelayMedia READ electricalDelayMedia WRITE
                   setElectricalDelayMediaProperty NOTIFY electricalDelayMediaChanged)
    Q_PROPERTY(double electricalDelayVelocityFactor READ electricalDelayVelocityFactor WRITE
                   setElectricalDelayVelocityFactorProperty NOTIFY electricalDelayVelocityFactorChanged)
    Q_PROPERTY(double electricalDelayWGCutoff READ electricalDelayWGCutoff WRITE
                   setElectricalDelayWGCutoffProperty NOTIFY electricalDelayWGCutoffChanged)
    Q_PROPERTY(bool smoothingModeEnabled READ smoothingModeEnabled WRITE setSmoothingModeEnabledProperty
                   NOTIFY smoothingModeEnabledChanged FINAL)
    Q_PROPERTY(double smoothingAperture READ smoothingAperture WRITE setSmoothingApertureProperty NOTIFY
                   smoothingApertureChanged FINAL)
    Q_PROPERTY(bool timeDomainModeEnabled READ timeDomainModeEnabled WRITE setTimeDomainModeEnabledProperty
                   NOTIFY timeDomainModeEnabledChanged)
    Q_PROPERTY(bool timeDomainAvailable READ isTimeDomainAvailable NOTIFY isTimeDomainAvailableChanged)
    Q_PROPERTY(dud::vna::ValueDimension timeDomainUnit READ timeDomainUnit WRITE setTimeDomainUnitProperty
                   NOTIFY timeDomainUnitChanged)
    Q_PROPERTY(dud::vna::ReflectionType reflectionType READ reflectionType WRITE setReflectionTypeProperty
                   NOTIFY reflectionTypeChanged)
    Q_PROPERTY(dud::core::trace::TimeDomainWindowType timeDomainWindowType READ timeDomainWindowType WRITE
                   setTimeDomainWindowTypeProperty NOTIFY timeDomainWindowTypeChanged)
    Q_PROPERTY(dud::core::trace::TimeDomainWindowShape timeDomainWindowShape READ timeDomainWindowShape WRITE
                   setTimeDomainWindowShapeProperty NOTIFY timeDomainWindowShapeChanged)
    Q_PROPERTY(double timeDomainStart READ timeDomainStart WRITE setTimeDomainStartProperty NOTIFY
                   timeDomainStartChanged)
    Q_PROPERTY(double timeDomainStop READ timeDomainStop WRITE setTimeDomainStopProperty NOTIFY
                   timeDomainStopChanged)
    Q_PROPERTY(double timeDomainCenter READ timeDomainCenter WRITE setTimeDomainCenterProperty NOTIFY
                   timeDomainCenterChanged)
    Q_PROPERTY(double timeDomainSpan READ timeDomainSpan WRITE setTimeDomainSpanProperty NOTIFY
                   timeDomainSpanChanged)
    Q_PROPERTY(double timeDomainImpulseWidth READ timeDomainImpulseWidth WRITE
                   setTimeDomainImpulseWidthProperty NOTIFY timeDomainImpulseWidthChanged)
    Q_PROPERTY(double timeDomainKaiserBeta READ timeDomainKaiserBeta WRITE setTimeDomainKaiserBetaProperty
                   NOTIFY timeDomainKaiserBetaChanged)
    Q_PROPERTY(bool dutLowpass READ isDutLowpass WRITE setIsDutLowpassProperty NOTIFY isDutLowpassChanged)
    Q_PROPERTY(bool DCEnabled READ DCEnabled WRITE setDCEnabledProperty NOTIFY DCEnabledChanged)
    Q_PROPERTY(
        double DCManualValue READ DCManualValue WRITE setDCManualValueProperty NOTIFY DCManualValueChanged)
    Q_PROPERTY(bool gatingModeEnabled READ gatingModeEnabled WRITE setGatingModeEnabledProperty NOTIFY
                   gatingModeEnabledChanged)
    Q_PROPERTY(bool gatingAvailable READ isGatingAvailable NOTIFY isGatingAvailableChanged)
    Q_PROPERTY(double gatingStart READ gatingStart WRITE setGatingStartProperty NOTIFY gatingStartChanged)
    Q_PROPERTY(double gatingStop READ gatingStop WRITE setGatingStopProperty NOTIFY gatingStopChanged)
    Q_PROPERTY(double gatingCenter READ gatingCenter WRITE setGatingCenterProperty NOTIFY gatingCenterChanged)
    Q_PROPERTY(double gatingSpan READ gatingSpan WRITE setGatingSpanProperty NOTIFY gatingSpanChanged)
    Q_PROPERTY(dud::vna::SelectionType gatingType READ gatingType WRITE setGatingTypeProperty NOTIFY
                   gatingTypeChanged)
    Q_PROPERTY(dud::vna::GatingWindowShape gatingShape READ gatingShape WRITE setGatingShapeProperty NOTIFY
                   gatingShapeChanged)

public:
    TraceBase(std::shared_ptr<BaseTraceSourceDataStage> dataCollector,
              std::unique_ptr<MeasurementFormatBase> measurementFormat,
              utils::Association<const CableCorrectionSettings> cableCorrectionSettings);
    ~TraceBase() override;

    void initializePipeline() override;
    void deinitializePipeline() override;
    void setCalculationThread(QThread* thread) override;
    // Brings the stages of every trace given back to its own thread, with one wait for each
    // calculation thread rather than one for each trace; traces not built on TraceBase are left.
    static void bringStagesHome(const std::vector<ITrace*>& traces);
    IDataOutput* dataStageOutput() override { return m_dataStageOutput.get(); }
    const IDataOutput* dataStageOutput() const override { return m_dataStageOutput.get(); }
    bool setInputData(QList<std::complex<double>> values) override;
    IDataOutput* output() override { return m_output.get(); }
    const IDataOutput* output() const override { return m_output.get(); }
    bool setOutputData(QList<std::complex<double>> values) override;
    const QString& traceConfigurationDisplayingName() const override { return m_configurationDisplayingName; }
    void setTraceConfigurationDisplayingName(const QString& name) override;
    trace::DataFormat format() const override;
    QFuture<void> requestSetFormat(trace::DataFormat format) override;
    const QList<dud::id>& supportedStages() const override;
    const TraceStage* stageByType(const dud::id& stage) const override;
    void setStageByType(const TraceStage* stage, const dud::id& stageId) override;
    void copyTraceSettings(const ITrace* other) override;

    bool smoothingModeEnabled() const override;
    QFuture<void> requestSetSmoothingModeEnabled(bool enabled) override;
    double smoothingAperture() const override;
    QFuture<void> requestSetSmoothingAperture(double aperture) override;
    double electricalDelay() const override;
    QFuture<void> requestSetElectricalDelay(double delay) override;
    double electricalDelayDistance() const override;
    QFuture<void> requestSetElectricalDelayDistance(double distance) override;
    trace::ElectricalDelayMedia electricalDelayMedia() const override;
    QFuture<void> requestSetElectricalDelayMedia(trace::ElectricalDelayMedia media) override;
    double electricalDelayVelocityFactor() const override;
    QFuture<void> requestSetElectricalDelayVelocityFactor(double factor) override;
    double electricalDelayWGCutoff() const override;
    QFuture<void> requestSetElectricalDelayWGCutoff(double cutoff) override;
    double phaseOffset() const override;
    QFuture<void> requestSetPhaseOffset(double degrees) override;

    bool timeDomainModeEnabled() const override;
    bool isTimeDomainAvailable() const override;
    QFuture<void> requestSetTimeDomainModeEnabled(bool enabled) override;
    vna::ValueDimension timeDomainUnit() const override;
    QFuture<void> requestSetTimeDomainUnit(vna::ValueDimension unit) override;
    vna::ReflectionType reflectionType() const override;
    QFuture<void> requestSetReflectionType(vna::ReflectionType type) override;
    trace::TimeDomainWindowType timeDomainWindowType() const override;
    QFuture<void> requestSetTimeDomainWindowType(trace::TimeDomainWindowType type) override;
    trace::TimeDomainWindowShape timeDomainWindowShape() const override;
    QFuture<void> requestSetTimeDomainWindowShape(trace::TimeDomainWindowShape shape) override;
    double timeDomainStart() const override;
    QFuture<void> requestSetTimeDomainStart(double start) override;
    double timeDomainStop() const override;
    QFuture<void> requestSetTimeDomainStop(double stop) override;
    double timeDomainCenter() const override;
    QFuture<void> requestSetTimeDomainCenter(double center) override;
    double timeDomainSpan() const override;
    QFuture<void> requestSetTimeDomainSpan(double span) override;
    double timeDomainImpulseWidth() const override;
    QFuture<void> requestSetTimeDomainImpulseWidth(double width) override;
    double timeDomainKaiserBeta() const override;
    QFuture<void> requestSetTimeDomainKaiserBeta(double beta) override;
    bool isDutLowpass() const override;
    QFuture<void> requestSetIsDutLowpass(bool lowpass) override;
    bool DCEnabled() const override;
    QFuture<void> requestSetDCEnabled(bool enabled) override;
    double DCManualValue() const override;
    QFuture<void> requestSetDCManualValue(double value) override;

    bool gatingModeEnabled() const override;
    bool isGatingAvailable() const override;
    QFuture<void> requestSetGatingModeEnabled(bool enabled) override;
    double gatingStart() const override;
    QFuture<void> requestSetGatingStart(double start) override;
    double gatingStop() const override;
    QFuture<void> requestSetGatingStop(double stop) override;
    double gatingCenter() const override;
    QFuture<void> requestSetGatingCenter(double center) override;
    double gatingSpan() const override;
    QFuture<void> requestSetGatingSpan(double span) override;
    vna::SelectionType gatingType() const override;
    QFuture<void> requestSetGatingType(vna::SelectionType type) override;
    vna::GatingWindowShape gatingShape() const override;
    QFuture<void> requestSetGatingShape(vna::GatingWindowShape shape) override;

    QFuture<void> onBeginUpdateAbscissa() override;
    QFuture<void> onEndUpdateAbscissa() override;
    QFuture<void> onDataConfigurationChanged() override;

    // The values the format stage reads (the stage data of the stage before it); null when they
    // no longer exist.
    std::shared_ptr<TraceStageData> formatStageSourceData() const;
    const pipe::Pipeline& pipeline() const { return m_pipeline; }
    // The newest restart or input handed to the stages, and a new abscissa still on its way:
    // finished once their results have reached the outputs (or were dropped). Until then the
    // outputs hold what was computed before.
    QFuture<void> pendingWork() const;
    // The newest restart asked of the stages: results of an older one are not shown.
    quint64 requestedGeneration() const { return m_requestedGeneration; }

protected:
    virtual void setupDataStage() = 0;
    virtual std::shared_ptr<vna::IAbscissa> dataAbscissa() const = 0;
    virtual utils::Segment dataFullSegment() const = 0;
    virtual QFuture<void> requestUpdateAbscissa();
    // Builds the chain: by default the seven stages of every trace.
    virtual void setupStagesData();
    virtual BaseTraceSourceDataStage* dataStage() const { return m_dataCollector.get(); }
    virtual QFuture<void> setupPipeline() = 0;

    // Hands each stage of supportedStages() the buffer of the stage before it.
    void setupStagesInputData();
    TraceStage* stage(const dud::id& stageId) const;
    void enterStage(const dud::id& stageId, std::shared_ptr<TraceStage> stage);

    QFuture<void> requestRestartProcessing(int position);
    QFuture<void> requestRestartProcessing() { return requestRestartProcessing(0); }
    QFuture<void> requestRestartFromStage(const TraceStage* stage);
    int findLastImmutableInputStageUpTo(int position) const;
    // Keeps `work` (a new abscissa taken by the stages and computed on) pending until it finishes.
    void trackAbscissaWork(QFuture<void> work) { m_abscissaWork = std::move(work); }
    // A stage request followed, on this trace's thread, by a restart from that stage.
    QFuture<void> requestThenRestartFrom(QFuture<void> request, const TraceStage* stage);
    // A time-domain request, then on this trace's thread the gating request that keeps the two
    // stages alike, then a restart from the gating stage (which also reprocesses the transform).
    template <class Second> QFuture<void> requestMirrored(QFuture<void> first, Second second);

    void saveStagesSettings(QSettings& settings) const;
    void recallStagesSettings(QSettings& settings);

    pipe::Pipeline& pipeline() { return m_pipeline; }
    const std::shared_ptr<BaseTraceSourceDataStage>& dataCollector() const { return m_dataCollector; }
    const std::shared_ptr<TraceDataPhaseOffsetStage>& phaseOffsetStage() const { return m_phaseOffset; }
    const std::shared_ptr<TraceDataElectricalDelayStage>& electricalDelayStage() const
    {
        return m_electricalDelay;
    }
    const std::shared_ptr<TraceDataTimeDomainTransformationStage>& timeDomainStage() const
    {
        return m_timeDomain;
    }
    const std::shared_ptr<TraceDataGatingStage>& gatingStage() const { return m_gating; }
    const std::shared_ptr<TraceDataFormatStage>& formatStage() const { return m_format; }
    const std::shared_ptr<TraceDataSmoothingStage>& smoothingStage() const { return m_smoothing; }
    TraceDataOutput* traceOutput() const { return m_output.get(); }

private:
    // Property writes drop the request's future.
    void setPhaseOffsetProperty(double v) { requestSetPhaseOffset(v); }
    void setElectricalDelayProperty(double v) { requestSetElectricalDelay(v); }
    void setElectricalDelayDistanceProperty(double v) { requestSetElectricalDelayDistance(v); }
    void setElectricalDelayMediaProperty(trace::ElectricalDelayMedia v) { requestSetElectricalDelayMedia(v); }
    void setElectricalDelayVelocityFactorProperty(double v) { requestSetElectricalDelayVelocityFactor(v); }
    void setElectricalDelayWGCutoffProperty(double v) { requestSetElectricalDelayWGCutoff(v); }
    void setSmoothingModeEnabledProperty(bool v) { requestSetSmoothingModeEnabled(v); }
    void setSmoothingApertureProperty(double v) { requestSetSmoothingAperture(v); }
    void setTimeDomainModeEnabledProperty(bool v) { requestSetTimeDomainModeEnabled(v); }
    void setTimeDomainUnitProperty(vna::ValueDimension v) { requestSetTimeDomainUnit(v); }
    void setReflectionTypeProperty(vna::ReflectionType v) { requestSetReflectionType(v); }
    void setTimeDomainWindowTypeProperty(trace::TimeDomainWindowType v) { requestSetTimeDomainWindowType(v); }
    void setTimeDomainWindowShapeProperty(trace::TimeDomainWindowShape v)
    {
        requestSetTimeDomainWindowShape(v);
    }
    void setTimeDomainStartProperty(double v) { requestSetTimeDomainStart(v); }
    void setTimeDomainStopProperty(double v) { requestSetTimeDomainStop(v); }
    void setTimeDomainCenterProperty(double v) { requestSetTimeDomainCenter(v); }
    void setTimeDomainSpanProperty(double v) { requestSetTimeDomainSpan(v); }
    void setTimeDomainImpulseWidthProperty(double v) { requestSetTimeDomainImpulseWidth(v); }
    void setTimeDomainKaiserBetaProperty(double v) { requestSetTimeDomainKaiserBeta(v); }
    void setIsDutLowpassProperty(bool v) { requestSetIsDutLowpass(v); }
    void setDCEnabledProperty(bool v) { requestSetDCEnabled(v); }
    void setDCManualValueProperty(double v) { requestSetDCManualValue(v); }
    void setGatingModeEnabledProperty(bool v) { requestSetGatingModeEnabled(v); }
    void setGatingStartProperty(double v) { requestSetGatingStart(v); }
    void setGatingStopProperty(double v) { requestSetGatingStop(v); }
    void setGatingCenterProperty(double v) { requestSetGatingCenter(v); }
    void setGatingSpanProperty(double v) { requestSetGatingSpan(v); }
    void setGatingTypeProperty(vna::SelectionType v) { requestSetGatingType(v); }
    void setGatingShapeProperty(vna::GatingWindowShape v) { requestSetGatingShape(v); }

    void wireStageSignals();
    // On the stage's thread: a copy of the segment's values of `stage`, handed to `output` on the
    // output's thread. A result of the last stage computed before the newest restart asked on
    // this trace's thread is dropped (`checked`): a stale computation is never shown, nor mixed
    // with a newer one.
    void feedOutput(TraceStage* stage, TraceDataOutput* output, utils::Segment segment, bool checked);
    // Hands `generation` to the last stage with nothing computed again.
    QFuture<void> markRestart(quint64 generation);
    // Brings the stages back to this trace's thread; waits for the computation running there.
    void bringStagesHome();
    void onLastStageEvent(const std::shared_ptr<pipe::Event>& event);

    pipe::Pipeline m_pipeline;
    std::shared_ptr<BaseTraceSourceDataStage> m_dataCollector;
    std::shared_ptr<TraceDataPhaseOffsetStage> m_phaseOffset;
    std::shared_ptr<TraceDataElectricalDelayStage> m_electricalDelay;
    std::shared_ptr<TraceDataTimeDomainTransformationStage> m_timeDomain;
    std::shared_ptr<TraceDataGatingStage> m_gating;
    std::shared_ptr<TraceDataFormatStage> m_format;
    std::shared_ptr<TraceDataSmoothingStage> m_smoothing;
    // The stages by id: a handful, searched in place (a hash table of them took some 1.5 KiB a
    // trace, live or held by the undo history).
    std::vector<std::pair<dud::id, std::shared_ptr<TraceStage>>> m_stages;
    QString m_configurationDisplayingName;
    std::unique_ptr<TraceDataOutput> m_dataStageOutput;
    std::unique_ptr<TraceDataOutput> m_output;
    utils::Association<const CableCorrectionSettings> m_cableCorrectionSettings;
    // What initializePipeline connected, and only that, goes again on deinitializePipeline.
    QList<QMetaObject::Connection> m_pipelineConnections;
    QThread* m_calculationThread = nullptr;
    // The newest restart asked (this trace's thread) and the newest the last stage has seen (the
    // stages' thread); results stamped with an older one than asked are dropped.
    quint64 m_requestedGeneration = 0;
    std::atomic<quint64> m_computedGeneration = 0;
    QFuture<void> m_pendingWork;
    // The newest abscissa handed to the stages, until the outputs have it with the data computed
    // on it: the outputs' grid follows a stimulus change only then.
    QFuture<void> m_abscissaWork;
};

} // namespace dud::core
