/*
 * Answers flash read, write and write-enable requests against a main memory image and a set of
 * selectable banks. Writes to the main image pass a protection check: depending on the mode, the
 * host must send the write-enable request before each chunk or before touching the top area.
 * m_unlocked carries that permission from one request to the next.
 */
#include <dud/devices/simusb/simflashport.h>

#include <sdk/devicespec.h>
#include <sdk/devicetraits.h>
#include <sdk/flashwriteenable.h>

namespace dud::devices::simusb {

using sdk::usb::TransferStatus;

namespace {

// Compares the pages of the first and last byte. With 256-byte pages, 6 bytes at 250 end at 255
// and stay inside, while 10 bytes end at 259 and cross. Length 0 has no last byte and never
// crosses.
bool crossesPage(std::uint32_t address, std::size_t length, std::size_t page)
{
    return length > 0 && address / page != (address + length - 1) / page;
}

} // namespace

SimFlashPort::SimFlashPort(SimMemoryImage& memory, std::array<SimMemoryImage, kBankCount>& banks,
                           Protection protection)
    : m_memory(&memory), m_banks(&banks), m_protection(protection)
{}

SimFlashPort::Protection SimFlashPort::protectionOf(const sdk::DeviceSpec& spec)
{
    const sdk::DeviceTraits traits(spec);
    if (traits.ravuvi || traits.ze3146)
        return Protection::EveryChunk;
    if (traits.fy)
        return Protection::TopArea;
    return Protection::None;
}

std::optional<SimFlashPort::Answer> SimFlashPort::control(const sdk::usb::ControlRequest& setup,
                                                          std::span<const std::uint8_t> data,
                                                          std::span<std::uint8_t> reply)
{
    const std::uint32_t address = std::uint32_t(setup.value) << 16 | setup.index;
    switch (setup.request) {
    case kRead: {
        if (setup.direction != 0 || reply.size() > kPage || crossesPage(address, reply.size(), kPage) ||
            std::uint64_t{address} + reply.size() > m_memory->size())
            return Answer{TransferStatus::Stall};
        m_memory->read(address, reply);
        // Under TopArea a successful read locks again; under EveryChunk the permission outlasts
        // reads.
        m_unlocked = m_unlocked && m_protection != Protection::TopArea;
        return Answer{TransferStatus::Completed, reply.size()};
    }
    case kWrite: {
        if (setup.direction != 1 || data.size() > kPage || crossesPage(address, data.size(), kPage) ||
            std::uint64_t{address} + data.size() > m_memory->size())
            return Answer{TransferStatus::Stall};
        // A chunk ending exactly at kProtectedTopArea needs no unlock; one byte further does.
        const bool needsUnlock =
            m_protection == Protection::EveryChunk ||
            (m_protection == Protection::TopArea && address + data.size() > sdk::flash::kProtectedTopArea);
        if (needsUnlock && !m_unlocked) {
            ++m_refused;
            return Answer{TransferStatus::Stall};
        }
        // Used up before the busy test, so a write stalled as busy needs a new write enable before
        // its retry in this mode.
        if (m_protection == Protection::EveryChunk)
            m_unlocked = false;
        if (m_busyWrites.load() > 0) {
            --m_busyWrites;
            return Answer{TransferStatus::Stall};
        }
        m_memory->write(address, data);
        return Answer{};
    }
    case kSelectedRead: {
        if (setup.direction != 0 || setup.value >= kBankCount || reply.size() > kSelectedPage ||
            crossesPage(setup.index, reply.size(), kSelectedPage))
            return Answer{TransferStatus::Stall};
        (*m_banks)[setup.value].read(setup.index, reply);
        return Answer{TransferStatus::Completed, reply.size()};
    }
    case sdk::flash::kWriteEnableRequest:
        if (setup.direction != 1 || !data.empty() || setup.value != sdk::flash::kWriteEnableValue ||
            setup.index != sdk::flash::kWriteEnableIndex)
            return Answer{TransferStatus::Stall};
        m_unlocked = true;
        return Answer{};
    // Lets the caller try its own requests, as SimFyAnalyzer::control does.
    default:
        return std::nullopt;
    }
}

} // namespace dud::devices::simusb
