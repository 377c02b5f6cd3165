/*
 * Holds one failed flag per trace point, with a running count of set flags from which the overall
 * failed state is derived. A new abscissa clears the flags and makes the next requested segment
 * cover the whole trace; enabling the test or changing a watched model runs it again over
 * everything. Code that changes flags must call updateFailureState afterwards, since the flag
 * writers touch just the flags and the count.
 */
#include <dud/core/tracetests/basetracetest.h>

#include <dud/core/traces/tracedataoutput.h>
#include <dud/objkit/listmodelbase.h>
#include <netcalc/network/iabscissa.h>

#include <algorithm>

namespace dud::core {

BaseTraceTest::BaseTraceTest(dud::not_null<IDataOutput*> output) : QObject(nullptr), m_output(output)
{
    // Queued, so the slot runs from the event loop after setIsEnabled has returned and acts on the
    // value m_enabled has by then.
    connect(this, &BaseTraceTest::isEnabledChanged, this, &BaseTraceTest::onEnabledChanged,
            Qt::QueuedConnection);
}

BaseTraceTest::~BaseTraceTest() = default;

void BaseTraceTest::setIsEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    emit isEnabledChanged();
}

void BaseTraceTest::setIsFailed(bool failed)
{
    if (m_failed == failed)
        return;
    m_failed = failed;
    emit isFailedChanged();
}

void BaseTraceTest::setDataOutput(dud::not_null<IDataOutput*> output)
{
    if (output.get() == m_output)
        return;
    // Both directions are cut while m_output still names the old output; after the assignment the
    // old connections could no longer be reached from here.
    disconnect(m_output, nullptr, this, nullptr);
    disconnect(this, nullptr, m_output, nullptr);
    m_output = output;
    connectDataOutput(m_output);
    emit dataOutputChanged();
}

void BaseTraceTest::connectDataOutput(IDataOutput* output)
{
    onAbscissaChanged();
    connect(output, &IDataOutput::abscissaChanged, this, &BaseTraceTest::onAbscissaChanged);
}

void BaseTraceTest::onAbscissaChanged()
{
    const auto& abscissa = m_output->abscissa();
    if (!abscissa)
        return;
    m_testResult.assign(static_cast<std::size_t>(std::max(abscissa->size(), 0)), false);
    m_failedPointCount = 0;
    // The cleared flags say nothing about the new points, so the next tested chunk is widened to
    // the full segment.
    m_fullSegmentPending = true;
    updateFailureState();
}

void BaseTraceTest::onEnabledChanged()
{
    if (!m_enabled) {
        fillTestData(fullSegment(), false);
        updateFailureState();
        emit testResultChanged(fullSegment());
        return;
    }
    rerunTest();
}

void BaseTraceTest::rerunTest()
{
    if (m_enabled)
        runTest(fullSegment());
}

void BaseTraceTest::connectCollectionChanges(objkit::ListModelBase& model, const QList<int>& roles)
{
    connect(&model, &objkit::ListModelBase::sizeChanged, this, [this] { rerunTest(); });
    // A recalled table of as many lines as before changes no size, but every line.
    connect(&model, &QAbstractItemModel::modelReset, this, [this] { rerunTest(); });
    connect(&model, &QAbstractItemModel::dataChanged, this,
            [this, roles](const QModelIndex&, const QModelIndex&, const QList<int>& changed) {
                // Qt sends an empty role list when all roles may have changed, so that counts as
                // watched.
                const bool watched =
                    changed.isEmpty() || std::any_of(changed.begin(), changed.end(),
                                                     [&](int role) { return roles.contains(role); });
                if (watched)
                    rerunTest();
            });
}

void BaseTraceTest::fillTestData(const utils::Segment& segment, bool value)
{
    // Segments come from the output's own chunks; cut anything that strays past the flags.
    const int size = static_cast<int>(m_testResult.size());
    const int first = std::max(segment.begin(), 0);
    const int last = std::min(segment.begin() + segment.length() - 1, size - 1);
    if (!segment.isValid() || first > last)
        return;
    // Flags already set in the segment leave the count before the new ones are added: with points
    // 2 and 3 failed, setting 3 to 5 gives 2 - 1 + 3 = 4.
    int cleared = 0;
    for (int i = first; i <= last; ++i) {
        if (m_testResult[static_cast<std::size_t>(i)])
            ++cleared;
        m_testResult[static_cast<std::size_t>(i)] = value;
    }
    m_failedPointCount -= cleared;
    if (value)
        m_failedPointCount += last - first + 1;
}

utils::Segment BaseTraceTest::segmentToTest(const utils::Segment& segment)
{
    if (m_fullSegmentPending) {
        m_fullSegmentPending = false;
        return fullSegment();
    }
    return segment;
}

void BaseTraceTest::updateFailureState()
{
    setIsFailed(m_failedPointCount >= 1);
}

void BaseTraceTest::updatePointFailure(int index)
{
    if (index < 0 || index >= static_cast<int>(m_testResult.size()))
        return;
    const auto i = static_cast<std::size_t>(index);
    // A point that already failed must not be counted twice.
    if (m_testResult[i])
        return;
    m_testResult[i] = true;
    ++m_failedPointCount;
}

} // namespace dud::core

#include <dud/core/tracetests/moc_basetracetest.cpp>
