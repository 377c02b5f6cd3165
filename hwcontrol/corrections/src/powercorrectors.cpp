/*
 * Computes, for a frequency and a wanted power, a setting and a code from the correction records
 * of a port. readPortPowerCorrectionFiles loads the files, and create builds one cubic spline per
 * calibrated setting and point, mapping a power offset to a code. correct picks the record for the
 * frequency, ranks the settings by how far their power is from the wanted one, and asks codeFor
 * for the code that covers the rest. m_splines and m_records run in parallel and share one index.
 */
#include <sdk/portfilenames.h>
#include <sdk/powercorrectors.h>
#include <sdk/utils/numeric.h>

#include <libalglib/interpolation.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <numeric>

namespace sdk::corrections::io {

// The type is complete only from here on, so the moves and the destructor, which need the full
// type, must be defined after it.
struct PortPowerCorrector::Splines
{
    std::vector<alglib::spline1dinterpolant> cells; // [calibrated setting × points + point]
};

PortPowerCorrector::PortPowerCorrector() = default;
PortPowerCorrector::PortPowerCorrector(PortPowerCorrector&&) noexcept = default;
PortPowerCorrector& PortPowerCorrector::operator=(PortPowerCorrector&&) noexcept = default;
PortPowerCorrector::~PortPowerCorrector() = default;

namespace {

// Casting a double outside the range of int is undefined, so such values saturate instead, and NaN
// gives 0. The fraction is cut toward zero: 2.9 gives 2 and -2.9 gives -2.
int truncated(double value)
{
    if (!(value > -2147483648.0 && value < 2147483648.0))
        return value > 0 ? 2147483647 : (value < 0 ? -2147483647 - 1 : 0);
    return static_cast<int>(value);
}

} // namespace

std::optional<PortPowerCorrector> PortPowerCorrector::create(std::vector<PowerCorrectionRecord> records)
{
    if (records.empty() || !std::ranges::all_of(records, isValidPowerCorrectionRecord))
        return std::nullopt;
    for (std::size_t i = 0; i + 1 < records.size(); ++i)
        if (!(records[i].axis.segments().back().stop < records[i + 1].axis.segments().front().start))
            return std::nullopt;
    PortPowerCorrector corrector;
    for (const PowerCorrectionRecord& r : records) {
        auto splines = std::make_unique<Splines>();
        const std::size_t points = r.axis.pointCount();
        const std::size_t codes = r.codes.size();
        splines->cells.resize(r.calibratedSettings.size() * points);
        for (std::size_t b = 0; b < r.calibratedSettings.size(); ++b) {
            for (std::size_t j = 0; j < points; ++j) {
                std::vector<double> x(codes + 1);
                std::vector<double> y(codes + 1);
                for (std::size_t k = 0; k < codes; ++k) {
                    // The tables nest differently: offsets go by point, then calibrated setting,
                    // then code, while cells go by calibrated setting, then point. With 10 points,
                    // 2 calibrated settings and 5 codes, j = 3, b = 1, k = 2 reads offset 37 for
                    // cell 13.
                    x[k] = r.codeOffsets[(j * r.calibratedSettings.size() + b) * codes + k];
                    y[k] = r.codes[k];
                }
                // One extra node ties offset 0 to the reference code. It may stand last, because
                // ALGLIB sorts the nodes itself.
                x[codes] = 0;
                y[codes] = r.referenceCode;
                try {
                    alglib::real_1d_array ax;
                    alglib::real_1d_array ay;
                    ax.setcontent(static_cast<alglib::ae_int_t>(x.size()), x.data());
                    ay.setcontent(static_cast<alglib::ae_int_t>(y.size()), y.data());
                    alglib::spline1dbuildcubic(ax, ay, splines->cells[b * points + j]);
                } catch (const alglib::ap_error& error) {
                    // ALGLIB throws for nodes it cannot use, such as two equal offsets; the whole
                    // corrector is then refused.
                    std::cerr << "Failed to create PortPowerCorrector: " << error.msg << std::endl;
                    return std::nullopt;
                }
            }
        }
        corrector.m_splines.push_back(std::move(splines));
    }
    corrector.m_records = std::move(records);
    return corrector;
}

int PortPowerCorrector::codeAtPoint(std::size_t record, std::size_t j, std::size_t b, double r) const
{
    const PowerCorrectionRecord& rec = m_records[record];
    const std::size_t codes = rec.codes.size();
    const std::size_t row = (j * rec.calibratedSettings.size() + b) * codes;
    // Outside the table the end codes are used instead of letting the cubic extrapolate. This
    // takes the offsets to rise with the codes.
    if (r < rec.codeOffsets[row])
        return rec.codes.front();
    if (r > rec.codeOffsets[row + codes - 1])
        return rec.codes.back();
    return truncated(alglib::spline1dcalc(m_splines[record]->cells[b * rec.axis.pointCount() + j], r));
}

int PortPowerCorrector::codeFor(std::size_t record, std::size_t i, double r, const FrequencyPosition& at) const
{
    const PowerCorrectionRecord& rec = m_records[record];
    const auto& calibrated = rec.calibratedSettings;
    // Settings outside the calibrated range take the code of the nearest calibrated one. The clamp
    // also keeps lower_bound from reaching the end, so found can be dereferenced.
    const std::uint16_t setting =
        std::clamp(rec.settings[i], calibrated.front(), calibrated.back());
    const auto found = std::lower_bound(calibrated.begin(), calibrated.end(), setting);
    const auto b2 = static_cast<std::size_t>(found - calibrated.begin());
    const bool single = *found == setting;
    auto codeAt = [&](std::size_t j) {
        if (single)
            return codeAtPoint(record, j, b2, r);
        // The setting lies strictly between two calibrated ones here, so b2 is at least 1. Setting
        // 15 between 10 and 20 gives t = 5.2 / 10 = 0.52.
        const std::size_t b1 = b2 - 1;
        const int c1 = codeAtPoint(record, j, b1, r);
        const int c2 = codeAtPoint(record, j, b2, r);
        const double t = (double(rec.settings[i]) - double(calibrated[b1]) + 0.2) /
                         (double(calibrated[b2]) - double(calibrated[b1]));
        return truncated(utils::linearInterpolate(t, c1, c2));
    };
    if (at.lo == at.hi)
        return codeAt(static_cast<std::size_t>(at.lo));
    const int lo = codeAt(static_cast<std::size_t>(at.lo));
    const int hi = codeAt(static_cast<std::size_t>(at.hi));
    return truncated(double(hi - lo) * at.fraction + lo);
}

PowerSetting PortPowerCorrector::correct(double f, double power) const
{
    // The band: the last whose first start is at most f (the last above the whole range, the first below).
    std::size_t chosen = m_records.size() - 1;
    // At least one record is needed, which create ensures. In a gap between records the lower one
    // is used, and locate then gives its last point.
    if (!(f > m_records.back().axis.segments().back().stop)) {
        chosen = 0;
        for (std::size_t i = 0; i < m_records.size(); ++i)
            if (m_records[i].axis.segments().front().start <= f)
                chosen = i;
    }
    const PowerCorrectionRecord& rec = m_records[chosen];
    const int reference = rec.referenceCode;
    if (f < rec.axis.frequencies().front())
        return {f, reference, 0};
    const FrequencyPosition at = rec.axis.locate(f);
    const std::size_t settings = rec.settings.size();
    std::vector<double> residual(settings);
    for (std::size_t i = 0; i < settings; ++i) {
        const double lo = rec.settingPowers[static_cast<std::size_t>(at.lo) * settings + i];
        const double hi = rec.settingPowers[static_cast<std::size_t>(at.hi) * settings + i];
        residual[i] = power - (at.lo == at.hi ? lo : lo + (hi - lo) * at.fraction);
    }
    // By ascending residual; equal residuals keep the order of the settings.
    std::vector<std::size_t> order(settings);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return residual[a] < residual[b]; });
    // k counts the settings whose power lies above the wanted one, so order[k] has the smallest
    // non-negative residual and order[k - 1] the negative one nearest zero. Residuals -3, -1 and 2
    // give k = 2, and the wanted power is bracketed by the settings with 2 and -1.
    const auto k = static_cast<std::size_t>(std::count_if(residual.begin(), residual.end(), [](double r) { return r < 0; }));

    const int c0 = rec.codes.front();
    const int cN = rec.codes.back();
    const bool bracket = k > 0 && k < settings && residual[order[k]] >= 0.001;
    std::size_t single = k < settings ? order[k] : order[settings - 1];
    if (!rec.calibratedSettings.empty()) {
        if (!bracket) {
            const double r = residual[single];
            if (std::abs(r) < 0.001)
                return {f, reference, rec.settings[single]};
            return {f, std::clamp(codeFor(chosen, single, r, at), c0, cN), rec.settings[single]};
        }
        const std::size_t p = order[k];
        const std::size_t n = order[k - 1];
        const int h = codeFor(chosen, p, residual[p], at);
        // The setting with the positive residual is tried first and needs a code from the
        // reference up; failing that, the other needs one from c0 to the reference. With codes 100
        // to 900 and reference 500, h = 480 is refused and l = 420 taken. If both fail, the
        // reference code goes out with setting 0.
        if (reference <= h && h <= cN)
            return {f, h, rec.settings[p]};
        const int l = codeFor(chosen, n, residual[n], at);
        if (l < c0 || l > reference)
            return {f, reference, 0};
        return {f, l, rec.settings[n]};
    }
    if (!bracket)
        return {f, reference, rec.settings[single]};
    const std::size_t p = order[k];
    const std::size_t n = order[k - 1];
    return {f, reference, std::abs(residual[p]) <= std::abs(residual[n]) ? rec.settings[p] : rec.settings[n]};
}

std::optional<PowerSetting> PortPowerCorrectors::correct(std::uint8_t port, double frequency, double power) const
{
    const auto found = correctors.find(port);
    if (found == correctors.end())
        return std::nullopt;
    return found->second.correct(frequency, power);
}

asio::awaitable<std::expected<PortPowerCorrectors, std::error_code>> readPortPowerCorrectionFiles(IVnaFileMemory* memory)
{
    const auto files = co_await memory->fileList();
    if (!files)
        co_return std::unexpected(files.error());
    std::unordered_map<std::uint8_t, std::vector<PowerCorrectionRecord>> records;
    for (const auto& file : *files) {
        const auto port = portFromFileName(PortFileKind::PowerCorrection, file.name);
        if (!port)
            continue;
        const auto bytes = co_await memory->readFile(file, nullptr);
        if (!bytes)
            co_return std::unexpected(bytes.error());
        auto parsed = parsePowerCorrectionFile(*bytes);
        if (!parsed)
            co_return std::unexpected(parsed.error());
        // try_emplace keeps the first file of a port; a later one is still parsed, and its errors
        // still fail the read.
        records.try_emplace(*port, std::move(*parsed));
    }
    if (records.empty())
        co_return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
    PortPowerCorrectors result;
    for (auto& [port, list] : records) {
        auto corrector = PortPowerCorrector::create(std::move(list));
        if (!corrector)
            co_return std::unexpected(std::make_error_code(std::errc::invalid_argument));
        result.correctors.emplace(port, std::move(*corrector));
    }
    co_return result;
}

} // namespace sdk::corrections::io
