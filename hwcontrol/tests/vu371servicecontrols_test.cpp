// The power and synthesis service controls of the VU371 on a simulated zuvi371: what a new control reads,
// what the setters store and how often they raise the settings-changed handle, the power tables, and the
// point records that then reach the instrument.
#include "servicecontrol_fixture.h"
#include "simfamily_fixture.h"

#include <sdk/familycodes.h>
#include <sdk/familypowermodules.h>
#include <sdk/streamrequestbuilder.h>
#include <sdk/vu371device.h>
#include <sdk/vu371powercontrol.h>
#include <sdk/vu371synthesiscontrol.h>

#include <cmath>
#include <cstring>
#include <future>
#include <limits>

namespace sdk::testing {
namespace {

using service::IWD371PowerControl;
using service::IWD371SynthesisControl;
using ControlMode = IWD371PowerControl::ControlMode;
using DacMode = IWD371PowerControl::DacMode;

// One 11-byte power-table record: frequency, RF level, level code.
void appendPowerRecord(std::vector<std::uint8_t>& table, double f, std::uint8_t level, std::uint16_t code)
{
    // The record is built byte by byte because a struct with a double, a byte and a 16-bit code
    // would be padded beyond 11 bytes. The code is stored low byte first: 1000 is 0x03E8, so
    // record[9] is 0xE8 and record[10] is 0x03. The double is copied in the host's own byte order.
    std::uint8_t record[11];
    std::memcpy(record, &f, 8);
    record[8] = level;
    record[9] = static_cast<std::uint8_t>(code & 0xFF);
    record[10] = static_cast<std::uint8_t>(code >> 8);
    table.insert(table.end(), record, record + 11);
}

// The tests change settings through the shared controls, then look at two effects: the count that
// vna.take() returns for the notifications since the last take, and the point record decoded by
// fields() after sweepPoint() has sent it. Device state that has no control is read on
// analyzerThread.
class VU371ServiceControlsTest : public SimFamilyTest
{
protected:
    // A zuvi371 on the bus whose device reports changes to `vna` (none: no handle).
    void attachVu371(bool withNotifier = true)
    {
        attach("zuvi371", 0);
        // The context is set on analyzerThread, where the tests also plan sweeps and query the
        // module, so the device is not touched from two threads at once.
        analyzerThread.call([this, withNotifier] {
            device->setModulesContext(withNotifier ? &handle : nullptr);
            return 0;
        });
    }
    std::shared_ptr<IWD371PowerControl> power()
    {
        return controlOf<IWD371PowerControl>(service::kVU371PowerControlKey, nullptr);
    }
    std::shared_ptr<IWD371SynthesisControl> synthesis()
    {
        return controlOf<IWD371SynthesisControl>(service::kVU371SynthesisControlKey, nullptr);
    }
    // The cast to a reference throws std::bad_cast if another device is attached. The tests call
    // this inside analyzerThread.call, since the module belongs to the device used on that thread.
    VU371ReflectPowerModule& module() { return *dynamic_cast<VU371VnaUsbDevice&>(*device).vu371PowerModule(); }

    // Sends the point record of f through the device's I/O as a sweep does and returns what the instrument
    // received (computing it clears the pending changes).
    std::vector<std::uint8_t> sweepPoint(double f)
    {
        // The number of records already logged is the base for the check after the write: a sent
        // point must add exactly one.
        const auto before = analyzer->log(SimUsbLogEntry::Kind::Record).size();
        analyzerThread.call([this, f] {
            const SweepPlan plan = servicePlan(*device, {f});
            const RequestSpan r = device->requestBuilder()->pointRequest({0, 0, 0, 0, &plan});
            // The request bytes are copied into a member because the plan they were computed from
            // ends with this lambda, while the write below still needs them.
            lastRequest.assign(r.begin(), r.end());
            return 0;
        });
        // An empty result, here or below, becomes a PointFields of -1 values in fields(), so a
        // request that was not built or did not arrive shows up as a failed comparison.
        if (lastRequest.empty())
            return {};
        const auto written = analyzerThread.run(noting->write(lastRequest));
        EXPECT_FALSE(written.error);
        bus.sync();
        const auto records = analyzer->log(SimUsbLogEntry::Kind::Record);
        if (records.size() != before + 1)
            return {};
        return records.back().data;
    }
    // The point record's fields: RF and LO level codes, DAC A and DAC B (12 bits each).
    struct PointFields
    {
        // The -1 defaults cannot come out of a decoded record, whose shifted and masked fields are
        // 0 or more. A missing record therefore never equals an expected one.
        int rf = -1;
        int lo = -1;
        int dacA = -1;
        int dacB = -1;
        friend bool operator==(const PointFields&, const PointFields&) = default;
    };
    static PointFields fields(const std::vector<std::uint8_t>& r)
    {
        if (r.size() != 32)
            return {};
        // Three bytes, lowest first, hold the two 12-bit DAC codes, DAC A in the lower half. With
        // DAC A 0 and DAC B 4095 the 24 bits are 0xFFF000, so the bytes are 00 F0 FF.
        const std::uint32_t dacs = r[26] | r[27] << 8 | r[28] << 16;
        // The level codes sit in the upper six bits of their bytes. The shift drops the two lower
        // bits, so a level compared here is at most 63.
        return {r[18] >> 2, r[7] >> 2, int(dacs & 0xFFF), int(dacs >> 12)};
    }

    // The counter is declared before the handle that holds its address, so it is built first and
    // destroyed last.
    CountingVna vna;
    StopMeasureHandle handle{&vna};
    std::vector<std::uint8_t> lastRequest;
};

TEST_F(VU371ServiceControlsTest, NewPowerControlReadsTheModuleDefaults)
{
    attachVu371();
    const auto c = power();
    ASSERT_TRUE(c);
    // A second request while the first pointer is held must return the same control, not a second
    // one with its own state.
    EXPECT_EQ(power(), c);
    EXPECT_TRUE(c->isAvailable());
    EXPECT_EQ(c->powerControlMode(), ControlMode::Auto);
    EXPECT_EQ(c->dacControlMode(), ControlMode::Auto);
    EXPECT_EQ(c->rfPower(), 63);
    EXPECT_EQ(c->loPower(), 20);
    EXPECT_EQ(c->dacA(), 0);
    EXPECT_EQ(c->dacB(), 4095);
    EXPECT_EQ(c->referenceGain(), 12);
    EXPECT_EQ(c->signalGain(), 12);
    EXPECT_EQ(c->dacMode(), DacMode::Separate);
    EXPECT_EQ(c->unionDac(), 0);
    EXPECT_EQ(c->maxPowerValue(), 63);
    EXPECT_EQ(c->maxDacValue(), 4095);
    EXPECT_EQ(c->availableGains(), (std::vector<std::uint8_t>{0, 6, 12, 18, 24, 30, 36, 42, 48}));
    // Neither fetching a control nor reading its values may count as a settings change.
    EXPECT_EQ(vna.take(), 0);
}

// The values lie outside what the control itself reports as limits: 200 and 70 exceed the maximum
// level 63, 5000 and 4096 exceed 4095, 7 and 49 are not in the gain list, and 9 is no named mode.
// The setters must keep them as given, so callers cannot rely on the getters for a value in range.
TEST_F(VU371ServiceControlsTest, SettersStoreUncheckedValuesAndNotifyOnce)
{
    attachVu371();
    const auto c = power();
    ASSERT_TRUE(c);
    struct Case
    {
        const char* name;
        std::function<void()> set;
        std::function<int()> get;
        int expected;
    };
    const std::vector<Case> cases{
        {"rf", [&] { c->setRfPower(200); }, [&] { return int(c->rfPower()); }, 200},
        {"lo", [&] { c->setLoPower(70); }, [&] { return int(c->loPower()); }, 70},
        {"dac a", [&] { c->setDacA(5000); }, [&] { return int(c->dacA()); }, 5000},
        {"dac b", [&] { c->setDacB(4096); }, [&] { return int(c->dacB()); }, 4096},
        {"reference gain", [&] { c->setReferenceGain(7); }, [&] { return int(c->referenceGain()); }, 7},
        {"signal gain", [&] { c->setSignalGain(49); }, [&] { return int(c->signalGain()); }, 49},
        {"power mode", [&] { c->setPowerControlMode(ControlMode::Manual); },
         [&] { return int(c->powerControlMode()); }, 1},
        {"dac mode", [&] { c->setDacControlMode(ControlMode(9)); }, [&] { return int(c->dacControlMode()); }, 9},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // The sweep takes the change left by the previous case, and the take after it discards
        // that case's count. What is counted next comes from this setter alone.
        sweepPoint(1e9); // nothing pending
        vna.take();
        k.set();
        EXPECT_EQ(k.get(), k.expected);
        EXPECT_EQ(vna.take(), 1);
    }
}

TEST_F(VU371ServiceControlsTest, UnionDacSetsBothDacsWithTwoNotifications)
{
    attachVu371();
    const auto c = power();
    ASSERT_TRUE(c);
    // The getter returns 5000 as given, but the DAC pair is computed from the code limited to
    // 4095. Stored and applied code can therefore differ.
    c->setUnionDac(5000);
    EXPECT_EQ(c->unionDac(), 5000);
    // The pair is packed into 32 bits, DAC A in the lower 16 and DAC B in the upper 16.
    const std::uint32_t pair = vu371DacPair(4095);
    EXPECT_EQ(c->dacA(), pair & 0xFFFF);
    EXPECT_EQ(c->dacB(), pair >> 16);
    // One call changes two DACs and counts twice, unlike the setters of a single value. Code that
    // listens for changes must not take the count as the number of calls.
    EXPECT_EQ(vna.take(), 2);
    // In Separate mode too, and the DAC mode stays.
    EXPECT_EQ(c->dacMode(), DacMode::Separate);
}

TEST_F(VU371ServiceControlsTest, DacModeUnionAppliesTheStoredCode)
{
    attachVu371();
    auto c = power();
    ASSERT_TRUE(c);
    // Setting the mode already in use writes no DAC and notifies nobody, so 0 and 4095 stay.
    c->setDacMode(DacMode::Separate);
    EXPECT_EQ(c->dacA(), 0);
    EXPECT_EQ(c->dacB(), 4095);
    EXPECT_EQ(vna.take(), 0);

    c->setDacMode(DacMode::Union);
    EXPECT_EQ(c->dacMode(), DacMode::Union);
    // No union code was set before, so the switch applies the stored default 0. The DAC values
    // held until then are overwritten by the pair for that code.
    const std::uint32_t pair = vu371DacPair(0);
    EXPECT_EQ(c->dacA(), pair & 0xFFFF);
    EXPECT_EQ(c->dacB(), pair >> 16);
    EXPECT_EQ(vna.take(), 2);

    sweepPoint(1e9);
    c->setDacA(1);
    vna.take();
    // Going back to Separate does not restore the values from before Union. DAC A keeps the 1
    // written while Union was active.
    c->setDacMode(DacMode::Separate);
    EXPECT_EQ(c->dacA(), 1);
    // An unknown mode is kept and acts as Separate.
    c->setDacMode(DacMode(5));
    EXPECT_EQ(c->dacMode(), DacMode(5));
    EXPECT_EQ(c->dacA(), 1);
}

TEST_F(VU371ServiceControlsTest, ManualValuesReachThePointRecords)
{
    attachVu371();
    const auto c = power();
    ASSERT_TRUE(c);
    // Auto: RF 15 in the band, LO 20, DACs 0 and 4095.
    EXPECT_EQ(fields(sweepPoint(1e9)), (PointFields{15, 20, 0, 4095}));
    // Levels and DACs have separate modes, so both must be Manual before the four values below can
    // replace the automatic ones.
    c->setPowerControlMode(ControlMode::Manual);
    c->setDacControlMode(ControlMode::Manual);
    c->setRfPower(70); // 6 bits reach the instrument
    c->setLoPower(33);
    c->setDacA(5000); // kept as 5000; its low 12 bits go out
    c->setDacB(17);
    EXPECT_EQ(c->dacA(), 5000);
    // The limits take effect in the record, not in the setters: 70 & 63 is 6, and 5000 & 0xFFF is
    // 904, while 33 and 17 fit and go out unchanged.
    EXPECT_EQ(fields(sweepPoint(1e9)), (PointFields{70 & 63, 33, 5000 & 0xFFF, 17}));
    // The sweep took the changes: nothing is pending any more.
    EXPECT_FALSE(analyzerThread.call([this] { return module().hasPendingChanges(); }));
}

TEST_F(VU371ServiceControlsTest, PowerTables)
{
    attachVu371();
    const auto c = power();
    ASSERT_TRUE(c);
    // The Table modes are chosen while no table is loaded, and the sweep after them clears the
    // pending change, so the counts below belong to the table calls.
    c->setPowerControlMode(ControlMode::Table);
    c->setDacControlMode(ControlMode::Table);
    sweepPoint(1e9);
    vna.take();

    // 12 bytes: not a table; nothing changes, nothing is notified.
    c->assignPowerCalibrationTable(std::vector<std::uint8_t>(12, 0x11));
    EXPECT_EQ(analyzerThread.call([this] { return module().powerTableRecords(); }), 0u);
    EXPECT_EQ(vna.take(), 0);
    // Without records the Table mode sends RF 63, not the 15 that Auto sends at the same
    // frequency.
    EXPECT_EQ(fields(sweepPoint(1e9)), (PointFields{63, 20, 0, 4095}));

    // 22 bytes: two records.
    std::vector<std::uint8_t> table;
    // The two records differ in level and code, so the sweeps below can tell an interpolated value
    // from one taken over from a record.
    appendPowerRecord(table, 1e9, 30, 1000);
    appendPowerRecord(table, 3e9, 40, 3000);
    c->assignPowerCalibrationTable(table);
    EXPECT_EQ(analyzerThread.call([this] { return module().powerTableRecords(); }), 2u);
    EXPECT_EQ(vna.take(), 1);
    // Both halves are cut to 12 bits, since a point record has no room for more per DAC.
    const auto pairAt = [](std::uint16_t code) {
        const std::uint32_t p = vu371DacPair(code);
        return std::pair<int, int>(int(p & 0xFFF), int((p >> 16) & 0xFFF));
    };
    {
        const auto [a, b] = pairAt(2000); // halfway between the two records' codes
        // The code is interpolated over frequency: 1000 + (2 - 1) / (3 - 1) × 2000 = 2000. The RF
        // level is not: it stays at the lower record's 30 instead of 35.
        EXPECT_EQ(fields(sweepPoint(2e9)), (PointFields{30, 20, a, b}));
    }
    {
        const auto [a, b] = pairAt(3000);
        // At the last record's own frequency its level and code apply directly.
        EXPECT_EQ(fields(sweepPoint(3e9)), (PointFields{40, 20, a, b}));
    }

    // Receiver correction tables are never used.
    c->assignReceiverCorrectionTable(std::vector<std::uint8_t>(22, 0));
    // 22 bytes would be two whole records, so it is not the length that makes this call do
    // nothing. The two power records stay in place.
    EXPECT_EQ(vna.take(), 0);
    EXPECT_EQ(analyzerThread.call([this] { return module().powerTableRecords(); }), 2u);

    // No bytes: the table is emptied, the Table modes fall back to 63/20 and 0/4095.
    c->assignPowerCalibrationTable({});
    // Zero bytes make a valid table of no records, unlike the 12 bytes above, which are not a
    // multiple of 11. That is why this call clears the table and notifies.
    EXPECT_EQ(analyzerThread.call([this] { return module().powerTableRecords(); }), 0u);
    EXPECT_EQ(vna.take(), 1);
    EXPECT_EQ(fields(sweepPoint(2e9)), (PointFields{63, 20, 0, 4095}));
}

TEST_F(VU371ServiceControlsTest, WithoutNotifierNothingIsNotified)
{
    attachVu371(false);
    const auto p = power();
    const auto s = synthesis();
    ASSERT_TRUE(p && s);
    // The setters must work with a null context: the values are stored and read back as usual, and
    // the counter is never reached.
    p->setRfPower(12);
    p->setUnionDac(100);
    s->setReferenceFrequency(100e6);
    s->setMeasureDelay(std::chrono::duration<double>(1e-3));
    EXPECT_EQ(p->rfPower(), 12);
    EXPECT_EQ(p->unionDac(), 100);
    EXPECT_EQ(s->currentReferenceFrequency(), 100e6);
    EXPECT_EQ(vna.take(), 0);
}

TEST_F(VU371ServiceControlsTest, LimitsAnswerWhileTheDeviceThreadIsBusy)
{
    attachVu371();
    const auto p = power();
    const auto s = synthesis();
    ASSERT_TRUE(p && s);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // This handler occupies the device thread until the promise is fulfilled. A limit or
    // availability query that waited for that thread would hang the test here.
    asio::post(analyzerThread.context, [released] { released.wait(); });
    EXPECT_EQ(p->maxPowerValue(), 63);
    EXPECT_EQ(p->maxDacValue(), 4095);
    EXPECT_EQ(p->availableGains().size(), 9u);
    EXPECT_TRUE(p->isAvailable());
    EXPECT_TRUE(s->isAvailable());
    // The thread is freed before the level is read, because a getter that goes through the device
    // thread could not return while it is blocked.
    release.set_value();
    EXPECT_EQ(p->rfPower(), 63);
}

TEST_F(VU371ServiceControlsTest, NewSynthesisControlReadsTheSynthesizerDefaults)
{
    attachVu371();
    const auto c = synthesis();
    ASSERT_TRUE(c);
    EXPECT_EQ(synthesis(), c);
    // The first reference is 1.28 GHz / 13, about 98.46 MHz. In both lists the first entry is the
    // one in use on a new control.
    EXPECT_EQ(c->availableReferenceFrequencies(), (std::vector<double>{1.28e9 / 13, 100e6}));
    EXPECT_EQ(c->availableIntermediateFrequencies(), (std::vector<double>{11.7e6, 14.05e6, 16.55e6, 17.9e6}));
    EXPECT_DOUBLE_EQ(c->currentReferenceFrequency(), 1.28e9 / 13);
    EXPECT_EQ(c->currentIntermediateFrequency(), 11.7e6);
    EXPECT_EQ(c->referenceMode(), vu371::ReferenceMode::Auto);
    EXPECT_EQ(c->intermediateFrequencyMode(), vu371::IntermediateFrequencyMode::Auto);
    EXPECT_DOUBLE_EQ(c->measureDelay().count(), 5e-6);
}

TEST_F(VU371ServiceControlsTest, SynthesisSettersAndNotifications)
{
    attachVu371();
    const auto c = synthesis();
    ASSERT_TRUE(c);
    // Planning a sweep is enough to take a pending change, and no record has to be sent. The take
    // after it resets the count.
    const auto settle = [this] {
        analyzerThread.call([this] {
            servicePlan(*device, {1e9}); // the sweep takes the pending change
            return 0;
        });
        vna.take();
    };
    using Delay = std::chrono::duration<double>;
    struct Case
    {
        const char* name;
        std::function<void()> act;
        int notifications;
        std::function<bool()> check;
    };
    // The cases share one control and build on each other, so their order matters: "reference of
    // no entry" expects the 100 MHz set just before it, and the refused delays expect the 0 left
    // by the negative one. A frequency has to equal a list entry, as 1 Hz beside 100 MHz is
    // refused. Modes are stored unchecked. A negative delay becomes 0, while NaN and infinity are
    // ignored.
    const std::vector<Case> cases{
        // The IF in use again: no change, no notification.
        {"same if", [&] { c->setIntermediateFrequency(11.7e6); }, 0,
         [&] { return c->currentIntermediateFrequency() == 11.7e6; }},
        // The reference in use again notifies.
        {"same reference", [&] { c->setReferenceFrequency(1.28e9 / 13); }, 1,
         [&] { return c->currentReferenceFrequency() == 1.28e9 / 13; }},
        {"reference 100 MHz", [&] { c->setReferenceFrequency(100e6); }, 1,
         [&] { return c->currentReferenceFrequency() == 100e6; }},
        {"reference of no entry", [&] { c->setReferenceFrequency(100000001); }, 0,
         [&] { return c->currentReferenceFrequency() == 100e6; }},
        {"if 16.55 MHz", [&] { c->setIntermediateFrequency(16.55e6); }, 1,
         [&] { return c->currentIntermediateFrequency() == 16.55e6; }},
        {"if of no entry", [&] { c->setIntermediateFrequency(16.56e6); }, 0,
         [&] { return c->currentIntermediateFrequency() == 16.55e6; }},
        {"reference mode 7", [&] { c->setReferenceMode(vu371::ReferenceMode(7)); }, 1,
         [&] { return c->referenceMode() == vu371::ReferenceMode(7); }},
        {"reference mode again", [&] { c->setReferenceMode(vu371::ReferenceMode(7)); }, 0,
         [&] { return c->referenceMode() == vu371::ReferenceMode(7); }},
        {"if mode manual", [&] { c->setIntermediateFrequencyMode(vu371::IntermediateFrequencyMode::Manual); }, 1,
         [&] { return c->intermediateFrequencyMode() == vu371::IntermediateFrequencyMode::Manual; }},
        {"negative delay", [&] { c->setMeasureDelay(Delay(-0.001)); }, 1,
         [&] { return c->measureDelay().count() == 0.0; }},
        {"nan delay", [&] { c->setMeasureDelay(Delay(std::numeric_limits<double>::quiet_NaN())); }, 0,
         [&] { return c->measureDelay().count() == 0.0; }},
        {"infinite delay", [&] { c->setMeasureDelay(Delay(std::numeric_limits<double>::infinity())); }, 0,
         [&] { return c->measureDelay().count() == 0.0; }},
        {"delay 1 ms", [&] { c->setMeasureDelay(Delay(0.001)); }, 1,
         [&] { return c->measureDelay().count() == 0.001; }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        settle();
        k.act();
        EXPECT_EQ(vna.take(), k.notifications);
        EXPECT_TRUE(k.check());
    }
    // While a change is pending, every setter that ends with the notification step notifies again, also for
    // the IF in use.
    c->setReferenceMode(vu371::ReferenceMode::Auto);
    // The last case left its delay change pending, as settle() runs before a case and not after
    // it. This setter still notifies.
    EXPECT_EQ(vna.take(), 1);
    c->setIntermediateFrequency(16.55e6);
    // The IF is already 16.55 MHz. In the settled state of the first case such a call was silent,
    // but here the pending change makes it notify.
    EXPECT_EQ(vna.take(), 1);
}

} // namespace
} // namespace sdk::testing
