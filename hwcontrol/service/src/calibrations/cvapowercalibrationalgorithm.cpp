/*
 * Measures the source level for each code of a preset at each point of a frequency plan and
 * assembles the levels into one table. The step cycles through requestMeasurement, which applies
 * the current code, and processMeasurement, which stores the levels and moves on. Between them the
 * bandwidth selector may ask for the same code again with a narrower bandwidth if the weakest
 * level is too close to the noise. The algorithm's result() is available once the step is
 * complete. The step must be prepared first.
 */
#include <sdk/calibrations/calibrationerrors.h>
#include <sdk/calibrations/cvapowercalibrationalgorithm.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace sdk::service::calibrations {

namespace {

std::unexpected<std::error_code> cvaFailure(CalibrationError error)
{
    return std::unexpected(make_error_code(error));
}

} // namespace

// --- IfBandwidthSelector ----------------------------------------------------------------------------------

IfBandwidthSelector::IfBandwidthSelector(const CVAPowerCalibrationPreset& preset)
    : m_bandwidths(preset.ifBandwidths), m_minSignalToNoise(preset.minSignalToNoise),
      m_noiseFloorOffset(preset.noiseFloorOffset), m_maxIfBandwidth(preset.maxIfBandwidth)
{
    reset();
}

// Finds the largest bandwidth within the limit, or the smallest one listed if none fits. With 10,
// 100 and 1000, a limit of 500 gives 100 and a limit of 5 gives 10. An empty list gives 0, which
// callers treat as no choice.
double IfBandwidthSelector::choiceFor(double limit) const
{
    if (m_bandwidths.empty())
        return 0;
    std::optional<double> largest;
    for (const double b : m_bandwidths)
        if (b <= limit && (!largest || b > *largest))
            largest = b;
    if (largest && *largest > 0)
        return *largest;
    return *std::min_element(m_bandwidths.begin(), m_bandwidths.end());
}

void IfBandwidthSelector::reset()
{
    m_current = choiceFor(m_maxIfBandwidth);
    m_reduced = false;
}

bool IfBandwidthSelector::adjust(double weakestLevel)
{
    // One reduction is allowed until the next reset, so a code is measured at most twice even if
    // the level stays weak.
    if (m_reduced || m_current <= 0 || m_bandwidths.empty())
        return false;
    std::optional<double> largest;
    for (const double b : m_bandwidths) {
        if (!(b > 0))
            continue;
        // Noise power grows with bandwidth, hence the 10*log10(b) term. For a level of -60, an
        // offset of 110 and a minimum of 20, a bandwidth of 1000 gives exactly 20 and fails the
        // strict comparison, while 100 gives 30 and passes.
        if (weakestLevel + m_noiseFloorOffset - 10.0 * std::log10(b) > m_minSignalToNoise &&
            (!largest || b > *largest))
            largest = b;
    }
    // If no bandwidth reaches the minimum, the narrowest is the best available. Only a real
    // narrowing counts as a change, so a strong signal never widens the bandwidth.
    const double candidate = largest ? *largest : *std::min_element(m_bandwidths.begin(), m_bandwidths.end());
    if (candidate > 0 && candidate < m_current) {
        m_current = candidate;
        m_reduced = true;
        return true;
    }
    return false;
}

// --- CVAPowerCalibrationStep ------------------------------------------------------------------------------

CVAPowerCalibrationStep::CVAPowerCalibrationStep(std::uint8_t port, CVAPowerCalibrationPreset preset,
                                                 ICVAPowerCalibrationDeviceAdaptor* adaptor)
    : m_port(port), m_preset(std::move(preset)), m_adaptor(adaptor), m_selector(m_preset)
{}

void CVAPowerCalibrationStep::prepare(Callback callback)
{
    // Only an idle step changes state here; repeating the call during measurement keeps the
    // progress made so far.
    if (m_state != StepState::Idle)
        return callback({});
    if (m_preset.codes.empty()) {
        m_state = StepState::Failed;
        return callback(cvaFailure(CalibrationError::stepNotPrepared));
    }
    m_state = StepState::Measuring;
    callback({});
}

void CVAPowerCalibrationStep::requestMeasurement(MeasurementRequestCallback callback)
{
    // An empty optional, as opposed to an error, tells the caller that no measurement is left.
    if (m_state == StepState::Complete)
        return callback(std::optional<MeasurementRequest>{});
    if (m_state != StepState::Measuring)
        return callback(cvaFailure(CalibrationError::stepNotPrepared));
    // The index is in range because prepare refuses an empty code list and the state leaves
    // Measuring when the last code is stored. A repeated measurement applies the same code again.
    const Result applied = m_adaptor ? m_adaptor->applyCode(m_preset.codes[m_codeIndex], m_codeIndex)
                                     : Result(cvaFailure(CalibrationError::deviceUnavailable));
    if (!applied) {
        m_state = StepState::Failed;
        return callback(std::unexpected(applied.error()));
    }
    MeasurementRequest request;
    // The plan and the bandwidth are left unset when there is nothing to prescribe.
    if (!m_plan.segments.empty())
        request.frequencyPlan = m_plan;
    if (m_selector.current() > 0)
        request.ifBandwidth = m_selector.current();
    request.parameters = {{0, m_port, m_port}};
    callback(std::optional<MeasurementRequest>(std::move(request)));
}

Result CVAPowerCalibrationStep::processMeasurement(MeasuredData data)
{
    const MeasuredData measured = std::move(data);
    if (m_state != StepState::Measuring)
        return cvaFailure(CalibrationError::stepNotPrepared);
    const auto entry = measured.find({0, m_port, m_port});
    if (entry == measured.end() || entry->second.empty())
        return cvaFailure(CalibrationError::dataMismatch);
    // All codes must have as many points as the first one, since result() lays them out as a
    // rectangle. A mismatch stores nothing and leaves the step at the same code.
    if (!m_levels.empty() && entry->second.size() != m_levels.front().size())
        return cvaFailure(CalibrationError::dataMismatch);
    std::vector<float> levels;
    levels.reserve(entry->second.size());
    for (const std::complex<double>& z : entry->second) {
        // Converts a magnitude to decibels: 0.01 becomes -40.
        const auto level = static_cast<float>(20.0 * std::log10(std::abs(z)));
        // A zero or non-numeric reading has no level the source could be set by.
        if (!std::isfinite(level))
            return cvaFailure(CalibrationError::dataMismatch);
        levels.push_back(level);
    }
    const float weakest = *std::min_element(levels.begin(), levels.end());
    // These levels are dropped and the code index stays, so the next request repeats this code at
    // the narrower bandwidth.
    if (m_selector.adjust(weakest))
        return {};
    m_levels.push_back(std::move(levels));
    ++m_codeIndex;
    // The next code starts again from the widest permitted bandwidth, as its level may be
    // stronger.
    m_selector.reset();
    if (m_codeIndex == m_preset.codes.size())
        m_state = StepState::Complete;
    return {};
}

// Discards all measured levels but keeps the frequency plan; prepare has to be called again before
// measuring.
Result CVAPowerCalibrationStep::reset()
{
    m_state = StepState::Idle;
    m_codeIndex = 0;
    m_selector.reset();
    m_levels.clear();
    return {};
}

// --- CVAPowerCalibrationAlgorithm -------------------------------------------------------------------------

CVAPowerCalibrationAlgorithm::CVAPowerCalibrationAlgorithm(const ICalibrationUnit& unit,
                                                           ICVAPowerCalibrationDeviceAdaptor* adaptor,
                                                           CVAPowerCalibrationPreset preset,
                                                           FrequencyPlan plan)
    : m_port(unit.port().value_or(0)), m_adaptor(adaptor), m_preset(std::move(preset)),
      m_step(m_port, m_preset, adaptor), m_plan(std::move(plan))
{
    m_step.setFrequencyPlan(m_plan);
}

std::expected<CVAPowerCalibrationResult, std::error_code> CVAPowerCalibrationAlgorithm::result() const
{
    if (!isComplete())
        return cvaFailure(CalibrationError::notReadyToApply);
    const std::uint64_t points = planPointCount(m_plan);
    const auto& stored = m_step.storedLevels();
    const std::size_t codes = m_preset.codes.size();
    if (points == 0 || stored.size() != codes)
        return cvaFailure(CalibrationError::dataMismatch);
    // Each row must match the plan's point count, or the copy loop below would read past its end.
    for (const auto& levels : stored)
        if (levels.size() != points)
            return cvaFailure(CalibrationError::dataMismatch);
    auto table = calibrationFrequencyTable(m_plan);
    if (!table)
        return cvaFailure(CalibrationError::frequencyPlanMalformed);

    CVAPowerCalibrationResult result;
    // Date and temperature are taken on each call, so applying and saving the same measurement can
    // record different values.
    result.date =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    result.levels.resize(static_cast<std::size_t>(points) * codes);
    for (std::size_t c = 0; c < codes; ++c)
        for (std::size_t p = 0; p < points; ++p)
            result.levels[p * codes + c] = stored[c][p];
    result.port = m_port;
    result.frequencyTable = std::move(*table);
    result.codes = m_preset.codes;
    result.temperature = m_adaptor ? m_adaptor->temperature() : 0.0f;
    return result;
}

} // namespace sdk::service::calibrations
