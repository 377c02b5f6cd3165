/*
 * Calibrates both VCO tables of the VU371 synthesizer in a single linear sweep with two records
 * per point. run() switches the instrument into VCO mode, measures, and lets fillTables() sort the
 * records by table and point; the synthesizer receives the tables only if no record reports a
 * failure. calibrate() holds the synthesizer's calibration mode around this and sends the off
 * request whether or not the run succeeded, unless it was cancelled.
 */
#include <sdk/devicespec.h>
#include <sdk/errorcategories.h>
#include <sdk/ivnadevice.h>
#include <sdk/ivnaio.h>
#include <sdk/stimulus.h>
#include <sdk/streamrequestbuilder.h>
#include <sdk/synthesizervu371.h>
#include <sdk/vnaproperties.h>
#include <sdk/vu371vcocalibrator.h>
#include <sdk/vcomoderequest.h>

#include <asio/error.hpp>

namespace sdk {

namespace {

// The synthesizer leaves VCO calibration mode when the run ends, however it ends.
struct Vu371CalibrationModeGuard
{
    SynthesizerVU371* synthesizer;
    explicit Vu371CalibrationModeGuard(SynthesizerVU371* s) : synthesizer(s) { synthesizer->setVcoCalibrationMode(true); }
    ~Vu371CalibrationModeGuard() { synthesizer->setVcoCalibrationMode(false); }
    Vu371CalibrationModeGuard(const Vu371CalibrationModeGuard&) = delete;
    Vu371CalibrationModeGuard& operator=(const Vu371CalibrationModeGuard&) = delete;
};

std::error_code vu371VcoFailure()
{
    return {3, get_vna_category()};
}

} // namespace

// A single record with a status other than 2 fails the whole calibration. The status is tested
// before the range, so this holds even for a point that would otherwise be skipped for lying
// outside the stimulus or beyond kEntries.
std::error_code VU371VcoCalibrator::fillTables(std::span<const VcoRecord> records, const IStimulus& stimulus,
                                               VU371VcoTables& tables)
{
    for (const VcoRecord& record : records) {
        if (record.status != 2)
            return vu371VcoFailure();
        if (record.point < 0 || record.point >= stimulus.pointCount() ||
            static_cast<std::size_t>(record.point) >= VU371VcoTables::kEntries)
            continue;
        // Table number 2 goes to slot 1 and every other number to slot 0.
        tables.set(static_cast<std::size_t>(record.point), record.table == 2 ? 1 : 0,
                   {stimulus.frequency(record.point), record.vcoIndex, record.capIndex, record.vcoCode});
    }
    return {};
}

asio::awaitable<std::error_code> VU371VcoCalibrator::writeVcoMode(IVnaIO* io, bool enable)
{
    co_return co_await writeVcoModeRequest(io, m_device->requestBuilder(), enable, 0);
}

asio::awaitable<std::error_code> VU371VcoCalibrator::run(IVnaIO* io)
{
    if (const std::error_code error = co_await writeVcoMode(io, true))
        co_return error;
    // Filled locally, so an error on the way leaves the synthesizer's present tables in place.
    VU371VcoTables tables;
    const DeviceSpec* spec = m_device->deviceSpec();
    LinearStimulus::Params params;
    params.points = kPoints;
    params.start = kStart;
    params.stop = kStop;
    params.power = spec ? vnaProperties(*spec).defaultPower : 0.0;
    params.portCoupled = true;
    params.slope = 0.0;
    params.slopeEnabled = false;
    params.ifbw = m_synthesizer->vcoCalibrationIfBandwidth();
    const LinearStimulus stimulus(params);
    VcoMeasure measure(m_device, io);
    // Has to be set before measure(), which hands it to the intake so that room for both records
    // of each point is reserved.
    measure.setTwoRecordsPerPoint(1);
    if (const std::error_code error = co_await measure.measure(stimulus))
        co_return error;
    if (const std::error_code error = fillTables(measure.records(), stimulus, tables))
        co_return error;
    m_synthesizer->setVcoTables(std::move(tables));
    co_return std::error_code{};
}

asio::awaitable<std::error_code> VU371VcoCalibrator::calibrate(IVnaIO* io)
{
    if (!m_device || !m_synthesizer || !io)
        co_return vu371VcoFailure();
    // The guard outlives the off request below, so the synthesizer leaves its calibration mode
    // only after the instrument has been told to leave VCO mode.
    const Vu371CalibrationModeGuard guard(m_synthesizer);
    std::error_code first;
    try {
        first = co_await run(io);
    } catch (const std::system_error& e) {
        // Cancellation ends the run where it stands.
        if (e.code() == asio::error::operation_aborted)
            throw;
        first = e.code();
    }
    // The instrument leaves VCO mode on every way out; the first error stays the result.
    std::error_code off;
    try {
        off = co_await writeVcoMode(io, false);
    } catch (const std::system_error& e) {
        if (e.code() == asio::error::operation_aborted)
            throw;
        off = e.code();
    }
    // If both failed, the run's error wins. A failed off request alone also fails the calibration,
    // although run() has already handed over the new tables.
    co_return first ? first : off;
}

} // namespace sdk
