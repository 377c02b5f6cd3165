// The system-terms control of the file-memory analyzers: the TERMS files written into the file target of
// the emulated VU371 (kind 1, through its device) and Vi4817 (kind 2), read back by the terms-file reader;
// the observers' sequences, the refused writes, and writes that run one after another.
#include "event_log.h"
#include "simfamily_fixture.h"

#include <dud/devices/simusb/simfiletarget.h>

#include <sdk/familypowermodules.h>
#include <sdk/filememorycontrol.h>
#include <sdk/filememorysystemtermscontrol.h>
#include <sdk/systemterms.h>
#include <sdk/vnafilememory.h>
#include <sdk/vu371device.h>

#include <array>
#include <mutex>

using namespace sdk;
using namespace sdk::testing;
using corrections::ErrorTerms;
using service::FileMemorySystemTermsControl;
using service::ISystemTermsControl;
using service::kSystemTermsControlKey;
using service::TermsStorageOptions;

namespace {

using namespace std::chrono_literals;
const ISystemTermsControl::sys_seconds kFileTermsTime{1709647629s}; // 2024-03-05 14:07:09 UTC

// Everything the observers and the device callback saw, in order.
class EventLog : public ISystemTermsControl::Observer, public dud::test::EventLog
{
public:
    void started() override { add("started"); }
    void progressChanged(std::uint32_t percent) override { add("progress " + std::to_string(percent)); }
    void finished() override { add("finished"); }
    void errorOccurred(std::uint32_t error) override { add("error " + std::to_string(error)); }
};

std::vector<std::complex<double>> fileTermRamp(int points, double base)
{
    std::vector<std::complex<double>> v(static_cast<std::size_t>(points));
    for (int i = 0; i < points; ++i)
        v[static_cast<std::size_t>(i)] = {base + i * 1e-3, -base + i * 2e-4};
    return v;
}

ErrorTerms fileErrorTerms(int ports, int points, bool withEt)
{
    ErrorTerms terms(ports, points);
    for (int p = 0; p < ports; ++p) {
        terms.setEdTerm(p, fileTermRamp(points, 0.1 + p));
        terms.setErTerm(p, fileTermRamp(points, 0.2 + p));
        terms.setEsTerm(p, fileTermRamp(points, 0.3 + p));
        if (withEt && ports > 1)
            terms.setEtTerm(p, p == 0 ? 1 : 0, fileTermRamp(points, 0.4 + p));
    }
    return terms;
}

FrequencyPlan planOf(const DeviceSpec& spec, int points = 1601)
{
    return {{{spec.minFrequency, spec.maxFrequency, points}}};
}

// A file memory whose writes fail with a chosen error after listing an empty directory.
class RefusingFileMemory : public IVnaFileMemory
{
public:
    explicit RefusingFileMemory(std::error_code error) : m_error(error) {}
    asio::awaitable<std::expected<std::vector<FileInfo>, std::error_code>> fileList() override
    {
        co_return std::vector<FileInfo>{};
    }
    asio::awaitable<std::expected<SpaceInfo, std::error_code>> spaceInfo() override
    {
        co_return SpaceInfo{0, 1 << 20, 1 << 20};
    }
    asio::awaitable<std::expected<std::vector<std::byte>, std::error_code>>
    readFile(const FileInfo&, utils::IProgressReport*) override
    {
        co_return std::unexpected(m_error);
    }
    asio::awaitable<std::expected<void, std::error_code>>
    writeFile(const std::string&, std::span<const std::byte>, utils::IProgressReport*) override
    {
        co_return std::unexpected(m_error);
    }
    asio::awaitable<std::expected<void, std::error_code>> deleteFile(const FileInfo&) override
    {
        co_return std::unexpected(m_error);
    }

private:
    std::error_code m_error;
};

class FileMemorySystemTerms : public SimFamilyTest
{
protected:
    // A control over the instrument's file target, with a callback that notes itself in the log.
    std::shared_ptr<FileMemorySystemTermsControl> makeControl(std::unique_ptr<IVnaFileMemory> memory,
                                                              bool withEt, FrequencyPlan plan)
    {
        auto control = std::make_shared<FileMemorySystemTermsControl>(
            analyzerThread.context.get_executor(), std::move(memory), TermsStorageOptions{withEt},
            std::move(plan), [this](corrections::io::SystemTerms written) {
                ++callbacks;
                lastKind = written.ports.empty() ? 0 : written.ports.begin()->second.kind;
                lastPorts = written.ports.size();
                log.add("callback");
            });
        control->addObserver(&log);
        return control;
    }
    // The events once `count` were seen and the device thread has run what was queued behind them.
    std::vector<std::string> events(EventLog& from, std::size_t count)
    {
        from.waitFor(count);
        for (int i = 0; i < 3; ++i)
            analyzerThread.call([] { return 0; });
        return from.waitFor(count);
    }
    std::unique_ptr<IVnaFileMemory> targetMemory() { return std::make_unique<VnaFileMemory>(noting.get()); }
    std::expected<corrections::io::SystemTerms, std::error_code> readBack()
    {
        VnaFileMemory memory(noting.get());
        return analyzerThread.run(corrections::io::readSystemTermsFile(&memory));
    }
    std::size_t fileWrites() const
    {
        std::size_t n = 0;
        for (const auto& e : analyzer->log(SimUsbLogEntry::Kind::Control))
            n += e.request == static_cast<std::uint8_t>(FileMemoryRequest::writeBegin) ||
                 e.request == static_cast<std::uint8_t>(FileMemoryRequest::remove);
        return n;
    }
    void expectPortTerms(const corrections::io::SystemTerms& back, const ErrorTerms& terms, int port,
                         int kind)
    {
        SCOPED_TRACE(port);
        ASSERT_TRUE(back.ports.contains(static_cast<std::uint8_t>(port)));
        const auto& written = back.ports.at(static_cast<std::uint8_t>(port));
        EXPECT_EQ(written.ed, terms.ed(port));
        EXPECT_EQ(written.er, terms.er(port));
        EXPECT_EQ(written.es, terms.es(port));
        EXPECT_EQ(written.kind, kind);
        EXPECT_EQ(written.time, kFileTermsTime.time_since_epoch().count());
        EXPECT_EQ(written.reading, 23.9f);
        if (kind == 2) {
            ASSERT_TRUE(written.et);
            EXPECT_EQ(*written.et, terms.et(port, port == 0 ? 1 : 0));
        } else {
            EXPECT_FALSE(written.et);
        }
    }

    EventLog log;
    std::atomic<int> callbacks = 0;
    std::atomic<int> lastKind = 0;
    std::atomic<std::size_t> lastPorts = 0;
};

const std::vector<std::string> kSuccess{"started", "progress 0", "progress 100", "finished"};

// Through the VU371's own control: kind 1, the plan file and port 1; an older second port's file goes.
TEST_F(FileMemorySystemTerms, Vu371WritesItsTermsFilesThroughTheDevice)
{
    attach("zuvi371", 1);
    analyzer->setFileTargetPresent(true);
    analyzer->fileTarget().putFile("terms_port_2.bin", std::vector<std::uint8_t>(64, 7));
    analyzer->fileTarget().putFile("notes.bin", {1, 2, 3});
    auto control = controlOf<FileMemorySystemTermsControl>(kSystemTermsControlKey, noting.get());
    ASSERT_TRUE(control);
    EXPECT_TRUE(control->isAvailable());
    EXPECT_TRUE(control->supportsCustomFrequencyPlan());
    control->addObserver(&log);
    const auto termsHeld = [this] {
        return analyzerThread.call([this] {
            auto* vu371 = dynamic_cast<VU371VnaUsbDevice*>(device.get());
            return vu371 && vu371->vu371PowerModule() &&
                   (vu371->vu371PowerModule()->dataFlags() & VU371ReflectPowerModule::SystemTermsHeld) != 0;
        });
    };
    EXPECT_FALSE(termsHeld());
    const ErrorTerms terms = fileErrorTerms(1, 1601, false);
    control->writeTerms(kFileTermsTime, 23.9, terms);
    EXPECT_EQ(events(log, 4), kSuccess);
    // The device's callback gave its power module the new terms, and its corrections use them from now on:
    // port 0's terms at points of the plan are the saved ones.
    EXPECT_TRUE(termsHeld());
    control->removeObserver(&log);
    const DeviceSpec& spec = analyzer->spec();
    for (const int k : {0, 800, 1600}) {
        SCOPED_TRACE(k);
        const double f = spec.minFrequency + (spec.maxFrequency - spec.minFrequency) * k / 1600.0;
        const auto got = analyzerThread.call([this, f] {
            std::array<std::complex<double>, 3> erEdEs{};
            if (auto* vu371 = dynamic_cast<VU371VnaUsbDevice*>(device.get()))
                vu371->vu371PowerModule()->portTerms(0, f, erEdEs[0], erEdEs[1], erEdEs[2]);
            return erEdEs;
        });
        const auto index = static_cast<std::size_t>(k);
        EXPECT_LE(std::abs(got[0] - terms.er(0)[index]), 1e-9);
        EXPECT_LE(std::abs(got[1] - terms.ed(0)[index]), 1e-9);
        EXPECT_LE(std::abs(got[2] - terms.es(0)[index]), 1e-9);
    }

    EXPECT_TRUE(analyzer->fileTarget().file("terms_fp.bin"));
    EXPECT_TRUE(analyzer->fileTarget().file("terms_port_1.bin"));
    EXPECT_FALSE(analyzer->fileTarget().file("terms_port_2.bin"));
    EXPECT_TRUE(analyzer->fileTarget().file("notes.bin"));
    const auto back = readBack();
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(back->axis.pointCount(), 1601u);
    EXPECT_EQ(back->ports.size(), 1u);
    expectPortTerms(*back, terms, 0, 1);
}

// Kind 2 on the Vi4817's file target: both ports with their transmission tracking, the callback once and
// before the end is reported.
TEST_F(FileMemorySystemTerms, Vi4817WritesTransmissionTermsToo)
{
    attach("vi4817", 1);
    analyzer->setFileTargetPresent(true);
    auto control = makeControl(targetMemory(), true, planOf(analyzer->spec()));
    const ErrorTerms terms = fileErrorTerms(2, 1601, true);
    control->writeTerms(kFileTermsTime, 23.9, terms);
    EXPECT_EQ(events(log, 5),
              (std::vector<std::string>{"started", "progress 0", "callback", "progress 100", "finished"}));
    EXPECT_EQ(callbacks.load(), 1);
    EXPECT_EQ(lastKind.load(), 2);
    EXPECT_TRUE(analyzer->fileTarget().file("terms_port_2.bin"));
    const auto back = readBack();
    ASSERT_TRUE(back) << back.error().message();
    expectPortTerms(*back, terms, 0, 2);
    expectPortTerms(*back, terms, 1, 2);
}

// The Vi4817 device hands out the same two controls over its file target: kind 2 through the device.
TEST_F(FileMemorySystemTerms, Vi4817DeviceControlsReachItsFileTarget)
{
    attach("vi4817", 1);
    analyzer->setFileTargetPresent(true);
    auto control = controlOf<FileMemorySystemTermsControl>(kSystemTermsControlKey, noting.get());
    ASSERT_TRUE(control);
    EXPECT_EQ(analyzerThread.call([this] { return device->requestControl(kSystemTermsControlKey, nullptr); }),
              control);
    auto files = controlOf<service::FileMemoryControl>(service::kFileMemoryControlKey, noting.get());
    ASSERT_TRUE(files);
    ASSERT_EQ(control->frequencyPlan().segments.size(), 1u);
    EXPECT_EQ(control->frequencyPlan().segments[0].points, 1601);
    control->addObserver(&log);
    const ErrorTerms terms = fileErrorTerms(2, 1601, true);
    control->writeTerms(kFileTermsTime, 23.9, terms);
    EXPECT_EQ(events(log, 4), kSuccess);
    control->removeObserver(&log);
    const auto back = readBack();
    ASSERT_TRUE(back) << back.error().message();
    expectPortTerms(*back, terms, 0, 2);
    expectPortTerms(*back, terms, 1, 2);

    // Without an I/O the device leaves both controls without a file memory.
    analyzerThread.call([this] {
        device->setIo(nullptr);
        return 0;
    });
    EXPECT_FALSE(control->isAvailable());
    EXPECT_FALSE(files->isAvailable());
}

// Refused before anything is written: a single error, no start, the file target untouched.
TEST_F(FileMemorySystemTerms, RefusedWritesReportOneErrorAndTouchNothing)
{
    attach("zuvi371", 1);
    analyzer->setFileTargetPresent(true);
    analyzer->fileTarget().putFile("terms_port_2.bin", {9});
    const FrequencyPlan plan = planOf(analyzer->spec());
    struct Row
    {
        const char* name;
        bool fileMemory;
        bool withEt;
        std::function<void(ISystemTermsControl&)> write;
        std::uint32_t error;
    };
    const Row rows[] = {
        {"one point short of the plan", true, false,
         [](ISystemTermsControl& c) { c.writeTerms(kFileTermsTime, 1.0, fileErrorTerms(1, 1600, false)); }, 2},
        {"a port other than 0", true, false,
         [](ISystemTermsControl& c) { c.writeTermsForPort(3, kFileTermsTime, 1.0, fileErrorTerms(1, 1601, false)); }, 9},
        {"no file memory", false, false,
         [](ISystemTermsControl& c) { c.writeTerms(kFileTermsTime, 1.0, fileErrorTerms(1, 1601, false)); }, 1},
        {"kind 2 without transmission terms", true, true,
         [](ISystemTermsControl& c) { c.writeTerms(kFileTermsTime, 1.0, fileErrorTerms(2, 1601, false)); }, 2},
        {"more than 255 ports", true, false,
         [](ISystemTermsControl& c) { c.writeTerms(kFileTermsTime, 1.0, fileErrorTerms(256, 3, false)); }, 2},
        {"a wrongly sized vector", true, false,
         [](ISystemTermsControl& c) {
             ErrorTerms terms = fileErrorTerms(1, 1601, false);
             terms.es(0).pop_back();
             c.writeTerms(kFileTermsTime, 1.0, std::move(terms));
         },
         2},
        {"a plan without points", true, false,
         [](ISystemTermsControl& c) { c.writeTerms(kFileTermsTime, 1.0, FrequencyPlan{}, fileErrorTerms(1, 1601, false)); },
         2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EventLog rowLog;
        auto control = makeControl(row.fileMemory ? targetMemory() : nullptr, row.withEt, plan);
        control->removeObserver(&log);
        control->addObserver(&rowLog);
        analyzer->clearLog();
        row.write(*control);
        EXPECT_EQ(events(rowLog, 1), std::vector<std::string>{"error " + std::to_string(row.error)});
        EXPECT_EQ(fileWrites(), 0u);
        EXPECT_EQ(callbacks.load(), 0);
        control->removeObserver(&rowLog);
    }
    EXPECT_TRUE(analyzer->fileTarget().file("terms_port_2.bin"));
    EXPECT_FALSE(analyzer->fileTarget().file("terms_fp.bin"));
}

// A file target that refuses: invalid_argument gives 2, anything else 8, each followed by finished; the
// callback is not called. A write that fails midway can be repeated.
TEST_F(FileMemorySystemTerms, FailedFileWritesAndARepeatedWrite)
{
    attach("zuvi371", 1);
    analyzer->setFileTargetPresent(true);
    const FrequencyPlan plan = planOf(analyzer->spec());
    for (const auto& [error, code] : {std::pair{std::make_error_code(std::errc::invalid_argument), 2u},
                                      std::pair{std::make_error_code(std::errc::io_error), 8u}}) {
        SCOPED_TRACE(code);
        EventLog rowLog;
        auto control = makeControl(std::make_unique<RefusingFileMemory>(error), false, plan);
        control->removeObserver(&log);
        control->addObserver(&rowLog);
        control->writeTerms(kFileTermsTime, 1.0, fileErrorTerms(1, 1601, false));
        EXPECT_EQ(events(rowLog, 4), (std::vector<std::string>{"started", "progress 0",
                                                               "error " + std::to_string(code), "finished"}));
        EXPECT_EQ(callbacks.load(), 0);
        control->removeObserver(&rowLog);
    }

    // The instrument's file target fails in the middle of the port file.
    auto control = makeControl(targetMemory(), false, plan);
    analyzer->fileTarget().setWriteFailureAfter(20000);
    const ErrorTerms terms = fileErrorTerms(1, 1601, false);
    control->writeTerms(kFileTermsTime, 23.9, terms);
    EXPECT_EQ(events(log, 4), (std::vector<std::string>{"started", "progress 0", "error 8", "finished"}));
    EXPECT_EQ(callbacks.load(), 0);
    control->writeTerms(kFileTermsTime, 23.9, terms);
    const auto seen = events(log, 9);
    ASSERT_EQ(seen.size(), 9u);
    EXPECT_EQ(std::vector<std::string>(seen.begin() + 4, seen.end()),
              (std::vector<std::string>{"started", "progress 0", "callback", "progress 100", "finished"}));
    const auto back = readBack();
    ASSERT_TRUE(back) << back.error().message();
    expectPortTerms(*back, terms, 0, 1);
}

// Two writes handed over at once run one after the other, and a write outlives the last outside holder of
// its control.
TEST_F(FileMemorySystemTerms, WritesRunOneAfterAnotherAndHoldTheirControl)
{
    attach("zuvi371", 1);
    analyzer->setFileTargetPresent(true);
    auto control = makeControl(targetMemory(), false, planOf(analyzer->spec()));
    std::weak_ptr<FileMemorySystemTermsControl> watch = control;
    const ErrorTerms first = fileErrorTerms(1, 1601, false);
    const ErrorTerms second = fileErrorTerms(2, 1601, false);
    control->writeTerms(kFileTermsTime, 23.9, first);
    control->writeTerms(kFileTermsTime, 23.9, second);
    control.reset();
    const auto seen = events(log, 10);
    const std::vector<std::string> one{"started", "progress 0", "callback", "progress 100", "finished"};
    std::vector<std::string> both = one;
    both.insert(both.end(), one.begin(), one.end());
    EXPECT_EQ(seen, both);
    analyzerThread.call([] { return 0; });
    EXPECT_TRUE(watch.expired());
    const auto back = readBack();
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(back->ports.size(), 2u);
    expectPortTerms(*back, second, 1, 1);
}

// A file target that refuses one file of a write, as a locked file or a full medium does: the files written
// before it stay and are named in the report, the refused file and the ones after it are missing (the older
// port files were removed first), the observers hear the failure and never the end of a stored write, and the
// device callback is not called. The same write, repeated once the target takes every file, stores them all.
TEST_F(FileMemorySystemTerms, AWriteRefusedPartWayNamesTheFilesItLeft)
{
    attach("vi4817", 1);
    analyzer->setFileTargetPresent(true);
    using dud::devices::simusb::SimFileTarget;
    const std::vector<std::string> names{"terms_fp.bin", "terms_port_1.bin", "terms_port_2.bin"};
    struct Row
    {
        const char* refused;
        std::uint32_t status;
        std::size_t writtenBefore; // how many of `names` were written before the refused one
    };
    const Row rows[] = {
        {"terms_fp.bin", SimFileTarget::NoSpace, 0},
        {"terms_port_1.bin", SimFileTarget::InternalIoError, 1},
        {"terms_port_2.bin", SimFileTarget::NoSpace, 2},
    };
    const ErrorTerms terms = fileErrorTerms(2, 1601, true);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.refused);
        analyzer->fileTarget().clear();
        analyzer->fileTarget().putFile("terms_port_2.bin", {7, 7, 7});
        analyzer->fileTarget().setRefusedWrite(row.refused, row.status);
        EventLog rowLog;
        auto control = makeControl(targetMemory(), true, planOf(analyzer->spec()));
        control->removeObserver(&log);
        control->addObserver(&rowLog);
        ::testing::internal::CaptureStderr();
        control->writeTerms(kFileTermsTime, 23.9, terms);
        const auto seen = events(rowLog, 4);
        const std::string report = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(seen, (std::vector<std::string>{"started", "progress 0", "error 8", "finished"}));
        EXPECT_EQ(callbacks.load(), 0);

        std::string listed;
        for (std::size_t i = 0; i < row.writtenBefore; ++i)
            listed += (i ? ", " : "") + names[i];
        EXPECT_NE(report.find("written before the failure: " + (listed.empty() ? "none" : listed) + "\n"),
                  std::string::npos)
            << report;
        for (std::size_t i = 0; i < names.size(); ++i)
            EXPECT_EQ(analyzer->fileTarget().file(names[i]).has_value(), i < row.writtenBefore) << names[i];
        control->removeObserver(&rowLog);
    }

    // The target takes every file again: the write is repeated and all of it is stored.
    analyzer->fileTarget().setRefusedWrite(std::nullopt);
    auto control = makeControl(targetMemory(), true, planOf(analyzer->spec()));
    control->writeTerms(kFileTermsTime, 23.9, terms);
    EXPECT_EQ(events(log, 5),
              (std::vector<std::string>{"started", "progress 0", "callback", "progress 100", "finished"}));
    EXPECT_EQ(callbacks.load(), 1);
    EXPECT_EQ(lastPorts.load(), 2u);
    const auto back = readBack();
    ASSERT_TRUE(back) << back.error().message();
    expectPortTerms(*back, terms, 0, 2);
    expectPortTerms(*back, terms, 1, 2);
}

} // namespace
