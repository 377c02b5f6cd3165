// The common binder over the analyzer's USB I/O against the emulated instrument: what reaches it, in
// order and in (scaled) time, and how an error or an unplug ends the bind.
#include "factorypowerimages.h"
#include "simanalyzer_fixture.h"

#include <eventually.h>

#include <sdk/commondevicebinder.h>
#include <sdk/connectors.h>
#include <sdk/synthesizer9146.h>
#include <sdk/vnausbdeviceravuvi.h>

#include <functional>
#include <set>

using namespace sdk;
using namespace sdk::testing;

namespace {

// The instrument's log as short names: "reset", "marker", "0xFFF7", ..., "read".
std::vector<std::string> story(const SimAnalyzer& a)
{
    std::vector<std::string> out;
    // Control and record entries are walked in one pass, so the result keeps their relative order.
    for (const auto& e : const_cast<SimAnalyzer&>(a).log()) {
        if (e.kind == SimUsbLogEntry::Kind::Control) {
            // Back-to-back 0x03 requests fold into one "read", so the expected lists do not depend
            // on how many requests a memory read takes. Other control requests, such as 0x0D,
            // leave no entry and do not split a run of reads.
            if (e.request == 0x06)
                out.push_back("reset");
            else if (e.request == 0x03 && (out.empty() || out.back() != "read"))
                out.push_back("read");
        } else if (e.kind == SimUsbLogEntry::Kind::Record) {
            // The code is stored low byte first: the bytes F7 FF print as "0xFFF7".
            char code[16];
            std::snprintf(code, sizeof code, "0x%02X%02X", e.data[1], e.data[0]);
            std::string name = code;
            if (name == "0xFFFB")
                name = "marker";
            // For these two codes the byte after the code is part of the name, so that "0xFFF2 0"
            // checks a value as well as an order.
            if (name == "0xFFF2" || name == "0xFFF5")
                name += " " + std::to_string(e.data[2]);
            out.push_back(name);
        }
    }
    return out;
}

// Gives the time of the first record whose code is 0xFF followed by the given low byte, or the
// clock's epoch if there is none.
std::chrono::steady_clock::time_point recordTime(const SimAnalyzer& a, std::uint8_t low)
{
    for (const auto& e : const_cast<SimAnalyzer&>(a).log(SimUsbLogEntry::Kind::Record))
        if (e.data[0] == low && e.data[1] == 0xFF)
            return e.time;
    return {};
}

class DeviceBinderTest : public SimAnalyzerTest
{
protected:
    // The binder came from the device, so it goes first. Both are destroyed on the analyzer
    // thread, where they were made, and before the base fixture takes down its part.
    void TearDown() override
    {
        analyzerThread.call([this] {
            binder.reset();
            device.reset();
            return 0;
        });
        SimAnalyzerTest::TearDown();
    }
    // Builds an emulated instrument, fills its memory, attaches it, then makes the device and its
    // binder. The memory is filled before attach(), so nothing reads a half-written image. The
    // callback runs before the power data, so area 2 ends up with the power image when both are
    // given.
    void prepare(int revision, bool validPowerData, const char* model = "hb6382",
                 const std::function<void(SimAnalyzer&)>& image = {})
    {
        auto a = SimAnalyzer::create(model, 42, SimAnalyzer::Personality::Running, revision);
        if (image)
            image(*a);
        if (validPowerData) {
            auto power = ravuviPowerImage(a->spec(), a->isS2() ? 2 : 4);
            // A value that can be recognised later: it has to come back as the third byte of the
            // 0xFFF1 record.
            power.frequencyAdjust = 3;
            power.writeTo(a->memory(), a->area(2));
        }
        attach(a);
        analyzerThread.call([this] {
            device = std::make_unique<VnaUsbDeviceRavuvi>(&analyzer->spec(),
                                                          analyzerThread.context.get_executor());
            device->setIo(io.get());
            binder = device->createBinder(io.get());
            return 0;
        });
    }

    std::unique_ptr<VnaUsbDevice> device;
    std::unique_ptr<IDeviceBinder> binder;
};

TEST_F(DeviceBinderTest, WhatReachesTheInstrumentInOrder)
{
    struct Case
    {
        const char* name;
        int revision;
        bool validPowerData;
        std::vector<std::string> expected;
        std::vector<std::error_code> errors;
    };
    const std::vector<Case> cases = {
        {"erased memory, no HDR",
         4,
         false,
         {"reset", "marker", "0xFFF7", "0xFFF5 0", "0xFFF2 0", "read", "0xFFFE", "0xFFF8"},
         {memoryError(1), memoryError(2)}},
        {"factory power image, HDR model",
         2,
         true,
         // The power tables load: the power module's corrections, HDR among them, count as loaded, and the
         // HDR thresholds follow the option as a fractions record (0xFFEF).
         {"reset", "marker", "0xFFF7", "0xFFF5 0", "0xFFF2 0", "read", "0xFFF1", "0xFFFE", "0xFFF8", "0xFFEF"},
         {memoryError(2)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prepare(c.revision, c.validPowerData);
        // A reference input switched on before binding starts off.
        analyzerThread.call([this] {
            // The expected lists still hold 0xFFF5 with a zero, although the routes are enabled
            // here.
            for (auto* connector : device->connectors()->connectors())
                for (auto* function : connector->functions())
                    if (function->type() == IConnectorFunction::Type::ReferenceInRoute)
                        function->setEnabled(true);
            return 0;
        });
        const auto started = std::chrono::steady_clock::now();
        const auto errors = analyzerThread.run(binder->bind());
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(errors, c.errors);
        EXPECT_EQ(story(*analyzer), c.expected);
        EXPECT_EQ(analyzer->ignoredRecords(), 0u);
        EXPECT_TRUE(analyzer->started());
        // The start record not before the 5000 ms mark, then a 1200 ms pause (scaled by 0.01).
        EXPECT_GE(recordTime(*analyzer, 0xFE) - recordTime(*analyzer, 0xF2), std::chrono::milliseconds(50));
        // (5000 + 1200) ms scaled by 0.01 is 62 ms, a lower bound for the whole bind. There is no
        // upper bound, so a slow machine does no harm here.
        EXPECT_GE(took, std::chrono::milliseconds(62));
        if (c.validPowerData) {
            for (const auto& e : analyzer->log(SimUsbLogEntry::Kind::Record)) {
                if (e.data[0] == 0xF1) {
                    EXPECT_EQ(e.data[2], 3);
                }
            }
        }
    }
}

TEST_F(DeviceBinderTest, ResetControlWritesTheRfOutputOff)
{
    prepare(4, false);
    // False means an error code of zero. The single entry in the story also shows that this call
    // sends no reset request and no marker, unlike bind().
    EXPECT_FALSE(analyzerThread.run(binder->resetControl()));
    EXPECT_EQ(story(*analyzer), (std::vector<std::string>{"0xFFF2 0"}));
}

TEST_F(DeviceBinderTest, AFailedStepEndsTheBindWithItsError)
{
    // A complete bind of revision 4 without power data reports memoryError(1) and memoryError(2).
    // Here usbError(1) has to stand alone, which shows that the bind stopped at the failed step
    // before it collected them.
    prepare(4, false);
    analyzer->faults().add(
        {.target = FaultRule::Target::RequestRecord, .code = 0xF7, .action = FaultRule::Action::Drop});
    analyzer->faults().add({.target = FaultRule::Target::BulkOut,
                            .when = FaultRule::When::Nth,
                            .n = 2,
                            .action = FaultRule::Action::Stall});
    const auto errors = analyzerThread.run(binder->bind());
    EXPECT_EQ(errors, (std::vector<std::error_code>{usbError(1)}));
    EXPECT_FALSE(analyzer->started());
}

TEST_F(DeviceBinderTest, UnplugDuringTheWaitEndsWithTheDeviceGoneCodeOfTheNextWrite)
{
    setTimeScale(0.1); // a 500 ms mark leaves time to unplug
    prepare(4, false);
    auto bound = asio::co_spawn(analyzerThread.context, binder->bind(), asio::use_future);
    // The 0xFFF2 record comes before the 5000 ms mark (500 ms at scale 0.1), so once it is seen
    // the unplug follows while the start record is still due.
    ASSERT_TRUE(dud::test::eventually([&] {
        for (const auto& e : analyzer->log(SimUsbLogEntry::Kind::Record))
            if (e.data[0] == 0xF2)
                return true;
        return false;
    }));
    bus.unplug(analyzer);
    const auto errors = bound.get();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0] == usbError(9) || errors[0] == usbError(2)) << errors[0].message();
    EXPECT_FALSE(analyzer->started());
}

// A VCO table block in a memory area as the memory layout gives it, and the LO power table of the hb9146
// group in area 0 at 2048.
void writeVcoBlock(dud::devices::simusb::SimMemoryImage& area, std::uint16_t startMHz, std::uint16_t stopMHz,
                   const std::vector<std::uint16_t>& codes, bool damaged = false)
{
    // Low byte first: 2400 is 0x0960 and is stored as 60 09.
    auto le = [](std::vector<std::uint8_t>& out, std::uint16_t v) {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    std::vector<std::uint8_t> head;
    le(head, 1);
    le(head, startMHz);
    le(head, stopMHz);
    le(head, static_cast<std::uint16_t>(codes.size()));
    area.writeCrcBlock(0, head);
    std::vector<std::uint8_t> values;
    for (std::uint16_t c : codes)
        le(values, c);
    // The header is four 16-bit words, 8 bytes; the values start at 12, which leaves four bytes
    // for the header's checksum. The damage flag goes to this second block alone, so the header
    // stays intact.
    area.writeCrcBlock(12, values, damaged);
}

void writeLoPowerTable(dud::devices::simusb::SimMemoryImage& area)
{
    const std::uint8_t head[4] = {1, 0, 2, 0};
    area.writeCrcBlock(2048, head);
    const std::uint8_t items[8] = {0xE8, 0x03, 0x10, 0x27, 0x50, 0x46, 0x20, 0x4E}; // 1000 MHz 10000, 18000 MHz 20000
    // The same spacing as above: 2048 plus a 4-byte header plus 4 bytes for its checksum gives
    // 2056.
    area.writeCrcBlock(2056, items);
}

class BindReadsTheTables : public DeviceBinderTest, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(BindReadsTheTables, VcoTablesAndLoPowerTableFromTheImage)
{
    const std::string model = GetParam();
    const bool j9146 = model == "hb9146" || model == "hb7513";
    for (bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "a damaged VCO block" : "good blocks");
        prepare(0, false, model.c_str(), [&](SimAnalyzer& a) {
            writeVcoBlock(a.area(0), 2400, 4800, {1320, 1830, 500});
            // Areas 0 and 1 feed different tables, the LO one and the first RF one. Their codes
            // differ, so a mix-up would show.
            writeVcoBlock(a.area(1), 2400, 4800, {1000, 1100, 1200}, damaged);
            writeVcoBlock(a.area(3), 2400, 4800, {900, 800, 700});
            if (j9146)
                writeLoPowerTable(a.area(0));
        });
        const auto errors = analyzerThread.run(binder->bind());
        // The power calibration is erased (1); the ADC linearization loads from the instrument's tables.
        if (damaged)
            EXPECT_EQ(errors, (std::vector<std::error_code>{memoryError(1), memoryError(2)}));
        else
            EXPECT_EQ(errors, (std::vector<std::error_code>{memoryError(1)}));
        auto* base = dynamic_cast<RavuviSynthesizer*>(device->synthesizer());
        ASSERT_TRUE(base);
        // Three codes are spread evenly from start to stop: the step is (4800 - 2400) / 2 = 1200
        // MHz, so the points lie at 2400, 3600 and 4800 MHz. The values are the codes divided by
        // ten: 1320 becomes 132.
        EXPECT_EQ(base->vcoTableLo, (std::vector<VcoPoint>{{2.4e9, 132}, {3.6e9, 183}, {4.8e9, 50}}));
        if (damaged) {
            EXPECT_TRUE(base->vcoTableRf1.empty());
        } else {
            EXPECT_EQ(base->vcoTableRf1, (std::vector<VcoPoint>{{2.4e9, 100}, {3.6e9, 110}, {4.8e9, 120}}));
            EXPECT_EQ(base->vcoTableRf2.empty(), analyzer->spec().portCount == 2);
        }
        // The cast picks the models with this synthesizer; the others skip the check. Unlike the
        // VCO codes, these values are not divided: 10000 stays 10000.
        if (auto* s = dynamic_cast<Synthesizer9146*>(device->synthesizer()); s && !damaged) {
            EXPECT_EQ(s->loPowerCorTable, (std::vector<VcoPoint>{{1e9, 10000}, {18e9, 20000}}));
        }
        // The area reads went over request 0x0D.
        std::set<int> areas;
        for (const auto& e : analyzer->log(SimUsbLogEntry::Kind::Control))
            if (e.request == 0x0D)
                areas.insert(e.value);
        EXPECT_TRUE(areas.contains(0));
        EXPECT_TRUE(areas.contains(1));
        // Area 3 matters to four-port models alone, and a damaged block in area 1 ends the table
        // reads before they get to it.
        EXPECT_EQ(areas.contains(3), analyzer->spec().portCount == 4 && !damaged);
        // Binder first, then device, so the next prepare() assigns to empty pointers.
        analyzerThread.call([this] {
            binder.reset();
            device.reset();
            return 0;
        });
    }
}

INSTANTIATE_TEST_SUITE_P(Models, BindReadsTheTables, ::testing::Values("hb6382", "hb3725", "hb9146", "hb7513"));

} // namespace
