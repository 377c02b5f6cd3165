// The instrument's file memory through the analyzer's USB I/O against the file target of the emulated
// analyzer: listing in pages, space, reading and writing in chunks, deleting, names, status words and the
// faults the target injects.
#include "filetarget_fixture.h"

#include <dud/devices/simusb/simfamilyanalyzer.h>
#include <sdk/vnafilememory.h>

#include <cstring>
#include <random>

using namespace sdk;
using namespace sdk::testing;

namespace {

using FileInfo = IVnaFileMemory::FileInfo;

std::vector<std::byte> randomFile(std::size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<std::byte> bytes(n);
    for (auto& b : bytes)
        b = static_cast<std::byte>(random());
    return bytes;
}

std::vector<std::uint8_t> asBytes(const std::vector<std::byte>& data)
{
    // An empty file has no buffer: copy the range, never through a null pointer.
    const auto* first = reinterpret_cast<const std::uint8_t*>(data.data());
    return std::vector<std::uint8_t>(first, first + data.size());
}

std::uint32_t wordOf(const std::vector<std::uint8_t>& data, std::size_t at)
{
    return std::uint32_t(data[at]) | std::uint32_t(data[at + 1]) << 8 | std::uint32_t(data[at + 2]) << 16 |
           std::uint32_t(data[at + 3]) << 24;
}

class FileMemoryTest : public FileTargetTest
{
protected:
    FileMemoryTest() : FileTargetTest(55) {}

    std::vector<SimUsbLogEntry> requests(std::uint8_t code) const
    {
        std::vector<SimUsbLogEntry> out;
        for (const auto& e : analyzer->log(SimUsbLogEntry::Kind::Control))
            if (e.request == code)
                out.push_back(e);
        return out;
    }
    std::vector<FileInfo> list()
    {
        auto files = analyzerThread.run(memory->fileList());
        EXPECT_TRUE(files.has_value()) << files.error().message();
        return files.value_or(std::vector<FileInfo>{});
    }
};

TEST(FileMemoryErrors, CategoryNameAndMessages)
{
    const std::error_code code = FileMemoryError::invalidHeader;
    EXPECT_STREQ(code.category().name(), "vna_file_memory");
    const std::vector<std::pair<int, const char*>> table{{1, "Invalid header"},
                                                         {2, "Unsupported version"},
                                                         {3, "Session ID mismatch"},
                                                         {4, "Invalid file index"},
                                                         {5, "Invalid file size"},
                                                         {6, "Invalid file offset"},
                                                         {7, "Invalid request"},
                                                         {8, "Not enough space in file target filesystem"},
                                                         {9, "Internal IO error"},
                                                         {10, "Unknown error"},
                                                         {0, "Unknown error"}};
    for (const auto& [value, text] : table)
        EXPECT_EQ(std::error_code(value, FileMemoryErrorCategory::instance()).message(), text) << value;
    EXPECT_EQ(toUint32(0xFFFFFFFFull), 0xFFFFFFFFu);
    EXPECT_EQ(toUint32(0x100000000ull), std::nullopt);
}

TEST_F(FileMemoryTest, AnEmptyTargetIsOneRequestAndFillsTheSpaceCache)
{
    EXPECT_TRUE(list().empty());
    const auto lists = requests(0x80);
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].length, 32u);
    EXPECT_EQ(lists[0].value, 0);
    EXPECT_EQ(lists[0].index, 0);
    analyzer->clearLog();
    const auto space = analyzerThread.run(memory->spaceInfo());
    ASSERT_TRUE(space);
    EXPECT_EQ(space->firstAmount, 0u);
    EXPECT_EQ(space->secondAmount, dud::devices::simusb::SimFileTarget::kDefaultCapacity);
    EXPECT_EQ(space->total, dud::devices::simusb::SimFileTarget::kDefaultCapacity);
    EXPECT_TRUE(analyzer->log(SimUsbLogEntry::Kind::Control).empty());
}

// 128 files: after the header, pages of at most 127 entries in 4096-byte buffers, the second from index 127.
TEST_F(FileMemoryTest, ListsInPagesOfAtMost127Entries)
{
    for (int i = 0; i < 128; ++i)
        target().putFile("f" + std::to_string(i), std::vector<std::uint8_t>(static_cast<std::size_t>(i), 1));
    const std::string longName(28, 'L');
    target().putFile(longName, {1, 2, 3});
    const auto files = list();
    ASSERT_EQ(files.size(), 129u);
    for (std::uint32_t i = 0; i < 128; ++i) {
        EXPECT_EQ(files[i].name, "f" + std::to_string(i));
        EXPECT_EQ(files[i].size, i);
        EXPECT_EQ(files[i].index, i);
    }
    // A 28-character name has no NUL on the wire and is taken whole.
    EXPECT_EQ(files[128], (FileInfo{longName, 3, 128}));
    const auto lists = requests(0x80);
    ASSERT_EQ(lists.size(), 3u);
    const std::vector<std::pair<std::uint32_t, std::size_t>> expected{{0, 32}, {0, 4096}, {127, 4096}};
    for (std::size_t i = 0; i < lists.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::uint32_t(lists[i].value) << 16 | lists[i].index, expected[i].first);
        EXPECT_EQ(lists[i].length, expected[i].second);
    }
}

TEST_F(FileMemoryTest, BrokenListPagesEndTheList)
{
    for (int i = 0; i < 3; ++i)
        target().putFile("f" + std::to_string(i), {1});
    struct Case
    {
        const char* name;
        std::function<void()> inject;
        std::error_code expected;
    };
    const std::vector<Case> table{
        {"session word changes between pages", [this] { target().setSessionChangeAfterNextList(); },
         FileMemoryError::sessionIdMismatch},
        {"entry count 0", [this] { target().setEmptyNextList(); }, FileMemoryError::invalidHeader},
        {"stalled page",
         [this] {
             analyzer->faults().add({.target = FaultRule::Target::Control, .code = 0x80, .when = FaultRule::When::Nth,
                                     .n = 2, .action = FaultRule::Action::Stall});
         },
         usbError(1)},
        {"bad magic",
         [this] {
             analyzer->faults().add({.target = FaultRule::Target::Control, .code = 0x80,
                                     .action = FaultRule::Action::Garble, .data = {'F', 'L', 'S', 'X'}});
         },
         FileMemoryError::invalidHeader},
        {"bad version",
         [this] {
             analyzer->faults().add({.target = FaultRule::Target::Control, .code = 0x80,
                                     .action = FaultRule::Action::Garble, .data = {'F', 'L', 'S', 'T', 2, 0, 0, 0}});
         },
         FileMemoryError::unsupportedVersion},
    };
    // A page header that claims more entries than the files left (or than its buffer holds).
    const auto pageHeader = [this](std::uint32_t entries) {
        std::vector<std::uint8_t> header{'F', 'L', 'S', 'T', 1, 0, 0, 0};
        for (const std::uint32_t word : {target().session(), 3u, 0u, 0u, entries})
            for (int i = 0; i < 4; ++i)
                header.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
        return header;
    };
    for (const std::uint32_t entries : {4u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(entries);
        analyzer->faults().add({.target = FaultRule::Target::Control, .code = 0x80, .when = FaultRule::When::Nth,
                                .n = 2, .action = FaultRule::Action::Garble, .data = pageHeader(entries)});
        const auto files = analyzerThread.run(memory->fileList());
        ASSERT_FALSE(files.has_value());
        EXPECT_EQ(files.error(), FileMemoryError::invalidHeader);
        analyzer->faults().clear();
    }
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        c.inject();
        const auto files = analyzerThread.run(memory->fileList());
        ASSERT_FALSE(files.has_value());
        EXPECT_EQ(files.error(), c.expected);
        analyzer->faults().clear();
    }
    EXPECT_EQ(list().size(), 3u);
}

// Space amounts whose sum does not fit 32 bits are summed in 64.
TEST_F(FileMemoryTest, SpaceInfoAsksAtMostOnceAndSumsIn64Bits)
{
    target().setSpaceAmounts(std::pair<std::uint32_t, std::uint32_t>{0xFFFFFFF0u, 0x20u});
    const auto first = analyzerThread.run(memory->spaceInfo());
    const auto second = analyzerThread.run(memory->spaceInfo());
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, *second);
    EXPECT_EQ(first->firstAmount, 0xFFFFFFF0u);
    EXPECT_EQ(first->secondAmount, 0x20u);
    EXPECT_EQ(first->total, 0x100000010ull);
    EXPECT_EQ(requests(0x80).size(), 1u);
}

// Writing: one begin request carries up to 4056 bytes, each continuation up to 4084; the status follows each.
TEST_F(FileMemoryTest, WritesInBeginAndContinuationRequests)
{
    struct Case
    {
        std::size_t size;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> continuations; // offset, length
        std::uint32_t firstLength;
    };
    for (const Case& c : std::vector<Case>{{0, {}, 0},
                                           {1, {}, 1},
                                           {4056, {}, 4056},
                                           {4057, {{4056, 1}}, 4056},
                                           {4056 + 4084 + 10, {{4056, 4084}, {8140, 10}}, 4056}}) {
        SCOPED_TRACE(c.size);
        analyzer->clearLog();
        const std::string name = "file_" + std::to_string(c.size) + ".bin";
        const auto data = randomFile(c.size, static_cast<unsigned>(c.size));
        ASSERT_TRUE(analyzerThread.run(memory->writeFile(name, data, nullptr)));
        const auto begins = requests(0x83);
        ASSERT_EQ(begins.size(), 1u);
        const auto& begin = begins[0].data;
        ASSERT_EQ(begin.size(), 40u + c.firstLength);
        const std::uint32_t id = wordOf(begin, 0);
        EXPECT_EQ(wordOf(begin, 4), c.size);
        EXPECT_EQ(wordOf(begin, 8), c.firstLength);
        std::vector<std::uint8_t> field(28, 0);
        std::memcpy(field.data(), name.data(), name.size());
        EXPECT_EQ(std::vector<std::uint8_t>(begin.begin() + 12, begin.begin() + 40), field);
        const auto continues = requests(0x84);
        ASSERT_EQ(continues.size(), c.continuations.size());
        for (std::size_t i = 0; i < continues.size(); ++i) {
            EXPECT_EQ(wordOf(continues[i].data, 0), id);
            EXPECT_EQ(wordOf(continues[i].data, 4), c.continuations[i].first);
            EXPECT_EQ(wordOf(continues[i].data, 8), c.continuations[i].second);
            EXPECT_EQ(continues[i].data.size(), 12u + c.continuations[i].second);
        }
        EXPECT_EQ(requests(0x86).size(), 1 + c.continuations.size());
        // Stored in the target, bit-exact.
        const auto stored = target().file(name);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->data, asBytes(data));
    }
    // Transfer identifiers differ from one write to the next.
    analyzer->clearLog();
    ASSERT_TRUE(analyzerThread.run(memory->writeFile("a", randomFile(3, 1), nullptr)));
    ASSERT_TRUE(analyzerThread.run(memory->writeFile("b", randomFile(3, 2), nullptr)));
    const auto begins = requests(0x83);
    ASSERT_EQ(begins.size(), 2u);
    EXPECT_EQ(wordOf(begins[1].data, 0), wordOf(begins[0].data, 0) + 1);
}

TEST_F(FileMemoryTest, FilesWrittenReadBackBitExactWithProgress)
{
    const auto data = randomFile(10000, 11);
    ASSERT_TRUE(analyzerThread.run(memory->writeFile("terms_fp.bin", data, nullptr)));
    ASSERT_TRUE(analyzerThread.run(memory->writeFile("empty.bin", {}, nullptr)));
    const auto files = list();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0], (FileInfo{"terms_fp.bin", 10000, 0}));
    EXPECT_EQ(files[1], (FileInfo{"empty.bin", 0, 1}));

    struct Log : utils::IProgressReport
    {
        void progressChanged(const Progress& p) override { seen.push_back(p); }
        std::vector<Progress> seen;
    } progress;
    analyzer->clearLog();
    const auto back = analyzerThread.run(memory->readFile(files[0], &progress));
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, data);
    const std::vector<utils::IProgressReport::Progress> expected{{10000, 0}, {10000, 4064}, {10000, 8128}, {10000, 10000}};
    EXPECT_EQ(progress.seen, expected);
    // Read setups carry the session word, the index, the offset and the length.
    const auto setups = requests(0x81);
    ASSERT_EQ(setups.size(), 3u);
    EXPECT_EQ(wordOf(setups[1].data, 0), target().session());
    EXPECT_EQ(wordOf(setups[1].data, 4), 0u);
    EXPECT_EQ(wordOf(setups[1].data, 8), 4064u);
    EXPECT_EQ(wordOf(setups[1].data, 12), 4064u);
    EXPECT_EQ(requests(0x82).front().length, 4096u);

    analyzer->clearLog();
    const auto empty = analyzerThread.run(memory->readFile(files[1], nullptr));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    EXPECT_TRUE(analyzer->log(SimUsbLogEntry::Kind::Control).empty());

    // The files survive in the target: a new file memory object over the same instrument reads them too.
    VnaFileMemory again(io.get());
    const auto relisted = analyzerThread.run(again.fileList());
    ASSERT_TRUE(relisted);
    EXPECT_EQ(*analyzerThread.run(again.readFile((*relisted)[0], nullptr)), data);
}

TEST_F(FileMemoryTest, AReadReplyWithoutDataEndsTheRead)
{
    target().putFile("x.bin", std::vector<std::uint8_t>(100, 7));
    const auto files = list();
    target().setEmptyNextRead();
    const auto read = analyzerThread.run(memory->readFile(files[0], nullptr));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), FileMemoryError::invalidFileSize);
    EXPECT_EQ(requests(0x82).size(), 1u);
}

// A damaged directory entry gives a size beyond the whole target: the read is refused before anything is
// allocated or asked for; an entry as large as the target is read as usual.
TEST_F(FileMemoryTest, ADamagedDirectoryEntryIsRefusedBeforeAnyRead)
{
    target().setCapacity(64 * 1024);
    target().putFile("x.bin", std::vector<std::uint8_t>(100, 7));
    target().setListedSize("x.bin", 0xFFFFFFF0u);
    const auto files = list();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].size, 0xFFFFFFF0u);
    analyzer->clearLog();
    const auto read = analyzerThread.run(memory->readFile(files[0], nullptr));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), FileMemoryError::invalidFileSize);
    EXPECT_TRUE(requests(0x81).empty());
    EXPECT_TRUE(requests(0x82).empty());

    // An object that never listed asks for the target's room first, once.
    VnaFileMemory fresh(io.get());
    analyzer->clearLog();
    const auto again = analyzerThread.run(fresh.readFile(files[0], nullptr));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), FileMemoryError::invalidFileSize);
    EXPECT_EQ(requests(0x80).size(), 1u);
    EXPECT_TRUE(requests(0x81).empty());

    // The whole room is a size the target can hold: the read goes to the target, which answers with the
    // file's true size, and the mismatch is reported.
    target().setListedSize("x.bin", 64 * 1024);
    const auto whole = list();
    const auto mismatch = analyzerThread.run(memory->readFile(whole[0], nullptr));
    ASSERT_FALSE(mismatch);
    EXPECT_EQ(requests(0x81).size(), 1u);
}

// A damaged list header whose space amounts are damaged too reports room for any size: a directory
// entry beyond the largest memory of the models is still refused before anything is allocated or
// asked for.
TEST_F(FileMemoryTest, ADamagedHeaderAllowsNoReadBeyondTheModelsMemory)
{
    target().putFile("x.bin", std::vector<std::uint8_t>(100, 7));
    for (const std::uint32_t listed : {0xFFFFFFF0u, std::uint32_t(VnaFileMemory::kLargestTarget + 1)}) {
        SCOPED_TRACE(listed);
        target().setSpaceAmounts(std::pair<std::uint32_t, std::uint32_t>{0xFFFFFFF0u, 0x0Fu});
        target().setListedSize("x.bin", listed);
        VnaFileMemory fresh(io.get());
        const auto files = analyzerThread.run(fresh.fileList());
        ASSERT_TRUE(files);
        ASSERT_EQ(files->size(), 1u);
        ASSERT_EQ((*files)[0].size, listed);
        ASSERT_GT(analyzerThread.run(fresh.spaceInfo())->total, std::uint64_t{listed});
        analyzer->clearLog();
        const auto read = analyzerThread.run(fresh.readFile((*files)[0], nullptr));
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), FileMemoryError::invalidFileSize);
        EXPECT_TRUE(requests(0x81).empty());
        EXPECT_TRUE(requests(0x82).empty());
    }
    // A memory built for a smaller model refuses what fits the largest.
    target().setListedSize("x.bin", 100);
    VnaFileMemory small(io.get(), 64);
    const auto files = analyzerThread.run(small.fileList());
    ASSERT_TRUE(files);
    const auto read = analyzerThread.run(small.readFile((*files)[0], nullptr));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), FileMemoryError::invalidFileSize);
}

// The status word of the target decides; every word maps as the table says.
TEST_F(FileMemoryTest, StatusWordsBecomeFileMemoryErrors)
{
    struct Case
    {
        std::uint32_t status;
        std::error_code expected;
        const char* message;
    };
    for (const Case& c : std::vector<Case>{
             {1, FileMemoryError::sessionIdMismatch, "Session ID mismatch"},
             {2, FileMemoryError::invalidFileIndex, "Invalid file index"},
             {3, FileMemoryError::invalidFileOffset, "Invalid file offset"},
             {4, FileMemoryError::invalidFileSize, "Invalid file size"},
             {5, FileMemoryError::internalIoError, "Internal IO error"},
             {6, FileMemoryError::invalidRequest, "Invalid request"},
             {7, FileMemoryError::notEnoughSpace, "Not enough space in file target filesystem"},
             {9, FileMemoryError::invalidRequest, "Invalid request"},
         }) {
        SCOPED_TRACE(c.status);
        target().setNextStatus(c.status);
        const auto written = analyzerThread.run(memory->writeFile("s.bin", randomFile(5, 1), nullptr));
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error(), c.expected);
        EXPECT_EQ(written.error().message(), c.message);
        EXPECT_FALSE(target().file("s.bin"));
    }
    // A full target answers 7 of its own.
    target().setCapacity(100);
    const auto full = analyzerThread.run(memory->writeFile("big.bin", randomFile(101, 1), nullptr));
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error(), FileMemoryError::notEnoughSpace);
    // A target that gives up after some bytes: internal I/O error, no file.
    target().setCapacity(1 << 20);
    target().setWriteFailureAfter(5000);
    const auto broken = analyzerThread.run(memory->writeFile("big.bin", randomFile(9000, 1), nullptr));
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error(), FileMemoryError::internalIoError);
    EXPECT_FALSE(target().file("big.bin"));
}

// Names: at most 27 bytes, not "." or "..", no control bytes, slash or backslash; bytes from 0x80 are taken.
TEST_F(FileMemoryTest, FileNamesAreCheckedBeforeAnyRequest)
{
    struct Case
    {
        std::string name;
        std::error_code expected;
    };
    const auto tooLong = std::make_error_code(std::errc::filename_too_long);
    const auto invalid = std::make_error_code(std::errc::invalid_argument);
    const std::vector<Case> table{{std::string(28, 'a'), tooLong},
                                  {std::string(40, 'a'), tooLong},
                                  {"", invalid},
                                  {".", invalid},
                                  {"..", invalid},
                                  {"a/b", invalid},
                                  {"a\\b", invalid},
                                  {std::string("a\x01"), invalid},
                                  {std::string("a\x1F"), invalid},
                                  {std::string("a\x7F"), invalid},
                                  {std::string("tab\there"), invalid},
                                  {std::string(1, '\0'), invalid}};
    for (const Case& c : table) {
        SCOPED_TRACE(c.name.size());
        const auto written = analyzerThread.run(memory->writeFile(c.name, randomFile(4, 1), nullptr));
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error(), c.expected);
    }
    EXPECT_TRUE(analyzer->log(SimUsbLogEntry::Kind::Control).empty());
    for (const std::string& name : {std::string(27, 'a'), std::string("caf\xC3\xA9.bin"), std::string("...")}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(analyzerThread.run(memory->writeFile(name, randomFile(4, 1), nullptr)));
        EXPECT_TRUE(target().file(name));
    }
}

// Deleting goes by index and session word; removing matching files lists again after every deletion.
TEST_F(FileMemoryTest, DeletingAndRemovingMatchingFiles)
{
    for (const char* name : {"terms_port_1.bin", "keep.bin", "terms_port_22.bin", "terms_port_x.bin"})
        target().putFile(name, {1, 2});
    ASSERT_EQ(analyzerThread.run(removeMatchingFiles(memory.get(), std::regex(R"(terms_port_\d+\.bin)"))),
              std::error_code{});
    EXPECT_EQ(requests(0x80).size(), 3u * 2u); // three lists, each a header and one page
    EXPECT_EQ(requests(0x85).size(), 2u);
    std::vector<std::string> left;
    for (const auto& f : target().files())
        left.push_back(f.name);
    EXPECT_EQ(left, (std::vector<std::string>{"keep.bin", "terms_port_x.bin"}));
    // A pattern that matches nothing: one list, no deletion; a partial match is no match.
    analyzer->clearLog();
    ASSERT_EQ(analyzerThread.run(removeMatchingFiles(memory.get(), std::regex("keep"))), std::error_code{});
    EXPECT_EQ(requests(0x85).size(), 0u);
    EXPECT_EQ(requests(0x80).size(), 2u);

    // A stale session word: the target refuses the deletion.
    const auto files = list();
    target().newSession();
    const auto removed = analyzerThread.run(memory->deleteFile(files[0]));
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error(), FileMemoryError::sessionIdMismatch);
    EXPECT_EQ(target().files().size(), 2u);
    // A failing list ends the removal with its error.
    analyzer->faults().add({.target = FaultRule::Target::Control, .code = 0x80, .action = FaultRule::Action::Stall});
    EXPECT_EQ(analyzerThread.run(removeMatchingFiles(memory.get(), std::regex(".*"))), usbError(1));
}

// The file target of the VU371 family is there from the start; other models carry one when attached.
TEST(FileTargetPresence, OnTheFileMemoryFamiliesByDefault)
{
    EXPECT_TRUE(dud::devices::simusb::SimFamilyAnalyzer::create("zuvi371", 1)->hasFileTarget());
    EXPECT_TRUE(dud::devices::simusb::SimFamilyAnalyzer::create("vi4817", 1)->hasFileTarget());
    EXPECT_FALSE(dud::devices::simusb::SimFamilyAnalyzer::create("zek29", 1)->hasFileTarget());
    EXPECT_FALSE(SimAnalyzer::create("hb6382", 1)->hasFileTarget());
}

} // namespace
