// The device side of an analyzer's binary (flash) memory: reads (0x03), page writes (0x05), reads of the
// selected 64 KiB banks (0x0D) and the write-enable request (0x0B), over the instrument's memory image.
// Requests that break the wire rules (wrong direction, too long, crossing a page, out of the memory) stall.
#pragma once

#include <dud/devices/simusb/simmemoryimage.h>

#include <sdk/usb/usbtypes.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>

namespace sdk {
struct DeviceSpec;
}

namespace dud::devices::simusb {

class SimFlashPort
{
public:
    enum class Protection
    {
        None,          // writes need no unlock
        EveryChunk,    // each 0x05 needs a write-enable since the previous 0x05 (Ravuvi, ZE3146)
        TopArea        // writes from the protected top area up need a write-enable since the last read (FY)
    };
    struct Answer
    {
        sdk::usb::TransferStatus status = sdk::usb::TransferStatus::Completed;
        std::size_t length = 0;
    };

    static constexpr std::uint8_t kRead = 0x03;
    static constexpr std::uint8_t kWrite = 0x05;
    static constexpr std::uint8_t kSelectedRead = 0x0D;
    static constexpr std::size_t kPage = 4096;
    static constexpr std::size_t kSelectedPage = 256;
    static constexpr int kBankCount = 4;

    SimFlashPort(SimMemoryImage& memory, std::array<SimMemoryImage, kBankCount>& banks, Protection protection);
    // The protection of the model's flash.
    static Protection protectionOf(const sdk::DeviceSpec& spec);

    // Bus thread. No value: the request is none of the flash's.
    std::optional<Answer> control(const sdk::usb::ControlRequest& setup, std::span<const std::uint8_t> data,
                                  std::span<std::uint8_t> reply);

    // Any thread. The next `count` page writes find the flash busy and stall, nothing programmed.
    void setBusyWrites(int count) { m_busyWrites = count; }
    Protection protection() const { return m_protection; }
    int writesRefused() const { return m_refused.load(); }

private:
    SimMemoryImage* m_memory;
    std::array<SimMemoryImage, kBankCount>* m_banks;
    Protection m_protection;
    bool m_unlocked = false; // bus thread
    std::atomic<int> m_busyWrites{0};
    std::atomic<int> m_refused{0};
};

} // namespace dud::devices::simusb
