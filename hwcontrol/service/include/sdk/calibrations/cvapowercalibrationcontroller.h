// The CVA power calibration control of an analyzer: runs the source-power calibration of its units over a
// device adaptor. Its asynchronous operations start their work on the device executor and return at once.
#pragma once

#include <sdk/calibrations/calibrationcontrollerbase.h>
#include <sdk/calibrations/cvapowercalibrationadaptor.h>

namespace sdk::service::calibrations {

class CVAPowerCalibrationController : public CalibrationControllerBase
{
public:
    CVAPowerCalibrationController(const std::vector<std::uint8_t>& ports, asio::any_io_executor executor,
                                  std::unique_ptr<ICVAPowerCalibrationDeviceAdaptor> adaptor);
    ~CVAPowerCalibrationController() override;

    // Asks the adaptor on the calling thread.
    bool isAvailable() const override { return m_adaptor && m_adaptor->isAvailable(); }
    ICVAPowerCalibrationDeviceAdaptor* adaptor() const { return m_adaptor.get(); }

protected:
    bool deviceAvailable() const override { return m_adaptor && m_adaptor->isAvailable(); }
    ConfigurationPolicy adaptorPolicy() const override { return m_adaptor->configurationPolicy(); }
    std::optional<FrequencyPlan> adaptorDefaultPlan() const override
    {
        return m_adaptor->defaultFrequencyPlan();
    }
    std::optional<CalibrationInfo> adaptorStoredInfo(std::uint8_t port) const override
    {
        return m_adaptor->storedCalibrationInfo(port);
    }
    std::shared_ptr<ICalibrationAlgorithm> createAlgorithm(CalibrationUnit& unit,
                                                           FrequencyPlan plan) override;
    asio::awaitable<Result> adaptorPrepare() override;
    asio::awaitable<Result> adaptorRelease() override;
    Result applyResult(ICalibrationAlgorithm& algorithm) override;
    std::expected<SaveJob, std::error_code> makeSaveJob(ICalibrationAlgorithm& algorithm) override;

private:
    std::unique_ptr<ICVAPowerCalibrationDeviceAdaptor> m_adaptor;
};

} // namespace sdk::service::calibrations
