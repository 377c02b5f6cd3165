/*
 * Holds the point count, frequency, bandwidth and delay shared by sweeps at a fixed frequency. A
 * request queues a task, the task calls the matching setter, and the setter fits the value to the
 * constraints, stores it and emits its own signal. The request then emits configurationChanged
 * only if the setter returned true. Derived classes hook in through timingChanged() and
 * reapplySettings().
 */
#include <dud/core/stimulus/fixedfrequencysweepcontroller.h>

#include <dud/core/stimulus/comparisons.h>
#include <dud/core/stimulus/nearestlistindex.h>
#include <dud/runners/taskqueue.h>
#include <dud/utils/futures.h>

namespace dud::core {

// The initial settings are stored as given, without passing through the setters, so the caller has
// to supply values that already fit the constraints.
FixedFrequencySweepController::FixedFrequencySweepController(const devices::DeviceConstraints& constraints,
                                                             runners::TaskQueue* taskQueue,
                                                             const Settings& initial,
                                                             IStimulus::ConfigurationChange timingChange)
    : m_constraints(constraints), m_taskQueue(taskQueue), m_settings(initial), m_timingChange(timingChange)
{}

QFuture<void> FixedFrequencySweepController::enqueue(std::function<void()> change)
{
    return m_taskQueue->appendFuncAsTask(std::move(change), runners::use_future);
}

// Only growth needs admission. With 201 points set, a request for 1001 is put to the growth check,
// while one for 101 is queued directly. A refusal returns a canceled future and queues nothing.
QFuture<void> FixedFrequencySweepController::requestSetPointCount(int count)
{
    SweepAdmission admission;
    if (const int n = clampPointCount(count, m_constraints.pointsRange());
        n > m_settings.pointCount && !(admission = admitsGrowth(m_growthCheck, SweepGrowth{n})))
        return utils::canceledFuture();
    // The points stay weighed until they are taken (or the task dropped).
    return enqueue([this, count, hold = admission.hold()] {
        // The original count is clamped again here, because the constraints may have changed since
        // the request was queued.
        if (setPointCount(count))
            emit configurationChanged(IStimulus::Abscissa);
    });
}

QFuture<void> FixedFrequencySweepController::requestSetFrequency(double frequency)
{
    return enqueue([this, frequency] {
        if (setFrequency(frequency))
            emit configurationChanged(IStimulus::Parameters);
    });
}

QFuture<void> FixedFrequencySweepController::requestSetIfbw(double ifbw)
{
    return enqueue([this, ifbw] {
        // Which kind of change a timing setting causes is chosen at construction; the continuous
        // wave controller passes Abscissa because its axis is the sweep time.
        if (setIfbw(ifbw))
            emit configurationChanged(m_timingChange);
    });
}

QFuture<void> FixedFrequencySweepController::requestSetDelay(Seconds delay)
{
    return enqueue([this, delay] {
        if (setDelay(delay))
            emit configurationChanged(m_timingChange);
    });
}

bool FixedFrequencySweepController::setPointCount(int count)
{
    const int n = clampPointCount(count, m_constraints.pointsRange());
    if (n == m_settings.pointCount)
        return false;
    m_settings.pointCount = n;
    emit pointsCountChanged();
    timingChanged();
    return true;
}

bool FixedFrequencySweepController::setFrequency(double frequency)
{
    // NaN is replaced by the lower limit. It never compares equal, so once stored it would make
    // the check below report a change on every call.
    const double f = std::isnan(frequency) ? m_constraints.frequencyRange().min
                                           : clampTo(frequency, m_constraints.frequencyRange());
    if (f == m_settings.frequency)
        return false;
    m_settings.frequency = f;
    emit frequencyChanged();
    return true;
}

bool FixedFrequencySweepController::setIfbw(double ifbw)
{
    // Without a list of bandwidths there is nothing to choose from, and the current one is kept.
    if (m_constraints.ifbwValues().isEmpty())
        return false;
    // Picks the closest supported bandwidth: with 100 and 1000 available, 400 becomes 100. The
    // search expects the list in ascending order.
    const double v = nearestListValue(m_constraints.ifbwValues(), ifbw);
    if (v == m_settings.ifbw)
        return false;
    m_settings.ifbw = v;
    emit ifbwChanged();
    timingChanged();
    return true;
}

bool FixedFrequencySweepController::setDelay(Seconds delay)
{
    const double r = roundDelay(delay.count(), m_constraints.delayResolution(), m_constraints.delayRange());
    if (isNearlyEqual(r, m_settings.delay.count()))
        return false;
    m_settings.delay = Seconds{r};
    emit delayChanged();
    timingChanged();
    return true;
}

void FixedFrequencySweepController::updateConstraints(const devices::DeviceConstraints& constraints)
{
    // The order matters: reapplySettings() reads the new constraints, and constraintsChanged comes
    // last so that its receivers find settings already fitted to them.
    m_constraints = constraints;
    reapplySettings();
    emit constraintsChanged();
}

} // namespace dud::core

#include <dud/core/stimulus/moc_fixedfrequencysweepcontroller.cpp>
