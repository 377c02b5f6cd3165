/*
 * Connects receiver calibration to two device families through a common base class. The base turns
 * a calibration result into a correction record, which apply places in the power module and save
 * writes to the device's file memory; neither does the other's work. The derived classes supply
 * two hooks, heldCorrection and replaceCorrection, which locate the module of their own family. A
 * missing device, module or file memory ends in an error code or an absent value, so callers have
 * to check the outcome of each step.
 */
#include <sdk/calibrations/calibrationerrors.h>
#include <sdk/calibrations/receivercalibrationdeviceadaptors.h>
#include <sdk/familypowermodules.h>
#include <sdk/receivercorrections.h>
#include <sdk/temperature.h>
#include <sdk/vi4817device.h>
#include <sdk/vnafilememory.h>
#include <sdk/vu371device.h>

namespace sdk::service::calibrations {

namespace {

std::unexpected<std::error_code> receiverAdaptorFailure(CalibrationError error)
{
    return std::unexpected(make_error_code(error));
}

corrections::ReceiverCorrection correctionRecord(const ReceiverCalibrationResult& result,
                                                 const CalibrationInfo& info)
{
    return corrections::ReceiverCorrection{result.frequencyTable, info.temperature, info.date,
                                           result.factors};
}

} // namespace

float FamilyReceiverCalibrationDeviceAdaptor::temperature() const
{
    // A missing device and a missing temperature control both give 0.0, so that value can also
    // mean that there was no reading.
    const TemperatureControl* control = m_device ? m_device->temperatureControl() : nullptr;
    return control ? control->temperature() : 0.0f;
}

std::optional<CalibrationInfo>
FamilyReceiverCalibrationDeviceAdaptor::storedCalibrationInfo(std::uint8_t port) const
{
    const corrections::io::PortCorrectionTables* held = heldCorrection();
    if (!held)
        return std::nullopt;
    // A negative stored time is raised to 0: a record with time -1 reports 0, while a positive
    // time passes unchanged.
    const auto info = held->info(port);
    return CalibrationInfo{info.temperature, std::max<std::int64_t>(info.time, 0)};
}

Result FamilyReceiverCalibrationDeviceAdaptor::apply(const ReceiverCalibrationResult& result)
{
    // There must be exactly one factor per frequency point, so 201 points with 200 factors is
    // refused. The empty test is separate because 0 factors for 0 points would pass the size
    // comparison.
    if (result.factors.empty() || result.factors.size() != result.frequencyTable.pointCount())
        return receiverAdaptorFailure(CalibrationError::dataMismatch);
    corrections::io::ReceiverCorrections records;
    // The record put into the module carries default calibration info; save is the path that uses
    // result.calibrationInfo. The table built here holds just the port of this result.
    records.emplace(result.port, correctionRecord(result, CalibrationInfo{}));
    auto tables = corrections::io::PortCorrectionTables::create(std::move(records));
    if (!tables)
        return receiverAdaptorFailure(CalibrationError::dataMismatch);
    if (!replaceCorrection(std::move(*tables)))
        return receiverAdaptorFailure(CalibrationError::deviceUnavailable);
    return {};
}

asio::awaitable<Result> FamilyReceiverCalibrationDeviceAdaptor::save(const ReceiverCalibrationResult& result,
                                                                     utils::IProgressReport* progress)
{
    // The memory object is owned by this coroutine's frame, which keeps it alive across the
    // awaited write below.
    const std::unique_ptr<IVnaFileMemory> memory = makeFileMemory(m_device ? m_device->io() : nullptr);
    if (!memory)
        co_return receiverAdaptorFailure(CalibrationError::deviceUnavailable);
    corrections::io::ReceiverCorrections records;
    records.emplace(result.port, correctionRecord(result, result.calibrationInfo));
    if (const std::error_code error =
            co_await corrections::io::writePortCorrectionFiles(memory.get(), records, progress))
        co_return std::unexpected(error);
    co_return Result{};
}

VU371ReceiverCalibrationDeviceAdaptor::VU371ReceiverCalibrationDeviceAdaptor(
    VU371VnaUsbDevice* device, std::weak_ptr<IFactoryCorrectionControl> control)
    : FamilyReceiverCalibrationDeviceAdaptor(device, std::move(control)), m_vu371(device)
{}

const corrections::io::PortCorrectionTables* VU371ReceiverCalibrationDeviceAdaptor::heldCorrection() const
{
    const VU371ReflectPowerModule* module = m_vu371 ? m_vu371->vu371PowerModule() : nullptr;
    // The pointer leads into the correction held by the module, so use it at once and do not keep
    // it across replaceCorrection.
    return module && module->receiverCorrection() ? &*module->receiverCorrection() : nullptr;
}

bool VU371ReceiverCalibrationDeviceAdaptor::replaceCorrection(
    corrections::io::PortCorrectionTables correction)
{
    VU371ReflectPowerModule* module = m_vu371 ? m_vu371->vu371PowerModule() : nullptr;
    if (!module)
        return false;
    module->setReceiverCorrection(std::move(correction));
    return true;
}

Vi4817ReceiverCalibrationDeviceAdaptor::Vi4817ReceiverCalibrationDeviceAdaptor(
    Vi4817VnaUsbDevice* device, std::weak_ptr<IFactoryCorrectionControl> control)
    : FamilyReceiverCalibrationDeviceAdaptor(device, std::move(control))
{}

namespace {

Vi4817PowerModule* vi4817Module(VnaUsbDevice* device)
{
    // The cast gives null when the device's module is of another type, which the callers treat
    // like having no module at all.
    return device ? dynamic_cast<Vi4817PowerModule*>(device->powerModule()) : nullptr;
}

} // namespace

const corrections::io::PortCorrectionTables* Vi4817ReceiverCalibrationDeviceAdaptor::heldCorrection() const
{
    const Vi4817PowerModule* module = vi4817Module(m_device);
    return module ? module->receiverCorrections() : nullptr;
}

bool Vi4817ReceiverCalibrationDeviceAdaptor::replaceCorrection(
    corrections::io::PortCorrectionTables correction)
{
    Vi4817PowerModule* module = vi4817Module(m_device);
    if (!module)
        return false;
    // The module receives shared, const tables, so a later correction arrives as a new object
    // instead of an edit to this one.
    module->setReceiverCorrections(
        std::make_shared<const corrections::io::PortCorrectionTables>(std::move(correction)));
    return true;
}

} // namespace sdk::service::calibrations
