// The binary-memory system terms of the Ravuvi and ZE3146 analyzers against the flash of the emulated
// instruments: the header and the per-port blocks at their addresses, typed from the layout table, with the
// write unlock before each chunk; the header checks and the refused writes.
#include "event_log.h"
#include "servicememory_fixture.h"

#include <sdk/devicespecregistry.h>
#include <sdk/familycodes.h>
#include <sdk/flashwriteenable.h>
#include <sdk/servicecontrols.h>
#include <sdk/utils/crc.h>

#include <condition_variable>
#include <cstring>
#include <mutex>

using namespace sdk;
using namespace sdk::testing;
using corrections::ErrorTerms;
using service::ISystemTermsControl;
using service::kSystemTermsControlKey;
using service::R2I4SystemTermsControl;

namespace {

using namespace std::chrono_literals;
const ISystemTermsControl::sys_seconds kStoredTermsTime{1709647629s}; // 2024-03-05 14:07:09 UTC
constexpr std::uint32_t kBase = 0x60000;

class Events : public ISystemTermsControl::Observer, public dud::test::EventLog
{
public:
    void started() override { add("started"); }
    void progressChanged(std::uint32_t percent) override
    {
        lastPercent = percent;
        ++progressCalls;
    }
    void finished() override { add("finished"); }
    void errorOccurred(std::uint32_t error) override { add("error " + std::to_string(error)); }
    std::uint32_t lastPercent = 0;
    int progressCalls = 0;
};

void put(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void putText(std::vector<std::uint8_t>& out, const char* text, std::size_t field)
{
    const std::size_t n = std::strlen(text);
    for (std::size_t i = 0; i < field; ++i)
        out.push_back(i < n ? static_cast<std::uint8_t>(text[i]) : 0);
}

struct PortEntry
{
    std::uint8_t written = 0;
    const char* date = "0000/00/00";
    const char* time = "00:00:00";
    std::uint16_t stamp = 0;
};

// The header as its table lays it out, with its CRC-32.
std::vector<std::uint8_t> headerBytes(std::uint16_t format, std::uint16_t plan, std::uint32_t maxMHz,
                                      const std::vector<PortEntry>& ports)
{
    std::vector<std::uint8_t> out;
    put(out, format, 2);
    put(out, plan, 2);
    put(out, maxMHz, 4);
    for (const auto& p : ports)
        out.push_back(p.written);
    for (const auto& p : ports)
        putText(out, p.date, 12);
    for (const auto& p : ports)
        putText(out, p.time, 10);
    for (const auto& p : ports)
        put(out, p.stamp, 2);
    put(out, utils::crc::calculateCrc32(out.data(), static_cast<std::uint32_t>(out.size())), 4);
    return out;
}

std::vector<std::complex<double>> storedTermRamp(std::size_t points, double base)
{
    std::vector<std::complex<double>> v(points);
    for (std::size_t i = 0; i < points; ++i)
        v[i] = {base + double(i) * 0.25, -base - double(i) * 0.5};
    return v;
}

ErrorTerms storedErrorTerms(int ports, std::size_t points)
{
    ErrorTerms terms(ports, static_cast<int>(points));
    for (int p = 0; p < ports; ++p) {
        terms.setEdTerm(p, storedTermRamp(points, 1.0 + p));
        terms.setErTerm(p, storedTermRamp(points, 2.0 + p));
        terms.setEsTerm(p, storedTermRamp(points, 3.0 + p));
    }
    return terms;
}

// A port's block: per point Er, Ed, Es as float pairs, then the block's CRC-32.
std::vector<std::uint8_t> blockBytes(const ErrorTerms& terms, int port, std::size_t points)
{
    std::vector<float> values;
    for (std::size_t i = 0; i < points; ++i) {
        for (const auto* term : {&terms.er(port), &terms.ed(port), &terms.es(port)}) {
            values.push_back(static_cast<float>((*term)[i].real()));
            values.push_back(static_cast<float>((*term)[i].imag()));
        }
    }
    std::vector<std::uint8_t> out(values.size() * 4);
    std::memcpy(out.data(), values.data(), out.size());
    put(out, utils::crc::calculateCrc32(out.data(), static_cast<std::uint32_t>(out.size())), 4);
    return out;
}

std::size_t pointsOf(const FrequencyPlan& plan)
{
    std::size_t n = 0;
    for (const auto& s : plan.segments)
        n += static_cast<std::size_t>(s.points);
    return n;
}

class R2I4SystemTerms : public ServiceMemoryTest
{
protected:
    // The address of the terms area at 4, and a header at it.
    void prepare(const std::vector<std::uint8_t>& header)
    {
        std::vector<std::uint8_t> address{0, 0, 0, 0};
        put(address, kBase, 4);
        analyzer->memory().write(0, address);
        analyzer->memory().write(kBase, header);
    }
    std::vector<std::string> events(Events& from, std::size_t count)
    {
        from.waitFor(count);
        for (int i = 0; i < 3; ++i)
            analyzerThread.call([] { return 0; });
        return from.waitFor(count);
    }
    std::uint16_t ravuviPlan() const
    {
        return ravuviSystemTermsCode(analyzer->spec().model, analyzer->spec().hardwareRevision).value_or(0);
    }
};

const std::vector<std::string> kDone{"started", "finished"};

// Through the Ravuvi device: a header of another plan is reset, both ports are stamped and their blocks
// written with the unlock before each chunk; then port 1 alone keeps port 0's entry.
TEST_F(R2I4SystemTerms, RavuviWritesTheHeaderAndEachPortsBlock)
{
    attachDevice(SimAnalyzer::create("hb6382", 12));
    ASSERT_EQ(analyzer->spec().portCount, 2u);
    const auto maxMHz = static_cast<std::uint32_t>(analyzer->spec().maxFrequency / 1e6);
    prepare(headerBytes(0, 99, maxMHz, {{1, "2020/01/01", "01:02:03", 7}, {1, "2020/01/01", "01:02:03", 7}}));
    auto control = this->control<R2I4SystemTermsControl>(kSystemTermsControlKey);
    ASSERT_TRUE(control);
    EXPECT_TRUE(control->isAvailable());
    EXPECT_FALSE(control->supportsCustomFrequencyPlan());
    const std::size_t n = pointsOf(control->frequencyPlan());
    ASSERT_GT(n, 0u);
    Events log;
    control->addObserver(&log);
    const ErrorTerms terms = storedErrorTerms(2, n);
    analyzer->clearLog();
    control->writeTerms(kStoredTermsTime, 23.9, terms);
    EXPECT_EQ(events(log, 2), kDone);
    EXPECT_EQ(log.lastPercent, 100u);

    const std::size_t headerSize = 25 * 2 + 12;
    EXPECT_EQ(stored(kBase, headerSize),
              headerBytes(0, ravuviPlan(), maxMHz,
                          {{1, "2024/03/05", "14:07:09", 23}, {1, "2024/03/05", "14:07:09", 23}}));
    for (int port = 0; port < 2; ++port) {
        SCOPED_TRACE(port);
        const std::uint32_t at = kBase + static_cast<std::uint32_t>(headerSize + port * (24 * n + 4));
        EXPECT_EQ(stored(at, 24 * n + 4), blockBytes(terms, port, n));
    }
    // Every chunk written behind its unlock.
    const auto controls = analyzer->log(SimUsbLogEntry::Kind::Control);
    for (std::size_t i = 0; i < controls.size(); ++i)
        if (controls[i].request == 0x05) {
            ASSERT_GT(i, 0u);
            EXPECT_EQ(controls[i - 1].request, flash::kWriteEnableRequest);
        }
    EXPECT_EQ(analyzer->flash().writesRefused(), 0);

    // Port 1 alone, stamp −1.5: port 0's entry and block stay.
    const auto port0Block = stored(kBase + static_cast<std::uint32_t>(headerSize), 24 * n + 4);
    ErrorTerms changed(2, static_cast<int>(n));
    changed.setEdTerm(1, storedTermRamp(n, 9.0));
    changed.setErTerm(1, storedTermRamp(n, 8.0));
    changed.setEsTerm(1, storedTermRamp(n, 7.0));
    Events second;
    control->removeObserver(&log);
    control->addObserver(&second);
    control->writeTermsForPort(1, kStoredTermsTime + 3600s, -1.5, changed);
    EXPECT_EQ(events(second, 2), kDone);
    EXPECT_EQ(stored(kBase, headerSize),
              headerBytes(0, ravuviPlan(), maxMHz,
                          {{1, "2024/03/05", "14:07:09", 23}, {1, "2024/03/05", "15:07:09", 65535}}));
    EXPECT_EQ(stored(kBase + static_cast<std::uint32_t>(headerSize), 24 * n + 4), port0Block);
    EXPECT_EQ(stored(kBase + static_cast<std::uint32_t>(headerSize + 24 * n + 4), 24 * n + 4),
              blockBytes(changed, 1, n));
    control->removeObserver(&second);
}

// Refused with one error and nothing written: a header failing its CRC (5), terms one point short (2, with
// the message), a port beyond the model's (2), no I/O (1), a write with a plan (9).
TEST_F(R2I4SystemTerms, RefusedWritesLeaveTheFlashAsItWas)
{
    attach(SimAnalyzer::create("hb6382", 12));
    const auto maxMHz = static_cast<std::uint32_t>(analyzer->spec().maxFrequency / 1e6);
    const auto make = [this](IVnaIO* with, std::uint16_t plan) {
        return std::make_shared<R2I4SystemTermsControl>(0, plan, analyzerThread.context.get_executor(), with,
                                                        &analyzer->spec());
    };
    const auto plan35 = make(io.get(), 35);
    const std::size_t n35 = pointsOf(plan35->frequencyPlan());
    EXPECT_EQ(n35, 600u);
    EXPECT_EQ(plan35->frequencyPlan().segments.size(), 18u);

    struct Row
    {
        const char* name;
        bool validHeader;
        std::function<void(R2I4SystemTermsControl&)> write;
        bool withIo;
        std::uint32_t error;
        const char* message;
    };
    const Row rows[] = {
        {"header CRC mismatch", false, [&](auto& c) { c.writeTerms(kStoredTermsTime, 1.0, storedErrorTerms(2, n35)); }, true, 5,
         ""},
        {"one point short of plan 35", true,
         [&](auto& c) { c.writeTerms(kStoredTermsTime, 1.0, storedErrorTerms(2, n35 - 1)); }, true, 2,
         "Not enough reflection terms for port 0, required points: 600, Er: 599, Ed: 599, Es: 599\n"},
        {"a port beyond the model's", true,
         [&](auto& c) { c.writeTermsForPort(2, kStoredTermsTime, 1.0, storedErrorTerms(3, n35)); }, true, 2, ""},
        {"no I/O", true, [&](auto& c) { c.writeTerms(kStoredTermsTime, 1.0, storedErrorTerms(2, n35)); }, false, 1, ""},
        {"a plan of its own", true,
         [&](auto& c) { c.writeTerms(kStoredTermsTime, 1.0, c.frequencyPlan(), storedErrorTerms(2, n35)); }, true, 9, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        prepare(row.validHeader ? headerBytes(0, 35, maxMHz, {{}, {}}) : std::vector<std::uint8_t>(62, 0x5A));
        const auto before = stored(0, 0x80000);
        auto control = make(row.withIo ? io.get() : nullptr, 35);
        Events log;
        control->addObserver(&log);
        analyzer->clearLog();
        ::testing::internal::CaptureStderr();
        row.write(*control);
        EXPECT_EQ(events(log, 1), std::vector<std::string>{"error " + std::to_string(row.error)});
        const std::string printed = ::testing::internal::GetCapturedStderr();
        if (*row.message) {
            EXPECT_EQ(printed, row.message);
        }
        EXPECT_EQ(log.progressCalls, 0);
        EXPECT_TRUE(controlLog(0x05).empty());
        EXPECT_EQ(stored(0, 0x80000), before);
        control->removeObserver(&log);
    }
}

// The ZE3146 device's control writes plan 35 over its four ports; a fresh image of its own plan keeps the
// header's other fields.
TEST_F(R2I4SystemTerms, Ze3146WritesPlan35ThroughTheDevice)
{
    attachDevice(SimAnalyzer::create("lof3146_4", 5));
    const std::size_t ports = analyzer->spec().portCount;
    const auto maxMHz = static_cast<std::uint32_t>(analyzer->spec().maxFrequency / 1e6);
    prepare(headerBytes(0, 35, maxMHz, std::vector<PortEntry>(ports)));
    auto control = this->control<R2I4SystemTermsControl>(kSystemTermsControlKey);
    ASSERT_TRUE(control);
    const std::size_t n = pointsOf(control->frequencyPlan());
    EXPECT_EQ(n, 600u);
    Events log;
    control->addObserver(&log);
    const ErrorTerms terms = storedErrorTerms(static_cast<int>(ports), n);
    control->writeTerms(kStoredTermsTime, 0.0, terms);
    EXPECT_EQ(events(log, 2), kDone);
    const std::size_t headerSize = 25 * ports + 12;
    std::vector<PortEntry> entries(ports, PortEntry{1, "2024/03/05", "14:07:09", 0});
    EXPECT_EQ(stored(kBase, headerSize), headerBytes(0, 35, maxMHz, entries));
    for (std::size_t port = 0; port < ports; ++port) {
        SCOPED_TRACE(port);
        const std::uint32_t at = kBase + static_cast<std::uint32_t>(headerSize + port * (24 * n + 4));
        EXPECT_EQ(stored(at, 24 * n + 4), blockBytes(terms, static_cast<int>(port), n));
    }
    control->removeObserver(&log);
}

TEST(R2I4SystemTermsPlans, PlanByIndex)
{
    dud::test::Worker device;
    const DeviceSpec* spec = deviceSpecRegistry().findLatestByModel(Model("hb6382"));
    ASSERT_TRUE(spec);
    for (const std::uint16_t index : {0, 66}) {
        auto control =
            std::make_shared<R2I4SystemTermsControl>(0, index, device.context.get_executor(), nullptr, spec);
        EXPECT_TRUE(control->frequencyPlan().segments.empty()) << index;
    }
    auto control =
        std::make_shared<R2I4SystemTermsControl>(0, 1, device.context.get_executor(), nullptr, spec);
    const FrequencyPlan plan = control->frequencyPlan();
    ASSERT_EQ(plan.segments.size(), 6u);
    EXPECT_EQ(plan.segments.front().start, 300000.0);
    EXPECT_EQ(plan.segments.front().stop, 900000.0);
    EXPECT_EQ(plan.segments.back().start, 101100000.0);
    EXPECT_EQ(plan.segments.back().stop, spec->maxFrequency);
    EXPECT_EQ(pointsOf(plan), 200u);
}

} // namespace
