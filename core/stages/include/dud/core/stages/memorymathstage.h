// Memory math: a trace's values combined point by point with a stored memory (sum, difference,
// product or quotient), in place right after the data collector.
#pragma once

#include <dud/core/collections/traceformat.h>
#include <dud/core/stages/tracestage.h>

#include <atomic>
#include <functional>

namespace dud::core {

// Combines a trace's values with a stored memory by way of a two-argument complex function. The
// stage holds the chosen operation and the memory, and leaves the arithmetic to its processor,
// which works on three things set beforehand: the trace buffer, the memory and the function.
// Callers change the settings through the request methods and get a future back; the setters
// behind them are private.
class StaticDataSource;

using MathFunction =
    std::function<std::complex<double>(const std::complex<double>&, const std::complex<double>&)>;

// The function of an operation; empty for None.
MathFunction mathOperationFunction(trace::MathOperation operation);

class MathOperationProcessor
{
public:
    void setTraceData(const std::weak_ptr<TraceStageData>& data) { m_traceData = data; }
    void setMemoryTraceData(std::shared_ptr<const StaticDataSource> memory) { m_memory = std::move(memory); }
    void setOperationFunction(MathFunction&& function) { m_function = std::move(function); }
    void update(const utils::Segment& segment) { applyProcess(segment); }
    void update();

private:
    void applyProcess(const utils::Segment& segment);

    // Held weakly, so the processor does not keep the buffer alive; each use has to lock it first
    // and gets null once its owners are gone.
    std::weak_ptr<TraceStageData> m_traceData;
    std::shared_ptr<const StaticDataSource> m_memory;
    MathFunction m_function;
};

class TraceDataMathStage : public DirectDataModifierStage
{
    Q_OBJECT

public:
    TraceDataMathStage();
    ~TraceDataMathStage() override;

    trace::MathOperation mathOperation() const { return m_operation.load(); }
    std::shared_ptr<const StaticDataSource> mathData() const { return m_mathData; }
    QFuture<void> requestSetMathOperation(trace::MathOperation operation);
    QFuture<void> requestSetMathData(std::shared_ptr<const StaticDataSource> memory);

    void copyTraceStageSettings(const TraceStage& other) override;
    void save(QSettings& settings) const override;
    void recall(QSettings& settings) override;

signals:
    void operationChanged();

private:
    void chainImpl(utils::Segment& segment) override;
    void setMathOperation(trace::MathOperation operation);
    void setMathData(std::shared_ptr<const StaticDataSource> memory);

    // Atomic, so mathOperation() can be read on another thread while the operation is being
    // changed.
    std::atomic<trace::MathOperation> m_operation{trace::MathOperation::None};
    MathOperationProcessor m_processor;
    std::shared_ptr<const StaticDataSource> m_mathData;
};

} // namespace dud::core
