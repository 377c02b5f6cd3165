// The values every mechanical calibration shares: the calibration type with the port counts it
// admits, the calibration port and the port preset, how a standard's sweep is triggered, and the
// reference impedances a preset gives the solvers.
#pragma once

#include <dud/core/calkits/connectorenums.h>
#include <netcalc/calibration/impedanceprovider.h>

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <vector>

namespace dud::core {

class ICalibrationKit;

enum class CalibrationType : int
{
    FullOnePort = 0,
    FullNPort = 1,
    ResponseShort = 2,
    ResponseOpen = 3,
    ResponseThru = 4,
    OnePathNPort = 5,
    ResponseOpenShort = 6,
    // Thru-reflect-line: two ports, or several around the first one.
    TRL = 7,
};

// Whether the type admits that many calibration ports.
bool portCountFits(CalibrationType type, int portCount);
// The types that admit portCount ports, in enumeration order.
QList<CalibrationType> calibrationTypesForPortCount(int portCount);
bool isValidCalibrationType(int value);
// Whether the kit's thru-reflect-line family holds a reflect and a line.
bool kitAllowsTrl(const ICalibrationKit* kit);

struct CalibrationPort
{
    int index = 0;
    bool hasReferenceReceiver = true;
    ConnectorEnums::Gender gender = ConnectorEnums::Gender::None;
    QString connectorType;
    double impedance = 50.0;

    friend bool operator==(const CalibrationPort&, const CalibrationPort&) = default;
};

struct PortPreset
{
    std::vector<CalibrationPort> ports;
    const ICalibrationKit* kit = nullptr;

    const CalibrationPort* port(int index) const;
    // Overwrites the entry with the same index in place, otherwise appends.
    void setPort(const CalibrationPort& port);
    bool isValid() const { return kit != nullptr && !ports.empty(); }
};

// The reference impedance of each port from a preset: 1.0 for a port the preset does not hold.
class PortPresetImpedanceProvider : public calibration::IImpedanceProvider
{
public:
    explicit PortPresetImpedanceProvider(const PortPreset* preset) : m_preset(preset) {}
    double impedance(int port) const override;

private:
    const PortPreset* m_preset;
};

namespace CalibrationEnums {
Q_NAMESPACE
Q_CLASSINFO("RegisterEnumClassesUnscoped", "false")
enum class TriggerSource : int
{
    Internal = 0,
    System = 1
};
Q_ENUM_NS(TriggerSource)
} // namespace CalibrationEnums

// True when lower <= value <= upper.
inline bool isInClosedRange(double value, double lower, double upper)
{
    return lower <= value && value <= upper;
}

} // namespace dud::core

Q_DECLARE_METATYPE(dud::core::CalibrationType)
