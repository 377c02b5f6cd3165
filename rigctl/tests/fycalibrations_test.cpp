// The FY IF-switch and factory power-calibration wrappers: saves through the SDK controls of a simulated
// olp7364 that rewrite the calibration image in the instrument's flash, the reports and their codes, and
// the observer registry across the release and return of the control.
#include "analyzer_fixture.h"
#include "event_log.h"

#include <dud/rigctl/sdkfyfactorypowercalibrationcontrol.h>
#include <dud/rigctl/sdkfyifswcalibrationcontrol.h>
#include <dud/devices/simusb/faultplan.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace dud::devices;
using namespace dud::devices::service;
using rigctl_test::SimulatedAnalyzer;
using namespace std::chrono_literals;

// What one observer heard, in order; progress reports are counted apart.
template <class Observer> class WriteReports : public Observer, public dud::test::EventLog
{
public:
    void onWriteStarted() override { add("started"); }
    void onWriteProgress(std::uint32_t percent) override
    {
        ++progressReports;
        lastPercent = percent;
    }
    void onWriteFinished() override { add("finished"); }
    void onWriteFailed(std::int32_t code) override { add("failed " + std::to_string(code)); }
    int progressReports = 0;
    std::uint32_t lastPercent = 0;
};

using PowerReports = WriteReports<SdkFyFactoryPowerCalibrationControl::Observer>;
using IfswReports = WriteReports<SdkFyIfswCalibrationControl::Observer>;

void appendLe(std::vector<std::uint8_t>& out, const void* value, std::size_t size)
{
    const auto* bytes = static_cast<const std::uint8_t*>(value);
    out.insert(out.end(), bytes, bytes + size);
}
void appendDoubleLe(std::vector<std::uint8_t>& out, double value)
{
    appendLe(out, &value, sizeof value);
}
void appendFloatLe(std::vector<std::uint8_t>& out, float value)
{
    appendLe(out, &value, sizeof value);
}
std::uint32_t word32At(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 | std::uint32_t(bytes[at + 2]) << 16 |
           std::uint32_t(bytes[at + 3]) << 24;
}

class FyCalibrationsOnOlp7364 : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(analyzer.plugAndConnect());
        sim = std::dynamic_pointer_cast<dud::devices::simusb::SimFyAnalyzer>(analyzer.instrument);
        ASSERT_TRUE(sim);
    }
    template <class Wrapper> std::shared_ptr<Wrapper> make(std::uint64_t key)
    {
        return std::any_cast<std::shared_ptr<Wrapper>>(
            rigctl_test::makeControl(analyzer.registry, key, analyzer.vna.get()));
    }
    std::vector<std::uint8_t> flash(std::uint32_t address, std::size_t size)
    {
        std::vector<std::uint8_t> bytes(size);
        sim->memory().read(address, bytes);
        return bytes;
    }

    SimulatedAnalyzer analyzer{"olp7364", 7364073};
    std::shared_ptr<dud::devices::simusb::SimFyAnalyzer> sim;
};

TEST_F(FyCalibrationsOnOlp7364, FactoryPowerSaveWritesBlockTwoOfTheImage)
{
    const auto power =
        make<SdkFyFactoryPowerCalibrationControl>(servicecontrols::keys::fyFactoryPowerCalibration);
    ASSERT_TRUE(power);

    // The plan, segment by segment as the SDK control has it.
    const auto direct = std::dynamic_pointer_cast<sdk::service::IFyFactoryPowerCalibrationControl>(
        analyzer.vna->control(sdk::service::kFyFactoryPowerCalibrationControlKey));
    ASSERT_TRUE(direct);
    const sdk::FrequencyPlan sdkPlan = direct->frequencyPlan();
    const auto plan = power->frequencyPlan();
    ASSERT_EQ(plan.segments.size(), sdkPlan.segments.size());
    ASSERT_FALSE(plan.segments.empty());
    for (std::size_t i = 0; i < plan.segments.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(plan.segments[i].start, sdkPlan.segments[i].start);
        EXPECT_EQ(plan.segments[i].stop, sdkPlan.segments[i].stop);
        EXPECT_EQ(plan.segments[i].points, sdkPlan.segments[i].points);
    }

    PowerReports reports;
    power->addObserver(&reports);
    power->addObserver(&reports); // once only
    power->addObserver(nullptr);
    SdkFyFactoryPowerCalibrationControl::PowerCalPoint point;
    point.frequency = 1022000;
    point.power = -3.5f;
    point.refLevel = 1.25f;
    point.pwrCode = 40;
    point.codeNext = 41;
    point.refNext = 2.5f;
    point.codePrev = 39;
    point.refPrev = 0.5f;
    point.refAttStep = 0.25f;
    power->saveCalibrationData(std::chrono::sys_seconds{1709647629s}, 7.0, {point});
    EXPECT_EQ(reports.waitFor(2), (std::vector<std::string>{"started", "finished"}));
    EXPECT_GT(reports.progressReports, 0);
    EXPECT_EQ(reports.lastPercent, 100u);

    // The information block's date text, and block 2 (table entry 1 of the four-block header) holding the
    // one 31-byte power-table entry: frequency in MHz, power, reference level, code, next code, next
    // reference, previous code, previous reference, attenuator step.
    const auto header = flash(0, 321);
    EXPECT_EQ(header[0], 0x55);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(header.data() + 265)), "05/03/2024 14:07:09");
    ASSERT_EQ(word32At(header, 301), 31u);
    std::vector<std::uint8_t> entry;
    appendDoubleLe(entry, 1.022);
    appendFloatLe(entry, -3.5f);
    appendFloatLe(entry, 1.25f);
    entry.push_back(40);
    entry.push_back(41);
    appendFloatLe(entry, 2.5f);
    entry.push_back(39);
    appendFloatLe(entry, 0.5f);
    appendFloatLe(entry, 0.25f);
    ASSERT_EQ(entry.size(), 31u);
    EXPECT_EQ(flash(word32At(header, 297), 31), entry);

    // A header that cannot be read: code 2 unchanged, and nothing written.
    sim->faults().add({.target = dud::devices::simusb::FaultRule::Target::Control,
                       .code = 0x03,
                       .direction = 0,
                       .action = dud::devices::simusb::FaultRule::Action::Stall});
    const auto before = flash(0, 0x2000);
    power->saveCalibrationData(std::chrono::sys_seconds{1709647629s}, 7.0, {point, point});
    EXPECT_EQ(reports.waitFor(3).back(), "failed 2");
    EXPECT_EQ(flash(0, 0x2000), before);
    power->removeObserver(&reports);

    // Removed: the next save is not heard (another observer tells when it has ended, so that the observer
    // added after it hears only the save after it).
    PowerReports between;
    power->addObserver(&between);
    power->saveCalibrationData(std::chrono::sys_seconds{1709647629s}, 7.0, {});
    EXPECT_EQ(between.waitFor(2), (std::vector<std::string>{"started", "finished"}));
    power->removeObserver(&between);
    PowerReports later;
    power->addObserver(&later);
    power->saveCalibrationData(std::chrono::sys_seconds{1709647629s}, 7.0, {});
    EXPECT_EQ(later.waitFor(2), (std::vector<std::string>{"started", "finished"}));
    EXPECT_EQ(reports.all().size(), 3u);
    power->removeObserver(&later);
}

TEST_F(FyCalibrationsOnOlp7364, IfSwitchSaveWritesBlocksThreeAndFourAndOtherCodesArriveAsZero)
{
    const auto ifsw = make<SdkFyIfswCalibrationControl>(servicecontrols::keys::fyIfswCalibration);
    ASSERT_TRUE(ifsw);
    const auto plan = ifsw->frequencyPlan();
    // 123 single points from 1 MHz, then 8 MHz to 36 MHz in 28.
    ASSERT_EQ(plan.segments.size(), 124u);
    EXPECT_EQ(plan.segments.front().start, 1e6);
    EXPECT_EQ(plan.segments.front().points, 1);
    EXPECT_EQ(plan.segments.back().start, 8e6);
    EXPECT_EQ(plan.segments.back().stop, 36e6);
    EXPECT_EQ(plan.segments.back().points, 28);

    SdkFyIfswCalibrationControl::IfswCalibrationData data;
    for (int i = 0; i < 124; ++i) {
        data.frequencies.push_back(1e6 + 1e5 * i);
        data.frequencyTable1.push_back({1.0 * i, 2.0, 3.0});
        data.frequencyTable2.push_back({4.0, 5.0 * i, 6.0});
        data.frequencyTable3.push_back({7.0, 8.0, 9.0 * i});
    }
    for (int i = 0; i < 10; ++i) {
        data.auxTable1.push_back({0.1 * i, 0.2, 0.3});
        data.auxTable2.push_back({0.4, 0.5, 0.6});
        data.auxTable3.push_back({0.7, 0.8, 0.9 * i});
    }
    IfswReports reports;
    ifsw->addObserver(&reports);
    ifsw->saveCalibrationData(data);
    EXPECT_EQ(reports.waitFor(2), (std::vector<std::string>{"started", "finished"}));

    // Blocks 3 and 4: 80-byte records (frequency in MHz, then the three tables' coefficients) and 72-byte
    // auxiliary records.
    const auto header = flash(0, 321);
    EXPECT_EQ(word32At(header, 309), 124u * 80u);
    EXPECT_EQ(word32At(header, 317), 10u * 72u);
    std::vector<std::uint8_t> first;
    for (const double v : {1.0, 0.0, 2.0, 3.0, 4.0, 0.0, 6.0, 7.0, 8.0, 0.0})
        appendDoubleLe(first, v);
    EXPECT_EQ(flash(word32At(header, 305), 80), first);
    std::vector<std::uint8_t> lastAux;
    for (const double v : {0.9, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9 * 9})
        appendDoubleLe(lastAux, v);
    EXPECT_EQ(flash(word32At(header, 313) + 9 * 72, 72), lastAux);

    // Tables shorter than their counts: the SDK's own code for it is none of 0 to 3, so it arrives as 0;
    // the flash stays as it was.
    const auto before = flash(0, 0x4000);
    data.frequencyTable2.pop_back();
    ifsw->saveCalibrationData(data);
    EXPECT_EQ(reports.waitFor(3).back(), "failed 0");
    EXPECT_EQ(flash(0, 0x4000), before);
    ifsw->removeObserver(&reports);
}

TEST(FyCalibrationWrappers, FailureCodesZeroToThreePassAndOthersBecomeZero)
{
    const std::pair<int, std::int32_t> table[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 0}, {7, 0}, {-1, 0}};
    for (const auto& [sdkCode, reported] : table) {
        SCOPED_TRACE(sdkCode);
        PowerReports power;
        SdkFyFactoryPowerCalibrationControl::SdkObserverAdapter powerAdapter(&power);
        powerAdapter.onWriteFailed(sdkCode);
        EXPECT_EQ(power.all(), std::vector<std::string>{"failed " + std::to_string(reported)});
        IfswReports ifsw;
        SdkFyIfswCalibrationControl::SdkObserverAdapter ifswAdapter(&ifsw);
        ifswAdapter.onWriteFailed(sdkCode);
        EXPECT_EQ(ifsw.all(), std::vector<std::string>{"failed " + std::to_string(reported)});
    }
    IfswReports ifsw;
    SdkFyIfswCalibrationControl::SdkObserverAdapter adapter(&ifsw);
    adapter.onWriteStarted();
    adapter.onWriteProgress(37);
    adapter.onWriteFinished();
    EXPECT_EQ(ifsw.all(), (std::vector<std::string>{"started", "finished"}));
    EXPECT_EQ(ifsw.lastPercent, 37u);
}

// An IF-switch control of the test's own that a test can take away and bring back, keeping its observer
// list as the SDK's controls do (add appends, remove takes every entry of the pointer).
class RecordingIfswControl : public sdk::service::IFyIfswCalibrationControl
{
public:
    bool isAvailable() const override { return true; }
    void addObserver(Observer* observer) override
    {
        std::lock_guard guard(mutex);
        observers.push_back(observer);
        ++adds;
    }
    void removeObserver(Observer* observer) override
    {
        std::lock_guard guard(mutex);
        std::erase(observers, observer);
        ++removes;
    }
    sdk::FrequencyPlan frequencyPlan() const override { return {{{1e6, 2e6, 3}}}; }
    void saveCalibrationData(sdk::service::IfswCalibrationData) override
    {
        std::vector<Observer*> copy;
        {
            std::lock_guard guard(mutex);
            copy = observers;
            ++saves;
        }
        for (Observer* o : copy)
            o->onWriteStarted();
    }
    std::size_t listed(Observer* observer)
    {
        std::lock_guard guard(mutex);
        return std::size_t(std::count(observers.begin(), observers.end(), observer));
    }

    std::mutex mutex;
    std::vector<Observer*> observers;
    int adds = 0;
    int removes = 0;
    int saves = 0;
};

// The analyzer's side: the control it has now, if any.
struct IfswSource
{
    std::shared_ptr<RecordingIfswControl> current;
    ReacquiringControl<sdk::service::IFyIfswCalibrationControl> reacquiring()
    {
        return ReacquiringControl<sdk::service::IFyIfswCalibrationControl>([this] {
            return sdk::ControlHandle<sdk::service::IFyIfswCalibrationControl>(
                std::static_pointer_cast<sdk::IVnaControl>(current));
        });
    }
};

TEST(FyCalibrationWrappers, ObserversFollowTheControlAcrossItsReleaseAndReturn)
{
    IfswSource source;
    source.current = std::make_shared<RecordingIfswControl>();
    auto old = source.current;
    SdkFyIfswCalibrationControl ifsw(source.reacquiring());
    IfswReports a;
    IfswReports b;
    ifsw.addObserver(&a);
    ifsw.addObserver(&a);
    ifsw.addObserver(nullptr);
    ifsw.removeObserver(&b); // never added: nothing
    EXPECT_EQ(old->listed(nullptr), 0u);
    EXPECT_EQ(old->adds, 1);
    EXPECT_EQ(old->removes, 0);

    // Released: detached once, however often it is said.
    ifsw.onControlsAboutToBeReleased();
    ifsw.onControlsAboutToBeReleased();
    EXPECT_EQ(old->removes, 1);
    EXPECT_EQ(old->listed(nullptr), 0u);
    EXPECT_TRUE(old->observers.empty());
    source.current.reset();
    old.reset();

    // Gone: no plan, a save does nothing; an observer added now waits, one removed now stays away.
    EXPECT_TRUE(ifsw.frequencyPlan().segments.empty());
    ifsw.saveCalibrationData({});
    ifsw.addObserver(&b);
    IfswReports c;
    ifsw.addObserver(&c);
    ifsw.removeObserver(&c);
    ifsw.onControlsAboutToBeReleased();
    ifsw.onControlsAvailable();

    // Back: every registered observer attached once, however often it is said.
    source.current = std::make_shared<RecordingIfswControl>();
    ifsw.onControlsAvailable();
    ifsw.onControlsAvailable();
    EXPECT_EQ(source.current->adds, 2);
    ifsw.saveCalibrationData({});
    EXPECT_EQ(source.current->saves, 1);
    EXPECT_EQ(a.all(), std::vector<std::string>{"started"});
    EXPECT_EQ(b.all(), std::vector<std::string>{"started"});
    EXPECT_TRUE(c.all().empty());
    ASSERT_EQ(ifsw.frequencyPlan().segments.size(), 1u);
    EXPECT_EQ(ifsw.frequencyPlan().segments[0].points, 3);
}

TEST(FyCalibrationWrappers, AControlGoneUnannouncedIsFollowedOnAvailable)
{
    IfswSource source;
    source.current = std::make_shared<RecordingIfswControl>();
    IfswReports reports;
    {
        SdkFyIfswCalibrationControl ifsw(source.reacquiring());
        ifsw.addObserver(&reports);
        // The old control went before its release could be announced: the announcement finds nothing...
        source.current.reset();
        ifsw.onControlsAboutToBeReleased();
        // ...and the new control still hears the observer once it is available.
        source.current = std::make_shared<RecordingIfswControl>();
        ifsw.onControlsAvailable();
        ifsw.onControlsAvailable();
        EXPECT_EQ(source.current->observers.size(), 1u);
        ifsw.saveCalibrationData({});
        EXPECT_EQ(reports.all(), std::vector<std::string>{"started"});
    }
    // The wrapper took its adapter off the control when it went: the control reports to no freed object.
    EXPECT_TRUE(source.current->observers.empty());
}

TEST(FyCalibrationWrappers, WithoutControlNothingIsSavedOrReported)
{
    SdkFyFactoryPowerCalibrationControl power(
        ReacquiringControl<sdk::service::IFyFactoryPowerCalibrationControl>(
            [] { return sdk::ControlHandle<sdk::service::IFyFactoryPowerCalibrationControl>(); }));
    PowerReports reports;
    power.addObserver(&reports);
    EXPECT_TRUE(power.frequencyPlan().segments.empty());
    power.saveCalibrationData(std::chrono::sys_seconds{1s}, 1.0, {{}, {}});
    power.onControlsAboutToBeReleased();
    power.onControlsAvailable();
    power.removeObserver(&reports);
    EXPECT_TRUE(reports.all().empty());
}

} // namespace
