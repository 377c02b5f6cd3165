// Sessions with instruments on the simulated USB bus and over a loopback socket: discovery, queries,
// device clear, and every failure the power-sensor library tells apart.
#include <sdk/visa/discovery.h>
#include <sdk/visa/ieee.h>
#include <sdk/visa/visasession.h>

#include <dud/devices/simusb/scpisocketserver.h>
#include <dud/devices/simusb/simanalyzer.h>
#include <dud/devices/simusb/simpowersensor.h>
#include <dud/devices/simusb/simusbbus.h>
#include <dud/devices/simusb/simusbservice.h>

#include <gtest/gtest.h>

#include <clocale>

using namespace dud::devices::simusb;
using namespace sdk::visa;

namespace {

// Both instruments exist from the start but are off the bus until plugAll(), so a test can look at
// an empty bus first or use the sensor's engine without USB.
struct Bench : ::testing::Test
{
    SimUsbBus bus;
    std::shared_ptr<SimPowerSensor> sensor = std::make_shared<SimPowerSensor>();
    std::shared_ptr<SimPowerSensor> meter =
        std::make_shared<SimPowerSensor>(SimPowerSensor::Personality::PlainInstrument);

    Bench()
    {
        // Without noise the measured value is the same on each run, so the tests can compare the
        // reply text exactly.
        sensor->engine().setNoise(false);
        // The factory keeps a pointer to this fixture and builds each service on its bus, so it
        // must not outlive the fixture.
        setUsbServiceFactory([this](asio::io_context& context) -> std::unique_ptr<sdk::usb::UsbService> {
            return std::make_unique<SimUsbService>(context, bus);
        });
    }
    // The destructor body runs before the members are destroyed, so the factory is gone before the
    // bus it refers to.
    ~Bench() override { resetUsbServiceFactory(); }

    void plugAll()
    {
        // The analyzer is on the bus as a device that discovery has to pass over.
        bus.plug(SimAnalyzer::create("hb6382", 4711));
        bus.plug(sensor);
        bus.plug(meter);
        bus.sync(); // the services have heard of the arrivals
    }

    // The log of what reached the sensor's SCPI engine, after the session's own "*CLS" and identity.
    std::vector<std::string> commands() { return sensor->engine().commandLog(); }
};

TEST_F(Bench, DiscoveryListsTheTestAndMeasurementInterfacesOnly)
{
    // An empty bus is a success with an empty list, not an error; value() relies on that.
    EXPECT_EQ(discoveryDescriptors("USB?*INSTR").value(), std::vector<std::string>{});
    plugAll();
    const auto found = discoveryDescriptors("USB?*INSTR");
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, (std::vector<std::string>{"USB0::0x1234::0x0001::100001::INSTR",
                                                "USB0::0x1234::0x0002::200001::INSTR"}));
    // "?" stands for the board digit here, and the product ID leaves just the plain instrument.
    EXPECT_EQ(discoveryDescriptors("USB?::0x1234::0x0002::*").value().size(), 1u);
    EXPECT_TRUE(discoveryDescriptors("TCPIP?*SOCKET").value().empty());

    bus.unplug(sensor);
    bus.sync();
    EXPECT_EQ(discoveryDescriptors("USB?*INSTR").value(),
              std::vector<std::string>{"USB0::0x1234::0x0002::200001::INSTR"});
}

TEST_F(Bench, SessionQueriesTheSensorOverBulkMessages)
{
    plugAll();
    VisaSession session;
    ASSERT_TRUE(session.open(sensor->resourceDescriptor()));
    EXPECT_TRUE(session.isOpen().value());

    const auto identity = IEEE::idn(session);
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->manufacturer, "SimBench");
    EXPECT_NE(identity->model.find("NRP"), std::string::npos);
    EXPECT_EQ(identity->serialNumber, "100001");

    ASSERT_TRUE(IEEE::clearStatus(session));
    ASSERT_TRUE(session.write("FREQ 1000000000.000000"));
    ASSERT_TRUE(session.write("INIT"));
    // The query is answered once the measurement started by INIT is complete, so FETC? can then do
    // with a very short time-out.
    EXPECT_EQ(IEEE::opc(session, 10.0).value(), 1);
    // 1 mW plus the offset a sensor carries until it is zeroed.
    EXPECT_EQ(session.query("FETC?", 0.01).value(), "1.000001E-03");
    // Even a time-out of 0.0 is expected to bring back the reply.
    EXPECT_EQ(session.query("SYST:SERR?", 0.0).value(), "0,\"No error\"");
    EXPECT_FALSE(IEEE::hasErrors(session).value());

    // Writing an unknown command succeeds, because a write carries no reply. The error shows up
    // only when the status is asked for, and its text comes from the error queue.
    ASSERT_TRUE(session.write("NO:SUCH:COMMAND"));
    EXPECT_TRUE(IEEE::hasErrors(session).value());
    EXPECT_EQ(session.query("SYSTem:SERRor?", 1.0).value(), "-113,\"Undefined header\"");

    // The helpers appear here as the commands they send: hasErrors() is "*ESR?", which leaves the
    // error queue alone, so -113 could still be read after it.
    const std::vector<std::string> expected{"*IDN?", "*CLS",     "FREQ 1000000000.000000", "INIT", "*OPC?",
                                            "FETC?", "SYST:SERR?", "*ESR?", "NO:SUCH:COMMAND", "*ESR?",
                                            "SYSTem:SERRor?"};
    EXPECT_EQ(commands(), expected);

    ASSERT_TRUE(session.close());
    EXPECT_FALSE(session.isOpen().value());
    EXPECT_EQ(session.query("*IDN?", 1.0).error(), ErrorCode::NotConnected);
}

TEST_F(Bench, ALongReplyArrivesWholeAndAnOperationCompleteWaitsForTheZeroing)
{
    plugAll();
    for (int i = 0; i < 9; ++i)
        sensor->engine().queueError(-222, std::string(2000, 'x'));
    // At factor 1.0 the zeroing below lasts longer than the first time-out of 0.1 s and ends well
    // within the second of 5 s.
    bus.setSpeedFactor(1.0);
    sensor->engine().setSpeedFactor(1.0);
    VisaSession session;
    ASSERT_TRUE(session.open(sensor->resourceDescriptor()));
    const auto all = session.query("SYST:SERR:LIST:ALL?", 1.0);
    ASSERT_TRUE(all);
    // Each entry is -222, with its comma (5), two quotes (2) and 2000 characters, plus a comma
    // between entries: 9 * 2008 - 1 = 18071.
    EXPECT_EQ(all->size(), 9 * (7 + 2000 + 1) - 1);
    // A zeroing takes half a second: "*OPC?" answers after it, within its time-out only.
    ASSERT_TRUE(session.write("CAL:ZERO:AUTO ONCE"));
    // The session stays usable after the time-out: the second call asks again, and the sensor is
    // zeroed by the time it answers.
    EXPECT_EQ(IEEE::opc(session, 0.1).error(), ErrorCode::Timeout);
    EXPECT_EQ(IEEE::opc(session, 5.0).value(), 1);
    EXPECT_TRUE(sensor->engine().zeroed());
}

TEST_F(Bench, FailuresAreToldApart)
{
    plugAll();
    // Not there.
    VisaSession missing;
    // The first text is well formed but names a serial number that is not on the bus; the second
    // already fails as a text. One session object can be used for both attempts.
    EXPECT_EQ(missing.open("USB0::0x1234::0x0001::999999::INSTR").error(), ErrorCode::NotConnected);
    EXPECT_EQ(missing.open("USB0::0x1234::0x0001::").error(), ErrorCode::InvalidDescriptor);

    // Held elsewhere.
    sensor->setRefuseClaim(true);
    // The sensor is on the bus but refuses the claim, which must read as Locked rather than
    // NotConnected. The refusal is lifted again because the rest of the test opens the same
    // sensor.
    VisaSession locked;
    EXPECT_EQ(locked.open(sensor->resourceDescriptor()).error(), ErrorCode::Locked);
    sensor->setRefuseClaim(false);

    VisaSession session;
    ASSERT_TRUE(session.open(sensor->resourceDescriptor()));

    // No reply in time; the next query is answered as usual.
    sensor->engine().muteNextReply();
    EXPECT_EQ(session.query("*OPC?", 0.05).error(), ErrorCode::Timeout);
    EXPECT_EQ(session.query("*OPC?", 1.0).value(), "1");

    // Not ready: the reply endpoint halts; a device clear makes the next attempt work.
    sensor->haltAtNextIdentities(1);
    // Just one identity query is set to halt, so the one after the device clear gets its answer.
    EXPECT_EQ(IEEE::idn(session).error(), ErrorCode::NotReady);
    ASSERT_TRUE(session.clear());
    EXPECT_TRUE(IEEE::idn(session));

    // Unplugged.
    bus.unplug(sensor);
    bus.sync();
    // Nobody calls close() here: the session itself has to notice the loss and report that it is
    // no longer open.
    EXPECT_EQ(session.query("*IDN?", 1.0).error(), ErrorCode::NotConnected);
    EXPECT_FALSE(session.isOpen().value());
    VisaSession again;
    EXPECT_EQ(again.open(sensor->resourceDescriptor()).error(), ErrorCode::NotConnected);
}

TEST_F(Bench, MalformedRepliesAreFailuresNotCrashesOrEndlessReads)
{
    plugAll();
    VisaSession session;
    ASSERT_TRUE(session.open(sensor->resourceDescriptor()));
    // Each stray header has one main defect: the ID of an outgoing message, tag 0x05 with 0x05
    // where its complement is 0xFA, a size of 0x100 = 256 with no payload behind it, and a size of
    // 0x7FFFFFFF.
    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> stray; // bytes the device sends ahead of its reply
    } cases[] = {
        {"wrong message id", {0x01, 0x01, 0xFE, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}},
        {"tag and inverse disagree", {0x02, 0x05, 0x05, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}},
        {"transfer size beyond the bytes sent",
         {0x02, 0x00, 0xFF, 0x00, 0x00, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}},
        {"transfer size beyond what was asked",
         {0x02, 0x00, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0x7F, 0x01, 0x00, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FaultRule garble;
        garble.target = FaultRule::Target::BulkIn;
        garble.action = FaultRule::Action::Garble;
        garble.data = c.stray;
        sensor->faults().add(garble);
        const auto reply = session.query("*IDN?", 0.2);
        ASSERT_FALSE(reply);
        // Failed, not Timeout: the header has to be rejected for what it says, not by waiting for
        // bytes that do not come.
        EXPECT_EQ(reply.error(), ErrorCode::Failed);
        // The clear brings the session back into step, and the next case depends on that because
        // all cases share one session.
        ASSERT_TRUE(session.clear());
        EXPECT_TRUE(IEEE::idn(session)) << "the session is usable again";
    }
}

TEST_F(Bench, TheLoopbackSocketServesTheSameEngine)
{
    // The sensor is not plugged in here; the server reaches its engine directly, so the replies
    // match those over USB.
    ScpiSocketServer server(sensor->sharedEngine());
    VisaSession session;
    ASSERT_TRUE(session.open(server.resourceDescriptor()));
    EXPECT_EQ(IEEE::idn(session).value().serialNumber, "100001");
    ASSERT_TRUE(session.write("FREQ 2.5e9"));
    ASSERT_TRUE(session.write("INIT"));
    EXPECT_EQ(IEEE::opc(session, 5.0).value(), 1);
    EXPECT_EQ(session.query("FETC?", 1.0).value(), "1.000001E-03");
    EXPECT_EQ(session.query("SYST:SERR?", 1.0).value(), "0,\"No error\"");
    // Muting acts in the engine, so it silences a reply over the socket as well.
    sensor->engine().muteNextReply();
    EXPECT_EQ(session.query("*OPC?", 0.05).error(), ErrorCode::Timeout);
    ASSERT_TRUE(session.close());

    VisaSession refused;
    const std::uint16_t port = server.port();
    // A neighbouring port is tried, stepping down at 65535 so that the number stays valid and the
    // text is not refused for its port.
    EXPECT_FALSE(refused.open("TCPIP0::127.0.0.1::" + std::to_string(port == 65535 ? 65534 : port + 1) +
                              "::SOCKET"));
}

TEST_F(Bench, TheSensorReadsNumbersWithoutTheLocale)
{
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale() call may overwrite the string it returned.
    const std::string saved = previous ? previous : "C";
    // This locale writes the decimal point as a comma, so number routines that follow it would
    // misread "1000000000.000000" and print "1,000001E-03".
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        GTEST_SKIP() << "no de_DE.UTF-8 locale here";
    auto& engine = sensor->engine();
    engine.execute("FREQ 1000000000.000000");
    engine.execute("INIT");
    EXPECT_EQ(engine.execute("FETC?")->text, "1.000001E-03");
    EXPECT_EQ(engine.execute("SYST:SERR?")->text, "0,\"No error\"");
    // The opposite check: "1,5" is a number in this locale but must still be refused.
    engine.execute("FREQ 1,5");
    EXPECT_EQ(engine.execute("SYST:SERR?")->text, "-222,\"Data out of range\"");
    // The locale belongs to the whole process, so later tests would inherit it. The checks above
    // do not leave the test when they fail, so this line is still reached.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

} // namespace
