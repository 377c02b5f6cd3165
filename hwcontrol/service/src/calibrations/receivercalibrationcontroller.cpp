/*
 * Connects the shared controller logic to the device adaptor for receiver calibration. The adaptor
 * decides the configuration policy, offers a default plan and supplies stored calibration info,
 * which the base reads when choosing a plan or listing units. Results travel from the algorithm
 * back to the adaptor when applied or saved. Requests wait for their start method, and a save is
 * counted as pending before its result is computed.
 */
#include <sdk/calibrations/receivercalibrationalgorithm.h>
#include <sdk/calibrations/receivercalibrationcontroller.h>

namespace sdk::service::calibrations {

ReceiverCalibrationController::ReceiverCalibrationController(
    const std::vector<std::uint8_t>& ports, asio::any_io_executor executor,
    std::unique_ptr<IReceiverCalibrationDeviceAdaptor> adaptor)
    : CalibrationControllerBase(ports, std::move(executor), AsyncStyle::Waited, SaveOrder::CountFirst),
      m_adaptor(std::move(adaptor))
{}

ReceiverCalibrationController::~ReceiverCalibrationController()
{
    // The algorithms point at m_adaptor, so they have to go before it is destroyed as a member of
    // this class.
    clearState();
}

ConfigurationPolicy ReceiverCalibrationController::adaptorPolicy() const
{
    return m_adaptor->configurationPolicy();
}

std::optional<FrequencyPlan> ReceiverCalibrationController::adaptorDefaultPlan() const
{
    return m_adaptor->defaultFrequencyPlan();
}

std::optional<CalibrationInfo> ReceiverCalibrationController::adaptorStoredInfo(std::uint8_t port) const
{
    return m_adaptor->storedCalibrationInfo(port);
}

std::shared_ptr<ICalibrationAlgorithm> ReceiverCalibrationController::createAlgorithm(CalibrationUnit& unit,
                                                                                      FrequencyPlan plan)
{
    // The algorithm borrows the adaptor, which it later asks for the temperature.
    return std::make_shared<ReceiverCalibrationAlgorithm>(unit, m_adaptor.get(), std::move(plan));
}

asio::awaitable<Result> ReceiverCalibrationController::adaptorPrepare()
{
    co_return co_await m_adaptor->prepare();
}

asio::awaitable<Result> ReceiverCalibrationController::adaptorRelease()
{
    co_return co_await m_adaptor->release();
}

Result ReceiverCalibrationController::applyResult(ICalibrationAlgorithm& algorithm)
{
    // A result that is not ready or does not match the plan stops here, and the device is not
    // touched.
    auto result = static_cast<ReceiverCalibrationAlgorithm&>(algorithm).computeResult();
    if (!result)
        return std::unexpected(result.error());
    return m_adaptor->apply(*result);
}

auto ReceiverCalibrationController::makeSaveJob(ICalibrationAlgorithm& algorithm)
    -> std::expected<SaveJob, std::error_code>
{
    auto result = static_cast<ReceiverCalibrationAlgorithm&>(algorithm).computeResult();
    if (!result)
        return std::unexpected(result.error());
    // Copied out first, because the result is moved into shared ownership below.
    const CalibrationInfo info = result->calibrationInfo;
    IReceiverCalibrationDeviceAdaptor* adaptor = m_adaptor.get();
    auto shared = std::make_shared<ReceiverCalibrationResult>(std::move(*result));
    // The adaptor pointer stays valid because the running save holds the controller that owns it.
    // The job must be kept until the write ends, since the coroutine reads its captures from the
    // lambda stored inside.
    return SaveJob{info, [adaptor, shared](utils::IProgressReport* progress) -> asio::awaitable<Result> {
                       co_return co_await adaptor->save(*shared, progress);
                   }};
}

} // namespace sdk::service::calibrations
