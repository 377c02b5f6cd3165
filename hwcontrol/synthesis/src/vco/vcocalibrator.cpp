/*
 * Builds the VCO tables of a synthesizer by following its cores through adjoining frequency bands.
 * calibrate() takes the tables listed by planVcoTables(), switches the instrument into VCO mode
 * for each and has calibrateTable() sweep core after core, each starting where the band of the
 * core before it ended. The vcoband helpers judge a sweep by its cap codes alone: whether it
 * starts well and where the band ends. The tables are collected locally and applied together at
 * the end, so one failing table means that none of the new ones is applied.
 */
#include <sdk/errorcategories.h>
#include <sdk/ivnadevice.h>
#include <sdk/ivnaio.h>
#include <sdk/stimulus.h>
#include <sdk/streamrequestbuilder.h>
#include <sdk/vcocalibrator.h>
#include <sdk/vcomeasure.h>
#include <sdk/vcomoderequest.h>

#include <string>

namespace sdk {

namespace {

// Value 1 comes from makeVcoCalibrationError() and value 2 from makeVcoSweepUnsynthesizedError().
// calibrate() compares against both to decide whether to send an off request after a failed table.
class VcoCalibrationCategory final : public std::error_category
{
public:
    const char* name() const noexcept override { return "vco_calibration"; }
    std::string message(int value) const override
    {
        switch (value) {
        case 1:
            return "A VCO core could not be measured.";
        case 2:
            return "The synthesizer has no settings for the frequencies of a VCO calibration sweep.";
        default:
            return "Unknown VCO calibration error.";
        }
    }
};

// Switches the calibration mode off when the run ends, however it ends.
struct CalibrationModeGuard
{
    IVcoCalibrationApplicable* synthesizer;
    ~CalibrationModeGuard() { synthesizer->setCalibrationMode(false); }
};

} // namespace

const std::error_category& vcoCalibrationCategory()
{
    // Error categories compare by address, so all codes must refer to this one static object.
    static const VcoCalibrationCategory category;
    return category;
}

std::error_code makeVcoCalibrationError()
{
    return {1, vcoCalibrationCategory()};
}

std::error_code makeVcoSweepUnsynthesizedError()
{
    return {2, vcoCalibrationCategory()};
}

// Source tables take the ids from 0 and the LO tables follow: 2 sources and 1 LO give ids 0, 1 and
// 2. Only LO tables carry an offset, the first intermediate frequency, or 0 when the list is
// empty.
std::vector<VcoTableTarget> planVcoTables(const IVcoCalibrationApplicable& synthesizer)
{
    const std::uint8_t sources = synthesizer.sourceTableCount();
    const std::uint8_t los = synthesizer.loTableCount();
    const auto frequencies = synthesizer.intermediateFrequencies();
    const double offset = frequencies.empty() ? 0.0 : frequencies.front();
    std::vector<VcoTableTarget> targets;
    targets.reserve(std::size_t(sources) + los);
    for (std::uint8_t i = 0; i < sources; ++i)
        targets.push_back({i, 0.0});
    for (std::uint8_t i = 0; i < los; ++i)
        targets.push_back({static_cast<std::uint8_t>(sources + i), offset});
    return targets;
}

namespace vcoband {

// The first cap code has to lie in 121..182, both ends included; an empty sweep is rejected.
bool isBandStartValid(const std::vector<std::uint8_t>& codes)
{
    return !codes.empty() && codes.front() >= 121 && codes.front() <= 182;
}

// Returns the index of the first code below 4, looking from the second code on. Between neighbours
// the codes may fall by any amount but rise by 5 at most: 130, 60, 3 gives 2, while 20, 26 has a
// difference of -6 and gives no end. A sweep that stays at 4 or above gives none either.
std::optional<std::size_t> findBandEnd(const std::vector<std::uint8_t>& codes)
{
    if (codes.empty())
        return std::nullopt;
    int previous = codes.front();
    for (std::size_t i = 1; i < codes.size(); ++i) {
        const int current = codes[i];
        if (previous - current < -5)
            return std::nullopt;
        if (current < 4)
            return i;
        previous = current;
    }
    return std::nullopt;
}

} // namespace vcoband

asio::awaitable<std::error_code> VcoCalibrator::writeVcoMode(IVnaIO* io, bool enable, std::uint8_t table)
{
    co_return co_await writeVcoModeRequest(io, m_device->requestBuilder(), enable, table);
}

// Only core 1 may search for its start, moving it down step by step. A later core has to begin at
// the point where its predecessor ended, so a bad start there fails the whole table. That joining
// point is stored for both cores.
asio::awaitable<std::expected<std::vector<VcoTableEntry>, std::error_code>> VcoCalibrator::calibrateTable(
    VcoMeasure& measure, const VcoTableTarget& target)
{
    using namespace vcoband;
    std::vector<VcoTableEntry> points;
    double start = kFirstStart;
    // The header has no increment: a rejected start repeats the same core, and only a finished
    // band moves on to the next.
    for (int core = 1; core <= kCores;) {
        m_synthesizer->setForcedVcoIndex(static_cast<std::uint8_t>(core));
        LinearStimulus::Params params;
        params.points = kPoints;
        params.start = start;
        params.stop = start + kSpan;
        params.power = 0.0;
        params.portCoupled = true;
        params.slope = 0.0;
        params.slopeEnabled = false;
        params.ifbw = m_synthesizer->calibrationIfBandwidth();
        const LinearStimulus stimulus(params);
        if (const std::error_code error = co_await measure.measure(stimulus))
            co_return std::unexpected(error);
        // Index j of the codes is read as sweep point j below, which relies on one record per
        // point, arriving in point order.
        const std::vector<std::uint8_t> codes = measure.capIndices();
        if (!isBandStartValid(codes)) {
            if (core != 1)
                co_return std::unexpected(makeVcoCalibrationError());
            start -= kStartStep;
            // Eight starts from 3.55 GHz down to 3.48 GHz; the step is compared with half a step of slack so
            // that the rounding of the subtraction cannot take a start away.
            if (start < kLowestStart - kStartStep / 2)
                co_return std::unexpected(makeVcoCalibrationError());
            continue;
        }
        const std::optional<std::size_t> end = findBandEnd(codes);
        if (!end)
            co_return std::unexpected(makeVcoCalibrationError());
        // The end point belongs to the band. The offset shifts only the stored frequency; the
        // sweep itself runs at the unshifted one.
        for (std::size_t j = 0; j <= *end; ++j)
            points.push_back({stimulus.frequency(static_cast<int>(j)) + target.frequencyOffset,
                              static_cast<std::uint8_t>(core), codes[j]});
        start = stimulus.frequency(static_cast<int>(*end));
        ++core;
    }
    co_return points;
}

asio::awaitable<std::error_code> VcoCalibrator::calibrate(IVnaIO* io)
{
    if (!m_device || !m_synthesizer || !io)
        co_return std::error_code{3, get_vna_category()};
    // The guard only switches the mode off, so switching it on has to happen here, right before
    // the guard is built.
    m_synthesizer->setCalibrationMode(true);
    const CalibrationModeGuard guard{m_synthesizer};
    VcoMeasure measure(m_device, io);
    VcoTablesGeneric tables;
    for (const VcoTableTarget& target : planVcoTables(*m_synthesizer)) {
        // The on request names the table, so it is sent again for each one; a single off request
        // after the loop ends the mode.
        if (const std::error_code error = co_await writeVcoMode(io, true, target.tableId))
            co_return error;
        auto points = co_await calibrateTable(measure, target);
        if (!points) {
            // The instrument does not stay in VCO mode after a table that could not be measured; what the
            // off request answers does not change the calibration's error.
            if (points.error() == makeVcoCalibrationError() || points.error() == makeVcoSweepUnsynthesizedError())
                co_await writeVcoMode(io, false, 0);
            co_return points.error();
        }
        tables.tables.emplace(target.tableId, std::move(*points));
    }
    // The tables are applied only once the off request has succeeded; a failed write discards
    // them.
    if (const std::error_code error = co_await writeVcoMode(io, false, 0))
        co_return error;
    // A synthesizer that cannot take these tables leaves the calibration failed as a whole.
    if (!m_synthesizer->applyVcoTables(tables))
        co_return std::error_code{3, get_vna_category()};
    co_return std::error_code{};
}

} // namespace sdk
