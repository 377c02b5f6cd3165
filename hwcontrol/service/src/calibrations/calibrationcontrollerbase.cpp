/*
 * Drives a calibration from device preparation through starting, applying and saving a unit's
 * result to cancelling and releasing. The request methods pass through runAsync into a start
 * method, which checks the state and then answers at once or spawns a coroutine for the slow
 * device work. Public methods read and change the shared state, such as the algorithms in
 * progress, the prepared flag and the count of pending saves, in work handed to m_executor.
 * Derived controllers supply the algorithm, the apply step and the save job. A unit can start only
 * after a successful prepare, and a release waits for pending saves.
 */
#include <sdk/calibrations/calibrationcontrollerbase.h>

#include <sdk/calibrations/calibrationerrors.h>
#include <sdk/executesync.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>

#include <algorithm>

namespace sdk::service::calibrations {

namespace {

std::unexpected<std::error_code> calibrationFailure(CalibrationError error)
{
    return std::unexpected(make_error_code(error));
}

// What a callback receives when the work it waits for ended by an exception.
std::unexpected<std::error_code> interruptedWork()
{
    return std::unexpected(std::make_error_code(std::errc::io_error));
}

// Turns the file writer's progress into the observers' save progress of one unit.
class SaveProgressRelay : public utils::IProgressReport
{
public:
    explicit SaveProgressRelay(std::function<void(const SaveProgress&)> relay) : m_relay(std::move(relay)) {}
    void progressChanged(const Progress& progress) override
    {
        m_relay(SaveProgress{progress.done, progress.total});
    }

private:
    std::function<void(const SaveProgress&)> m_relay;
};

} // namespace

// Creates one unit per listed port, in the given order, so a port listed twice gives two units.
// The style decides how runAsync hands over its work, and the order decides whether startSave
// computes the result before or after counting the save.
CalibrationControllerBase::CalibrationControllerBase(const std::vector<std::uint8_t>& ports,
                                                     asio::any_io_executor executor, AsyncStyle style,
                                                     SaveOrder order)
    : m_executor(std::move(executor)), m_style(style), m_order(order)
{
    for (const std::uint8_t port : ports)
        m_units.push_back(CalibrationUnit::create(port));
}

CalibrationControllerBase::~CalibrationControllerBase()
{
    // Derived controllers that own an adaptor already clear the state in their own destructors;
    // this call then finds everything empty.
    clearState();
}

// Drops the algorithms before the units whose addresses serve as their keys. A deferred release is
// discarded here without its callback being called.
void CalibrationControllerBase::clearState()
{
    m_deferredRelease.reset();
    m_clientPlan.reset();
    m_inProgress.clear();
    m_observers.clear();
    m_units.clear();
}

// Compares addresses only and does not dereference the caller's pointer, so null or a pointer to
// some other unit simply gives nullptr.
CalibrationUnit* CalibrationControllerBase::findUnit(const ICalibrationUnit* unit) const
{
    for (const auto& own : m_units)
        if (own.get() == unit)
            return own.get();
    return nullptr;
}

// Picks the plan a new calibration will use. A client plan wins over the adaptor's default unless
// the policy is Fixed; under Fixed a client plan that is still stored is ignored.
std::optional<FrequencyPlan> CalibrationControllerBase::effectivePlan() const
{
    if (!available())
        return std::nullopt;
    if (adaptorPolicy() != ConfigurationPolicy::Fixed && m_clientPlan)
        return m_clientPlan;
    return adaptorDefaultPlan();
}

void CalibrationControllerBase::addObserver(Observer* observer)
{
    executeSync(m_executor, weak_from_this(), [&] { m_observers.push_back(observer); });
}

void CalibrationControllerBase::removeObserver(Observer* observer)
{
    // Removes each entry for this observer, so one removal also undoes a repeated registration.
    executeSync(m_executor, weak_from_this(), [&] { std::erase(m_observers, observer); });
}

void CalibrationControllerBase::notifyUnitStatus(ICalibrationUnit* unit)
{
    // Iterates over a copy because an observer may add or remove observers from inside its
    // callback, which would invalidate iterators into m_observers. The copy also means that a
    // change to the list takes effect from the next notification. The other two notify methods do
    // the same.
    const auto observers = m_observers;
    for (Observer* observer : observers)
        observer->unitStatusChanged(unit);
}

void CalibrationControllerBase::notifySaveProgress(ICalibrationUnit* unit, const SaveProgress& progress)
{
    const auto observers = m_observers;
    for (Observer* observer : observers)
        observer->saveProgressChanged(unit, progress);
}

void CalibrationControllerBase::notifyConfiguration()
{
    const auto observers = m_observers;
    for (Observer* observer : observers)
        observer->configurationChanged();
}

ConfigurationPolicy CalibrationControllerBase::configurationPolicy() const
{
    // An unavailable device reports Fixed, the policy under which no client plan is accepted.
    return executeSync(m_executor, weak_from_this(),
                       [&] { return available() ? adaptorPolicy() : ConfigurationPolicy::Fixed; });
}

std::optional<FrequencyPlan> CalibrationControllerBase::defaultFrequencyPlan() const
{
    return executeSync(m_executor, weak_from_this(), [&]() -> std::optional<FrequencyPlan> {
        return available() ? adaptorDefaultPlan() : std::nullopt;
    });
}

std::optional<FrequencyPlan> CalibrationControllerBase::frequencyPlan() const
{
    // Gives only the plan set by the client; the adaptor's default is not substituted, so an empty
    // answer means that no client plan applies.
    return executeSync(m_executor, weak_from_this(), [&]() -> std::optional<FrequencyPlan> {
        if (!available() || adaptorPolicy() == ConfigurationPolicy::Fixed)
            return std::nullopt;
        return m_clientPlan;
    });
}

Result CalibrationControllerBase::setFrequencyPlan(const FrequencyPlan& plan)
{
    return executeSync(m_executor, weak_from_this(), [&]() -> Result {
        if (!available())
            return calibrationFailure(CalibrationError::deviceUnavailable);
        if (adaptorPolicy() == ConfigurationPolicy::Fixed)
            return calibrationFailure(CalibrationError::frequencyPlanFixed);
        if (!isWellFormed(plan))
            return calibrationFailure(CalibrationError::frequencyPlanMalformed);
        // Checked last, so a plan that is malformed or not allowed is reported as such even while
        // the configuration is locked. The stored plan stays untouched on each of these failures.
        if (busy())
            return calibrationFailure(CalibrationError::configurationLocked);
        m_clientPlan = plan;
        notifyConfiguration();
        return {};
    });
}

Result CalibrationControllerBase::resetFrequencyPlan()
{
    return executeSync(m_executor, weak_from_this(), [&]() -> Result {
        // A lock is the only reason to refuse: neither the device nor its policy is consulted.
        // Observers are told even if there was no plan to drop.
        if (busy())
            return calibrationFailure(CalibrationError::configurationLocked);
        m_clientPlan.reset();
        notifyConfiguration();
        return {};
    });
}

std::vector<ICalibrationUnit*> CalibrationControllerBase::units()
{
    return executeSync(m_executor, weak_from_this(), [&] {
        std::vector<ICalibrationUnit*> list;
        if (!available())
            return list;
        // Listing is also the moment when calibration data stored in the device reaches the units.
        // The unit ignores it unless it is still NotCalibrated, so repeated listing does not
        // overwrite a newer result or disturb a running calibration.
        for (const auto& unit : m_units) {
            if (const auto port = unit->port())
                if (const auto info = adaptorStoredInfo(*port))
                    unit->adoptStoredInfo(*info);
            list.push_back(unit.get());
        }
        return list;
    });
}

std::expected<ICalibrationAlgorithm*, std::error_code>
CalibrationControllerBase::startUnitCalibration(ICalibrationUnit* unit)
{
    return executeSync(m_executor, weak_from_this(),
                       [&]() -> std::expected<ICalibrationAlgorithm*, std::error_code> {
                           if (!available())
                               return calibrationFailure(CalibrationError::deviceUnavailable);
                           CalibrationUnit* own = findUnit(unit);
                           if (!own)
                               return calibrationFailure(CalibrationError::unitNotFound);
                           // Requires an earlier prepare that succeeded; startRelease clears this
                           // flag again, so each release calls for a new prepare.
                           if (!m_prepared)
                               return calibrationFailure(CalibrationError::deviceNotPrepared);
                           auto plan = effectivePlan();
                           if (!plan)
                               return calibrationFailure(CalibrationError::frequencyPlanMissing);
                           if (!isWellFormed(*plan))
                               return calibrationFailure(CalibrationError::frequencyPlanMalformed);
                           AlgorithmPtr algorithm = createAlgorithm(*own, std::move(*plan));
                           // The caller gets a plain pointer while ownership stays in
                           // m_inProgress, so it must not be used after the unit is cancelled or
                           // started again. Starting again replaces the earlier algorithm; a save
                           // already running keeps its own shared pointer to the old one.
                           ICalibrationAlgorithm* pointer = algorithm.get();
                           m_inProgress[unit] = std::move(algorithm);
                           own->setStatus(UnitStatus::Calibrating);
                           notifyUnitStatus(unit);
                           return pointer;
                       });
}

Result CalibrationControllerBase::cancelUnitCalibration(ICalibrationUnit* unit)
{
    return executeSync(m_executor, weak_from_this(), [&]() -> Result {
        CalibrationUnit* own = findUnit(unit);
        if (!own)
            return calibrationFailure(CalibrationError::unitNotFound);
        const auto entry = m_inProgress.find(unit);
        // Cancelling a unit with nothing in progress succeeds and sends no notification.
        if (entry == m_inProgress.end())
            return {};
        m_inProgress.erase(entry);
        // Falls back to what was known before the start: a unit that still holds calibration info
        // returns to Calibrated, otherwise to NotCalibrated.
        own->setStatus(own->calibrationInfo() ? UnitStatus::Calibrated : UnitStatus::NotCalibrated);
        notifyUnitStatus(unit);
        return {};
    });
}

// --- asynchronous operations ---------------------------------------------------------------------------

void CalibrationControllerBase::runAsync(Callback callback, std::function<void(Callback)> body)
{
    // Waiting covers the body only. A body that spawns a coroutine may return before the callback
    // has been called.
    if (m_style == AsyncStyle::Waited) {
        executeSync(m_executor, weak_from_this(), [&] { body(std::move(callback)); });
        return;
    }
    // The bodies capture a plain this, so the posted work has to hold the controller until the
    // body returns. Coroutines spawned by a body take a shared pointer of their own.
    auto self = shared_from_this();
    asio::post(m_executor, [self, body = std::move(body), callback = std::move(callback)] {
        // The callback is answered once: by the work, or with an error when the work ends by an exception.
        auto answered = std::make_shared<bool>(false);
        // Copies of this function share one flag through the pointer. The flag is set before the
        // call, so if the callback itself throws, the handler below does not call it a second
        // time.
        Callback once = [callback, answered](Result result) {
            if (*answered)
                return;
            *answered = true;
            callback(std::move(result));
        };
        try {
            body(once);
        } catch (const std::exception&) {
            once(interruptedWork());
        }
    });
}

void CalibrationControllerBase::requestPrepareDevice(Callback callback)
{
    runAsync(std::move(callback), [this](Callback done) { startPrepare(std::move(done)); });
}

void CalibrationControllerBase::requestReleaseDevice(Callback callback)
{
    runAsync(std::move(callback), [this](Callback done) { startReleaseRequest(std::move(done)); });
}

void CalibrationControllerBase::requestApplyUnitCalibration(ICalibrationUnit* unit, Callback callback)
{
    runAsync(std::move(callback), [this, unit](Callback done) { startApply(unit, std::move(done)); });
}

void CalibrationControllerBase::requestSaveUnitCalibration(ICalibrationUnit* unit, Callback callback)
{
    runAsync(std::move(callback), [this, unit](Callback done) { startSave(unit, std::move(done)); });
}

void CalibrationControllerBase::startPrepare(Callback callback)
{
    if (!available())
        return callback(calibrationFailure(CalibrationError::deviceUnavailable));
    // Preparing twice succeeds without another call to the device.
    if (m_prepared)
        return callback({});
    auto self = shared_from_this();
    asio::co_spawn(
        m_executor,
        [self, callback = std::move(callback)]() -> asio::awaitable<void> {
            Result result;
            try {
                result = co_await self->adaptorPrepare();
            } catch (const std::exception&) {
                result = interruptedWork();
            }
            // Set before the callback so that a client can start a calibration from inside it. A
            // failed or interrupted prepare leaves the flag false and may be requested again.
            self->m_prepared = result.has_value();
            callback(std::move(result));
        },
        asio::detached);
}

void CalibrationControllerBase::startReleaseRequest(Callback callback)
{
    // Without a device there is nothing to release, so the request counts as done.
    if (!available())
        return callback({});
    // Applying and saving do not end a calibration, so units must be cancelled before a release. A
    // second request is also refused while one is already deferred, as there is room for a single
    // waiting callback.
    if (!m_inProgress.empty() || m_deferredRelease)
        return callback(calibrationFailure(CalibrationError::configurationLocked));
    // Reached when a calibration was cancelled while its save was still running. The callback is
    // parked and endSave resumes it: with two pending saves the count goes 2, 1, 0 and the release
    // starts at 0.
    if (m_pendingSaves != 0) {
        m_deferredRelease = std::move(callback);
        return;
    }
    startRelease(std::move(callback));
}

void CalibrationControllerBase::startRelease(Callback callback)
{
    // Cleared before the device is called, so no calibration can start while the release is under
    // way, and it stays cleared even if the release fails.
    m_prepared = false;
    auto self = shared_from_this();
    asio::co_spawn(
        m_executor,
        [self, callback = std::move(callback)]() -> asio::awaitable<void> {
            Result result;
            try {
                result = co_await self->adaptorRelease();
            } catch (const std::exception&) {
                result = interruptedWork();
            }
            callback(std::move(result));
        },
        asio::detached);
}

void CalibrationControllerBase::startApply(ICalibrationUnit* unit, Callback callback)
{
    if (!available())
        return callback(calibrationFailure(CalibrationError::deviceUnavailable));
    const auto entry = m_inProgress.find(unit);
    if (entry == m_inProgress.end())
        return callback(calibrationFailure(CalibrationError::noCalibrationInProgress));
    // The copy keeps the algorithm alive through applyResult and the callback, even if the entry
    // is erased meanwhile. The entry itself stays, so an applied calibration can still be saved.
    AlgorithmPtr algorithm = entry->second;
    callback(applyResult(*algorithm));
}

void CalibrationControllerBase::startSave(ICalibrationUnit* unit, Callback callback)
{
    if (!available())
        return callback(calibrationFailure(CalibrationError::deviceUnavailable));
    const auto entry = m_inProgress.find(unit);
    if (entry == m_inProgress.end())
        return callback(calibrationFailure(CalibrationError::noCalibrationInProgress));
    AlgorithmPtr algorithm = entry->second;
    std::optional<SaveJob> job;
    // With ResultFirst a result that cannot be computed is answered here, before any save is
    // counted. With the other order the job stays empty and runSave computes it while the save is
    // already pending.
    if (m_order == SaveOrder::ResultFirst) {
        auto made = makeSaveJob(*algorithm);
        if (!made)
            return callback(std::unexpected(made.error()));
        job = std::move(*made);
    }
    // Each increment is matched by one endSave in runSave, so nothing that returns early may come
    // between the count and the spawn.
    ++m_pendingSaves;
    asio::co_spawn(m_executor,
                   runSave(shared_from_this(), unit, findUnit(unit), std::move(algorithm), std::move(job),
                           std::move(callback)),
                   asio::detached);
}

// The coroutine holds the controller (self) until the save has ended.
asio::awaitable<void> CalibrationControllerBase::runSave(std::shared_ptr<CalibrationControllerBase> self,
                                                         ICalibrationUnit* unit, CalibrationUnit* unitObject,
                                                         AlgorithmPtr algorithm, std::optional<SaveJob> job,
                                                         Callback callback)
{
    Result result;
    try {
        if (!job) {
            auto made = makeSaveJob(*algorithm);
            if (!made)
                result = std::unexpected(made.error());
            else
                job = std::move(*made);
        }
        if (job) {
            // The relay lives in the coroutine frame and thus outlasts the suspended write that
            // reports to it.
            SaveProgressRelay relay(
                [this, unit](const SaveProgress& progress) { notifySaveProgress(unit, progress); });
            result = co_await job->write(&relay);
            if (result && unitObject) {
                const auto entry = m_inProgress.find(unit);
                // The unit may have been cancelled or restarted during the write. After a cancel
                // the saved info is still recorded; after a restart a different algorithm is
                // stored, and recording would flip the newly calibrating unit to Calibrated.
                if (entry == m_inProgress.end() || entry->second == algorithm) {
                    unitObject->setCalibrationInfo(job->info);
                    notifyUnitStatus(unit);
                }
            }
        }
    } catch (const std::exception&) {
        result = interruptedWork();
    }
    // A failed or interrupted save still ends, so that a deferred release runs.
    self->endSave();
    callback(std::move(result));
}

void CalibrationControllerBase::endSave()
{
    if (m_pendingSaves > 0)
        --m_pendingSaves;
    if (m_pendingSaves == 0 && m_deferredRelease) {
        // The slot is emptied before the release starts, so it is free again for a later request.
        Callback release = std::move(*m_deferredRelease);
        m_deferredRelease.reset();
        startRelease(std::move(release));
    }
}

} // namespace sdk::service::calibrations
