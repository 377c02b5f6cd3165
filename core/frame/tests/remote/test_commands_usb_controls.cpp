// The trigger, encoder, attenuator and reference commands on analyzers of the simulated USB bus: the
// core plug-in selects an emulated instrument, the commands reach it through the instrument SDK's
// controls, and what the instrument receives is held against the records of its wire tables.
#include "plugin_fixture.h"
#include "socket_error_queue.h"

#include <dud/core/devices/devicenotifiers.h>
#include <dud/core/frame/automationcontrol.h>
#include <dud/core/notifications/notificationcenter.h>
#include <dud/core/trigger/triggercontrol.h>
#include <dud/devices/devicemanager.h>
#include <dud/devices/devicelist.h>
#include <dud/devices/deviceinfo.h>
#include <dud/devices/simusb/simanalyzer.h>
#include <dud/devices/simusb/simfyanalyzer.h>
#include <dud/devices/controls.h>

#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpSocket>

#include <sdk/timescale.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using dud::devices::simusb::SimUsbFunction;
using dud::devices::simusb::SimUsbLogEntry;

// A 32-byte request record: the listed leading bytes, the rest zero.
Bytes record(Bytes leading)
{
    leading.resize(32, 0);
    return leading;
}

// The request records the instrument took, in order.
std::vector<Bytes> records(const SimUsbFunction& instrument)
{
    std::vector<Bytes> out;
    for (const SimUsbLogEntry& entry : instrument.log(SimUsbLogEntry::Kind::Record))
        out.push_back(entry.data);
    return out;
}

// The point records (S2 heads below 0xFF00) among them.
std::size_t pointRecords(const std::vector<Bytes>& all)
{
    return static_cast<std::size_t>(
        std::ranges::count_if(all, [](const Bytes& r) { return r.size() >= 2 && r[1] != 0xFF; }));
}

// The point records of the request stream as it reached the instrument, taken or not.
std::size_t pointRecordsReceived(const SimUsbFunction& instrument)
{
    const Bytes stream = instrument.receivedStream();
    std::vector<Bytes> all;
    for (std::size_t at = 0; at + 32 <= stream.size(); at += 32)
        all.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(at),
                         stream.begin() + static_cast<std::ptrdiff_t>(at + 32));
    return pointRecords(all);
}

bool took(const SimUsbFunction& instrument, const Bytes& expected)
{
    const auto all = records(instrument);
    return std::ranges::find(all, expected) != all.end();
}

// The vendor requests with that code the instrument took, in order.
std::vector<SimUsbLogEntry> controls(const SimUsbFunction& instrument, std::uint8_t request)
{
    std::vector<SimUsbLogEntry> out;
    for (const SimUsbLogEntry& entry : instrument.log(SimUsbLogEntry::Kind::Control))
        if (entry.request == request)
            out.push_back(entry);
    return out;
}

class UsbAnalyzerCommands : public dud::test::PluginFixture
{
protected:
    void SetUp() override
    {
        // The SDK's fixed waits (the binder's connect) at a hundredth.
        sdk::setTimeScale(0.01);
        PluginFixture::SetUp();
    }
    void TearDown() override
    {
        PluginFixture::TearDown();
        sdk::setTimeScale(1.0);
    }

    // Plugs the emulated instrument on the simulated bus and selects its analyzer; the instrument once
    // the analyzer is connected, null otherwise.
    std::shared_ptr<SimUsbFunction> selectUsb(const QString& model, unsigned serial,
                                              bool damagedMemory = false)
    {
        auto instrument = plugin->deviceManager()->plugSimulatedUsbAnalyzer(model, serial, damagedMemory);
        if (!instrument)
            return nullptr;
        const dud::devices::IDeviceInfo* usb = nullptr;
        dud::test::waitUntil([&] {
            for (const dud::devices::IDeviceInfo* info : *plugin->deviceManager()->foundVnaDevices())
                if (info->modelName() == model && info->interfaceType() == dud::devices::InterfaceType::Usb &&
                    info->serialNumber().toUInt() == serial)
                    usb = info;
            return usb != nullptr;
        });
        if (!usb)
            return nullptr;
        plugin->deviceSelector()->requestSelectVna(usb);
        const bool connected = dud::test::waitUntil(
            [&] {
                const dud::devices::VnaBase* vna = plugin->deviceSelector()->selectedVna();
                return plugin->deviceSelector()->selectionFuture().isFinished() && vna != nullptr &&
                       vna->interfaceType() == dud::devices::InterfaceType::Usb &&
                       vna->serialNumber().toUInt() == serial &&
                       vna->connectionState() == dud::devices::VnaBase::Connected;
            },
            20000);
        return connected ? instrument : nullptr;
    }

    // The attenuator command ends with an execution error and the window tells of the refused value.
    void expectRefusedAttenuation(const char* command, const QString& where, const QString& value)
    {
        const QString notice = QStringLiteral("attenuation-refused");
        plugin->notificationCenter()->dismiss(notice);
        run({{command, "", {-200}}});
        ASSERT_TRUE(dud::test::waitUntil([&] { return plugin->notificationCenter()->contains(notice); }));
        const QString message = plugin->notificationCenter()->notificationData(notice).value("message").toString();
        EXPECT_TRUE(message.contains(where)) << message.toStdString();
        EXPECT_TRUE(message.contains(value)) << message.toStdString();
    }

    // One bus-triggered sweep of the active channel, ended.
    void sweepOnce()
    {
        run({{"SENS:SWE:POIN 11;:TRIG:SOUR BUS;:INIT:CONT ON", "", {}}});
        EXPECT_EQ(ask("TRIG:SING;*OPC?"), "1");
    }
};

// The reference input and trigger output records of the analyzers with rear-panel connectors, written before
// the next sweep once a setting changed.
struct ConnectorCase
{
    const char* model;
    unsigned serial;
    const char* inputPorts;  // the trigger input's connector + 1
    const char* outputPorts; // the trigger output's connector + 1
    const char* output;      // the output's function, state and polarity, and what the queries reply
    const char* outputReplies;
    std::vector<std::uint8_t> outputRecord;
    std::vector<std::uint8_t> referenceOn;
    std::vector<std::uint8_t> referenceOff;
};

class UsbConnectorRecords : public UsbAnalyzerCommands, public ::testing::WithParamInterface<ConnectorCase>
{
};

TEST_P(UsbConnectorRecords, SettingsReachTheInstrumentAsItsRecords)
{
    const ConnectorCase& c = GetParam();
    const auto instrument = selectUsb(QString::fromLatin1(c.model), c.serial);
    ASSERT_TRUE(instrument);
    ASSERT_TRUE(dud::test::waitUntil([&] { return ask("TRIG:EXT:PORTS?") == c.inputPorts; }));
    // Only the sweeps asked below run: none of them carries the records before the log is cleared.
    run({
        {"TRIG:SOUR BUS", "", {}},
        {"TRIG:OUTP:PORTS?", c.outputPorts, {}},
        {"SENS:ROSC:SOUR EXT;SOUR?", "EXT", {}},
        {c.output, c.outputReplies, {}},
    });
    instrument->clearLog();
    sweepOnce();
    EXPECT_TRUE(took(*instrument, record(c.outputRecord)));
    EXPECT_TRUE(took(*instrument, record(c.referenceOn)));
    // Back to the internal reference: the next sweep tells the instrument.
    run({{"SENS:ROSC:SOUR INT;SOUR?", "INT", {}}});
    instrument->clearLog();
    sweepOnce();
    EXPECT_TRUE(took(*instrument, record(c.referenceOff)));
}

INSTANTIATE_TEST_SUITE_P(
    Families, UsbConnectorRecords,
    ::testing::Values(
        // Ravuvi: trigger input on connector 0, output on 1, reference input with route on 2; the output
        // on, positive edge, end of scan; the reference input on, route 0.
        ConnectorCase{"hb6382", 4321, "1", "2", "TRIG:OUTP:FUNC ESWP;STAT ON;POL POS;:TRIG:OUTP:STAT?;POL?;FUNC?",
                      "1;POS;ESWP", {0xF7, 0xFF, 0x01, 0x01, 0x04}, {0xF5, 0xFF, 0x01, 0x00}, {0xF5, 0xFF, 0x00, 0x00}},
        // Pelvar: reference input and output on connector 0, trigger input on 1, output on 2; no route byte.
        ConnectorCase{"hb9382", 4324, "2", "3", "TRIG:OUTP:FUNC BSAM;STAT ON;POL NEG;:TRIG:OUTP:STAT?;POL?;FUNC?",
                      "1;NEG;BSAM", {0xF7, 0xFF, 0x01, 0x00, 0x01}, {0xF5, 0xFF, 0x01}, {0xF5, 0xFF, 0x00}},
        // ZE3146 (and the UX models): 32-bit request words; trigger input on connector 0, output on 1 with
        // the word F6 FF FF FF (enabled, polarity, position), reference input on 2 (F5 FF FF FF, enabled).
        ConnectorCase{"lof3146_4", 4325, "1", "2", "TRIG:OUTP:FUNC ESWP;STAT ON;POL POS;:TRIG:OUTP:STAT?;POL?;FUNC?",
                      "1;POS;ESWP", {0xF6, 0xFF, 0xFF, 0xFF, 0x01, 0x01, 0x04}, {0xF5, 0xFF, 0xFF, 0xFF, 0x01},
                      {0xF5, 0xFF, 0xFF, 0xFF, 0x00}},
        ConnectorCase{"lof3816", 4326, "1", "2", "TRIG:OUTP:FUNC BSAM;STAT ON;POL NEG;:TRIG:OUTP:STAT?;POL?;FUNC?",
                      "1;NEG;BSAM", {0xF6, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x01}, {0xF5, 0xFF, 0xFF, 0xFF, 0x01},
                      {0xF5, 0xFF, 0xFF, 0xFF, 0x00}},
        // Vi4817: outputs 0 and 1 on connectors 0 and 1, inputs 0 and 1 on the same indices, reference on 2;
        // an output's record names it (byte 2) and carries the position before the polarity.
        ConnectorCase{"vi4817", 4327, "1,2", "1,2",
                      "TRIG:OUTP:PORT2:FUNC ESWP;:TRIG:OUTP:PORT2:STAT ON;:TRIG:OUTP:PORT2:POL POS;"
                      ":TRIG:OUTP:PORT2:STAT?;:TRIG:OUTP:PORT2:POL?;:TRIG:OUTP:PORT2:FUNC?",
                      "1;POS;ESWP", {0xF7, 0xFF, 0x01, 0x01, 0x04, 0x01}, {0xF5, 0xFF, 0x01}, {0xF5, 0xFF, 0x00}},
        // Reflectometer: trigger input and the first output on connector 0, reference input and output and
        // the second output on 1; the reference record carries both reference functions' states.
        ConnectorCase{"zek625", 4328, "1", "1,2",
                      "TRIG:OUTP:PORT1:FUNC ESWP;:TRIG:OUTP:PORT1:STAT ON;:TRIG:OUTP:PORT1:POL POS;"
                      ":TRIG:OUTP:PORT1:STAT?;:TRIG:OUTP:PORT1:POL?;:TRIG:OUTP:PORT1:FUNC?",
                      "1;POS;ESWP", {0xF7, 0xFF, 0x01, 0x01, 0x04}, {0xF5, 0xFF, 0x01, 0x00}, {0xF5, 0xFF, 0x00, 0x00}}),
    [](const ::testing::TestParamInfo<ConnectorCase>& info) { return std::string(info.param.model); });

// The QA2857's one rear-panel function is its reference output, never written to the instrument: it has no
// trigger ports and no reference input to switch, and a sweep sends it no connector record.
TEST_F(UsbAnalyzerCommands, Qa2857HasOnlyItsReferenceOutput)
{
    const auto instrument = selectUsb(QStringLiteral("qa2857"), 4330);
    ASSERT_TRUE(instrument);
    run({
        {"TRIG:EXT:PORTS?", "", {}},
        {"TRIG:OUTP:PORTS?", "", {}},
        {"SENS:ROSC:SOUR EXT", "", {200}},
        {"SENS:ROSC:SOUR?", "", {200}},
    });
    instrument->clearLog();
    sweepOnce();
    const auto all = records(*instrument);
    EXPECT_GE(pointRecords(all), 11u);
    // Trigger input F3 FF, reference F5 FF, trigger output F7 FF (a point's head stays below FF 00).
    for (const Bytes& r : all)
        EXPECT_FALSE(r[1] == 0xFF && (r[0] == 0xF3 || r[0] == 0xF5 || r[0] == 0xF7)) << int(r[0]);
}

// The external trigger of a Ravuvi analyzer: a sweep of the channel armed with the input's settings (event
// on sweep, positive edge, before sampling, whole seconds of delay) waits for the instrument's trigger event.
TEST_F(UsbAnalyzerCommands, RavuviSweepWaitsForTheExternalTrigger)
{
    const auto instrument = selectUsb(QStringLiteral("hb6382"), 4321);
    ASSERT_TRUE(instrument);
    auto* ravuvi = dynamic_cast<dud::devices::simusb::SimAnalyzer*>(instrument.get());
    ASSERT_NE(ravuvi, nullptr);
    ASSERT_TRUE(dud::test::waitUntil([&] { return ask("TRIG:EXT:PORTS?") == "1"; }));
    run({
        {"SENS:SWE:POIN 11;:INIT:CONT OFF", "", {}},
        {"TRIG:EXT:DEL 2.7;SLOP POS;POS BSAM;:TRIG:POIN OFF", "", {}},
        {"TRIG:EXT:DEL?;SLOP?;POS?;:TRIG:POIN?", "+2.7000000000E+00;POS;BSAM;0", {}},
        {"TRIG:SOUR EXT;SOUR?", "EXT", {}},
        {"TRIG:WAIT HOLD;:TRIG:STAT?", "HOLD", {}},
    });
    int sweeps = 0;
    QObject::connect(plugin->triggerControl(), &dud::core::TriggerControl::finished, [&sweeps] { ++sweeps; });
    instrument->clearLog();
    run({{"INIT", "", {}}});
    const Bytes armed = record({0xF3, 0xFF, 0x00, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00});
    ASSERT_TRUE(dud::test::waitUntil([&] { return took(*instrument, armed); }));
    EXPECT_EQ(ravuvi->received().triggerIn, (std::array<std::uint8_t, 3>{0, 1, 0}));
    EXPECT_EQ(ravuvi->received().triggerInDelay, 2u);
    // The sweep's point records reach the instrument and wait there: no point is measured before the event.
    ASSERT_TRUE(dud::test::waitUntil([&] { return pointRecordsReceived(*instrument) >= 11; }));
    EXPECT_EQ(pointRecords(records(*instrument)), 0u);
    EXPECT_EQ(sweeps, 0);
    ravuvi->trigger();
    EXPECT_TRUE(dud::test::waitUntil([&] { return sweeps == 1; }, 20000));
    EXPECT_GE(pointRecords(records(*instrument)), 11u);
}

// Encoder, immediate trigger outputs and the receiver attenuator of a GOK-type analyzer.
TEST_F(UsbAnalyzerCommands, FyEncoderImmediateTriggerAndAttenuatorReachTheInstrument)
{
    const auto instrument = selectUsb(QStringLiteral("kesh8725"), 4322);
    ASSERT_TRUE(instrument);
    auto* fy = dynamic_cast<dud::devices::simusb::SimFyAnalyzer*>(instrument.get());
    ASSERT_NE(fy, nullptr);
    // Outputs A and B on connectors 0 and 1, the input on connector 2.
    ASSERT_TRUE(dud::test::waitUntil([&] { return !ask("TRIG:EXT:PORTS?").empty(); }));
    EXPECT_EQ(ask("TRIG:EXT:PORTS?"), "3");
    EXPECT_EQ(ask("TRIG:OUTP:PORTS?"), "1,2");

    // Encoder: start and step are encoder register requests 0x22 with selectors 1 and 2 (host to
    // device, the argument in wIndex); the counter is selector 3 read as two bytes, little-endian.
    instrument->clearLog();
    run({{"TRIG:ENC:STAR -4;STAR?;STEP 3;STEP?", "-4;3", {}}});
    ASSERT_TRUE(dud::test::waitUntil([&] { return controls(*instrument, 0x22).size() >= 2; }));
    const auto written = controls(*instrument, 0x22);
    EXPECT_EQ(written[0].value, 1);
    EXPECT_EQ(written[0].index, 0xFFFC);
    EXPECT_EQ(written[1].value, 2);
    EXPECT_EQ(written[1].index, 3);
    fy->setEncoderCounter(0xFFF9);
    run({{"TRIG:ENC:COUN?", "-7", {}}});
    const auto read = controls(*instrument, 0x22).back();
    EXPECT_EQ(read.value, 3);
    EXPECT_EQ(read.index, 0);
    EXPECT_EQ(read.length, 2u);
    run({{"TRIG:ENC:RES", "", {}}});
    ASSERT_TRUE(dud::test::waitUntil([&] {
        const auto all = controls(*instrument, 0x22);
        return std::ranges::any_of(all, [](const SimUsbLogEntry& e) { return e.value == 0 && e.index == 0; });
    }));
    run({{"TRIG:ENC:COUN?", "0", {}}});
    // The encoder is a trigger source of this analyzer; while it is on, the program follows its counter.
    auto* encoder = plugin->deviceSelector()->selectedVna()->control<dud::devices::IEncoder>();
    ASSERT_NE(encoder, nullptr);
    QSignalSpy counted(encoder, &dud::devices::IEncoder::counterChanged);
    run({{"TRIG:SOUR ENC;SOUR?", "ENC", {}}});
    EXPECT_TRUE(encoder->enabled());
    fy->setEncoderCounter(42);
    EXPECT_TRUE(dud::test::waitUntil([&] {
        return std::ranges::any_of(counted, [](const QList<QVariant>& args) { return args.at(0).toInt() == 42; });
    }));
    run({{"TRIG:SOUR BUS", "", {}}});
    EXPECT_FALSE(encoder->enabled());

    // Immediate trigger of both outputs: ED FF and the mask of their connectors.
    instrument->clearLog();
    run({{"TRIG:OUTP:IMME 0,1", "", {}}});
    EXPECT_TRUE(dud::test::waitUntil([&] { return took(*instrument, record({0xED, 0xFF, 0x03})); }));

    // The receiver attenuator of port 1 (0, 6, 12 or 18 dB; 12 dB when new) goes out in the mode byte of
    // the sweep's setup block (configuration 1, 1, 1 and the attenuator code in bits 4 and 5).
    run({
        {"SYST:CAP:ATT?",
         "+1.0000000000E+00,+1.0000000000E+00,+0.0000000000E+00,+4.0000000000E+00,+0.0000000000E+00,"
         "+6.0000000000E+00,+1.2000000000E+01,+1.8000000000E+01",
         {}},
        {"SENS:PORT1:ATT? TEST", "+1.2000000000E+01", {}},
        {"SENS:PORT1:ATT? REFERENCE", "", {220}},
        {"SENS:PORT2:ATT TEST,6", "", {220}},
        {"SENS:PORT1:ATT TEST,6;ATT? TEST", "+6.0000000000E+00", {}},
    });
    instrument->clearLog();
    sweepOnce();
    EXPECT_TRUE(took(*instrument, record({0xF0, 0xFF, 0x1D})));
    EXPECT_EQ(fy->modeByte(), 0x1D);
    // A value the attenuator does not have changes nothing, and the command says so.
    expectRefusedAttenuation("SENS:PORT1:ATT TEST,7", "Channel 1, port 1, test receiver", "7 dB");
    EXPECT_EQ(ask("SENS:PORT1:ATT? TEST"), "+6.0000000000E+00");
}

// The Olp analyzer's attenuators: a value outside its list is refused with an error in the queue and in the
// window, and the attenuator keeps its value.
TEST_F(UsbAnalyzerCommands, OlpAttenuatorRefusesAValueItDoesNotHave)
{
    ASSERT_TRUE(selectUsb(QStringLiteral("olp7364"), 4329));
    const std::string capabilities = ask("SYST:CAP:ATT?");
    ASSERT_FALSE(capabilities.empty());
    const std::string before = ask("SENS:PORT1:ATT? TEST");
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(capabilities.find("+7.0000000000E+00"), std::string::npos) << capabilities;
    expectRefusedAttenuation("SENS:PORT1:ATT TEST,7", "Channel 1, port 1, test receiver", "7 dB");
    EXPECT_EQ(ask("SENS:PORT1:ATT? TEST"), before);
}

// An analyzer without encoder or attenuators answers as the demo analyzer without them does.
TEST_F(UsbAnalyzerCommands, RavuviAnalyzerHasNoEncoderOrAttenuators)
{
    ASSERT_TRUE(selectUsb(QStringLiteral("hb6382"), 4323));
    run({
        {"TRIG:ENC:COUN?", "", {-310}},
        {"SENS:PORT:ATT? TEST", "", {-310}},
        {"SYST:CAP:ATT?", "", {-310}},
        {"TRIG:SOUR BUS;SOUR ENC;SOUR?", "BUS", {}},
    });
}

// What stands of the selected analyzer reaches a client that connects to the socket server later, as the
// window's notification center shows it: factory corrections the analyzer could not load (the system
// correction's queries then say none is in force), and an analyzer lost by an unplug (SYST:READ? 0, no
// correction in force, a sweep refused saying why). A client that connects once the condition has ended finds an empty queue.
TEST_F(UsbAnalyzerCommands, ClientsConnectingLaterLearnTheAnalyzersStandingState)
{
    using dud::core::AutomationControl;
    using dud::core::FactoryCorrectionNotifier;
    using dud::core::VnaConnectionNotifier;
    AutomationControl* automation = plugin->automationControl();
    automation->setSocketEnabled(false);
    ASSERT_TRUE(
        dud::test::waitUntil([&] { return automation->socketStatus() == AutomationControl::Disabled; }));
    automation->setSocketPort(0);
    automation->setSocketEnabled(true);
    ASSERT_TRUE(automation->isSocketEnabled());
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    const auto connectClient = [&]() -> QTcpSocket& {
        auto& client = clients.emplace_back(std::make_unique<QTcpSocket>());
        client->connectToHost(QHostAddress::LocalHost, automation->listeningPort());
        EXPECT_TRUE(dud::test::waitUntil([&] { return client->state() == QAbstractSocket::ConnectedState; }));
        client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        return *client;
    };
    const auto query = [](QTcpSocket& client, const char* line) {
        client.write(QByteArray(line) + '\n');
        if (!dud::test::waitUntil([&] { return client.canReadLine(); }, 30000))
            return QString();
        return QString::fromUtf8(client.readLine()).trimmed();
    };
    dud::core::notifications::NotificationCenter* center = plugin->notificationCenter();
    const QString factoryNotice = QString::fromLatin1(FactoryCorrectionNotifier::notificationId);

    // Factory corrections that could not be read.
    ASSERT_TRUE(selectUsb(QStringLiteral("hb9382"), 4331, true));
    ASSERT_TRUE(dud::test::waitUntil([&] { return center->contains(factoryNotice); }));
    {
        QTcpSocket& later = connectClient();
        const QStringList standing = dud::core::testing::readErrorQueue(later);
        ASSERT_EQ(standing.size(), 1) << standing.join('\n').toStdString();
        EXPECT_TRUE(standing.front().startsWith(QStringLiteral("-240, \"Hardware error;hb9382 ")) &&
                    standing.front().contains(QStringLiteral("factory corrections not loaded: ")))
            << standing.front().toStdString();
        EXPECT_EQ(query(later, "SYST:CORR?"), QStringLiteral("0"));
        EXPECT_EQ(query(later, "SENS1:SYST:CORR:STAT?"), QStringLiteral("0"));
    }

    // An analyzer whose corrections are whole: nothing stands.
    const auto instrument = selectUsb(QStringLiteral("hb6382"), 4332);
    ASSERT_TRUE(instrument);
    ASSERT_TRUE(dud::test::waitUntil([&] { return !center->contains(factoryNotice); }));
    {
        QTcpSocket& later = connectClient();
        EXPECT_EQ(dud::core::testing::readErrorQueue(later), QStringList());
        EXPECT_EQ(query(later, "SYST:CORR?"), QStringLiteral("1"));
        EXPECT_EQ(query(later, "SENS1:SYST:CORR:STAT?"), QStringLiteral("1"));
        EXPECT_EQ(query(later, "SYST:READ?"), QStringLiteral("1"));
    }

    // Unplugged: lost until it connects again.
    dud::devices::VnaBase* vna = plugin->deviceSelector()->selectedVna();
    const QString lostNotice = VnaConnectionNotifier::errorId(vna->serialNumber());
    plugin->deviceManager()->unplugSimulatedUsbAnalyzer(instrument);
    ASSERT_TRUE(
        dud::test::waitUntil([&] { return vna->connectionState() == dud::devices::VnaBase::Unavailable; }));
    ASSERT_TRUE(center->contains(lostNotice));
    {
        QTcpSocket& later = connectClient();
        const QStringList standing = dud::core::testing::readErrorQueue(later);
        ASSERT_EQ(standing.size(), 1) << standing.join('\n').toStdString();
        EXPECT_TRUE(
            standing.front().startsWith(QStringLiteral("-240, \"Hardware error;USB analyzer hb6382 ")) &&
            standing.front().contains(QStringLiteral("the connection is lost")))
            << standing.front().toStdString();
        EXPECT_EQ(query(later, "SYST:READ?"), QStringLiteral("0"));
        // The switch is still on, but no correction is in force on an analyzer that is gone.
        EXPECT_EQ(query(later, "SYST:CORR?"), QStringLiteral("0"));
        EXPECT_EQ(query(later, "SENS1:SYST:CORR:STAT?"), QStringLiteral("0"));
        later.write("TRIG:SOUR BUS;:TRIG:SING\n");
        const QStringList refused = dud::core::testing::readErrorQueue(later);
        ASSERT_EQ(refused.size(), 1) << refused.join('\n').toStdString();
        EXPECT_TRUE(
            refused.front().startsWith(QStringLiteral("-240, \"Hardware error;the analyzer hb6382 ")) &&
            refused.front().contains(QStringLiteral("is not connected: USB analyzer hb6382 ")))
            << refused.front().toStdString();
    }
    ASSERT_TRUE(plugin->deviceManager()->replugSimulatedUsbAnalyzer(instrument));
    ASSERT_TRUE(
        dud::test::waitUntil([&] { return vna->connectionState() != dud::devices::VnaBase::Unavailable; }));
    plugin->deviceSelector()->connectSelectedVna();
    ASSERT_TRUE(dud::test::waitUntil(
        [&] { return vna->connectionState() == dud::devices::VnaBase::Connected; }, 20000));
    {
        QTcpSocket& later = connectClient();
        EXPECT_EQ(dud::core::testing::readErrorQueue(later), QStringList());
        EXPECT_EQ(query(later, "SYST:READ?"), QStringLiteral("1"));
        EXPECT_EQ(query(later, "SYST:CORR?"), QStringLiteral("1"));
        EXPECT_EQ(query(later, "SENS1:SYST:CORR:STAT?"), QStringLiteral("1"));
    }
}

} // namespace
