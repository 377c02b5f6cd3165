// The reflectometer family through the device factory and against the emulated "zek29", "zek625", "zek703"
// and "zuvi73": modules by model and revision, the control I/O, the serial record and both binders.
#include "modelrecords.h"
#include "simfamily_fixture.h"

#include <sdk/connectors.h>
#include <sdk/devicespecregistry.h>
#include <sdk/familypowermodules.h>
#include <sdk/familyreplyparsers.h>
#include <sdk/familyrequestbuilders.h>
#include <sdk/familysynthesizers.h>
#include <sdk/reflectconnectors.h>
#include <sdk/reflectometerbinders.h>
#include <sdk/vnausbdevicereflectometer.h>
#include <sdk/usb/usbtypes.h>
#include <sdk/wd73synthesizer.h>

#include <dud/devices/simusb/reflectfactoryimage.h>

#include <asio/system_executor.hpp>

#include <chrono>
#include <cstring>

using namespace sdk;
using namespace sdk::testing;

namespace {

// Gives the message of the runtime_error the factory throws for this spec, or an empty string when
// a device was made. An exception not derived from runtime_error passes through and fails the
// calling test.
std::string thrownBy(const DeviceSpec& spec)
{
    try {
        vnaDeviceFactory().createDevice(&spec, asio::system_executor());
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return {};
}

// The factory's choices are checked by dynamic_cast on what the device returns: a null result
// means another class was built for that model and revision. No bus is involved, so the devices
// are never connected here.
TEST(ReflectometerDevice, ModulesByModelAndRevision)
{
    const auto make = [&](const char* model, int revision) {
        return vnaDeviceFactory().createDevice(&modelRecord(model, revision), asio::system_executor());
    };
    using H17 = H29ReflectPowerModule<WD29PowerCalPoint, H17Header>;
    using H29 = H29ReflectPowerModule<WD29PowerCalPoint, H29Header>;
    using H29v2 = H29ReflectPowerModule<H29v2PowerCalPoint, H29Header>;
    {
        // The device is kept in a variable because several raw pointers taken from it are
        // examined. The one-line checks below do with a temporary, which lives until the end of
        // its full expression and so outlasts the cast.
        auto d = make("zek29", 1);
        EXPECT_TRUE(dynamic_cast<H17*>(d->powerModule()));
        EXPECT_TRUE(dynamic_cast<SynthesizerH29*>(d->synthesizer()));
        EXPECT_TRUE(dynamic_cast<H29RequestBuilder*>(d->requestBuilder()));
        EXPECT_TRUE(dynamic_cast<ReflectConnectors*>(d->connectors()));
    }
    // Revisions 2 and 3 share the header type and differ in the calibration point type, while
    // revision 1 shares the point type with revision 2 and has a header type of its own.
    EXPECT_TRUE(dynamic_cast<H29*>(make("zek29", 2)->powerModule()));
    EXPECT_TRUE(dynamic_cast<H29v2*>(make("zek29", 3)->powerModule()));
    for (int revision : {2, 3}) {
        auto d = make("zek625", revision);
        EXPECT_TRUE(dynamic_cast<H625ReflectPowerModule<H625PowerItem>*>(d->powerModule()));
        EXPECT_TRUE(dynamic_cast<H625RequestBuilder*>(d->requestBuilder()));
        EXPECT_TRUE(dynamic_cast<ReflectConnectors*>(d->connectors()));
    }
    for (const char* model : {"zek703", "zuvi486d"}) {
        auto d = make(model, 1);
        EXPECT_TRUE(dynamic_cast<SynthesizerH703*>(d->synthesizer()));
        EXPECT_TRUE(dynamic_cast<H703ReflectPowerModule*>(d->powerModule()));
        EXPECT_TRUE(dynamic_cast<H703RequestBuilder*>(d->requestBuilder()));
        EXPECT_TRUE(d->connectors());
    }
    // These two models have no connectors object, so a caller must be ready for a null pointer
    // from connectors().
    for (const char* model : {"zuvi2", "zuvi73"}) {
        auto d = make(model, 1);
        EXPECT_EQ(d->connectors(), nullptr) << model;
        EXPECT_TRUE(dynamic_cast<Wd73Synthesizer*>(d->synthesizer()));
        EXPECT_TRUE(dynamic_cast<Wd73PowerModule*>(d->powerModule()));
        EXPECT_TRUE(dynamic_cast<Wd73ReplyParser*>(d->createReplyParser().get()));
    }
    EXPECT_TRUE(dynamic_cast<ReflectReplyStreamParser*>(make("zek29", 2)->createReplyParser().get()));
    // The family adds no controls: the temperature control names its one sensor "Temperature".
    EXPECT_TRUE(make("zek29", 1)->requestControl(kTemperatureControlKey, nullptr));
}

TEST(ReflectometerDevice, UnknownRevisionsAreRefusedWithoutADevice)
{
    // 0 and 4 lie just outside the zek29 revisions 1 to 3 that the test above builds. The record
    // is copied before its revision is changed, so the shared model record stays as it is for
    // other tests.
    for (int revision : {0, 4}) {
        DeviceSpec spec = modelRecord("zek29", 1);
        spec.hardwareRevision = revision;
        EXPECT_EQ(thrownBy(spec), "Unsupported hardware revision for zek29");
    }
    // The zek625 starts at revision 2, so 1 is refused here although it is valid for the zek29.
    // The message carries H625 and not the model name.
    for (int revision : {1, 4}) {
        DeviceSpec spec = modelRecord("zek625", 2);
        spec.hardwareRevision = revision;
        EXPECT_EQ(thrownBy(spec), "Unsupported hardware revision for H625");
    }
    // The counterpart of the refusals: a supported revision throws nothing, which thrownBy shows
    // as an empty string.
    EXPECT_EQ(thrownBy(modelRecord("zek625", 3)), "");
}

TEST(ReflectometerDevice, BinderKindsByModel)
{
    // The zek625 and the zek29 get the same binder class and differ in the control I/O inside it;
    // the zek703 gets a binder class of its own.
    auto h625 = vnaDeviceFactory().createDevice(&modelRecord("zek625", 3), asio::system_executor());
    auto binder = h625->createBinder(nullptr);
    auto* reflect = dynamic_cast<ReflectometerDeviceBinder*>(binder.get());
    ASSERT_TRUE(reflect);
    EXPECT_TRUE(dynamic_cast<H625ControlUsbIo*>(reflect->controlIo()));
    auto h703 = vnaDeviceFactory().createDevice(&modelRecord("zek703", 2), asio::system_executor());
    EXPECT_TRUE(dynamic_cast<H703DeviceBinder*>(h703->createBinder(nullptr).get()));
    auto h29 = vnaDeviceFactory().createDevice(&modelRecord("zek29", 1), asio::system_executor());
    // Assigning here destroys the zek625's binder, so the earlier reflect pointer dangles until
    // the next line sets it again.
    binder = h29->createBinder(nullptr);
    reflect = dynamic_cast<ReflectometerDeviceBinder*>(binder.get());
    ASSERT_TRUE(reflect);
    EXPECT_TRUE(dynamic_cast<ReflectometerControlUsbIo*>(reflect->controlIo()));
}

using Packet = std::array<std::uint8_t, 8>;

// Runs the switch sequences on the analyzer's thread and reads back from the instrument's log what
// reached it.
class ReflectControl : public SimFamilyTest
{
protected:
    // Takes the base class, so the same helper drives the one-byte control of the zek29 and the
    // three-byte control of the zek625. The error code is the one the awaited sequence ends with.
    std::error_code setSwitchState(BaseReflectControlUsbIo& control, bool on)
    {
        return analyzerThread.run(control.setSwitchState(on));
    }
    // The setup packets of the vendor requests with this code that reached the instrument, as the bus
    // carries them.
    std::vector<Packet> setupPackets(std::uint8_t request) const
    {
        std::vector<Packet> packets;
        for (const auto& e : analyzer->log(SimUsbLogEntry::Kind::Control)) {
            if (e.request != request)
                continue;
            // The packet is rebuilt from the log entry: direction, request, index, value and
            // length come from the entry, type and recipient are filled in as constants. Type 2
            // (vendor) sits in bits 5 and 6, so a device-to-host request to the device begins with
            // 0x80 + 2 * 0x20 = 0xC0.
            Packet packet{};
            sdk::usb::writeSetupPacket({.direction = e.direction,
                                        .type = 2,
                                        .recipient = 0,
                                        .request = e.request,
                                        .index = e.index,
                                        .value = e.value},
                                       static_cast<std::uint16_t>(e.length), packet.data());
            packets.push_back(packet);
        }
        return packets;
    }
};

// The sequence is a read with value 0, followed by value 1 for on or 2 for off when the state read
// differs from the one wanted.
TEST_F(ReflectControl, SwitchRequestOnlyWhenTheStateDiffers)
{
    struct Case
    {
        std::uint8_t state;
        bool on;
        std::vector<int> values;
        std::uint8_t after;
    };
    // The state is compared with 1, not with zero: from state 5 a request for on still sends value
    // 1 and leaves the switch at 1. Where the state already fits, as in the first and last case,
    // the read is the only transfer.
    const Case cases[] = {{0, false, {0}, 0},
                          {1, false, {0, 2}, 0},
                          {0, true, {0, 1}, 1},
                          {5, true, {0, 1}, 1},
                          {1, true, {0}, 1}};
    attach("zek29", 2);
    ReflectometerControlUsbIo control(io.get());
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.state) << " " << c.on);
        analyzer->clearLog();
        // The state is planted anew for each case, because the case before has left the switch
        // where its own request put it.
        analyzer->setSwitchState({c.state, 0, 0});
        EXPECT_FALSE(setSwitchState(control, c.on));
        EXPECT_EQ(controlValues(0x12), c.values);
        EXPECT_EQ(analyzer->switchState()[0], c.after);
    }
    // The other reflectometers take the command in wValue, with wIndex 0 and a one-byte reply.
    analyzer->clearLog();
    analyzer->setSwitchState({1, 0, 0});
    EXPECT_FALSE(setSwitchState(control, false));
    // Words are low byte first: bytes 2 and 3 hold the value (0 for the read, then 2 for off),
    // bytes 4 and 5 the index, and bytes 6 and 7 the reply length of 1.
    EXPECT_EQ(setupPackets(0x12), (std::vector<Packet>{{0xC0, 0x12, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00},
                                                      {0xC0, 0x12, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00}}));
}

TEST_F(ReflectControl, FailedOrShortStateReads)
{
    attach("zek29", 3);
    ReflectometerControlUsbIo control(io.get());
    analyzer->setSwitchState({1, 0, 0});
    analyzer->faults().add(
        {.target = FaultRule::Target::Control, .code = 0x12, .action = FaultRule::Action::Stall});
    // The error of the read is handed to the caller unchanged, and without a known state no switch
    // request follows.
    EXPECT_EQ(setSwitchState(control, false), makeUsbErrorCode(1));
    EXPECT_EQ(controlValues(0x12), std::vector<int>{0}); // no second transfer
    // A reply without its byte is judged as off.
    analyzer->clearLog();
    analyzer->faults().add(
        {.target = FaultRule::Target::Control, .code = 0x12, .action = FaultRule::Action::Short});
    // The switch was set to 1 above, so a complete reply would have brought a second transfer with
    // value 2. With the byte missing the state counts as off, which is what was asked for, and the
    // sequence ends after the read.
    setSwitchState(control, false);
    EXPECT_EQ(controlValues(0x12), std::vector<int>{0});
}

// The zek625's commands travel in wIndex with wValue 0 and a three-byte reply; the bytes of each setup
// packet: request type, request, value (2), index (2), length (2).
TEST_F(ReflectControl, H625StateTriples)
{
    const Packet query{0xC0, 0x12, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00};
    const Packet on{0xC0, 0x12, 0x00, 0x00, 0x01, 0x00, 0x03, 0x00};
    const Packet off{0xC0, 0x12, 0x00, 0x00, 0x02, 0x00, 0x03, 0x00};
    const Packet mode3{0xC0, 0x12, 0x00, 0x00, 0x03, 0x00, 0x03, 0x00};
    const Packet mode4{0xC0, 0x12, 0x00, 0x00, 0x04, 0x00, 0x03, 0x00};
    struct Case
    {
        std::array<std::uint8_t, 3> state;
        bool on;
        std::vector<Packet> packets;
        int waits;
        std::array<std::uint8_t, 3> after;
    };
    // The first state byte is the switch. In these cases a mode request goes out when the second
    // and third bytes differ, and it is chosen by the second: 2 sends 4, 1 sends 3. Afterwards the
    // third byte equals the second. Traced for {0, 1, 2} with on wanted: request 3 gives {0, 1,
    // 1}, then request 1 gives {1, 1, 1}, with one wait after each.
    const Case cases[] = {
        {{1, 2, 1}, true, {query, mode4}, 1, {1, 2, 2}},   // mode request 4 and a wait; the switch is on already
        {{0, 1, 1}, true, {query, on}, 1, {1, 1, 1}},      // no mode request; the switch request and a wait
        {{0, 1, 2}, true, {query, mode3, on}, 2, {1, 1, 1}}, // mode request 3, then the switch request
        {{1, 1, 1}, true, {query}, 0, {1, 1, 1}},
        {{1, 1, 1}, false, {query, off}, 1, {0, 1, 1}},
    };
    attach("zek625", 3);
    H625ControlUsbIo control(io.get(), &analyzer->spec());
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.state[0]) << int(c.state[1]) << int(c.state[2]) << c.on);
        analyzer->clearLog();
        analyzer->setSwitchState(c.state);
        // The clock starts after the state has been planted, so that only the sequence itself is
        // timed.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(setSwitchState(control, c.on));
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(setupPackets(0x12), c.packets);
        EXPECT_EQ(analyzer->switchState(), c.after);
        // Only a lower bound is checked, so a slow machine cannot fail the test. The case with a
        // mode request and a switch request must take at least two scaled waits of 1000; the case
        // that needs neither has no bound.
        EXPECT_GE(elapsed, c.waits * scaledWait(1000));
    }
    // A failed read ends the sequence before any other request.
    analyzer->clearLog();
    // From this state a working read would lead to request 3 and then request 1, so a log holding
    // only the query shows that both were dropped.
    analyzer->setSwitchState({0, 1, 2});
    analyzer->faults().add(
        {.target = FaultRule::Target::Control, .code = 0x12, .action = FaultRule::Action::Error});
    EXPECT_EQ(setSwitchState(control, true), makeIoErrorCode(1));
    EXPECT_EQ(setupPackets(0x12), std::vector<Packet>{query});
}

TEST_F(ReflectControl, ControlCommandIsOneOutTransferWithoutData)
{
    attach("zek29", 3);
    ReflectometerControlUsbIo control(io.get());
    // The log is not cleared after the control object is built, so the single entry found below
    // also shows that building it sends nothing.
    EXPECT_FALSE(analyzerThread.run(sendControlCommand(control)));
    const auto controls = analyzer->log(SimUsbLogEntry::Kind::Control);
    ASSERT_EQ(controls.size(), 1u);
    EXPECT_EQ(controls[0].request, 0x0F);
    EXPECT_EQ(controls[0].direction, 1);
    EXPECT_EQ(controls[0].value, 1);
    EXPECT_EQ(controls[0].index, 0);
    EXPECT_TRUE(controls[0].data.empty());
    EXPECT_EQ(analyzer->controlCommands(), 1);
}

class ReflectSerial : public SimFamilyTest
{
protected:
    SerialNumberResult readSerial()
    {
        // The closure is a temporary and the coroutine reaches this through it. It lives until the
        // return statement has been evaluated, so run must have finished the coroutine by then.
        // The reader is a local of the coroutine and therefore outlives the read it is awaited on.
        return analyzerThread.run([this]() -> asio::awaitable<SerialNumberResult> {
            auto reader = vnaDeviceFactory().createSerialReader(io.get(), &analyzer->spec());
            co_return co_await reader->readSerialNumber();
        }());
    }
};

TEST_F(ReflectSerial, RecordAtItsModelsAddress)
{
    // 305419896 is 0x12345678: four different bytes, so a wrong byte order or offset would show in
    // the number read back.
    attach("zek29", 1, 305419896);
    const auto serial = readSerial();
    ASSERT_TRUE(serial);
    EXPECT_EQ(*serial, 0x12345678u);
    // Calling front() on an empty list is undefined, so the test stops here if no memory was read.
    ASSERT_FALSE(memoryReadAddresses().empty());
    EXPECT_EQ(memoryReadAddresses().front(), 0u);
    EXPECT_EQ(ReflectometerSerialReader::recordAddress(Model("zek29")), 0u);
    EXPECT_EQ(ReflectometerSerialReader::recordAddress(Model("zek625")), 0u);
    for (const char* model : {"zuvi73", "zuvi2", "zek703", "zuvi486d"})
        EXPECT_EQ(ReflectometerSerialReader::recordAddress(Model(model)), 0x1000u) << model;
}

// This model's record lies at 0x1000 and not at 0, and a record whose first byte is not the mark
// gives an error instead of a number.
TEST_F(ReflectSerial, HighAddressAndRecordsWithoutItsMark)
{
    attach("zuvi73", 1, 77);
    auto serial = readSerial();
    ASSERT_TRUE(serial);
    EXPECT_EQ(*serial, 77u);
    ASSERT_FALSE(memoryReadAddresses().empty());
    EXPECT_EQ(memoryReadAddresses().front(), 0x1000u);
    for (std::uint8_t first : {0x00, 0xFF}) {
        const std::uint8_t bad[1] = {first};
        // Only the first byte is overwritten. The stored number 77 is still behind it, so the
        // refusal comes from the missing mark alone.
        analyzer->memory().write(0x1000, bad);
        serial = readSerial();
        ASSERT_FALSE(serial);
        EXPECT_EQ(serial.error(), makeGeneralErrorCode(5));
        EXPECT_EQ(serial.error().message(), "Requested data not available.");
    }
}

TEST(ReflectSerialRecord, ShortRecordsAreJudgedOnZeroedBytes)
{
    // The mark 'U' is at byte 0, bytes 1 to 4 do not enter the number, and bytes 5 to 8 hold it
    // low byte first: 78 56 34 12 reads as 0x12345678.
    const std::uint8_t full[9] = {'U', 1, 2, 3, 4, 0x78, 0x56, 0x34, 0x12};
    EXPECT_EQ(ReflectometerSerialReader::parseRecord(full).value(), 0x12345678u);
    // Six bytes include just the lowest byte of the number. The three missing ones count as zero,
    // so the result is 0x78 and not an error.
    EXPECT_EQ(ReflectometerSerialReader::parseRecord(std::span(full).first(6)).value(), 0x78u);
    // An empty record has a zero where the mark should be and is refused for that.
    EXPECT_FALSE(ReflectometerSerialReader::parseRecord({}).has_value());
    const std::uint8_t longer[12] = {'U', 0, 0, 0, 0, 1, 0, 0, 0, 9, 9, 9};
    // Bytes after the ninth are ignored: the 9s do not change the number 1.
    EXPECT_EQ(ReflectometerSerialReader::parseRecord(longer).value(), 1u);
}

class ReflectBinding : public SimFamilyTest
{
};

// Binding is checked from three sides: the errors it returns, the records the instrument received,
// and the order in which control requests and writes were noted.
TEST_F(ReflectBinding, StepsInOrderWithTheControlCommandOnlyOnRevisionThree)
{
    struct Case
    {
        const char* model;
        int revision;
        bool command;
        bool connectors;
    };
    const Case cases[] = {{"zek29", 1, false, true},  {"zek29", 2, false, true}, {"zek29", 3, true, true},
                          {"zek625", 2, false, true}, {"zek625", 3, true, true}, {"zuvi73", 1, false, false},
                          {"zuvi2", 1, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.model << " " << c.revision);
        restart();
        attach(c.model, c.revision);
        // The shipped factory region's header erased: the memory holds no factory data behind the serial
        // record.
        ASSERT_TRUE(analyzer->defaultFactoryImage());
        // The region begins with the 9-byte serial record, which must survive. Erasing 52 bytes
        // from offset 9 blanks offsets 9 to 60, the header in front of the factory data.
        analyzer->memory().erase(analyzer->defaultFactoryImage()->regionAddress() + 9, 52);
        // The switch starts as on, so that finding it off after the bind proves that the binding
        // switched it.
        analyzer->setSwitchState({1, 1, 1});
        const auto errors = bind();
        // Without factory data a header error of the power module's read is reported (the WD73 modules' read
        // is still refused), except on zek29 revision 1, whose blank memory is no error; these synthesizers
        // have no tables.
        const bool blankIsFine = std::string(c.model) == "zek29" && c.revision == 1;
        EXPECT_EQ(errors, blankIsFine ? std::vector<std::error_code>{} : std::vector<std::error_code>{memoryError(1)});
        // For a model with connectors the full list is 0xFFFB, 0xFFF7, 0xFFF7, 0xFFF5, 0xFFFE; for
        // the zuvi73 and zuvi2 it is 0xFFFB, 0xFFFE. The start record has to be the last in both.
        std::vector<std::uint32_t> expected{0xFFFB};
        if (c.connectors)
            expected.insert(expected.end(), {0xFFF7, 0xFFF7, 0xFFF5});
        expected.push_back(0xFFFE);
        EXPECT_EQ(records(), expected);
        EXPECT_EQ(controlValues(0x0F).size(), c.command ? 1u : 0u);
        EXPECT_EQ(analyzer->switchState()[0], 0); // switched off
        EXPECT_TRUE(analyzer->started());
        // The control command follows the configuration reads, the start record follows both.
        const auto tail = noting->after("control 0x12");
        EXPECT_EQ(tail.back(), "write 0xFFFE");
        if (c.command) {
            EXPECT_EQ(tail[tail.size() - 2], "control 0x0F");
        }
    }
}

TEST_F(ReflectBinding, AFailedStepEndsBindingWithItsErrorAlone)
{
    attach("zek29", 3);
    // The third bulk OUT transfer is the start record: its error replaces the configuration errors.
    analyzer->faults().add({.target = FaultRule::Target::BulkOut,
                            .when = FaultRule::When::Nth,
                            .n = 3,
                            .action = FaultRule::Action::Error});
    // The list holds one error because a failed step discards what was collected before it. The
    // rule above counts OUT transfers, so a new step that sends one before the start record has to
    // raise n.
    EXPECT_EQ(bind(), std::vector<std::error_code>{makeIoErrorCode(1)});
    EXPECT_FALSE(analyzer->started());
}

TEST_F(ReflectBinding, AFailedSwitchReadEndsBindingBeforeTheConfiguration)
{
    attach("zek625", 3);
    analyzer->faults().add(
        {.target = FaultRule::Target::Control, .code = 0x12, .action = FaultRule::Action::Stall});
    EXPECT_EQ(bind(), std::vector<std::error_code>{makeUsbErrorCode(1)});
    // Revision 3 sends 0x0F in a complete bind, so its absence, like that of request 0x03, shows
    // that binding stopped at the switch read.
    EXPECT_TRUE(controlValues(0x03).empty());
    EXPECT_TRUE(controlValues(0x0F).empty());
}

// The factory data of the zek29 and zek625 served by the simulated instrument's memory: the bind loads them
// into the power module over the bus; a damaged region makes the next bind report its error and keeps the
// tables loaded before.
namespace {

using dud::devices::simusb::ReflectFactoryImage;

// Three records at 1000, 2000 and 3000 MHz. Every term is linear in the record index, so linear
// interpolation between records gives exact values to compare with. erScale changes only the real
// part of Er, which tells two tables apart; the odd entries keep their defaults.
ReflectFactoryImage::OnePortTable onePortTable(double erScale)
{
    ReflectFactoryImage::OnePortTable table;
    for (int j = 0; j < 3; ++j) {
        ReflectFactoryImage::OnePortRecord r;
        r.frequencyMHz = 1000.0 * (j + 1);
        r.values[0] = {erScale * (0.9 - 0.1 * j), 0.05 * j}; // Er0
        r.values[2] = {0.01 * (j + 1), -0.02};                // Ed0
        r.values[4] = {0.03, 0.01 * j};                       // Es0
        table.records.push_back(r);
    }
    return table;
}

// The record size selects the field layout: 42 bytes hold floats, 476 bytes hold doubles with the
// reference level at offset 216, and other sizes hold doubles at 8 and 16. Bytes not set stay
// zero.
std::vector<std::uint8_t> storedPowerRecord(std::size_t size, double mhz, double power, double refLevel)
{
    std::vector<std::uint8_t> r(size, 0);
    std::memcpy(r.data(), &mhz, 8);
    if (size == 42) { // float32 Power at 8, code at 12, float32 RefLevel at 13
        const float p = static_cast<float>(power), ref = static_cast<float>(refLevel);
        std::memcpy(r.data() + 8, &p, 4);
        // This code is what sourceCodes must give back for the zek703 in the test below.
        r[12] = 17;
        // Offset 13 is not aligned for a float, so the value is copied bytewise and not written
        // through a float pointer.
        std::memcpy(r.data() + 13, &ref, 4);
    } else if (size == 476) { // power[0] at 8, refLevel[0] at 216
        std::memcpy(r.data() + 8, &power, 8);
        std::memcpy(r.data() + 216, &refLevel, 8);
    } else {
        std::memcpy(r.data() + 8, &power, 8);
        std::memcpy(r.data() + 16, &refLevel, 8);
    }
    return r;
}

} // namespace

// Each case writes a whole image into the instrument's memory, binds, checks the values the power
// module works out from it, then damages the image and binds again. A record size of 0 marks the
// models whose image carries no power records.
TEST_F(ReflectBinding, FactoryDataFromTheInstrumentsMemory)
{
    struct Case
    {
        const char* model;
        int revision;
        ReflectFactoryImage::Layout layout;
        std::size_t recordSize;
    };
    const Case cases[] = {{"zek29", 1, ReflectFactoryImage::Layout::H17, 0},
                          {"zek29", 2, ReflectFactoryImage::Layout::H29, 72},
                          {"zek29", 3, ReflectFactoryImage::Layout::H29, 184},
                          {"zek625", 2, ReflectFactoryImage::Layout::H625, 476},
                          {"zek625", 3, ReflectFactoryImage::Layout::H625, 476},
                          {"zek703", 2, ReflectFactoryImage::Layout::H703, 42},
                          {"zuvi73", 1, ReflectFactoryImage::Layout::Wd73, 0},
                          {"zuvi2", 1, ReflectFactoryImage::Layout::Wd73, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.model << " " << c.revision);
        restart();
        attach(c.model, c.revision);
        ReflectFactoryImage image;
        image.layout = c.layout;
        image.factory = onePortTable(1.0);
        // The low-power table has half the real part of Er. If it were taken in place of the
        // factory table, the check at 1.5 GHz would find 0.425 where 0.85 is expected.
        image.lowPower = onePortTable(0.5);
        if (c.recordSize) {
            image.powerRecords = {storedPowerRecord(c.recordSize, 1000, -6.0206, 0),
                                  storedPowerRecord(c.recordSize, 3000, -6.0206, 0)};
            image.auxiliary = std::array<double, 4>{0.25, -0.5, 1, 2};
        }
        std::array<std::uint8_t, 9> before{};
        // The region starts at the serial record, so writing the image may set the mark in byte 0
        // but must leave the eight bytes after it as they were.
        analyzer->memory().read(image.regionAddress(), before);
        const std::uint32_t end = image.writeTo(analyzer->memory());
        std::array<std::uint8_t, 9> after{};
        analyzer->memory().read(image.regionAddress(), after);
        EXPECT_EQ(after[0], 'U');
        EXPECT_TRUE(std::equal(before.begin() + 1, before.end(), after.begin() + 1)) << "the serial record stays";
        // The zek703's stored VCO bands (behind the point table) are not part of this image: the VCO block's
        // own error may come, the power module's may not.
        const auto errors = bind();
        if (c.layout == ReflectFactoryImage::Layout::H703)
            EXPECT_EQ(std::ranges::count(errors, memoryError(1)), 0);
        else
            EXPECT_EQ(errors, std::vector<std::error_code>{});

        auto* module = dynamic_cast<ReflectPowerModule*>(device->powerModule());
        ASSERT_TRUE(module);
        // auto makes this a copy, so it still holds the first load when it is compared after the
        // second bind.
        const auto loaded = module->factoryCal();
        ASSERT_EQ(loaded.sxFreqs, (std::vector<double>{1e9, 2e9, 3e9}));
        std::complex<double> er, ed, es;
        // 1.5 GHz lies halfway between the first two records: Er between (0.9, 0) and (0.8, 0.05)
        // gives (0.85, 0.025), Ed between (0.01, -0.02) and (0.02, -0.02) gives (0.015, -0.02).
        module->portTerms(0, 1.5e9, er, ed, es);
        EXPECT_NEAR(std::abs(er - std::complex<double>(0.85, 0.025)), 0.0, 1e-12);
        EXPECT_NEAR(std::abs(ed - std::complex<double>(0.015, -0.02)), 0.0, 1e-12);
        if (c.recordSize) {
            // Power minus reference level is -6.0206 dB at both stored frequencies, and
            // 10^(-6.0206 / 20) is 0.5. The tolerance leaves room for the 42-byte record, which
            // keeps the level as a float.
            EXPECT_NEAR(module->referenceScale(0, 2e9), 0.5, 1e-5);
            if (c.layout != ReflectFactoryImage::Layout::H703) {
                // The first two auxiliary numbers are the real and imaginary part of this factor.
                EXPECT_EQ(module->receiverFactorA(), std::complex<double>(0.25, -0.5));
            } else {
                EXPECT_EQ(module->sourceCodes(0, 2e9, -5), (PowerCodes{0, 17}));
            }
        }

        // A damaged region: the bind reports the power module's error; the tables stay.
        std::uint8_t damaged[1] = {0};
        analyzer->memory().read(end - 1, damaged);
        // An XOR with a nonzero value changes the byte whatever it held, so the damage cannot go
        // unnoticed by chance.
        damaged[0] ^= 0x5A;
        analyzer->memory().write(end - 1, damaged);
        EXPECT_EQ(std::ranges::count(bind(), memoryError(1)), 1);
        EXPECT_EQ(module->factoryCal(), loaded);
        if (c.recordSize) {
            EXPECT_NEAR(module->referenceScale(0, 2e9), 0.5, 1e-5);
        }
    }
}

// The reverse of a bind, which leaves the switch off: from state 0 the reset reads with value 0
// and then sends value 1.
TEST_F(ReflectBinding, ResetControlSwitchesTheControlStateOn)
{
    for (const char* model : {"zek29", "zek703"}) {
        SCOPED_TRACE(model);
        restart();
        attach(model, 2);
        analyzer->setSwitchState({0, 1, 1});
        EXPECT_FALSE(resetControl());
        EXPECT_EQ(controlValues(0x12), (std::vector<int>{0, 1}));
        EXPECT_EQ(analyzer->switchState()[0], 1);
    }
}

class H703Binding : public SimFamilyTest
{
protected:
    // Whether the binding ran the VCO calibration: the instrument was switched into VCO mode (FA FF 01) and
    // out of it again; the binding goes on either way.
    bool calibrates(const char* model, int revision, float celsius)
    {
        restart();
        attach(model, revision);
        // The temperature must be set before the bind, since the binding reads it to decide on the
        // calibration.
        analyzer->setTemperature(celsius);
        // The factory region the instrument ships with loads; it holds no stored VCO block, so the bands
        // keep their defaults until the calibration measures them.
        const auto errors = bind();
        EXPECT_EQ(errors, std::vector<std::error_code>{});
        EXPECT_TRUE(analyzer->started());
        EXPECT_FALSE(analyzer->vcoMode());
        int on = 0;
        for (const auto& e : analyzer->log(SimUsbLogEntry::Kind::Record))
            if (e.data[0] == 0xFA && e.data[1] == 0xFF && e.data[2] == 1)
                ++on;
        return on > 0;
    }
};

// Revision 3 calibrates even at 45 degrees, revision 2 only up to 39. The record counts in steps
// of 1/256 degree: 39.0 is exactly 9984 steps, while 39.01 is 9986.56 steps and stays above 39
// whether it is rounded or cut off.
TEST_F(H703Binding, VcoCalibrationWithinTheTemperatureWindow)
{
    struct Case
    {
        int revision;
        float celsius;
        bool calibrates;
    };
    // The temperature record carries unsigned 8.8 values: the lower bound is shown below, on the binder.
    const Case cases[] = {{3, 45.0f, true},   {2, 45.0f, false}, {2, 39.0f, true},
                          {2, 39.01f, false}, {1, 20.0f, true},  {1, 0.0f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.revision << " " << c.celsius);
        EXPECT_EQ(calibrates("zek703", c.revision, c.celsius), c.calibrates);
    }
    EXPECT_FALSE(calibrates("zuvi486d", 2, 45.0f));
    EXPECT_TRUE(calibrates("zuvi486d", 2, 25.0f));
}

// A temperature that cannot be read is no bind error: after the tenth attempt the binding goes on
// without it and still sends the start record last.
TEST_F(H703Binding, ReadsThatTimeOutGetTenAttemptsOneSecondApart)
{
    attach("zek703", 2); // the instrument reports no temperature
    const auto start = std::chrono::steady_clock::now();
    const auto errors = bind();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(errors, std::vector<std::error_code>{}); // the shipped factory region loads
    const auto tail = noting->after("control 0x0F");
    EXPECT_EQ(std::ranges::count(tail, "read"), 10);
    EXPECT_EQ(tail.back(), "write 0xFFFE");
    // Ten full waits are required, not nine, so the last attempt also takes its second before the
    // binding goes on. The bound is only a lower one.
    EXPECT_GE(elapsed, 10 * scaledWait(1000));
    EXPECT_TRUE(analyzer->started());
    // Every step before the temperature ran: the control command once, after the switch state.
    EXPECT_EQ(controlValues(0x0F).size(), 1u);
}

TEST_F(H703Binding, AReadErrorOtherThanATimeOutStopsTheMeasurement)
{
    attach("zek703", 2);
    // 20 degrees would allow the calibration on this revision, so the single read below comes from
    // the injected error and not from the temperature.
    analyzer->setTemperature(20.0f);
    noting->failReadsAfterCommand = makeUsbErrorCode(1);
    const auto errors = bind();
    EXPECT_EQ(errors, std::vector<std::error_code>{}); // the shipped factory region loads; no VCO calibration
    EXPECT_EQ(std::ranges::count(noting->after("control 0x0F"), "read"), 1);
}

// Asks the binder directly, without a bus. On revision 2 both bounds, -10 and 39, are themselves
// allowed; both are exact as floats, so the comparison at the edge is reliable.
TEST(H703Temperature, WindowBoundsAreInclusive)
{
    auto device = vnaDeviceFactory().createDevice(&modelRecord("zek703", 2), asio::system_executor());
    auto binder = device->createBinder(nullptr);
    auto* h703 = dynamic_cast<H703DeviceBinder*>(binder.get());
    ASSERT_TRUE(h703);
    const std::pair<float, bool> window[] = {{-10.0f, true},
                                             {-10.01f, false},
                                             {39.0f, true},
                                             {39.01f, false},
                                             {std::numeric_limits<float>::quiet_NaN(), false}};
    // NaN compares false with every bound, so the check has to require being inside the window;
    // one that only rejected values below or above it would let NaN through.
    for (const auto& [celsius, allowed] : window)
        EXPECT_EQ(h703->vcoCalibrationAllowed(celsius), allowed) << celsius;
    auto r3 = vnaDeviceFactory().createDevice(&modelRecord("zek703", 3), asio::system_executor());
    auto r3Binder = r3->createBinder(nullptr);
    // Revision 3 has no lower bound at -10 either: -50 degrees is still allowed.
    EXPECT_TRUE(dynamic_cast<H703DeviceBinder*>(r3Binder.get())->vcoCalibrationAllowed(-50.0f));
}

} // namespace
