/*
 * Applies an electrical delay or a phase offset to a trace by multiplying its complex points in
 * place. Each stage keeps its settings, and its chainImpl hands the current values to a processor
 * that works on the buffer last announced through stageDataChanged. Requests pass their work to
 * runOnStageThread and end in the same setters that copying and recalling use, so range limits and
 * change signals sit in one place. Processors hold the buffer weakly and lock its mutex for the
 * whole multiplication; running one twice over the same points applies the factor twice.
 */
#include <dud/core/stages/phasestages.h>

#include <dud/core/channels/stagerequest.h>
#include <dud/utils/sizedlist.h>
#include <netcalc/formats/delayphase.h>
#include <netcalc/network/iabscissa.h>

#include <QSettings>

#include <algorithm>
#include <cmath>

namespace dud::core {

namespace {
// These strings are the stored form of the settings: with a renamed key, recall would no longer
// find saved values and would fall back to its defaults.
const QString delayKey = QStringLiteral("electrical_delay_value");
const QString distanceKey = QStringLiteral("electrical_delay_distance");
const QString mediaKey = QStringLiteral("electrical_delay_media");
const QString delayVelocityKey = QStringLiteral("electrical_delay_velocity_factor");
const QString cutoffKey = QStringLiteral("electrical_delay_wg_cutoff");
const QString phaseKey = QStringLiteral("phase_offset_value");

constexpr double maxDelay = 10.0;
constexpr double maxPhase = 360.0;
constexpr double minVelocityFactor = 1e-6;
// A delay or an offset no larger than this in size counts as none, and chainImpl leaves the data
// untouched.
constexpr double zero = 1e-12;
} // namespace

void ElectricalDelayProcessor::update(const utils::Segment& segment)
{
    const auto data = m_traceData.lock();
    if (!data)
        return;
    std::lock_guard lock(data->mutex);
    if (!data->abscissa)
        return;
    const int points = data->abscissa->size();
    // Limits the range to points that have both a frequency and a value. For 10 points from index
    // 5 and 12 entries in each list, count is min(10, 7, 7) = 7, points 5 to 11. A segment
    // starting past the data gives zero or less and the loop does not run.
    const int count = std::min({segment.length(), std::max(0, points - segment.begin()),
                                static_cast<int>(data->data.size()) - segment.begin()});
    utils::detachChecked(data->data);
    for (int i = segment.begin(); i < segment.begin() + count; ++i) {
        const double frequency = data->abscissa->at(i);
        // A waveguide's coefficient depends on the frequency as well as the cutoff, so it is
        // worked out per point; other media use a constant 1.
        const double coefficient = m_media == trace::ElectricalDelayMedia::Waveguide
                                       ? vna::electricalDelayWaveguidePhaseCoef(m_wgCutoff, frequency)
                                       : 1.0;
        data->data[i] *= vna::electricalDelayForPoint(frequency, m_delay, coefficient);
    }
}

void PhaseOffsetProcessor::update(const utils::Segment& segment)
{
    const auto data = m_traceData.lock();
    if (!data)
        return;
    std::lock_guard lock(data->mutex);
    // The rotation is the same at every frequency, so one factor serves the whole range and no
    // abscissa is needed here.
    const std::complex<double> factor = vna::phaseOffsetForPoint(m_phaseOffset);
    const int end = std::min(segment.begin() + segment.length(), static_cast<int>(data->data.size()));
    utils::detachChecked(data->data);
    for (int i = segment.begin(); i < end; ++i)
        data->data[i] *= factor;
}

void PhaseOffsetProcessor::update()
{
    const auto data = m_traceData.lock();
    if (!data)
        return;
    std::lock_guard lock(data->mutex);
    // Covers the whole trace, provided values and abscissa agree in size. The overload called here
    // locks the same mutex again on this thread, so that mutex has to be recursive.
    if (data->abscissa && data->data.size() == data->abscissa->size() && !data->data.isEmpty())
        update(utils::Segment(0, static_cast<int>(data->data.size())));
}

TraceDataElectricalDelayStage::TraceDataElectricalDelayStage()
{
    connect(this, &DirectDataModifierStage::stageDataChanged, this,
            &TraceDataElectricalDelayStage::onStageDataChanged);
}

void TraceDataElectricalDelayStage::onStageDataChanged()
{
    const auto buffer = data.lock();
    if (!buffer)
        return;
    std::lock_guard lock(buffer->mutex);
    m_processor.setTraceData(buffer);
    // The cutoff limit is the width of the sweep: 1 GHz to 5 GHz gives 4 GHz. A stored cutoff is
    // not clamped anew here; the limit acts on the next setWGCutoff.
    if (buffer->abscissa && buffer->abscissa->size() > 0)
        m_wgCutoffLimit = buffer->abscissa->at(buffer->abscissa->size() - 1) - buffer->abscissa->at(0);
}

// The requests keep the delay and the distance in step; the setters alone do not, so that copied
// and recalled settings arrive as they were stored.
QFuture<void> TraceDataElectricalDelayStage::requestSetElectricalDelay(double delay)
{
    return runOnStageThread(this, [this, delay] {
        setDelay(delay);
        // Uses the stored delay, after clamping, and not the argument: 1 ns at a velocity factor
        // of 0.66 gives about 0.198 m. A NaN argument leaves the delay alone, and the distance
        // follows from the old one.
        setDistance(electricalDelay() * vna::speedOfLight * electricalDelayVelocityFactor());
    });
}

QFuture<void> TraceDataElectricalDelayStage::requestSetElectricalDelayDistance(double distance)
{
    return runOnStageThread(this, [this, distance] {
        setDistance(distance);
        // The division relies on setVelocityFactor keeping the factor at 1e-6 or more.
        setDelay(electricalDelayDistance() / (vna::speedOfLight * electricalDelayVelocityFactor()));
    });
}

QFuture<void> TraceDataElectricalDelayStage::requestSetElectricalDelayMedia(trace::ElectricalDelayMedia media)
{
    return runOnStageThread(this, [this, media] { setMedia(media); });
}

// A new velocity factor keeps the delay and moves the distance.
QFuture<void> TraceDataElectricalDelayStage::requestSetElectricalDelayVelocityFactor(double factor)
{
    return runOnStageThread(this, [this, factor] {
        setVelocityFactor(factor);
        // The factor has to be stored first, since both this product and the limit in setDistance
        // read it.
        setDistance(electricalDelay() * vna::speedOfLight * electricalDelayVelocityFactor());
    });
}

QFuture<void> TraceDataElectricalDelayStage::requestSetElectricalDelayWGCutoff(double cutoff)
{
    return runOnStageThread(this, [this, cutoff] { setWGCutoff(cutoff); });
}

void TraceDataElectricalDelayStage::setDelay(double delay)
{
    if (!std::isnan(delay) && storeSetting(m_delay, std::clamp(delay, -maxDelay, maxDelay)))
        emit electricalDelayChanged();
}

void TraceDataElectricalDelayStage::setDistance(double distance)
{
    // This is the distance that belongs to the greatest delay at the present velocity factor, so
    // both settings reach their limits together.
    const double limit = maxDelay * vna::speedOfLight * m_velocityFactor.load();
    if (!std::isnan(distance) && storeSetting(m_distance, std::clamp(distance, -limit, limit)))
        emit electricalDelayDistanceChanged();
}

void TraceDataElectricalDelayStage::setMedia(trace::ElectricalDelayMedia media)
{
    // recall casts a stored integer straight to the enum; a number that is neither medium ends
    // here and the present one stays.
    if (media != trace::ElectricalDelayMedia::Coaxial && media != trace::ElectricalDelayMedia::Waveguide)
        return;
    if (storeSetting(m_media, media))
        emit electricalDelayMediaChanged();
}

void TraceDataElectricalDelayStage::setVelocityFactor(double factor)
{
    if (!std::isnan(factor) && storeSetting(m_velocityFactor, std::clamp(factor, minVelocityFactor, 1.0)))
        emit electricalDelayVelocityFactorChanged();
}

void TraceDataElectricalDelayStage::setWGCutoff(double cutoff)
{
    if (std::isnan(cutoff))
        return;
    // Raising a negative limit to 0, as a sweep running downwards gives, keeps the bounds in
    // order: std::clamp is undefined when the lower one exceeds the upper.
    cutoff = std::clamp(cutoff, 0.0, std::max(0.0, m_wgCutoffLimit.load()));
    if (storeSetting(m_wgCutoff, cutoff))
        emit electricalDelayWGCutoffChanged();
}

void TraceDataElectricalDelayStage::copyTraceStageSettings(const TraceStage& other)
{
    const auto* stage = dynamic_cast<const TraceDataElectricalDelayStage*>(&other);
    if (!stage)
        return;
    setDelay(stage->electricalDelay());
    setDistance(stage->electricalDelayDistance());
    setMedia(stage->electricalDelayMedia());
    setVelocityFactor(stage->electricalDelayVelocityFactor());
    setWGCutoff(stage->electricalDelayWGCutoff());
}

void TraceDataElectricalDelayStage::save(QSettings& settings) const
{
    settings.setValue(delayKey, electricalDelay());
    settings.setValue(distanceKey, electricalDelayDistance());
    settings.setValue(mediaKey, static_cast<int>(electricalDelayMedia()));
    settings.setValue(delayVelocityKey, electricalDelayVelocityFactor());
    settings.setValue(cutoffKey, electricalDelayWGCutoff());
}

void TraceDataElectricalDelayStage::recall(QSettings& settings)
{
    setDelay(settings.value(delayKey, 0.0).toDouble());
    setDistance(settings.value(distanceKey, 0.0).toDouble());
    setMedia(static_cast<trace::ElectricalDelayMedia>(settings.value(mediaKey, 0).toInt()));
    setVelocityFactor(settings.value(delayVelocityKey, 1.0).toDouble());
    setWGCutoff(settings.value(cutoffKey, 0.0).toDouble());
}

void TraceDataElectricalDelayStage::chainImpl(utils::Segment& segment)
{
    const double delay = electricalDelay();
    if (std::abs(delay) <= zero || !data.lock())
        return;
    // The processor works from its own settings, so the current ones are handed over before each
    // update.
    m_processor.setDelay(delay);
    m_processor.setMedia(electricalDelayMedia());
    m_processor.setWGCutoff(electricalDelayWGCutoff());
    m_processor.update(segment);
}

TraceDataPhaseOffsetStage::TraceDataPhaseOffsetStage()
{
    connect(this, &DirectDataModifierStage::stageDataChanged, this, [this] {
        if (const auto buffer = data.lock())
            m_processor.setTraceData(buffer);
    });
}

QFuture<void> TraceDataPhaseOffsetStage::requestSetPhaseOffset(double degrees)
{
    return runOnStageThread(this, [this, degrees] { setPhaseOffset(degrees); });
}

void TraceDataPhaseOffsetStage::setPhaseOffset(double degrees)
{
    if (std::isnan(degrees))
        return;
    // Larger angles are clamped, not wrapped: 400 becomes 360, not 40.
    if (storeSetting(m_phaseOffset, std::clamp(degrees, -maxPhase, maxPhase)))
        emit phaseOffsetChanged();
}

void TraceDataPhaseOffsetStage::copyTraceStageSettings(const TraceStage& other)
{
    if (const auto* stage = dynamic_cast<const TraceDataPhaseOffsetStage*>(&other))
        setPhaseOffset(stage->phaseOffset());
}

void TraceDataPhaseOffsetStage::save(QSettings& settings) const
{
    settings.setValue(phaseKey, phaseOffset());
}

void TraceDataPhaseOffsetStage::recall(QSettings& settings)
{
    setPhaseOffset(settings.value(phaseKey, 0.0).toDouble());
}

void TraceDataPhaseOffsetStage::chainImpl(utils::Segment& segment)
{
    const double offset = phaseOffset();
    if (std::abs(offset) <= zero || !data.lock())
        return;
    m_processor.setPhaseOffset(offset);
    m_processor.update(segment);
}

} // namespace dud::core

#include <dud/core/stages/moc_phasestages.cpp>
