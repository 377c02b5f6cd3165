// The Vi4817 service synthesis parameters and the synthesis service control: a fresh set answers as its
// default set, the modes and overrides, the checks of every setter, the notifications, the per-point
// getters without allocation, and LO leakage as the simulated vi4817 sees it.
#include "servicecontrol_fixture.h"
#include "simfamily_fixture.h"

#include <dud/devices/simusb/simvi4817.h>

#include <sdk/devicespecregistry.h>
#include <sdk/loleakagecontrol.h>
#include <sdk/vi4817device.h>
#include <sdk/streamrequestbuilder.h>
#include <sdk/vi4817synthesizer.h>
#include <sdk/vi4817servicesynthesisparameters.h>
#include <sdk/vi4817synthesiscontrol.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <new>

namespace {
// Allocations made on a thread while it counts them.
thread_local bool g_countAllocations = false;
// Thread local like the switch, so threads of a fixture that allocate meanwhile cannot disturb the
// count of the measuring thread.
thread_local std::size_t g_allocations = 0;
} // namespace

// Replaces the global allocation function for the whole test program, so no other source linked
// into it may define it too. The standard array and nothrow forms forward to this one and are
// counted as well; the forms for over-aligned types do not come through here.
void* operator new(std::size_t size)
{
    if (g_countAllocations)
        ++g_allocations;
    // malloc(0) may return null, which would read as a failed allocation here, so a request for
    // zero bytes asks for one.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    // This form of operator new must never return null; callers rely on the exception.
    throw std::bad_alloc();
}
// The memory comes from malloc, so both delete forms have to hand it to free, which accepts null.
// With only one form replaced, the pairing would depend on the library's default for the other.
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace sdk::testing {
namespace {

using namespace vi4817;
using service::IVi4817SynthesisControl;
using service::Vi4817ServiceSynthesisParameters;
using Delay = std::chrono::duration<double>;

// The result of the lookup is dereferenced at once, so the registry has to know the model before
// any test here runs.
const DeviceSpec& vi4817Spec()
{
    return *deviceSpecRegistry().findLatestByModel(Model("vi4817"));
}

// Keeps the two notifications apart: a plain count for changes of any parameter, and the values
// sent with changes of the DDS switch frequency, in the order of their arrival.
struct CountingObserver : IVi4817SynthesisParameters::IWatcher::IObserver
{
    void parametersChanged() override { ++changes; }
    void ddsSwitchFreqChanged(double f) override { dds.push_back(f); }
    int changes = 0;
    std::vector<double> dds;
};

// Compares the service set with a separately built default set, point by point, so that merely
// installing the service set changes nothing in a sweep.
TEST(Vi4817ServiceSet, FreshSetAnswersAsItsDefaultSet)
{
    const Vi4817ServiceSynthesisParameters set(&vi4817Spec());
    const Vi4817DefaultSynthesisParameters defaults;
    EXPECT_TRUE(set.watcher());
    EXPECT_EQ(set.loPower(), 20);
    EXPECT_EQ(set.rfPower(1e9), 19);
    EXPECT_EQ(set.ddsSwitchFreq(), 200e6);
    EXPECT_EQ(set.measureDelay(), 20e-6);
    EXPECT_EQ(set.capacitanceRange(0), std::pair(30000.0, 40000.0));
    EXPECT_EQ(set.capacitanceRange(1), std::pair(10000.0, 20000.0));
    // Indexed by filter number, not by frequency: filter 2 starts lowest at 150 kHz, followed by
    // filter 3, filter 1 and filter 0.
    const double edges[] = {1.5e9, 715e6, 150e3, 370e6};
    for (int filter = 0; filter < 4; ++filter)
        EXPECT_EQ(set.rfFilterFrom(filter), edges[filter]) << filter;
    // The points lie on and around the edges where answers switch: 150 kHz, the 200 MHz DDS switch
    // frequency with 199 MHz just below it, 371 MHz just above the edge of filter 3, and 1.5 GHz.
    for (double f : {100e3, 150e3, 1e6, 199e6, 200e6, 371e6, 1e9, 1.5e9, 3e9, 8.5e9}) {
        SCOPED_TRACE(f);
        EXPECT_EQ(set.rfPower(f), defaults.rfPower(f));
        EXPECT_EQ(set.sourceFrequency(f), f);
        EXPECT_EQ(set.ifFrequency(f), defaults.ifFrequency(f));
        // The reference choice depends on the IF as well, so each set is asked with the IF it gave
        // itself.
        EXPECT_EQ(set.referenceIndexFor(f, set.ifFrequency(f)), defaults.referenceIndexFor(f, defaults.ifFrequency(f)));
    }
    EXPECT_EQ(set.fixedRfPower(), 20);
    EXPECT_EQ(set.selectedIf(), 0);
    EXPECT_FALSE(set.selectedRfFilter());
    EXPECT_FALSE(set.loLeakageMode());
    EXPECT_TRUE(std::ranges::equal(set.rfPowerRangeTable(), Vi4817ServiceSynthesisParameters::rfPowerDefaultRangeTable()));
    // The order is part of the contract, because the selected IF is an index into this list: 0
    // means 12.9 MHz and 3 means 18.5 MHz.
    EXPECT_TRUE(std::ranges::equal(Vi4817ServiceSynthesisParameters::supportedIfs(),
                                   std::vector<double>{12.9e6, 13.2e6, 18.6e6, 18.5e6}));
}

// The steps share one set and build on each other: the manual IF chosen early is still in force
// when LO leakage is switched on and off, so the order of the blocks matters.
TEST(Vi4817ServiceSet, ModesAndOverrides)
{
    Vi4817ServiceSynthesisParameters set(&vi4817Spec());
    CountingObserver observer;
    set.watcher()->addObserver(&observer);
    const Vi4817DefaultSynthesisParameters defaults;

    // Power table mode over the default rows.
    set.setRfPowerMode(RfPowerMode::Table);
    // A frequency takes the power of the highest row that starts at or below it. 1.5 GHz lies
    // exactly on row 0 and gives 14, 1 GHz falls to row 1 with 19, and 150 kHz lies exactly on the
    // last row with 31.
    const std::pair<double, int> bands[] = {{1.5e9, 14}, {1e9, 19}, {150e3, 31}};
    for (const auto& [f, code] : bands)
        EXPECT_EQ(set.rfPower(f), code) << f;
    // 100 kHz lies below the lowest row at 150 kHz, so no row applies and the answer falls back to
    // that of the default set.
    EXPECT_EQ(set.rfPower(100e3), defaults.rfPower(100e3));
    set.setRfPowerMode(RfPowerMode::Fixed);
    set.setRfPower(33);
    EXPECT_EQ(set.rfPower(1e9), 33);

    // IF: index 4 and -1 ignored; Manual with index 3.
    set.setSelectedIf(4);
    set.setSelectedIf(-1);
    EXPECT_EQ(set.selectedIf(), 0);
    // The index is only stored here; it takes effect once the mode is Manual. From then on it
    // holds at every frequency, also where the default plan would pick another IF.
    set.setSelectedIf(3);
    set.setIfMode(IfMode::Manual);
    for (double f : {1e6, 1e9, 8e9})
        EXPECT_EQ(set.ifFrequency(f), 18.5e6) << f;

    // LO leakage over every point, whatever the IF mode; off again restores the answers.
    set.setLoLeakageMode(true);
    for (double f : {1e6, 1e9, 8e9}) {
        SCOPED_TRACE(f);
        // Leakage mode outranks the other settings: the source is asked for 0 Hz, and the IF is
        // 18.6 MHz although the manual selection still says 18.5 MHz.
        EXPECT_EQ(set.sourceFrequency(f), 0.0);
        EXPECT_EQ(set.ifFrequency(f), 18.6e6);
        EXPECT_EQ(set.referenceIndexFor(f, 18.6e6), 3);
    }
    set.setLoLeakageMode(false);
    EXPECT_EQ(set.sourceFrequency(1e9), 1e9);
    // The manual 18.5 MHz is back without being set again, so leakage mode must cover the stored
    // mode and index and not overwrite them.
    EXPECT_EQ(set.ifFrequency(1e9), 18.5e6);

    // Capacitors.
    set.setCapacitanceMode(Capacitor::First, CapacitorMode::Manual);
    // No range was stored for this capacitor, so entering Manual starts from the default range and
    // not from an empty one.
    EXPECT_EQ(set.capacitanceRange(0), std::pair(30000.0, 40000.0));
    set.setCapacitanceMode(Capacitor::Second, CapacitorMode::Off);
    EXPECT_FALSE(set.capacitanceRange(1));
    set.setCapacitanceMode(Capacitor::Second, CapacitorMode::On);
    // Off gives no range at all, while On gives the full frequency range of the model, so the
    // capacitor is in band at every point.
    EXPECT_EQ(set.capacitanceRange(1), std::pair(vi4817Spec().minFrequency, vi4817Spec().maxFrequency));
    // Stored while the mode is still On; the switch to Manual that follows has to bring out this
    // range.
    set.setCapacitanceRange(Capacitor::Second, {1e6, 2e6});
    set.setCapacitanceMode(Capacitor::Second, CapacitorMode::Manual);
    EXPECT_EQ(set.capacitanceRange(1), std::pair(1e6, 2e6)); // no seeding over a stored range
    // There are only the capacitors 0 and 1. Numbers beyond them must neither store anything nor
    // notify.
    const int before = observer.changes;
    set.setCapacitanceMode(Capacitor(2), CapacitorMode::Manual);
    set.setCapacitanceRange(Capacitor(5), {1, 2});
    EXPECT_EQ(observer.changes, before);

    // Filters: Selected without a selection gives none; with Filter2 only that one.
    set.setRfFilterMode(FilterMode::Selected);
    for (int filter = 0; filter < 4; ++filter)
        EXPECT_FALSE(set.rfFilterFrom(filter)) << filter;
    set.setSelectedRfFilter(RfFilter::Filter2);
    // In Selected mode the chosen filter counts from the minimum frequency of the model, whatever
    // its own edge, and the other three give no value.
    for (int filter = 0; filter < 4; ++filter)
        EXPECT_EQ(set.rfFilterFrom(filter), filter == 2 ? std::optional(vi4817Spec().minFrequency) : std::nullopt);
    set.setRfFilterMode(FilterMode::Manual);
    set.setRfFilterFrom(RfFilter::Filter1, 700e6);
    // Filter numbers end at 3. Setting number 9 is ignored, and asking for it below gives no value
    // instead of reading past the stored edges.
    set.setRfFilterFrom(RfFilter(9), 1.0);
    EXPECT_EQ(set.rfFilterFrom(1), 700e6);
    EXPECT_FALSE(set.rfFilterFrom(9));
    // The observer is declared after the set and so dies before it; the watcher must not keep its
    // address beyond that.
    set.watcher()->removeObserver(&observer);
}

TEST(Vi4817ServiceSet, SetterChecksAndNotifications)
{
    Vi4817ServiceSynthesisParameters set(&vi4817Spec());
    CountingObserver observer;
    set.watcher()->addObserver(&observer);
    // If the second registration counted, each change would arrive twice and every expected count
    // below would be off by a factor of two.
    set.watcher()->addObserver(&observer); // kept once
    const double minimum = vi4817Spec().minFrequency;
    const double maximum = vi4817Spec().maxFrequency;
    // NaN compares false with everything, so a check that only refuses values below a minimum or
    // above a maximum would let it pass. The NaN cases hold the setters to refusing it.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // One setter call, the number of change notifications it must cause, and the state that must
    // hold afterwards.
    struct Case
    {
        const char* name;
        std::function<void()> act;
        int changes;
        std::function<bool()> check;
    };
    // The cases run in order on one set, so each starts from what the earlier ones left. Power
    // codes end at 63. Setting LO power 20 or DDS 200 MHz, the defaults, drops the override and
    // notifies even when there was none, while repeating another value is silent. Band rows must
    // stay in falling order: row 0 refuses 700 MHz, which is below row 1, but takes 2 GHz. The
    // delay limit of 0.065535 s is 65535 whole microseconds; a stored delay leaves measureDelay()
    // at 20 us until the mode is Manual.
    const std::vector<Case> cases{
        {"lo 64", [&] { set.setLoPower(64); }, 0, [&] { return set.loPower() == 20; }},
        {"lo 63 passes", [&] { set.setLoPower(63); }, 1, [&] { return set.loPower() == 63; }},
        {"lo 40", [&] { set.setLoPower(40); }, 1, [&] { return set.loPower() == 40; }},
        {"lo 40 again", [&] { set.setLoPower(40); }, 0, [&] { return set.loPower() == 40; }},
        {"lo 20 removes", [&] { set.setLoPower(20); }, 1, [&] { return set.loPower() == 20; }},
        {"lo 20 without override notifies", [&] { set.setLoPower(20); }, 1, [&] { return set.loPower() == 20; }},
        {"rf 64", [&] { set.setRfPower(64); }, 0, [&] { return set.fixedRfPower() == 20; }},
        {"rf same", [&] { set.setRfPower(20); }, 0, [&] { return set.fixedRfPower() == 20; }},
        {"band 4 at 200 MHz", [&] { set.setRfPowerRangeFrequency(4, 200e6); }, 0,
         [&] { return set.rfPowerRangeTable()[4].frequency == 150e3; }},
        {"band 4 at 100 kHz", [&] { set.setRfPowerRangeFrequency(4, 100e3); }, 1,
         [&] { return set.rfPowerRangeTable()[4].frequency == 100e3; }},
        {"band 5", [&] { set.setRfPowerRangeFrequency(5, 1); }, 0, [&] { return true; }},
        {"band 0 below band 1", [&] { set.setRfPowerRangeFrequency(0, 700e6); }, 0,
         [&] { return set.rfPowerRangeTable()[0].frequency == 1.5e9; }},
        {"band 0 at 2 GHz", [&] { set.setRfPowerRangeFrequency(0, 2e9); }, 1,
         [&] { return set.rfPowerRangeTable()[0].frequency == 2e9; }},
        {"band -1", [&] { set.setRfPowerRangeFrequency(-1, 1e9); }, 0, [&] { return true; }},
        {"band NaN", [&] { set.setRfPowerRangeFrequency(2, nan); }, 0,
         [&] { return set.rfPowerRangeTable()[2].frequency == 370e6; }},
        {"band power 64", [&] { set.setRfPowerRangePower(1, 64); }, 0,
         [&] { return set.rfPowerRangeTable()[1].power == 19; }},
        {"band power 7", [&] { set.setRfPowerRangePower(1, 7); }, 1,
         [&] { return set.rfPowerRangeTable()[1].power == 7; }},
        {"dds below minimum", [&] { set.setDdsSwitchFreq(minimum / 2); }, 0,
         [&] { return set.ddsSwitchFreq() == 200e6; }},
        {"dds above maximum", [&] { set.setDdsSwitchFreq(maximum * 2); }, 0,
         [&] { return set.ddsSwitchFreq() == 200e6; }},
        {"dds NaN", [&] { set.setDdsSwitchFreq(nan); }, 0, [&] { return set.ddsSwitchFreq() == 200e6; }},
        {"dds default without override notifies", [&] { set.setDdsSwitchFreq(200e6); }, 1,
         [&] { return set.ddsSwitchFreq() == 200e6; }},
        {"dds minimum", [&] { set.setDdsSwitchFreq(minimum); }, 1,
         [&] { return set.ddsSwitchFreq() == minimum; }},
        {"dds minimum again", [&] { set.setDdsSwitchFreq(minimum); }, 0,
         [&] { return set.ddsSwitchFreq() == minimum; }},
        {"delay 0.065535", [&] { set.setMeasureDelay(Delay(0.065535)); }, 1,
         [&] { return set.serviceMeasureDelay().count() == 0.065535 && set.measureDelay() == 20e-6; }},
        {"delay 0.0655351", [&] { set.setMeasureDelay(Delay(0.0655351)); }, 0,
         [&] { return set.serviceMeasureDelay().count() == 0.065535; }},
        {"delay -1 us", [&] { set.setMeasureDelay(Delay(-1e-6)); }, 0,
         [&] { return set.serviceMeasureDelay().count() == 0.065535; }},
        {"delay NaN", [&] { set.setMeasureDelay(Delay(nan)); }, 0,
         [&] { return set.serviceMeasureDelay().count() == 0.065535; }},
        {"delay manual", [&] { set.setDelayMode(DelayMode::Manual); }, 1,
         [&] { return set.measureDelay() == 0.065535; }},
        {"same mode", [&] { set.setDelayMode(DelayMode::Manual); }, 0, [&] { return true; }},
        {"unknown mode kept", [&] { set.setIfMode(IfMode(9)); }, 1, [&] { return set.ifMode() == IfMode(9); }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // The count runs on through all cases, so only the difference around the call belongs to
        // this one.
        const int before = observer.changes;
        k.act();
        EXPECT_EQ(observer.changes - before, k.changes);
        EXPECT_TRUE(k.check());
    }
    // The DDS switch frequency in effect went out before each change of it.
    EXPECT_EQ(observer.dds, (std::vector<double>{200e6, minimum}));
    set.watcher()->removeObserver(&observer);
    const int removed = observer.changes;
    // A real change, from 20 to 1, that would have notified; an unchanged count therefore shows
    // that the observer is gone. One removal is enough although it was added twice.
    set.setRfPower(1);
    EXPECT_EQ(observer.changes, removed);
}

// These getters are asked for each point of a sweep, so they must work from stored data without
// touching the heap.
TEST(Vi4817ServiceSet, PerPointGettersAllocateNothing)
{
    Vi4817ServiceSynthesisParameters set(&vi4817Spec());
    // Manual filters and the power table make the getters read the stored values instead of only
    // the defaults.
    set.setRfFilterMode(FilterMode::Manual);
    set.setRfPowerMode(RfPowerMode::Table);
    // Collects every result so that the calls cannot be optimised away; its value means nothing
    // beyond being non-zero.
    std::uint64_t sink = 0;
    g_allocations = 0;
    g_countAllocations = true;
    for (int i = 0; i <= 10000; ++i) {
        // Runs from 100 kHz to 8.5001 GHz in steps of 850 kHz, crossing the band and filter edges
        // on the way.
        const double f = 100e3 + i * 850e3;
        sink += set.rfPower(f);
        sink += static_cast<std::uint64_t>(set.sourceFrequency(f));
        sink += static_cast<std::uint64_t>(set.ifFrequency(f));
        sink += set.referenceIndexFor(f, 18.6e6);
        // The masks alternate between the two capacitors and cycle through the four filters, so
        // every index is asked many times.
        sink += set.capacitanceRange(i & 1).has_value();
        sink += set.rfFilterFrom(i & 3).has_value();
    }
    // Counting stops before the checks, because the test framework may allocate on this thread
    // itself.
    g_countAllocations = false;
    EXPECT_EQ(g_allocations, 0u);
    EXPECT_NE(sink, 0u);
}

// The control on a simulated vi4817.
class Vi4817SynthesisControlTest : public SimFamilyTest
{
protected:
    void SetUp() override
    {
        SimFamilyTest::SetUp();
        sim = dud::devices::simusb::SimVi4817::create(4817);
        attach(sim);
        // The modules context is set on the analyzer thread and before the control is requested,
        // so that the control's notifications can reach the counting VNA through the handle.
        analyzerThread.call([this] {
            device->setModulesContext(&handle);
            return 0;
        });
        control = controlOf<IVi4817SynthesisControl>(service::kVi4817SynthesisControlKey, nullptr);
        // A fatal failure in SetUp keeps the test body from running, so the tests may use the
        // control without checking it.
        ASSERT_TRUE(control);
    }
    void TearDown() override
    {
        // Released before the base class tears down, so that the fixture does not hold the control
        // beyond that.
        control.reset();
        SimFamilyTest::TearDown();
    }
    // Sends one sweep point through the whole path: a service plan for the frequency, the device's
    // request builder, the write over the simulated bus, and then the record the simulator made of
    // it. The result is empty if the simulator has seen no point.
    std::optional<dud::devices::simusb::SimVi4817::Point> sweepPoint(double f)
    {
        std::vector<std::uint8_t> bytes;
        analyzerThread.call([this, f, &bytes] {
            const SweepPlan plan = servicePlan(*device, {f});
            const RequestSpan r = device->requestBuilder()->pointRequest({0, 0, 0, 0, &plan});
            // The plan is local to this call, so the request bytes are copied out before it
            // returns.
            bytes.assign(r.begin(), r.end());
            return 0;
        });
        EXPECT_FALSE(analyzerThread.run(noting->write(bytes)).error);
        bus.sync();
        return sim->received().lastPoint;
    }

    std::shared_ptr<dud::devices::simusb::SimVi4817> sim;
    CountingVna vna;
    // Keeps the address of the VNA, which therefore has to be declared before it; the control
    // comes last and is destroyed first.
    StopMeasureHandle handle{&vna};
    std::shared_ptr<IVi4817SynthesisControl> control;
};

TEST_F(Vi4817SynthesisControlTest, FreshDeviceAndTheInstalledSet)
{
    auto& c = *control;
    EXPECT_TRUE(c.isAvailable());
    // A second request must return the same object, so that all users share one set of parameters.
    EXPECT_EQ(analyzerThread.call([this] { return device->requestControl(service::kVi4817SynthesisControlKey, nullptr); }),
              control);
    // The synthesizer works from the service set now.
    EXPECT_TRUE(analyzerThread.call([this] {
        // The pointer cast yields null for another parameter type and so decides the check, while
        // the reference cast around the synthesizer would throw if the device had a different one.
        return dynamic_cast<const Vi4817ServiceSynthesisParameters*>(
                   &dynamic_cast<Vi4817Synthesizer&>(*device->synthesizer()).parameters()) != nullptr;
    }));
    EXPECT_EQ(c.loPower(), 20);
    EXPECT_EQ(c.rfPower(), 20);
    EXPECT_EQ(c.rfPowerMode(), RfPowerMode::Default);
    EXPECT_EQ(c.ifMode(), IfMode::Default);
    EXPECT_EQ(c.capacitanceMode(Capacitor::First), CapacitorMode::Default);
    EXPECT_EQ(c.rfFilterMode(), FilterMode::Default);
    EXPECT_EQ(c.delayMode(), DelayMode::Default);
    EXPECT_EQ(c.selectedIf(), 0);
    EXPECT_FALSE(c.selectedRfFilter());
    EXPECT_FALSE(c.loLeakageMode());
    EXPECT_EQ(c.ddsSwitchFreq(), 200e6);
    EXPECT_EQ(c.measureDelay().count(), 20e-6);
    EXPECT_TRUE(std::ranges::equal(c.rfPowerRangeTable(), c.rfPowerDefaultRangeTable()));
    EXPECT_EQ(c.capacitanceRange(Capacitor::First), (Range<double>{30000, 40000}));
    EXPECT_EQ(c.supportedIfs().size(), 4u);
    // Neither the request for the control nor the getters above may notify the VNA.
    EXPECT_EQ(vna.take(), 0);
}

TEST_F(Vi4817SynthesisControlTest, OneNotificationPerRealChange)
{
    auto& c = *control;
    struct Case
    {
        const char* name;
        std::function<void()> act;
        int notifications;
    };
    // take() also clears the count, so each number belongs to its own case. Switching a capacitor
    // to Manual fills in its default range as well but still notifies once.
    const std::vector<Case> cases{
        {"lo 64", [&] { c.setLoPower(64); }, 0},
        {"lo 40", [&] { c.setLoPower(40); }, 1},
        {"lo 40 again", [&] { c.setLoPower(40); }, 0},
        {"lo 20", [&] { c.setLoPower(20); }, 1},
        {"lo 20 without override", [&] { c.setLoPower(20); }, 1},
        {"if 4", [&] { c.setSelectedIf(4); }, 0},
        {"if 3", [&] { c.setSelectedIf(3); }, 1},
        {"if manual", [&] { c.setIfMode(IfMode::Manual); }, 1},
        {"capacitor manual", [&] { c.setCapacitanceMode(Capacitor::First, CapacitorMode::Manual); }, 1},
        {"dds default", [&] { c.setDdsSwitchFreq(200e6); }, 1},
        {"dds 300 MHz", [&] { c.setDdsSwitchFreq(300e6); }, 1},
        {"dds 300 MHz again", [&] { c.setDdsSwitchFreq(300e6); }, 0},
        {"delay 0.0655351", [&] { c.setMeasureDelay(Delay(0.0655351)); }, 0},
        {"delay 1 ms", [&] { c.setMeasureDelay(Delay(0.001)); }, 1},
        {"filter mode same", [&] { c.setRfFilterMode(FilterMode::Default); }, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        k.act();
        EXPECT_EQ(vna.take(), k.notifications);
    }
    EXPECT_EQ(c.ifMode(), IfMode::Manual);
    EXPECT_EQ(c.selectedIf(), 3);
    EXPECT_EQ(c.capacitanceRange(Capacitor::First), (Range<double>{30000, 40000}));
    EXPECT_EQ(c.ddsSwitchFreq(), 300e6);
    // The DDS detector follows the set at once.
    const auto below = [this](double f) {
        return analyzerThread.call(
            [this, f] { return dynamic_cast<Vi4817Synthesizer&>(*device->synthesizer()).ddsDetector().isBelow(f); });
    };
    // The comparison is strict: 299 MHz still goes through the DDS, while exactly 300 MHz no
    // longer does.
    EXPECT_TRUE(below(299e6));
    EXPECT_FALSE(below(300e6));
}

TEST_F(Vi4817SynthesisControlTest, LoLeakageReachesTheInstrument)
{
    auto& c = *control;
    // Taken before the mode changes, as the reference for the last two checks; the test thus does
    // not depend on which IF the default plan picks at 1 GHz.
    const auto before = sweepPoint(1e9);
    ASSERT_TRUE(before);
    c.setLoLeakageMode(true);
    EXPECT_TRUE(c.loLeakageMode());
    EXPECT_EQ(vna.take(), 1);
    // One point below the 200 MHz DDS switch frequency and two above it, since the mode must hold
    // on both paths.
    for (double f : {100e6, 1e9, 5e9}) {
        SCOPED_TRACE(f);
        const auto point = sweepPoint(f);
        ASSERT_TRUE(point);
        EXPECT_EQ(point->ifCode, 2); // 18.6 MHz
        EXPECT_EQ(dud::devices::simusb::SimVi4817::ifFrequency(point->ifCode), 18.6e6);
        EXPECT_EQ(point->rf.referenceIndex, 3);
    }
    c.setLoLeakageMode(false);
    const auto after = sweepPoint(1e9);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->ifCode, before->ifCode);
    EXPECT_EQ(after->rf.referenceIndex, before->rf.referenceIndex);
}

// Starts as true, so that both the clearing on switching on and the restoring on switching off can
// be seen.
struct TestFlag : AnalyzerFlagHandle
{
    bool analyzerFlag() const override { return flag; }
    void setAnalyzerFlag(bool on) override
    {
        flag = on;
        ++writes;
    }
    bool flag = true;
    int writes = 0;
};

TEST_F(Vi4817SynthesisControlTest, LoLeakageSavesAndRestoresTheAnalyzerFlag)
{
    TestFlag flag;
    auto lo = analyzerThread.call([this, &flag] {
        // The handle has to be set before the control is requested; without one the control
        // reports itself as not available, as the next test shows.
        dynamic_cast<Vi4817VnaUsbDevice&>(*device).setFlagHandle(&flag);
        return std::dynamic_pointer_cast<service::ILoLeakageControl>(
            device->requestControl(service::kLoLeakageControlKey, nullptr));
    });
    ASSERT_TRUE(lo);
    EXPECT_TRUE(lo->isAvailable());
    EXPECT_FALSE(lo->isEnabled());
    const auto flagNow = [this, &flag] { return analyzerThread.call([&flag] { return flag.flag; }); };
    // Writes the field directly, as another user of the flag would, and on the analyzer thread
    // like the reads.
    const auto setFlag = [this, &flag](bool on) {
        analyzerThread.call([&flag, on] {
            flag.flag = on;
            return 0;
        });
    };
    struct Step
    {
        const char* name;
        std::function<void()> act;
        bool enabled;
        bool flag;
    };
    // The flag starts true. The first "on" saves true and clears it; the second "on" finds false
    // but must not save that, or "off" would give false instead of true. In the second round the
    // flag is already false when it is saved, so "off" leaves it false.
    const std::vector<Step> steps{
        {"off without on", [&] { lo->setEnabled(false); }, false, true},
        {"on saves and clears", [&] { lo->setEnabled(true); }, true, false},
        {"flag set meanwhile", [&] { setFlag(false); }, true, false},
        {"on twice keeps the first saved flag", [&] { lo->setEnabled(true); }, true, false},
        {"off restores", [&] { lo->setEnabled(false); }, false, true},
        {"flag false", [&] { setFlag(false); }, false, false},
        {"off again changes nothing", [&] { lo->setEnabled(false); }, false, false},
        {"on with the flag false", [&] { lo->setEnabled(true); }, true, false},
        {"off leaves it false", [&] { lo->setEnabled(false); }, false, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(lo->isEnabled(), step.enabled);
        // Both controls must show the same mode, since they act on one parameter set.
        EXPECT_EQ(control->loLeakageMode(), step.enabled);
        EXPECT_EQ(flagNow(), step.flag);
    }
    // Switched on through the synthesis control by another user: off sets the flag to the saved one.
    setFlag(false);
    // This goes past the leakage control, so it saves no flag. The value it holds is still the
    // false from the last "on" in the steps above, and that is what switching off writes.
    control->setLoLeakageMode(true);
    lo->setEnabled(false);
    EXPECT_FALSE(control->loLeakageMode());
    EXPECT_FALSE(flagNow()); // the flag saved when this control last switched on
    // Captured by reference so that the test's own pointer is emptied, and the control is let go
    // on the analyzer thread.
    analyzerThread.call([&lo] {
        lo.reset();
        return 0;
    });
}

TEST_F(Vi4817SynthesisControlTest, LoLeakageWithoutFlagHandle)
{
    auto lo = controlOf<service::ILoLeakageControl>(service::kLoLeakageControlKey, nullptr);
    ASSERT_TRUE(lo);
    // Not available only means that there is no flag to save and restore: switching on and off
    // below still changes the leakage mode of the shared set.
    EXPECT_FALSE(lo->isAvailable());
    lo->setEnabled(true);
    EXPECT_TRUE(lo->isEnabled());
    EXPECT_TRUE(control->loLeakageMode());
    lo->setEnabled(false);
    EXPECT_FALSE(control->loLeakageMode());
    analyzerThread.call([&lo] {
        lo.reset();
        return 0;
    });
}

} // namespace
} // namespace sdk::testing
