/*
 * Simulates potentiometer chips with two wipers each, every wiper having a working and a stored
 * value. control() decodes a request and reads or changes one wiper, while the other methods let a
 * caller inspect or preset values directly. One mutex guards the chips, whose number is fixed at
 * construction.
 */
#include <dud/devices/simusb/simpotentiometers.h>

#include <sdk/potentiometercommands.h>

namespace dud::devices::simusb {

using sdk::usb::TransferStatus;
namespace pot = sdk::service::potentiometer;

SimPotentiometers::SimPotentiometers(std::size_t chips) : m_chips(chips) {}

// Returns nullopt for a foreign request code so that the caller can try another handler; a request
// that is ours but invalid gets a stall instead.
std::optional<SimPotentiometers::Answer> SimPotentiometers::control(const sdk::usb::ControlRequest& setup,
                                                                    std::span<const std::uint8_t> data,
                                                                    std::span<std::uint8_t> reply)
{
    if (setup.request != pot::kRequest)
        return std::nullopt;
    const auto decoded = pot::decodeCommand(static_cast<std::uint8_t>(setup.value & 0xFF));
    std::lock_guard lock(m_mutex);
    if (!decoded || setup.index >= m_chips.size())
        return Answer{TransferStatus::Stall};
    Wiper& wiper = m_chips[setup.index][decoded->wiper];
    // wValue carries the command in its low byte and the wiper value in its high byte: 0x80xx
    // means value 0x80. wIndex selects the chip.
    const auto value = static_cast<std::uint8_t>(setup.value >> 8);
    if (setup.direction == 0) {
        // Direction 0 is a read. Just the stored value can be read this way, and one byte is
        // returned even if the reply buffer is larger.
        if (decoded->command != pot::Command::ReadStored || reply.empty() || value != 0)
            return Answer{TransferStatus::Stall};
        reply[0] = wiper.stored;
        return Answer{TransferStatus::Completed, 1};
    }
    if (decoded->command == pot::Command::ReadStored || !data.empty())
        return Answer{TransferStatus::Stall};
    // The two values are independent: writing one does not copy it to the other.
    if (decoded->command == pot::Command::WriteWorking)
        wiper.working = value;
    else
        wiper.stored = value;
    return Answer{};
}

std::optional<std::uint8_t> SimPotentiometers::working(std::size_t chip, std::size_t wiper) const
{
    std::lock_guard lock(m_mutex);
    if (chip >= m_chips.size() || wiper > 1)
        return std::nullopt;
    return m_chips[chip][wiper].working;
}

std::optional<std::uint8_t> SimPotentiometers::stored(std::size_t chip, std::size_t wiper) const
{
    std::lock_guard lock(m_mutex);
    if (chip >= m_chips.size() || wiper > 1)
        return std::nullopt;
    return m_chips[chip][wiper].stored;
}

// An unknown chip or wiper is silently ignored, whereas the getters report it with nullopt.
void SimPotentiometers::setStored(std::size_t chip, std::size_t wiper, std::uint8_t value)
{
    std::lock_guard lock(m_mutex);
    if (chip < m_chips.size() && wiper <= 1)
        m_chips[chip][wiper].stored = value;
}

} // namespace dud::devices::simusb
