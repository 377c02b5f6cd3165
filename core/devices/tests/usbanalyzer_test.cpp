// The program's road to an analyzer on the bench's simulated USB bus: the device selector selects
// the USB row, the channel sweeps it through the instrument SDK and measures what the direct demo
// analyzer measures on the same bench; an unplug while the channel sweeps continuously reaches
// the program as a lost analyzer, and the returning one sweeps again.
#include "devices_fixture.h"

#include <dud/core/devices/devicenotifiers.h>
#include <dud/core/notifications/notificationcenter.h>
#include <dud/core/traceviews/tracecontroller.h>
#include <dud/devices/sim/simulationbench.h>
#include <dud/devices/simusb/simusbfunction.h>

#include <QSignalSpy>

#include <sdk/timescale.h>

#include <channel_support.h>
#include <multiport_factory.h>

namespace {

using namespace devices_test;

constexpr int points = 21;
constexpr double start = 100e6;
constexpr double stop = 6e9;

using Readings = std::map<std::pair<int, int>, std::vector<std::complex<double>>>;

class UsbSelection : public DevicesTest
{
protected:
    UsbSelection()
    {
        // The SDK's fixed waits (the binder's 6.2 s connect) at a hundredth.
        sdk::setTimeScale(0.01);
        manager.simBench().setNoiseEnabled(false);
    }
    ~UsbSelection() override { sdk::setTimeScale(1.0); }

    const devices::IDeviceInfo* infoOf(const QString& model, devices::InterfaceType type) const
    {
        for (const devices::IDeviceInfo* info : *manager.foundVnaDevices()) {
            if (info->modelName() == model && info->interfaceType() == type)
                return info;
        }
        return nullptr;
    }

    bool select(const devices::IDeviceInfo* info)
    {
        selector.requestSelectVna(info);
        return waitFinished(selector.selectionFuture(), 20000) && !selector.selectionFuture().isCanceled() &&
               waitFor([&] { return state() == devices::VnaBase::Connected; }, 20000);
    }

    // The S-parameters of every port pair of the active channel after one sweep, each analyzer
    // corrected with its own factory system correction; empty when the sweep did not run.
    Readings measure()
    {
        Channel* channel = controller.activeChannel();
        if (!channel || !waitFinished(controller.applyTriggerModeToAllChannels(Triggerable::Mode::Hold)) ||
            !waitFinished(channel->ratioMeasurement()->requestEnableSystemCorrection(true)) ||
            !test::setLinearSweep(*channel->ratioMeasurement(), points, start, stop))
            return {};
        std::vector<TraceConfiguration> configurations;
        for (int s = 0; s < 2; ++s) {
            for (int r = 0; r < 2; ++r)
                configurations.push_back({constants::scatteringTrace(), {r, s}});
        }
        channel->traceController()->removeAllTraces();
        channel->traceController()->addTraces(configurations);
        if (!waitFinished(channel->ratioMeasurement()->requestWaitConfigured()) ||
            !waitFinished(
                trigger.requestExclusiveTrigger(channel, TriggerControl::ExclusiveRunMode::Immediate), 20000))
            return {};
        Readings out;
        for (const auto& configuration : configurations) {
            const auto data =
                channel->measurement()->data(MeasureParameter(constants::scattering(), configuration.ports));
            if (data->size() != points)
                return {};
            auto& row = out[{configuration.ports.testPort, configuration.ports.activePort}];
            for (int i = 0; i < points; ++i)
                row.push_back((*data)[i]);
        }
        return out;
    }
};

// One model of each family group with a source at every port that sweeps the test's 100 MHz to 6 GHz.
class UsbFamilySelection : public UsbSelection, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(UsbFamilySelection, ChannelSweepsTheUsbAnalyzerLikeTheDemoAndSurvivesAnUnplug)
{
    const QString model = QString::fromLatin1(GetParam());
    auto instrument = manager.plugSimulatedUsbAnalyzer(model, 1234);
    ASSERT_TRUE(instrument);
    ASSERT_TRUE(waitFor([&] { return infoOf(model, devices::InterfaceType::Usb) != nullptr; }, 10000));
    const devices::IDeviceInfo* usb = infoOf(model, devices::InterfaceType::Usb);
    EXPECT_EQ(usb->serialNumber(), devices::prettySerialNumber(1234));

    // The direct demo analyzer on the same bench first.
    ASSERT_TRUE(select(infoOf(model, devices::InterfaceType::Demo)));
    const Readings direct = measure();
    ASSERT_EQ(direct.size(), 4u);

    // The USB row: selected, connected by hot plug through the SDK, swept by the channel.
    ASSERT_TRUE(select(usb));
    QPointer<devices::VnaBase> vna = selector.selectedVna();
    EXPECT_EQ(vna->interfaceType(), devices::InterfaceType::Usb);
    EXPECT_EQ(selector.devicePool()->vna(), vna.data());
    const Readings viaSdk = measure();
    ASSERT_EQ(viaSdk.size(), 4u);
    // The two measure through error boxes of their own; once corrected both read the device. The
    // instrument's factory correction takes each port by itself where the demo's takes the port pair, so
    // a reflection agrees exactly where the device lets little through to the other port, and within the
    // other port's match times the transmission elsewhere.
    int compared = 0;
    for (const auto& [pair, row] : direct) {
        for (int i = 0; i < points; ++i) {
            const auto got = viaSdk.at(pair)[static_cast<std::size_t>(i)];
            ASSERT_TRUE(std::isfinite(std::abs(got)));
            if (pair.first != pair.second)
                continue;
            const double through = std::norm(direct.at({1 - pair.first, pair.first})[static_cast<std::size_t>(i)]);
            const double apart = std::abs(got - row[static_cast<std::size_t>(i)]);
            if (through < 0.01) {
                ++compared;
                EXPECT_LT(apart, 0.008) << "S" << pair.first + 1 << pair.second + 1 << " point " << i;
            } else {
                EXPECT_LT(apart, 0.008 + 0.2 * through) << "S" << pair.first + 1 << pair.second + 1 << " point " << i;
            }
        }
    }
    EXPECT_GT(compared, points / 3);
    // Every pair as the instrument's correction makes it of the device through its own error boxes, worked
    // out from the bench's simulation alone (its tables' interpolation and single precision aside), and the
    // demo's, which corrects the port pair, the device itself.
    const int ports = devices::sim::SimulationBench::portCountOf(vna.data());
    ASSERT_GE(ports, 2);
    const dud::devices::sim::SignalModel bench = manager.simBench().signalModel(ports);
    for (const auto& [pair, row] : viaSdk) {
        for (int i = 0; i < points; ++i) {
            const double f = start + (stop - start) * i / (points - 1);
            const auto expected = dud::test::multiportFactoryReading(bench, pair.first, pair.second, f);
            const auto device = bench.deviceUnderTest(f)(pair.first, pair.second);
            const auto got = row[static_cast<std::size_t>(i)];
            const auto demo = direct.at(pair)[static_cast<std::size_t>(i)];
            EXPECT_LT(std::abs(got - expected), 1e-3)
                << "S" << pair.first + 1 << pair.second + 1 << " point " << i << ": " << got
                << ", its kind reads " << expected << " of the device's " << device;
            EXPECT_LT(std::abs(demo - device), 0.008)
                << "demo S" << pair.first + 1 << pair.second + 1 << " point " << i << ": " << demo
                << ", device " << device;
        }
    }

    // Unplugged on the simulation page while the channel sweeps continuously: the analyzer object stays
    // selected and reports Unavailable, and says that it was lost; the trigger system keeps its pool.
    ASSERT_TRUE(waitFinished(controller.applyTriggerModeToAllChannels(Triggerable::Mode::Continuous)));
    ASSERT_TRUE(waitFor([&] { return trigger.isRunning(); }, 5000));
    settle();
    devices::sim::SimulationBench page;
    page.setDeviceManager(&manager);
    ASSERT_EQ(page.usbAnalyzers(), QStringList{model + QStringLiteral(" 00001234")});
    ASSERT_TRUE(page.usbAnalyzerPlugged(0));
    QSignalSpy lost(vna.data(), &devices::VnaBase::deviceErrorOccurred);
    ASSERT_TRUE(page.setUsbAnalyzerPlugged(0, false));
    EXPECT_FALSE(page.usbAnalyzerPlugged(0));
    EXPECT_TRUE(waitForState(devices::VnaBase::Unavailable));
    EXPECT_EQ(selector.selectedVna(), vna.data());
    EXPECT_EQ(trigger.pool(), selector.devicePool());
    EXPECT_TRUE(waitFor([&] { return infoOf(model, devices::InterfaceType::Usb) == nullptr; }));
    settle();
    // The loss is the one error told: a sweep the channel asked for while the analyzer went adds none.
    QStringList told;
    for (const QList<QVariant>& error : lost)
        told << error.at(0).toString();
    ASSERT_EQ(told.size(), 1) << told.join(QLatin1String(" | ")).toStdString();
    EXPECT_TRUE(told.front().contains(QLatin1String("the connection is lost"))) << told.front().toStdString();

    // The same instrument back on the bus (the C++ hook this time): hot plug connects it again and the
    // channel sweeps.
    ASSERT_TRUE(manager.replugSimulatedUsbAnalyzer(instrument));
    EXPECT_TRUE(waitFor([&] { return state() == devices::VnaBase::Connected; }, 20000));
    EXPECT_EQ(selector.selectedVna(), vna.data());
    EXPECT_EQ(measure().size(), 4u);
    EXPECT_EQ(lost.size(), 1) << lost.last().at(0).toString().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Families, UsbFamilySelection,
                         ::testing::Values("hb6382", "hb3725", "hb9146", "lof3146_16"));

// An analyzer whose factory calibration in its memory is damaged connects and sweeps without it, and the
// user reads in the notification center that its calibration data could not be read; one of the same model
// with an intact memory posts no error.
TEST_F(UsbSelection, DamagedFactoryMemoryIsToldInTheNotificationCenter)
{
    notifications::NotificationCenter center;
    VnaConnectionNotifier notifier(&center, &selector, &manager);
    const auto postedError = [&](const QString& serial) {
        return center.notificationData(VnaConnectionNotifier::errorId(serial)).value("message").toString();
    };
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged);
        const unsigned serial = damaged ? 4321 : 1234;
        ASSERT_TRUE(manager.plugSimulatedUsbAnalyzer(QStringLiteral("hb3725"), serial, damaged));
        const QString pretty = devices::prettySerialNumber(serial);
        const auto usb = [&]() -> const devices::IDeviceInfo* {
            for (const devices::IDeviceInfo* info : *manager.foundVnaDevices()) {
                if (info->interfaceType() == devices::InterfaceType::Usb && info->serialNumber() == pretty)
                    return info;
            }
            return nullptr;
        };
        ASSERT_TRUE(waitFor([&] { return usb() != nullptr; }, 10000));
        ASSERT_TRUE(select(usb()));
        EXPECT_EQ(measure().size(), 4u);
        settle();
        if (damaged) {
            EXPECT_TRUE(waitFor([&] { return !postedError(pretty).isEmpty(); }, 5000));
            EXPECT_TRUE(postedError(pretty).contains(QLatin1String("Error reading calibration data")))
                << postedError(pretty).toStdString();
        } else {
            EXPECT_FALSE(center.contains(VnaConnectionNotifier::errorId(pretty)))
                << postedError(pretty).toStdString();
        }
    }
}

// An analyzer that stops taking requests while the channel sweeps continuously: the user's stop of the sweep
// finds it deaf and ends its connection. The program tells that loss once, as it tells an unplug (the
// analyzer's error, which the window and every remote client's queue show, and the notification center), and
// the analyzer drops to available; a user's disconnect tells nothing.
TEST_F(UsbSelection, StopThatEndsTheConnectionIsToldOnceAsAnUnplugIs)
{
    notifications::NotificationCenter center;
    VnaConnectionNotifier notifier(&center, &selector, &manager);
    auto instrument = manager.plugSimulatedUsbAnalyzer(QStringLiteral("hb6382"), 1234);
    ASSERT_TRUE(instrument);
    ASSERT_TRUE(waitFor([&] { return infoOf("hb6382", devices::InterfaceType::Usb) != nullptr; }, 10000));
    ASSERT_TRUE(select(infoOf("hb6382", devices::InterfaceType::Usb)));
    QPointer<devices::VnaBase> vna = selector.selectedVna();
    const QString serial = devices::prettySerialNumber(1234);
    std::vector<devices::VnaBase::ConnectionState> states;
    QObject watcher;
    QObject::connect(vna.data(), &devices::VnaBase::connectionStateChanged, &watcher,
                     [&] { states.push_back(vna->connectionState()); });
    QSignalSpy told(vna.data(), &devices::VnaBase::deviceErrorOccurred);

    // The user's own disconnect and connect first: nothing told.
    vna->disconnectDevice();
    ASSERT_TRUE(waitForState(devices::VnaBase::Available));
    vna->connectDevice();
    ASSERT_TRUE(waitForState(devices::VnaBase::Connected));
    settle();
    EXPECT_TRUE(told.isEmpty()) << told.first().at(0).toString().toStdString();

    ASSERT_TRUE(waitFinished(controller.applyTriggerModeToAllChannels(Triggerable::Mode::Continuous)));
    ASSERT_TRUE(waitFor([&] { return trigger.isRunning(); }, 5000));
    settle();
    states.clear();
    // From now on every request the instrument is sent waits for its time-out unanswered: the next sweep
    // stands still, and the user stops it.
    const int timedOut = instrument->writesTimedOut();
    instrument->faults().add({.target = devices::simusb::FaultRule::Target::BulkOut,
                              .when = devices::simusb::FaultRule::When::Every,
                              .action = devices::simusb::FaultRule::Action::Mute});
    ASSERT_TRUE(waitFor([&] { return instrument->writesTimedOut() > timedOut; }, 20000));
    EXPECT_TRUE(told.isEmpty());
    // Stop: the channels held and the sweep in hand interrupted.
    const QFuture<void> held = controller.applyTriggerModeToAllChannels(Triggerable::Mode::Hold);
    trigger.interrupt();
    ASSERT_TRUE(waitFor([&] { return !told.isEmpty(); }, 20000));
    EXPECT_TRUE(waitFinished(held, 20000));
    // Answering again, so that a connect that follows (the selector's hot plug) tells nothing of its own.
    instrument->faults().clear();
    EXPECT_TRUE(waitFor(
        [&] { return std::ranges::find(states, devices::VnaBase::Available) != states.end(); }, 20000));
    settle();
    QStringList messages;
    for (const QList<QVariant>& error : told)
        messages << error.at(0).toString();
    ASSERT_EQ(messages.size(), 1) << messages.join(QLatin1String(" | ")).toStdString();
    EXPECT_TRUE(messages.front().startsWith(
        QStringLiteral("USB analyzer hb6382 %1: the connection is lost").arg(serial)))
        << messages.front().toStdString();
    const QString posted =
        center.notificationData(VnaConnectionNotifier::errorId(serial)).value("message").toString();
    EXPECT_TRUE(posted.contains(QLatin1String("the connection is lost"))) << posted.toStdString();
    EXPECT_EQ(selector.selectedVna(), vna.data());
}

// A selected analyzer whose connection fails is not connected again by hot plug in a loop: it is
// tried again on a user request and on a new plug event only.
TEST_F(UsbSelection, FailedConnectIsTriedAgainOnlyOnRequestOrPlug)
{
    auto instrument = manager.plugSimulatedUsbAnalyzer(QStringLiteral("hb6382"), 1234);
    ASSERT_TRUE(instrument);
    ASSERT_TRUE(waitFor([&] { return infoOf("hb6382", devices::InterfaceType::Usb) != nullptr; }, 10000));
    // Every binding fails at its first step, the reset of the reply stream.
    instrument->faults().add({.target = devices::simusb::FaultRule::Target::Control,
                              .code = 0x06,
                              .direction = 1,
                              .when = devices::simusb::FaultRule::When::Every,
                              .action = devices::simusb::FaultRule::Action::Stall});
    int attempts = 0;
    QObject watcher;
    const auto follow = [&] {
        devices::VnaBase* vna = selector.selectedVna();
        QObject::connect(vna, &devices::VnaBase::connectionStateChanged, &watcher, [&attempts, vna] {
            if (vna->connectionState() == devices::VnaBase::Connecting)
                ++attempts;
        });
    };
    QObject::connect(&selector, &DeviceSelector::selectedVnaChanged, &watcher, follow);
    ASSERT_TRUE(selector.hotPlugVnaEnabled());
    selector.requestSelectVna(infoOf("hb6382", devices::InterfaceType::Usb));
    ASSERT_TRUE(waitFinished(selector.selectionFuture(), 20000));
    ASSERT_TRUE(waitFor([&] { return attempts == 1 && state() == devices::VnaBase::Available; }, 10000));
    // Time itself under test: a connect fails in a few milliseconds here, so a loop would have made
    // many attempts by now.
    waitFor([] { return false; }, 500);
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(state(), devices::VnaBase::Available);

    // The user asks again: one more attempt.
    selector.connectSelectedVna();
    ASSERT_TRUE(waitFor([&] { return attempts == 2 && state() == devices::VnaBase::Available; }, 10000));
    // Time itself under test: no further attempt follows.
    waitFor([] { return false; }, 300);
    EXPECT_EQ(attempts, 2);

    // Plugged in again (working now): hot plug connects it.
    manager.unplugSimulatedUsbAnalyzer(instrument);
    ASSERT_TRUE(waitForState(devices::VnaBase::Unavailable));
    instrument = manager.plugSimulatedUsbAnalyzer(QStringLiteral("hb6382"), 1234);
    EXPECT_TRUE(waitFor([&] { return state() == devices::VnaBase::Connected; }, 20000));
    EXPECT_EQ(attempts, 3);
}

} // namespace
