/*
 * Finds the lowest quotients of two levels, given in dB, and the power module's factors over all
 * ports and the frequency range of a device. The levels are made linear once, at construction,
 * while each call to thresholds() samples the module anew. Without a power module, traits or spec
 * the result stays as default-constructed.
 */
#include <sdk/hdrthresholdprovider.h>
#include <sdk/ipowermodule.h>

#include <algorithm>
#include <cmath>

namespace sdk {

HdrThresholdProvider::HdrThresholdProvider(double firstDb, double secondDb, const IPowerModule* powerModule,
                                           const DeviceTraits* traits)
    : m_first(linear(firstDb)), m_second(linear(secondDb)), m_powerModule(powerModule), m_traits(traits)
{}

// An amplitude ratio, 10^(dB/20), so -20 dB gives 0.1. The exponent is capped at 308 because a
// double overflows shortly above 10^308.
double HdrThresholdProvider::linear(double db)
{
    const double y = db / 20.0;
    if (y < -308.0)
        return 0.0;
    return std::pow(10.0, std::min(y, 308.0));
}

HdrThresholds HdrThresholdProvider::thresholds() const
{
    HdrThresholds t;
    if (!m_powerModule || !m_traits || !m_traits->spec)
        return t;
    const DeviceSpec& spec = *m_traits->spec;
    // A quotient that is not a number leaves the running minimum as it is.
    auto lower = [](double& value, double quotient) {
        if (!std::isnan(quotient))
            value = std::min(value, quotient);
    };
    for (int i = 0; i < 100; ++i) {
        // Dividing by 99 makes the 100 samples include both ends of the range.
        const double f = (spec.maxFrequency - spec.minFrequency) * i / 99.0 + spec.minFrequency;
        for (int p = 0; p < static_cast<int>(spec.portCount); ++p) {
            const double g = m_powerModule->referenceScale(p, f);
            const double c = std::abs(m_powerModule->testFactor(p, f));
            const double l = std::abs(m_powerModule->referenceSensitivity(p, f));
            const double e = std::abs(m_powerModule->testSensitivity(p, f));
            lower(t.t0, m_first / g);
            lower(t.t1, m_second / g / l);
            lower(t.t2, m_first / c);
            lower(t.t3, m_second / c / e);
        }
    }
    return t;
}

} // namespace sdk
