/*
 * Joins the limit, peak and ripple tests of one output into a single failure flag per point. New
 * data is passed to the tests, which report the segment they changed, and merge() rebuilds that
 * part of the joint result from the enabled tests. The result takes its size from the abscissa, so
 * points beyond that size are not merged.
 */
#include <dud/core/tracetests/tracetests.h>

#include <dud/core/traces/tracedataoutput.h>
#include <netcalc/network/iabscissa.h>

#include <QSettings>

#include <array>

namespace dud::core {

TraceTests::TraceTests(dud::not_null<IDataOutput*> output)
    : QObject(nullptr), m_limitTest(output), m_peakTest(output), m_rippleTest(output)
{
    const std::array<BaseTraceTest*, 3> tests{&m_limitTest, &m_peakTest, &m_rippleTest};
    for (BaseTraceTest* test : tests)
        connect(test, &BaseTraceTest::testResultChanged, this, &TraceTests::merge);
    for (BaseTraceTest* test : tests) {
        updateAnyTestEnabled();
        connect(test, &BaseTraceTest::isEnabledChanged, this, &TraceTests::updateAnyTestEnabled);
    }
    connectDataOutput(output);
}

TraceTests::~TraceTests() = default;

bool TraceTests::isAnyTestEnabled() const
{
    return m_limitTest.isEnabled() || m_peakTest.isEnabled() || m_rippleTest.isEnabled();
}

void TraceTests::updateAnyTestEnabled()
{
    // The cached state limits the signal to real changes: enabling a second test while one is
    // already on emits nothing.
    const bool enabled = isAnyTestEnabled();
    if (enabled == m_anyTestEnabled)
        return;
    m_anyTestEnabled = enabled;
    emit anyTestEnabledChanged();
}

void TraceTests::setDataOutput(dud::not_null<IDataOutput*> output)
{
    if (output.get() == m_output)
        return;
    // The tests move to the new output before this object connects to it. Qt calls directly
    // connected slots in connection order, so on abscissaChanged the ripple lines are rebased
    // before the joint result is resized.
    m_limitTest.setDataOutput(output);
    m_peakTest.setDataOutput(output);
    m_rippleTest.setDataOutput(output);
    if (m_output != nullptr && m_output != output.get())
        disconnect(m_output, nullptr, this, nullptr);
    connectDataOutput(output);
}

void TraceTests::connectDataOutput(IDataOutput* output)
{
    m_output = output;
    resizeResult();
    connect(output, &IDataOutput::abscissaChanged, this, &TraceTests::resizeResult, Qt::UniqueConnection);
    // Qt::UniqueConnection does not work with lambdas, so a repeated connection is prevented by
    // the disconnect in setDataOutput() instead.
    connect(output, &IDataOutput::dataReady, this, [this](int begin, dud::view<std::complex<double>> values) {
        runTests({begin, static_cast<int>(values.size())});
    });
}

void TraceTests::resizeResult()
{
    const auto& abscissa = m_output->abscissa();
    if (!abscissa)
        return;
    // Also clears existing flags, since they belong to points of the old axis. A negative size
    // counts as 0.
    m_testsResult.assign(static_cast<std::size_t>(std::max(abscissa->size(), 0)), false);
}

void TraceTests::runTests(const utils::Segment& segment)
{
    if (!segment.isValid() || segment.isOpen())
        return;
    if (m_limitTest.isEnabled())
        m_limitTest.runTest(segment);
    if (m_peakTest.isEnabled())
        m_peakTest.runTest(segment);
    // Runs even when disabled, because the ripple test still measures its lines then and skips
    // only the judging.
    m_rippleTest.runTest(segment);
}

void TraceTests::runTestsOnFullSegment()
{
    runTests({0, static_cast<int>(m_testsResult.size())});
}

// Rebuilds the flags of the segment as the OR of the enabled tests. If the limit test fails point
// 5 and the ripple test points 5 and 7, both are set; once the limit test passes 5, the ripple
// test still holds it.
void TraceTests::merge(const utils::Segment& segment)
{
    const int size = static_cast<int>(m_testsResult.size());
    const int first = std::max(segment.begin(), 0);
    const int last = std::min(segment.end(), size - 1);
    if (!segment.isValid() || first > last)
        return;
    // Cleared first, as the loop below only sets flags and a recovered point would otherwise stay
    // failed.
    for (int i = first; i <= last; ++i)
        m_testsResult[static_cast<std::size_t>(i)] = false;
    for (const BaseTraceTest* test :
         std::array<const BaseTraceTest*, 3>{&m_limitTest, &m_peakTest, &m_rippleTest}) {
        if (!test->isEnabled())
            continue;
        const auto& flags = test->testResult();
        // A test may hold fewer flags than the joint result, so the end is clipped for each test
        // separately.
        const int end = std::min(last, static_cast<int>(flags.size()) - 1);
        for (int i = first; i <= end; ++i)
            if (flags[static_cast<std::size_t>(i)])
                m_testsResult[static_cast<std::size_t>(i)] = true;
    }
    emit testsResultChanged(segment);
}

void TraceTests::save(QSettings& settings) const
{
    // Separate groups let the tests use the same key names without clashing. recall() must open
    // the same groups.
    settings.beginGroup("limit_test_group");
    m_limitTest.save(settings);
    settings.endGroup();
    settings.beginGroup("peak_test_group");
    m_peakTest.save(settings);
    settings.endGroup();
    settings.beginGroup("ripple_test_group");
    m_rippleTest.save(settings);
    settings.endGroup();
}

void TraceTests::recall(QSettings& settings)
{
    settings.beginGroup("limit_test_group");
    m_limitTest.recall(settings);
    settings.endGroup();
    settings.beginGroup("peak_test_group");
    m_peakTest.recall(settings);
    settings.endGroup();
    settings.beginGroup("ripple_test_group");
    m_rippleTest.recall(settings);
    settings.endGroup();
}

} // namespace dud::core

#include <dud/core/tracetests/moc_tracetests.cpp>
