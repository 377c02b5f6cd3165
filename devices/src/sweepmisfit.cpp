/*
 * Explains in words why a sweep cannot run on an analyzer; an empty string means that it can. The
 * SDK's own check and the point count decide first, and the pass over the points runs only after a
 * refusal. That pass stops at the first value out of limits, so a message names one cause even
 * when several apply. Two small helpers write the numbers and the position of the point.
 */
#include <dud/devices/sweepmisfit.h>

#include <sdk/stimulus.h>

#include <algorithm>
#include <cmath>

namespace dud::devices {

namespace {

// Twelve significant digits keep frequencies readable: 8500000000 stays whole, where the default
// of six would give 8.5e+09.
QString number(double value)
{
    return QString::number(value, 'g', 12);
}

// Indexes count from 0 and the text from 1: index 4 of 201 gives "(point 5)". A single point needs
// no position.
QString atPoint(int index, int count)
{
    return count > 1 ? QStringLiteral(" (point %1)").arg(index + 1) : QString();
}

} // namespace

QString sweepMisfit(const sdk::IStimulus& stimulus, const DeviceConstraints& constraints)
{
    if (stimulus.valid(constraints.toProperties()) && stimulus.pointCount() >= 1 &&
        stimulus.pointCount() <= constraints.maxPointsCount())
        return {};
    const int count = stimulus.pointCount();
    if (count < 1)
        return QStringLiteral("the sweep has no points");
    if (count > constraints.maxPointsCount())
        return QStringLiteral("%1 points are more than the analyzer sweeps, %2")
            .arg(count)
            .arg(constraints.maxPointsCount());
    const auto frequencies = constraints.frequencyRange();
    const auto powers = constraints.powerRange();
    const auto delays = constraints.delayRange();
    // Port 0 is checked even if the constraints count no ports, and at most 16 are asked for: 0
    // becomes 1, 20 becomes 16.
    const int ports = std::clamp(constraints.portsCount(), 1, 16);
    const auto powerFits = [&](double power) {
        if (constraints.isPowerPredefined())
            return constraints.powerValues().contains(power);
        return powers.min <= power && power <= powers.max;
    };
    const QString powerLimits = constraints.isPowerPredefined()
                                    ? QStringLiteral("not one of the analyzer's power levels")
                                    : QStringLiteral("outside the analyzer's %1 dBm to %2 dBm")
                                          .arg(number(powers.min), number(powers.max));
    for (int i = 0; i < count; ++i) {
        const double frequency = stimulus.frequency(i);
        // Written as a negated range so that a NaN frequency, which fails the comparisons, is
        // reported too.
        if (!(frequencies.min <= frequency && frequency <= frequencies.max))
            return QStringLiteral("the frequency %1 Hz%2 is outside the analyzer's %3 Hz to %4 Hz")
                .arg(number(frequency), atPoint(i, count), number(frequencies.min), number(frequencies.max));
        if (const double power = stimulus.power(i); !powerFits(power))
            return QStringLiteral("the power %1 dBm%2 is %3").arg(number(power), atPoint(i, count), powerLimits);
        for (int port = 0; port < ports; ++port) {
            if (const double power = stimulus.power(i, port); !powerFits(power))
                return QStringLiteral("the power %1 dBm of port %2%3 is %4")
                    .arg(number(power))
                    .arg(port + 1)
                    .arg(atPoint(i, count), powerLimits);
        }
        if (const double ifbw = stimulus.ifbw(i); !constraints.ifbwValues().contains(ifbw))
            return QStringLiteral("the IF bandwidth %1 Hz%2 is not one the analyzer takes")
                .arg(number(ifbw), atPoint(i, count));
        const double delay = stimulus.delay(i).count();
        if (delay < delays.min)
            return QStringLiteral("the point delay %1 s%2 is shorter than the shortest the analyzer takes, %3 s")
                .arg(number(delay), atPoint(i, count), number(delays.min));
        if (delay > delays.max)
            return QStringLiteral("the point delay %1 s%2 is longer than the longest the analyzer takes, %3 s")
                .arg(number(delay), atPoint(i, count), number(delays.max));
        // Equal neighbours pass; only a step down is reported, at the lower point.
        if (i > 0 && frequency < stimulus.frequency(i - 1))
            return QStringLiteral("the frequencies do not ascend%1").arg(atPoint(i, count));
    }
    // Reached when the SDK refuses the stimulus though the points passed the checks above, so the
    // text lists causes that no single point shows.
    return QStringLiteral("its settings do not fit the analyzer (a power slope with fixed power levels, a "
                          "sweep without span or a segment without points)");
}

} // namespace dud::devices
