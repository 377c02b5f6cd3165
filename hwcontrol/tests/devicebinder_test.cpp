// The common binder over the analyzer's USB I/O against the emulated instrument: what reaches it, in
// order and in (scaled) time, and how an error or an unplug ends the bind.
#include "simanalyzer_fixture.h"

#include <sdk/commondevicebinder.h>
#include <sdk/connectors.h>
#include <sdk/vnausbdeviceravuvi.h>

using namespace sdk;
using namespace sdk::testing;

namespace {

std::error_code memoryError(int v)
{
    return {v, get_vna_memory_category()};
}

// The instrument's log as short names: "reset", "marker", "0xFFF7", ..., "read".
std::vector<std::string> story(const SimAnalyzer& a)
{
    std::vector<std::string> out;
    for (const auto& e : const_cast<SimAnalyzer&>(a).log()) {
        if (e.kind == SimUsbLogEntry::Kind::Control) {
            if (e.request == 0x06)
                out.push_back("reset");
            else if (e.request == 0x03 && (out.empty() || out.back() != "read"))
                out.push_back("read");
        } else if (e.kind == SimUsbLogEntry::Kind::Record) {
            char code[16];
            std::snprintf(code, sizeof code, "0x%02X%02X", e.data[1], e.data[0]);
            std::string name = code;
            if (name == "0xFFFB")
                name = "marker";
            if (name == "0xFFF2" || name == "0xFFF5")
                name += " " + std::to_string(e.data[2]);
            out.push_back(name);
        }
    }
    return out;
}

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
    void TearDown() override
    {
        analyzerThread.call([this] {
            binder.reset();
            device.reset();
            return 0;
        });
        SimAnalyzerTest::TearDown();
    }
    void prepare(int revision, bool validPowerData)
    {
        auto a = SimAnalyzer::create("hb6382", 42, SimAnalyzer::Personality::Running, revision);
        if (validPowerData) {
            const std::uint8_t header[8] = {};
            const std::uint8_t adjust[2] = {3, 0};
            a->memory().writeCrcBlock(0, header);
            a->memory().writeCrcBlock(14, adjust);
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
         {memoryError(1), memoryError(2), memoryError(3)}},
        {"frequency adjustment and HDR",
         2,
         true,
         {"reset", "marker", "0xFFF7", "0xFFF5 0", "0xFFF2 0", "read", "0xFFF1", "0xFFFE", "0xFFF8",
          "0xFFEF"},
         {memoryError(2), memoryError(3)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prepare(c.revision, c.validPowerData);
        // A reference input switched on before binding starts off.
        analyzerThread.call([this] {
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
    EXPECT_FALSE(analyzerThread.run(binder->resetControl()));
    EXPECT_EQ(story(*analyzer), (std::vector<std::string>{"0xFFF2 0"}));
}

TEST_F(DeviceBinderTest, AFailedStepEndsTheBindWithItsError)
{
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
    ASSERT_TRUE(std::invoke([&] {
        for (int i = 0; i < 2000; ++i) {
            for (const auto& e : analyzer->log(SimUsbLogEntry::Kind::Record))
                if (e.data[0] == 0xF2)
                    return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }));
    bus.unplug(analyzer);
    const auto errors = bound.get();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0] == usbError(9) || errors[0] == usbError(2)) << errors[0].message();
    EXPECT_FALSE(analyzer->started());
}

} // namespace
