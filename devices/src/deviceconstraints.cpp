/*
 * Translates the SDK's record of analyzer limits into DeviceConstraints and back, and derives the
 * ports that can act as a source. The two directions differ in the delay limit: the record's
 * maximum is exclusive, while the range kept here ends at a delay that can be used, so
 * fromProperties steps down and toProperties steps up. Negative counts become zero on the way back
 * to the record's unsigned fields.
 */
#include <dud/devices/deviceconstraints.h>

#include <sdk/vnaproperties.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace dud::devices {

namespace {

// The analyzer takes a point delay below its limit only (a delay of the limit itself is refused):
// the longest delay it sweeps is the last step of its resolution under the limit.
double longestDelayBelow(double limit, double shortest, double resolution)
{
    // With no room between the two, or with a NaN, the limit is returned as it is.
    if (!(limit > shortest))
        return limit;
    double longest = std::nextafter(limit, shortest);
    if (resolution > 0.0 && std::isfinite(limit / resolution)) {
        // The last whole step under the limit: a limit of 1.0 with a resolution of 0.25 gives
        // ceil(4) - 1 = 3 steps and 0.75. The loop below takes off a further step where rounding
        // brings the product up to the limit.
        double steps = std::ceil(limit / resolution) - 1.0;
        while (steps > 0.0 && steps * resolution >= limit)
            steps -= 1.0;
        longest = steps * resolution;
    }
    // With a limit of 0.3 and a resolution of 0.5 the step count is 0, so the shortest delay keeps
    // the result inside the range.
    return std::max(longest, shortest);
}

} // namespace

DeviceConstraints::DeviceConstraints()
    : m_ifbwValues{1,     1.5,   2,     3,      5,      7,      10,     15,           20,
                   30,    50,    70,    100,    150,    200,    300,    500,          700,
                   1000,  1500,  2000,  3000,   5000,   7000,   10000,  15000,        20000,
                   30000, 50000, 70000, 100000, 150000, 200000, 300000, 30000000000.0}
{}

DeviceConstraints DeviceConstraints::fromProperties(const sdk::VnaProperties& p)
{
    DeviceConstraints c;
    // An int cannot hold a larger unsigned count, hence the cap at the largest int before the
    // cast.
    c.m_pointsRange = {2, static_cast<int>(std::min<std::uint32_t>(p.maxPoints, 0x7fffffff))};
    c.m_frequencyRange = {p.minFrequency, p.maxFrequency};
    c.m_powerRange = {p.minPower, p.maxPower};
    c.m_portsCount = static_cast<int>(p.portCount);
    c.m_ifbwValues = QList<double>(p.ifbwValues.begin(), p.ifbwValues.end());
    c.m_powerValues = QList<double>(p.powerLevels.begin(), p.powerLevels.end());
    c.m_defaultPointsCount = static_cast<int>(p.defaultPoints);
    c.m_defaultIfbw = p.defaultIfbw;
    c.m_defaultPower = p.defaultPower;
    c.m_delayRange = {p.minDelay, longestDelayBelow(p.maxDelay, p.minDelay, p.delayResolution)};
    c.m_delayResolution = p.delayResolution;
    c.m_referenceImpedance = p.impedance;
    if (const auto* incomplete = std::get_if<sdk::IncompleteReceiversConfig>(&p.receiverConfig)) {
        c.m_receiversConfig.complete = false;
        for (const auto id : incomplete->sourceReceiverIds) {
            c.m_receiversConfig.sourceReceiverIds.append(id);
        }
        for (const auto id : incomplete->testReceiverIds) {
            c.m_receiversConfig.testReceiverIds.append(id);
        }
    }
    return c;
}

sdk::VnaProperties DeviceConstraints::toProperties() const
{
    sdk::VnaProperties p;
    p.portCount = static_cast<std::uint32_t>(std::max(m_portsCount, 0));
    p.minFrequency = m_frequencyRange.min;
    p.maxFrequency = m_frequencyRange.max;
    p.maxPoints = static_cast<std::uint32_t>(std::max(m_pointsRange.max, 0));
    // These spans point into this object's lists: the record can be used only while the
    // constraints live and their lists stay unchanged.
    p.ifbwValues =
        std::span<const double>(m_ifbwValues.constData(), static_cast<std::size_t>(m_ifbwValues.size()));
    p.minPower = m_powerRange.min;
    p.maxPower = m_powerRange.max;
    p.powerLevels =
        std::span<const double>(m_powerValues.constData(), static_cast<std::size_t>(m_powerValues.size()));
    p.defaultPoints = static_cast<std::uint32_t>(std::max(m_defaultPointsCount, 0));
    p.defaultIfbw = m_defaultIfbw;
    p.defaultPower = m_defaultPower;
    p.impedance = m_referenceImpedance;
    p.delayResolution = m_delayResolution;
    p.minDelay = m_delayRange.min;
    // The record's limit is exclusive: the longest delay of the range is just below it.
    p.maxDelay = std::nextafter(m_delayRange.max, std::numeric_limits<double>::infinity());
    return p;
}

std::vector<int> DeviceConstraints::sourcePorts() const
{
    const int ports = std::max(m_portsCount, 1);
    std::vector<int> result;
    if (m_receiversConfig.complete) {
        for (int p = 0; p < ports; ++p) {
            result.push_back(p);
        }
    } else {
        // With an incomplete receiver set, a port counts only if there is a source receiver for
        // it: 4 ports and 2 source receivers give ports 0 and 1.
        for (int p = 0;
             p < std::min<int>(ports, static_cast<int>(m_receiversConfig.sourceReceiverIds.size())); ++p) {
            result.push_back(p);
        }
    }
    return result;
}

} // namespace dud::devices
