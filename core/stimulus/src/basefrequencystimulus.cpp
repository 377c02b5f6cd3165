/*
 * Keeps the settings of a linear or logarithmic frequency sweep and turns them into sweep points.
 * A request method first works out the new value, then queues a task that calls the matching apply
 * method, which stores the value and emits signals if it changed. The variants with undo wrap the
 * same requests in commands, so undo and redo pass through the queue as well. Recalling a state
 * and changing the constraints call the apply methods directly. Signals tell listeners whether the
 * points (Abscissa) or just the measuring settings (Parameters) changed.
 */
#include <dud/core/stimulus/basefrequencystimulus.h>

#include <dud/core/stimulus/abscissa.h>
#include <dud/core/stimulus/comparisons.h>
#include <dud/core/stimulus/nearestlistindex.h>
#include <dud/core/stimulus/settingsvalue.h>
#include <dud/runners/taskqueue.h>
#include <dud/utils/futures.h>
#include <dud/utils/spacing.h>

namespace dud::core {

// The old count is read here, so the command must be created before the change it describes.
BaseFrequencyStimulus::SetPointsCountCommand::SetPointsCountCommand(BaseFrequencyStimulus* stimulus,
                                                                    int newCount)
    : m_stimulus(stimulus), m_oldCount(stimulus->pointCount()), m_newCount(newCount)
{}

void BaseFrequencyStimulus::SetPointsCountCommand::undo()
{
    if (m_stimulus)
        m_stimulus->requestSetPointCount(m_oldCount);
}

void BaseFrequencyStimulus::SetPointsCountCommand::redo()
{
    // Goes through the ordinary request, so the count is clamped and, if it grows, weighed again
    // on each redo.
    if (m_stimulus)
        m_stimulus->requestSetPointCount(m_newCount);
}

// Keeps the complete old band, so one undo restores start and stop together whichever of them was
// edited.
BaseFrequencyStimulus::UpdateStimulusCommand::UpdateStimulusCommand(BaseFrequencyStimulus* stimulus,
                                                                    const StimulusBand& newBand)
    : m_stimulus(stimulus), m_oldBand(stimulus->frequencyBand()), m_newBand(newBand)
{}

void BaseFrequencyStimulus::UpdateStimulusCommand::undo()
{
    if (m_stimulus)
        m_stimulus->requestSetBand(m_oldBand);
}

void BaseFrequencyStimulus::UpdateStimulusCommand::redo()
{
    if (m_stimulus)
        m_stimulus->requestSetBand(m_newBand);
}

// The band is built by freshBand, which reads m_constraints, so m_constraints must be declared
// before m_band in the class: members are initialised in the order of declaration.
BaseFrequencyStimulus::BaseFrequencyStimulus(const devices::DeviceConstraints& constraints,
                                             const StimulusData& data, runners::TaskQueue* taskQueue,
                                             objkit::UndoManager* undoManager)
    : Undoable(undoManager), m_constraints(constraints), m_taskQueue(taskQueue), m_type(data.type),
      m_pointCount(data.pointCount), m_band(freshBand(data.start, data.stop)),
      m_ifbw(constraints.defaultIfbw()), m_power(new PowerSelector(constraints, taskQueue, this))
{
    // One handler serves the six power signals: a change of power leaves the frequency points
    // alone, so it is reported as Parameters.
    auto parameters = [this] { emit configurationChanged(Parameters); };
    connect(m_power, &PowerSelector::valueChanged, this, parameters);
    connect(m_power, &PowerSelector::portPowersChanged, this, parameters);
    connect(m_power, &PowerSelector::portSlopesChanged, this, parameters);
    connect(m_power, &PowerSelector::portCoupledChanged, this, parameters);
    connect(m_power, &PowerSelector::slopeChanged, this, parameters);
    connect(m_power, &PowerSelector::slopeEnabledChanged, this, parameters);
}

BaseFrequencyStimulus::~BaseFrequencyStimulus() = default;

// Starts from the analyzer's present range, so a start and stop from elsewhere are held to the
// present limits and not to those they were made with.
StimulusBand BaseFrequencyStimulus::freshBand(double start, double stop) const
{
    StimulusBand band(m_constraints.frequencyRange());
    band.setStart(start);
    band.setStop(stop);
    return band;
}

BaseFrequencyStimulus::Snapshot BaseFrequencyStimulus::snapshot() const
{
    // The values are matched by position, so their order has to follow the members of Snapshot.
    return {m_band.start,
            m_band.stop,
            m_ifbw,
            m_power->value(),
            m_power->portPowers(),
            m_power->portSlopes(),
            m_power->portCoupled(),
            m_power->slope(),
            m_power->slopeEnabled(),
            m_delay,
            m_pointCount};
}

void BaseFrequencyStimulus::setCurrentRange(RangeType range)
{
    if (range == m_currentRange)
        return;
    // Changes neither band nor points, so it takes effect at once without the queue and without
    // configurationChanged.
    m_currentRange = range;
    emit currentRangeChanged();
}

QFuture<void> BaseFrequencyStimulus::enqueue(std::function<void()> change)
{
    // The queued function captures this, so the stimulus has to exist until the queue has run or
    // dropped it.
    return m_taskQueue->appendFuncAsTask(std::move(change), runners::use_future);
}

QFuture<void> BaseFrequencyStimulus::requestSetBand(const StimulusBand& band)
{
    // The band is captured by value, because the caller's local copy is gone by the time the task
    // runs.
    return enqueue([this, band] { applyBand(band); });
}

QFuture<void> BaseFrequencyStimulus::requestSetStartFrequency(double frequency)
{
    StimulusBand band = m_band;
    band.setStart(frequency);
    return requestSetBand(band);
}

QFuture<void> BaseFrequencyStimulus::requestSetStopFrequency(double frequency)
{
    StimulusBand band = m_band;
    band.setStop(frequency);
    return requestSetBand(band);
}

QFuture<void> BaseFrequencyStimulus::requestSetStartStopFrequency(double start, double stop)
{
    // Both ends go into one copy and one task. Separate requests for start and stop would each
    // begin from the band as it stands when they are called.
    StimulusBand band = m_band;
    band.setStart(start);
    band.setStop(stop);
    return requestSetBand(band);
}

QFuture<void> BaseFrequencyStimulus::requestSetCenterFrequency(double frequency)
{
    StimulusBand band = m_band;
    band.setCenter(frequency);
    return requestSetBand(band);
}

QFuture<void> BaseFrequencyStimulus::requestSetFrequencySpan(double span)
{
    StimulusBand band = m_band;
    band.setSpan(span);
    return requestSetBand(band);
}

QFuture<void> BaseFrequencyStimulus::requestSetFrequencyBand(const StimulusBand& band)
{
    // Takes just start and stop from the argument; its limits are replaced by the analyzer's.
    return requestSetBand(freshBand(band.start, band.stop));
}

QFuture<void> BaseFrequencyStimulus::requestSetPointCount(int count)
{
    // Clamped before the check, so that the number weighed is the number applied.
    const int n = clampPointCount(count, m_constraints.pointsRange());
    SweepAdmission admission;
    // Only growth is weighed: at 201 points a request for 101 skips the check and leaves the
    // default admission, which has no hold, while one for 401 asks first. A refusal queues nothing
    // and returns a cancelled future.
    if (n > m_pointCount && !(admission = admitsPoints(n)))
        return utils::canceledFuture();
    // The points stay weighed until they are taken (or the task dropped).
    return enqueue([this, n, hold = admission.hold()] { applyPointCount(n); });
}

QFuture<void> BaseFrequencyStimulus::requestSetIfbw(double ifbw)
{
    const double v = nearestListValue(m_constraints.ifbwValues(), ifbw);
    return enqueue([this, v] { applyIfbw(v); });
}

QFuture<void> BaseFrequencyStimulus::requestSetDelayInSeconds(double seconds)
{
    // Rounded before it is queued, so the task carries a finished value.
    const Seconds d{roundDelay(seconds, m_constraints.delayResolution(), m_constraints.delayRange())};
    return enqueue([this, d] { applyDelay(d); });
}

QFuture<void> BaseFrequencyStimulus::requestSetSnapshot(const Snapshot& snapshot)
{
    return enqueue([this, snapshot] {
        applyBand(freshBand(snapshot.start, snapshot.stop));
        // Settings from another sweep kind of the same analyzer; clamped anyway so that a
        // snapshot from elsewhere (remote commands) never reaches point generation unchecked.
        applyIfbw(m_constraints.ifbwValues().isEmpty()
                      ? snapshot.ifbw
                      : nearestListValue(m_constraints.ifbwValues(), snapshot.ifbw));
        m_power->requestSetPower(snapshot.power);
        // An empty list means that the snapshot carries no values per port, and the selector is
        // then not asked to change them.
        if (!snapshot.portPowers.isEmpty())
            m_power->requestSetPortPowers(snapshot.portPowers);
        if (!snapshot.portSlopes.isEmpty())
            m_power->requestSetPortSlopes(snapshot.portSlopes);
        m_power->requestSetPortCoupled(snapshot.portCoupled);
        m_power->requestSetSlope(snapshot.slope);
        m_power->requestSetSlopeEnabled(snapshot.slopeEnabled);
        applyDelay(Seconds{
            roundDelay(snapshot.delay.count(), m_constraints.delayResolution(), m_constraints.delayRange())});
        applyPointCount(clampPointCount(snapshot.pointCount, m_constraints.pointsRange()));
    });
}

void BaseFrequencyStimulus::pushBandCommand(const StimulusBand& band, const QString& text)
{
    // An unchanged band would leave an undo step that does nothing.
    if (band == m_band)
        return;
    // pushCommand takes over the new command: it goes to the undo manager, or is run and deleted
    // when there is none.
    pushCommand(text, new UpdateStimulusCommand(this, band));
}

void BaseFrequencyStimulus::requestSetStartFrequencyWithUndo(double frequency)
{
    StimulusBand band = m_band;
    band.setStart(frequency);
    pushBandCommand(band, tr("Set start frequency"));
}

void BaseFrequencyStimulus::requestSetStopFrequencyWithUndo(double frequency)
{
    StimulusBand band = m_band;
    band.setStop(frequency);
    pushBandCommand(band, tr("Set stop frequency"));
}

void BaseFrequencyStimulus::requestSetCenterFrequencyWithUndo(double frequency)
{
    StimulusBand band = m_band;
    band.setCenter(frequency);
    pushBandCommand(band, tr("Set frequency span center"));
}

void BaseFrequencyStimulus::requestSetFrequencySpanWithUndo(double span)
{
    StimulusBand band = m_band;
    band.setSpan(span);
    pushBandCommand(band, tr("Set frequency span bandwidth"));
}

void BaseFrequencyStimulus::requestSetPointCountWithUndo(int count)
{
    if (count == m_pointCount)
        return;
    // Points refused are no step to undo.
    if (const int n = clampPointCount(count, m_constraints.pointsRange()); n > m_pointCount && !admitsPoints(n))
        return;
    // The count is passed on as given, since the request made by redo clamps it.
    pushCommand(tr("Set points"), new SetPointsCountCommand(this, count));
}

void BaseFrequencyStimulus::applyBand(const StimulusBand& band)
{
    if (band == m_band)
        return;
    // The old band is kept for the comparison, and the new one is stored before any signal, so a
    // slot that reads the stimulus already sees the new values.
    const StimulusBand old = m_band;
    m_band = band;
    // Shifting a band from 1 to 5 into 2 to 6 gives 1 + 2 + 4 = 7: the span is still 4, so its
    // signal is not sent.
    const int bits = StimulusBand::changes(band, old);
    if (bits & StimulusBand::StartChanged)
        emit startFrequencyChanged();
    if (bits & StimulusBand::StopChanged)
        emit stopFrequencyChanged();
    if (bits & StimulusBand::CenterChanged)
        emit centerFrequencyChanged();
    if (bits & StimulusBand::SpanChanged)
        emit frequencySpanChanged();
    // When the limits alone differ no bit is set; the band is stored, but listeners need not
    // rebuild the points.
    if (bits)
        emit configurationChanged(Abscissa);
}

void BaseFrequencyStimulus::applyPointCount(int count)
{
    if (count == m_pointCount)
        return;
    // Stored before the signals, so that listeners rebuilding the points read the new count.
    m_pointCount = count;
    emit pointCountChanged();
    emit configurationChanged(Abscissa);
}

void BaseFrequencyStimulus::applyIfbw(double ifbw)
{
    // A difference of rounding size counts as no change: the old value stays and no signal is
    // sent.
    if (isNearlyEqual(ifbw, m_ifbw))
        return;
    m_ifbw = ifbw;
    emit ifbwChanged();
    emit configurationChanged(Parameters);
}

void BaseFrequencyStimulus::applyDelay(Seconds delay)
{
    if (isNearlyEqual(delay.count(), m_delay.count()))
        return;
    m_delay = delay;
    emit delayInSecondsChanged();
    emit configurationChanged(Parameters);
}

std::unique_ptr<vna::IAbscissa> BaseFrequencyStimulus::makeAbscissa() const
{
    // Every type other than Logarithmic is spaced linearly.
    const bool linear = m_type != Type::Logarithmic;
    auto values = linear ? utils::linspace(m_band.start, m_band.stop, m_pointCount)
                         : utils::logspace(m_band.start, m_band.stop, m_pointCount);
    // The prefix core:: is needed, because inside this class the bare name Abscissa is the flag
    // passed to configurationChanged.
    return std::make_unique<core::Abscissa>(
        std::move(values), m_constraints.frequencyRange(),
        linear ? vna::DistributionType::Linear : vna::DistributionType::Logarithmic, units::UnitType::Hertz);
}

std::unique_ptr<StimulusFrequencyPoints> BaseFrequencyStimulus::makeFrequencyPoints() const
{
    // Has to choose the spacing by the same rule as makeAbscissa, or the axis and the frequency
    // points would no longer agree.
    if (m_type == Type::Logarithmic)
        return std::make_unique<LogarithmicPoints>(m_band.start, m_band.stop, m_pointCount);
    return std::make_unique<LinearPoints>(m_band.start, m_band.stop, m_pointCount);
}

QList<double> BaseFrequencyStimulus::portPowers() const
{
    return m_power->portPowers();
}

std::optional<PowerConfiguration> BaseFrequencyStimulus::powerConfiguration() const
{
    return m_power->snapshot();
}

Seconds BaseFrequencyStimulus::approximateSweepTime() const
{
    // Avoids dividing by zero; a sweep without a bandwidth is reported as taking no time.
    if (isNearZero(m_ifbw))
        return Seconds{0.0};
    // The bracket is the time of one point in milliseconds, and the last division turns the sum
    // into seconds. With an ifbw of 1180 and a delay of 0.001 s a point takes 1 + 1 = 2 ms, so 201
    // points take 0.402 s.
    return Seconds{(1180.0 / m_ifbw + m_delay.count() * 1000.0) * m_pointCount / 1000.0};
}

void BaseFrequencyStimulus::save(QSettings& settings)
{
    // The keys must stay the same as those in recall, where an unknown or missing key silently
    // becomes a default.
    settings.setValue("start_frequency", m_band.start);
    settings.setValue("stop_frequency", m_band.stop);
    settings.setValue("points_count", m_pointCount);
    settings.setValue("ifbw", m_ifbw);
    settings.setValue("power", m_power->value());
    settings.setValue("port_powers", QVariant::fromValue(m_power->portPowers()));
    settings.setValue("port_slopes", QVariant::fromValue(m_power->portSlopes()));
    settings.setValue("port_coupled", m_power->portCoupled());
    settings.setValue("power_slope", m_power->slope());
    settings.setValue("power_slope_enabled", m_power->slopeEnabled());
    // Clears this key from settings that already hold it; recall does not read it.
    settings.remove("power_correction");
    settings.setValue("range", static_cast<int>(m_currentRange));
    settings.setValue("delay", m_delay.count());
}

void BaseFrequencyStimulus::recall(QSettings& settings)
{
    // Begins with the full range, so a state without the frequency keys recalls as a sweep over
    // the whole analyzer range.
    StimulusBand band(m_constraints.frequencyRange());
    band.setStart(readSetting(settings, "start_frequency", band.min));
    band.setStop(readSetting(settings, "stop_frequency", band.stop));
    applyBand(band);
    // Stored values are brought inside the analyzer's limits at once: a hostile count must not
    // reach the point generation.
    applyPointCount(clampPointCount(readSetting(settings, "points_count", m_constraints.defaultPointsCount()),
                                    m_constraints.pointsRange()));
    const double ifbw = readSetting(settings, "ifbw", m_constraints.defaultIfbw());
    // Without a list of allowed values there is nothing to snap to, and the stored value is taken
    // as it is.
    applyIfbw(m_constraints.ifbwValues().isEmpty() ? ifbw
                                                   : nearestListValue(m_constraints.ifbwValues(), ifbw));
    m_power->requestSetPower(readSetting(settings, "power", m_constraints.defaultPower()));
    // The lists per port fall back to the present values, unlike the single settings around them,
    // which fall back to fixed defaults.
    m_power->requestSetPortPowers(readSetting(settings, "port_powers", m_power->portPowers()));
    m_power->requestSetPortSlopes(readSetting(settings, "port_slopes", m_power->portSlopes()));
    m_power->requestSetPortCoupled(readSetting(settings, "port_coupled", true));
    m_power->requestSetSlope(readSetting(settings, "power_slope", 0.0));
    m_power->requestSetSlopeEnabled(readSetting(settings, "power_slope_enabled", false));
    const int range = readSetting(settings, "range", static_cast<int>(DefaultRangeType));
    // Any number other than that of CenterSpan becomes StartStop, so a damaged entry never yields
    // an undefined enum value.
    setCurrentRange(range == static_cast<int>(RangeType::CenterSpan) ? RangeType::CenterSpan
                                                                     : RangeType::StartStop);
    applyDelay(Seconds{roundDelay(readSetting(settings, "delay", 0.0), m_constraints.delayResolution(),
                                  m_constraints.delayRange())});
}

void BaseFrequencyStimulus::updateConstraints(const devices::DeviceConstraints& constraints)
{
    // Replaced first, because makeAbscissa reads the range from here when a listener reacts to the
    // signals below.
    m_constraints = constraints;
    const auto range = constraints.frequencyRange();
    // A new band is built because the old one carries the old limits.
    StimulusBand band(range);
    const double start = clampTo(m_band.start, range);
    band.setStart(start);
    // The lower bound is the new start, so the stop cannot fall below it. With a new range of 2 to
    // 6, a band of 1 to 9 becomes 2 to 6, and one of 7 to 9 shrinks to 6 to 6.
    band.setStop(clampTo(m_band.stop, band.start, range.max));
    applyBand(band);
    applyPointCount(clampPointCount(m_pointCount, constraints.pointsRange()));
    // With an empty list the present bandwidth stays.
    if (!constraints.ifbwValues().isEmpty())
        applyIfbw(nearestListValue(constraints.ifbwValues(), m_ifbw));
    m_power->updateConstraints(constraints);
    // The present delay is rounded again, as the new analyzer may have another resolution or
    // range.
    applyDelay(Seconds{roundDelay(m_delay.count(), constraints.delayResolution(), constraints.delayRange())});
}

} // namespace dud::core

#include <dud/core/stimulus/moc_basefrequencystimulus.cpp>
