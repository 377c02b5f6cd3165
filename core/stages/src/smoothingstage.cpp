/*
 * Smooths a complex trace with a bell-shaped moving average whose width is a percentage of the
 * trace's points. TraceDataSmoothingStage holds the settings and, for each changed segment, either
 * copies the input through or hands the work to SmoothingStageProcessor. The processor keeps weak
 * references to input and output and caches the half width, so chainImpl sets the aperture before
 * each update to keep that width in step with the trace. The segment is passed by reference and
 * comes back as the range really rewritten, which can differ from the one that arrived.
 */
#include <dud/core/stages/smoothingstage.h>

#include <dud/core/channels/stagerequest.h>
#include <dud/utils/movingaverage.h>
#include <dud/utils/sizedlist.h>
#include <netcalc/network/iabscissa.h>

#include <QSettings>

#include <cmath>
#include <numbers>

namespace dud::core {

namespace {
const QString smoothingEnabledKey = QStringLiteral("smoothing_mode_enabled");
const QString apertureKey = QStringLiteral("smoothing_aperture");
constexpr double maxAperture = 20.0;
// Wider windows are computed on the global thread pool.
constexpr int sequentialHalfWidthLimit = 300;
} // namespace

// Raised-cosine weights, highest in the middle. Dividing by halfWidth + 1 keeps the outermost
// weights above zero: a half width of 1 gives 1, 2, 1. The weights are not normalised; they add up
// to 2 * (halfWidth + 1).
std::vector<double> smoothingWeights(int halfWidth)
{
    std::vector<double> weights;
    weights.reserve(static_cast<std::size_t>(2 * halfWidth + 1));
    for (int k = -halfWidth; k <= halfWidth; ++k)
        weights.push_back(1.0 + std::cos(std::numbers::pi * k / (halfWidth + 1)));
    return weights;
}

int smoothingHalfWidth(int points, double aperture)
{
    // Half the aperture lies on each side of the centre point. For 201 points and 5 percent this
    // is 5.025, rounded to 5, so the window spans 11 points. Small apertures round to 0, which
    // turns smoothing into a plain copy.
    return static_cast<int>(std::lround(points * aperture * 0.5 / 100.0));
}

void SmoothingStageProcessor::setInputData(const std::weak_ptr<TraceStageData>& data)
{
    if (data.lock() != m_input.lock())
        m_input = data;
}

void SmoothingStageProcessor::setOutputData(const std::weak_ptr<TraceStageData>& data)
{
    if (data.lock() != m_output.lock())
        m_output = data;
}

void SmoothingStageProcessor::setAperture(double aperture)
{
    if (aperture != m_aperture) {
        m_aperture = aperture;
        computeWindowSize();
        return;
    }
    const auto input = m_input.lock();
    if (!input)
        return;
    std::lock_guard lock(input->mutex);
    // With an unchanged aperture the width depends only on the number of points, so it is worked
    // out again only when that number differs. computeWindowSize locks the input mutex a second
    // time here, which requires that mutex to be recursive.
    if (input->data.size() != m_windowPoints)
        computeWindowSize();
}

void SmoothingStageProcessor::computeWindowSize()
{
    const auto input = m_input.lock();
    if (!input)
        return;
    std::lock_guard lock(input->mutex);
    m_windowPoints = static_cast<int>(input->data.size());
    m_windowSize = smoothingHalfWidth(m_windowPoints, m_aperture);
}

bool SmoothingStageProcessor::isEnoughInputDataPoints(const utils::Segment& segment) const
{
    // The segment's end is its last index. With a half width of 5 the segment must therefore reach
    // at least index 7.
    return segment.end() - 1 > m_windowSize;
}

void SmoothingStageProcessor::update(utils::Segment& segment)
{
    const auto input = m_input.lock();
    if (!input)
        return;
    std::lock_guard inputLock(input->mutex);
    const int n = static_cast<int>(input->data.size());
    if (n == 0)
        return;
    const auto output = m_output.lock();
    if (!output)
        return;
    std::lock_guard outputLock(output->mutex);
    if (output->data.size() != n)
        return;
    const int first = segment.begin();
    const long long last = segment.isOpen() ? n - 1 : segment.end();
    if (first < 0 || first >= n || last < first || last >= n)
        return;
    const int end = static_cast<int>(last);
    const int h = m_windowSize;
    utils::detachChecked(output->data);
    if (h == 0) {
        std::copy(input->data.constData() + first, input->data.constData() + end + 1,
                  output->data.data() + first);
        return;
    }
    if (!isEnoughInputDataPoints(utils::Segment::fromFirstLast(first, end))) {
        // Too little of the trace has arrived, so nothing is written and the caller gets an empty
        // segment.
        segment = utils::Segment();
        return;
    }
    // Points up to h before the segment have the new values inside their window and must be
    // computed again.
    const int from = std::max(first - h, 0);
    // The last h points still wait for later input, unless the sweep ends here. With 201 points, h
    // = 5 and a segment of 50 to 99, points 45 to 94 are written; a next segment starting at 100
    // resumes at 95.
    const int to = end == n - 1 ? end : std::max(end - h, 0);
    const std::vector<double> weights = smoothingWeights(h);
    const QList<std::complex<double>>& values = input->data;
    const QList<std::complex<double>> smoothed =
        h > sequentialHalfWidthLimit ? utils::weightedMovingAverageConcurrent(values, weights, from, to)
                                     : utils::weightedMovingAverage(values, weights, from, to);
    std::copy(smoothed.cbegin(), smoothed.cend(), output->data.begin() + from);
    segment = utils::Segment(from, to - from + 1);
}

void SmoothingStageProcessor::update()
{
    const auto input = m_input.lock();
    if (!input)
        return;
    std::lock_guard lock(input->mutex);
    if (input->data.isEmpty() || !input->abscissa || input->data.size() != input->abscissa->size())
        return;
    utils::Segment whole(0, static_cast<int>(input->data.size()));
    update(whole);
}

TraceDataSmoothingStage::TraceDataSmoothingStage()
{
    connect(this, &ImmutableInputStage::inputDataChanged, this, [this] {
        if (!input.expired())
            m_processor.setInputData(input);
    });
    connect(this, &ImmutableInputStage::outputDataChanged, this,
            [this] { m_processor.setOutputData(output); });
    // The connection above reports later changes only, so the output held now is handed over
    // directly.
    m_processor.setOutputData(output);
}

TraceDataSmoothingStage::~TraceDataSmoothingStage() = default;

void TraceDataSmoothingStage::setSmoothingModeEnabled(bool enabled)
{
    if (storeSetting(m_enabled, enabled))
        emit smoothingModeEnabledChanged();
}

void TraceDataSmoothingStage::setSmoothingAperture(double aperture)
{
    // Clamping lets NaN through, and NaN never compares equal to the stored value, so it is turned
    // away first.
    if (std::isnan(aperture))
        return;
    const double value = roundToDecimals(std::clamp(aperture, 0.0, maxAperture), 2);
    if (storeSetting(m_aperture, value))
        emit smoothingApertureChanged();
}

QFuture<void> TraceDataSmoothingStage::requestSetSmoothingModeEnabled(bool enabled)
{
    return runOnStageThread(this, [this, enabled] { setSmoothingModeEnabled(enabled); });
}

QFuture<void> TraceDataSmoothingStage::requestSetSmoothingAperture(double aperture)
{
    return runOnStageThread(this, [this, aperture] { setSmoothingAperture(aperture); });
}

void TraceDataSmoothingStage::copyTraceStageSettings(const TraceStage& other)
{
    if (const auto* stage = dynamic_cast<const TraceDataSmoothingStage*>(&other)) {
        setSmoothingModeEnabled(stage->smoothingModeEnabled());
        setSmoothingAperture(stage->smoothingAperture());
    }
}

void TraceDataSmoothingStage::save(QSettings& settings) const
{
    settings.setValue(smoothingEnabledKey, smoothingModeEnabled());
    settings.setValue(apertureKey, smoothingAperture());
}

void TraceDataSmoothingStage::recall(QSettings& settings)
{
    // Going through the setters applies the same limits and signals as a user's change. Missing
    // keys mean disabled and an aperture of 0.
    setSmoothingModeEnabled(settings.value(smoothingEnabledKey, false).toBool());
    setSmoothingAperture(settings.value(apertureKey, 0.0).toDouble());
}

void TraceDataSmoothingStage::chainImpl(utils::Segment& segment)
{
    if (!smoothingModeEnabled()) {
        copyInputSegment(segment);
        return;
    }
    const auto in = input.lock();
    if (!in || !output)
        return;
    {
        // Locks both at once without risk of deadlock, so the output's axis and unit match the
        // input's before the values follow.
        std::scoped_lock lock(in->mutex, output->mutex);
        output->abscissa = in->abscissa;
        output->unitType = in->unitType;
    }
    m_processor.setAperture(smoothingAperture());
    m_processor.update(segment);
}

} // namespace dud::core

#include <dud/core/stages/moc_smoothingstage.cpp>
