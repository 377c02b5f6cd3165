// What the receiver calibration needs of every analyzer family: the client sets the plan, and preparing the
// device switches its factory receiver and power corrections off (remembering the power correction), while
// releasing switches the receiver correction on and the power correction back.
#pragma once

#include <sdk/calibrations/receivercalibrationadaptor.h>
#include <sdk/factorycorrectioncontrol.h>

#include <memory>

namespace sdk::service::calibrations {

class BaseReceiverCalibrationDeviceAdaptor : public IReceiverCalibrationDeviceAdaptor
{
public:
    // The control belongs to the device; the reference expires when the device goes.
    explicit BaseReceiverCalibrationDeviceAdaptor(std::weak_ptr<IFactoryCorrectionControl> control)
        : m_control(std::move(control))
    {}

    ConfigurationPolicy configurationPolicy() const override { return ConfigurationPolicy::ClientDefined; }
    std::optional<FrequencyPlan> defaultFrequencyPlan() const override { return std::nullopt; }
    asio::awaitable<Result> prepare() override;
    asio::awaitable<Result> release() override;
    asio::awaitable<Result> beforePrepare() override;
    asio::awaitable<Result> beforeRelease() override;

    bool isPrepared() const { return m_prepared != 0; }
    std::optional<bool> savedPowerCorrection() const { return m_savedPowerCorrection; }

    static constexpr CorrectionFlag kReceiverCorrection = CorrectionFlag(0x08);
    static constexpr CorrectionFlag kPowerCorrection = CorrectionFlag(0x10);

private:
    std::weak_ptr<IFactoryCorrectionControl> m_control;
    std::int32_t m_prepared = 0;
    std::optional<bool> m_savedPowerCorrection;
};

} // namespace sdk::service::calibrations
