// The encoder and immediate-trigger controls of the FY analyzers on a simulated FY instrument: the encoder
// requests that reach the instrument, its counter, the enable flag and its observers; the immediate-trigger
// command on the request stream, and what happens without an I/O or after a new one.
#include <dud/devices/simusb/simfyanalyzer.h>
#include <dud/devices/simusb/simusbbus.h>
#include <dud/devices/simusb/simusbservice.h>

#include <sdk/attenuatorscontrol.h>
#include <sdk/connectorfunctions.h>
#include <sdk/encodercontrol.h>
#include <sdk/fy/fyconnectors.h>
#include <sdk/fy/olppowersettings.h>
#include <sdk/ivnadevice.h>
#include <sdk/ivnaio.h>
#include <sdk/fy/fysynthesizer.h>
#include <sdk/fy/olpsynthesizer.h>
#include <sdk/olppowercontrol.h>
#include <sdk/olpsynthesiscontrol.h>
#include <sdk/streamrequestbuilder.h>
#include <sdk/timescale.h>
#include <sdk/triggerimmediatecontrol.h>
#include <sdk/vnadevicefactory.h>
#include <sdk/vnausbdevicefy.h>

#include <gtest/gtest.h>

#include "asio_worker.h"
#include "servicecontrol_fixture.h"
#include "simusb_teardown.h"

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

namespace sdk::testing {
namespace {

using dud::devices::simusb::SimFyAnalyzer;
using dud::devices::simusb::SimUsbBus;
using dud::devices::simusb::SimUsbLogEntry;
using dud::devices::simusb::SimUsbService;

class FyModuleControlsTest : public ::testing::Test
{
protected:
    void SetUp() override { setTimeScale(0.01); }
    void TearDown() override
    {
        releaseOnTheirThreads(analyzerThread, serviceThread, service, [this] {
            encoder.reset();
            trigger.reset();
            device.reset();
            io.reset();
        });
        setTimeScale(1.0);
    }
    // The instrument on the bus, its I/O and its device object; `withIo`: the device has the I/O.
    void attach(const char* model, bool withIo = true)
    {
        analyzer = SimFyAnalyzer::create(model, 4242, 1);
        bus.plug(analyzer);
        service = std::make_unique<SimUsbService>(serviceThread.context, bus);
        usbDevice = serviceThread.call([this] { return service->getDevices().front(); });
        analyzerThread.call([this, withIo] {
            io = vnaDeviceFactory().createIo(usbDevice, &analyzer->spec(), analyzerThread.context.get_executor());
            device = vnaDeviceFactory().createDevice(&analyzer->spec(), analyzerThread.context.get_executor());
            if (withIo)
                device->setIo(io.get());
            encoder = std::dynamic_pointer_cast<IEncoderControl>(
                device->requestControl(kEncoderControlKey, withIo ? io.get() : nullptr));
            trigger = std::dynamic_pointer_cast<ITriggerImmediateControl>(
                device->requestControl(kTriggerImmediateControlKey, withIo ? io.get() : nullptr));
            return 0;
        });
        ASSERT_TRUE(encoder);
        ASSERT_TRUE(trigger);
    }
    void attachIo(IVnaIO* to)
    {
        analyzerThread.call([this, to] {
            device->setIo(to);
            return 0;
        });
    }
    // Waits until the device thread, the USB service and the bus have run everything handed to them so far
    // (twice: a transfer started by the device thread goes through the other two).
    void drain()
    {
        for (int round = 0; round < 2; ++round) {
            analyzerThread.call([] { return 0; });
            serviceThread.call([] { return 0; });
            bus.sync();
        }
    }
    // The encoder requests that reached the instrument: {direction, command, argument}.
    std::vector<std::array<int, 3>> encoderRequests() const
    {
        std::vector<std::array<int, 3>> requests;
        for (const auto& e : analyzer->log(SimUsbLogEntry::Kind::Control))
            if (e.request == 0x22)
                requests.push_back({e.direction, e.value, e.index});
        return requests;
    }
    // The immediate-trigger records that reached the instrument.
    std::vector<std::vector<std::uint8_t>> triggerRecords() const
    {
        std::vector<std::vector<std::uint8_t>> records;
        for (const auto& e : analyzer->log(SimUsbLogEntry::Kind::Record))
            if (e.data.size() >= 2 && e.data[0] == 0xED && e.data[1] == 0xFF)
                records.push_back(e.data);
        return records;
    }

    SimUsbBus bus;
    dud::test::Worker serviceThread;
    dud::test::Worker analyzerThread;
    std::unique_ptr<SimUsbService> service;
    std::shared_ptr<SimFyAnalyzer> analyzer;
    std::shared_ptr<usb::UsbDevice> usbDevice;
    std::unique_ptr<IVnaIO> io;
    std::unique_ptr<IVnaDevice> device;
    std::shared_ptr<IEncoderControl> encoder;
    std::shared_ptr<ITriggerImmediateControl> trigger;
};

struct EnabledCounter : IEncoderControl::Observer
{
    void enabledChanged(bool enabled) override { seen.push_back(enabled); }
    std::vector<bool> seen;
};

TEST_F(FyModuleControlsTest, EncoderRequestsAndCounter)
{
    attach("tav8623");
    auto& c = *encoder;
    EXPECT_TRUE(c.isAvailable());
    EXPECT_FALSE(c.enabled());
    EXPECT_EQ(c.start(), 1);
    EXPECT_EQ(c.step(), 1);
    EXPECT_EQ(analyzerThread.call([this] { return device->requestControl(kEncoderControlKey, io.get()); }), encoder);

    c.setStart(1); // the value in force: nothing is sent
    c.setStart(5);
    c.setStart(5);
    c.setStep(-3);
    c.reset();
    drain();
    EXPECT_EQ(encoderRequests(), (std::vector<std::array<int, 3>>{{1, 1, 5}, {1, 2, 0xFFFD}, {1, 0, 0}}));
    EXPECT_EQ(c.start(), 5);
    EXPECT_EQ(c.step(), -3);

    for (std::int16_t value : {std::int16_t(1234), std::int16_t(-5), std::int16_t(0), std::int16_t(-32768)}) {
        analyzer->setEncoderCounter(static_cast<std::uint16_t>(value));
        EXPECT_EQ(c.counter(), value);
    }
    EXPECT_EQ(encoderRequests().back(), (std::array<int, 3>{0, 3, 0}));
}

TEST_F(FyModuleControlsTest, EnableFlagAndObservers)
{
    attach("gok3168");
    auto& c = *encoder;
    EnabledCounter observer;
    c.addObserver(&observer);
    c.addObserver(&observer); // kept once
    c.addObserver(nullptr);
    c.setEnabled(true);
    c.setEnabled(true);
    drain();
    EXPECT_EQ(observer.seen, (std::vector<bool>{true}));
    EXPECT_TRUE(c.enabled());
    // The device's trigger input follows the encoder.
    EXPECT_TRUE(analyzerThread.call([this] {
        return dynamic_cast<VnaUsbDeviceFy&>(*device).fyConnectors()->encoderActive();
    }));
    c.setEnabled(false);
    c.removeObserver(&observer);
    c.setEnabled(true);
    drain();
    EXPECT_EQ(observer.seen, (std::vector<bool>{true, false}));
    EXPECT_TRUE(encoderRequests().empty());
}

TEST_F(FyModuleControlsTest, WithoutIoNothingIsSent)
{
    attach("tav8623", false);
    auto& c = *encoder;
    EnabledCounter observer;
    c.addObserver(&observer);
    EXPECT_FALSE(c.isAvailable());
    c.setStart(5);
    c.setStep(9);
    c.reset();
    c.setEnabled(true);
    EXPECT_EQ(c.counter(), 0);
    EXPECT_FALSE(c.enabled());
    EXPECT_EQ(c.start(), 1);
    EXPECT_FALSE(trigger->isAvailable());
    sdk::TriggerImmediateFYFunction out(analyzerThread.context.get_executor());
    trigger->trigger(out);
    drain();
    EXPECT_TRUE(encoderRequests().empty());
    EXPECT_TRUE(triggerRecords().empty());
    EXPECT_TRUE(observer.seen.empty());

    // The device attaches its I/O: both controls take it.
    attachIo(io.get());
    EXPECT_TRUE(c.isAvailable());
    EXPECT_TRUE(trigger->isAvailable());
    c.setStart(5);
    trigger->trigger(out);
    drain();
    EXPECT_EQ(encoderRequests(), (std::vector<std::array<int, 3>>{{1, 1, 5}}));
    EXPECT_EQ(triggerRecords().size(), 1u);
}

TEST_F(FyModuleControlsTest, ImmediateTriggerCommand)
{
    attach("kesh7364");
    std::vector<std::unique_ptr<TriggerImmediateFYFunction>> outputs;
    const auto output = [&](int id) {
        outputs.push_back(std::make_unique<TriggerImmediateFYFunction>(analyzerThread.context.get_executor()));
        static_cast<IConnectorFunctionPrivate&>(*outputs.back()).setConnectorIndex(id);
        return outputs.back().get();
    };
    struct Case
    {
        std::vector<int> ids;
        std::uint8_t mask;
    };
    const Case cases[] = {{{0, 2}, 0x05}, {{8}, 0x00}, {{7, 9, 1}, 0x82}, {{}, 0x00}};
    for (const auto& k : cases) {
        SCOPED_TRACE(int(k.mask));
        std::vector<ITriggerImmediateFunction*> functions;
        for (int id : k.ids)
            functions.push_back(output(id));
        const std::size_t before = triggerRecords().size();
        trigger->trigger(functions);
        drain();
        const auto records = triggerRecords();
        ASSERT_EQ(records.size(), before + 1);
        std::vector<std::uint8_t> expected(32, 0);
        expected[0] = 0xED;
        expected[1] = 0xFF;
        expected[2] = k.mask;
        EXPECT_EQ(records.back(), expected);
    }
    // One function.
    trigger->trigger(*output(3));
    drain();
    EXPECT_EQ(triggerRecords().back()[2], 0x08);

    // Detached, then a new I/O: the next trigger goes to it.
    attachIo(nullptr);
    EXPECT_FALSE(trigger->isAvailable());
    const std::size_t detached = triggerRecords().size();
    trigger->trigger(*output(0));
    drain();
    EXPECT_EQ(triggerRecords().size(), detached);
    attachIo(io.get());
    trigger->trigger(*output(1));
    drain();
    ASSERT_EQ(triggerRecords().size(), detached + 1);
    EXPECT_EQ(triggerRecords().back()[2], 0x02);
    analyzerThread.call([&outputs] {
        outputs.clear();
        return 0;
    });
}

class OlpPowerControlTest : public FyModuleControlsTest
{
protected:
    void SetUp() override
    {
        FyModuleControlsTest::SetUp();
        attach("olp7364");
        control = analyzerThread.call([this] {
            device->setModulesContext(&handle);
            return std::dynamic_pointer_cast<service::IOlpPowerControl>(
                device->requestControl(service::kOlpPowerControlKey, io.get()));
        });
        ASSERT_TRUE(control);
    }
    void TearDown() override
    {
        control.reset();
        FyModuleControlsTest::TearDown();
    }
    // The point record of f that the device builds for a sweep, as the instrument received it.
    std::vector<std::uint8_t> olpPoint(double f)
    {
        std::vector<std::uint8_t> bytes;
        analyzerThread.call([this, f, &bytes] {
            SweepPlan plan = servicePlan(*device, {f});
            plan.portCount = 2;
            plan.portFrequency = {f, f};
            plan.portPower = {0.0, 0.0};
            plan.powerCodes.assign(2, {});
            plan.portDividers.push_back(plan.portDividers.front());
            const RequestSpan r = device->requestBuilder()->pointRequest({0, 0, 0, 1, &plan});
            bytes.assign(r.begin(), r.end());
            return 0;
        });
        const auto before = analyzer->log(SimUsbLogEntry::Kind::Record).size();
        EXPECT_FALSE(analyzerThread.run(io->write(bytes)).error);
        drain();
        const auto records = analyzer->log(SimUsbLogEntry::Kind::Record);
        return records.size() == before + 1 ? records.back().data : std::vector<std::uint8_t>{};
    }
    OlpPowerModule& module() { return *dynamic_cast<OlpPowerModule*>(device->powerModule()); }

    CountingVna vna;
    StopMeasureHandle handle{&vna};
    std::shared_ptr<service::IOlpPowerControl> control;
};

TEST_F(OlpPowerControlTest, CodesStepsAndNotifications)
{
    auto& c = *control;
    EXPECT_EQ(analyzerThread.call([this] { return device->requestControl(service::kOlpPowerControlKey, nullptr); }),
              control);
    EXPECT_EQ(c.minPowerCode(), 0);
    EXPECT_EQ(c.maxPowerCode(), 63);
    EXPECT_EQ(c.defaultAttenuationStep(), 6);
    olpPoint(1e9); // the sweep takes the settings as they start
    vna.take();
    struct Case
    {
        const char* name;
        std::function<void()> act;
        std::function<int()> read;
        int expected;
        int notifications;
    };
    const std::vector<Case> cases{
        {"lo 64", [&] { c.setLoPower(64); }, [&] { return int(c.loPower()); }, 16, 0},
        {"lo list with 70", [&] { c.setLoPowerCodes({10, 70}); }, [&] { return int(c.loPower()); }, 16, 0},
        {"lo list 10 20", [&] { c.setLoPowerCodes({10, 20}); }, [&] { return int(c.loPower()); }, 10, 1},
        {"lo single code empties the list", [&] { c.setLoPower(16); }, [&] { return int(c.loPower()); }, 16, 1},
        {"rf list", [&] { c.setRfPowerCodes({30, 31}); }, [&] { return int(c.rfPower()); }, 30, 1},
        {"rf empty list", [&] { c.setRfPowerCodes({}); }, [&] { return int(c.rfPower()); }, 20, 1},
        {"step 128", [&] { c.setAttenuationStep(128); }, [&] { return c.attenuationStep(); }, 6, 0},
        {"step 127", [&] { c.setAttenuationStep(127); }, [&] { return c.attenuationStep(); }, 127, 1},
        {"common 208", [&] { c.setCommonAttenuationStep(208); }, [&] { return c.commonAttenuationStep(); }, 6, 0},
        {"common 207", [&] { c.setCommonAttenuationStep(207); }, [&] { return c.commonAttenuationStep(); }, 207, 1},
        {"common 207 again", [&] { c.setCommonAttenuationStep(207); }, [&] { return c.commonAttenuationStep(); }, 207,
         0},
        {"amp r1", [&] { c.setAmpRPort1(fy::AmpADA4896_2::Low); }, [&] { return int(c.ampRPort1()); }, 0, 1},
        {"step mode 3", [&] { c.setStepAttenuatorMode(fy::StepAttenuatorMode(3)); },
         [&] { return int(c.stepAttenuatorMode()); }, 3, 1},
        {"synt mode 9 kept", [&] { c.setSyntPowerMode(9); }, [&] { return c.syntPowerMode(); }, 9, 1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        k.act();
        EXPECT_EQ(k.read(), k.expected);
        EXPECT_EQ(vna.take(), k.notifications);
        olpPoint(1e9);
    }

    // Reset: the reset values, reported even when nothing differs.
    c.reset();
    EXPECT_EQ(vna.take(), 1);
    olpPoint(1e9);
    c.reset();
    EXPECT_EQ(vna.take(), 1);
    EXPECT_EQ(c.loPower(), 16);
    EXPECT_EQ(c.rfPower(), 20);
    EXPECT_EQ(c.attenuationMode(), 1);
    EXPECT_EQ(c.attenuationStep(), 6);
    EXPECT_EQ(c.commonAttenuationStep(), 6);
    EXPECT_EQ(c.ampTPort1(), fy::AmpADA4896_2::High);
    EXPECT_EQ(c.ampTPort2(), fy::AmpADA4896_2::High);
    EXPECT_EQ(c.ampRPort1(), fy::AmpADA4896_2::High);
    EXPECT_FALSE(c.discreteAttenuatorEnabled());
    EXPECT_EQ(c.syntPowerMode(), 0);
    EXPECT_EQ(int(c.stepAttenuatorMode()), 0);
    EXPECT_EQ(int(c.commonAttenuationMode()), 0);
    EXPECT_EQ(int(c.discreteAttenuatorMode()), 0);
}

TEST_F(OlpPowerControlTest, CommonAttenuationReachesThePointRecords)
{
    auto& c = *control;
    c.setAttenuationMode(1);
    c.setCommonAttenuationMode(fy::CommonAttenuationMode::Manual);
    c.setSyntPowerMode(1);
    c.setLoPower(33);
    c.setRfPower(44);
    const struct
    {
        int common;
        int step;
        bool discrete;
    } cases[] = {{100, 20, true}, {80, 80, false}, {207, 127, true}, {0, 0, false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.common);
        c.setCommonAttenuationStep(k.common);
        const auto record = olpPoint(1e9);
        ASSERT_EQ(record.size(), 32u);
        // Step attenuation at 28; LO block at 2 and RF block at 14, each with its power code at block byte 9.
        EXPECT_EQ(record[28], k.step);
        EXPECT_EQ(record[2 + 9], 33);
        EXPECT_EQ(record[14 + 9], 44);
        EXPECT_EQ(analyzerThread.call([this] { return module().pointPower(0, 1e9, 0.0).discreteAttenuator; }),
                  k.discrete ? 1 : 0);
    }
}

TEST_F(FyModuleControlsTest, OlpPowerControlOnlyOnOlp)
{
    for (const char* model : {"gok3168", "kesh8725", "tav8623"}) {
        SCOPED_TRACE(model);
        TearDown();
        for (const auto& function : bus.functions())
            bus.unplug(function);
        bus.sync();
        SetUp();
        attach(model);
        EXPECT_EQ(analyzerThread.call([this] { return device->requestControl(service::kOlpPowerControlKey, nullptr); }),
                  nullptr);
    }
}

TEST_F(OlpPowerControlTest, OlpSynthesisControl)
{
    auto c = analyzerThread.call([this] {
        return std::dynamic_pointer_cast<service::IOlpSynthesisControl>(
            device->requestControl(service::kOlpSynthesisControlKey, nullptr));
    });
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->isAvailable());
    EXPECT_EQ(analyzerThread.call([this] { return device->requestControl(service::kFySynthesisControlKey, nullptr); }),
              nullptr);
    EXPECT_TRUE(std::ranges::equal(c->supportedIfs(), std::vector<double>{1.29e6, 1.14e6}));
    EXPECT_TRUE(std::ranges::equal(c->supportedRefs(), std::vector<double>{1245000000.0 / 13, 1245000000.0 / 13,
                                                                          1089375000.0 / 13, 1162000000.0 / 13}));
    // The reset values.
    EXPECT_FALSE(c->loLeakageMode());
    EXPECT_FALSE(c->manualIfEnabled());
    EXPECT_EQ(c->selectedIf(), 0);
    EXPECT_EQ(c->filter1Frequency(), 850e6);
    EXPECT_FALSE(c->manualRefEnabled());
    EXPECT_EQ(c->selectedRef(), 1);
    EXPECT_EQ(c->additionalDelay(), std::chrono::microseconds(2));

    const auto settle = [this] {
        analyzerThread.call([this] {
            servicePlan(*device, {1e9});
            return 0;
        });
        vna.take();
    };
    using std::chrono::microseconds;
    struct Case
    {
        const char* name;
        std::function<void()> act;
        int notifications;
        std::function<bool()> check;
    };
    const std::vector<Case> cases{
        {"reference 2 before manual", [&] { c->setSelectedRef(2); }, 1, [&] { return c->selectedRef() == 1; }},
        {"manual reference", [&] { c->enableManualRef(true); }, 1, [&] { return c->selectedRef() == 2; }},
        {"reference 4", [&] { c->setSelectedRef(4); }, 0, [&] { return c->selectedRef() == 2; }},
        {"reference -1", [&] { c->setSelectedRef(-1); }, 0, [&] { return c->selectedRef() == 2; }},
        {"if 2", [&] { c->setSelectedIf(2); }, 0, [&] { return c->selectedIf() == 0; }},
        {"if 1", [&] { c->setSelectedIf(1); }, 1, [&] { return c->selectedIf() == 1; }},
        {"filter 1 GHz", [&] { c->setFilter1Frequency(1e9); }, 1, [&] { return c->filter1Frequency() == 1e9; }},
        {"filter within 1e-13", [&] { c->setFilter1Frequency(1e9 + 1e-14); }, 0,
         [&] { return c->filter1Frequency() == 1e9; }},
        {"delay -1 us", [&] { c->setAdditionalDelay(microseconds(-1)); }, 0,
         [&] { return c->additionalDelay() == microseconds(2); }},
        {"delay 0", [&] { c->setAdditionalDelay(microseconds(0)); }, 1,
         [&] { return c->additionalDelay() == microseconds(0); }},
        {"lo leakage", [&] { c->setLoLeakageMode(true); }, 1, [&] { return c->loLeakageMode(); }},
        {"reset", [&] { c->reset(); }, 1,
         [&] {
             return !c->loLeakageMode() && c->selectedRef() == 1 && c->selectedIf() == 0 &&
                    c->filter1Frequency() == 850e6 && c->additionalDelay() == microseconds(2);
         }},
        {"reset again still reported", [&] { c->reset(); }, 1, [&] { return true; }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        settle();
        k.act();
        EXPECT_EQ(vna.take(), k.notifications);
        EXPECT_TRUE(k.check());
    }
    // The RF filter band of a point with filter-1 at 1 GHz: 12.5 MHz in band 0, 1 GHz in band 1.
    c->setFilter1Frequency(1e9);
    const auto band = [this](double f) {
        return analyzerThread.call([this, f] {
            return int(dynamic_cast<FyFamilyDevice&>(*device).olpSynthesizer()->olpPllSetting(f, VcoSide::Rf)
                           .frequencyRange);
        });
    };
    EXPECT_EQ(band(12.5e6), 0);
    EXPECT_EQ(band(1e9), 1);
    EXPECT_EQ(band(1.5e9), 2);
    analyzerThread.call([&c] {
        c.reset();
        return 0;
    });
}

TEST_F(FyModuleControlsTest, FySynthesisControl)
{
    attach("gok3168");
    CountingVna vna;
    StopMeasureHandle handle{&vna};
    auto c = analyzerThread.call([this, &handle] {
        device->setModulesContext(&handle);
        return std::dynamic_pointer_cast<service::IFySynthesisControl>(
            device->requestControl(service::kFySynthesisControlKey, nullptr));
    });
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->isAvailable());
    EXPECT_TRUE(std::ranges::equal(c->supportedIfs(), std::vector<double>{1.29e6, 1.14e6}));
    EXPECT_EQ(analyzerThread.call([this] { return device->requestControl(service::kOlpSynthesisControlKey, nullptr); }),
              nullptr);
    // Manual IF twice: notified twice while the first change waits for a sweep.
    c->enableManualIf(true);
    c->enableManualIf(true);
    EXPECT_EQ(vna.take(), 2);
    EXPECT_TRUE(c->manualIfEnabled());
    analyzerThread.call([this] {
        servicePlan(*device, {1e9});
        return 0;
    });
    c->enableManualIf(true);
    EXPECT_EQ(vna.take(), 0);
    // An index outside the two IFs is refused; the stored one stays.
    c->setSelectedIf(5);
    EXPECT_EQ(c->selectedIf(), 0);
    EXPECT_EQ(vna.take(), 0);
    c->setSelectedIf(1);
    EXPECT_EQ(c->selectedIf(), 1);
    EXPECT_EQ(vna.take(), 1);
    analyzerThread.call([this, &c] {
        c.reset();
        device->setModulesContext(nullptr);
        return 0;
    });
}

TEST_F(FyModuleControlsTest, AttenuatorsOnTwoModels)
{
    const struct
    {
        const char* model;
        bool offered;
    } models[] = {{"kesh8725", true}, {"olp7364", true}, {"gok3168", false}, {"tav8623", false}, {"kesh7364", false}};
    for (const auto& m : models) {
        SCOPED_TRACE(m.model);
        TearDown();
        for (const auto& function : bus.functions())
            bus.unplug(function);
        bus.sync();
        SetUp();
        attach(m.model);
        CountingVna vna;
        StopMeasureHandle handle{&vna};
        std::unique_ptr<IVnaControl> first;
        std::unique_ptr<IVnaControl> second;
        analyzerThread.call([&] {
            device->setModulesContext(&handle);
            first = device->createExclusiveControl(kAttenuatorsControlKey);
            second = device->createExclusiveControl(kAttenuatorsControlKey);
            return 0;
        });
        EXPECT_EQ(first != nullptr, m.offered);
        if (!m.offered)
            continue;
        // A new object for every request.
        EXPECT_NE(first.get(), second.get());
        auto* c = dynamic_cast<FyAttenuatorsControlImpl*>(first.get());
        ASSERT_TRUE(c);
        EXPECT_EQ(c->attenuation(1, 0), 12.0);
        EXPECT_FALSE(c->attenuation(2, 0));
        EXPECT_FALSE(c->attenuation(1, 1));
        EXPECT_EQ(c->availableAttenuations().at(1).at(0), (std::vector<double>{0, 6, 12, 18}));
        EXPECT_FALSE(c->isModified());

        c->setAttenuation(1, 0, 10);
        c->setAttenuation(2, 0, 18);
        EXPECT_EQ(c->attenuation(1, 0), 12.0);
        EXPECT_EQ(vna.take(), 0);
        c->setAttenuation(1, 0, 18);
        EXPECT_EQ(c->attenuation(1, 0), 18.0);
        EXPECT_EQ(vna.take(), 1);
        EXPECT_TRUE(c->isModified());
        c->setAttenuation(1, 0, 18);
        EXPECT_EQ(vna.take(), 0);
        c->clearModified();
        EXPECT_FALSE(c->isModified());

        // What the measurement writes into the builder reaches the instrument's mode byte (bits 4 and up).
        for (const auto& [db, code] : {std::pair{6.0, 1}, std::pair{12.0, 2}, std::pair{18.0, 3}, std::pair{0.0, 0}}) {
            SCOPED_TRACE(db);
            c->setAttenuation(1, 0, db);
            std::vector<std::uint8_t> bytes;
            analyzerThread.call([&] {
                IStreamRequestBuilder* builder = device->requestBuilder();
                c->applyTo(builder);
                const SweepPlan plan = servicePlan(*device, {1e9});
                const RequestSpan r = builder->configurationRequest({0, 0, 0, 0, &plan}, std::nullopt);
                bytes.assign(r.begin(), r.end());
                return 0;
            });
            EXPECT_FALSE(analyzerThread.run(io->write(bytes)).error);
            drain();
            EXPECT_EQ(analyzer->modeByte() >> 4, code);
        }
        analyzerThread.call([&] {
            first.reset();
            second.reset();
            device->setModulesContext(nullptr);
            return 0;
        });
    }
    // No control for another key.
    EXPECT_FALSE(analyzerThread.call([this] { return device->createExclusiveControl(kEncoderControlKey) != nullptr; }));
}

// An I/O whose transfers throw, as a failed allocation inside a transfer would.
class ThrowingIo : public IVnaIO
{
public:
    asio::awaitable<std::error_code> resetStream(std::uint16_t) override { co_return std::error_code{}; }
    asio::awaitable<TransferResult> write(std::span<const std::uint8_t>) override { throw std::runtime_error("write broke"); }
    asio::awaitable<TransferResult> read(std::span<std::uint8_t>) override { co_return TransferResult{}; }
    asio::awaitable<std::error_code> controlRequest(const ControlRequest&) override
    {
        throw std::runtime_error("transfer broke");
    }
    asio::awaitable<std::error_code> open() override { co_return std::error_code{}; }
    asio::awaitable<void> close() override { co_return; }
    void setEventHandler(std::function<void(Event)>) override {}
};

TEST(FyModuleControlFailures, ExceptionsOfTransfersAreWrittenToTheErrorStream)
{
    dud::test::Worker deviceThread;
    ThrowingIo io;
    auto encoder = std::make_shared<EncoderControlImpl>(deviceThread.context.get_executor(), &io);
    auto trigger = std::make_shared<TriggerImmediateFYControlImpl>(deviceThread.context.get_executor(), &io);
    ::testing::internal::CaptureStderr();
    encoder->setStart(5);
    encoder->reset();
    TriggerImmediateFYFunction out(deviceThread.context.get_executor());
    trigger->trigger(out);
    deviceThread.call([] { return 0; });
    const std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(written.find("transfer broke"), std::string::npos) << written;
    EXPECT_NE(written.find("write broke"), std::string::npos) << written;
    // The start value was cached before the request; the control goes on working.
    EXPECT_EQ(encoder->start(), 5);
    // A counter read that throws reaches the caller as a plain exception through the call frame.
    EXPECT_THROW(encoder->counter(), std::exception);
    deviceThread.call([&] {
        encoder.reset();
        trigger.reset();
        return 0;
    });
}

} // namespace
} // namespace sdk::testing
