// The registration of the service controls: the twenty entries in order, each factory asking the analyzer
// for its SDK key, the refusal of arguments that hold no analyzer, and what each factory makes for the
// analyzers of each family on the simulated USB bus.
#include "analyzer_fixture.h"

#include <dud/rigctl/sdkcalibrationcontrolhandle.h>
#include <dud/rigctl/sdkfactorycorrectioncontrol.h>
#include <dud/rigctl/sdkfilememorycontrol.h>
#include <dud/rigctl/sdkfyfactorypowercalibrationcontrol.h>
#include <dud/rigctl/sdkfyifswcalibrationcontrol.h>
#include <dud/rigctl/sdkfysynthesiscontrol.h>
#include <dud/rigctl/sdkloleakagecontrol.h>
#include <dud/rigctl/sdkmemoryoperationscontrol.h>
#include <dud/rigctl/sdkmemoryusbid.h>
#include <dud/rigctl/sdkolppowercontrol.h>
#include <dud/rigctl/sdkolpsynthesiscontrol.h>
#include <dud/rigctl/sdkpotentiometerscontrol.h>
#include <dud/rigctl/sdkserialnumbercontrol.h>
#include <dud/rigctl/sdksystemtermscontrol.h>
#include <dud/rigctl/sdktemperaturecontrol.h>
#include <dud/rigctl/sdkvi4817powercontrol.h>
#include <dud/rigctl/sdkvi4817synthesiscontrol.h>
#include <dud/rigctl/sdkvu371powercontrol.h>
#include <dud/rigctl/sdkvu371synthesiscontrol.h>

#include <sdk/calibrations/cvapowercalibrationcontroller.h>
#include <sdk/calibrations/receivercalibrationcontroller.h>
#include <sdk/vu371controls.h>

#include <array>
#include <mutex>
#include <set>
#include <vector>

namespace {

using namespace dud::devices;
using namespace dud::devices::service;
using rigctl_test::SimulatedAnalyzer;

// Checks the registry against one table: with an analyzer that offers nothing, to see which SDK
// key a factory asks for, and with simulated analyzers, to see what it makes. A row ties the key
// of a registry entry to the SDK key and to functions that test the type held in the resulting
// std::any. The row number links the table to the set of controls each model offers. Registration
// order matters, as entries are compared with rows by position. The last test goes through two of
// the made handles to the controllers behind them.
struct Row
{
    // One more than the index in kRows; it names the row in failure messages and in
    // FamilyCase::offered.
    int number;
    std::uint64_t deviceKey;
    // The key that the factory passes to sdk::IVna::control().
    std::uint64_t sdkKey;
    // Extracts the result as exactly the public type; null when that fails.
    const void* (*extractPublic)(const std::any&);
    // Extracts the result as the wrapper class; null when that fails (or the public type is the wrapper).
    const void* (*extractWrapper)(const std::any&);
    // True when the factory returns the public interface and hides the wrapper class. Only then is
    // extractWrapper set, so this must be tested before that pointer is called.
    bool exported;
};

// Instances for different types share one function type, since the pointer is returned as const
// void*; that lets the table hold them side by side.
template <class T> const void* extractAs(const std::any& made)
{
    // The pointer form of std::any_cast gives null for another type instead of throwing, and it
    // matches exactly: a shared_ptr to the wrapper is not found as a shared_ptr to its interface.
    const auto* held = std::any_cast<std::shared_ptr<T>>(&made);
    return held ? held->get() : nullptr;
}

// Typed from the table of control kinds: device-layer key, SDK key, public type, wrapper.
const std::array<Row, 20> kRows{{
    {1, 0xe85f16739b17b339, 0xf667df356df31ce4, extractAs<IFileMemoryControl>,
     extractAs<SdkFileMemoryControl>, true},
    {2, 0xc51b6fb2ae2584d2, 0x88798a0ea0bfe22b, extractAs<IPotentiometersControl>,
     extractAs<SdkPotentiometersControl>, true},
    {3, 0xec20f733872b6ac0, 0x8bba7f494ad7c259, extractAs<IUsbIdControl>, extractAs<SdkMemoryUsbId>, true},
    {4, 0x2e23977c2578988d, 0x5c028b97cc332087, extractAs<ISerialNumberControl>,
     extractAs<SdkSerialNumberControl>, true},
    {5, 0x5664961726404671, 0x5d412bfd18b02258, extractAs<IMemoryOperationsControl>,
     extractAs<SdkMemoryOperationsControl>, true},
    {6, 0xb6c338d276ce98fb, 0x7922b1012a0983af, extractAs<SdkOlpSynthesisControl>, nullptr, false},
    {7, 0x897c141e29e7e690, 0x3c96bf415fccae8a, extractAs<SdkOlpPowerControl>, nullptr, false},
    {8, 0x2b979d4013cdeecd, 0x71db0e7ec9bf38c7, extractAs<SdkVi4817SynthesisControl>, nullptr, false},
    {9, 0xdbaebee9402174ae, 0x2601fd095cf599f2, extractAs<SdkVi4817PowerControl>, nullptr, false},
    {10, 0x39ce7f28fb8c58bd, 0x33f09cc532b7707a, extractAs<SdkLoLeakageControl>, nullptr, false},
    {11, 0xeaf356a0b2ef79a5, 0x2f10ddd457c35149, extractAs<SdkVu371PowerControl>, nullptr, false},
    {12, 0x374b2cb5ef097bee, 0x53c0e0ba0de251e0, extractAs<SdkVu371SynthesisControl>, nullptr, false},
    {13, 0xa045ab34ea41df44, 0xf636764463dee854, extractAs<SdkFySynthesisControl>, nullptr, false},
    {14, 0x10b13a8fe293bf50, 0x1e7084d947290478, extractAs<ISystemTermsControl>,
     extractAs<SdkSystemTermsControl>, true},
    {15, 0x2ab54beb7022049e, 0xa8c748bb3b2c656f, extractAs<SdkFyIfswCalibrationControl>, nullptr, false},
    {16, 0xa95918a8462c534c, 0x4797d9e37c985d85, extractAs<SdkFyFactoryPowerCalibrationControl>, nullptr,
     false},
    {17, 0x1a94c41b6c234d42, 0xc425cf06760ca2b4, extractAs<SdkFactoryCorrectionControl>, nullptr, false},
    {18, 0xeba4ba7306e6b9a2, 0xddcecfebdb4f5570, extractAs<SdkTemperatureControl>, nullptr, false},
    {19, 0x6dd4c2f3a3d1aaab, 0x94a0057f903adbec, extractAs<SdkCalibrationControlHandle>, nullptr, false},
    {20, 0x0b8ee0a3ce2543ab, 0x41a4a601b7307494, extractAs<SdkCalibrationControlHandle>, nullptr, false},
}};

// An analyzer that offers no control and records the keys it is asked for.
class KeyRecordingVna : public sdk::IVna
{
public:
    // The members up to control() only give inert answers; the tests that use this class look at
    // the recorded keys.
    sdk::IMeasureFactory* measureFactory() override { return nullptr; }
    std::span<sdk::IConnector* const> connectors() override { return {}; }
    sdk::VnaProperties properties() override { return {}; }
    void connect() override {}
    void disconnect() override {}
    void addObserver(IObserver*) override {}
    void removeObserver(IObserver*) override {}
    void startMeasure(sdk::AbstractVnaMeasure*, std::function<void(std::error_code)>) override {}
    void stopMeasure() override {}
    void setRfOut(bool) override {}
    bool rfOut() override { return false; }
    float temperature() override { return 0; }
    State state() override { return State::Detached; }
    ControlState controlState() override { return ControlState::Unavailable; }
    std::uint16_t supportedFactoryCorrections() override { return 0; }
    std::uint16_t validFactoryCorrections() override { return 0; }
    sdk::DeviceId deviceId() override { return {}; }
    std::shared_ptr<sdk::IVnaControl> control(sdk::Key key) override
    {
        std::lock_guard guard(m_mutex);
        m_keys.push_back(key);
        return nullptr;
    }
    std::vector<sdk::Key> keys() const
    {
        std::lock_guard guard(m_mutex);
        return m_keys;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<sdk::Key> m_keys;
};

TEST(ControlRegistration, AddsTheTwentyEntriesInOrderEachAskingForItsSdkKey)
{
    ControlRegistry registry;
    servicecontrols::registrate(&registry);
    // The entries handed over were temporaries: the registry's copies still work here.
    const auto entries = registry.entries();
    // Must stop the test on a mismatch, as the loop indexes entries by the size of the table.
    ASSERT_EQ(entries.size(), kRows.size());
    for (std::size_t i = 0; i < kRows.size(); ++i) {
        SCOPED_TRACE(kRows[i].number);
        EXPECT_EQ(entries[i].key, kRows[i].deviceKey);
        ASSERT_TRUE(entries[i].create);
        // A new analyzer for each entry, so that keys() holds this factory's requests alone.
        KeyRecordingVna vna;
        // The cast matters: std::any stores the static type, and the factory looks for sdk::IVna*.
        // A plain &vna would be held as KeyRecordingVna* and refused before a key was asked for.
        const std::any made = entries[i].create(std::any(static_cast<sdk::IVna*>(&vna)));
        // A null control gives an empty std::any, not one that holds an empty shared_ptr.
        EXPECT_FALSE(made.has_value());
        EXPECT_EQ(vna.keys(), std::vector<sdk::Key>{kRows[i].sdkKey});
    }
}

TEST(ControlRegistration, ASecondRegistrationAddsTwentyMore)
{
    ControlRegistry registry;
    servicecontrols::registrate(&registry);
    servicecontrols::registrate(&registry);
    // Entries are appended without a check for equal keys: 20 and 20 give 40.
    EXPECT_EQ(registry.entries().size(), 2 * kRows.size());
}

TEST(ControlRegistration, ArgumentsThatHoldNoAnalyzerGiveNothing)
{
    ControlRegistry registry;
    servicecontrols::registrate(&registry);
    KeyRecordingVna vna;
    const sdk::IVna* constVna = &vna;
    // The const and the derived pointer both point at vna, yet std::any converts neither to
    // sdk::IVna*. The five arguments cover an empty std::any, a null pointer constant, two near
    // types and an unrelated one.
    const std::vector<std::pair<const char*, std::any>> arguments{
        {"nothing", std::any()},
        {"nullptr", std::any(nullptr)},
        {"const analyzer", std::any(constVna)},
        {"derived analyzer", std::any(&vna)},
        {"integer", std::any(42)},
    };
    for (const auto& entry : registry.entries()) {
        for (const auto& [name, argument] : arguments) {
            SCOPED_TRACE(name);
            std::any made;
            EXPECT_NO_THROW(made = entry.create(argument));
            EXPECT_FALSE(made.has_value());
        }
    }
    // With 20 entries and five arguments, 100 calls have left the analyzer without a request.
    EXPECT_TRUE(vna.keys().empty());
}

TEST(ControlRegistration, TypedEntryConvertsOnlyAsRvalueAndConsumesItsFactory)
{
    // Conversion moves the factory out of the typed entry, so a named entry must be given up with
    // std::move; converting it by accident does not compile.
    static_assert(
        !std::is_convertible_v<ControlRegistry::ControlEntry<sdk::IVna>&, ControlRegistry::ControlEntryBase>);
    static_assert(
        std::is_convertible_v<ControlRegistry::ControlEntry<sdk::IVna>&&, ControlRegistry::ControlEntryBase>);
    int calls = 0;
    ControlRegistry::ControlEntry<sdk::IVna> typed{7, [&calls](sdk::IVna*) -> std::any {
                                                       ++calls;
                                                       return 1;
                                                   }};
    // The typed factory takes sdk::IVna*, the base one a std::any; the conversion wraps the first
    // in the second and leaves typed.create empty.
    ControlRegistry::ControlEntryBase base = std::move(typed);
    EXPECT_EQ(base.key, 7u);
    EXPECT_FALSE(typed.create);
    KeyRecordingVna vna;
    // The argument is unwrapped for the typed factory, and its int comes back inside a std::any,
    // which any_cast<int> must name exactly.
    EXPECT_EQ(std::any_cast<int>(base.create(std::any(static_cast<sdk::IVna*>(&vna)))), 1);
    EXPECT_EQ(calls, 1);
}

// Which rows each family offers, by row number.
struct FamilyCase
{
    // Also used as the suffix of the test name, so it may hold only letters, digits and
    // underscores and must be unique.
    const char* model;
    // Row numbers from 1, not indexes. A row left out is checked too: it must give nothing.
    std::set<int> offered;
};

class FamilyFactories : public ::testing::TestWithParam<FamilyCase>
{
};

TEST_P(FamilyFactories, EachFactoryMakesAWrapperExactlyWhenTheFamilyOffersTheControl)
{
    const FamilyCase& family = GetParam();
    SimulatedAnalyzer analyzer(family.model);
    ASSERT_TRUE(analyzer.plugAndConnect());
    sdk::IVna* vna = analyzer.vna.get();
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.number);
        const std::any made = rigctl_test::makeControl(analyzer.registry, row.deviceKey, vna);
        const bool offered = family.offered.contains(row.number);
        // Checked in both directions: for qa2857 with {17, 18} the other 18 rows must come back
        // empty.
        EXPECT_EQ(made.has_value(), offered) << family.model << " row " << row.number;
        if (!offered || !made.has_value())
            continue;
        EXPECT_NE(row.extractPublic(made), nullptr);
        if (row.exported) { // held as the exported interface only
            EXPECT_EQ(row.extractWrapper(made), nullptr);
        }
        // Each call makes another wrapper.
        const std::any again = rigctl_test::makeControl(analyzer.registry, row.deviceKey, vna);
        // The first wrapper is still alive in made, so the second cannot reuse its address, and
        // different pointers mean different objects.
        EXPECT_NE(row.extractPublic(again), row.extractPublic(made));
    }
}

// Seven models give seven tests of 20 rows each; rows 17 and 18 are in every set.
INSTANTIATE_TEST_SUITE_P(Families, FamilyFactories,
                         ::testing::Values(FamilyCase{"zuvi371", {1, 2, 11, 12, 14, 17, 18, 19, 20}},
                                           FamilyCase{"vi4817", {1, 2, 8, 9, 10, 14, 17, 18, 19}},
                                           FamilyCase{"hb6382", {5, 14, 17, 18}},
                                           FamilyCase{"olp7364", {3, 4, 5, 6, 7, 14, 15, 16, 17, 18}},
                                           // Another FY model, without the Olp controls.
                                           FamilyCase{"kesh7364", {3, 4, 5, 13, 14, 17, 18}},
                                           // VedEvar: the FY controls that its device knows.
                                           FamilyCase{"jom7364", {3, 4, 5, 13, 17, 18}},
                                           // Qa: only the controls every analyzer has.
                                           FamilyCase{"qa2857", {17, 18}}),
                         [](const auto& info) { return std::string(info.param.model); });

TEST(CalibrationHandles, TheTwoCalibrationRowsReachTheReceiverAndThePowerController)
{
    SimulatedAnalyzer analyzer("zuvi371");
    ASSERT_TRUE(analyzer.plugAndConnect());
    sdk::IVna* vna = analyzer.vna.get();
    // Both rows hold the same handle type, so a mix-up of the two keys would pass the cast; the
    // dynamic casts below tell the controllers apart.
    const auto receiver = std::any_cast<std::shared_ptr<SdkCalibrationControlHandle>>(
        rigctl_test::makeControl(analyzer.registry, servicecontrols::keys::receiverCalibration, vna));
    const auto power = std::any_cast<std::shared_ptr<SdkCalibrationControlHandle>>(
        rigctl_test::makeControl(analyzer.registry, servicecontrols::keys::powerCalibration, vna));
    ASSERT_NE(receiver, power);
    const auto receiverLocked = receiver->lock();
    const auto powerLocked = power->lock();
    ASSERT_TRUE(receiverLocked);
    ASSERT_TRUE(powerLocked);
    EXPECT_NE(
        dynamic_cast<sdk::service::calibrations::ReceiverCalibrationController*>(receiverLocked.control),
        nullptr);
    EXPECT_NE(dynamic_cast<sdk::service::calibrations::CVAPowerCalibrationController*>(powerLocked.control),
              nullptr);
    // The analyzer hands out the same controllers to every caller.
    const auto direct = vna->control(sdk::service::kReceiverCalibrationKey);
    // The compared pointers must have one type: control() returns the general sdk::IVnaControl, so
    // its result is cast to the calibration interface that the handle locks.
    EXPECT_EQ(dynamic_cast<sdk::service::calibrations::ICalibrationController*>(direct.get()),
              receiverLocked.control);
}

} // namespace
