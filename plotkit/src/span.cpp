/*
 * Compares doubles with a tolerance of about twelve digits and prints a Span for debugging;
 * fuzzyEqual switches to an absolute limit when either side is 0.
 */
#include <dud/charts/span.h>

#include <QDebug>

#include <algorithm>
#include <cmath>

namespace Charts {

bool fuzzyEqual(double a, double b)
{
    if (a == 0.0 || b == 0.0)
        return std::abs(a - b) <= 1e-12;
    return std::abs(a - b) * 1e12 <= std::min(std::abs(a), std::abs(b));
}

// The tolerance shrinks to nothing beside 0, so 0 matches just another 0.
bool fuzzyCompareRelative(double a, double b)
{
    return std::abs(a - b) * 1e12 <= std::min(std::abs(a), std::abs(b));
}

QDebug operator<<(QDebug debug, const Span& span)
{
    QDebugStateSaver saver(debug);
    debug.nospace().noquote() << QStringLiteral("Span(%1, %2)").arg(span.min).arg(span.max);
    return debug;
}

} // namespace Charts
