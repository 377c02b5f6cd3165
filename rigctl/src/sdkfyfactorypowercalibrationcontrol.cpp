/*
 * Passes the factory power calibration's frequency plan and results between application types and
 * the SDK control. Data is converted field by field under the lock. Observers live in m_observers,
 * which is handed m_control with each call because registration goes through the current control.
 * Without a control the plan is empty and a save does nothing.
 */
#include <dud/rigctl/sdkfyfactorypowercalibrationcontrol.h>

namespace dud::devices::service {

namespace {

using FactoryPowerSdk = sdk::service::IFyFactoryPowerCalibrationControl;

} // namespace

SdkFyFactoryPowerCalibrationControl::SdkFyFactoryPowerCalibrationControl(
    ReacquiringControl<FactoryPowerSdk> control)
    : m_control(std::move(control))
{}

// The release must happen in this body, while m_control and m_observers both still exist.
SdkFyFactoryPowerCalibrationControl::~SdkFyFactoryPowerCalibrationControl()
{
    m_observers.release(m_control);
}

SdkFyFactoryPowerCalibrationControl::FrequencyPlan SdkFyFactoryPowerCalibrationControl::frequencyPlan() const
{
    FrequencyPlan plan;
    const auto locked = m_control.lock();
    if (!locked)
        return plan;
    // The plan is held by value, so the loop below reads from a local object.
    const sdk::FrequencyPlan sdkPlan = locked->frequencyPlan();
    plan.segments.reserve(sdkPlan.segments.size());
    for (const auto& segment : sdkPlan.segments)
        plan.segments.push_back({segment.start, segment.stop, segment.points});
    return plan;
}

void SdkFyFactoryPowerCalibrationControl::saveCalibrationData(std::chrono::sys_seconds time, double value,
                                                              std::vector<PowerCalPoint> points)
{
    const auto locked = m_control.lock();
    // The method returns nothing, so the caller is not told when the points were dropped here.
    if (!locked)
        return;
    std::vector<sdk::service::PowerCalPoint> sdkPoints;
    sdkPoints.reserve(points.size());
    // Nine values are filled by position. The next pair comes before the previous pair, and a swap
    // of neighbours of the same type would still compile.
    for (const PowerCalPoint& p : points)
        sdkPoints.push_back({p.frequency, p.power, p.refLevel, p.pwrCode, p.codeNext, p.refNext, p.codePrev,
                             p.refPrev, p.refAttStep});
    locked->saveCalibrationData(time, value, std::move(sdkPoints));
}

void SdkFyFactoryPowerCalibrationControl::addObserver(Observer* observer)
{
    m_observers.add(m_control, observer);
}

void SdkFyFactoryPowerCalibrationControl::removeObserver(Observer* observer)
{
    m_observers.remove(m_control, observer);
}

void SdkFyFactoryPowerCalibrationControl::onControlsAboutToBeReleased()
{
    m_observers.detachAll(m_control);
}

void SdkFyFactoryPowerCalibrationControl::onControlsAvailable()
{
    m_observers.attachAll(m_control);
}

} // namespace dud::devices::service
