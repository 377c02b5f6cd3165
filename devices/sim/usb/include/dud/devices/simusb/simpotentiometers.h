// The device side of an analyzer's digital potentiometers (vendor request 7): chips of two wipers, each
// with a working (RAM) value and a stored (EEPROM) value. IN with wValue = read command, wIndex = chip:
// one byte, the stored value. OUT with wValue = value << 8 | write command, wIndex = chip, no data. An
// unknown chip or command stalls. The command codes are the SDK's one table.
#pragma once

#include <sdk/usb/usbtypes.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace dud::devices::simusb {

class SimPotentiometers
{
public:
    struct Answer
    {
        sdk::usb::TransferStatus status = sdk::usb::TransferStatus::Completed;
        std::size_t length = 0;
    };

    // `chips` chips, all values 128 (working and stored).
    explicit SimPotentiometers(std::size_t chips);

    // Bus thread. No value: the request is not the potentiometer request.
    std::optional<Answer> control(const sdk::usb::ControlRequest& setup, std::span<const std::uint8_t> data,
                                  std::span<std::uint8_t> reply);

    // Any thread. Nothing for a chip or wiper the instrument does not have.
    std::optional<std::uint8_t> working(std::size_t chip, std::size_t wiper) const;
    std::optional<std::uint8_t> stored(std::size_t chip, std::size_t wiper) const;
    void setStored(std::size_t chip, std::size_t wiper, std::uint8_t value);
    std::size_t chips() const { return m_chips.size(); }

    static constexpr std::uint8_t kInitialValue = 128;

private:
    struct Wiper
    {
        std::uint8_t working = kInitialValue;
        std::uint8_t stored = kInitialValue;
    };
    using Chip = std::array<Wiper, 2>;

    mutable std::mutex m_mutex;
    std::vector<Chip> m_chips;
};

} // namespace dud::devices::simusb
