// The analyzer's digital potentiometers as the device layer sees them: the list, the stored value, and
// writes of the working or the stored value.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace dud::devices::service {

struct PotentiometerInfo
{
    std::string name;
    std::int32_t minValue = 0;
    std::int32_t maxValue = 0;
};

class IPotentiometersControl
{
public:
    enum class Error : std::int32_t
    {
        Failed = 0,
    };

    IPotentiometersControl() = default;
    IPotentiometersControl(const IPotentiometersControl&) = default;
    IPotentiometersControl& operator=(const IPotentiometersControl&) = default;
    virtual ~IPotentiometersControl() {}

    // A potentiometer is addressed by its position in this list.
    virtual std::vector<PotentiometerInfo> potentiometers() const = 0;
    virtual std::expected<int, Error> readFromEeprom(unsigned long long index) = 0;
    virtual std::expected<void, Error> writeToRam(unsigned long long index, int value) = 0;
    virtual std::expected<void, Error> writeToEeprom(unsigned long long index, int value) = 0;
};

} // namespace dud::devices::service
