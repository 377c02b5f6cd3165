/*
 * Holds one port's calibration status and info behind a mutex, so they can be read and changed
 * from different threads.
 */
#include <sdk/calibrations/calibrationunit.h>

namespace sdk::service::calibrations {

std::unique_ptr<CalibrationUnit> CalibrationUnit::create(std::uint8_t port)
{
    return std::make_unique<CalibrationUnit>(0, port);
}

UnitStatus CalibrationUnit::status() const
{
    std::lock_guard lock(m_mutex);
    return m_status;
}

std::optional<CalibrationInfo> CalibrationUnit::calibrationInfo() const
{
    std::lock_guard lock(m_mutex);
    return m_info;
}

void CalibrationUnit::setStatus(UnitStatus status)
{
    std::lock_guard lock(m_mutex);
    m_status = status;
}

void CalibrationUnit::setCalibrationInfo(const CalibrationInfo& info)
{
    // Info and status change under one lock, so no reader sees Calibrated with the old info.
    std::lock_guard lock(m_mutex);
    m_info = info;
    m_status = UnitStatus::Calibrated;
}

void CalibrationUnit::adoptStoredInfo(const CalibrationInfo& info)
{
    std::lock_guard lock(m_mutex);
    // Stored data only fills a gap: a unit that is calibrating or already calibrated keeps its
    // state.
    if (m_status != UnitStatus::NotCalibrated)
        return;
    m_info = info;
    m_status = UnitStatus::Calibrated;
}

} // namespace sdk::service::calibrations
