// A calibration unit of a controller: its kind and port, fixed, and its status and last calibration, read
// from any thread and written by the controller.
#pragma once

#include <sdk/calibrations/calibrationinterfaces.h>

#include <memory>
#include <mutex>

namespace sdk::service::calibrations {

class CalibrationUnit : public ICalibrationUnit
{
public:
    CalibrationUnit(std::int32_t kind, std::optional<std::uint8_t> port) : m_kind(kind), m_port(port) {}
    // A unit of kind 0 for the port.
    static std::unique_ptr<CalibrationUnit> create(std::uint8_t port);

    std::int32_t kind() const override { return m_kind; }
    std::optional<std::uint8_t> port() const override { return m_port; }
    UnitStatus status() const override;
    std::optional<CalibrationInfo> calibrationInfo() const override;

    void setStatus(UnitStatus status);
    // Stores the info and marks the unit calibrated.
    void setCalibrationInfo(const CalibrationInfo& info);
    // The same, only while the unit is not calibrated.
    void adoptStoredInfo(const CalibrationInfo& info);

private:
    const std::int32_t m_kind;
    const std::optional<std::uint8_t> m_port;
    mutable std::mutex m_mutex;
    UnitStatus m_status = UnitStatus::NotCalibrated;
    std::optional<CalibrationInfo> m_info;
};

} // namespace sdk::service::calibrations
