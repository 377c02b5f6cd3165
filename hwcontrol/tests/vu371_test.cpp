// The VU371 ("zuvi371"): its module functions, its controls by key, its binder against the emulated
// instrument, and the analyzer object connecting over its host link with keep-alives.
#include "asio_worker.h"
#include "familyroad_fixture.h"

#include <sdk/devicespecregistry.h>
#include <sdk/familycodes.h>
#include <sdk/familypowermodules.h>
#include <sdk/familyrequestbuilders.h>
#include <sdk/familysynthesizers.h>
#include <sdk/temperature.h>
#include <sdk/testcontrol.h>
#include <sdk/vu371controls.h>
#include <sdk/vu371device.h>

#include <asio/system_executor.hpp>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <thread>

using namespace sdk;
using namespace sdk::testing;

namespace {

// Dereferences the lookup directly, so the model has to be registered. It returns a reference
// because the tests hand its address to the factory; a test that needs other values copies it
// first.
const DeviceSpec& vu371Record()
{
    return *deviceSpecRegistry().findLatestByModel(Model("zuvi371"));
}

TEST(VU371Functions, CodePairsIfIndexAndReference)
{
    // The pair packs two 16-bit codes. At 0 the upper half is 0x0FD8 and the lower 0; at 4095 they
    // have swapped. Input above 4095, such as 0xFFFF, is held at the last entry.
    EXPECT_EQ(vu371::interpolateCodePair(0), 0x0FD80000u);
    EXPECT_EQ(vu371::interpolateCodePair(4095), 0x00000FD8u);
    EXPECT_EQ(vu371::interpolateCodePair(0xFFFF), 0x00000FD8u);
    EXPECT_EQ(vu371::codePairTable().size(), 18u);
    EXPECT_EQ(vu371::ifIndex(17.9e6), 3);
    EXPECT_EQ(vu371::ifIndex(11.7e6), 0);
    EXPECT_EQ(vu371::ifIndex(14.05e6), 1);
    // A relative error of 1e-13 must still select index 2, so frequencies that come out of a
    // calculation are matched with a tolerance, not by equality.
    EXPECT_EQ(vu371::ifIndex(16.55e6 * (1 + 1e-13)), 2);
    EXPECT_TRUE(vu371::referenceSelector(100e6));
    // 1.28e9 / 13 is about 98.46 MHz, close to the 100 MHz above but on the other side of the
    // selection.
    EXPECT_FALSE(vu371::referenceSelector(1.28e9 / 13));
    EXPECT_TRUE(approximatelyEqual(0.0, 1e-13, 1e-12));
    EXPECT_FALSE(approximatelyEqual(1.0, 1.1, 1e-12));
}

// Builds the packed table form, 11 bytes a point: the frequency as a double in bytes 0 to 7, a
// zero in byte 8, and the code in bytes 9 and 10, low byte first. Code 300 (0x012C) is stored as
// 2C 01.
std::vector<std::uint8_t> codeTable(std::initializer_list<std::pair<double, std::uint16_t>> points)
{
    std::vector<std::uint8_t> blob;
    for (const auto& [f, code] : points) {
        std::uint8_t point[11] = {};
        std::memcpy(point, &f, 8);
        point[9] = static_cast<std::uint8_t>(code);
        point[10] = static_cast<std::uint8_t>(code >> 8);
        blob.insert(blob.end(), point, point + 11);
    }
    return blob;
}

TEST(VU371Functions, TableCodesBetweenAndBeyondThePoints)
{
    const auto blob = codeTable({{1e9, 100}, {2e9, 300}, {3e9, 400}});
    const vu371::CodeTableView table{blob};
    // Between points the code is linear: 1.5 GHz lies halfway between 100 and 300 and gives 200,
    // and 2.5 GHz gives 350. Outside the table the nearest end point holds, so 0.5 GHz gives 100
    // and 9 GHz gives 400.
    const std::pair<double, double> cases[] = {{0.5e9, 100}, {1e9, 100},   {1.5e9, 200},
                                               {2e9, 300},   {2.5e9, 350}, {9e9, 400}};
    for (const auto& [f, code] : cases)
        EXPECT_DOUBLE_EQ(vu371::interpolateTableCode(f, table), code) << f;
    // An empty table gives 0 instead of failing.
    EXPECT_EQ(vu371::interpolateTableCode(1e9, vu371::CodeTableView{}), 0.0);
    EXPECT_TRUE(vu371::makeCodeTable(blob));
    // Twelve bytes are one point and a stray byte; a length that is not a whole number of points
    // is refused.
    EXPECT_FALSE(vu371::makeCodeTable(std::span(blob).first(12)));
}

TEST(VU371Device, ModulesControlsAndTemperatureRequester)
{
    // The service controls run their work on the device's I/O thread.
    dud::test::Worker ioThread;
    auto device = vnaDeviceFactory().createDevice(&vu371Record(), ioThread.context.get_executor());
    // The factory returns the general device type; the cast checks that the record led to this
    // class and gives access to its own members used below.
    auto* vu371 = dynamic_cast<VU371VnaUsbDevice*>(device.get());
    ASSERT_TRUE(vu371);
    EXPECT_TRUE(dynamic_cast<SynthesizerVU371*>(device->synthesizer()));
    EXPECT_TRUE(dynamic_cast<VU371ReflectPowerModule*>(device->powerModule()));
    EXPECT_TRUE(dynamic_cast<VU371RequestBuilder*>(device->requestBuilder()));
    EXPECT_EQ(device->connectors(), nullptr);
    EXPECT_EQ(device->hdrThresholdProvider(), nullptr);
    const auto& settings = vu371->vu371PowerModule()->settings();
    EXPECT_EQ(settings.levelA, 63);
    EXPECT_EQ(settings.dacHigh, 4095);

    // The power and synthesis controls and the receiver calibration answer at once; the others, the CVA power
    // calibration among them, need an I/O.
    const std::pair<Key, bool> keys[] = {
        {service::kSystemTermsControlKey, false},   {service::kVU371PowerControlKey, true},
        {service::kCvaPowerCalibrationKey, false},  {service::kVU371SynthesisControlKey, true},
        {service::kPotentiometersControlKey, false}, {service::kReceiverCalibrationKey, true},
        {service::kFileMemoryControlKey, false}};
    for (const auto& [key, available] : keys) {
        const auto first = device->requestControl(key, nullptr);
        ASSERT_TRUE(first) << std::hex << key;
        // A second request for a key must return the same object, so everyone who asks for a
        // control works on shared state.
        EXPECT_EQ(device->requestControl(key, nullptr), first) << std::hex << key;
        EXPECT_EQ(first->isAvailable(), available) << std::hex << key;
    }
    auto terms = std::dynamic_pointer_cast<service::FileMemorySystemTermsControl>(
        device->requestControl(service::kSystemTermsControlKey, nullptr));
    ASSERT_TRUE(terms);
    // The default plan is one segment of 1601 points over the full range of the device record, so
    // it follows the record if the limits change.
    ASSERT_EQ(terms->frequencyPlan().segments.size(), 1u);
    EXPECT_EQ(terms->frequencyPlan().segments[0].points, 1601);
    EXPECT_EQ(terms->frequencyPlan().segments[0].start, vu371Record().minFrequency);
    EXPECT_EQ(terms->frequencyPlan().segments[0].stop, vu371Record().maxFrequency);
    auto potentiometers = std::dynamic_pointer_cast<service::PotentiometersControlImpl>(
        device->requestControl(service::kPotentiometersControlKey, nullptr));
    ASSERT_EQ(potentiometers->potentiometers().size(), 1u);
    EXPECT_STREQ(potentiometers->potentiometers()[0].name, "Reference oscillator frequency");

    // The bridge reaches the one shared power control, which sets both DACs from the union code.
    const auto result = vu371->runOnPowerControl(1234);
    EXPECT_TRUE(result);
    EXPECT_EQ(device->requestControl(service::kVU371PowerControlKey, nullptr).get(), vu371->powerControl());
    EXPECT_EQ(vu371->powerControl()->unionDac(), 1234);
    // The DAC pair is one packed word whose lower 16 bits belong to DAC A, hence the mask.
    EXPECT_EQ(vu371->powerControl()->dacA(), vu371DacPair(1234) & 0xFFFF);

    auto sources = device->createTemperatureSources(nullptr);
    ASSERT_TRUE(sources.requester);
    EXPECT_EQ(sources.requester->interval(), std::chrono::milliseconds(1000));
    EXPECT_TRUE(sources.reader);
    // The request that asks for a temperature record.
    const auto request = device->requestBuilder()->temperatureRequest();
    // A request is 32 bytes long; only its first four are compared here.
    ASSERT_EQ(request.size(), 32u);
    EXPECT_EQ(std::vector<std::uint8_t>(request.begin(), request.begin() + 4),
              (std::vector<std::uint8_t>{0xD1, 0x00, 0xFF, 0xFF}));
}

// The power module has no document of its own: its configuration write and read succeed without a byte,
// and the test control's dump goes on to the synthesizer's document.
TEST(VU371Device, ConfigurationDumpWritesTheSynthesizerDocument)
{
    dud::test::Worker ioThread;
    auto device = vnaDeviceFactory().createDevice(&vu371Record(), ioThread.context.get_executor());
    ASSERT_TRUE(device->powerModule());
    std::stringstream document;
    EXPECT_EQ(device->powerModule()->writeConfiguration(document), std::error_code{});
    EXPECT_TRUE(document.str().empty());
    EXPECT_EQ(device->powerModule()->readConfiguration(document), std::error_code{});

    // The process id keeps test processes running at the same time out of each other's directory,
    // and the removal below clears what an earlier run with the same id may have left.
    const auto directory = std::filesystem::temp_directory_path() / ("vu371-dump-" + std::to_string(::getpid()));
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
    auto control = std::dynamic_pointer_cast<ITestControl>(device->requestControl(kTestControlKey, nullptr));
    ASSERT_TRUE(control);
    EXPECT_EQ(control->dumpConfiguration(directory.string()), std::error_code{});
    std::stringstream synthesizer;
    // Writes the document a second time, straight from the synthesizer, as the reference for the
    // dumped file. Nothing changes the device in between, so the bytes must be equal.
    ASSERT_EQ(device->synthesizer()->writeConfig(synthesizer), std::error_code{});
    std::ifstream written(directory / "synthesizer.bson", std::ios::binary);
    ASSERT_TRUE(written);
    const std::string bytes((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, synthesizer.str());
    // The power module's file is created even though the module writes no byte into it.
    EXPECT_TRUE(std::filesystem::exists(directory / "powermodule.bson"));
    std::filesystem::remove_all(directory);
}

TEST(VU371Device, AnotherModelGetsNoModules)
{
    // A copy, so that changing the model leaves the registry's record as it is for the other
    // tests.
    DeviceSpec spec = vu371Record();
    spec.model = Model("zek29");
    // Built directly instead of through the factory, which lets this class meet a model it has no
    // modules for. No I/O is started, so the system executor is enough.
    VU371VnaUsbDevice device(&spec, asio::system_executor());
    EXPECT_EQ(device.powerModule(), nullptr);
    EXPECT_EQ(device.createBinder(nullptr), nullptr);
    EXPECT_EQ(device.createReplyParser(), nullptr);
    EXPECT_FALSE(device.createTemperatureSources(nullptr).reader);
}

// Adds nothing to the base fixture; it groups the tests that run the binder alone, without the
// analyzer object and its connection states.
class VU371Binding : public SimFamilyTest
{
};

TEST_F(VU371Binding, FailedConfigurationReadIsReportedAndBindingGoesOn)
{
    attach("zuvi371", 1);
    ::testing::internal::CaptureStderr();
    const auto errors = bind();
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The power files are not read yet (vna_memory 1, one line), then the VCO calibration runs.
    EXPECT_EQ(errors, std::vector<std::error_code>{memoryError(1)});
    EXPECT_NE(err.find("Failed to read power module config: "), std::string::npos);
    const auto sent = records(4);
    ASSERT_FALSE(sent.empty());
    // Taken as a little-endian word, 0xFFFF00FB is the bytes FB 00 FF FF, the same shape as the F2
    // 00 FF FF that opens the reset record further down.
    EXPECT_EQ(sent.front(), 0xFFFF00FBu);
    EXPECT_EQ(std::ranges::count(sent, 0xFFFF00EEu), 2);
}

TEST_F(VU371Binding, FailedCleaningStopsBeforeTheConfiguration)
{
    attach("zuvi371", 1);
    // The stall hits request 0x06, the stream reset, so the very first step of the binding fails.
    analyzer->faults().add(
        {.target = FaultRule::Target::Control, .code = 0x06, .action = FaultRule::Action::Stall});
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(bind(), std::vector<std::error_code>{makeUsbErrorCode(1)});
    // Without the message and without a record, neither the configuration read nor the calibration
    // was started, unlike a failed read, which lets the binding go on.
    EXPECT_EQ(::testing::internal::GetCapturedStderr().find("Failed to read"), std::string::npos);
    EXPECT_TRUE(records(4).empty());
}

TEST_F(VU371Binding, ResetControlWritesTheControlRequestWithZero)
{
    attach("zuvi371", 1);
    EXPECT_FALSE(resetControl());
    const auto log = analyzer->log(SimUsbLogEntry::Kind::Record);
    // Exactly one record: the reset sends nothing before or after it.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].data,
              (std::vector<std::uint8_t>{0xF2, 0x00, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                         0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

class VU371Analyzer : public FamilyRoad
{
protected:
    // Hides the base start() and fixes the model, so a test chooses at most the serial number.
    void start(std::uint32_t serial = 371) { FamilyRoad::start("zuvi371", 0, serial); }
};

TEST_F(VU371Analyzer, SerialComesFromTheIdentityRequest)
{
    start(98765);
    // The serial must match the one the instrument was started with, not the default 371. The
    // request is counted with "at least one", so asking again is allowed.
    EXPECT_EQ(vna->deviceId().serialNumber, 98765u);
    EXPECT_GE(std::ranges::count_if(instrument->log(SimUsbLogEntry::Kind::Control),
                                    [](const auto& e) { return e.request == 0xE1; }),
              1);
}

TEST_F(VU371Analyzer, HostLinkKeepAlivesAndAKeepAliveFailure)
{
    start();
    // The instrument takes no requests for now: the binding waits while the link is kept alive.
    instrument->holdInput(true);
    instrument->setInputCapacity(0);
    vna->connect();
    ASSERT_TRUE(eventually([&] { return instrument->linkOpen(); }));
    ASSERT_TRUE(eventually([&] { return instrument->keepAlives() >= 2; }));
    // Two keep-alives have gone by and the state is still Connecting, so they run on their own and
    // do not wait for the binding.
    EXPECT_EQ(vna->state(), IVna::State::Connecting);
    // Every later keep-alive stalls, so it does not matter how many have gone out by now.
    instrument->faults().add({.target = FaultRule::Target::Control,
                              .code = 0xF2,
                              .when = FaultRule::When::Every,
                              .action = FaultRule::Action::Stall});
    // The lost link is reported while the binding is still blocked; the state follows only after
    // the input is released.
    ASSERT_TRUE(eventually([&] { return reported({2, get_vna_category()}); }));
    // The binding ends once the instrument takes requests again; the lost link then ends the connection.
    instrument->setInputCapacity(65536);
    instrument->holdInput(false);
    EXPECT_TRUE(eventually([&] { return vna->state() == IVna::State::Disconnected; }));
    EXPECT_NE(vna->state(), IVna::State::Connected);
}

TEST_F(VU371Analyzer, BusyAnswerRefusesTheConnection)
{
    start();
    // Turns the answer to the link request into 1, the busy answer, which surfaces here as vna
    // code 4.
    instrument->faults().add({.target = FaultRule::Target::Control,
                              .code = 0xF1,
                              .action = FaultRule::Action::Garble,
                              .data = {1}});
    vna->connect();
    ASSERT_TRUE(eventually([&] { return reported({4, get_vna_category()}); }));
    EXPECT_TRUE(eventually([&] { return vna->state() == IVna::State::Disconnected; }));
    // A refused link must not start the keep-alive timer.
    EXPECT_EQ(instrument->keepAlives(), 0);
}

TEST_F(VU371Analyzer, ConnectsWithThePowerFilesReportedUnread)
{
    start();
    vna->connect();
    // The power files are reported unread (a memory error does not end the connection); the VCO
    // calibration succeeds.
    ASSERT_TRUE(eventually([&] { return vna->state() == IVna::State::Connected; }));
    // This is the same memory code 1 that the binder test gets as its only error; here it is
    // reported and the connection still reaches Connected.
    EXPECT_TRUE(reported({1, get_vna_memory_category()}));
    EXPECT_FALSE(reported({3, get_vna_category()}));
}

} // namespace
