// What both service calibration controllers share: the units, the observers, the table of calibrations in
// progress, the client's frequency plan, the prepared flag, the pending saves and the deferred release, and
// the rules over them. Each controller binds these rules to its own device adaptor and algorithm.
#pragma once

#include <sdk/calibrations/calibrationunit.h>
#include <sdk/utils/progressreport.h>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace sdk::service::calibrations {

class CalibrationControllerBase : public ICalibrationController,
                                  public std::enable_shared_from_this<CalibrationControllerBase>
{
public:
    // How the four asynchronous operations return: Detached starts the work on the executor and returns at
    // once (every check runs there); Waited makes the checks in a task on the executor and waits for it.
    enum class AsyncStyle
    {
        Detached,
        Waited
    };
    // When a save computes its result: before it counts as pending, or after (in its coroutine).
    enum class SaveOrder
    {
        ResultFirst,
        CountFirst
    };

    CalibrationControllerBase(const std::vector<std::uint8_t>& ports, asio::any_io_executor executor,
                              AsyncStyle style, SaveOrder order);
    ~CalibrationControllerBase() override;

    void addObserver(Observer* observer) override;
    void removeObserver(Observer* observer) override;
    void requestPrepareDevice(Callback callback) override;
    void requestReleaseDevice(Callback callback) override;
    ConfigurationPolicy configurationPolicy() const override;
    Result setFrequencyPlan(const FrequencyPlan& plan) override;
    Result resetFrequencyPlan() override;
    std::optional<FrequencyPlan> frequencyPlan() const override;
    std::optional<FrequencyPlan> defaultFrequencyPlan() const override;
    std::vector<ICalibrationUnit*> units() override;
    std::expected<ICalibrationAlgorithm*, std::error_code>
    startUnitCalibration(ICalibrationUnit* unit) override;
    Result cancelUnitCalibration(ICalibrationUnit* unit) override;
    void requestApplyUnitCalibration(ICalibrationUnit* unit, Callback callback) override;
    void requestSaveUnitCalibration(ICalibrationUnit* unit, Callback callback) override;

    const asio::any_io_executor& executor() const { return m_executor; }

protected:
    // A computed result ready to be written: the info the unit takes when the write succeeds, and the write.
    struct SaveJob
    {
        CalibrationInfo info;
        std::function<asio::awaitable<Result>(utils::IProgressReport*)> write;
    };

    // Whether the device can be used now (on the executor).
    virtual bool deviceAvailable() const = 0;
    virtual ConfigurationPolicy adaptorPolicy() const = 0;
    virtual std::optional<FrequencyPlan> adaptorDefaultPlan() const = 0;
    virtual std::optional<CalibrationInfo> adaptorStoredInfo(std::uint8_t port) const = 0;
    virtual std::shared_ptr<ICalibrationAlgorithm> createAlgorithm(CalibrationUnit& unit,
                                                                   FrequencyPlan plan) = 0;
    virtual asio::awaitable<Result> adaptorPrepare() = 0;
    virtual asio::awaitable<Result> adaptorRelease() = 0;
    // Computes the algorithm's result and hands it to the adaptor.
    virtual Result applyResult(ICalibrationAlgorithm& algorithm) = 0;
    virtual std::expected<SaveJob, std::error_code> makeSaveJob(ICalibrationAlgorithm& algorithm) = 0;

    // Drops the controller's state in its order of destruction; the concrete controller calls it before its
    // adaptor goes.
    void clearState();

private:
    using AlgorithmPtr = std::shared_ptr<ICalibrationAlgorithm>;

    bool available() const { return deviceAvailable(); }
    bool busy() const { return !m_inProgress.empty() || m_pendingSaves != 0; }
    CalibrationUnit* findUnit(const ICalibrationUnit* unit) const;
    std::optional<FrequencyPlan> effectivePlan() const;
    void runAsync(Callback callback, std::function<void(Callback)> body);

    void startPrepare(Callback callback);
    void startReleaseRequest(Callback callback);
    void startRelease(Callback callback);
    void startApply(ICalibrationUnit* unit, Callback callback);
    void startSave(ICalibrationUnit* unit, Callback callback);
    asio::awaitable<void> runSave(std::shared_ptr<CalibrationControllerBase> self, ICalibrationUnit* unit,
                                  CalibrationUnit* unitObject, AlgorithmPtr algorithm,
                                  std::optional<SaveJob> job, Callback callback);
    void endSave();

    void notifyUnitStatus(ICalibrationUnit* unit);
    void notifySaveProgress(ICalibrationUnit* unit, const SaveProgress& progress);
    void notifyConfiguration();

    asio::any_io_executor m_executor;
    AsyncStyle m_style;
    SaveOrder m_order;
    std::vector<std::unique_ptr<CalibrationUnit>> m_units;
    std::vector<Observer*> m_observers;
    std::unordered_map<const ICalibrationUnit*, AlgorithmPtr> m_inProgress;
    std::optional<FrequencyPlan> m_clientPlan;
    std::uint64_t m_pendingSaves = 0;
    bool m_prepared = false;
    std::optional<Callback> m_deferredRelease;
};

} // namespace sdk::service::calibrations
