/*
 * A single table of allowed port counts drives the choice of calibration type, both when one type
 * is tested and when the types that fit a count are listed. The port preset functions look up and
 * replace entries by port index, and the impedance provider reads through the same lookup.
 */
#include <dud/core/calibrationworkflow/calibrationtype.h>

#include <dud/core/calkits/calibrationkit.h>

#include <array>

namespace dud::core {

namespace {

struct PortRule
{
    CalibrationType type;
    int minimum;
    int maximum; // -1: no upper bound
};

constexpr std::array<PortRule, 8> rules{{
    {CalibrationType::FullOnePort, 1, 1},
    {CalibrationType::FullNPort, 2, -1},
    {CalibrationType::ResponseShort, 1, 1},
    {CalibrationType::ResponseOpen, 1, 1},
    {CalibrationType::ResponseThru, 2, 2},
    {CalibrationType::OnePathNPort, 2, -1},
    {CalibrationType::ResponseOpenShort, 1, 1},
    {CalibrationType::TRL, 2, -1},
}};

bool admits(const PortRule& rule, int count)
{
    return rule.maximum < 0 ? count >= rule.minimum : (count >= rule.minimum && count <= rule.maximum);
}

} // namespace

bool isValidCalibrationType(int value)
{
    // Accepts 0 to 7 for the eight rows, so the enumerators must run from zero without gaps and
    // each needs a row.
    return value >= 0 && value < static_cast<int>(rules.size());
}

bool portCountFits(CalibrationType type, int portCount)
{
    for (const PortRule& rule : rules) {
        if (rule.type == type)
            return admits(rule, portCount);
    }
    return false;
}

QList<CalibrationType> calibrationTypesForPortCount(int portCount)
{
    QList<CalibrationType> types;
    for (const PortRule& rule : rules) {
        // Two ports, for example, give FullNPort, ResponseThru, OnePathNPort and TRL, in table
        // order.
        if (admits(rule, portCount))
            types.append(rule.type);
    }
    return types;
}

bool kitAllowsTrl(const ICalibrationKit* kit)
{
    if (!kit)
        return false;
    const TRLFamily& trl = kit->classes().trl();
    return trl.reflection()->size() > 0 && trl.line()->size() > 0;
}

const CalibrationPort* PortPreset::port(int index) const
{
    for (const CalibrationPort& entry : ports) {
        // The pointer refers into ports, so do not keep it across setPort, which may append.
        if (entry.index == index)
            return &entry;
    }
    return nullptr;
}

void PortPreset::setPort(const CalibrationPort& port)
{
    for (CalibrationPort& entry : ports) {
        if (entry.index == port.index) {
            entry = port;
            return;
        }
    }
    ports.push_back(port);
}

double PortPresetImpedanceProvider::impedance(int port) const
{
    const CalibrationPort* entry = m_preset ? m_preset->port(port) : nullptr;
    // A missing preset or unlisted port reads as 1.0, never as an error.
    return entry ? entry->impedance : 1.0;
}

} // namespace dud::core

#include <dud/core/calibrationworkflow/moc_calibrationtype.cpp>
