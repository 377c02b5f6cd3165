/*
 * Keeps the subscribers of each measure parameter, passes abscissa and data changes on to them,
 * and records which points have been measured. A data change is first recorded by markMeasured and
 * then told, so a subscriber that asks for its state during the call sees the new one. Measured
 * points are kept as sorted, joined runs, once per subscriber and once per parameter, and a
 * finished record shrinks to an entry in a set. m_measuredMutex guards these records, not the
 * subscriber table.
 */
#include <dud/core/channels/measurementdatastorage.h>

#include <dud/utils/futures.h>

#include <netcalc/network/iabscissa.h>

#include <QFutureWatcher>
#include <QPromise>

#include <algorithm>
#include <atomic>
#include <limits>

namespace dud::core {

void MeasurementDataStorage::subscribe(const MeasureParameter& parameter, IPostProcessing* subscriber)
{
    const auto keys = findKeysContainingSubscriber(subscriber);
    // A repeated subscription changes nothing: the count stays, and so does the record of measured
    // points.
    if (std::find(keys.begin(), keys.end(), parameter) != keys.end())
        return;
    if (!canSubscribe(parameter, subscriber))
        return;
    // A new subscription holds no data of its own until a sweep delivers it.
    forgetMeasured(subscriber, true);
    auto& list = m_subscribers[parameter];
    list.push_back(subscriber);
    const int n = static_cast<int>(list.size());
    // Reports the count before and after, so the first subscriber of a parameter gives 0 and 1.
    subscribersCountChanged(parameter, n - 1, n);
}

void MeasurementDataStorage::unsubscribe(IPostProcessing* subscriber)
{
    forgetMeasured(subscriber, false);
    // Erasing a map entry inside the loop would invalidate the loop's iterator, so emptied
    // parameters are collected and erased afterwards.
    std::vector<MeasureParameter> emptied;
    // Count changes are reported after the walk so that a reaction cannot disturb it.
    std::vector<std::pair<MeasureParameter, int>> changes;
    for (auto& [parameter, list] : m_subscribers) {
        const auto it = std::find(list.begin(), list.end(), subscriber);
        if (it == list.end())
            continue;
        list.erase(it);
        if (list.empty())
            emptied.push_back(parameter);
        changes.emplace_back(parameter, static_cast<int>(list.size()));
    }
    for (const auto& parameter : emptied)
        m_subscribers.erase(parameter);
    // n is the count after the removal: when the last subscriber leaves, the call reports 1 and 0.
    for (const auto& [parameter, n] : changes)
        subscribersCountChanged(parameter, n + 1, n);
}

void MeasurementDataStorage::subscribersCountChanged(const MeasureParameter&, int, int) {}

// The span views the stored list, so it must not be used after a subscription to this parameter
// has been added or removed.
std::span<IPostProcessing* const> MeasurementDataStorage::subscribers(const MeasureParameter& parameter) const
{
    const auto it = m_subscribers.find(parameter);
    if (it == m_subscribers.end())
        return {};
    return {it->second.data(), it->second.size()};
}

std::vector<MeasureParameter>
MeasurementDataStorage::findKeysContainingSubscriber(const IPostProcessing* subscriber) const
{
    std::vector<MeasureParameter> keys;
    for (const auto& [parameter, list] : m_subscribers) {
        if (std::find(list.begin(), list.end(), subscriber) != list.end())
            keys.push_back(parameter);
    }
    return keys;
}

namespace {
// Calls the subscribers of each parameter that passes the filter and combines their futures into
// one. A subscriber listed under two matching parameters is called twice.
template <class Filter, class Call>
QFuture<void> notifyWhere(const std::unordered_map<MeasureParameter, std::vector<IPostProcessing*>>& table,
                          Filter filter, Call call)
{
    std::vector<QFuture<void>> futures;
    // A subscriber may unsubscribe while it is told: walk a copy.
    std::vector<IPostProcessing*> targets;
    for (const auto& [parameter, list] : table) {
        if (filter(parameter))
            targets.insert(targets.end(), list.begin(), list.end());
    }
    futures.reserve(targets.size());
    for (IPostProcessing* subscriber : targets)
        futures.push_back(call(subscriber));
    return utils::whenAllFinished(futures);
}
} // namespace

MeasurementDataStorage::DataState MeasurementDataStorage::dataState(const IPostProcessing* subscriber) const
{
    const std::lock_guard lock(m_measuredMutex);
    const auto it = m_epochs.find(subscriber);
    // Someone who is not subscribed gets a default state.
    if (it == m_epochs.end())
        return {};
    DataState state{it->second.first, m_measured.contains(subscriber), it->second.second};
    if (state.measured) {
        // Stands for all points, so a comparison with any point number holds without knowing the
        // abscissa's size.
        state.measuredPoints = std::numeric_limits<int>::max();
    } else if (const auto runs = m_partlyMeasured.find(subscriber);
               runs != m_partlyMeasured.end() && !runs->second.empty() && runs->second.front().first <= 0) {
        // The runs are sorted and joined: the first one from point 0 on is what is measured there.
        state.measuredPoints = runs->second.front().second;
    }
    return state;
}

MeasurementDataStorage::ValuesState
MeasurementDataStorage::valuesState(const MeasureParameter& parameter) const
{
    const std::lock_guard lock(m_measuredMutex);
    return {m_measuredValues.contains(parameter), m_valuesReset};
}

quint64 MeasurementDataStorage::valuesGeneration() const
{
    const std::lock_guard lock(m_measuredMutex);
    return m_valuesGeneration;
}

namespace {
// Adds the run [begin, end) to sorted, joined runs; true once they hold every point of `count`.
bool addRun(std::vector<std::pair<int, int>>& runs, int begin, int end, int count)
{
    // The new run joins those it meets or touches.
    auto it = std::lower_bound(runs.begin(), runs.end(), begin,
                               [](const std::pair<int, int>& run, int first) { return run.second < first; });
    // From it to stop are the runs that the new one meets or touches. Adding [10, 20) to [0, 10)
    // and [20, 30) takes in both and leaves [0, 30), which completes a count of 30.
    auto stop = it;
    while (stop != runs.end() && stop->first <= end) {
        begin = std::min(begin, stop->first);
        end = std::max(end, stop->second);
        ++stop;
    }
    // erase returns the place where the joined runs stood, so inserting there keeps the order.
    runs.insert(runs.erase(it, stop), std::pair(begin, end));
    return count > 0 && runs.front().first <= 0 && runs.front().second >= count;
}
} // namespace

void MeasurementDataStorage::markMeasured(const MeasureParameter& parameter, utils::Segment segment)
{
    // A segment that is invalid or open names no definite points, so nothing can be marked.
    if (!segment.isValid() || segment.isOpen())
        return;
    const std::shared_ptr<vna::IAbscissa> points = abscissa();
    const int count = points ? points->size() : 0;
    // Points beyond the abscissa belong to a sweep of the points before a change: not these.
    if (segment.begin() < 0 || segment.begin() + segment.length() > count)
        return;
    const int begin = segment.begin();
    const int end = segment.begin() + segment.length();
    const std::lock_guard lock(m_measuredMutex);
    // Once a parameter is complete its runs are no longer needed; it stays complete until
    // forgetValues clears it.
    if (!m_measuredValues.contains(parameter) &&
        addRun(m_partlyMeasuredValues[parameter], begin, end, count)) {
        m_partlyMeasuredValues.erase(parameter);
        m_measuredValues.insert(parameter);
    }
    const auto listed = m_subscribers.find(parameter);
    if (listed == m_subscribers.end())
        return;
    // Subscribers are tracked apart from the parameter: one that joined after a full sweep starts
    // with no runs, although the parameter already counts as measured.
    for (const IPostProcessing* subscriber : listed->second) {
        if (m_measured.contains(subscriber))
            continue;
        if (addRun(m_partlyMeasured[subscriber], begin, end, count)) {
            m_partlyMeasured.erase(subscriber);
            m_measured.insert(subscriber);
        }
    }
}

void MeasurementDataStorage::forgetAllMeasured()
{
    const std::lock_guard lock(m_measuredMutex);
    m_partlyMeasured.clear();
    m_measured.clear();
    // Each subscriber gets a fresh epoch number, so a reader that remembers the old one can tell
    // that its data was reset in between.
    for (auto& [subscriber, epoch] : m_epochs)
        epoch = {++m_lastEpoch, DataReset::AbscissaChanged};
    forgetValues(ValuesReset::AbscissaChanged);
}

void MeasurementDataStorage::forgetMeasuredValues()
{
    const std::lock_guard lock(m_measuredMutex);
    // Only the records per parameter go; the subscribers keep their epochs and their measured
    // points.
    forgetValues(ValuesReset::PairsChanged);
}

// Takes no lock itself: the caller must hold m_measuredMutex.
void MeasurementDataStorage::forgetValues(ValuesReset reason)
{
    // Before any value was measured the reason stays what it was (a program that has not swept yet),
    // except that a later change of the abscissa is the change a reader is told of.
    const bool heldValues = !m_measuredValues.empty() || !m_partlyMeasuredValues.empty();
    // With nothing measured, NeverMeasured survives a change of the abscissa, whereas PairsChanged
    // is replaced by AbscissaChanged.
    if (heldValues || (reason == ValuesReset::AbscissaChanged && m_valuesReset != ValuesReset::NeverMeasured))
        m_valuesReset = reason;
    m_partlyMeasuredValues.clear();
    m_measuredValues.clear();
    // Rises even when there was nothing to clear, so a reader comparing generations notices each
    // reset.
    ++m_valuesGeneration;
}

void MeasurementDataStorage::forgetMeasured(const IPostProcessing* subscriber, bool subscribed)
{
    const std::lock_guard lock(m_measuredMutex);
    m_partlyMeasured.erase(subscriber);
    m_measured.erase(subscriber);
    // A new subscription starts an epoch; leaving removes the entry, so no record of the pointer
    // stays behind.
    if (subscribed)
        m_epochs[subscriber] = {++m_lastEpoch, DataReset::Subscribed};
    else
        m_epochs.erase(subscriber);
}

QFuture<void> MeasurementDataStorage::notifyBeginUpdateAbscissa()
{
    // The values on the new points are placeholders until a whole sweep of them has been delivered.
    forgetAllMeasured();
    return notifyWhere(
        m_subscribers, [](const auto&) { return true; },
        [](IPostProcessing* s) { return s->onBeginUpdateAbscissa(); });
}

// Clears no records, since notifyBeginUpdateAbscissa has already done that before the points
// changed.
QFuture<void> MeasurementDataStorage::notifyAbscissaChanged()
{
    return notifyWhere(
        m_subscribers, [](const auto&) { return true; },
        [](IPostProcessing* s) { return s->onEndUpdateAbscissa(); });
}

QFuture<void> MeasurementDataStorage::notifyDataChanged(const MeasureParameter& parameter,
                                                        utils::Segment segment)
{
    // Recorded even when nobody subscribes to the parameter, so valuesState still covers it.
    markMeasured(parameter, segment);
    const auto it = m_subscribers.find(parameter);
    if (it == m_subscribers.end())
        return utils::readyFuture();
    // A copy, so that a subscriber leaving during its call does not disturb the loop.
    const std::vector<IPostProcessing*> targets = it->second;
    std::vector<QFuture<void>> futures;
    futures.reserve(targets.size());
    for (IPostProcessing* subscriber : targets)
        futures.push_back(subscriber->onDataChanged(segment));
    return utils::whenAllFinished(futures);
}

// Records and tells like notifyDataChanged, but calls dataChanged and returns no future, so the
// caller has nothing to wait for.
void MeasurementDataStorage::tellDataChanged(const MeasureParameter& parameter, utils::Segment segment)
{
    markMeasured(parameter, segment);
    const auto it = m_subscribers.find(parameter);
    if (it == m_subscribers.end())
        return;
    // A subscriber may unsubscribe while it is told: walk a copy.
    const std::vector<IPostProcessing*> targets = it->second;
    for (IPostProcessing* subscriber : targets)
        subscriber->dataChanged(segment);
}

QFuture<void> MeasurementDataStorage::notifyDataChanged(const dud::id& measureType, utils::Segment segment)
{
    // Only parameters in the subscriber table are marked here. All of them are marked before the
    // first subscriber is told, and markMeasured does not change the table being walked.
    for (const auto& entry : m_subscribers)
        if (entry.first.measureType() == measureType)
            markMeasured(entry.first, segment);
    return notifyWhere(
        m_subscribers, [&](const MeasureParameter& p) { return p.measureType() == measureType; },
        [segment](IPostProcessing* s) { return s->onDataChanged(segment); });
}

// The measured points stay recorded, as this call resets neither epochs nor runs.
QFuture<void> MeasurementDataStorage::notifyDataConfigurationChanged()
{
    return notifyWhere(
        m_subscribers, [](const auto&) { return true; },
        [](IPostProcessing* s) { return s->onDataConfigurationChanged(); });
}

} // namespace dud::core
