// The temperature wrapper over the SDK control of a simulated Vi4817.
#include "analyzer_fixture.h"

#include <dud/rigctl/sdktemperaturecontrol.h>

#include <sdk/ivnadevice.h>

#include <atomic>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using namespace dud::devices;
using namespace dud::devices::service;
using rigctl_test::SimulatedAnalyzer;

// A temperature control whose readings the test sets.
class SettableTemperatures : public sdk::ITemperatureControl
{
public:
    float temperature() const override { return device; }
    // Hands out a reference to the member, so what a caller sees through it changes with the next
    // update().
    const std::unordered_map<std::string, float>& temperatures() const override { return table; }
    // Duplicates are kept on purpose of the count: an adapter that registers twice shows up as two
    // entries.
    void addObserver(Observer* observer) override { observers.push_back(observer); }
    // Erases every entry equal to the pointer, so one call undoes repeated registrations as well.
    void removeObserver(Observer* observer) override { std::erase(observers, observer); }
    // Both values are stored before the first observer is called, because an observer may read
    // them back inside its callback. The loop walks the live list, so a callback must not add or
    // remove observers.
    void update(std::unordered_map<std::string, float> readings, float reading)
    {
        table = std::move(readings);
        device = reading;
        for (Observer* observer : observers)
            observer->temperatureChanged();
    }
    std::unordered_map<std::string, float> table;
    float device = 0;
    std::vector<Observer*> observers;
};

TEST(TemperatureWrapper, SnapshotAtConstructionSortedByNameThenASignalPerUpdate)
{
    auto sdkControl = std::make_shared<SettableTemperatures>();
    // Filled in directly, without update(), so the wrapper can only learn these readings by
    // fetching them when it is built. The map has no order of its own; the sorted order checked
    // below has to come from the wrapper.
    sdkControl->table = {{"rf", 30.5f}, {"LO", 31.0f}, {"Rf", 29.0f}, {"lo", 28.0f}};
    sdkControl->device = 33.0f;
    SdkTemperatureControl temperatures(ReacquiringControl<sdk::ITemperatureControl>(
        [sdkControl] { return sdk::ControlHandle<sdk::ITemperatureControl>(sdkControl); }));
    int heard = 0;
    QObject::connect(&temperatures, &SdkTemperatureControl::temperaturesChanged, [&] { ++heard; });
    std::vector<QString> names;
    for (const auto& module : temperatures.modulesTemperature())
        names.push_back(module.name);
    EXPECT_EQ(names, (std::vector<QString>{"LO", "Rf", "lo", "rf"}));
    EXPECT_EQ(temperatures.temperature(), 33.0);
    // Reading the modules and the temperature sends no signal.
    EXPECT_EQ(heard, 0);

    sdkControl->update({{"b", 1.0f}, {"A", 2.0f}}, 40.0f);
    EXPECT_EQ(heard, 1);
    // Two modules replace the earlier four, so an update swaps the list and does not merge into
    // it. The assertion also protects the index below.
    ASSERT_EQ(temperatures.modulesTemperature().size(), 2u);
    EXPECT_EQ(temperatures.modulesTemperature()[0].name, "A");
    EXPECT_EQ(temperatures.temperature(), 40.0);
    sdkControl->update({{"b", 1.5f}}, 41.0f);
    EXPECT_EQ(heard, 2);

    // Released: the adapter is off the control; available twice: listed once, one signal each.
    temperatures.onControlsAboutToBeReleased();
    EXPECT_TRUE(sdkControl->observers.empty());
    temperatures.onControlsAvailable();
    temperatures.onControlsAvailable();
    EXPECT_EQ(sdkControl->observers.size(), 1u);
    // Two signals came from the updates and one from each of the two onControlsAvailable() calls,
    // 2 + 2 = 4, so the release sent none.
    EXPECT_EQ(heard, 4);
    // The lookup goes by string through the meta-object code, so the result is non-null only if
    // the class makes the interface known there under this name.
    EXPECT_NE(temperatures.qt_metacast("IControlLifecycleObserver"), nullptr);
}

TEST(TemperatureWrapper, MadeForASimulatedVi4817)
{
    SimulatedAnalyzer analyzer("vi4817");
    ASSERT_TRUE(analyzer.plugAndConnect());
    const auto temperatures = std::any_cast<std::shared_ptr<SdkTemperatureControl>>(
        rigctl_test::makeControl(analyzer.registry, servicecontrols::keys::temperature, analyzer.vna.get()));
    ASSERT_TRUE(temperatures);
    const auto modules = temperatures->modulesTemperature();
    // Names are compared with the same operator< as in the tests with set readings. An empty list
    // would also pass: this checks the order, not which modules exist.
    EXPECT_TRUE(std::is_sorted(modules.begin(), modules.end(),
                               [](const auto& a, const auto& b) { return a.name < b.name; }));
    int heard = 0;
    QObject::connect(temperatures.get(), &SdkTemperatureControl::temperaturesChanged, [&] { ++heard; });
    temperatures->onControlsAvailable();
    // The connection is made after construction, so the one signal counted is that of the explicit
    // call.
    EXPECT_EQ(heard, 1);
}

TEST(TemperatureWrapper, ModuleNamesSortWithUpperCaseFirst)
{
    std::vector<QString> names{"rf", "LO", "Rf", "lo"};
    // QString's operator< compares code units, not letters as a reader would sort them: L is 76, R
    // is 82, l is 108 and r is 114, which gives LO, Rf, lo, rf. A locale-aware sort could mix the
    // cases.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<QString>{"LO", "Rf", "lo", "rf"}));
}

TEST(TemperatureWrapper, WithoutControlZeroAndNothing)
{
    SdkTemperatureControl temperatures(ReacquiringControl<sdk::ITemperatureControl>(
        [] { return sdk::ControlHandle<sdk::ITemperatureControl>(); }));
    int heard = 0;
    QObject::connect(&temperatures, &SdkTemperatureControl::temperaturesChanged, [&] { ++heard; });
    // An empty handle gives plain zero and an empty list, so callers need no check of their own
    // before reading.
    EXPECT_EQ(temperatures.temperature(), 0.0);
    EXPECT_TRUE(temperatures.modulesTemperature().empty());
    temperatures.onControlsAvailable();
    EXPECT_EQ(heard, 1); // still announced
}

} // namespace
