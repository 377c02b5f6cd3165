// A frozen copy of one trace's unprocessed data, with a chain of its own that follows the
// processing settings of the trace it was taken from.
#pragma once

#include <dud/core/stages/traceimpedances.h>
#include <dud/core/traces/statictrace.h>

namespace dud::core {

class ConversionStage;

class MemoryTrace : public StaticTraceBase
{
    Q_OBJECT

public:
    MemoryTrace(const StaticTraceData& data, utils::Association<const CableCorrectionSettings> cable);
    ~MemoryTrace() override;

    const TraceType& traceType() const override;
    TraceImpedances* impedances() override { return &m_impedances; }
    const TraceImpedances* impedances() const override { return &m_impedances; }
    const QList<dud::id>& supportedStages() const override;
    void save(QSettings& settings, const QString& dataFilePath) override;
    void recall(QSettings& settings) override;

    QFuture<void> requestSetConversionType(trace::SParameterConversionTypes type);
    QFuture<void> requestSetIsConversionEnabled(bool enabled);

protected:
    void setupStagesData() override;

private:
    TraceImpedances m_impedances;
    std::shared_ptr<ConversionStage> m_conversion;
};

} // namespace dud::core
