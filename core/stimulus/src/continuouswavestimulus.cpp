#include <dud/core/stimulus/continuouswavestimulus.h>

#include <dud/core/stimulus/abscissa.h>
#include <dud/core/stimulus/comparisons.h>
#include <dud/core/stimulus/nearestlistindex.h>
#include <dud/core/stimulus/settingsvalue.h>
#include <dud/runners/taskqueue.h>
#include <dud/utils/spacing.h>

#include <sdk/stimulus.h>

namespace dud::core {

namespace {

Seconds sweepTimeOf(int points, double ifbw, Seconds delay)
{
    if (isNearZero(ifbw))
        return Seconds{0.0};
    return Seconds{(1180.0 / ifbw + delay.count() * 1000.0) * points / 1000.0};
}

} // namespace

ContinuousWaveStimulusController::ContinuousWaveStimulusController(
    const devices::DeviceConstraints& constraints, runners::TaskQueue* taskQueue)
    : m_constraints(constraints), m_taskQueue(taskQueue), m_pointCount(constraints.defaultPointsCount()),
      m_frequency(constraints.frequencyRange().min), m_power(constraints.powerRange().min),
      m_ifbw(constraints.defaultIfbw()), m_delay(constraints.delayRange().min), m_validator(constraints)
{}

Seconds ContinuousWaveStimulusController::sweepTime() const
{
    return sweepTimeOf(m_pointCount, m_ifbw, m_delay);
}

ContinuousWaveStimulusController::Snapshot ContinuousWaveStimulusController::snapshot() const
{
    return {m_pointCount, m_frequency, m_power, m_ifbw, m_delay};
}

QFuture<void> ContinuousWaveStimulusController::enqueue(std::function<void()> change)
{
    return m_taskQueue->appendFuncAsTask(std::move(change), runners::use_future);
}

QFuture<void> ContinuousWaveStimulusController::requestSetPointCount(int count)
{
    return enqueue([this, count] {
        if (setPointCount(count))
            emit configurationChanged(IStimulus::Abscissa);
    });
}

QFuture<void> ContinuousWaveStimulusController::requestSetFrequency(double frequency)
{
    return enqueue([this, frequency] {
        if (setFrequency(frequency))
            emit configurationChanged(IStimulus::Parameters);
    });
}

QFuture<void> ContinuousWaveStimulusController::requestSetPower(double power)
{
    return enqueue([this, power] {
        if (setPower(power))
            emit configurationChanged(IStimulus::Parameters);
    });
}

QFuture<void> ContinuousWaveStimulusController::requestSetIfbw(double ifbw)
{
    return enqueue([this, ifbw] {
        if (setIfbw(ifbw))
            emit configurationChanged(IStimulus::Abscissa);
    });
}

QFuture<void> ContinuousWaveStimulusController::requestSetDelay(Seconds delay)
{
    return enqueue([this, delay] {
        if (setDelay(delay))
            emit configurationChanged(IStimulus::Abscissa);
    });
}

QFuture<void> ContinuousWaveStimulusController::requestLoadSnapshot(const Snapshot& snapshot)
{
    return enqueue([this, snapshot] { loadSnapshot(snapshot); });
}

QFuture<void> ContinuousWaveStimulusController::requestSetSweepTime(Seconds time)
{
    const double t = 1180.0 / m_ifbw;
    const double p = m_pointCount > 0 ? time.count() / m_pointCount * 1000.0 : 0.0;
    const double delay = p > t ? (p - t) / 1000.0 : 0.0;
    return requestSetDelay(Seconds{delay});
}

bool ContinuousWaveStimulusController::setPointCount(int count)
{
    const int n = clampPointCount(count, m_constraints.pointsRange());
    if (n == m_pointCount)
        return false;
    m_pointCount = n;
    emit pointsCountChanged();
    emit sweepTimeChanged();
    return true;
}

bool ContinuousWaveStimulusController::setFrequency(double frequency)
{
    double f = clampTo(frequency, m_constraints.frequencyRange());
    if (std::isnan(f))
        f = m_constraints.frequencyRange().min;
    if (f == m_frequency)
        return false;
    m_frequency = f;
    emit frequencyChanged();
    return true;
}

bool ContinuousWaveStimulusController::setIfbw(double ifbw)
{
    if (m_constraints.ifbwValues().isEmpty())
        return false;
    const double v = nearestListValue(m_constraints.ifbwValues(), ifbw);
    if (v == m_ifbw)
        return false;
    m_ifbw = v;
    emit ifbwChanged();
    emit sweepTimeChanged();
    return true;
}

bool ContinuousWaveStimulusController::setPower(double power)
{
    const double v = m_validator.validate(power);
    if (v == m_power)
        return false;
    m_power = v;
    emit powerChanged();
    return true;
}

bool ContinuousWaveStimulusController::setDelay(Seconds delay)
{
    const double r = roundDelay(delay.count(), m_constraints.delayResolution(), m_constraints.delayRange());
    if (isNearlyEqual(r, m_delay.count()))
        return false;
    m_delay = Seconds{r};
    emit delayChanged();
    emit sweepTimeChanged();
    return true;
}

void ContinuousWaveStimulusController::loadSnapshot(const Snapshot& snapshot)
{
    const bool points = setPointCount(snapshot.pointCount);
    const bool ifbw = setIfbw(snapshot.ifbw);
    const bool delay = setDelay(snapshot.delay);
    const bool frequency = setFrequency(snapshot.frequency);
    const bool power = setPower(snapshot.power);
    if (points || ifbw || delay)
        emit configurationChanged(IStimulus::Abscissa);
    else if (frequency || power)
        emit configurationChanged(IStimulus::Parameters);
}

void ContinuousWaveStimulusController::updateConstraints(const devices::DeviceConstraints& constraints)
{
    const Snapshot current = snapshot();
    m_constraints = constraints;
    m_validator = PowerValidator(constraints);
    loadSnapshot(current);
    emit constraintsChanged();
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
    delete m_view;
    delete m_controller;
}

std::unique_ptr<vna::IAbscissa> ContinuousWaveStimulus::makeAbscissa() const
{
    const auto s = m_controller->snapshot();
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
