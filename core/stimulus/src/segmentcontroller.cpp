/*
 * Keeps the table of sweep segments together with the power, ifbw and delay that the rows may
 * share. Edits arrive as requests that run on the task queue, where each one checks its rows,
 * clamps values to the device constraints and has any growth in points admitted before it touches
 * the table. The stored total must equal the sum of the rows' points, so rows and total change
 * together. Signals follow the state they describe, apart from the notice sent before a row is
 * removed, and configurationChanged comes last. A refused growth is thrown as a
 * SegmentTableRefusal before the change it concerns is made.
 */
#include <dud/core/stimulus/segmentcontroller.h>

#include <dud/core/stimulus/comparisons.h>
#include <dud/core/stimulus/nearestlistindex.h>
#include <dud/core/stimulus/powerselector.h>
#include <dud/core/stimulus/stimulusband.h>
#include <dud/runners/taskqueue.h>
#include <dud/utils/futures.h>

#include <QDebug>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>
#include <exception>
#include <numeric>

namespace dud::core {

namespace {

// Runs `change` on each row; a row refused leaves the others to be tried. The first refusal is
// returned, to be told once the changes made are announced.
template <class Change>
std::exception_ptr eachRow(const std::vector<int>& rows, Change change)
{
    // Only table refusals are held back; any other exception ends the loop and leaves at once.
    std::exception_ptr refused;
    for (int row : rows) {
        try {
            change(row);
        } catch (const SegmentTableRefusal&) {
            if (!refused)
                refused = std::current_exception();
        }
    }
    return refused;
}

} // namespace

SegmentController::SegmentController(const devices::DeviceConstraints& constraints,
                                     runners::TaskQueue* taskQueue)
    : m_constraints(constraints), m_taskQueue(taskQueue),
      m_power(new PowerSelector(constraints, taskQueue, this)), m_sharedIfbw(constraints.defaultIfbw()),
      m_powerValidator(constraints)
{
    // The table starts with one row and removeAt() keeps the last one, so code here can count on a
    // row being present.
    m_segments.push_back(defaultSegment());
    m_totalPointsCount = m_segments.front().points;

    // The shared value is announced in any case, but the sweep configuration counts as changed
    // only while the rows use the shared power.
    connect(m_power, &PowerSelector::valueChanged, this, [this] {
        emit sharedPowerChanged();
        if (m_powerSharingEnabled)
            emit configurationChanged(IStimulus::Parameters);
    });
    auto parameters = [this] {
        if (m_powerSharingEnabled)
            emit configurationChanged(IStimulus::Parameters);
    };
    connect(m_power, &PowerSelector::portPowersChanged, this, parameters);
    connect(m_power, &PowerSelector::portSlopesChanged, this, parameters);
    connect(m_power, &PowerSelector::portCoupledChanged, this, parameters);
    connect(m_power, &PowerSelector::slopeChanged, this, parameters);
    connect(m_power, &PowerSelector::slopeEnabledChanged, this, parameters);
}

SegmentController::~SegmentController() = default;

SegmentData SegmentController::defaultSegment() const
{
    const auto range = m_constraints.frequencyRange();
    return {range.min,
            range.max,
            2,
            m_constraints.defaultIfbw(),
            m_constraints.defaultPower(),
            m_constraints.delayRange().min};
}

std::optional<SegmentData> SegmentController::segment(int row) const
{
    if (!isValidRow(row))
        return std::nullopt;
    return at(row);
}

int SegmentController::availablePointsCount() const
{
    // New limits below the current total would make this negative; no edit may then add points.
    return std::max(0, m_constraints.pointsRange().max - m_totalPointsCount);
}

double SegmentController::sharedPower() const
{
    return m_power->value();
}

Seconds SegmentController::approximateSweepTime() const
{
    double total = 0.0;
    for (const auto& row : m_segments) {
        // A shared value replaces the row's own for every row. Each row is summed in milliseconds:
        // 100 points at an ifbw of 100 with a delay of 0.01 s take 100 * (11.8 + 10) / 1000 = 2.18
        // s. A row with a null ifbw is left out, since it would divide by zero.
        const double ifbw = m_ifbwSharingEnabled ? m_sharedIfbw : row.ifbw;
        const double delay = m_delaySharingEnabled ? m_sharedDelay.count() : row.delay;
        if (qFuzzyIsNull(ifbw))
            continue;
        total += row.points * (1180.0 / ifbw + 1000.0 * delay) / 1000.0;
    }
    return Seconds{total};
}

SegmentController::Snapshot SegmentController::createSnapshot() const
{
    Snapshot s = createSettingsSnapshot();
    s.segments = m_segments;
    return s;
}

SegmentController::Snapshot SegmentController::createSettingsSnapshot() const
{
    Snapshot s;
    s.powerSharingEnabled = m_powerSharingEnabled;
    s.ifbwSharingEnabled = m_ifbwSharingEnabled;
    s.delaySharingEnabled = m_delaySharingEnabled;
    // A shared value is recorded only while its sharing is on. An empty one tells
    // loadSnapshotImpl() to keep the value it has.
    if (m_powerSharingEnabled)
        s.sharedPower = m_power->value();
    if (m_ifbwSharingEnabled)
        s.sharedIfbw = m_sharedIfbw;
    if (m_delaySharingEnabled)
        s.sharedDelay = m_sharedDelay;
    s.powerConfiguration = m_power->snapshot();
    return s;
}

void SegmentController::updateConstraints(const devices::DeviceConstraints& constraints)
{
    // The snapshot is taken under the old constraints, and the constraints, the validator and the
    // power selector are all replaced before it is loaded again, because the clamping done by the
    // load reads them.
    Snapshot s = createSnapshot();
    m_constraints = constraints;
    m_powerValidator = PowerValidator(constraints);
    m_power->updateConstraints(constraints);
    try {
        // A refusal is thrown before the load changes any member, which is why catching it here
        // leaves a consistent table.
        loadSnapshotImpl(std::move(s));
    } catch (const SegmentTableRefusal& refusal) {
        // The rows stay as they were; the new analyzer clamps them when they are swept.
        qWarning().noquote() << "The segment table was kept as it was for the new analyzer:" << refusal.what();
    }
    // The shared values must be ones the new analyzer offers, even when sharing is off (they are
    // sent once it is switched on) or when the rows could not be re-applied.
    const double ifbw = clampIfbw(m_sharedIfbw);
    // The load above does not clamp the shared ifbw and delay: the snapshot carries the very
    // values already held, and it acts only on a difference. They are therefore fitted to the new
    // lists and ranges here, and signals go out only if that moved them.
    const Seconds delay{clampDelay(m_sharedDelay.count())};
    const bool ifbwChanged = ifbw != m_sharedIfbw;
    const bool delayChanged = delay != m_sharedDelay;
    m_sharedIfbw = ifbw;
    m_sharedDelay = delay;
    if (ifbwChanged)
        emit sharedIfbwChanged();
    if (delayChanged)
        emit sharedDelayChanged();
    if ((ifbwChanged && m_ifbwSharingEnabled) || (delayChanged && m_delaySharingEnabled))
        emit configurationChanged(IStimulus::Parameters);
    emit constraintsChanged();
}

QFuture<void> SegmentController::enqueue(std::function<void()> work)
{
    return m_taskQueue->appendFuncAsTask(std::move(work), runners::use_future);
}

QFuture<void> SegmentController::requestUpdateSegment(int row, SegmentData data)
{
    return enqueue([this, row, data]() mutable {
        // The row is checked when the task runs and not when it is requested, because tasks queued
        // earlier may have removed rows.
        if (!isValidRow(row))
            return;
        // The neighbours bound the row, so an edit cannot make rows overlap. The range is present
        // because the row has just been found valid.
        const auto limits = allowedFrequencyRange(m_segments, row, m_constraints);
        clampFrequency(data, *limits);
        data.points = clampPointsCount(data.points, at(row).points);
        // The new total is the present one with this row's points exchanged: 300 points with a row
        // going from 101 to 201 gives 400. A refusal leaves the task here, before the row is
        // touched. The sum is 64 bits wide so that it cannot overflow an int.
        admitTotal(qint64(m_totalPointsCount) - at(row).points + data.points);
        data.ifbw = clampIfbw(data.ifbw);
        data.power = clampPower(data.power);
        data.delay = clampDelay(data.delay);
        const int flags = commitChanges(row, data);
        // A new range or count moves the axis points; anything else is announced as Parameters.
        emit configurationChanged((flags & (FrequencyRange | PointsCount)) ? IStimulus::Abscissa
                                                                           : IStimulus::Parameters);
    });
}

QFuture<void> SegmentController::requestAddSegmentsAfter(std::vector<int> rows)
{
    if (rows.empty())
        return utils::canceledFuture();
    return enqueue([this, rows = std::move(rows)] {
        // The rows come in descending order, so a row inserted after one of them does not shift
        // those still to be handled. With rows 1 and 3, the addition after 3 leaves row 1 where it
        // was.
        const auto list = operableIndices(rows);
        const std::exception_ptr refused = eachRow(list, [this](int row) { addSegmentAfter(row); });
        // The signal precedes the rethrow, so that listeners learn of the rows that were added
        // even when another was refused.
        if (!list.empty())
            emit configurationChanged(IStimulus::Abscissa);
        if (refused)
            std::rethrow_exception(refused);
    });
}

QFuture<void> SegmentController::requestRemoveSegments(std::vector<int> rows)
{
    return enqueue([this, rows = std::move(rows)] {
        const auto list = operableIndices(rows);
        // Working from the highest row down keeps the lower indices valid while rows are erased.
        for (int row : list)
            removeAt(row);
        if (list.empty())
            return;
        // A lone row can need more points than a row in a longer table; makeApplicable() asks for
        // 2 instead of 1. Going through commitChanges() keeps the total in step.
        if (m_segments.size() == 1) {
            SegmentData data = at(0);
            data.points = clampPointsCount(data.points, data.points);
            commitChanges(0, data);
        }
        emit configurationChanged(IStimulus::Abscissa);
    });
}

QFuture<void> SegmentController::requestSplitSegments(std::vector<int> rows)
{
    if (rows.empty())
        return utils::canceledFuture();
    return enqueue([this, rows = std::move(rows)] {
        const auto list = operableIndices(rows);
        // MiddleSplit makes splitSegment() use each row's own midpoint. The descending order
        // matters as in requestAddSegmentsAfter(), since each split inserts a row.
        const std::exception_ptr refused = eachRow(list, [this](int row) { splitSegment(row, MiddleSplit); });
        if (!list.empty())
            emit configurationChanged(IStimulus::Abscissa);
        if (refused)
            std::rethrow_exception(refused);
    });
}

QFuture<void> SegmentController::requestSplitSegment(int row, double frequency)
{
    return enqueue([this, row, frequency] {
        // A refused split throws from here with the table unchanged, so the signal below is not
        // sent.
        splitSegment(row, frequency);
        emit configurationChanged(IStimulus::Abscissa);
    });
}

QFuture<void> SegmentController::requestAssignSegments(std::vector<SegmentData> segments)
{
    return enqueue([this, segments = std::move(segments)] {
        // Rows that cannot be made to fit are dropped without an exception, unlike in
        // loadSnapshotImpl(), and rows equal to the present ones after clamping raise no signal.
        // The comparison uses the clamped rows, so a request that differs only beyond the limits
        // also counts as equal.
        auto r = makeApplicable(segments);
        if (!r || r->segments == m_segments)
            return;
        // Admission has to come before the assignments, since it compares the new total with the
        // one still stored and may throw.
        admitTotal(r->totalPointsCount);
        m_totalPointsCount = r->totalPointsCount;
        m_segments = std::move(r->segments);
        emit segmentsSetReset();
        emit configurationChanged(IStimulus::Abscissa);
    });
}

QFuture<void> SegmentController::requestLoadSnapshot(Snapshot snapshot)
{
    if (snapshot.segments.empty())
        return utils::canceledFuture();
    // Weighed now and held until the task has taken the rows (or has been dropped).
    SweepAdmission admission;
    try {
        // The rows are weighed on the caller's side, so a table that is too large fails at once
        // without being queued. The task weighs them again in loadSnapshotImpl(), against the
        // limits and total of that moment.
        admission = admitTotal(applicableTotal(snapshot.segments));
    } catch (const SegmentTableRefusal&) {
        return QtFuture::makeExceptionalFuture<void>(std::current_exception());
    }
    return enqueue([this, snapshot = std::move(snapshot), hold = admission.hold()]() mutable {
        loadSnapshotImpl(std::move(snapshot));
    });
}

QFuture<void> SegmentController::requestSetPowerSharingEnabled(bool enabled)
{
    return enqueue([this, enabled] {
        // The comparison is made inside the task, so it sees the result of requests queued before
        // it. The rows keep their own power while sharing is on, and it is there again when
        // sharing is switched off.
        if (enabled == m_powerSharingEnabled)
            return;
        m_powerSharingEnabled = enabled;
        emit powerSharingEnabledChanged();
        emit configurationChanged(IStimulus::Parameters);
    });
}

QFuture<void> SegmentController::requestSetIfbwSharingEnabled(bool enabled)
{
    return enqueue([this, enabled] {
        if (enabled == m_ifbwSharingEnabled)
            return;
        m_ifbwSharingEnabled = enabled;
        emit ifbwSharingEnabledChanged();
        emit configurationChanged(IStimulus::Parameters);
    });
}

QFuture<void> SegmentController::requestSetDelaySharingEnabled(bool enabled)
{
    return enqueue([this, enabled] {
        if (enabled == m_delaySharingEnabled)
            return;
        m_delaySharingEnabled = enabled;
        emit delaySharingEnabledChanged();
        emit configurationChanged(IStimulus::Parameters);
    });
}

QFuture<void> SegmentController::requestSetSharedIfbw(double ifbw)
{
    return enqueue([this, ifbw] {
        // The value is clamped before it is compared, so a request that lands on the ifbw already
        // in use raises no signal.
        const double v = clampIfbw(ifbw);
        if (v == m_sharedIfbw)
            return;
        m_sharedIfbw = v;
        emit sharedIfbwChanged();
        emit configurationChanged(IStimulus::Parameters);
    });
}

QFuture<void> SegmentController::requestSetSharedDelay(Seconds delay)
{
    return enqueue([this, delay] {
        const double v = clampDelay(delay.count());
        if (v == m_sharedDelay.count())
            return;
        m_sharedDelay = Seconds{v};
        emit sharedDelayChanged();
        emit configurationChanged(IStimulus::Parameters);
    });
}

QFuture<void> SegmentController::requestSetSharedPower(double power)
{
    // The selector queues the change itself; its signals come back through the connections made in
    // the constructor.
    return m_power->requestSetPower(power);
}

std::optional<utils::Range<double>>
SegmentController::allowedFrequencyRange(std::span<const SegmentData> rows, int row,
                                         const devices::DeviceConstraints& c)
{
    if (rows.empty() || row < 0 || static_cast<std::size_t>(row) >= rows.size())
        return std::nullopt;
    // The row may use the device range, narrowed to the previous row's stop and the next row's
    // start. Between rows 100-200 and 500-600 it may span 200 to 500. A neighbour's end that is
    // not a number sets no bound, because clampFrequency() could not compare against it. The rows
    // are a parameter so that makeApplicable() can use this on rows not yet in the table.
    StimulusBand band(c.frequencyRange());
    if (row > 0 && !std::isnan(rows[static_cast<std::size_t>(row) - 1].stop))
        band.setStart(rows[static_cast<std::size_t>(row) - 1].stop);
    if (static_cast<std::size_t>(row) + 1 < rows.size() &&
        !std::isnan(rows[static_cast<std::size_t>(row) + 1].start))
        band.setStop(rows[static_cast<std::size_t>(row) + 1].start);
    return utils::Range<double>{band.start, band.stop};
}

void SegmentController::clampFrequency(SegmentData& data, const utils::Range<double>& limits)
{
    // A value that is not a number (from a file or a client) takes the nearest sensible limit.
    const double start = std::isnan(data.start) ? limits.min : data.start;
    // The start is settled first and then serves as the lower bound of the stop, so the start
    // never ends up above the stop. With limits 200 to 500, a row of 150 to 180 becomes 200 to
    // 200.
    const double newStart = start > limits.max ? limits.max : (start < limits.min ? limits.min : start);
    const double stop = std::isnan(data.stop) ? newStart : data.stop;
    data.stop = stop > limits.max ? limits.max : (stop < newStart ? newStart : stop);
    data.start = newStart;
}

int SegmentController::clampPointsCount(int value, int current) const
{
    // The row may keep its own points and take all that are free. With a limit of 1000, a total of
    // 900 and 100 points in this row, the upper bound is 200, so a request for 500 gives 200. The
    // last step keeps at least one point whatever the limits are.
    const int hi = current + availablePointsCount();
    const int result = value > hi ? hi : (value < minimalPointsCount() ? minimalPointsCount() : value);
    return std::max(result, 1);
}

SweepAdmission SegmentController::admitTotal(qint64 total) const
{
    // No more points than the table has now: nothing to weigh (rows kept from a larger analyzer
    // may have more than this one sweeps; they can still be edited).
    if (total <= m_totalPointsCount)
        return true;
    // The device limit is tested before the memory check, so a table the analyzer cannot sweep is
    // refused for that reason and never asks for memory.
    if (total > m_constraints.pointsRange().max)
        throw SegmentTableRefusal(SegmentTableRefusal::Reason::TooManyPoints,
                                  "the table has " + std::to_string(total) + " points, more than the " +
                                      std::to_string(m_constraints.pointsRange().max) + " the analyzer sweeps");
    // The admission is returned because it can carry a hold on what was granted.
    // requestLoadSnapshot() keeps that hold; the other callers here only need the absence of an
    // exception.
    SweepAdmission admission = admitsGrowth(m_growthCheck, SweepGrowth{total});
    if (admission)
        return admission;
    // Refused bytes of zero or less mean that there is no sum to set against a limit, so the
    // message speaks of missing memory instead of a budget.
    if (admission.refusedBytes() <= 0)
        throw SegmentTableRefusal(SegmentTableRefusal::Reason::NoMemory,
                                  "the table's " + std::to_string(total) +
                                      " points need memory the program has not got now");
    // Rounds up to whole MiB, so one byte over 1 MiB reads as 2 and a small excess is not shown as
    // nothing.
    const auto mib = [](qint64 bytes) { return std::to_string((bytes + (qint64(1) << 20) - 1) >> 20); };
    throw SegmentTableRefusal(SegmentTableRefusal::Reason::OverBudget,
                              "the table's " + std::to_string(total) + " points would take the sweeps of all channels to " +
                                  mib(admission.refusedBytes()) + " MiB together, more than the " +
                                  mib(admission.limitBytes()) +
                                  " MiB they may take; fewer channels, traces or points need less");
}

qint64 SegmentController::applicableTotal(std::span<const SegmentData> rows) const
{
    // As makeApplicable clamps each row's points.
    const qint64 minimal = rows.size() < 2 ? 2 : 1;
    // std::clamp needs its upper bound to be no lower than its lower one, so a device limit below
    // the minimum is raised to it. For two rows with 0 and 50 points the total is 1 + 50 = 51,
    // provided the limit is at least 50.
    const qint64 maximum = std::max<qint64>(m_constraints.pointsRange().max, minimal);
    qint64 total = 0;
    for (const SegmentData& row : rows)
        total += std::clamp<qint64>(row.points, minimal, maximum);
    return total;
}

double SegmentController::clampIfbw(double value) const
{
    // Only listed ifbw values are used, so a request takes the nearest entry.
    return nearestListValue(m_constraints.ifbwValues(), value);
}

double SegmentController::clampPower(double value) const
{
    return m_powerValidator.validate(value);
}

double SegmentController::clampDelay(double value) const
{
    return roundDelay(value, m_constraints.delayResolution(), m_constraints.delayRange());
}

int SegmentController::commitChanges(int row, const SegmentData& data)
{
    // Callers clamp the data and have the total admitted beforehand; this step only compares and
    // stores. The old row is held by reference, so the flags and the change in the total have to
    // be worked out before the row is overwritten. A row going from 101 to 51 points moves the
    // total by -50.
    const SegmentData& old = m_segments[static_cast<std::size_t>(row)];
    int flags = NoChanges;
    if (data.start != old.start || data.stop != old.stop)
        flags |= FrequencyRange;
    if (data.points != old.points)
        flags |= PointsCount;
    if (data.ifbw != old.ifbw)
        flags |= Ifbw;
    if (data.power != old.power)
        flags |= Power;
    if (data.delay != old.delay)
        flags |= Delay;
    if (flags == NoChanges)
        return flags;
    if (flags & PointsCount)
        m_totalPointsCount += data.points - old.points;
    m_segments[static_cast<std::size_t>(row)] = data;
    emit segmentUpdated(row);
    return flags;
}

void SegmentController::insertSegment(int row, const SegmentData& data)
{
    // An index equal to the size is accepted and appends the row. Admission of the points is the
    // caller's task.
    if (row < 0 || static_cast<std::size_t>(row) > m_segments.size())
        return;
    m_totalPointsCount += data.points;
    m_segments.insert(m_segments.begin() + row, data);
    emit segmentAdded(row);
}

void SegmentController::removeAt(int row)
{
    // The last row stays, so the table is never emptied by a removal.
    if (!isValidRow(row) || m_segments.size() < 2)
        return;
    // This signal goes out while the row can still be read; the points are also subtracted before
    // the erase, which would put another row at this index.
    emit segmentAboutToBeRemoved(row);
    m_totalPointsCount -= at(row).points;
    m_segments.erase(m_segments.begin() + row);
    emit segmentRemoved(row);
}

void SegmentController::addSegmentAfter(int row)
{
    if (!isValidRow(row))
        return;
    // The new row fills the space up to the next row's start, or to the end of the device range
    // after the last row. It takes as many points as this row has, or as many as are free: after a
    // row of 100-200 with 101 points, with the next row at 300 and 50 points free, it becomes
    // 200-300 with 50 points. With no points free nothing is added.
    const SegmentData current = at(row);
    const int n = std::min(availablePointsCount(), current.points);
    if (n < 1)
        return;
    admitTotal(qint64(m_totalPointsCount) + n);
    const double stop = isValidRow(row + 1) ? at(row + 1).start : m_constraints.frequencyRange().max;
    insertSegment(row + 1, {current.stop, stop, n, current.ifbw, current.power, current.delay});
}

void SegmentController::splitSegment(int row, SplitPosition where)
{
    if (!isValidRow(row))
        return;
    // This is a copy because the row's stop is overwritten below, while the second part still
    // needs the original one.
    const SegmentData current = at(row);
    const double f = std::holds_alternative<double>(where) ? std::get<double>(where)
                                                           : std::midpoint(current.start, current.stop);
    // Written as a negated test so that a frequency that is not a number is turned away too, as is
    // one outside the row.
    if (!(current.start <= f && f <= current.stop))
        return;
    // The first part keeps all its points and the second gets up to as many again, so a split adds
    // points to the table. A row of 100-200 with 101 points split at 150 becomes 100-150 and
    // 150-200 with 101 each, if that many are free.
    const int n = std::min(availablePointsCount(), current.points);
    if (n < 1)
        return;
    // Admission comes before the first part is shortened; a refusal after that would leave the row
    // cut with its second part missing.
    admitTotal(qint64(m_totalPointsCount) + n);
    SegmentData first = current;
    first.stop = f;
    commitChanges(row, first);
    insertSegment(row + 1, {f, current.stop, n, current.ifbw, current.power, current.delay});
}

std::vector<int> SegmentController::operableIndices(std::vector<int> rows) const
{
    // Invalid rows are dropped and the rest sorted from high to low, the order the callers need to
    // insert or erase without shifting rows still to come. Repeated indices are kept.
    std::erase_if(rows, [this](int row) { return !isValidRow(row); });
    std::stable_sort(rows.begin(), rows.end(), std::greater<>());
    return rows;
}

std::optional<SegmentController::ApplicableResult>
SegmentController::makeApplicable(std::vector<SegmentData> rows) const
{
    if (rows.empty())
        return std::nullopt;
    // A lone row needs two points, while one is enough for a row in a longer table.
    // applicableTotal() has to follow the same bounds, or the early check in requestLoadSnapshot()
    // would weigh another total.
    const int minimal = rows.size() < 2 ? 2 : 1;
    const int maximum = m_constraints.pointsRange().max;
    // More rows than points allowed can never fit (every row has a point).
    if (rows.size() > static_cast<std::size_t>(std::max(maximum, 0)))
        return std::nullopt;
    std::int64_t total = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SegmentData& row = rows[i];
        row.points = row.points > maximum ? maximum : (row.points < minimal ? minimal : row.points);
        total += row.points;
        // Rows are settled from first to last: each is bounded by the stop already clamped in the
        // row before it and by the start of the next row as it was given. This order carries a
        // correction forward through the table.
        clampFrequency(row, *allowedFrequencyRange(rows, static_cast<int>(i), m_constraints));
        row.power = clampPower(row.power);
        row.ifbw = clampIfbw(row.ifbw);
        row.delay = clampDelay(row.delay);
    }
    // Each row can fit while the sum does not: three rows of 500 points pass a limit of 1000 one
    // by one, but their 1500 together give no result.
    if (total < minimal || total > maximum)
        return std::nullopt;
    return ApplicableResult{static_cast<int>(total), std::move(rows)};
}

void SegmentController::loadSnapshotImpl(Snapshot snapshot)
{
    // The rows are taken, not copied: a long table is made applicable in place.
    const std::size_t rows = snapshot.segments.size();
    auto r = makeApplicable(std::move(snapshot.segments));
    if (!r)
        throw SegmentTableRefusal(SegmentTableRefusal::Reason::TooManyPoints,
                                  "the table's " + std::to_string(rows) + " rows have more points than the " +
                                      std::to_string(m_constraints.pointsRange().max) + " the analyzer sweeps");
    // This is the last step that refuses the table. Nothing has been changed so far, which
    // updateConstraints() relies on when it keeps its old rows.
    admitTotal(r->totalPointsCount);
    const bool oldPowerSharing = m_powerSharingEnabled;
    m_powerSharingEnabled = snapshot.powerSharingEnabled;

    const PowerConfiguration before = m_power->snapshot();
    PowerConfiguration config = before;
    // A configuration equal to a default one counts as not given, so the selector's present one is
    // kept. A shared power in the snapshot then overrides the power from either source.
    if (!(snapshot.powerConfiguration == PowerConfiguration{}))
        config = snapshot.powerConfiguration;
    if (snapshot.sharedPower)
        config.power = *snapshot.sharedPower;
    {
        // Without the blocker, the connections made in the constructor would announce a new
        // configuration while the ifbw, delay and rows are still the old ones. The signals due are
        // sent at the end instead.
        const QSignalBlocker blocker(m_power);
        m_power->loadSnapshot(config);
    }
    // The selector is read again, so the comparison uses what it took over and not what was asked
    // for.
    const PowerConfiguration after = m_power->snapshot();
    const bool powerValueChanged = std::abs(before.power - after.power) > 1e-12;
    const bool powerConfigurationChanged = !(before == after);

    const bool oldIfbwSharing = m_ifbwSharingEnabled;
    m_ifbwSharingEnabled = snapshot.ifbwSharingEnabled;
    bool ifbwChanged = false;
    if (snapshot.sharedIfbw && *snapshot.sharedIfbw != m_sharedIfbw) {
        m_sharedIfbw = clampIfbw(*snapshot.sharedIfbw);
        ifbwChanged = true;
    }
    const bool oldDelaySharing = m_delaySharingEnabled;
    m_delaySharingEnabled = snapshot.delaySharingEnabled;
    bool delayChanged = false;
    if (snapshot.sharedDelay && *snapshot.sharedDelay != m_sharedDelay) {
        m_sharedDelay = Seconds{clampDelay(snapshot.sharedDelay->count())};
        delayChanged = true;
    }
    // The comparison uses the clamped rows. If they are equal, the stored rows and total both
    // stay, and no reset is announced.
    const bool rowsReplaced = r->segments != m_segments;
    if (rowsReplaced) {
        m_segments = std::move(r->segments);
        m_totalPointsCount = r->totalPointsCount;
    }

    // All members are set by now, so a slot called by any of these signals sees the whole new
    // state.
    const bool powerSwitch = oldPowerSharing != m_powerSharingEnabled;
    const bool ifbwSwitch = oldIfbwSharing != m_ifbwSharingEnabled;
    const bool delaySwitch = oldDelaySharing != m_delaySharingEnabled;
    if (powerSwitch)
        emit powerSharingEnabledChanged();
    if (powerValueChanged)
        emit sharedPowerChanged();
    if (ifbwSwitch)
        emit ifbwSharingEnabledChanged();
    if (ifbwChanged)
        emit sharedIfbwChanged();
    if (delaySwitch)
        emit delaySharingEnabledChanged();
    if (delayChanged)
        emit sharedDelayChanged();

    // One configurationChanged at most is sent per load: replaced rows are announced as Abscissa,
    // and changed switches or shared values add no second signal to it.
    if (rowsReplaced) {
        emit segmentsSetReset();
        emit configurationChanged(IStimulus::Abscissa);
    } else if (powerSwitch || ifbwSwitch || delaySwitch || powerConfigurationChanged || ifbwChanged ||
               delayChanged) {
        emit configurationChanged(IStimulus::Parameters);
    }
}

} // namespace dud::core

#include <dud/core/stimulus/moc_segmentcontroller.cpp>
