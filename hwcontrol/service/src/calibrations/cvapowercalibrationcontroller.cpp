/*
 * Connects the shared controller logic to the device adaptor for source power calibration.
 * Starting a unit creates an algorithm from the adaptor's current preset, and applying or saving
 * takes that algorithm's result back to the adaptor. Requests are posted without waiting, and a
 * save computes its result before it is counted as pending.
 */
#include <sdk/calibrations/cvapowercalibrationalgorithm.h>
#include <sdk/calibrations/cvapowercalibrationcontroller.h>

namespace sdk::service::calibrations {

CVAPowerCalibrationController::CVAPowerCalibrationController(
    const std::vector<std::uint8_t>& ports, asio::any_io_executor executor,
    std::unique_ptr<ICVAPowerCalibrationDeviceAdaptor> adaptor)
    : CalibrationControllerBase(ports, std::move(executor), AsyncStyle::Detached, SaveOrder::ResultFirst),
      m_adaptor(std::move(adaptor))
{}

CVAPowerCalibrationController::~CVAPowerCalibrationController()
{
    // Must happen here: the algorithms hold a plain pointer to m_adaptor, which is destroyed
    // before the base destructor runs.
    clearState();
}

std::shared_ptr<ICalibrationAlgorithm> CVAPowerCalibrationController::createAlgorithm(CalibrationUnit& unit,
                                                                                      FrequencyPlan plan)
{
    return std::make_shared<CVAPowerCalibrationAlgorithm>(unit, m_adaptor.get(), m_adaptor->preset(),
                                                          std::move(plan));
}

asio::awaitable<Result> CVAPowerCalibrationController::adaptorPrepare()
{
    co_return co_await m_adaptor->prepare();
}

asio::awaitable<Result> CVAPowerCalibrationController::adaptorRelease()
{
    co_return co_await m_adaptor->release();
}

Result CVAPowerCalibrationController::applyResult(ICalibrationAlgorithm& algorithm)
{
    // The cast holds because createAlgorithm is the source of the algorithms in progress.
    auto result = static_cast<CVAPowerCalibrationAlgorithm&>(algorithm).result();
    if (!result)
        return std::unexpected(result.error());
    return m_adaptor->apply(*result);
}

auto CVAPowerCalibrationController::makeSaveJob(ICalibrationAlgorithm& algorithm)
    -> std::expected<SaveJob, std::error_code>
{
    auto result = static_cast<CVAPowerCalibrationAlgorithm&>(algorithm).result();
    if (!result)
        return std::unexpected(result.error());
    // Read before the result is moved from.
    const CalibrationInfo info{result->temperature, result->date};
    ICVAPowerCalibrationDeviceAdaptor* adaptor = m_adaptor.get();
    auto shared = std::make_shared<CVAPowerCalibrationResult>(std::move(*result));
    // The shared pointer keeps the result alive while the write is suspended. The captures belong
    // to the lambda, not to its coroutine, so the job must outlive the write, as it does in
    // runSave.
    return SaveJob{info, [adaptor, shared](utils::IProgressReport* progress) -> asio::awaitable<Result> {
                       co_return co_await adaptor->save(*shared, progress);
                   }};
}

} // namespace sdk::service::calibrations
