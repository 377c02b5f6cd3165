/*
 * Turns the receiver and power corrections off for a calibration and back on afterwards. prepare
 * and release work as a pair through m_prepared, so repeating either does nothing. Derived classes
 * add their own steps in the two hooks, which run before any correction is switched.
 */
#include <sdk/calibrations/basereceivercalibrationdeviceadaptor.h>
#include <sdk/calibrations/calibrationerrors.h>

namespace sdk::service::calibrations {

asio::awaitable<Result> BaseReceiverCalibrationDeviceAdaptor::prepare()
{
    // The shared pointer keeps the control alive across the co_await.
    const std::shared_ptr<IFactoryCorrectionControl> control = m_control.lock();
    if (!control)
        co_return std::unexpected(make_error_code(CalibrationError::deviceUnavailable));
    if (m_prepared == 1)
        co_return Result{};
    // A failed hook leaves the corrections and m_prepared as they were, so prepare can be called
    // again.
    if (const Result before = co_await beforePrepare(); !before)
        co_return before;
    // Must be read before the switch-off below, or it would record false.
    m_savedPowerCorrection = any(control->activeCorrections() & kPowerCorrection);
    control->setCorrectionEnabled(kReceiverCorrection, false);
    control->setCorrectionEnabled(kPowerCorrection, false);
    m_prepared = 1;
    co_return Result{};
}

asio::awaitable<Result> BaseReceiverCalibrationDeviceAdaptor::release()
{
    const std::shared_ptr<IFactoryCorrectionControl> control = m_control.lock();
    if (!control)
        co_return std::unexpected(make_error_code(CalibrationError::deviceUnavailable));
    if (m_prepared == 0)
        co_return Result{};
    if (const Result before = co_await beforeRelease(); !before)
        co_return before;
    control->setCorrectionEnabled(kReceiverCorrection, true);
    // Power correction returns to its saved state, so one that was off stays off.
    if (m_savedPowerCorrection) {
        control->setCorrectionEnabled(kPowerCorrection, *m_savedPowerCorrection);
        m_savedPowerCorrection.reset();
    }
    m_prepared = 0;
    co_return Result{};
}

asio::awaitable<Result> BaseReceiverCalibrationDeviceAdaptor::beforePrepare()
{
    co_return Result{};
}

asio::awaitable<Result> BaseReceiverCalibrationDeviceAdaptor::beforeRelease()
{
    co_return Result{};
}

} // namespace sdk::service::calibrations
