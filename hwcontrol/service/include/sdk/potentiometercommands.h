// The command codes of the potentiometer request (vendor request 7), in one place for the SDK and the
// simulated analyzers. The low byte of the request value is the command; the second wiper of a chip adds
// 0x10. The working (RAM) and stored (EEPROM) write codes are still to be confirmed on an instrument: a
// correction is a change of this table alone, and the tests pin the bytes that go out.
#pragma once

#include <cstdint>
#include <optional>

namespace sdk::service::potentiometer {

inline constexpr std::uint8_t kRequest = 7;
inline constexpr std::uint8_t kSecondWiperFlag = 0x10;

enum class Command : std::uint8_t
{
    ReadStored = 0x03,
    WriteWorking = 0x01,
    WriteStored = 0x00
};

// The command byte for a wiper (1: the chip's second wiper; any other value: the first).
constexpr std::uint8_t commandCode(Command command, std::uint8_t wiper)
{
    return static_cast<std::uint8_t>(static_cast<std::uint8_t>(command) | (wiper == 1 ? kSecondWiperFlag : 0));
}

struct DecodedCommand
{
    Command command = Command::ReadStored;
    std::uint8_t wiper = 0;
};

// The command and wiper of a command byte; nothing for a byte that is no command.
constexpr std::optional<DecodedCommand> decodeCommand(std::uint8_t code)
{
    const std::uint8_t wiper = (code & kSecondWiperFlag) ? 1 : 0;
    const auto base = static_cast<std::uint8_t>(code & ~kSecondWiperFlag);
    for (Command c : {Command::ReadStored, Command::WriteWorking, Command::WriteStored})
        if (base == static_cast<std::uint8_t>(c))
            return DecodedCommand{c, wiper};
    return std::nullopt;
}

} // namespace sdk::service::potentiometer
