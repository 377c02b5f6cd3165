/*
 * Runs a sweep over power at one fixed frequency and joins a queued controller, a view for the
 * interface and the stimulus that owns both. The view reads the controller and turns edits into
 * requests, which run as queued tasks. Each task sets values first and then tells listeners,
 * through configurationChanged, whether the axis points or just the parameters changed. Saving,
 * exporting and re-applying settings go through the controller's snapshot, so those paths work on
 * one set of values.
 */
#include <dud/core/stimulus/powerstimulus.h>

#include <dud/core/stimulus/abscissa.h>
#include <dud/core/stimulus/comparisons.h>
#include <dud/core/stimulus/nearestlistindex.h>
#include <dud/core/stimulus/powerselector.h>
#include <dud/core/stimulus/settingsvalue.h>
#include <dud/utils/spacing.h>

#include <sdk/stimulus.h>

namespace dud::core {

PowerStimulusController::PowerStimulusController(const devices::DeviceConstraints& constraints,
                                                 runners::TaskQueue* taskQueue)
    : FixedFrequencySweepController(constraints, taskQueue,
                                    {constraints.defaultPointsCount(), constraints.frequencyRange().min,
                                     constraints.defaultIfbw(), Seconds{0.0}},
                                    IStimulus::Parameters),
      m_powerBand(constraints.powerRange()),
      m_ports(PowerSelector::normalizedPorts({}, PowerSelector::portCountOf(constraints)))
{}

PowerStimulusController::Snapshot PowerStimulusController::snapshot() const
{
    return {settings(), powerRange()};
}

Seconds PowerStimulusController::approximateSweepTime() const
{
    // The division below needs a non-zero ifbw, so a value near zero gives a time of zero.
    if (isNearZero(ifbw()))
        return Seconds{0.0};
    // The time per point is summed in milliseconds and then turned into seconds: 201 points at an
    // ifbw of 1000 with no delay take 201 * 1.18 / 1000, about 0.237 s.
    return Seconds{pointCount() * (1180.0 / ifbw() + 1000.0 * delay().count()) / 1000.0};
}

QFuture<void> PowerStimulusController::requestSetPowerRange(utils::Range<double> range)
{
    return enqueue([this, range] {
        if (setPowerRange(range))
            emit configurationChanged(IStimulus::Abscissa);
    });
}

QFuture<void> PowerStimulusController::requestLoadSnapshot(const Snapshot& snapshot)
{
    return enqueue([this, snapshot] { loadSnapshot(snapshot); });
}

bool PowerStimulusController::setPowerRange(utils::Range<double> range)
{
    // The new band starts from the current device limits, so an end that is not a number falls
    // back to the limit on its side. The comparison uses the band's resulting ends, not the
    // requested ones, and a request that ends up at the present band sends no signal.
    StimulusBand band(constraints().powerRange());
    band.setStart(std::isnan(range.min) ? band.min : range.min);
    band.setStop(std::isnan(range.max) ? band.max : range.max);
    if (band.start == m_powerBand.start && band.stop == m_powerBand.stop)
        return false;
    m_powerBand = band;
    emit powerBandChanged();
    return true;
}

void PowerStimulusController::loadSnapshot(const Snapshot& snapshot)
{
    // Each result is stored before any is tested, because chaining the setters with || would stop
    // at the first change and leave the later values unset. Listeners then get a single
    // configurationChanged from here, and Abscissa takes precedence: a new point count together
    // with a new ifbw is announced as Abscissa.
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

void PowerStimulusController::reapplySettings()
{
    // The current ports and values are put through the same normalising and setting steps again,
    // so they are measured against the constraints as they now stand.
    m_ports = PowerSelector::normalizedPorts(m_ports, PowerSelector::portCountOf(constraints()));
    loadSnapshot(snapshot());
}

void PowerStimulusController::updatePorts(const QList<int>& ports)
{
    // The list is normalised before it is compared, so two requests that come down to the same
    // ports raise portsChanged once at most.
    const QList<int> normalized =
        PowerSelector::normalizedPorts(ports, PowerSelector::portCountOf(constraints()));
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
    // Center and span derive from the two ends, so one change of the band has to refresh all four
    // values.
    connect(controller, &C::powerBandChanged, this, [this] {
        emit startChanged();
        emit stopChanged();
        emit centerChanged();
        emit spanChanged();
    });
}

StimulusBand PowerStimulusView::currentBand() const
{
    // This is a working copy: the setters below change it and send its ends to the controller,
    // whose own band changes only when the queued task runs.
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
    // The range type is held by the view alone, so changing it raises no configurationChanged.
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
    // The view keeps a pointer to the controller, so it goes first.
    delete m_view;
    delete m_controller;
}

std::unique_ptr<vna::IAbscissa> PowerStimulus::makeAbscissa() const
{
    const auto range = m_controller->powerRange();
    // The points are evenly spaced in dBm with both ends included: -10 to 0 with 11 points gives
    // steps of 1.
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
    // A missing key takes its default from the present constraints, so an empty store still yields
    // a complete snapshot. The values are loaded by a queued task, whereas the range type is set
    // on the view before this method returns.
    PowerStimulusController::Snapshot s;
    s.powerRange = {readSetting(settings, "start", c.powerRange().min),
                    readSetting(settings, "stop", c.powerRange().max)};
    s.frequency = readSetting(settings, "frequency", c.frequencyRange().min);
    s.ifbw = readSetting(settings, "ifbw", c.defaultIfbw());
    s.pointCount = readSetting(settings, "points", c.defaultPointsCount());
    s.delay = Seconds{readSetting(settings, "delay", 0.0)};
    m_controller->requestLoadSnapshot(s);
    const int range = readSetting(settings, "range_type", 0);
    // Any stored number other than 1 is read as StartStop, including one this code does not know.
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
    // Both ends are the same frequency because only power varies; the point count still has to
    // match that of makeAbscissa().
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

#include <dud/core/stimulus/moc_powerstimulus.cpp>
