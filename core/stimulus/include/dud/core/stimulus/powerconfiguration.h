// The source power settings of a sweep as a plain value.
#pragma once

#include <QList>

namespace dud::core {

struct PowerConfiguration
{
    double power = 0.0;
    bool portCoupled = true;
    QList<double> portPowers;
    QList<double> portSlopes;
    double slope = 0.0;
    bool slopeEnabled = false;

    friend bool operator==(const PowerConfiguration&, const PowerConfiguration&) = default;
    // The same hardware setting: flags equal, values nearly equal.
    bool isEquivalent(const PowerConfiguration& other) const;
};

} // namespace dud::core
