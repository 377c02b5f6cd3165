/*
 * Offers file operations on a device's memory with results delivered through callbacks. Each
 * operation runs as a coroutine on the executor, takes its own shared reference to the current
 * memory, awaits the transfer and then calls back once with a result and an error code. Two
 * reserved names are hidden from the listing and refused for reading, writing and deleting. The
 * memory can be replaced or removed at any time; an operation that finds none reports
 * not_connected.
 */
#include <sdk/executesync.h>
#include <sdk/filememorycontrol.h>

#include <algorithm>
#include <new>
#include <system_error>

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

// An operation that threw (no memory for a reply, a transport that failed by exception) still calls back,
// with the error it met.
std::error_code currentExceptionError()
{
    try {
        // Rethrows the exception being handled in order to sort it by type. It must be called from
        // inside a catch block, since a bare throw with no active exception ends the program.
        throw;
    } catch (const std::bad_alloc&) {
        return std::make_error_code(std::errc::not_enough_memory);
    } catch (const std::system_error& e) {
        // A system_error already carries a precise code, which is passed on unchanged; only
        // unknown exceptions are reduced to io_error.
        return e.code();
    } catch (...) {
        return std::make_error_code(std::errc::io_error);
    }
}

} // namespace

bool isReservedFileName(std::string_view name)
{
    // The match is exact and case-sensitive, so "Identity.json" or a name with a path in front
    // does not count as reserved.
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
    // The raw pointer stays owned by the control and does not extend the memory's life; do not
    // keep it across setFileMemory.
    return executeSync(m_executor, weak_from_this(), [this] { return m_memory.get(); });
}

void FileMemoryControl::setFileMemory(std::unique_ptr<IVnaFileMemory> memory)
{
    std::shared_ptr<IVnaFileMemory> replacement(std::move(memory));
    // The swap runs on the executor, where the operations also read m_memory. An operation already
    // under way holds its own reference, so the old memory is destroyed only after that operation
    // has let it go.
    executeSync(m_executor, weak_from_this(), [this, &replacement] { m_memory = std::move(replacement); });
}

void FileMemoryControl::fileList(FileListCallback callback)
{
    spawnDetached(
        m_executor, weak_from_this(), [this, callback = std::move(callback)]() -> asio::awaitable<void> {
            std::vector<FileInfo> files;
            // The error starts as not_connected and is overwritten only when a memory exists, so
            // the missing-memory case needs no branch of its own. The other operations follow the
            // same pattern.
            std::error_code error = notConnected();
            try {
                // The local shared pointer keeps the memory alive while the coroutine is
                // suspended, even if setFileMemory replaces it meanwhile.
                if (const std::shared_ptr<IVnaFileMemory> memory = m_memory) {
                    auto list = co_await memory->fileList();
                    error = list ? std::error_code{} : list.error();
                    if (list) {
                        // Reserved files are dropped before the list leaves the control, so
                        // callers are not offered names that readFile and deleteFile would refuse.
                        // With five files, two of them reserved, the callback gets three.
                        std::erase_if(*list, [](const FileInfo& file) { return isReservedFileName(file.name); });
                        files = std::move(*list);
                    }
                }
            } catch (...) {
                // An exception may arrive after part of the work is done; clearing makes sure that
                // an error comes with an empty list.
                files.clear();
                error = currentExceptionError();
            }
            // The callback stands outside the try block, so an exception it throws is not mistaken
            // for a failed operation and cannot cause a second call.
            callback(std::move(files), error);
        });
}

void FileMemoryControl::spaceInfo(SpaceInfoCallback callback)
{
    spawnDetached(m_executor, weak_from_this(),
                  [this, callback = std::move(callback)]() -> asio::awaitable<void> {
                      SpaceInfo info{};
                      std::error_code error = notConnected();
                      try {
                          if (const std::shared_ptr<IVnaFileMemory> memory = m_memory) {
                              const auto space = co_await memory->spaceInfo();
                              error = space ? std::error_code{} : space.error();
                              if (space)
                                  info = *space;
                          }
                      } catch (...) {
                          // The figures are reset so that an error comes with a value-initialised
                          // SpaceInfo.
                          info = {};
                          error = currentExceptionError();
                      }
                      callback(info, error);
                  });
}

void FileMemoryControl::readFile(const FileInfo& file, ReadCallback callback)
{
    // A refused name calls back directly, before this function returns and on the caller's thread.
    // Other outcomes arrive from the spawned coroutine, so a callback must cope with both.
    if (isReservedFileName(file.name)) {
        callback({}, reservedName());
        return;
    }
    spawnDetached(m_executor, weak_from_this(),
                  [this, file, callback = std::move(callback)]() -> asio::awaitable<void> {
                      std::vector<std::uint8_t> content;
                      std::error_code error = notConnected();
                      try {
                          if (const std::shared_ptr<IVnaFileMemory> memory = m_memory) {
                              const auto bytes = co_await memory->readFile(file, nullptr);
                              error = bytes ? std::error_code{} : bytes.error();
                              if (bytes) {
                                  // An empty file has no buffer at all: copy the range, never through a
                                  // null pointer.
                                  const auto* first = reinterpret_cast<const std::uint8_t*>(bytes->data());
                                  // The bytes are copied into a vector of std::uint8_t, because
                                  // the callback takes ownership of that type while the memory
                                  // delivers another byte type.
                                  content.assign(first, first + bytes->size());
                              }
                          }
                      } catch (...) {
                          content.clear();
                          error = currentExceptionError();
                      }
                      callback(std::move(content), error);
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
                      std::error_code error = notConnected();
                      try {
                          if (const std::shared_ptr<IVnaFileMemory> memory = m_memory) {
                              // The span only views the captured data. A coroutine lambda reads
                              // its captures through the closure object, so that object must live
                              // until the write has completed.
                              const auto written =
                                  co_await memory->writeFile(name, std::as_bytes(std::span(data)), nullptr);
                              error = written ? std::error_code{} : written.error();
                          }
                      } catch (...) {
                          error = currentExceptionError();
                      }
                      callback(error);
                  });
}

void FileMemoryControl::deleteFile(const FileInfo& file, ResultCallback callback)
{
    // The test looks only at the name in the FileInfo, so it also applies to an entry that did not
    // come from fileList.
    if (isReservedFileName(file.name)) {
        callback(reservedName());
        return;
    }
    spawnDetached(m_executor, weak_from_this(),
                  [this, file, callback = std::move(callback)]() -> asio::awaitable<void> {
                      std::error_code error = notConnected();
                      try {
                          if (const std::shared_ptr<IVnaFileMemory> memory = m_memory) {
                              const auto removed = co_await memory->deleteFile(file);
                              error = removed ? std::error_code{} : removed.error();
                          }
                      } catch (...) {
                          error = currentExceptionError();
                      }
                      callback(error);
                  });
}

} // namespace sdk::service
