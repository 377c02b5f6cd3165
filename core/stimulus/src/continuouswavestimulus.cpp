/*
 * Models a sweep that stays at one frequency and one power, so its axis is time instead of
 * frequency. Requests are queued as tasks; inside a task the setters fit a value to the device
 * limits, store it and return whether it changed, and that result decides which configuration
 * change is announced. The stimulus owns a controller holding the state and a view connected to
 * the controller's signals. The axis, the saved settings and the SDK object are each built from a
 * single controller snapshot, so their values belong together.
 */
#include <dud/core/stimulus/continuouswavestimulus.h>

#include <dud/core/stimulus/abscissa.h>
#include <dud/core/stimulus/comparisons.h>
#include <dud/core/stimulus/nearestlistindex.h>
#include <dud/core/stimulus/settingsvalue.h>
#include <dud/utils/spacing.h>

#include <sdk/stimulus.h>

namespace dud::core {

namespace {

// The time per point is 1180 / ifbw plus the delay, both in milliseconds; it is multiplied by the
// points and turned into seconds. With 100 points, an ifbw of 1000 and a delay of 5 ms the result
// is (1.18 + 5) * 100 / 1000 = 0.618 s.
Seconds sweepTimeOf(int points, double ifbw, Seconds delay)
{
    // Dividing by a zero bandwidth would give an infinite time, so zero is returned instead.
    if (isNearZero(ifbw))
        return Seconds{0.0};
    return Seconds{(1180.0 / ifbw + delay.count() * 1000.0) * points / 1000.0};
}

} // namespace

ContinuousWaveStimulusController::ContinuousWaveStimulusController(
    const devices::DeviceConstraints& constraints, runners::TaskQueue* taskQueue)
    : FixedFrequencySweepController(constraints, taskQueue,
                                    {constraints.defaultPointsCount(), constraints.frequencyRange().min,
                                     constraints.defaultIfbw(), Seconds{constraints.delayRange().min}},
                                    IStimulus::Abscissa),
      m_power(constraints.powerRange().min), m_validator(constraints)
{}

Seconds ContinuousWaveStimulusController::sweepTime() const
{
    return sweepTimeOf(pointCount(), ifbw(), delay());
}

ContinuousWaveStimulusController::Snapshot ContinuousWaveStimulusController::snapshot() const
{
    return {settings(), m_power};
}

QFuture<void> ContinuousWaveStimulusController::requestSetPower(double power)
{
    return enqueue([this, power] {
        if (setPower(power))
            emit configurationChanged(IStimulus::Parameters);
    });
}

QFuture<void> ContinuousWaveStimulusController::requestLoadSnapshot(const Snapshot& snapshot)
{
    return enqueue([this, snapshot] { loadSnapshot(snapshot); });
}

// Solves the formula in sweepTimeOf for the delay: 0.618 s over 100 points at an ifbw of 1000
// gives p = 6.18 ms, t = 1.18 ms and a delay of 0.005 s. Bandwidth and point count are read when
// the request is made; only the resulting delay is queued. setDelay still rounds it, so the final
// sweep time can differ from the one requested.
QFuture<void> ContinuousWaveStimulusController::requestSetSweepTime(Seconds time)
{
    const double t = 1180.0 / ifbw();
    const double p = pointCount() > 0 ? time.count() / pointCount() * 1000.0 : 0.0;
    // A time shorter than the points take without any delay yields zero, not a negative delay. An
    // ifbw of zero makes t infinite and ends up here as well.
    const double delay = p > t ? (p - t) / 1000.0 : 0.0;
    return requestSetDelay(Seconds{delay});
}

// The base class calls this after a change of point count, bandwidth or delay, which are the three
// inputs of the sweep time.
void ContinuousWaveStimulusController::timingChanged()
{
    emit sweepTimeChanged();
}

bool ContinuousWaveStimulusController::setPower(double power)
{
    const double v = m_validator.validate(power);
    // The comparison uses the validated value, so a request that is fitted back to the current
    // power emits nothing.
    if (v == m_power)
        return false;
    m_power = v;
    emit powerChanged();
    return true;
}

// Every setter runs before the results are combined; calling them inside the condition would let
// || skip the remaining ones after the first change.
void ContinuousWaveStimulusController::loadSnapshot(const Snapshot& snapshot)
{
    const bool points = setPointCount(snapshot.pointCount);
    const bool ifbw = setIfbw(snapshot.ifbw);
    const bool delay = setDelay(snapshot.delay);
    const bool frequency = setFrequency(snapshot.frequency);
    const bool power = setPower(snapshot.power);
    // At most one configuration change is emitted per load. Points, bandwidth and delay alter the
    // time axis, so they take precedence over frequency and power.
    if (points || ifbw || delay)
        emit configurationChanged(IStimulus::Abscissa);
    else if (frequency || power)
        emit configurationChanged(IStimulus::Parameters);
}

void ContinuousWaveStimulusController::reapplySettings()
{
    // The validator keeps its own copy of the power limits and must be rebuilt before the current
    // values are sent through the setters again, or the power would be fitted to the old limits.
    m_validator = PowerValidator(constraints());
    loadSnapshot(snapshot());
}

ContinuousWaveStimulusView::ContinuousWaveStimulusView(ContinuousWaveStimulusController* controller)
    : m_controller(controller)
{
    using C = ContinuousWaveStimulusController;
    using V = ContinuousWaveStimulusView;
    connect(controller, &C::constraintsChanged, this, &V::powerConstraintsChanged);
    connect(controller, &C::pointsCountChanged, this, &V::pointsCountChanged);
    connect(controller, &C::frequencyChanged, this, &V::frequencyChanged);
    connect(controller, &C::powerChanged, this, &V::powerChanged);
    connect(controller, &C::ifbwChanged, this, &V::ifbwChanged);
    connect(controller, &C::delayChanged, this, &V::delayInSecondsChanged);
    connect(controller, &C::sweepTimeChanged, this, &V::sweepTimeInSecondsChanged);
}

// The view is constructed from m_controller, which therefore has to be declared before m_view in
// the class.
ContinuousWaveStimulus::ContinuousWaveStimulus(const devices::DeviceConstraints& constraints,
                                               runners::TaskQueue* taskQueue, objkit::UndoManager*)
    : m_controller(new ContinuousWaveStimulusController(constraints, taskQueue)),
      m_view(new ContinuousWaveStimulusView(m_controller))
{
    connect(m_controller, &ContinuousWaveStimulusController::configurationChanged, this,
            &IStimulus::configurationChanged);
}

ContinuousWaveStimulus::~ContinuousWaveStimulus()
{
    // The view holds a pointer to the controller, so it goes first.
    delete m_view;
    delete m_controller;
}

std::unique_ptr<vna::IAbscissa> ContinuousWaveStimulus::makeAbscissa() const
{
    const auto s = m_controller->snapshot();
    // Uses the same formula as sweepTime(), but on the snapshot, so the end of the axis matches
    // the point count it is divided into.
    const double t = sweepTimeOf(s.pointCount, s.ifbw, s.delay).count();
    return std::make_unique<core::Abscissa>(utils::linspace(0.0, t, s.pointCount),
                                            utils::Range<double>{0.0, t}, vna::DistributionType::Linear,
                                            units::UnitType::Second);
}

void ContinuousWaveStimulus::save(QSettings& settings)
{
    const auto s = m_controller->snapshot();
    settings.setValue("points", s.pointCount);
    settings.setValue("frequency", s.frequency);
    settings.setValue("power", s.power);
    settings.setValue("ifbw", s.ifbw);
    settings.setValue("delay", s.delay.count());
}

// Entries that are absent fall back to values from the constraints, except for the delay, which
// falls back to zero. The result goes through the queued snapshot load, so stored values outside
// the current device limits are fitted by the setters.
void ContinuousWaveStimulus::recall(QSettings& settings)
{
    const auto& c = m_controller->constraints();
    ContinuousWaveStimulusController::Snapshot s;
    s.pointCount = readSetting(settings, "points", c.defaultPointsCount());
    s.frequency = readSetting(settings, "frequency", c.frequencyRange().min);
    s.power = readSetting(settings, "power", c.powerRange().min);
    s.ifbw = readSetting(settings, "ifbw", c.defaultIfbw());
    s.delay = Seconds{readSetting(settings, "delay", 0.0)};
    m_controller->requestLoadSnapshot(s);
}

std::unique_ptr<sdk::IStimulus> ContinuousWaveStimulus::toSdkStimulus() const
{
    const auto s = m_controller->snapshot();
    sdk::ContinousWaveStimulus::Initializer init;
    init.frequency = s.frequency;
    init.power = s.power;
    init.ifbw = s.ifbw;
    init.delay = s.delay;
    init.points = s.pointCount;
    return std::make_unique<sdk::ContinousWaveStimulus>(init);
}

// Start and stop are the same frequency, so the step is zero and each of the points lies on it.
std::unique_ptr<StimulusFrequencyPoints> ContinuousWaveStimulus::makeFrequencyPoints() const
{
    return std::make_unique<LinearPoints>(m_controller->frequency(), m_controller->frequency(),
                                          m_controller->pointCount());
}

Seconds ContinuousWaveStimulus::approximateSweepTime() const
{
    return m_controller->sweepTime();
}

void ContinuousWaveStimulus::updateConstraints(const devices::DeviceConstraints& constraints)
{
    m_controller->updateConstraints(constraints);
}

} // namespace dud::core

#include <dud/core/stimulus/moc_continuouswavestimulus.cpp>
