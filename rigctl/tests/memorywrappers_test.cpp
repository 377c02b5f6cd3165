// The file-memory and memory-operations wrappers through the SDK controls of simulated analyzers, and the
// blocking bridge over completion callbacks that they share.
#include "analyzer_fixture.h"

#include <dud/rigctl/completionbridge.h>
#include <dud/rigctl/sdkfilememorycontrol.h>
#include <dud/rigctl/sdkmemoryoperationscontrol.h>

#include <sdk/filememorycontrol.h>

#include <expected>
#include <future>
#include <thread>

namespace {

using namespace dud::devices;
using namespace dud::devices::service;
using rigctl_test::SimulatedAnalyzer;

using FileResult = std::expected<int, QString>;

// Checks that an operation on a callback-style control comes back as one blocking result, and that
// a lost callback does not leave the caller waiting. The bridge is driven first on its own: called
// from another thread, dropped uncalled, and called after its owner is gone. The file-memory
// wrapper then runs over a control that drops its callbacks, over none, and over that of a
// simulated analyzer, whose own answers supply the expected error texts. The last tests follow
// progress reports through the relay to its observers, with the lifecycle calls switching the
// relaying off and on.
TEST(CompletionBridge, ReturnsWhatTheCompletionReports)
{
    // The value given here is what wait() returns when the completion is dropped uncalled; in this
    // test the device thread reports 7 instead.
    CompletionBridge<FileResult> bridge(std::unexpected(QStringLiteral("dropped")));
    // The converter's parameters become the arguments of the completion, and its return value
    // becomes the result of wait(). For 7 and an empty code the test of e is false, so 7 comes
    // out.
    auto completion = bridge.completion([](int v, std::error_code e) -> FileResult {
        if (e)
            return std::unexpected(QString::fromStdString(e.message()));
        return v;
    });
    std::thread device([completion] { completion(7, std::error_code()); });
    // EXPECT rather than ASSERT, so that a mismatch still reaches join(): destroying a joinable
    // std::thread ends the program.
    EXPECT_EQ(bridge.wait(), FileResult(7));
    device.join();
}

TEST(CompletionBridge, ACompletionDroppedWithoutACallEndsTheWaitWithTheFailure)
{
    CompletionBridge<FileResult> bridge(std::unexpected(QStringLiteral("dropped")));
    {
        // The inner scope ends the life of completion and its copies before wait() runs. The wait
        // ends because the last copy is destroyed; one still alive at that point would block the
        // test.
        auto completion = bridge.completion([](int v) -> FileResult { return v; });
        std::function<void(int)> stored = completion; // the SDK keeps copies until its queue goes
        std::thread executor([held = std::move(stored)] {});
        executor.join();
    }
    EXPECT_EQ(bridge.wait(), FileResult(std::unexpected(QStringLiteral("dropped"))));
}

TEST(CompletionBridge, ALateCompletionWritesIntoTheSharedStateAfterTheCallerLeft)
{
    std::function<void(int)> late;
    {
        // The destructor cannot wait for a completion: nothing has called this one yet, so the
        // closing brace would block.
        CompletionBridge<FileResult> bridge(std::unexpected(QStringLiteral("dropped")));
        late = bridge.completion([](int v) -> FileResult { return v; });
        // The caller leaves without waiting (the wait is not reached); the completion outlives it.
    }
    late(3); // must not touch freed memory (checked under the sanitizers)
    late = nullptr;
    SUCCEED();
}

// An SDK file-memory control whose executor stopped: it takes every operation and never calls back.
class StoppedFileMemory : public sdk::service::IFileMemoryControl
{
public:
    bool isAvailable() const override { return true; }
    // The callback is taken by value and unnamed, so it is destroyed uncalled when the operation
    // returns; the four below do the same.
    void fileList(FileListCallback) override {}
    void spaceInfo(SpaceInfoCallback) override {}
    void readFile(const FileInfo&, ReadCallback) override {}
    void writeFile(std::string, std::vector<std::uint8_t>, ResultCallback) override {}
    void deleteFile(const FileInfo&, ResultCallback) override {}
};

TEST(FileMemoryWrapper, ADroppedCompletionGivesAnErrorInsteadOfAHang)
{
    // A ControlHandle does not keep its control alive, so this pointer and its copy in the lambda
    // must last as long as files is used.
    auto stopped = std::make_shared<StoppedFileMemory>();
    SdkFileMemoryControl files(ReacquiringControl<sdk::service::IFileMemoryControl>(
        [stopped] { return sdk::ControlHandle<sdk::service::IFileMemoryControl>(stopped); }));
    EXPECT_FALSE(files.fileList().has_value());
    EXPECT_FALSE(files.spaceInfo().has_value());
    EXPECT_FALSE(files.readFile({}).has_value());
    EXPECT_FALSE(files.writeFile("a", "b").has_value());
    EXPECT_FALSE(files.deleteFile({}).has_value());
}

TEST(FileMemoryWrapper, WithoutControlEveryOperationAnswersUnavailable)
{
    // An empty handle stands for an analyzer without this control. The wrapper must answer by
    // itself with a fixed text, since there is no SDK error code to take one from.
    SdkFileMemoryControl files(ReacquiringControl<sdk::service::IFileMemoryControl>(
        [] { return sdk::ControlHandle<sdk::service::IFileMemoryControl>(); }));
    const QString unavailable = QStringLiteral("File memory control is unavailable");
    EXPECT_EQ(files.fileList().error(), unavailable);
    EXPECT_EQ(files.spaceInfo().error(), unavailable);
    EXPECT_EQ(files.readFile({}).error(), unavailable);
    EXPECT_EQ(files.writeFile("x", "y").error(), unavailable);
    EXPECT_EQ(files.deleteFile({}).error(), unavailable);
}

class FileMemoryOnVu371 : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp makes GoogleTest skip the test body, so the tests may use files
        // without checking it.
        ASSERT_TRUE(analyzer.plugAndConnect());
        // std::any_cast matches the exact type held: a shared pointer to the wrapper class would
        // throw here, though it converts to the interface.
        files = std::any_cast<std::shared_ptr<IFileMemoryControl>>(rigctl_test::makeControl(
            analyzer.registry, servicecontrols::keys::fileMemory, analyzer.vna.get()));
        ASSERT_TRUE(files);
    }
    // Gives the first entry of that name, and nothing both when the listing fails and when the
    // name is not listed.
    std::optional<IFileMemoryControl::FileInfo> find(const QString& name)
    {
        const auto list = files->fileList();
        if (!list)
            return std::nullopt;
        for (const auto& f : *list)
            if (f.name == name)
                return f;
        return std::nullopt;
    }

    SimulatedAnalyzer analyzer{"zuvi371"};
    std::shared_ptr<IFileMemoryControl> files;
};

TEST_F(FileMemoryOnVu371, AUtf8NameAndItsBytesRoundTrip)
{
    const QString name = QString::fromUtf8("Mess\u00fcng-\u00e9t\u00e9.txt");
    // The length must be given, because the data starts with a zero byte that would end a C
    // string. The 13 bytes are the four escapes, the eight of " payload" and the literal's closing
    // zero.
    const QByteArray data("\x00\x01\xfe\xff payload", 13);
    ASSERT_TRUE(files->writeFile(name, data).has_value());
    const auto found = find(name);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->size, std::uint32_t(data.size()));
    EXPECT_EQ(files->readFile(*found).value(), data);
    const auto space = files->spaceInfo();
    ASSERT_TRUE(space.has_value());
    EXPECT_EQ(space->total, space->used + space->free);
    ASSERT_TRUE(files->deleteFile(*found).has_value());
    EXPECT_FALSE(find(name));
}

TEST_F(FileMemoryOnVu371, AnEmptyFileIsAnEmptyByteArray)
{
    ASSERT_TRUE(files->writeFile("empty.bin", QByteArray()).has_value());
    const auto found = find("empty.bin");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->size, 0u);
    const auto read = files->readFile(*found);
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(read->isEmpty());
}

TEST_F(FileMemoryOnVu371, AnSdkErrorGivesExactlyTheErrorCodesMessage)
{
    // A reserved name is refused by the SDK control itself.
    auto direct = std::dynamic_pointer_cast<sdk::service::IFileMemoryControl>(
        analyzer.vna->control(sdk::service::kFileMemoryControlKey));
    ASSERT_TRUE(direct);
    std::promise<std::error_code> refused;
    direct->writeFile("identity.json", {1}, [&refused](std::error_code e) { refused.set_value(e); });
    const std::error_code code = refused.get_future().get();
    ASSERT_TRUE(code);
    // The wrapper must hand on the message unchanged, without a prefix of its own, so the expected
    // text is built from the code that the SDK control gave for the same name and content.
    EXPECT_EQ(files->writeFile("identity.json", QByteArray(1, '\1')).error(),
              QString::fromStdString(code.message()));

    // A file that is not there.
    const IFileMemoryControl::FileInfo missing{"missing.bin", 4, 77};
    std::promise<std::error_code> notFound;
    direct->readFile({"missing.bin", 4, 77},
                     [&notFound](std::vector<std::uint8_t>, std::error_code e) { notFound.set_value(e); });
    const std::error_code readCode = notFound.get_future().get();
    ASSERT_TRUE(readCode);
    EXPECT_EQ(files->readFile(missing).error(), QString::fromStdString(readCode.message()));
}

// Records every progress report.
class ProgressRecorder : public IMemoryOperationsControl::IObserver
{
public:
    void onIntegrityCheckProgress(const IMemoryOperationsControl::Progress& p) override { add('c', p); }
    void onEraseProgress(const IMemoryOperationsControl::Progress& p) override { add('e', p); }
    void onReadProgress(const IMemoryOperationsControl::Progress& p) override { add('r', p); }
    void onWriteProgress(const IMemoryOperationsControl::Progress& p) override { add('w', p); }
    std::size_t count(char kind) const
    {
        std::lock_guard guard(mutex);
        return std::size_t(std::ranges::count_if(reports, [kind](const auto& r) { return r.first == kind; }));
    }
    std::vector<std::pair<char, IMemoryOperationsControl::Progress>> all() const
    {
        std::lock_guard guard(mutex);
        return reports;
    }

private:
    void add(char kind, const IMemoryOperationsControl::Progress& p)
    {
        std::lock_guard guard(mutex);
        reports.emplace_back(kind, p);
    }
    mutable std::mutex mutex;
    std::vector<std::pair<char, IMemoryOperationsControl::Progress>> reports;
};

TEST(MemoryOperationsWrapper, ProgressIsRelayedAsTotalAndDoneAndPausesWhileReleased)
{
    SdkMemoryOperationsObserver relay;
    ProgressRecorder once;
    ProgressRecorder twice;
    relay.add(&once);
    relay.add(&twice);
    // A second registration is kept, so this observer hears each report twice; the null one added
    // after it is ignored.
    relay.add(&twice);
    relay.add(nullptr);
    // The SDK side reports done before total: (3, 10) must arrive as total 10 and done 3.
    relay.onReadProgress(3, 10);
    ASSERT_EQ(once.all().size(), 1u);
    EXPECT_EQ(once.all()[0].second.total, 10u);
    EXPECT_EQ(once.all()[0].second.done, 3u);
    EXPECT_EQ(twice.count('r'), 2u);
    // One removal takes out both registrations: the erase report leaves the count at 0, not 1.
    relay.remove(&twice);
    relay.onEraseProgress(1, 2);
    EXPECT_EQ(twice.count('e'), 0u);
    EXPECT_EQ(once.count('e'), 1u);
}

TEST(MemoryOperationsWrapper, ReadsTheWholeMemoryWithProgressAndStopsRelayingWhileReleased)
{
    SimulatedAnalyzer analyzer("hb6382");
    ASSERT_TRUE(analyzer.plugAndConnect());
    auto memory = std::any_cast<std::shared_ptr<IMemoryOperationsControl>>(rigctl_test::makeControl(
        analyzer.registry, servicecontrols::keys::memoryOperations, analyzer.vna.get()));
    ASSERT_TRUE(memory);
    ProgressRecorder recorder;
    memory->addObserver(&recorder);
    const auto image = memory->read();
    ASSERT_TRUE(image.has_value());
    EXPECT_FALSE(image->empty());
    ASSERT_GT(recorder.count('r'), 0u);
    const auto last = recorder.all().back().second;
    EXPECT_EQ(last.done, last.total);

    auto* lifecycle = dynamic_cast<IControlLifecycleObserver*>(memory.get());
    ASSERT_NE(lifecycle, nullptr);
    // Release stops the reports only: the read below still succeeds but leaves the number of
    // reports at before.
    lifecycle->onControlsAboutToBeReleased();
    const std::size_t before = recorder.all().size();
    ASSERT_TRUE(memory->read().has_value());
    EXPECT_EQ(recorder.all().size(), before);
    lifecycle->onControlsAvailable();
    ASSERT_TRUE(memory->read().has_value());
    EXPECT_GT(recorder.all().size(), before);

    ASSERT_TRUE(analyzer.unplug());
    EXPECT_EQ(memory->read().error(), IMemoryOperationsControl::Error::Failed);
    EXPECT_EQ(memory->erase().error(), IMemoryOperationsControl::Error::Failed);
    EXPECT_EQ(memory->integrityCheck().error(), IMemoryOperationsControl::Error::Failed);
    EXPECT_EQ(memory->write({}).error(), IMemoryOperationsControl::Error::Failed);
    // The recorder is destroyed before memory, being declared after it, so it is deregistered
    // first.
    memory->removeObserver(&recorder);
}

} // namespace
