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

#include <memory>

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

public:
    TraceBase(std::shared_ptr<BaseTraceSourceDataStage> dataCollector,
              std::unique_ptr<MeasurementFormatBase> measurementFormat,
              utils::Association<const CableCorrectionSettings> cableCorrectionSettings);
    ~TraceBase() override;

    void initializePipeline() override;
    void deinitializePipeline() override;
    void setCalculationThread(QThread* thread) override;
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
    QFuture<void> requestSetElectricalDelay(double seconds) override;
    const QList<dud::id>& supportedStages() const override;
    const TraceStage* stageByType(const dud::id& stage) const override;
    void setStageByType(const TraceStage* stage, const dud::id& stageId) override;
    void copyTraceSettings(const ITrace* other) override;

    QFuture<void> onBeginUpdateAbscissa() override;
    QFuture<void> onEndUpdateAbscissa() override;
    QFuture<void> onDataConfigurationChanged() override;

    // The values the format stage reads (the stage data of the stage before it); null when they
    // no longer exist.
    std::shared_ptr<TraceStageData> formatStageSourceData() const;
    const pipe::Pipeline& pipeline() const { return m_pipeline; }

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
    // A stage request followed, on this trace's thread, by a restart from that stage.
    QFuture<void> requestThenRestartFrom(QFuture<void> request, const TraceStage* stage);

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
    void feedOutput(TraceStage* stage, TraceDataOutput* output, utils::Segment segment);
    void onLastStageEvent(const std::shared_ptr<pipe::Event>& event);

    pipe::Pipeline m_pipeline;
    std::shared_ptr<BaseTraceSourceDataStage> m_dataCollector;
    std::shared_ptr<TraceDataPhaseOffsetStage> m_phaseOffset;
    std::shared_ptr<TraceDataElectricalDelayStage> m_electricalDelay;
    std::shared_ptr<TraceDataTimeDomainTransformationStage> m_timeDomain;
    std::shared_ptr<TraceDataGatingStage> m_gating;
    std::shared_ptr<TraceDataFormatStage> m_format;
    std::shared_ptr<TraceDataSmoothingStage> m_smoothing;
    QHash<dud::id, std::shared_ptr<TraceStage>> m_stages;
    QString m_configurationDisplayingName;
    std::unique_ptr<TraceDataOutput> m_dataStageOutput;
    std::unique_ptr<TraceDataOutput> m_output;
    utils::Association<const CableCorrectionSettings> m_cableCorrectionSettings;
    // What initializePipeline connected, and only that, goes again on deinitializePipeline.
    QList<QMetaObject::Connection> m_pipelineConnections;
};

} // namespace dud::core
