// Frequency offset mode of a measurement: per-port receiver frequencies.
#pragma once

#include <sdk/ports.h>

#include <cstdint>
#include <set>
#include <tuple>
#include <vector>

namespace sdk {

enum class OffsetType : std::int32_t
{
    Ports = 0,
    SourceReceiver = 1
};

class Fom
{
public:
    Fom(int portCount, double minFrequency, double maxFrequency);
    Fom(const Fom& other);
    Fom& operator=(const Fom& other);
    // After a move construction the source keeps its portCount while its vectors are empty, so it
    // must not be indexed by port.
    Fom(Fom&&) = default;
    Fom& operator=(Fom&&) = default;

    friend bool operator==(const Fom& a, const Fom& b);

    bool enable() const { return enabled; }
    void setEnable(bool value) { enabled = value; }
    OffsetType offsetType() const { return type; }
    void setOffsetType(OffsetType value) { type = value; }
    // Ports is also the default type, so the type alone does not show that the mode is on; both
    // fields are tested.
    bool isPortsModeEnabled() const { return enabled && type == OffsetType::Ports; }

    int getSrcOffsetPort() const { return sourceOffsetPort; }
    int getRcvOffsetPort() const { return receiverOffsetPort; }
    // Depends on the type only, not on enabled, and does not range-check the port. With the
    // default offset ports 0 and 1, port 3 gives srcPort 0 and rcvPort 1 for SourceReceiver, but 3
    // and 3 for Ports.
    int srcPort(int port) const { return type == OffsetType::SourceReceiver ? sourceOffsetPort : port; }
    int rcvPort(int port) const { return type == OffsetType::SourceReceiver ? receiverOffsetPort : port; }

    double coupledOffset(int port, double frequency) const;
    double getFOMAdjActualValue(int port) const;
    double getFreqPoint(int port, double frequency) const;
    int getFomArrivalOrder(int receiver, int source) const;

    // Triples (source, source, port followed) for every planned reading.
    using PortTriple = std::tuple<std::int32_t, std::int32_t, std::int32_t>;
    static std::set<PortTriple> portFrequencies(const PortsMeasMap& ports, const Fom& fom);

    // Public: the device layer fills the per-port tables directly.
    std::int32_t sourceOffsetPort = 0;
    std::int32_t receiverOffsetPort = 1;
    std::int32_t portCount = 0;
    double minFrequency = 0.0;
    double maxFrequency = 0.0;
    bool enabled = false;
    OffsetType type = OffsetType::Ports;
    // Nothing ties the sizes of these tables to portCount; code that fills them must keep one
    // entry per port.
    std::vector<double> offsets;
    std::vector<double> multipliers;
    std::vector<std::int32_t> divisors;
    bool adjustmentEnabled = false;
    double adjustmentValue = 0.0;
    // The elements are packed bits, so two threads must not write even different ports at once
    // without a lock.
    std::vector<bool> adjustedPorts;
    std::int32_t adjustedPort = 1;
    std::int32_t reserved1 = 0;
    std::int32_t reserved2 = 0;
    std::int32_t reserved3 = 0;
};

} // namespace sdk
