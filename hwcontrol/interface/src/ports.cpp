/*
 * Works out which receiver and source port pairs are to be measured and at what frequency a port
 * runs. A receiver configuration becomes a map from port pair to measurement flags, and such a map
 * in turn yields a source port bit mask or a set of port triples. The Fom methods derive a port's
 * own frequency from a base frequency by scaling, offset, adjustment and limits.
 */
#include <sdk/fom.h>
#include <sdk/ports.h>

#include <algorithm>

namespace sdk {

std::uint16_t ScanPorts::portMask(const std::map<ScanPorts, std::uint8_t>& ports)
{
    std::uint32_t mask = 0;
    for (const auto& [key, flags] : ports) {
        // Source ports 0 and 2 give mask 5; pairs that share a source set the same bit again. The
        // modulo keeps the shift below the 32-bit width.
        mask |= 1u << (key.sourcePort % 32);
    }
    return static_cast<std::uint16_t>(mask);
}

PortsMeasMap MeasureParameterMapper::generatePortsMeas(const ReceiverConfig& config, std::uint8_t portCount)
{
    PortsMeasMap result;
    // Checked up front so that a valueless config throws even when portCount is 0 and the loops
    // never run.
    if (config.valueless_by_exception()) {
        throw std::bad_variant_access();
    }
    for (unsigned r = 0; r < portCount; ++r) {
        for (unsigned s = 0; s < portCount; ++s) {
            std::uint8_t flags = 0;
            if (std::holds_alternative<CompleteReceiverConfig>(config)) {
                flags = MeasReference | MeasTest;
            } else {
                const auto& incomplete = std::get<IncompleteReceiversConfig>(config);
                const auto& a = incomplete.sourceReceiverIds;
                const auto& b = incomplete.testReceiverIds;
                if (s < a.size() && r < b.size() && (r == s || b[s] != b[r])) {
                    flags |= MeasTest;
                }
                // A port always pairs with itself; two different ports pair only if their ids
                // differ. With ids {1, 1, 2}, source 0 gets receivers 0 and 2 but not 1.
                if (r < a.size() && s < a.size() && (r == s || a[s] != a[r])) {
                    flags |= MeasReference;
                }
            }
            // Pairs without a flag stay out of the map, so its keys are exactly the pairs to
            // measure.
            if (flags != 0) {
                result.emplace(ScanPorts(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(s)), flags);
            }
        }
    }
    return result;
}

// A negative port count gives empty vectors. Multiplier 1, divisor 1 and offset 0 leave the
// frequency unchanged.
Fom::Fom(int ports, double minF, double maxF)
    : portCount(ports), minFrequency(minF), maxFrequency(maxF),
      offsets(static_cast<std::size_t>(std::max(ports, 0)), 0.0),
      multipliers(static_cast<std::size_t>(std::max(ports, 0)), 1.0),
      divisors(static_cast<std::size_t>(std::max(ports, 0)), 1),
      adjustedPorts(static_cast<std::size_t>(std::max(ports, 0)), false), adjustedPort(receiverOffsetPort)
{
    if (adjustedPorts.size() > 1) {
        adjustedPorts[1] = true;
    }
}

Fom::Fom(const Fom& other)
{
    *this = other;
}

Fom& Fom::operator=(const Fom& other)
{
    // Without this exit, self-assignment would reset the object's own offset ports below.
    if (this == &other) {
        return *this;
    }
    // The offset ports are not carried over by a copy.
    sourceOffsetPort = 0;
    receiverOffsetPort = 1;
    portCount = other.portCount;
    minFrequency = other.minFrequency;
    maxFrequency = other.maxFrequency;
    enabled = other.enabled;
    type = other.type;
    offsets = other.offsets;
    multipliers = other.multipliers;
    divisors = other.divisors;
    adjustmentEnabled = other.adjustmentEnabled;
    adjustmentValue = other.adjustmentValue;
    adjustedPorts = other.adjustedPorts;
    adjustedPort = other.adjustedPort;
    reserved1 = other.reserved1;
    reserved2 = other.reserved2;
    reserved3 = other.reserved3;
    return *this;
}

// The offset ports are not compared, so their reset in a copy does not make it unequal. A new
// field has to be added both here and in operator=.
bool operator==(const Fom& a, const Fom& b)
{
    if (a.portCount != b.portCount || a.minFrequency != b.minFrequency || a.maxFrequency != b.maxFrequency ||
        a.enabled != b.enabled || a.type != b.type || a.adjustmentEnabled != b.adjustmentEnabled ||
        a.adjustmentValue != b.adjustmentValue || a.adjustedPort != b.adjustedPort ||
        a.reserved1 != b.reserved1 || a.reserved2 != b.reserved2 || a.reserved3 != b.reserved3) {
        return false;
    }
    return a.offsets == b.offsets && a.multipliers == b.multipliers && a.divisors == b.divisors &&
           a.adjustedPorts == b.adjustedPorts;
}

double Fom::coupledOffset(int port, double frequency) const
{
    const auto p = static_cast<std::size_t>(port);
    return (frequency * multipliers[p]) / static_cast<double>(divisors[p]) + offsets[p];
}

double Fom::getFOMAdjActualValue(int port) const
{
    if (!adjustmentEnabled) {
        return 0.0;
    }
    if (type == OffsetType::Ports && adjustedPorts[static_cast<std::size_t>(port)]) {
        return adjustmentValue;
    }
    if (type == OffsetType::SourceReceiver && port == adjustedPort) {
        return adjustmentValue;
    }
    return 0.0;
}

// Limits apply last: 1e9 doubled plus a 1e6 offset is 2.001e9, which a maximum of 2e9 cuts to 2e9.
double Fom::getFreqPoint(int port, double frequency) const
{
    double f = coupledOffset(port, frequency) + getFOMAdjActualValue(port);
    if (f < minFrequency) {
        f = minFrequency;
    }
    // The maximum wins when the limits are crossed.
    if (f > maxFrequency) {
        f = maxFrequency;
    }
    return f;
}

// Each source owns a block of portCount slots, its own receiver first and the others ascending.
// With 4 ports and source 2, receivers 2, 0, 1, 3 get 8, 9, 10, 11.
int Fom::getFomArrivalOrder(int receiver, int source) const
{
    int k = 0;
    if (receiver < source) {
        k = receiver + 1;
    } else if (receiver > source) {
        k = receiver;
    }
    return source * portCount + k;
}

std::set<Fom::PortTriple> Fom::portFrequencies(const PortsMeasMap& ports, const Fom& fom)
{
    std::set<PortTriple> result;
    const bool perPort = fom.enabled && fom.type == OffsetType::Ports;
    for (const auto& [key, flags] : ports) {
        const std::int32_t s = key.sourcePort;
        const std::int32_t r = key.receiverPort;
        if (flags & MeasSourceFrequency) {
            result.emplace(s, s, s);
            if (perPort) {
                result.emplace(s, s, r);
            }
        }
        if (flags & (MeasReference | MeasTest)) {
            // Without per-port offsets the receivers of one source collapse into a single triple
            // in the set.
            result.emplace(s, s, perPort ? r : s);
        }
    }
    return result;
}

} // namespace sdk
