// The device side of an analyzer's file target: the small file system of the VU371 and Vi4817 families,
// spoken to with vendor requests 0x80 (list), 0x81/0x82 (read setup and data), 0x83/0x84 (write begin and
// continue), 0x85 (remove) and 0x86 (status of the last request). Files are numbered by their position in
// the list. Capacity 4 MiB and 256 entries unless the bench sets others; the session word changes at
// every plug. Hooks make the faults the host must survive.
#pragma once

#include <sdk/usb/usbtypes.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace dud::devices::simusb {

class SimFileTarget
{
public:
    struct File
    {
        std::string name;
        std::vector<std::uint8_t> data;
    };
    struct Answer
    {
        sdk::usb::TransferStatus status = sdk::usb::TransferStatus::Completed;
        std::size_t length = 0;
    };
    enum Status : std::uint32_t
    {
        Ok = 0,
        SessionMismatch = 1,
        BadIndex = 2,
        BadOffset = 3,
        BadSize = 4,
        InternalIoError = 5,
        InvalidRequest = 6,
        NoSpace = 7
    };

    static constexpr std::uint8_t kList = 0x80;
    static constexpr std::uint8_t kReadSetup = 0x81;
    static constexpr std::uint8_t kReadData = 0x82;
    static constexpr std::uint8_t kWriteBegin = 0x83;
    static constexpr std::uint8_t kWriteContinue = 0x84;
    static constexpr std::uint8_t kRemove = 0x85;
    static constexpr std::uint8_t kStatus = 0x86;
    static constexpr std::uint32_t kDefaultCapacity = 4 * 1024 * 1024;
    static constexpr std::uint32_t kDefaultEntries = 256;
    static constexpr std::size_t kNameField = 28;

    explicit SimFileTarget(std::uint32_t session = 0x5E55'0001);

    // Bus thread. No value: the request is none of the file target's.
    std::optional<Answer> control(const sdk::usb::ControlRequest& setup, std::span<const std::uint8_t> data,
                                  std::span<std::uint8_t> reply);

    // Any thread: the bench's view.
    std::vector<File> files() const;
    std::optional<File> file(const std::string& name) const;
    // Adds or replaces a file (names of 1 to 27 bytes).
    void putFile(const std::string& name, std::vector<std::uint8_t> data);
    void clear();
    std::uint32_t session() const;
    void setSession(std::uint32_t session);
    // A new session word, as after a plug.
    void newSession();
    void setCapacity(std::uint32_t bytes, std::uint32_t entries = kDefaultEntries);
    std::uint32_t usedBytes() const;

    // Hooks, each for the next occasion only (see the members below).
    void setNextStatus(std::uint32_t status);
    void setEmptyNextRead();
    void setSessionChangeAfterNextList();
    void setEmptyNextList();
    void setWriteFailureAfter(std::uint32_t bytes);
    // Every write of the named file is refused at its beginning with the status (a locked file, or a medium
    // that has no room for it), until another name or none is set; the other files are written as usual.
    void setRefusedWrite(std::optional<std::string> name, std::uint32_t status = NoSpace);
    // Overrides the two space amounts of the list header (used, free).
    void setSpaceAmounts(std::optional<std::pair<std::uint32_t, std::uint32_t>> amounts);
    // A damaged directory: the named file's entry lists this size, whatever the file holds; none mends it.
    void setListedSize(const std::string& name, std::optional<std::uint32_t> size);

private:
    struct PendingRead
    {
        std::uint32_t index = 0;
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
    };
    struct PendingWrite
    {
        std::uint32_t id = 0;
        std::string name;
        std::uint32_t size = 0;
        std::vector<std::uint8_t> data;
    };

    Answer list(const sdk::usb::ControlRequest& setup, std::span<std::uint8_t> reply);
    Answer readData(std::span<std::uint8_t> reply);
    std::uint32_t readSetup(std::span<const std::uint8_t> data);
    std::uint32_t writeBegin(std::span<const std::uint8_t> data);
    std::uint32_t writeContinue(std::span<const std::uint8_t> data);
    std::uint32_t remove(std::span<const std::uint8_t> data);
    std::uint32_t storeChunk(std::span<const std::uint8_t> bytes);
    std::uint32_t usedLocked() const;

    mutable std::mutex m_mutex;
    std::vector<File> m_files;
    std::uint32_t m_session;
    std::uint32_t m_capacity = kDefaultCapacity;
    std::uint32_t m_entries = kDefaultEntries;
    std::uint32_t m_status = Ok;
    std::optional<PendingRead> m_read;
    std::optional<PendingWrite> m_write;
    std::optional<std::uint32_t> m_nextStatus;
    bool m_emptyNextRead = false;
    bool m_sessionChangeAfterList = false;
    bool m_emptyNextList = false;
    std::optional<std::uint32_t> m_failAfter;
    std::optional<std::pair<std::string, std::uint32_t>> m_refusedWrite;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> m_amounts;
    std::map<std::string, std::uint32_t> m_listedSizes;
};

} // namespace dud::devices::simusb
