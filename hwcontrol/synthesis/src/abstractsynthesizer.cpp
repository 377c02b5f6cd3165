#include <sdk/abstractsynthesizer.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

namespace sdk {

std::unique_ptr<IDividers> AbstractSynthesizer::synthesize(const std::vector<double>&, bool) const
{
    return nullptr;
}

std::string frequencyText(double hz)
{
    if (!std::isfinite(hz))
        return std::to_string(hz) + " Hz";
    const double magnitude = std::abs(hz);
    const char* unit = "Hz";
    double value = hz;
    if (magnitude >= 1e9) {
        unit = "GHz";
        value = hz / 1e9;
    } else if (magnitude >= 1e6) {
        unit = "MHz";
        value = hz / 1e6;
    } else if (magnitude >= 1e3) {
        unit = "kHz";
        value = hz / 1e3;
    }
    char text[48];
    std::snprintf(text, sizeof text, "%.10g %s", value, unit);
    return text;
}

SynthesizableRange positiveFrequencies()
{
    return {std::numeric_limits<double>::min(), std::numeric_limits<double>::max()};
}

void requireSynthesizable(std::span<const double> frequencies, double lowest, double highest)
{
    for (const double f : frequencies) {
        if (!std::isfinite(f))
            throw std::invalid_argument("a frequency that is not finite (" + frequencyText(f) +
                                        ") has no synthesizer setting");
        if (!(f > 0))
            throw std::invalid_argument("the frequency " + frequencyText(f) +
                                        " is not above 0 Hz and has no synthesizer setting");
        if (!(f >= lowest && f <= highest))
            throw std::invalid_argument("the frequency " + frequencyText(f) +
                                        " lies outside the synthesizer's range (" +
                                        (highest >= std::numeric_limits<double>::max()
                                             ? "from " + frequencyText(lowest)
                                             : frequencyText(lowest) + " to " + frequencyText(highest)) +
                                        ")");
    }
}

} // namespace sdk
