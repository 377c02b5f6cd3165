// The service control over the analyzer's file memory: list, read, write and delete files and ask for the
// room left, every operation on the device executor with a callback. Two reserved files stay out of reach.
#pragma once

#include <sdk/ivnacontrol.h>
#include <sdk/vnafilememory.h>

#include <asio/any_io_executor.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace sdk::service {

inline constexpr Key kFileMemoryControlKey = 0xf667df356df31ce4ULL;

class IFileMemoryControl : public virtual IVnaControl
{
public:
    using FileInfo = IVnaFileMemory::FileInfo;
    using SpaceInfo = IVnaFileMemory::SpaceInfo;
    using FileListCallback = std::function<void(std::vector<FileInfo>, std::error_code)>;
    using SpaceInfoCallback = std::function<void(SpaceInfo, std::error_code)>;
    using ReadCallback = std::function<void(std::vector<std::uint8_t>, std::error_code)>;
    using ResultCallback = std::function<void(std::error_code)>;

    // Each calls back once, on the device thread; a reserved name is refused before the call returns.
    virtual void fileList(FileListCallback callback) = 0;
    virtual void spaceInfo(SpaceInfoCallback callback) = 0;
    virtual void readFile(const FileInfo& file, ReadCallback callback) = 0;
    virtual void writeFile(std::string name, std::vector<std::uint8_t> data, ResultCallback callback) = 0;
    virtual void deleteFile(const FileInfo& file, ResultCallback callback) = 0;
};

// True for exactly "release_manifest.json" and "identity.json" (case-sensitive, nothing trimmed).
bool isReservedFileName(std::string_view name);

class FileMemoryControl : public IFileMemoryControl, public std::enable_shared_from_this<FileMemoryControl>
{
public:
    FileMemoryControl(asio::any_io_executor executor, std::unique_ptr<IVnaFileMemory> memory);

    bool isAvailable() const override;
    void fileList(FileListCallback callback) override;
    void spaceInfo(SpaceInfoCallback callback) override;
    void readFile(const FileInfo& file, ReadCallback callback) override;
    void writeFile(std::string name, std::vector<std::uint8_t> data, ResultCallback callback) override;
    void deleteFile(const FileInfo& file, ResultCallback callback) override;

    // Replaces the file memory on the device executor (synchronous); an operation that runs keeps the
    // object it started with until it ends.
    void setFileMemory(std::unique_ptr<IVnaFileMemory> memory);
    // The file memory the control holds (synchronous on the device executor).
    IVnaFileMemory* fileMemory() const;

private:
    asio::any_io_executor m_executor;
    std::shared_ptr<IVnaFileMemory> m_memory;
};

} // namespace sdk::service
