// The instrument's file memory (the file target of the VU371 and Vi4817 families), reached with vendor
// requests 0x80 to 0x86 over the analyzer's USB I/O: it lists the stored files, reports the space, reads,
// writes and deletes single files.
#pragma once

#include <sdk/utils/progressreport.h>

#include <asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <regex>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace sdk {

class IVnaIO;

enum class FileMemoryError
{
    invalidHeader = 1,
    unsupportedVersion = 2,
    sessionIdMismatch = 3,
    invalidFileIndex = 4,
    invalidFileSize = 5,
    invalidFileOffset = 6,
    invalidRequest = 7,
    notEnoughSpace = 8,
    internalIoError = 9
};

class FileMemoryErrorCategory : public std::error_category
{
public:
    const char* name() const noexcept override;
    std::string message(int value) const override;
    static const FileMemoryErrorCategory& instance();
};

std::error_code make_error_code(FileMemoryError error);

enum class FileMemoryRequest : std::uint8_t
{
    list = 0x80,
    readSetup = 0x81,
    readData = 0x82,
    writeBegin = 0x83,
    writeContinue = 0x84,
    remove = 0x85,
    status = 0x86
};

class IVnaFileMemory
{
public:
    struct FileInfo
    {
        std::string name; // at most 28 characters
        std::uint32_t size = 0;
        std::uint32_t index = 0; // the file's slot on the file target; read and delete address it
        friend bool operator==(const FileInfo&, const FileInfo&) = default;
    };
    struct SpaceInfo
    {
        std::uint64_t firstAmount = 0;
        std::uint64_t secondAmount = 0;
        std::uint64_t total = 0;
        friend bool operator==(const SpaceInfo&, const SpaceInfo&) = default;
    };

    virtual ~IVnaFileMemory() = default;
    virtual asio::awaitable<std::expected<std::vector<FileInfo>, std::error_code>> fileList() = 0;
    virtual asio::awaitable<std::expected<SpaceInfo, std::error_code>> spaceInfo() = 0;
    virtual asio::awaitable<std::expected<std::vector<std::byte>, std::error_code>>
    readFile(const FileInfo& file, utils::IProgressReport* progress) = 0;
    virtual asio::awaitable<std::expected<void, std::error_code>>
    writeFile(const std::string& name, std::span<const std::byte> data, utils::IProgressReport* progress) = 0;
    virtual asio::awaitable<std::expected<void, std::error_code>> deleteFile(const FileInfo& file) = 0;
};

class VnaFileMemory : public IVnaFileMemory
{
public:
    // The largest file target of the models that have one: no file read may be larger, whatever a
    // damaged list header or directory entry says.
    static constexpr std::uint64_t kLargestTarget = 4 * 1024 * 1024;

    explicit VnaFileMemory(IVnaIO* io, std::uint64_t capacity = kLargestTarget) : m_io(io), m_capacity(capacity) {}
    IVnaIO* io() const { return m_io; }

    asio::awaitable<std::expected<std::vector<FileInfo>, std::error_code>> fileList() override;
    asio::awaitable<std::expected<SpaceInfo, std::error_code>> spaceInfo() override;
    asio::awaitable<std::expected<std::vector<std::byte>, std::error_code>>
    readFile(const FileInfo& file, utils::IProgressReport* progress) override;
    asio::awaitable<std::expected<void, std::error_code>>
    writeFile(const std::string& name, std::span<const std::byte> data, utils::IProgressReport* progress) override;
    asio::awaitable<std::expected<void, std::error_code>> deleteFile(const FileInfo& file) override;

    static constexpr std::uint32_t kHeaderSize = 32;
    static constexpr std::uint32_t kTransferSize = 4096;
    static constexpr std::uint32_t kWriteHeaderSize = 40;
    static constexpr std::uint32_t kContinueHeaderSize = 12;
    static constexpr std::size_t kNameField = 28;

private:
    struct ListHeader;
    asio::awaitable<std::expected<ListHeader, std::error_code>> readListHeader(std::uint32_t first,
                                                                               std::span<std::uint8_t> buffer);
    asio::awaitable<std::error_code> readStatus();

    IVnaIO* m_io;
    std::uint64_t m_capacity;
    std::uint32_t m_sessionId = 0;
    std::optional<SpaceInfo> m_spaceCache;
};

// Deletes every file whose whole name matches the pattern, listing the files again after each deletion.
asio::awaitable<std::error_code> removeMatchingFiles(IVnaFileMemory* memory, const std::regex& pattern);

// The value when it is below 2^32.
std::optional<std::uint32_t> toUint32(std::uint64_t value);

// A file memory over the I/O; null when the I/O is null.
inline std::unique_ptr<IVnaFileMemory> makeFileMemory(IVnaIO* io)
{
    return io ? std::make_unique<VnaFileMemory>(io) : nullptr;
}

} // namespace sdk

template <> struct std::is_error_code_enum<sdk::FileMemoryError> : std::true_type
{
};
