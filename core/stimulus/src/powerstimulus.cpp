#include <dud/core/stimulus/powerstimulus.h>

#include <dud/core/stimulus/abscissa.h>
#include <dud/core/stimulus/comparisons.h>
#include <dud/core/stimulus/nearestlistindex.h>
#include <dud/core/stimulus/powerselector.h>
#include <dud/core/stimulus/settingsvalue.h>
#include <dud/runners/taskqueue.h>
#include <dud/utils/spacing.h>

#include <sdk/stimulus.h>

namespace dud::core {

PowerStimulusController::PowerStimulusController(const devices::DeviceConstraints& constraints,
                                                 runners::TaskQueue* taskQueue)
    : m_constraints(constraints), m_taskQueue(taskQueue), m_powerBand(constraints.powerRange()),
      m_frequency(constraints.frequencyRange().min), m_ifbw(constraints.defaultIfbw()),
      m_pointCount(constraints.defaultPointsCount()),
      m_ports(PowerSelector::normalizedPorts({}, PowerSelector::portCountOf(constraints)))
{}

PowerStimulusController::Snapshot PowerStimulusController::snapshot() const
{
    return {powerRange(), m_frequency, m_ifbw, m_delay, m_pointCount};
}

Seconds PowerStimulusController::approximateSweepTime() const
{
    if (isNearZero(m_ifbw))
        return Seconds{0.0};
    return Seconds{m_pointCount * (1180.0 / m_ifbw + 1000.0 * m_delay.count()) / 1000.0};
}

QFuture<void> PowerStimulusController::enqueue(std::function<void()> change)
{
    return m_taskQueue->appendFuncAsTask(std::move(change), runners::use_future);
}

QFuture<void> PowerStimulusController::requestSetPowerRange(utils::Range<double> range)
{
    return enqueue([this, range] {
        if (setPowerRange(range))
            emit configurationChanged(IStimulus::Abscissa);
    });
}

QFuture<void> PowerStimulusController::requestSetFrequency(double frequency)
{
    return enqueue([this, frequency] {
        if (setFrequency(frequency))
            emit configurationChanged(IStimulus::Parameters);
    });
}

QFuture<void> PowerStimulusController::requestSetIfbw(double ifbw)
{
    return enqueue([this, ifbw] {
        if (setIfbw(ifbw))
            emit configurationChanged(IStimulus::Parameters);
    });
}

QFuture<void> PowerStimulusController::requestSetPointCount(int count)
{
    return enqueue([this, count] {
        if (setPointCount(count))
            emit configurationChanged(IStimulus::Abscissa);
    });
}

QFuture<void> PowerStimulusController::requestSetDelay(Seconds delay)
{
    return enqueue([this, delay] {
        if (setDelay(delay))
            emit configurationChanged(IStimulus::Parameters);
    });
}

QFuture<void> PowerStimulusController::requestLoadSnapshot(const Snapshot& snapshot)
{
    return enqueue([this, snapshot] { loadSnapshot(snapshot); });
}

bool PowerStimulusController::setPowerRange(utils::Range<double> range)
{
    StimulusBand band(m_constraints.powerRange());
    band.setStart(std::isnan(range.min) ? band.min : range.min);
    band.setStop(std::isnan(range.max) ? band.max : range.max);
    if (band.start == m_powerBand.start && band.stop == m_powerBand.stop)
        return false;
    m_powerBand = band;
    emit powerBandChanged();
    return true;
}

bool PowerStimulusController::setFrequency(double frequency)
{
    const double f = std::isnan(frequency) ? m_constraints.frequencyRange().min
                                           : clampTo(frequency, m_constraints.frequencyRange());
    if (f == m_frequency)
        return false;
    m_frequency = f;
    emit frequencyChanged();
    return true;
}

bool PowerStimulusController::setIfbw(double ifbw)
{
    if (m_constraints.ifbwValues().isEmpty())
        return false;
    const double v = nearestListValue(m_constraints.ifbwValues(), ifbw);
    if (v == m_ifbw)
        return false;
    m_ifbw = v;
    emit ifbwChanged();
    return true;
}

bool PowerStimulusController::setPointCount(int count)
{
    const int n = clampPointCount(count, m_constraints.pointsRange());
    if (n == m_pointCount)
        return false;
    m_pointCount = n;
    emit pointsCountChanged();
    return true;
}

bool PowerStimulusController::setDelay(Seconds delay)
{
    const double r = roundDelay(delay.count(), m_constraints.delayResolution(), m_constraints.delayRange());
    if (isNearlyEqual(r, m_delay.count()))
        return false;
    m_delay = Seconds{r};
    emit delayChanged();
    return true;
}

void PowerStimulusController::loadSnapshot(const Snapshot& snapshot)
{
    const bool range = setPowerRange(snapshot.powerRange);
    const bool points = setPointCount(snapshot.pointCount);
    const bool frequency = setFrequency(snapshot.frequency);
    const bool ifbw = setIfbw(snapshot.ifbw);
    const bool delay = setDelay(snapshot.delay);
    if (range || points)
        emit configurationChanged(IStimulus::Abscissa);
    else if (frequency || ifbw || delay)
        emit configurationChanged(IStimulus::Parameters);
}

void PowerStimulusController::updateConstraints(const devices::DeviceConstraints& constraints)
{
    const Snapshot current = snapshot();
    m_constraints = constraints;
    m_ports = PowerSelector::normalizedPorts(m_ports, PowerSelector::portCountOf(constraints));
    loadSnapshot(current);
    emit constraintsChanged();
}

void PowerStimulusController::updatePorts(const QList<int>& ports)
{
    const QList<int> normalized =
        PowerSelector::normalizedPorts(ports, PowerSelector::portCountOf(m_constraints));
    if (normalized == m_ports)
        return;
    m_ports = normalized;
    emit portsChanged();
}

PowerStimulusView::PowerStimulusView(PowerStimulusController* controller) : m_controller(controller)
{
    using C = PowerStimulusController;
    using V = PowerStimulusView;
    connect(controller, &C::pointsCountChanged, this, &V::pointsCountChanged);
    connect(controller, &C::frequencyChanged, this, &V::frequencyChanged);
    connect(controller, &C::ifbwChanged, this, &V::ifbwChanged);
    connect(controller, &C::delayChanged, this, &V::delayInSecondsChanged);
    connect(controller, &C::powerBandChanged, this, [this] {
        emit startChanged();
        emit stopChanged();
        emit centerChanged();
        emit spanChanged();
    });
}

StimulusBand PowerStimulusView::currentBand() const
{
    StimulusBand band(m_controller->constraints().powerRange());
    band.setStart(start());
    band.setStop(stop());
    return band;
}

void PowerStimulusView::setCenter(double v)
{
    StimulusBand band = currentBand();
    band.setCenter(v);
    m_controller->requestSetPowerRange({band.start, band.stop});
}

void PowerStimulusView::setSpan(double v)
{
    StimulusBand band = currentBand();
    band.setSpan(v);
    m_controller->requestSetPowerRange({band.start, band.stop});
}

void PowerStimulusView::setCurrentRange(RangeType range)
{
    if (range == m_currentRange)
        return;
    m_currentRange = range;
    emit currentRangeChanged();
}

PowerStimulus::PowerStimulus(const devices::DeviceConstraints& constraints, runners::TaskQueue* taskQueue,
                             objkit::UndoManager*)
    : m_controller(new PowerStimulusController(constraints, taskQueue)),
      m_view(new PowerStimulusView(m_controller))
{
    connect(m_controller, &PowerStimulusController::configurationChanged, this,
            &IStimulus::configurationChanged);
}

PowerStimulus::~PowerStimulus()
{
    delete m_view;
    delete m_controller;
}

std::unique_ptr<vna::IAbscissa> PowerStimulus::makeAbscissa() const
{
    const auto range = m_controller->powerRange();
    return std::make_unique<core::Abscissa>(utils::linspace(range.min, range.max, m_controller->pointCount()),
                                            m_controller->constraints().powerRange(),
                                            vna::DistributionType::Linear, units::UnitType::DecibelMilliwatt);
}

void PowerStimulus::save(QSettings& settings)
{
    const auto s = m_controller->snapshot();
    settings.setValue("start", s.powerRange.min);
    settings.setValue("stop", s.powerRange.max);
    settings.setValue("points", s.pointCount);
    settings.setValue("frequency", s.frequency);
    settings.setValue("ifbw", s.ifbw);
    settings.setValue("delay", s.delay.count());
    settings.remove("power_correction");
    settings.setValue("range_type", static_cast<int>(m_view->currentRange()));
}

void PowerStimulus::recall(QSettings& settings)
{
    const auto& c = m_controller->constraints();
    PowerStimulusController::Snapshot s;
    s.powerRange = {readSetting(settings, "start", c.powerRange().min),
                    readSetting(settings, "stop", c.powerRange().max)};
    s.frequency = readSetting(settings, "frequency", c.frequencyRange().min);
    s.ifbw = readSetting(settings, "ifbw", c.defaultIfbw());
    s.pointCount = readSetting(settings, "points", c.defaultPointsCount());
    s.delay = Seconds{readSetting(settings, "delay", 0.0)};
    m_controller->requestLoadSnapshot(s);
    const int range = readSetting(settings, "range_type", 0);
    m_view->setCurrentRange(range == 1 ? PowerStimulusView::RangeType::CenterSpan
                                       : PowerStimulusView::RangeType::StartStop);
}

std::unique_ptr<sdk::IStimulus> PowerStimulus::toSdkStimulus() const
{
    const auto s = m_controller->snapshot();
    sdk::PowerStimulus::Initializer init;
    init.frequency = s.frequency;
    init.startPower = s.powerRange.min;
    init.stopPower = s.powerRange.max;
    init.points = s.pointCount;
    init.ifbw = s.ifbw;
    init.delay = s.delay;
    return std::make_unique<sdk::PowerStimulus>(init);
}

std::unique_ptr<StimulusFrequencyPoints> PowerStimulus::makeFrequencyPoints() const
{
    return std::make_unique<LinearPoints>(m_controller->frequency(), m_controller->frequency(),
                                          m_controller->pointCount());
}

Seconds PowerStimulus::approximateSweepTime() const
{
    return m_controller->approximateSweepTime();
}

void PowerStimulus::updateConstraints(const devices::DeviceConstraints& constraints)
{
    m_controller->updateConstraints(constraints);
}

} // namespace dud::core
