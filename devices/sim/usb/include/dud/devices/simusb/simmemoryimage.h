// The non-volatile memory of an emulated analyzer: erased (0xFF) except what is written into it, with
// the serial number and CRC-protected or versioned blocks as the SDK's readers expect them.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace sdk {
struct DeviceSpec;
}

namespace dud::devices::simusb {

// Header of a versioned block as written (wrong values make bad blocks on purpose).
struct VersionedHeader
{
    std::uint16_t magic = 0x9547;
    std::uint16_t version = 1;
    std::optional<std::uint16_t> count = std::nullopt; // the values' count unless given
    bool corruptHeaderCrc = false;
    bool corruptPayloadCrc = false;
};

class SimMemoryImage
{
public:
    explicit SimMemoryImage(std::uint32_t size = 0);
    // The image of a model: erased, with the serial number as 8 ASCII digits at memoryTop - 56.
    static SimMemoryImage forModel(const sdk::DeviceSpec& spec, std::uint32_t serial);

    SimMemoryImage(const SimMemoryImage& other);
    SimMemoryImage& operator=(const SimMemoryImage& other);

    std::uint32_t size() const;
    void write(std::uint32_t address, std::span<const std::uint8_t> bytes);
    void erase(std::uint32_t address, std::uint32_t length);
    // Everything but the serial number erased.
    void eraseAllButSerial();
    // Data followed by its CRC-32, little-endian; `corrupt` flips one bit of the stored CRC.
    void writeCrcBlock(std::uint32_t address, std::span<const std::uint8_t> data, bool corrupt = false);

    void writeVersionedBlock(std::uint32_t address, std::span<const std::uint64_t> values,
                             const VersionedHeader& header = VersionedHeader());

    // Bytes past the end read as erased.
    void read(std::uint32_t address, std::span<std::uint8_t> out) const;

    static constexpr std::uint32_t kSerialOffsetFromTop = 56;

private:
    mutable std::mutex m_mutex;
    std::vector<std::uint8_t> m_bytes;
    std::optional<std::uint32_t> m_serialAddress;
};

} // namespace dud::devices::simusb
