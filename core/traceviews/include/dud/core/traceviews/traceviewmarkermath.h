// The marker math of a trace view (statistics, bandwidth search, flatness and RF filter figures),
// kept as a child of the view: it follows the view's data trace, and the statistics rest while the
// view is drawn on a polar or Smith grid.
#pragma once

#include <dud/core/tracetests/bandwidthsearchcontroller.h>
#include <dud/core/tracetests/filterstatistics.h>
#include <dud/core/tracetests/tracestatistics.h>

namespace dud::core {

class TraceView;

class TraceViewMarkerMath : public QObject
{
    Q_OBJECT
    Q_PROPERTY(dud::core::TraceStatistics* statistics READ statistics CONSTANT)
    Q_PROPERTY(dud::core::TraceRfStatistics* rfStatistics READ rfStatistics CONSTANT)
    Q_PROPERTY(dud::core::BandwidthSearchController* bandwidthSearchController READ bandwidthSearchController
                   CONSTANT)
    Q_PROPERTY(dud::core::FlatnessEvaluationStatistics* flatnessEvaluationStatistics READ
                   flatnessEvaluationStatistics CONSTANT)

public:
    // Attached once; a second call gives the first attachment.
    static TraceViewMarkerMath* attach(TraceView* view);
    static TraceViewMarkerMath* of(const TraceView* view);

    TraceStatistics* statistics() { return &m_statistics; }
    TraceRfStatistics* rfStatistics() { return &m_rf; }
    BandwidthSearchController* bandwidthSearchController() { return &m_bandwidth; }
    FlatnessEvaluationStatistics* flatnessEvaluationStatistics() { return &m_flatness; }

    // Inside the view's group: "trace_statistics", "bandwidth_search",
    // "flatness_evaluation_statistics" and "rf_filter_statistics".
    void save(QSettings& settings) const;
    void recall(QSettings& settings);

private:
    explicit TraceViewMarkerMath(TraceView* view);
    void followDataTrace();

    TraceView* m_view;
    TraceStatistics m_statistics;
    TraceRfStatistics m_rf;
    BandwidthSearchController m_bandwidth;
    FlatnessEvaluationStatistics m_flatness;
};

} // namespace dud::core
