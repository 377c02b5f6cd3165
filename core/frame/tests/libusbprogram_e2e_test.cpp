// The program on a USB bus that the real libusb sees, as a user with hardware runs it: the test program
// runs under umockdev-wrapper, makes a testbed whose device nodes are answered by the emulated instruments
// (the same device side the bench's simulated bus runs), and then starts the program's plug-in with a
// bench that lists no simulated USB bus, so that its device layer watches the machine's bus through
// libusb. Through the program's SCPI server, as a client does: the analyzer is found, connected and swept
// and reads the bench's device under test; pulled, the program reports it lost, and plugged back it
// sweeps again; a calibration module on the same bus calibrates the analyzer.
#include <umockdevusbbus.h>

#include <dud/core/devices/deviceselector.h>
#include <dud/core/frame/zadudoplugin.h>
#include <dud/devices/devicemanager.h>
#include <dud/devices/sim/signalmodel.h>
#include <dud/devices/sim/simbench.h>
#include <dud/devices/simusb/emulatedmodels.h>
#include <dud/devices/simusb/simacmcoupling.h>
#include <dud/devices/simusb/simacmmodule.h>
#include <dud/devices/simusb/simanalyzer.h>
#include <dud/devices/vnabase.h>

#include <sdk/timescale.h>

#include <QFile>
#include <QFuture>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <multiport_factory.h>
#include <wait_until.h>

#include <complex>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "programend.h"

namespace {

using namespace dud::devices::simusb;
using dud::devices::VnaBase;

class LibusbProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(UmockdevUsbBus::preloaded()) << "run under umockdev-wrapper";
        ASSERT_TRUE(home.isValid());
        // The SDK's fixed waits (the binder's pauses, the transfers' time-outs) at a tenth.
        sdk::setTimeScale(0.1);
    }
    void TearDown() override
    {
        socket.abort();
        plugin.reset();
        // The program's analyzers end their work with the instruments on a pool thread after the program has
        // gone: the bus, and the time scale of their transfers, stay until they have.
        EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(60000)) << "the analyzers never ended";
        qunsetenv("DUD_SIM_CONFIG");
        sdk::setTimeScale(1.0);
    }

    // Writes the bench document (it lists no simulated USB bus: the program watches libusb's) and loads
    // the same into the bench the emulated instruments measure.
    void writeBench(const QByteArray& document)
    {
        const QString path = home.filePath(QStringLiteral("bench.json"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(document);
        file.close();
        qputenv("DUD_SIM_CONFIG", path.toLocal8Bit());
        qputenv("DUD_SCPI_BIND_ADDRESS", "127.0.0.1");
        bench = std::make_unique<dud::devices::sim::SimBench>();
        // The emulated instruments measure at the bench's speed.
        usb.simBus().setSpeedFactor(bench->speedFactor());
    }

    // Plugs the emulated analyzer, running or, `fromTheBox`, as its loader that waits for its firmware.
    std::shared_ptr<SimAnalyzer> plugAnalyzer(const char* model, std::uint32_t serial,
                                              bool fromTheBox = false)
    {
        auto analyzer = std::dynamic_pointer_cast<SimAnalyzer>(
            fromTheBox ? createEmulatedLoader(model, serial) : createEmulatedAnalyzer(model, serial));
        if (!analyzer)
            return nullptr;
        setEmulatedBench(*analyzer,
                         std::make_shared<const dud::devices::sim::SignalModel>(bench->signalModel(2)));
        usb.plug(analyzer);
        return analyzer;
    }

    // Starts the program on the USB analyzer of that model and serial number with its SCPI server on, and
    // connects the client once the analyzer is connected.
    void startProgram(const QString& model, std::uint32_t serial)
    {
        port = dud::core::test::freePort();
        ASSERT_NE(port, 0);
        plugin = std::make_unique<ZadUdoPlugin>();
        QString error;
        ASSERT_TRUE(plugin->initialize({nullptr, nullptr},
                                       {{QStringLiteral("model-name"), model},
                                        {QStringLiteral("serial-number"), QString::number(serial)},
                                        {QStringLiteral("socket-server"), QStringLiteral("on")},
                                        {QStringLiteral("socket-port"), QString::number(port)},
                                        {QStringLiteral("state"), QStringLiteral("default")}},
                                       &error))
            << error.toStdString();
        QFuture<void> startup = plugin->startupFinished();
        ASSERT_TRUE(dud::test::waitUntil([&] { return startup.isFinished(); }, 60000));
        ASSERT_TRUE(analyzerConnected()) << "the analyzer on the USB bus";
        EXPECT_EQ(plugin->deviceManager()->simulatedUsbBus(), nullptr) << "the program watches libusb's bus";
        socket.connectToHost(QHostAddress::LocalHost, port);
        ASSERT_TRUE(dud::test::waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
        socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        ASSERT_EQ(query("*OPC?"), "1");
    }

    VnaBase* selected() const { return plugin->deviceSelector()->selectedVna(); }
    bool analyzerConnected()
    {
        return dud::test::waitUntil(
            [&] {
                VnaBase* vna = selected();
                return vna && vna->interfaceType() == dud::devices::InterfaceType::Usb &&
                       vna->connectionState() == VnaBase::Connected;
            },
            60000);
    }

    void send(const std::string& line)
    {
        socket.write(QByteArray::fromStdString(line) + '\n');
        socket.flush();
    }
    // The reply to a query; the program answers on this thread's event loop, which the wait runs.
    std::string query(const std::string& line)
    {
        send(line);
        if (!dud::test::waitUntil([&] { return socket.canReadLine(); }, 60000))
            return "(no reply)";
        return QString::fromUtf8(socket.readLine()).trimmed().toStdString();
    }
    std::vector<int> errors()
    {
        std::vector<int> codes;
        for (int i = 0; i < 20; ++i) {
            const std::string reply = query("SYST:ERR?");
            const int code = std::atoi(reply.c_str());
            if (code == 0)
                break;
            codes.push_back(code);
        }
        return codes;
    }
    static std::vector<std::complex<double>> complexesOf(const std::string& reply)
    {
        std::vector<double> reals;
        for (const QByteArray& part : QByteArray::fromStdString(reply).split(','))
            if (!part.trimmed().isEmpty())
                reals.push_back(part.trimmed().toDouble());
        std::vector<std::complex<double>> values;
        for (std::size_t i = 0; i + 1 < reals.size(); i += 2)
            values.emplace_back(reals[i], reals[i + 1]);
        return values;
    }
    // One sweep on the bus trigger; the trace's complex values.
    std::vector<std::complex<double>> sweep(int trace = 1)
    {
        send("TRIG:SING");
        EXPECT_EQ(query("*OPC?"), "1");
        return complexesOf(query("CALC1:TRAC" + std::to_string(trace) + ":DATA:SDAT?"));
    }

    UmockdevUsbBus usb; // made before libusb starts, gone after the program and its analyzers
    QTemporaryDir home;
    std::unique_ptr<dud::devices::sim::SimBench> bench;
    std::unique_ptr<ZadUdoPlugin> plugin;
    QTcpSocket socket;
    quint16 port = 0;
};

// Found on the bus through libusb as it comes out of its box, its firmware uploaded, back on the bus running,
// connected and swept: its factory correction gives every pair as an analyzer of its kind reads the bench's
// device (each reflection corrected by its port's terms, each transmission by its test factor; the other
// port's load match stays), and the filter's pass band reaches port 2, on the bench as it ships (its demo
// modules and sensors, noise on). Pulled while it sweeps, the program loses it and says so to the client
// (-240); plugged back, it connects and sweeps again.
TEST_F(LibusbProgram, AnAnalyzerOnTheBusIsFoundSweptLostAndFoundAgain)
{
    ASSERT_NO_FATAL_FAILURE(writeBench(R"({"speed": 1})"));
    const auto loader = plugAnalyzer("hb6382", 1234, true);
    ASSERT_TRUE(loader);
    ASSERT_NO_FATAL_FAILURE(startProgram(QStringLiteral("hb6382"), 1234));
    EXPECT_FALSE(loader->log(SimUsbLogEntry::Kind::Control).empty()) << "the firmware went through libusb";
    const std::shared_ptr<SimAnalyzer> analyzer = loader->successor();
    ASSERT_TRUE(analyzer) << "the loader came back running";
    EXPECT_NE(query("*IDN?").find("1234"), std::string::npos);
    const char* const pairs[] = {"S11", "S21", "S12", "S22"};
    send("SENS:SWE:POIN 21;:SENS:FREQ:STAR 1e8;STOP 3e9;:CALC1:PAR:COUN 4");
    send("CALC1:PAR1:DEF S11;:CALC1:PAR2:DEF S21;:CALC1:PAR3:DEF S12;:CALC1:PAR4:DEF S22;:TRIG:SOUR BUS;"
         ":INIT:CONT ON");
    ASSERT_EQ(errors(), std::vector<int>{});
    std::vector<std::vector<std::complex<double>>> traces{sweep(1)};
    for (int t = 2; t <= 4; ++t)
        traces.push_back(complexesOf(query("CALC1:TRAC" + std::to_string(t) + ":DATA:SDAT?")));
    const dud::devices::sim::SignalModel model = bench->signalModel(2);
    int differing = 0;
    double through = 0.0;
    for (int t = 0; t < 4; ++t) {
        ASSERT_EQ(traces[t].size(), 21u) << pairs[t];
        const int receiver = pairs[t][1] - '1';
        const int source = pairs[t][2] - '1';
        for (int i = 0; i < 21; ++i) {
            const double frequency = 1e8 + i * (3e9 - 1e8) / 20;
            const auto got = traces[t][i];
            ASSERT_TRUE(std::isfinite(std::abs(got)));
            if (receiver != source)
                through = std::max(through, std::abs(got));
            const auto expected = dud::test::multiportFactoryReading(model, receiver, source, frequency);
            if (std::abs(got - expected) > 0.01) {
                ++differing;
                ADD_FAILURE() << pairs[t] << " point " << i << ": " << got << " (its kind reads " << expected
                              << " of the device's " << model.deviceUnderTest(frequency)(receiver, source)
                              << ")";
            }
        }
    }
    EXPECT_GT(through, 0.3) << "the filter's pass band reaches port 2";
    EXPECT_EQ(differing, 0);
    EXPECT_GT(usb.counts(analyzer).submitted, 0) << "the sweeps went through libusb's transfers";
    EXPECT_EQ(errors(), std::vector<int>{});

    // Pulled while it sweeps continuously.
    send("TRIG:SOUR INT");
    VnaBase* vna = selected();
    usb.unplug(analyzer);
    ASSERT_TRUE(dud::test::waitUntil([&] { return vna->connectionState() == VnaBase::Unavailable; }, 60000));
    EXPECT_EQ(selected(), vna) << "the analyzer stays selected";
    std::vector<int> lost;
    ASSERT_TRUE(dud::test::waitUntil([&] {
        const auto codes = errors();
        lost.insert(lost.end(), codes.begin(), codes.end());
        return !lost.empty();
    }));
    EXPECT_EQ(lost.front(), -240) << "the client hears that the analyzer was lost";

    // Plugged back: connected again, it sweeps.
    usb.plug(analyzer);
    ASSERT_TRUE(analyzerConnected());
    send("TRIG:SOUR BUS");
    errors();
    EXPECT_EQ(sweep(2).size(), 21u);
    EXPECT_EQ(errors(), std::vector<int>{});
}

// A two-port calibration module on the same bus, cabled to the analyzer's two ports: the program finds it
// through libusb, names it to the client and calibrates the analyzer with it; the correction is applied
// and, with the module left in its thru, the corrected S11 and S21 are the thru's.
TEST_F(LibusbProgram, ACalibrationModuleOnTheBusCalibratesTheAnalyzer)
{
    ASSERT_NO_FATAL_FAILURE(writeBench(R"({"speed": 1})"));
    const auto analyzer = plugAnalyzer("hb6382", 4321);
    ASSERT_TRUE(analyzer);
    auto module =
        std::make_shared<SimAcmModule>(SimAcmModule::twoPortModel(), std::uint16_t(0x000C), "00004815");
    SimAcmCoupling cabling(module, analyzer, {0, 1});
    usb.plug(module);
    ASSERT_NO_FATAL_FAILURE(startProgram(QStringLiteral("hb6382"), 4321));
    std::string info;
    ASSERT_TRUE(dud::test::waitUntil(
        [&] {
            info = query("SENS1:CORR:COLL:ECAL:INF?");
            errors();
            return info.rfind("acm", 0) == 0;
        },
        60000))
        << info;
    EXPECT_NE(info.find("4815"), std::string::npos) << info;
    send("SENS:SWE:POIN 11;:SENS:FREQ:STAR 1e8;STOP 3e9;:CALC1:PAR:COUN 2");
    send("CALC1:PAR1:DEF S11;:CALC1:PAR2:DEF S21;:TRIG:SOUR BUS;:INIT:CONT ON");
    ASSERT_EQ(errors(), std::vector<int>{});
    send("SENS1:CORR:COLL:ECAL:SOLT2 1,2");
    ASSERT_EQ(query("*OPC?"), "1");
    ASSERT_EQ(errors(), std::vector<int>{});
    EXPECT_EQ(query("SENS:CORR:TYPE1?"), "SOLT2,1,2");
    const auto s11 = sweep(1);
    const auto s21 = complexesOf(query("CALC1:TRAC2:DATA:SDAT?"));
    ASSERT_EQ(s11.size(), 11u);
    ASSERT_EQ(s21.size(), 11u);
    // The module stays in the thru between its ports: the corrected S11 and S21 are what that thru presents.
    const std::optional<int> match = module->thruBlock(0, 1, 0, 0);
    const std::optional<int> transmission = module->thruBlock(0, 1, 1, 0);
    ASSERT_TRUE(match && transmission);
    for (std::size_t i = 0; i < s11.size(); ++i) {
        const double frequency = 1e8 + static_cast<double>(i) * (3e9 - 1e8) / 10;
        EXPECT_LT(std::abs(s11[i] - module->presented(*match, frequency)), 2e-3)
            << "point " << i << ": " << s11[i];
        EXPECT_LT(std::abs(s21[i] - module->presented(*transmission, frequency)), 2e-3)
            << "point " << i << ": " << s21[i];
    }
    EXPECT_EQ(errors(), std::vector<int>{});
}

} // namespace
