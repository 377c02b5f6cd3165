// The three tests of a trace (limit, peak, ripple): fed with the trace's data chunks, their
// per-point flags merged into one failure vector, and stored together in the settings.
#pragma once

#include <dud/core/tracetests/tracelimitlinecontroller.h>
#include <dud/core/tracetests/tracepeaklinecontroller.h>
#include <dud/core/tracetests/traceripplelinecontroller.h>

namespace dud::core {

// The tests are members and not heap objects, so they live exactly as long as this object, while
// the data output is held as a raw pointer and has to stay alive while it is in use here.
class TraceTests : public QObject
{
    Q_OBJECT
    Q_PROPERTY(dud::core::TraceLimitLineController* limitLineController READ traceLimitTest CONSTANT)
    Q_PROPERTY(dud::core::TracePeakLineController* peakLineController READ tracePeakTest CONSTANT)
    Q_PROPERTY(dud::core::TraceRippleLineController* rippleLineController READ traceRippleTest CONSTANT)
    Q_PROPERTY(bool anyTestEnabled READ isAnyTestEnabled NOTIFY anyTestEnabledChanged)

public:
    explicit TraceTests(dud::not_null<IDataOutput*> output);
    ~TraceTests() override;

    // Points into this object: the caller must not delete it, and it ends with the TraceTests.
    TraceLimitLineController* traceLimitTest() { return &m_limitTest; }
    const TraceLimitLineController* traceLimitTest() const { return &m_limitTest; }
    TracePeakLineController* tracePeakTest() { return &m_peakTest; }
    const TracePeakLineController* tracePeakTest() const { return &m_peakTest; }
    TraceRippleLineController* traceRippleTest() { return &m_rippleTest; }
    const TraceRippleLineController* traceRippleTest() const { return &m_rippleTest; }

    // A reference to the live vector, which the next run may change; copy it to compare two runs.
    const std::vector<bool>& testsResult() const { return m_testsResult; }
    bool isAnyTestEnabled() const;

    void setDataOutput(dud::not_null<IDataOutput*> output);
    void runTests(const utils::Segment& segment);
    void runTestsOnFullSegment();

    void save(QSettings& settings) const;
    void recall(QSettings& settings);

signals:
    void testsResultChanged(dud::utils::Segment segment);
    void anyTestEnabledChanged();

private:
    void connectDataOutput(IDataOutput* output);
    void resizeResult();
    void merge(const utils::Segment& segment);
    void updateAnyTestEnabled();

    // Declared before the three tests, so it is built before them and destroyed after them.
    std::vector<bool> m_testsResult;
    TraceLimitLineController m_limitTest;
    TracePeakLineController m_peakTest;
    TraceRippleLineController m_rippleTest;
    // Initialised after the tests, as is m_output, since members are built in the order of
    // declaration; code that runs while a test is being constructed cannot rely on either.
    bool m_anyTestEnabled = false;
    IDataOutput* m_output = nullptr;
};

} // namespace dud::core
