// The failing points of a trace drawn as red dots over the trace: a chart trace on the trace's
// output whose points show only where the trace's tests flag a failure.
#pragma once

#include <dud/core/traces/charttrace.h>

namespace dud::core {

class TraceTests;

class FailurePointsTrace : public BaseChartTrace
{
    Q_OBJECT

public:
    FailurePointsTrace(dud::not_null<TraceTests*> tests, TraceScale* scale, objkit::UndoManager* undoManager,
                       QObject* parent = nullptr);
    ~FailurePointsTrace() override;

    TraceScale* scale() override { return m_scale; }

private:
    void setDataProperties() override;
    Charts::TracePoint defaultPoint(const vna::IAbscissa* abscissa, int index) const override;
    void onDataReset() override;
    void onPointsAdded(const utils::Segment& segment) override { refresh(segment); }
    void refresh(const utils::Segment& segment);

    TraceTests* m_tests;
    TraceScale* m_scale;
};

} // namespace dud::core
