/*
 * Runs the device side of a power calibration that steps through DAC codes. A session starts with
 * prepare, which records the control state and switches the device to calibration settings,
 * continues with applyCode for each code, and ends with release. In between, apply puts the result
 * into the power module and save writes it to file memory. The flags m_applied and m_saved set by
 * those two decide in release whether the new calibration stays or the previous one returns. State
 * recorded by prepare is valid only while m_prepared is set.
 */
#include <sdk/calibrations/calibrationerrors.h>
#include <sdk/calibrations/vu371cvapowercalibrationdeviceadaptor.h>
#include <sdk/calibrations/vu371cvapowercalibrationpreset.h>
#include <sdk/devicespec.h>
#include <sdk/factorycorrectioncontrol.h>
#include <sdk/familypowermodules.h>
#include <sdk/invokeandwait.h>
#include <sdk/temperature.h>
#include <sdk/vu371device.h>
#include <sdk/vu371powercontrol.h>

namespace sdk::service::calibrations {

namespace {

constexpr CorrectionFlag kCvaReceiverCorrection = CorrectionFlag(0x08);
constexpr CorrectionFlag kCvaPowerCorrection = CorrectionFlag(0x10);

std::unexpected<std::error_code> cvaAdaptorFailure(CalibrationError error)
{
    return std::unexpected(make_error_code(error));
}

// The power-calibration record of a result; none when its levels are not points × codes.
std::optional<VU371PowerCalibration> powerCalibrationRecord(const CVAPowerCalibrationResult& result)
{
    // Levels form a points by codes table, so 3 points and 165 codes need 495 levels. Empty codes
    // are refused separately, since no codes and no levels would satisfy 0 == points * 0.
    if (result.codes.empty() ||
        result.levels.size() != result.frequencyTable.pointCount() * result.codes.size())
        return std::nullopt;
    return VU371PowerCalibration::make(VU371PowerHeader{result.temperature, result.date}, result.frequencyTable,
                                       result.codes, result.levels);
}

} // namespace

VU371CVAPowerCalibrationDeviceAdaptor::VU371CVAPowerCalibrationDeviceAdaptor(VU371VnaUsbDevice& device,
                                                                             FileMemorySource fileMemory)
    : m_device(device), m_fileMemory(std::move(fileMemory))
{
    // The default source applies only when the caller gave none. It captures a reference to the
    // device, not a copy, so the device must outlive this adaptor.
    if (!m_fileMemory)
        m_fileMemory = [&device] { return deviceFileMemory(device); };
}

std::shared_ptr<IVnaFileMemory> VU371CVAPowerCalibrationDeviceAdaptor::deviceFileMemory(VU371VnaUsbDevice& device)
{
    return makeFileMemory(device.io());
}

std::optional<FrequencyPlan> VU371CVAPowerCalibrationDeviceAdaptor::defaultFrequencyPlan() const
{
    return vu371cva::defaultPlan();
}

bool VU371CVAPowerCalibrationDeviceAdaptor::isAvailable() const
{
    const IFactoryCorrectionControl* control = m_device.factoryCorrectionControl();
    // Having the control object is not enough: it must also report itself available, the same
    // condition that prepare demands.
    return control && control->isAvailable();
}

CVAPowerCalibrationPreset VU371CVAPowerCalibrationDeviceAdaptor::preset() const
{
    return vu371cva::preset(m_device.deviceSpec());
}

// The port is ignored, because the module holds a single power calibration. Without a module or a
// calibration the answer is empty, and a negative header time is raised to 0.
std::optional<CalibrationInfo> VU371CVAPowerCalibrationDeviceAdaptor::storedCalibrationInfo(std::uint8_t) const
{
    const VU371ReflectPowerModule* module = m_device.vu371PowerModule();
    if (!module || !module->powerCalibration())
        return std::nullopt;
    const VU371PowerHeader& header = module->powerCalibration()->header();
    return CalibrationInfo{header.temperature, std::max<std::int64_t>(header.time, 0)};
}

float VU371CVAPowerCalibrationDeviceAdaptor::temperature() const
{
    const TemperatureControl* control = m_device.temperatureControl();
    return control ? control->temperature() : 0.0f;
}

Result VU371CVAPowerCalibrationDeviceAdaptor::applyCode(std::uint16_t code, std::uint64_t)
{
    // The DAC is set on the device's executor while the caller waits. The lambda captures by
    // reference, which is valid only because this call does not return before the lambda has
    // finished. The second parameter is unused.
    return invokeAndWait(m_device.executor(), [&]() -> Result {
        VU371PowerControlImpl* power = m_device.powerControl();
        if (!power)
            return cvaAdaptorFailure(CalibrationError::deviceUnavailable);
        power->setUnionDac(code);
        return {};
    });
}

asio::awaitable<Result> VU371CVAPowerCalibrationDeviceAdaptor::prepare()
{
    FactoryCorrectionControlImpl* control = m_device.factoryCorrectionControl();
    // A repeated prepare succeeds without doing anything. Running on would overwrite the saved
    // state with the calibration settings, and release would then restore the wrong modes.
    if (m_prepared)
        co_return Result{};
    if (!control || !control->isAvailable())
        co_return cvaAdaptorFailure(CalibrationError::deviceUnavailable);
    // The receiver correction has to be available before a session starts, since it is switched on
    // for the measurements below. All checks come before the first change, so a refused prepare
    // leaves the device as it was.
    if (!any(control->availableCorrections() & kCvaReceiverCorrection))
        co_return cvaAdaptorFailure(CalibrationError::noReceiverCorrection);
    VU371PowerControlImpl* power = m_device.powerControl();
    if (!power)
        co_return cvaAdaptorFailure(CalibrationError::deviceUnavailable);
    // Everything release needs is read here, before the setters below alter the modes. Whether the
    // correction was active must likewise be read before it is enabled.
    m_savedPowerControlMode = static_cast<std::int32_t>(power->powerControlMode());
    m_savedDacControlMode = static_cast<std::int32_t>(power->dacControlMode());
    m_savedDacA = power->dacA();
    m_savedDacB = power->dacB();
    m_savedUnionDac = power->unionDac();
    m_receiverCorrectionWasEnabled = any(control->activeCorrections() & kCvaReceiverCorrection);
    m_backupTaken = false;
    control->setCorrectionEnabled(kCvaReceiverCorrection, true);
    // Power control goes to Auto while the DAC goes to Manual, so that the codes given to
    // applyCode set the DAC.
    power->setPowerControlMode(IWD371PowerControl::ControlMode::Auto);
    power->setDacControlMode(IWD371PowerControl::ControlMode::Manual);
    m_backup.reset();
    m_prepared = true;
    m_applied = false;
    m_saved = false;
    co_return Result{};
}

Result VU371CVAPowerCalibrationDeviceAdaptor::apply(const CVAPowerCalibrationResult& result)
{
    auto record = powerCalibrationRecord(result);
    if (!record)
        return cvaAdaptorFailure(CalibrationError::dataMismatch);
    VU371ReflectPowerModule* module = m_device.vu371PowerModule();
    if (!module)
        return cvaAdaptorFailure(CalibrationError::deviceUnavailable);
    // Only the first apply of a session takes the backup; a second one would save the result of
    // the first. The separate flag is needed because an empty backup is meaningful: it says that
    // the module had no calibration.
    if (m_prepared && !m_backupTaken) {
        m_backup = module->powerCalibration();
        m_backupTaken = true;
    }
    module->setPowerCalibration(std::move(record));
    m_applied = true;
    return {};
}

asio::awaitable<Result> VU371CVAPowerCalibrationDeviceAdaptor::save(const CVAPowerCalibrationResult& result,
                                                                    utils::IProgressReport* progress)
{
    const std::shared_ptr<IVnaFileMemory> memory = m_fileMemory();
    if (!memory)
        co_return cvaAdaptorFailure(CalibrationError::deviceUnavailable);
    const auto record = powerCalibrationRecord(result);
    if (!record)
        co_return cvaAdaptorFailure(CalibrationError::dataMismatch);
    const auto written = co_await vu371::writePowerCalibrationFile(memory.get(), *record, progress);
    // Only a successful write counts as saved. After a failed one release puts back the former
    // calibration, even though apply had succeeded.
    if (written)
        m_saved = true;
    co_return written;
}

asio::awaitable<Result> VU371CVAPowerCalibrationDeviceAdaptor::release()
{
    // Without a prepared session there is nothing to restore, so a second release is harmless and
    // succeeds.
    if (!m_prepared)
        co_return Result{};
    VU371PowerControlImpl* power = m_device.powerControl();
    // Leaving here keeps m_prepared and the saved values, so release can be called again once the
    // power control is back.
    if (!power)
        co_return cvaAdaptorFailure(CalibrationError::deviceUnavailable);
    FactoryCorrectionControlImpl* control = m_device.factoryCorrectionControl();
    // The DAC values go back before the modes change, with the union value first, so that the
    // individual A and B values are the last ones written.
    power->setUnionDac(m_savedUnionDac);
    power->setDacA(m_savedDacA);
    power->setDacB(m_savedDacB);
    // Once a result was applied, both modes end in Auto. Otherwise the session leaves no trace:
    // modes and receiver correction return to what prepare found.
    if (m_applied) {
        power->setDacControlMode(IWD371PowerControl::ControlMode::Auto);
        power->setPowerControlMode(IWD371PowerControl::ControlMode::Auto);
    } else {
        power->setDacControlMode(static_cast<IWD371PowerControl::ControlMode>(m_savedDacControlMode));
        power->setPowerControlMode(static_cast<IWD371PowerControl::ControlMode>(m_savedPowerControlMode));
        if (control)
            control->setCorrectionEnabled(kCvaReceiverCorrection, m_receiverCorrectionWasEnabled);
    }
    // Both steps are needed to keep the result. Apply and save keeps it, apply alone brings back
    // the backup, and save alone leaves the module untouched because no backup was taken.
    const bool keep = m_applied && m_saved;
    if (keep) {
        // The available corrections are refreshed first, so the power correction is enabled when
        // the new calibration is already accounted for.
        m_device.updateAvailableCorrections();
        if (control)
            control->setCorrectionEnabled(kCvaPowerCorrection, true);
    } else if (m_backupTaken) {
        if (VU371ReflectPowerModule* module = m_device.vu371PowerModule())
            module->setPowerCalibration(m_backup);
    }
    m_backup.reset();
    m_prepared = false;
    m_applied = false;
    m_saved = false;
    co_return Result{};
}

} // namespace sdk::service::calibrations
