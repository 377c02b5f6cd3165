#include <sdk/nearlyequal.h>
#include <sdk/vi4817functions.h>

#include <cmath>

namespace sdk::vi4817 {

std::uint32_t computeDivider(double frequency)
{
    const double d = std::floor(4e8 / frequency);
    if (!(d >= 0.0 && d < 4294967296.0))
        return 0;
    const auto divider = static_cast<std::uint32_t>(d);
    return divider == 3 ? 2 : divider;
}

double ifFrequencyOfSelection(std::uint8_t selection)
{
    switch (selection) {
    case 0:
        return 12.9e6;
    case 1:
        return 18.6e6;
    default:
        return 18.5e6;
    }
}

double ifFrequencyOfIndex(std::uint8_t index)
{
    switch (index) {
    case 0:
        return 12.9e6;
    case 1:
        return 13.2e6;
    case 2:
        return 18.6e6;
    default:
        return 18.5e6;
    }
}

std::uint8_t ifIndexOfFrequency(double frequency)
{
    if (nearlyEqual1e13(frequency, 12.9e6))
        return 0;
    if (nearlyEqual1e13(frequency, 13.2e6))
        return 1;
    if (nearlyEqual1e13(frequency, 18.6e6))
        return 2;
    return 3;
}

std::uint8_t legacyIfIndexOfFrequency(double frequency)
{
    if (nearlyEqual1e13(frequency, 12.9e6))
        return 1;
    if (nearlyEqual1e13(frequency, 13.2e6))
        return 0;
    if (nearlyEqual1e13(frequency, 18.6e6))
        return 2;
    return 3;
}

} // namespace sdk::vi4817
