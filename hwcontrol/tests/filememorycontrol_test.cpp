// The file-memory service control of a VU371 on the simulated bus: the reserved files out of reach, the
// operations without a file memory, and a file memory replaced while an operation runs.
#include "servicecompletion.h"
#include "simfamily_fixture.h"

#include <sdk/filememorycontrol.h>
#include <sdk/vu371controls.h>

using namespace sdk;
using namespace sdk::testing;
using service::FileMemoryControl;
using service::IFileMemoryControl;
using service::kFileMemoryControlKey;

namespace {

using FileInfo = IFileMemoryControl::FileInfo;
using SpaceInfo = IFileMemoryControl::SpaceInfo;

// Fixture that drives the file-memory control through its callback interface while the test looks
// at the other end, the simulated analyzer's file target and request log. A test starts an
// operation with the callback of a Completion, waits for the result and compares it with what the
// target stores or what was logged. The control stays in place while the file memory behind it is
// dropped, restored or replaced.
class FileMemoryControlTest : public SimFamilyTest
{
protected:
    void SetUp() override
    {
        // The control is fetched last, once the model is attached and its file target is present.
        SimFamilyTest::SetUp();
        attach("zuvi371", 1);
        analyzer->setFileTargetPresent(true);
        control = controlOf<FileMemoryControl>(kFileMemoryControlKey, noting.get());
        // A fatal failure in SetUp keeps the test body from running, so the tests use control
        // without checking it for null.
        ASSERT_TRUE(control);
    }
    void TearDown() override
    {
        // The fixture gives up its reference before the base class takes its own setup down.
        control.reset();
        SimFamilyTest::TearDown();
    }
    // The file-memory requests (0x80 to 0x86) that reached the instrument.
    std::size_t fileRequests() const
    {
        std::size_t n = 0;
        for (const auto& e : analyzer->log(SimUsbLogEntry::Kind::Control))
            n += e.request >= 0x80 && e.request <= 0x86;
        return n;
    }
    std::pair<std::vector<FileInfo>, std::error_code> list()
    {
        // The Completion is a local whose callback the control holds, so it has to stay alive
        // until wait() has returned.
        Completion<std::vector<FileInfo>, std::error_code> done;
        control->fileList(done.callback());
        auto [files, error] = done.wait();
        return {std::move(files), error};
    }
    void dropFileMemory()
    {
        // The I/O is taken away on the analyzer's own thread. Callers check isAvailable() straight
        // afterwards, so they count on the change being made when this returns.
        analyzerThread.call([this] {
            device->setIo(nullptr);
            return 0;
        });
    }

    std::shared_ptr<FileMemoryControl> control;
};

TEST_F(FileMemoryControlTest, ReservedFilesAreNeitherListedNorReachable)
{
    // The order of these calls fixes the slots: 0 and 1 go to the reserved files, 2 to the
    // ordinary one. Hiding the first two must not renumber the third, because reading and deleting
    // address a file by its index.
    analyzer->fileTarget().putFile("release_manifest.json", {1, 2, 3});
    analyzer->fileTarget().putFile("identity.json", {4, 5});
    analyzer->fileTarget().putFile("terms_fp.bin", {6, 7, 8, 9});
    EXPECT_TRUE(control->isAvailable());

    const auto [files, error] = list();
    ASSERT_EQ(error, std::error_code{});
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].name, "terms_fp.bin");
    EXPECT_EQ(files[0].size, 4u);
    EXPECT_EQ(files[0].index, 2u); // the file memory's own slot, passed through

    // Refused before the call returns, nothing sent.
    analyzer->clearLog();
    for (const char* name : {"identity.json", "release_manifest.json"}) {
        SCOPED_TRACE(name);
        Completion<std::vector<std::uint8_t>, std::error_code> read;
        // Size 2 and index 1 fit identity.json but not the manifest, which has 3 bytes in slot 0.
        // Both are refused alike, so the name alone decides.
        control->readFile(FileInfo{name, 2, 1}, read.callback());
        // The count is read before wait(), which would otherwise hide a callback that came only
        // after the call had returned.
        EXPECT_EQ(read.calls.load(), 1);
        const auto [bytes, readError] = read.wait();
        EXPECT_TRUE(bytes.empty());
        EXPECT_EQ(readError, std::errc::bad_file_descriptor);
        Completion<std::error_code> removed;
        control->deleteFile(FileInfo{name, 2, 1}, removed.callback());
        EXPECT_EQ(removed.calls.load(), 1);
        EXPECT_EQ(std::get<0>(removed.wait()), std::errc::bad_file_descriptor);
        Completion<std::error_code> written;
        control->writeFile(name, {1}, written.callback());
        EXPECT_EQ(written.calls.load(), 1);
        EXPECT_EQ(std::get<0>(written.wait()), std::errc::bad_file_descriptor);
    }
    EXPECT_EQ(fileRequests(), 0u);
    // The refused write offered the single byte 1, so the old content 4, 5 shows that neither it
    // nor the deletion took effect.
    EXPECT_EQ(analyzer->fileTarget().file("identity.json")->data, (std::vector<std::uint8_t>{4, 5}));

    // A name differing in case or by a trailing blank is an ordinary name: it goes to the device.
    for (const char* name : {"Identity.json", "identity.json "}) {
        SCOPED_TRACE(name);
        // The log is cleared for each name, so the request count below belongs to this write
        // alone.
        analyzer->clearLog();
        Completion<std::error_code> written;
        control->writeFile(name, {1, 2}, written.callback());
        EXPECT_EQ(std::get<0>(written.wait()), std::error_code{});
        EXPECT_GT(fileRequests(), 0u);
        EXPECT_TRUE(analyzer->fileTarget().file(name));
    }
}

TEST_F(FileMemoryControlTest, OrdinaryFilesRoundTripAndSpaceCallsBackOnce)
{
    const std::vector<std::uint8_t> data{10, 20, 30, 40, 50};
    Completion<std::error_code> written;
    control->writeFile("notes.bin", data, written.callback());
    ASSERT_EQ(std::get<0>(written.wait()), std::error_code{});
    ASSERT_TRUE(analyzer->fileTarget().file("notes.bin"));
    EXPECT_EQ(analyzer->fileTarget().file("notes.bin")->data, data);

    const auto [files, error] = list();
    ASSERT_EQ(error, std::error_code{});
    ASSERT_EQ(files.size(), 1u);
    Completion<std::vector<std::uint8_t>, std::error_code> read;
    // The entry comes from the listing just made and is passed back unchanged, since it carries
    // the index by which the file is found.
    control->readFile(files[0], read.callback());
    const auto [bytes, readError] = read.wait();
    EXPECT_EQ(readError, std::error_code{});
    EXPECT_EQ(bytes, data);

    Completion<SpaceInfo, std::error_code> space;
    control->spaceInfo(space.callback());
    const auto [info, spaceError] = space.wait();
    EXPECT_EQ(spaceError, std::error_code{});
    EXPECT_EQ(info.total, info.firstAmount + info.secondAmount);
    // An empty call through the analyzer thread lets work already queued there run first, so a
    // second callback would show in the count.
    analyzerThread.call([] { return 0; });
    EXPECT_EQ(space.calls.load(), 1);

    Completion<std::error_code> removed;
    control->deleteFile(files[0], removed.callback());
    EXPECT_EQ(std::get<0>(removed.wait()), std::error_code{});
    // The target itself is asked, so a deletion that only reported success would be noticed.
    EXPECT_FALSE(analyzer->fileTarget().file("notes.bin"));
}

// A file of no bytes lists with size 0 and reads back as no bytes and no error.
TEST_F(FileMemoryControlTest, AnEmptyFileReadsAsNoBytes)
{
    Completion<std::error_code> written;
    control->writeFile("empty.bin", {}, written.callback());
    ASSERT_EQ(std::get<0>(written.wait()), std::error_code{});
    // The file has to exist with no bytes; checking only the read would not tell an empty file
    // from one that was never created.
    ASSERT_TRUE(analyzer->fileTarget().file("empty.bin"));
    EXPECT_TRUE(analyzer->fileTarget().file("empty.bin")->data.empty());

    const auto [files, error] = list();
    ASSERT_EQ(error, std::error_code{});
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].size, 0u);
    Completion<std::vector<std::uint8_t>, std::error_code> read;
    control->readFile(files[0], read.callback());
    const auto [bytes, readError] = read.wait();
    EXPECT_EQ(readError, std::error_code{});
    EXPECT_TRUE(bytes.empty());
    analyzerThread.call([] { return 0; });
    EXPECT_EQ(read.calls.load(), 1);
}

TEST_F(FileMemoryControlTest, WithoutAFileMemoryEveryOperationIsNotConnected)
{
    dropFileMemory();
    EXPECT_FALSE(control->isAvailable());
    // Cleared after the I/O is gone, so the zero expected at the end covers just the operations
    // tried here.
    analyzer->clearLog();
    {
        Completion<SpaceInfo, std::error_code> space;
        control->spaceInfo(space.callback());
        const auto [info, error] = space.wait();
        // Along with the error the callback gets a value-initialised result, so a receiver never
        // sees leftover amounts.
        EXPECT_EQ(info, SpaceInfo{});
        EXPECT_EQ(error, std::errc::not_connected);
        analyzerThread.call([] { return 0; });
        EXPECT_EQ(space.calls.load(), 1);
    }
    {
        const auto [files, error] = list();
        EXPECT_TRUE(files.empty());
        EXPECT_EQ(error, std::errc::not_connected);
    }
    {
        Completion<std::vector<std::uint8_t>, std::error_code> read;
        control->readFile(FileInfo{"a.bin", 1, 0}, read.callback());
        const auto [bytes, error] = read.wait();
        EXPECT_TRUE(bytes.empty());
        EXPECT_EQ(error, std::errc::not_connected);
    }
    {
        Completion<std::error_code> removed;
        control->deleteFile(FileInfo{"a.bin", 1, 0}, removed.callback());
        EXPECT_EQ(std::get<0>(removed.wait()), std::errc::not_connected);
    }
    {
        Completion<std::error_code> written;
        control->writeFile("a.bin", {1}, written.callback());
        EXPECT_EQ(std::get<0>(written.wait()), std::errc::not_connected);
    }
    // A reserved name is refused as such, also without a file memory.
    Completion<std::error_code> reserved;
    control->writeFile("release_manifest.json", {1}, reserved.callback());
    // The name is checked before the file memory is looked for: the answer is bad_file_descriptor
    // where a.bin got not_connected, and it comes before the call returns.
    EXPECT_EQ(reserved.calls.load(), 1);
    EXPECT_EQ(std::get<0>(reserved.wait()), std::errc::bad_file_descriptor);
    EXPECT_EQ(fileRequests(), 0u);

    // The device's next I/O brings a new file memory.
    analyzerThread.call([this] {
        // This is the same I/O object that SetUp used. The control fetched there becomes available
        // again without being fetched anew.
        device->setIo(noting.get());
        return 0;
    });
    EXPECT_TRUE(control->isAvailable());
}

TEST_F(FileMemoryControlTest, AFileMemoryErrorCallsBackOnceWithAZeroValue)
{
    // The instrument stalls the directory request that the space answer comes from.
    analyzer->faults().add({.target = FaultRule::Target::Control,
                            .code = static_cast<int>(FileMemoryRequest::list),
                            .direction = 0,
                            .action = FaultRule::Action::Stall});
    Completion<SpaceInfo, std::error_code> space;
    // No list may be fetched before this call: a successful one also fills in the space amounts,
    // and the stalled request would then not be sent.
    control->spaceInfo(space.callback());
    const auto [info, error] = space.wait();
    // Any error will do here; the test fixes only that there is one and that the value stays zero.
    EXPECT_TRUE(error);
    EXPECT_EQ(info, SpaceInfo{});
    analyzerThread.call([] { return 0; });
    EXPECT_EQ(space.calls.load(), 1);
}

// A damaged directory entry: the read calls back once, with the file memory's error and no bytes.
TEST_F(FileMemoryControlTest, ADamagedDirectoryEntryCallsBackWithTheError)
{
    analyzer->fileTarget().putFile("terms_fp.bin", {6, 7, 8, 9});
    analyzer->fileTarget().setListedSize("terms_fp.bin", 0xFFFFFFF0u);
    // The listing succeeds and passes the damaged size on, 4294967280 for a file of 4 bytes. Only
    // the read refuses it.
    const auto [files, error] = list();
    ASSERT_EQ(error, std::error_code{});
    ASSERT_EQ(files.size(), 1u);
    Completion<std::vector<std::uint8_t>, std::error_code> read;
    control->readFile(files[0], read.callback());
    const auto [bytes, readError] = read.wait();
    EXPECT_EQ(readError, FileMemoryError::invalidFileSize);
    EXPECT_TRUE(bytes.empty());
    analyzerThread.call([] { return 0; });
    EXPECT_EQ(read.calls.load(), 1);
}

namespace {

// A file memory that runs out of memory in every operation.
class ExhaustedFileMemory : public IVnaFileMemory
{
public:
    asio::awaitable<std::expected<std::vector<FileInfo>, std::error_code>> fileList() override
    {
        throw std::bad_alloc();
        // Never reached, but the co_return makes the function a coroutine. The exception is
        // therefore thrown when the operation is awaited, not when fileList() is called, and has
        // to be caught there. The other overrides work the same way.
        co_return std::vector<FileInfo>{};
    }
    asio::awaitable<std::expected<SpaceInfo, std::error_code>> spaceInfo() override
    {
        throw std::bad_alloc();
        co_return SpaceInfo{};
    }
    asio::awaitable<std::expected<std::vector<std::byte>, std::error_code>>
    readFile(const FileInfo&, utils::IProgressReport*) override
    {
        throw std::bad_alloc();
        co_return std::vector<std::byte>{};
    }
    asio::awaitable<std::expected<void, std::error_code>>
    writeFile(const std::string&, std::span<const std::byte>, utils::IProgressReport*) override
    {
        throw std::bad_alloc();
        co_return std::expected<void, std::error_code>{};
    }
    asio::awaitable<std::expected<void, std::error_code>> deleteFile(const FileInfo&) override
    {
        throw std::bad_alloc();
        co_return std::expected<void, std::error_code>{};
    }
};

} // namespace

// An operation that fails by exception still calls back exactly once, with the error.
TEST_F(FileMemoryControlTest, AnOperationThatThrowsCallsBackWithTheError)
{
    // The control takes ownership of the replacement, and every operation below goes to it instead
    // of the simulated instrument.
    control->setFileMemory(std::make_unique<ExhaustedFileMemory>());
    // The std::bad_alloc thrown inside the coroutine is expected to arrive as this error code.
    const auto noMemory = std::make_error_code(std::errc::not_enough_memory);
    EXPECT_EQ(list().second, noMemory);
    Completion<SpaceInfo, std::error_code> space;
    control->spaceInfo(space.callback());
    EXPECT_EQ(std::get<1>(space.wait()), noMemory);
    Completion<std::vector<std::uint8_t>, std::error_code> read;
    // The name must not be a reserved one, or the call would be refused before it reached the file
    // memory.
    control->readFile(FileInfo{"a.bin", 4, 0}, read.callback());
    EXPECT_EQ(std::get<1>(read.wait()), noMemory);
    Completion<std::error_code> written;
    control->writeFile("a.bin", {1}, written.callback());
    EXPECT_EQ(std::get<0>(written.wait()), noMemory);
    Completion<std::error_code> removed;
    control->deleteFile(FileInfo{"a.bin", 4, 0}, removed.callback());
    EXPECT_EQ(std::get<0>(removed.wait()), noMemory);
    analyzerThread.call([] { return 0; });
    // Each wait() above needed at least one callback, so a sum of 4 means exactly one for each of
    // the four. The one inside list() is not counted.
    EXPECT_EQ(space.calls.load() + read.calls.load() + written.calls.load() + removed.calls.load(), 4);
}

// The file memory is replaced on the device thread, between the steps of a running write, which finishes
// with the object it started with.
TEST_F(FileMemoryControlTest, ARunningOperationKeepsItsFileMemoryWhenItIsReplaced)
{
    // 49152 bytes need many requests: 4056 in the first, eleven of 4084 and a last one of 172.
    // That leaves plenty of steps between which the replacement can fall.
    std::vector<std::uint8_t> data(48 * 1024);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 7);
    Completion<std::error_code> written;
    control->writeFile("large.bin", data, written.callback());
    // Called without waiting for the write. The write must already hold its file memory by now,
    // and must keep it alive until its last step; otherwise it would end in an error or use a
    // destroyed object.
    control->setFileMemory(nullptr);
    EXPECT_EQ(std::get<0>(written.wait()), std::error_code{});
    ASSERT_TRUE(analyzer->fileTarget().file("large.bin"));
    EXPECT_EQ(analyzer->fileTarget().file("large.bin")->data, data);
    // The finished write must not bring its old file memory back: the control stays without one.
    EXPECT_FALSE(control->isAvailable());
    EXPECT_EQ(control->fileMemory(), nullptr);
}

} // namespace
