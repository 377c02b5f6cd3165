/*
 * Passes the IFSW calibration's frequency plan and coefficient tables between application types
 * and the SDK control. A save moves the frequencies and converts six tables one after another,
 * giving up the source memory as it goes. Observers are kept in m_observers and follow the control
 * through the release and available notices. Without a control the plan is empty and a save does
 * nothing.
 */
#include <dud/rigctl/sdkfyifswcalibrationcontrol.h>

namespace dud::devices::service {

namespace {

using IfswSdk = sdk::service::IFyIfswCalibrationControl;

// Copies one table record by record and frees the source.
std::vector<sdk::service::IfswCoefficients>
toSdkIfswTable(std::vector<SdkFyIfswCalibrationControl::IfswCoefficients>& table)
{
    std::vector<sdk::service::IfswCoefficients> out;
    out.reserve(table.size());
    for (const auto& record : table)
        out.push_back({record.c0, record.c1, record.c2});
    // Swapping with an empty temporary hands it the storage, which is freed at the end of the
    // statement; clear() would keep the capacity.
    std::vector<SdkFyIfswCalibrationControl::IfswCoefficients>().swap(table);
    return out;
}

} // namespace

SdkFyIfswCalibrationControl::SdkFyIfswCalibrationControl(ReacquiringControl<IfswSdk> control)
    : m_control(std::move(control))
{}

SdkFyIfswCalibrationControl::~SdkFyIfswCalibrationControl()
{
    m_observers.release(m_control);
}

SdkFyIfswCalibrationControl::FrequencyPlan SdkFyIfswCalibrationControl::frequencyPlan() const
{
    FrequencyPlan plan;
    const auto locked = m_control.lock();
    if (!locked)
        return plan;
    const sdk::FrequencyPlan sdkPlan = locked->frequencyPlan();
    plan.segments.reserve(sdkPlan.segments.size());
    for (const auto& segment : sdkPlan.segments)
        plan.segments.push_back({segment.start, segment.stop, segment.points});
    return plan;
}

// The data is taken by value because the conversion empties it; a caller who still needs the
// tables passes a copy.
void SdkFyIfswCalibrationControl::saveCalibrationData(IfswCalibrationData data)
{
    const auto locked = m_control.lock();
    if (!locked)
        return;
    sdk::service::IfswCalibrationData sdkData;
    sdkData.frequencies = std::move(data.frequencies);
    // A source table is freed before the next is converted, so no more than one table exists in
    // both forms at a time. The table numbers must stay paired, as the tables share one type and a
    // mix-up would compile.
    sdkData.frequencyTable1 = toSdkIfswTable(data.frequencyTable1);
    sdkData.auxTable1 = toSdkIfswTable(data.auxTable1);
    sdkData.frequencyTable2 = toSdkIfswTable(data.frequencyTable2);
    sdkData.auxTable2 = toSdkIfswTable(data.auxTable2);
    sdkData.frequencyTable3 = toSdkIfswTable(data.frequencyTable3);
    sdkData.auxTable3 = toSdkIfswTable(data.auxTable3);
    locked->saveCalibrationData(std::move(sdkData));
}

void SdkFyIfswCalibrationControl::addObserver(Observer* observer)
{
    m_observers.add(m_control, observer);
}

void SdkFyIfswCalibrationControl::removeObserver(Observer* observer)
{
    m_observers.remove(m_control, observer);
}

// Has to run while the old control can still be locked, as detaching goes through it.
void SdkFyIfswCalibrationControl::onControlsAboutToBeReleased()
{
    m_observers.detachAll(m_control);
}

void SdkFyIfswCalibrationControl::onControlsAvailable()
{
    m_observers.attachAll(m_control);
}

} // namespace dud::devices::service
