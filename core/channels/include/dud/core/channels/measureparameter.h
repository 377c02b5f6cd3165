// The key of measured data: a measure type and the pair of ports the data belongs to.
#pragma once

#include <dud/id.h>
#include <netcalc/calibration/scanports.h>

#include <QList>
#include <QMetaType>

#include <cstddef>
#include <functional>

// Identifies measured values by measure type and port pair, so that hash tables can be keyed by
// it. Equality compares both parts, and std::hash forwards to qHash so that Qt and standard
// containers share one hash function. The metatype declarations let a key, or a list of keys,
// travel in a QVariant.
class QDebug;

namespace dud::core {

class MeasureParameter
{
public:
    MeasureParameter() = default;
    // The ports keep the defaults of ScanPorts until setPorts().
    explicit MeasureParameter(const dud::id& measureType) : m_type(measureType) {}
    MeasureParameter(const dud::id& measureType, const vna::ScanPorts& ports)
        : m_type(measureType), m_ports(ports)
    {}

    const dud::id& measureType() const { return m_type; }
    const vna::ScanPorts& ports() const { return m_ports; }
    void setPorts(const vna::ScanPorts& ports) { m_ports = ports; }

    // Port 0 is accepted; a negative test or active port fails even when the type is valid.
    bool isValid() const { return m_type.isValid() && m_ports.testPort >= 0 && m_ports.activePort >= 0; }

    // Parameters equal here must give equal qHash values, or lookups in hashed containers miss
    // existing keys.
    friend bool operator==(const MeasureParameter& a, const MeasureParameter& b)
    {
        return a.m_type == b.m_type && a.m_ports == b.m_ports;
    }

private:
    dud::id m_type;
    vna::ScanPorts m_ports;
};

std::uint32_t qHash(const MeasureParameter& parameter, size_t seed = 0) noexcept;
QDebug operator<<(QDebug debug, const MeasureParameter& parameter);

namespace constants {
const dud::id& scattering();
const dud::id& referenceType();
const dud::id& testType();
const dud::id& scatteringRaw();
const dud::id& referenceRawType();
const dud::id& testRawType();
const dud::id& corrEd();
const dud::id& corrEs();
const dud::id& corrEr();
const dud::id& corrEx();
const dud::id& corrEt();
const dud::id& corrEl();
const dud::id& powerType();
const dud::id& staticData();
const MeasureParameter& staticMeasureParameter();
} // namespace constants

} // namespace dud::core

template <> struct std::hash<dud::core::MeasureParameter>
{
    std::size_t operator()(const dud::core::MeasureParameter& parameter) const noexcept
    {
        // Runs with the default seed 0; the 32-bit result widens to size_t.
        return dud::core::qHash(parameter);
    }
};

Q_DECLARE_METATYPE(dud::core::MeasureParameter)
Q_DECLARE_METATYPE(QList<dud::core::MeasureParameter>)
