// The four thresholds of the high-dynamic-range receiver request, from two thresholds in dB and the
// power module's gains over the model's frequency range.
#pragma once

#include <sdk/devicetraits.h>

namespace sdk {

class IPowerModule;

struct HdrThresholds
{
    double t0 = 1.0;
    double t1 = 1.0;
    double t2 = 1.0;
    double t3 = 1.0;
};

class IHdrThresholdProvider
{
public:
    virtual ~IHdrThresholdProvider() = default;
    virtual HdrThresholds thresholds() const = 0;
};

class HdrThresholdProvider : public IHdrThresholdProvider
{
public:
    HdrThresholdProvider(double firstDb, double secondDb, const IPowerModule* powerModule,
                         const DeviceTraits* traits);
    HdrThresholds thresholds() const override;

    double firstThreshold() const { return m_first; }
    double secondThreshold() const { return m_second; }
    // 10^(dB/20), the exponent capped at 308; 0 below 10^-308.
    static double linear(double db);

private:
    double m_first;
    double m_second;
    const IPowerModule* m_powerModule;
    const DeviceTraits* m_traits;
};

} // namespace sdk
