// Analyzers on the bench's simulated USB bus, listed and driven through the instrument SDK: the
// rows, the analyzer object's states, sweeps that give the direct demo analyzer's readings on the
// same bench, and an unplug in the middle of a sweep.
#include <dud/devices/devicemanager.h>
#include <dud/devices/iscanner.h>
#include <dud/devices/sim/simbench.h>
#include <dud/devices/simusb/simanalyzer.h>
#include <dud/devices/vnadevicelist.h>

#include <sdk/models.h>
#include <sdk/stimulus.h>
#include <sdk/timescale.h>

#include <libusb.h>

#include <gtest/gtest.h>

#include <usb_bus.h>

#include "test_helpers.h"

#include <message_log.h>
#include <without_device_object.h>

#include <QSignalSpy>

namespace {

using namespace dud::devices;
using dud::devices::simusb::FaultRule;
using dud::devices::test::ScanRecorder;
using dud::devices::test::waitFor;

constexpr unsigned usbSerial = 1234;

class UsbAnalyzer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The SDK's fixed waits (the binder's 6.2 s connect) at a hundredth.
        sdk::setTimeScale(0.01);
        manager.simBench().setSpeedFactor(0.0);
        manager.simBench().setNoiseEnabled(false);
    }
    void TearDown() override
    {
        vna.reset();
        plan.reset();
        sdk::setTimeScale(1.0);
    }

    const IDeviceInfo* usbInfo(const QString& model) const
    {
        for (const IDeviceInfo* info : *manager.foundVnaDevices()) {
            if (info->interfaceType() == InterfaceType::Usb && info->modelName() == model)
                return info;
        }
        return nullptr;
    }
    const IDeviceInfo* demoInfo(const QString& model) const
    {
        for (const IDeviceInfo* info : *manager.foundVnaDevices()) {
            if (info->interfaceType() == InterfaceType::Demo && info->modelName() == model)
                return info;
        }
        return nullptr;
    }

    // Plugs the instrument in and opens its analyzer object once the SDK has listed it.
    void openUsb(const QString& model)
    {
        instrument = manager.plugSimulatedUsbAnalyzer(model, usbSerial);
        ASSERT_TRUE(instrument);
        ASSERT_TRUE(waitFor([&] { return usbInfo(model) != nullptr; }, 10000));
        vna = manager.createVna(*usbInfo(model));
        ASSERT_TRUE(vna);
        ASSERT_TRUE(waitFor([&] { return vna->connectionState() == VnaBase::Available; }, 10000));
    }
    static bool connect(VnaBase& analyzer)
    {
        analyzer.connectDevice();
        return waitFor([&] { return analyzer.connectionState() == VnaBase::Connected; }, 20000);
    }
    static std::unique_ptr<IMeasurePlan> makePlan(VnaBase& analyzer, int points, double ifbw = 1000)
    {
        auto made = analyzer.measurePlanFactory()->create();
        sdk::LinearStimulus::Params params;
        params.points = points;
        params.start = 100e6;
        params.stop = 6e9;
        params.power = -10;
        params.ifbw = ifbw;
        made->setStimulus(std::make_unique<sdk::LinearStimulus>(params));
        std::set<int> sources;
        for (int p = 0; p < analyzer.constraints().portsCount(); ++p)
            sources.insert(p);
        made->setSourcePorts(sources);
        return made;
    }
    // One sweep; the chunks of every source port put together (empty when it did not finish).
    static std::map<int, DeviceResponse> sweep(VnaBase& analyzer, IMeasurePlan& plan)
    {
        ScanRecorder recorder(*analyzer.scanner());
        analyzer.scanner()->setMeasurePlan(&plan);
        analyzer.scanner()->start();
        if (!waitFor([&] { return recorder.done(); }, 20000) || recorder.finished != 1)
            return {};
        std::map<int, DeviceResponse> rows;
        int lastPort = -1;
        for (const auto& chunk : recorder.chunks) {
            // Source ports ascending, each port's points in order.
            EXPECT_GE(chunk.activePort, lastPort);
            lastPort = chunk.activePort;
            EXPECT_EQ(chunk.begin, rows[chunk.activePort].pointsCount());
            assign(rows[chunk.activePort], chunk.begin, chunk.response);
        }
        return rows;
    }

    DeviceManager manager;
    std::shared_ptr<simusb::SimAnalyzer> instrument;
    std::unique_ptr<VnaBase> vna;
    std::unique_ptr<IMeasurePlan> plan;
};

class UsbModels : public UsbAnalyzer, public ::testing::WithParamInterface<const char*>
{
};

// Listed as a USB row, connected through the SDK, swept over every source port: the raw ratios of
// every receiver equal the direct demo analyzer's on the same bench (noise off) to float precision.
TEST_P(UsbModels, SweepGivesTheDirectDemoAnalyzersRatios)
{
    const QString model = GetParam();
    openUsb(model);
    EXPECT_EQ(vna->interfaceType(), InterfaceType::Usb);
    EXPECT_EQ(vna->modelName(), model);
    EXPECT_EQ(vna->serialNumber(), prettySerialNumber(usbSerial));
    QSignalSpy available(vna.get(), &VnaBase::controlsAvailable);
    ASSERT_TRUE(connect(*vna));
    EXPECT_TRUE(waitFor([&] { return available.count() == 1; }));
    const int ports = vna->constraints().portsCount();
    EXPECT_EQ(ports, model == "hb6382" ? 2 : 4);

    constexpr int points = 51;
    plan = makePlan(*vna, points);
    const auto usb = sweep(*vna, *plan);
    ASSERT_EQ(static_cast<int>(usb.size()), ports);

    auto demo = manager.createVna(*demoInfo(model));
    ASSERT_TRUE(connect(*demo));
    auto demoPlan = makePlan(*demo, points);
    const auto direct = sweep(*demo, *demoPlan);
    ASSERT_EQ(static_cast<int>(direct.size()), ports);

    double worst = 0.0;
    for (int s = 0; s < ports; ++s) {
        ASSERT_EQ(usb.at(s).pointsCount(), points);
        ASSERT_EQ(usb.at(s).receiverCount(), ports);
        for (int r = 0; r < ports; ++r) {
            for (int i = 0; i < points; ++i) {
                const auto viaSdk = usb.at(s).T(r)[i] / usb.at(s).R(s)[i];
                const auto expected = direct.at(s).T(r)[i] / direct.at(s).R(s)[i];
                ASSERT_TRUE(std::isfinite(std::abs(viaSdk)) && std::abs(expected) > 1e-6) << s << r << i;
                worst = std::max(worst, std::abs(viaSdk - expected) / std::max(std::abs(expected), 1e-3));
            }
        }
    }
    EXPECT_LT(worst, 2e-5);

    // A second sweep with nothing changed gives the same readings.
    const auto again = sweep(*vna, *plan);
    ASSERT_EQ(static_cast<int>(again.size()), ports);
    EXPECT_EQ(again.at(0).T(ports - 1)[points / 2], usb.at(0).T(ports - 1)[points / 2]);
}

INSTANTIATE_TEST_SUITE_P(Models, UsbModels, ::testing::Values("hb6382", "hb3725"));

// An unplug in the middle of a sweep cancels the scan and leaves the object Unavailable, its row
// gone; plugged in again, the same object becomes Available, connects and sweeps.
TEST_F(UsbAnalyzer, UnplugMidSweepCancelsAndReplugSweepsAgain)
{
    openUsb("hb6382");
    ASSERT_TRUE(connect(*vna));
    plan = makePlan(*vna, 201);
    instrument->faults().add({.target = FaultRule::Target::DataRecord,
                              .when = FaultRule::When::Nth,
                              .n = 60,
                              .action = FaultRule::Action::Unplug});
    {
        ScanRecorder recorder(*vna->scanner());
        vna->scanner()->setMeasurePlan(plan.get());
        vna->scanner()->start();
        ASSERT_TRUE(waitFor([&] { return recorder.done(); }, 20000));
        EXPECT_EQ(recorder.canceled, 1);
        EXPECT_EQ(recorder.finished, 0);
    }
    EXPECT_TRUE(waitFor([&] { return vna->connectionState() == VnaBase::Unavailable; }, 10000));
    EXPECT_TRUE(waitFor([&] { return usbInfo("hb6382") == nullptr; }, 10000));
    EXPECT_FALSE(vna->scanner()->isScanning());
    // Not connected: a scan ends at once.
    {
        ScanRecorder recorder(*vna->scanner());
        vna->scanner()->start();
        EXPECT_EQ(recorder.canceled, 1);
    }

    instrument = manager.plugSimulatedUsbAnalyzer("hb6382", usbSerial);
    ASSERT_TRUE(waitFor([&] { return usbInfo("hb6382") != nullptr; }, 10000));
    ASSERT_TRUE(waitFor([&] { return vna->connectionState() == VnaBase::Available; }, 10000));
    ASSERT_TRUE(connect(*vna));
    EXPECT_EQ(static_cast<int>(sweep(*vna, *plan).size()), 2);
}

// Cancel while the SDK sweeps: the scan ends canceled once and the future finishes; the next sweep
// runs whole.
TEST_F(UsbAnalyzer, CancelEndsTheScanOnceAndTheNextSweepRuns)
{
    openUsb("hb6382");
    ASSERT_TRUE(connect(*vna));
    plan = makePlan(*vna, 20001, 100000);
    ScanRecorder recorder(*vna->scanner());
    vna->scanner()->setMeasurePlan(plan.get());
    vna->scanner()->start();
    QFuture<void> canceled = vna->scanner()->cancel();
    ASSERT_TRUE(waitFor([&] { return recorder.done() && canceled.isFinished(); }, 20000));
    EXPECT_EQ(recorder.canceled, 1);
    EXPECT_EQ(recorder.finished, 0);
    EXPECT_TRUE(vna->scanner()->cancel().isFinished()) << "nothing to cancel";
    EXPECT_EQ(vna->connectionState(), VnaBase::Connected);

    plan = makePlan(*vna, 21);
    EXPECT_EQ(static_cast<int>(sweep(*vna, *plan).size()), 2);
}

// A sweep started as soon as the last one has ended, when the analyzer may not yet be back in
// Connected, waits for the analyzer's change of state with the event loop running and then runs
// whole; one canceled right after such a start ends canceled once.
TEST_F(UsbAnalyzer, SweepsStartedAtTheEndOfTheLastRunBackToBack)
{
    openUsb("hb6382");
    ASSERT_TRUE(connect(*vna));
    plan = makePlan(*vna, 51);
    // The run to cancel is long, so that the cancel cannot come after its end.
    const auto longPlan = makePlan(*vna, 20001, 100000);
    IScanner* scanner = vna->scanner();
    scanner->setMeasurePlan(plan.get());
    struct Case
    {
        const char* name;
        bool cancelLast;
    };
    for (const Case& c : {Case{"all run", false}, Case{"last canceled", true}}) {
        SCOPED_TRACE(c.name);
        constexpr int runs = 6;
        int started = 1;
        int finished = 0;
        int canceled = 0;
        QFuture<void> cancelFuture;
        QObject context;
        QObject::connect(scanner, &IScanner::canceled, &context, [&] { ++canceled; });
        QObject::connect(scanner, &IScanner::finished, &context, [&] {
            ++finished;
            if (started == runs)
                return;
            ++started;
            const bool cancelThis = c.cancelLast && started == runs;
            if (cancelThis)
                scanner->setMeasurePlan(longPlan.get());
            scanner->start();
            if (cancelThis)
                cancelFuture = scanner->cancel();
        });
        scanner->start();
        ASSERT_TRUE(waitFor([&] { return finished + canceled == runs; }, 20000));
        EXPECT_EQ(canceled, c.cancelLast ? 1 : 0);
        EXPECT_EQ(finished, c.cancelLast ? runs - 1 : runs);
        if (c.cancelLast) {
            EXPECT_TRUE(waitFor([&] { return cancelFuture.isFinished(); }, 10000));
        }
        EXPECT_FALSE(scanner->isScanning());
        scanner->setMeasurePlan(plan.get());
    }
    EXPECT_EQ(static_cast<int>(sweep(*vna, *plan).size()), 2);
}

// A bench file lists simulated USB analyzers; unknown models and bad serials are refused with the
// reason and change nothing.
TEST(UsbBench, UsbListOfTheBenchFile)
{
    struct Case
    {
        const char* json;
        bool accepted;
        std::size_t count;
    };
    const Case cases[] = {
        {R"({"usb": [{"model": "hb6382", "serial": 1234}, {"model": "hb3725", "serial": 7}]})", true, 2},
        {R"({"usb": []})", true, 0},
        {R"({"usb": [{"model": "nope", "serial": 1}]})", false, 0},
        // Known to the SDK but not emulated by the bus.
        {R"({"usb": [{"model": "hb6382", "serial": 3}, {"model": "hb9146", "serial": 77}]})", false, 0},
        {R"({"usb": [{"model": "zuvi371", "serial": 77}]})", false, 0},
        {R"({"usb": [{"model": "hb6382", "serial": 0}]})", false, 0},
        {R"({"usb": [{"model": "hb6382", "serial": 1.5}]})", false, 0},
        {R"({"usb": [{"model": "hb6382"}]})", false, 0},
        {R"({"usb": {"model": "hb6382", "serial": 1}})", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        sim::SimBench bench;
        const QString error = bench.loadConfiguration(c.json);
        EXPECT_EQ(error.isEmpty(), c.accepted) << error.toStdString();
        EXPECT_EQ(bench.usbAnalyzers().size(), c.count);
    }
}

// The bus refuses what it cannot emulate faithfully, naming the models it can; the bench's other
// settings are not applied from a refused file.
TEST(UsbBench, ModelsTheBusDoesNotEmulateAreRefusedWithTheEmulatedOnes)
{
    for (const char* model : {"hb9146", "hb4531", "zek29", "qa2857"}) {
        SCOPED_TRACE(model);
        sim::SimBench bench;
        const QString error = bench.loadConfiguration(
            QStringLiteral(R"({"usb": [{"model": "%1", "serial": 77}]})").arg(QLatin1String(model)).toUtf8());
        EXPECT_TRUE(error.contains(QLatin1String(model))) << error.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String("hb6382, hb3725"))) << error.toStdString();
        EXPECT_TRUE(bench.usbAnalyzers().empty());
    }
    dud::test::MessageLog log;
    DeviceManager manager;
    EXPECT_FALSE(manager.plugSimulatedUsbAnalyzer(QStringLiteral("hb9146"), 77));
    EXPECT_EQ(log.count(QtWarningMsg, QStringLiteral("hb9146 cannot be emulated; the bus emulates hb6382, hb3725")),
              1);
}

// An analyzer whose family the SDK cannot drive (two FY-type models with their device objects taken out of
// the factory) gets no analyzer object: the layer says why, once, and throws nothing.
TEST(UsbAnalyzerModels, UnsupportedModelGivesNoObjectAndSaysSo)
{
    const dud::test::WithoutFyDeviceObject olp("olp7364");
    const dud::test::WithoutFyDeviceObject gok("gok3168");
    dud::test::MessageLog log;
    DeviceManager manager;
    QSignalSpy failed(&manager, &DeviceManager::vnaCreationFailed);
    for (const char* model : {"olp7364", "gok3168"}) {
        SCOPED_TRACE(model);
        failed.clear();
        const UsbVnaDeviceInfo info(QString::fromLatin1(model), 77);
        std::unique_ptr<VnaBase> vna;
        EXPECT_NO_THROW(vna = manager.createVna(info));
        EXPECT_FALSE(vna);
        ASSERT_EQ(failed.count(), 1);
        EXPECT_EQ(failed.at(0).at(0).toString(), QString::fromLatin1(model));
        EXPECT_EQ(failed.at(0).at(2).toString(), QStringLiteral("Unsupported device model"));
    }
    EXPECT_EQ(log.count(QtWarningMsg, QStringLiteral("Unsupported device model")), 2);
}

// Analyzers whose family the SDK cannot drive (device objects taken out of the factory) are listed as
// unsupported, detected or favourite alike; the demo analyzers of those models simulate them and stay
// supported.
TEST(UsbAnalyzerModels, UnsupportedModelsAreListedAsUnsupported)
{
    const dud::test::WithoutFyDeviceObject olp("olp7364");
    const dud::test::WithoutFyDeviceObject gok("gok3168");
    DeviceManager manager;
    VnaDeviceList list(&manager);
    ASSERT_TRUE(manager.addDemoInfo(std::make_unique<UsbVnaDeviceInfo>(QStringLiteral("gok3168"), 77)));
    ASSERT_TRUE(manager.addDemoInfo(std::make_unique<UsbVnaDeviceInfo>(QStringLiteral("hb6382"), 1234)));
    const UsbVnaDeviceInfo favourite(QStringLiteral("olp7364"), 5);
    list.addToFavorite(&favourite);

    struct Case
    {
        const char* model;
        InterfaceType interface;
        bool supported;
    };
    const Case cases[] = {
        {"gok3168", InterfaceType::Usb, false},  {"olp7364", InterfaceType::Usb, false},
        {"hb6382", InterfaceType::Usb, true},   {"gok3168", InterfaceType::Demo, true},
        {"olp7364", InterfaceType::Demo, true}, {"hb6382", InterfaceType::Demo, true},
    };
    EXPECT_EQ(list.roleNames().value(VnaDeviceList::SupportedRole), "supported");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + (c.interface == InterfaceType::Usb ? " on USB" : " demo"));
        int found = 0;
        for (int row = 0; row < list.rowCount(); ++row) {
            const QModelIndex index = list.index(row);
            if (list.data(index, VnaDeviceList::ModelNameRole).toString() != QLatin1String(c.model) ||
                list.data(index, VnaDeviceList::InterfaceRole).toInt() != static_cast<int>(c.interface))
                continue;
            ++found;
            EXPECT_EQ(list.data(index, VnaDeviceList::SupportedRole).toBool(), c.supported);
        }
        EXPECT_EQ(found, 1);
        EXPECT_EQ(DeviceManager::isSupportedVnaModel(QString::fromLatin1(c.model)), std::string(c.model) == "hb6382");
    }
}


// Without a simulated bus the layer watches the machine's own USB bus through the SDK over libusb:
// a USB analyzer gets an object that waits for its instrument; a machine without a USB bus is said
// once in the log, and the demo analyzers work as before.
TEST(HostUsb, WithoutABenchTheMachinesBusIsWatched)
{
    ASSERT_TRUE(qEnvironmentVariableIsEmpty("DUD_SIM_CONFIG"));
    sdk::setTimeScale(0.01);
    dud::test::MessageLog log;
    {
        DeviceManager manager;
        EXPECT_EQ(log.count(QtWarningMsg, QStringLiteral("no USB bus")), dud::test::machineShowsAUsbBus() ? 0 : 1);
        if (!dud::test::machineShowsAUsbBus()) {
            EXPECT_EQ(manager.foundVnaDevices()->size(), static_cast<int>(sdk::models::analyzerModels().size()));
        }

        // The instrument is not there: the object exists, unavailable, and a connect waits for it.
        const UsbVnaDeviceInfo info(QStringLiteral("hb6382"), 1234);
        std::unique_ptr<VnaBase> usb = manager.createVna(info);
        ASSERT_TRUE(usb) << "USB analyzers are reached on the machine's bus";
        EXPECT_EQ(usb->interfaceType(), InterfaceType::Usb);
        EXPECT_EQ(usb->modelName(), QStringLiteral("hb6382"));
        EXPECT_EQ(usb->connectionState(), VnaBase::Unavailable);
        usb->connectDevice();
        EXPECT_FALSE(waitFor([&] { return usb->connectionState() != VnaBase::Unavailable; }, 300));

        // The demo analyzer beside it connects.
        std::unique_ptr<VnaBase> demo = manager.createVna(*manager.anyDemoInfo());
        ASSERT_TRUE(demo);
        demo->connectDevice();
        EXPECT_TRUE(waitFor([&] { return demo->connectionState() == VnaBase::Connected; }, 10000));
        demo.reset();
        usb.reset();
    }
    EXPECT_EQ(log.count(QtWarningMsg, QStringLiteral("no USB bus")), dud::test::machineShowsAUsbBus() ? 0 : 1)
        << "said once";
    sdk::setTimeScale(1.0);
}

} // namespace
