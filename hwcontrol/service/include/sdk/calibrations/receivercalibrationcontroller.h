// The receiver calibration control of an analyzer: runs receiver calibrations of its units over a device
// adaptor, which applies a finished calibration to the device or saves it into the instrument's file memory.
#pragma once

#include <sdk/calibrations/calibrationcontrollerbase.h>
#include <sdk/calibrations/receivercalibrationadaptor.h>

namespace sdk::service::calibrations {

class ReceiverCalibrationController : public CalibrationControllerBase
{
public:
    ReceiverCalibrationController(const std::vector<std::uint8_t>& ports, asio::any_io_executor executor,
                                  std::unique_ptr<IReceiverCalibrationDeviceAdaptor> adaptor);
    ~ReceiverCalibrationController() override;

    // True while the controller holds an adaptor.
    bool isAvailable() const override { return m_adaptor != nullptr; }
    IReceiverCalibrationDeviceAdaptor* adaptor() const { return m_adaptor.get(); }

protected:
    bool deviceAvailable() const override { return m_adaptor != nullptr; }
    ConfigurationPolicy adaptorPolicy() const override;
    std::optional<FrequencyPlan> adaptorDefaultPlan() const override;
    std::optional<CalibrationInfo> adaptorStoredInfo(std::uint8_t port) const override;
    std::shared_ptr<ICalibrationAlgorithm> createAlgorithm(CalibrationUnit& unit,
                                                           FrequencyPlan plan) override;
    asio::awaitable<Result> adaptorPrepare() override;
    asio::awaitable<Result> adaptorRelease() override;
    Result applyResult(ICalibrationAlgorithm& algorithm) override;
    std::expected<SaveJob, std::error_code> makeSaveJob(ICalibrationAlgorithm& algorithm) override;

private:
    std::unique_ptr<IReceiverCalibrationDeviceAdaptor> m_adaptor;
};

} // namespace sdk::service::calibrations
