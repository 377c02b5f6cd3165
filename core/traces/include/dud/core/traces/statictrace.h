// Traces of stored data: the base of every trace whose first stage reads a fixed list of values,
// and the static trace a channel shows among its traces, resampled onto the channel's abscissa.
#pragma once

#include <dud/core/stages/staticdatasource.h>
#include <dud/core/traces/tracebase.h>

#include <mutex>

namespace dud::core {

class MeasurementFormatBase;
class TraceDataMathStage;

class StaticTraceBase : public TraceBase
{
    Q_OBJECT

public:
    StaticTraceBase(const StaticTraceData& data, utils::Association<const CableCorrectionSettings> cable);
    ~StaticTraceBase() override;

    const dud::id& formatterType() const { return m_formatterType; }
    StaticDataSource* sourceData() const { return m_sourceData.get(); }
    const std::shared_ptr<StaticDataSource>& sharedSourceData() const { return m_sourceData; }

    bool setInputData(QList<std::complex<double>> values) override;
    QFuture<void> onDataChanged(utils::Segment segment) override;
    void copyTraceSettings(const ITrace* other) override;

protected:
    std::shared_ptr<vna::IAbscissa> dataAbscissa() const override;
    utils::Segment dataFullSegment() const override;
    void setupDataStage() override;
    QFuture<void> setupPipeline() override;

private:
    dud::id m_formatterType;
    std::shared_ptr<StaticDataSource> m_sourceData;
};

class StaticTrace : public StaticTraceBase
{
    Q_OBJECT
    Q_PROPERTY(dud::core::trace::MathOperation mathOperation READ mathOperation WRITE requestSetMathOperation
                   NOTIFY mathOperationChanged)

public:
    StaticTrace(const StaticTraceData& data, utils::Association<const CableCorrectionSettings> cable);
    ~StaticTrace() override;

    const TraceType& traceType() const override;
    TraceImpedances* impedances() override { return nullptr; }
    const TraceImpedances* impedances() const override { return nullptr; }
    const QList<dud::id>& supportedStages() const override;
    void save(QSettings& settings, const QString& dataFilePath) override;
    void recall(QSettings& settings) override;

    // Attaches the trace to the channel's storage (null detaches nothing and leaves the chain
    // uninitialized), resampling onto the channel's abscissa.
    void setDataStorage(IDataStorage<MeasureParameter>* storage);

    trace::MathOperation mathOperation() const;
    QFuture<void> requestSetMathOperation(trace::MathOperation operation);
    QFuture<void> requestSetMathData(std::shared_ptr<const StaticDataSource> memory);

    QFuture<void> onEndUpdateAbscissa() override;

signals:
    void mathOperationChanged();

protected:
    void setupStagesData() override;

private:
    void resampleOntoChannelAbscissa();

    std::shared_ptr<TraceDataMathStage> m_math;
    std::shared_ptr<vna::IAbscissa> m_storedAbscissa;
    QList<std::complex<double>> m_storedValues;
    mutable std::recursive_mutex m_storedMutex;
    units::UnitType m_storedUnitType;
};

// The measurement format a trace's values are formatted with: a stored trace's own formatter
// type, otherwise the format of its trace type.
std::unique_ptr<MeasurementFormatBase> defineTraceFormatter(const ITrace& trace);

// What a stored copy of `trace` holds: the values leaving its data collector, their unit and
// abscissa (shared), and the formatter type of its measurement format.
StaticTraceData snapshotOf(const ITrace& trace);

// The values of `values` on `stored` taken onto `target`: linear between neighbours, the nearest
// end value outside the stored span.
QList<std::complex<double>> resampleValues(const vna::IAbscissa& stored,
                                           const QList<std::complex<double>>& values,
                                           const vna::IAbscissa& target);

} // namespace dud::core
