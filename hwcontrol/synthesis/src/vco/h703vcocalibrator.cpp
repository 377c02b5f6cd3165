/*
 * Calibrates the H703 bands one at a time and hands the combined table to the synthesizer.
 * calibrate() checks the pointers, holds calibration mode through a guard and calls run(), which
 * puts the instrument into VCO mode, forces each band in turn, sweeps that band's frequencies and
 * lets applyRecords() turn the replies into table entries. Bounds are adjusted and the table is
 * applied only after all bands are measured and VCO mode is off. A failed run therefore applies
 * nothing, though m_calibration may already hold the bands measured before the failure.
 */
#include <sdk/devicespec.h>
#include <sdk/errorcategories.h>
#include <sdk/h703vcocalibrator.h>
#include <sdk/ivnadevice.h>
#include <sdk/ivnaio.h>
#include <sdk/stimulus.h>
#include <sdk/streamrequestbuilder.h>
#include <sdk/vcomoderequest.h>

#include <asio/error.hpp>

namespace sdk {

namespace {

// Ties calibration mode to the lifetime of the object, so early returns and exceptions switch it
// off too. Copying is deleted because the destructor of a copy would end the mode early.
struct H703CalibrationModeGuard
{
    IVcoCalibrationApplicable* applicable;
    explicit H703CalibrationModeGuard(IVcoCalibrationApplicable* a) : applicable(a) { applicable->setCalibrationMode(true); }
    ~H703CalibrationModeGuard() { applicable->setCalibrationMode(false); }
    H703CalibrationModeGuard(const H703CalibrationModeGuard&) = delete;
    H703CalibrationModeGuard& operator=(const H703CalibrationModeGuard&) = delete;
};

} // namespace

void H703VcoCalibrator::applyRecords(std::span<const VcoRecord> records, const std::vector<double>& frequencies,
                                     H703VcoCalibration& calibration)
{
    for (const VcoRecord& r : records) {
        // Records with a point outside the swept frequencies are skipped and do not fail the
        // calibration.
        if (r.point < 0 || static_cast<std::size_t>(r.point) >= frequencies.size())
            continue;
        // Bands count from 1 in the records and from 0 in the calibration, so vcoIndex 1 fills
        // band 0.
        const int n = r.vcoIndex;
        if (n < 1 || n > H703VcoCalibration::kBands)
            continue;
        const double f = frequencies[static_cast<std::size_t>(r.point)];
        // Only status 2 marks a usable point; with any other status the entry becomes invalid and
        // no codes are written.
        if (r.status == 2) {
            calibration.setValid(f, n - 1, true);
            calibration.setDacCode(f, n - 1, r.vcoCode);
            calibration.setCapCode(f, n - 1, r.capIndex);
        } else {
            calibration.setValid(f, n - 1, false);
        }
    }
}

asio::awaitable<std::error_code> H703VcoCalibrator::writeVcoMode(IVnaIO* io, bool enable)
{
    co_return co_await writeVcoModeRequest(io, m_device->requestBuilder(), enable, 0);
}

asio::awaitable<std::error_code> H703VcoCalibrator::run(IVnaIO* io)
{
    if (const std::error_code error = co_await writeVcoMode(io, true))
        co_return error;
    const DeviceSpec* spec = m_device->deviceSpec();
    const double power = spec ? spec->minPower : 0.0;
    for (int b = 0; b < H703VcoCalibration::kBands; ++b) {
        m_applicable->setForcedVcoIndex(static_cast<std::uint8_t>(b));
        std::vector<double> frequencies;
        const int points = m_calibration.band(b).points;
        frequencies.reserve(static_cast<std::size_t>(std::max(points, 0)));
        for (int i = 0; i < points; ++i)
            frequencies.push_back(m_calibration.pointFrequency(b, i));
        const ArbitraryStimulus stimulus(frequencies, power, m_applicable->calibrationIfBandwidth(), Seconds{0.0});
        VcoMeasure measure(m_device, io);
        if (const std::error_code error = co_await measure.measure(stimulus))
            co_return error;
        // The stimulus was built from this same vector, so a record's point indexes it directly.
        applyRecords(measure.records(), frequencies, m_calibration);
    }
    if (const std::error_code error = co_await writeVcoMode(io, false))
        co_return error;
    m_calibration.adjustBounds();
    m_applicable->applyVcoTables(m_calibration);
    co_return std::error_code{};
}

asio::awaitable<std::error_code> H703VcoCalibrator::calibrate(IVnaIO* io)
{
    if (!m_device || !m_applicable || !io)
        co_return std::error_code{3, get_vna_category()};
    const H703CalibrationModeGuard guard(m_applicable);
    std::error_code first;
    try {
        first = co_await run(io);
    } catch (const std::system_error& e) {
        // Cancellation is passed on without another write; other system errors become the result,
        // so the mode can still be switched off below.
        if (e.code() == asio::error::operation_aborted)
            throw;
        first = e.code();
    }
    if (!first)
        co_return first;
    // The instrument leaves VCO mode also when the run failed; the first error stays the result.
    try {
        (void)co_await writeVcoMode(io, false);
    } catch (const std::system_error& e) {
        if (e.code() == asio::error::operation_aborted)
            throw;
    }
    co_return first;
}

} // namespace sdk
