// Device adaptors for the service calibration controllers that the tests steer: policy, plans, stored info
// and temperature as set; prepare, release and save results as set; a save that can be held open until the
// test lets it finish, that reports progress, or that throws.
#pragma once

#include <asio_worker.h>

#include <sdk/calibrations/calibrationerrors.h>
#include <sdk/calibrations/cvapowercalibrationadaptor.h>
#include <sdk/calibrations/receivercalibrationadaptor.h>

#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <chrono>
#include <future>
#include <stdexcept>

namespace calibration_test {

using namespace sdk::service::calibrations;

// Lets tests name an error by its number. Going through make_error_code gives the code its
// category as well, which matters because std::error_code equality compares both value and
// category.
inline std::error_code calibrationCode(int value)
{
    return make_error_code(static_cast<CalibrationError>(value));
}

// A save the test holds open: the adaptor's save waits on it until release() or fail().
struct SaveGate
{
    // A day is far longer than a test runs, so in practice the wait ends by cancelling the timer,
    // not by its expiry.
    explicit SaveGate(asio::any_io_executor executor) : timer(executor, std::chrono::hours(24)) {}
    asio::steady_timer timer;
    // Read when runSave reaches the gate, so a test sets it before it starts the save.
    bool enabled = false;
    // Set just before the wait begins, so true means that the save has got as far as the gate.
    bool entered = false;
};

// The shared behaviour of both fake adaptors.
struct FakeDeviceSide
{
    // The gate's timer is bound to this executor, whose context must therefore outlive this
    // object.
    explicit FakeDeviceSide(asio::any_io_executor executor) : gate(executor) {}

    ConfigurationPolicy policy = ConfigurationPolicy::ClientDefined;
    std::optional<sdk::FrequencyPlan> defaultPlan;
    std::optional<CalibrationInfo> stored;
    float temperatureValue = 31.5f;
    // A default Result is a success, so a test sets only the outcome that it wants to fail.
    Result prepareResult;
    Result releaseResult;
    Result applyResultValue;
    Result saveResult;
    // The throw flags make an operation raise an exception instead of returning an error, which
    // takes the caller down a different failure path.
    bool throwInPrepare = false;
    bool throwInSave = false;
    bool throwInApply = false;
    bool throwInStoredInfo = false;
    std::vector<sdk::utils::IProgressReport::Progress> progressToReport;
    int prepares = 0;
    int releases = 0;
    int applies = 0;
    int saves = 0;
    SaveGate gate;

    // The body runs when the coroutine is awaited, not when it is called, so the count and the
    // exception appear only then. A prepare that throws is still counted.
    asio::awaitable<Result> runPrepare()
    {
        ++prepares;
        if (throwInPrepare)
            throw std::runtime_error("prepare broke");
        co_return prepareResult;
    }
    asio::awaitable<Result> runRelease()
    {
        ++releases;
        co_return releaseResult;
    }
    // The order is count, progress, gate, then exception or result. Progress is out before the
    // gate, so a test can check it while the save is held. throwInSave and saveResult are read
    // after the gate, so they can still be changed during the hold. A null progress is skipped.
    asio::awaitable<Result> runSave(sdk::utils::IProgressReport* progress)
    {
        ++saves;
        for (const auto& p : progressToReport)
            if (progress)
                progress->progressChanged(p);
        if (gate.enabled) {
            gate.entered = true;
            std::error_code ignored;
            // Cancelling the timer completes this wait with an error. redirect_error puts it into
            // the local variable instead of throwing, so the save goes on to its configured
            // outcome.
            co_await gate.timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
        }
        if (throwInSave)
            throw std::runtime_error("save broke");
        co_return saveResult;
    }
};

// Keeps a plain pointer to the side and does not own it, so the side must outlive the adaptor.
// Values are read from the side at each call, so a test can change them at any time.
class FakeReceiverAdaptor : public IReceiverCalibrationDeviceAdaptor
{
public:
    explicit FakeReceiverAdaptor(FakeDeviceSide* side) : m_side(side) {}
    ConfigurationPolicy configurationPolicy() const override { return m_side->policy; }
    std::optional<sdk::FrequencyPlan> defaultFrequencyPlan() const override { return m_side->defaultPlan; }
    float temperature() const override { return m_side->temperatureValue; }
    std::optional<CalibrationInfo> storedCalibrationInfo(std::uint8_t) const override
    {
        if (m_side->throwInStoredInfo)
            throw std::runtime_error("stored info broke");
        return m_side->stored;
    }
    asio::awaitable<Result> prepare() override { return m_side->runPrepare(); }
    asio::awaitable<Result> release() override { return m_side->runRelease(); }
    // An apply that throws is neither counted nor recorded; one that returns an error is both.
    Result apply(const ReceiverCalibrationResult& result) override
    {
        if (m_side->throwInApply)
            throw std::runtime_error("apply broke");
        ++m_side->applies;
        lastApplied = result;
        return m_side->applyResultValue;
    }
    // Not a coroutine itself: the result is copied during the call, before the returned awaitable
    // runs, so the reference need not outlive the call. The copy is kept even if the save then
    // fails.
    asio::awaitable<Result> save(const ReceiverCalibrationResult& result,
                                 sdk::utils::IProgressReport* progress) override
    {
        lastSaved = result;
        return m_side->runSave(progress);
    }
    // Succeeds without touching the counters, so prepares and releases count only the main
    // operations.
    asio::awaitable<Result> beforePrepare() override { co_return Result{}; }
    asio::awaitable<Result> beforeRelease() override { co_return Result{}; }

    std::optional<ReceiverCalibrationResult> lastApplied;
    std::optional<ReceiverCalibrationResult> lastSaved;

private:
    FakeDeviceSide* m_side;
};

// Shares the side's behaviour with the receiver fake, under the same lifetime rule, and adds the
// preset and a log of applied codes.
class FakeCvaAdaptor : public ICVAPowerCalibrationDeviceAdaptor
{
public:
    explicit FakeCvaAdaptor(FakeDeviceSide* side) : m_side(side) {}
    bool isAvailable() const override { return available; }
    ConfigurationPolicy configurationPolicy() const override { return m_side->policy; }
    std::optional<sdk::FrequencyPlan> defaultFrequencyPlan() const override { return m_side->defaultPlan; }
    CVAPowerCalibrationPreset preset() const override { return presetValue; }
    std::optional<CalibrationInfo> storedCalibrationInfo(std::uint8_t) const override
    {
        if (m_side->throwInStoredInfo)
            throw std::runtime_error("stored info broke");
        return m_side->stored;
    }
    float temperature() const override { return m_side->temperatureValue; }
    asio::awaitable<Result> prepare() override { return m_side->runPrepare(); }
    asio::awaitable<Result> release() override { return m_side->runRelease(); }
    // Logged before the result is returned, so a refused code appears in the list too.
    Result applyCode(std::uint16_t code, std::uint64_t index) override
    {
        appliedCodes.emplace_back(code, index);
        return applyCodeResult;
    }
    Result apply(const CVAPowerCalibrationResult&) override
    {
        if (m_side->throwInApply)
            throw std::runtime_error("apply broke");
        ++m_side->applies;
        return m_side->applyResultValue;
    }
    asio::awaitable<Result> save(const CVAPowerCalibrationResult&,
                                 sdk::utils::IProgressReport* progress) override
    {
        return m_side->runSave(progress);
    }

    bool available = true;
    // The CVA tests take their numbers from here: three codes mean three sweeps, and 70 and 140
    // set the level limits for the listed bandwidths.
    CVAPowerCalibrationPreset presetValue{{10, 100, 1000}, 70, 140, 1000, {0, 2000, 4095}};
    Result applyCodeResult;
    std::vector<std::pair<std::uint16_t, std::uint64_t>> appliedCodes;

private:
    FakeDeviceSide* m_side;
};

// Calls an operation that answers through a callback and waits for the answer (a guard against a lost
// callback, not a timing check).
template <typename Operation> Result answerOf(Operation operation)
{
    // Shared between this function and the callback, so an answer that arrives after the timeout
    // still finds a live promise.
    auto promise = std::make_shared<std::promise<Result>>();
    auto future = promise->get_future();
    // The operation must answer once; a second set_value on the same promise throws.
    operation([promise](Result result) { promise->set_value(std::move(result)); });
    // Blocks the calling thread, so it must not be the thread that has to deliver the answer.
    if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
        throw std::runtime_error("no answer");
    return future.get();
}

// A pending answer the test looks at later.
struct PendingAnswer
{
    // Declared before the future, which is initialised from it.
    std::shared_ptr<std::promise<Result>> promise = std::make_shared<std::promise<Result>>();
    // A shared future can be read repeatedly and from const methods, so ready() and get() may be
    // called in any order and more than once.
    std::shared_future<Result> future = promise->get_future().share();
    // The callback holds its own reference to the promise and may outlive this object. It is meant
    // for one answer, since a second set_value throws.
    Callback callback()
    {
        return [p = promise](Result result) { p->set_value(std::move(result)); };
    }
    // The default wait of zero only polls; a longer one gives the answer time to arrive.
    bool ready(std::chrono::milliseconds wait = std::chrono::milliseconds(0)) const
    {
        return future.wait_for(wait) == std::future_status::ready;
    }
    Result get() const
    {
        if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
            throw std::runtime_error("no answer");
        return future.get();
    }
};

// Each segment lists start, stop and number of points: {1e9, 2e9, 2} yields the frequencies 1e9
// and 2e9.
inline sdk::FrequencyPlan plan(std::vector<sdk::FrequencyPlan::Segment> segments)
{
    return sdk::FrequencyPlan{std::move(segments)};
}

} // namespace calibration_test
