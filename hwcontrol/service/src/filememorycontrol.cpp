#include <sdk/executesync.h>
#include <sdk/filememorycontrol.h>

#include <algorithm>

namespace sdk::service {

namespace {

constexpr std::string_view kReleaseManifest = "release_manifest.json";
constexpr std::string_view kIdentity = "identity.json";

std::error_code notConnected()
{
    return std::make_error_code(std::errc::not_connected);
}

std::error_code reservedName()
{
    return std::make_error_code(std::errc::bad_file_descriptor);
}

} // namespace

bool isReservedFileName(std::string_view name)
{
    return name == kReleaseManifest || name == kIdentity;
}

FileMemoryControl::FileMemoryControl(asio::any_io_executor executor, std::unique_ptr<IVnaFileMemory> memory)
    : m_executor(std::move(executor)), m_memory(std::move(memory))
{}

bool FileMemoryControl::isAvailable() const
{
    return executeSync(m_executor, weak_from_this(), [this] { return m_memory != nullptr; });
}

IVnaFileMemory* FileMemoryControl::fileMemory() const
{
    return executeSync(m_executor, weak_from_this(), [this] { return m_memory.get(); });
}

void FileMemoryControl::setFileMemory(std::unique_ptr<IVnaFileMemory> memory)
{
    std::shared_ptr<IVnaFileMemory> replacement(std::move(memory));
    executeSync(m_executor, weak_from_this(), [this, &replacement] { m_memory = std::move(replacement); });
}

void FileMemoryControl::fileList(FileListCallback callback)
{
    spawnDetached(
        m_executor, weak_from_this(), [this, callback = std::move(callback)]() -> asio::awaitable<void> {
            const std::shared_ptr<IVnaFileMemory> memory = m_memory;
            if (!memory) {
                callback({}, notConnected());
                co_return;
            }
            auto list = co_await memory->fileList();
            if (!list) {
                callback({}, list.error());
                co_return;
            }
            std::erase_if(*list, [](const FileInfo& file) { return isReservedFileName(file.name); });
            callback(std::move(*list), {});
        });
}

void FileMemoryControl::spaceInfo(SpaceInfoCallback callback)
{
    spawnDetached(m_executor, weak_from_this(),
                  [this, callback = std::move(callback)]() -> asio::awaitable<void> {
                      const std::shared_ptr<IVnaFileMemory> memory = m_memory;
                      if (!memory) {
                          callback({}, notConnected());
                          co_return;
                      }
                      const auto space = co_await memory->spaceInfo();
                      if (space)
                          callback(*space, {});
                      else
                          callback({}, space.error());
                  });
}

void FileMemoryControl::readFile(const FileInfo& file, ReadCallback callback)
{
    if (isReservedFileName(file.name)) {
        callback({}, reservedName());
        return;
    }
    spawnDetached(m_executor, weak_from_this(),
                  [this, file, callback = std::move(callback)]() -> asio::awaitable<void> {
                      const std::shared_ptr<IVnaFileMemory> memory = m_memory;
                      if (!memory) {
                          callback({}, notConnected());
                          co_return;
                      }
                      const auto bytes = co_await memory->readFile(file, nullptr);
                      if (!bytes) {
                          callback({}, bytes.error());
                          co_return;
                      }
                      // An empty file has no buffer at all: copy the range, never through a null pointer.
                      const auto* first = reinterpret_cast<const std::uint8_t*>(bytes->data());
                      callback(std::vector<std::uint8_t>(first, first + bytes->size()), {});
                  });
}

void FileMemoryControl::writeFile(std::string name, std::vector<std::uint8_t> data, ResultCallback callback)
{
    if (isReservedFileName(name)) {
        callback(reservedName());
        return;
    }
    spawnDetached(m_executor, weak_from_this(),
                  [this, name = std::move(name), data = std::move(data),
                   callback = std::move(callback)]() -> asio::awaitable<void> {
                      const std::shared_ptr<IVnaFileMemory> memory = m_memory;
                      if (!memory) {
                          callback(notConnected());
                          co_return;
                      }
                      const auto written =
                          co_await memory->writeFile(name, std::as_bytes(std::span(data)), nullptr);
                      callback(written ? std::error_code{} : written.error());
                  });
}

void FileMemoryControl::deleteFile(const FileInfo& file, ResultCallback callback)
{
    if (isReservedFileName(file.name)) {
        callback(reservedName());
        return;
    }
    spawnDetached(m_executor, weak_from_this(),
                  [this, file, callback = std::move(callback)]() -> asio::awaitable<void> {
                      const std::shared_ptr<IVnaFileMemory> memory = m_memory;
                      if (!memory) {
                          callback(notConnected());
                          co_return;
                      }
                      const auto removed = co_await memory->deleteFile(file);
                      callback(removed ? std::error_code{} : removed.error());
                  });
}

} // namespace sdk::service
