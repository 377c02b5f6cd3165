// Clamps a power into the analyzer's range or snaps it to one of its discrete powers.
#pragma once

#include <QList>

namespace dud::devices {
class DeviceConstraints;
}

namespace dud::core {

class PowerValidator
{
public:
    explicit PowerValidator(const devices::DeviceConstraints& constraints);

    double validate(double power) const;
    bool isRangeMode() const { return m_rangeMode; }
    const QList<double>& values() const { return m_values; }

private:
    bool m_rangeMode = true;
    QList<double> m_values;
};

} // namespace dud::core
