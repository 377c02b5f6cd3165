// Port pairs by which readings and error terms are keyed, and the mapping of a receiver
// configuration to the port pairs a measurement covers.
#pragma once

#include <sdk/receiverconfig.h>

#include <compare>
#include <cstdint>
#include <map>

namespace sdk {

struct PortDirection
{
    std::uint8_t receiverPort = 0;
    std::uint8_t sourcePort = 0;

    PortDirection() = default;
    PortDirection(std::uint8_t receiver, std::uint8_t source) : receiverPort(receiver), sourcePort(source) {}

    bool isReflectDirection() const { return receiverPort == sourcePort; }
    bool isThruDirection() const { return !isReflectDirection(); }

    friend bool operator==(const PortDirection&, const PortDirection&) = default;
    friend std::strong_ordering operator<=>(const PortDirection&, const PortDirection&) = default;
};

struct ScanPorts
{
    std::uint8_t receiverPort = 0;
    std::uint8_t sourcePort = 0;

    ScanPorts() = default;
    ScanPorts(std::uint8_t receiver, std::uint8_t source) : receiverPort(receiver), sourcePort(source) {}

    friend bool operator==(const ScanPorts&, const ScanPorts&) = default;
    friend std::strong_ordering operator<=>(const ScanPorts&, const ScanPorts&) = default;

    // Source ports of the map's keys as a bit mask.
    static std::uint16_t portMask(const std::map<ScanPorts, std::uint8_t>& ports);
};

// Flags attached to a port pair of a measurement.
enum MeasType : std::uint8_t
{
    MeasNone = 0,
    MeasSourceFrequency = 1, // the pair's receiver must also be planned at the source's own frequency
    MeasReference = 2,       // the source's reference receiver is read
    MeasTest = 4,            // the receiver port's test receiver is read
};

using PortsMeasMap = std::map<ScanPorts, std::uint8_t>;

class MeasureParameterMapper
{
public:
    // Port pairs to measure for a receiver configuration; throws std::bad_variant_access
    // for a valueless variant.
    static PortsMeasMap generatePortsMeas(const ReceiverConfig& config, std::uint8_t portCount);
};

} // namespace sdk
