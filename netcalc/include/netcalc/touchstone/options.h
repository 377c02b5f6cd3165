#pragma once
// The options a Touchstone file states: reference impedances, parameter kind, number-pair
// format and port count.

#include <netcalc/touchstone/touchstoneenums.h>

#include <QList>

#include <span>

namespace dud::touchstone {

class Options
{
public:
    Format format() const { return m_format; }
    ParameterType parameterType() const { return m_parameterType; }
    // -1 when the count is not known.
    int portCount() const { return m_portCount; }
    double referenceImpedance() const { return m_referenceImpedances.front(); }
    // The only entry when the list holds one, otherwise entry `port` (not range-tested).
    double referenceImpedance(int port) const
    {
        return m_referenceImpedances.size() == 1 ? m_referenceImpedances.front() : m_referenceImpedances[port];
    }
    const QList<double>& referenceImpedances() const { return m_referenceImpedances; }

    void setFormat(Format format) { m_format = format; }
    void setParameterType(ParameterType type) { m_parameterType = type; }
    void setPortCount(int count) { m_portCount = count; }
    void setReferenceImpedance(double impedance) { m_referenceImpedances = {impedance}; }
    // An empty span sets the single default 50 ohms.
    void setReferenceImpedance(std::span<const double> impedances)
    {
        if (impedances.empty())
            m_referenceImpedances = {defaultReferenceImpedance};
        else
            m_referenceImpedances = QList<double>(impedances.begin(), impedances.end());
    }

    static constexpr double defaultReferenceImpedance = 50.0;

private:
    QList<double> m_referenceImpedances{defaultReferenceImpedance};
    ParameterType m_parameterType = ParameterType::S;
    Format m_format = Format::Magnitude_Angle;
    int m_portCount = -1;
};

} // namespace dud::touchstone
