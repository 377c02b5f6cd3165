// The trace set of a standard measurement: per-trace values refreshed from the measurement's results,
// and the map of what the traces need measured handed back to the measurement.
#pragma once

#include <sdk/itraces.h>
#include <sdk/ivnameasure.h>

#include <asio/any_io_executor.hpp>

#include <functional>
#include <memory>
#include <vector>

namespace sdk {

class StandardTraceResult : public ITraceResult
{
public:
    StandardTraceResult(const TraceParameters& parameters, const IStandardVnaMeasureResult* result);
    double value(int index) const override { return m_values[static_cast<std::size_t>(index)]; }
    std::complex<double> complexValue(int index) const override { return rawValue(index); }
    int pointCount() const override { return m_result->pointCount(); }
    int calculatedCount() const override { return m_calculatedCount; }
    int measuredCount() const override;

    void refresh();

private:
    std::complex<double> rawValue(int index) const;
    void formatPoint(int index);

    TraceParameters m_parameters;
    const IStandardVnaMeasureResult* m_result;
    int m_calculatedCount = 0;
    std::vector<std::complex<double>> m_complexValues;
    std::vector<double> m_values;
};

class StandardTrace : public ITrace
{
public:
    StandardTrace(const TraceParameters& parameters, const IStandardVnaMeasureResult* result, int portCount,
                  std::function<void()> onChange, asio::any_io_executor executor);
    void setObserver(Observer* observer) override;
    void setParameters(const TraceParameters& parameters) override;
    TraceParameters parameters() const override { return m_parameters; }

    void setMeasurementResult(const IStandardVnaMeasureResult* result) { m_measurementResult = result; }
    void rebuildResult();
    void onDataUpdated(const ProgressMap& sweepLastPoints);

private:
    void applyParameters();

    TraceParameters m_parameters;
    const IStandardVnaMeasureResult* m_measurementResult;
    int m_portCount;
    std::unique_ptr<StandardTraceResult> m_result;
    std::function<void()> m_onChange;
    Observer* m_observer = nullptr;
    asio::any_io_executor m_executor;
};

class StandardTraces : public ITraces, public IStandardVnaMeasure::Observer
{
public:
    StandardTraces(asio::any_io_executor executor, IStandardVnaMeasure* measurement, int portCount);
    ~StandardTraces() override;
    // Tells the set that the executor no longer runs (the destructor then does not wait for it).
    void setExecutorStopped() { m_executorStopped = true; }

    void setObserver(ITraces::Observer* observer) override;
    ITrace* createTrace(const TraceParameters& parameters) override;
    void removeTrace(ITrace* trace) override;

    void resultChanged(const IStandardVnaMeasureResult* result) override;
    void dataUpdated(const ProgressMap& sweepLastPoints) override;

    // Both port numbers clamped into the measurement's ports.
    // Throws std::out_of_range for a receiving or source port outside 0 .. portCount - 1: a trace is
    // never moved to a port it did not ask for.
    static void checkPorts(const TraceParameters& parameters, int portCount);

private:
    void updateMeasures();

    std::vector<std::unique_ptr<StandardTrace>> m_traces;
    ITraces::Observer* m_observer = nullptr;
    IStandardVnaMeasure* m_measurement;
    const IStandardVnaMeasureResult* m_currentResult = nullptr;
    int m_portCount;
    asio::any_io_executor m_executor;
    bool m_executorStopped = false;
};

} // namespace sdk
