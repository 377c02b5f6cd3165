// The power-sensor views, their collection, the connected-sensor filter and the selector over the
// simulated bench's sensors, and the zeroing of a sensor on the simulated analyzer.
#include "devices_fixture.h"

#include <dud/core/externaldevices/externaldeviceitems.h>
#include <dud/core/externaldevices/externaldevices.h>
#include <dud/core/externaldevices/connectedpowersensorproxymodel.h>
#include <dud/core/externaldevices/powersensorscollection.h>
#include <dud/core/externaldevices/powersensorselector.h>
#include <dud/core/power/powersensorzeroingcontroller.h>
#include <dud/devices/sim/demopowersensor.h>
#include <dud/devices/sim/demovna.h>

#include <QAbstractItemModelTester>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QStringListModel>

namespace {

using namespace devices_test;
using ViewState = PowerSensorDeviceView::ConnectionState;

// Runs the power-sensor views and the models over them against the simulated bench, from the first
// identity answers through connecting, unplugging and removal to zeroing with the analyzer. The
// fixture chains a controller on the device manager, a collection on that controller and a model
// tester on the collection. Answers arrive asynchronously, so a test first waits for the sensors'
// identity, then connects the rows it needs, and only then checks values. The zeroing tests build
// on the same fixture and add the selected analyzer and a zeroing controller fed with the sensor
// of row 0.
class PowerSensorsTest : public DevicesTest
{
protected:
    PowerSensorsTest()
    {
        // Switched off before initialize, so the sensors start out ReadyForConnect and each test
        // connects its own rows. The filter test relies on this when it expects an empty list at
        // first. The collection is already attached here, because members are built before the
        // constructor body runs.
        externals.setConnectDevicesOnAdded(false);
        externals.initialize();
    }
    PowerSensorDeviceView* view(int row) const { return collection[row]; }
    bool waitForIdentity()
    {
        // Serial number and connection state are both checked, so a row that has only one of them
        // does not count as ready. An empty collection falls through the loop, and the size check
        // at the end keeps it from passing as identified.
        return waitFor([&] {
            for (int row = 0; row < collection.size(); ++row) {
                if (view(row)->serialNumber().isEmpty() ||
                    view(row)->connectionState() == ViewState::NotAvailable)
                    return false;
            }
            return collection.size() > 0;
        });
    }
    bool connectRow(int row)
    {
        view(row)->connectToDevice();
        // Connecting only starts a request, so success is judged by the state the view reaches and
        // not by the call itself.
        return waitFor([&] { return view(row)->connectionState() == ViewState::Connected; });
    }
    devices::sim::DemoPowerSensor* device(int row) const
    {
        // Goes through the view's wrapper to the simulated device, so that a test can unplug it,
        // make it fail or ask whether it was zeroed. The cast gives null for another kind of
        // device, and callers use the result directly, so the row must hold a simulated sensor.
        return dynamic_cast<devices::sim::DemoPowerSensor*>(view(row)->sensor()->device());
    }

    // The declaration order matters: each member takes a pointer to the one before it, and
    // destruction runs in reverse, so the tester goes before the collection and the collection
    // before the controller.
    ExternalDevicesController externals{&manager};
    PowerSensorsCollection collection{&externals};
    // In Fatal mode a broken model signal or index aborts the test program at the moment it
    // happens, in every test that uses this fixture.
    QAbstractItemModelTester tester{&collection, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(PowerSensorsTest, ViewsFollowTheSensorsWithTheirRoles)
{
    ASSERT_EQ(collection.rowCount(), 2);
    ASSERT_TRUE(waitForIdentity());
    const QHash<int, QByteArray> roles = collection.roleNames();
    // Custom roles count up from Qt::UserRole, which is 256. The numbers are written out so that a
    // reordered role shows up here.
    EXPECT_EQ(roles.value(256), "modelName");
    EXPECT_EQ(roles.value(257), "family");
    EXPECT_EQ(roles.value(258), "serialNumber");
    EXPECT_EQ(roles.value(259), "sensor");
    EXPECT_EQ(roles.value(260), "connectionState");
    const QModelIndex first = collection.index(0);
    EXPECT_EQ(first.data(256).toString(), QStringLiteral("PS-SIM-1"));
    EXPECT_EQ(first.data(Qt::DisplayRole).toString(), QStringLiteral("PS-SIM-1"));
    EXPECT_EQ(first.data(258).toString(), QStringLiteral("00000101"));
    EXPECT_EQ(first.data(259).value<PowerSensorDeviceView*>(), view(0));
    EXPECT_EQ(first.data(257).value<PowerSensorDeviceView::Family>(),
              PowerSensorDeviceView::Family::RS_NRPxx);
    EXPECT_EQ(first.data(260).value<ViewState>(), ViewState::ReadyForConnect);
    // 261 is one past the last role, and an unknown role has to give an invalid variant.
    EXPECT_FALSE(first.data(261).isValid());
    EXPECT_EQ(view(0)->manufacturer(), QStringLiteral("Velmorrow Instruments"));

    // A change to Connected reads state and info again; only the state role is announced.
    QSignalSpy rows(&collection, &QAbstractItemModel::dataChanged);
    QSignalSpy states(view(1), &PowerSensorDeviceView::connectionStateChanged);
    ASSERT_TRUE(connectRow(1));
    // Lets answers still on their way arrive before counting; without it a second announcement
    // could come after the check and go unnoticed.
    settle();
    ASSERT_EQ(states.count(), 1) << "the repeated Connected answer emits nothing";
    ASSERT_EQ(rows.count(), 1);
    EXPECT_EQ(rows.at(0).at(0).toModelIndex().row(), 1);
    // Argument 2 of dataChanged is the list of changed roles. An empty list would mean that
    // everything changed, so the exact list is compared.
    EXPECT_EQ(rows.at(0).at(2).value<QList<int>>(), QList<int>{260});

    // Unplugging reaches the view through the observer, from the sensor's thread.
    device(1)->simulateUnplug();
    ASSERT_TRUE(waitFor([&] { return view(1)->connectionState() == ViewState::NotAvailable; }));
}

TEST_F(PowerSensorsTest, DeviceNumbersMapOntoTheViewsEnumerations)
{
    // One number feeds both conversions. 3 and -1 lie outside the known values and fall back to
    // NotAvailable and RS_NRPxx, which is also what 0 gives, so the result alone does not tell an
    // unknown number from 0.
    const std::vector<std::tuple<int, ViewState, PowerSensorDeviceView::Family>> cases{
        {0, ViewState::NotAvailable, PowerSensorDeviceView::Family::RS_NRPxx},
        {1, ViewState::ReadyForConnect, PowerSensorDeviceView::Family::Keysight_U848x},
        {2, ViewState::Connected, PowerSensorDeviceView::Family::Keysight_U20xx},
        {3, ViewState::NotAvailable, PowerSensorDeviceView::Family::RS_NRPxx},
        {-1, ViewState::NotAvailable, PowerSensorDeviceView::Family::RS_NRPxx},
    };
    for (const auto& [number, state, family] : cases) {
        SCOPED_TRACE(number);
        EXPECT_EQ(PowerSensorDeviceView::toConnectionState(number), state);
        EXPECT_EQ(PowerSensorDeviceView::toFamily(number), family);
    }
}

TEST_F(PowerSensorsTest, RemovedSensorLeavesAndUnknownWrapperChangesNothing)
{
    ASSERT_TRUE(waitForIdentity());
    QSignalSpy removed(&collection, &QAbstractItemModel::rowsRemoved);
    // The signal is emitted by hand with an empty association, which matches no row, so the
    // collection must neither remove a row nor announce a removal.
    emit externals.sensorAboutToBeRemoved(ExternalDevicesController::PowerSensorDeviceAssociation{});
    EXPECT_EQ(removed.count(), 0);
    EXPECT_EQ(collection.rowCount(), 2);

    // Unplugging the sensor from the bus removes its row before the wrapper goes.
    const QString serial = view(0)->serialNumber();
    ASSERT_TRUE(manager.removeDemoInfo(manager.foundPowerSensors()->infoAt(0)));
    ASSERT_TRUE(waitFor([&] { return collection.rowCount() == 1; }));
    // With the first of two rows gone, row 0 is the former row 1. A different serial number
    // therefore shows that the right row was removed.
    EXPECT_NE(view(0)->serialNumber(), serial);
}

TEST_F(PowerSensorsTest, FilterListsConnectedSensorsAndSelectorReadsTheSelectedOne)
{
    ASSERT_TRUE(waitForIdentity());
    PowerSensorSelector selector(&collection);
    ConnectedPowerSensorProxyModel* proxy = selector.sensorCollection();
    QAbstractItemModelTester proxyTester(proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(proxy->rowCount(), 0);
    EXPECT_EQ(selector.selectedIndex(), -1);
    EXPECT_EQ(selector.selectedSensor(), nullptr);

    selector.selectSensor(view(0)); // not connected: nothing to select
    EXPECT_EQ(selector.selectedIndex(), -1);

    // Row 1 connects first on purpose: it is then proxy row 0 while being collection row 1, which
    // tells the two numberings apart. When row 0 connects later it goes in ahead, and view(1)
    // moves to proxy row 1, the index expected after selecting it.
    ASSERT_TRUE(connectRow(1));
    ASSERT_EQ(proxy->rowCount(), 1);
    EXPECT_EQ(proxy->at(0), view(1));
    EXPECT_EQ(proxy->at(1), nullptr);
    EXPECT_EQ(proxy->indexOf(view(1)), 0);
    EXPECT_EQ(proxy->indexOf(view(0)), -1);
    EXPECT_EQ(proxy->index(0, 0).data(256).toString(), view(1)->modelName());
    ASSERT_TRUE(connectRow(0));
    ASSERT_EQ(proxy->rowCount(), 2);
    EXPECT_EQ(proxy->at(0), view(0)) << "the collection's order, never sorted";

    // Created only now, so that selection changes caused by the connections above are not counted.
    QSignalSpy changed(&selector, &PowerSensorSelector::selectedSensorChanged);
    selector.selectSensor(view(1));
    EXPECT_EQ(selector.selectedIndex(), 1);
    EXPECT_EQ(selector.selectedSensor(), view(1));
    EXPECT_TRUE(selector.hasSelectedSensor());
    EXPECT_EQ(changed.count(), 1);

    // The selected sensor disconnecting leaves its row; the tracker keeps a sensor selected.
    view(1)->disconnectFromDevice();
    ASSERT_TRUE(waitFor([&] { return proxy->rowCount() == 1; }));
    EXPECT_EQ(selector.selectedSensor(), view(0));

    // A proxy over something else than the collection hands out no views.
    QStringListModel other({"a"});
    ConnectedPowerSensorProxyModel foreign(&other);
    EXPECT_EQ(foreign.at(0), nullptr);
}

TEST_F(PowerSensorsTest, ItemCarriesItsOwnViewAndNamesTheFamily)
{
    using Family = PowerSensorDeviceView::Family;
    const std::vector<std::pair<Family, QString>> texts{
        {Family::RS_NRPxx, "Rohde & Schwarz NRPxx"},
        {Family::Keysight_U848x, "Keysight U848x"},
        {Family::Keysight_U20xx, "Keysight U20xx"},
        {static_cast<Family>(7), "Unknown Family"},
    };
    for (const auto& [family, text] : texts)
        EXPECT_EQ(PowerSensorDeviceItem::familyText(family), text);

    // The item is built straight from the controller's wrapper, without the collection. Until the
    // sensor answers, its model text is the family alone; afterwards the model name follows in
    // brackets.
    PowerSensorDeviceItem item(externals.sensorDevices().front(), nullptr);
    EXPECT_EQ(item.deviceModel(), QStringLiteral("Rohde & Schwarz NRPxx")) << "before the first info answer";
    EXPECT_EQ(item.connectionState(), ExternalDeviceItem::ConnectionState::Unavailable);
    QSignalSpy info(&item, &ExternalDeviceItem::deviceInfoChanged);
    QSignalSpy state(&item, &ExternalDeviceItem::connectionStateChanged);
    ASSERT_TRUE(waitFor([&] { return !item.deviceSerial().isEmpty(); }));
    EXPECT_EQ(item.deviceModel(), QStringLiteral("Rohde & Schwarz NRPxx (PS-SIM-1)"));
    EXPECT_EQ(item.deviceType(), QStringLiteral("Power Sensor"));
    EXPECT_GE(info.count(), 1);
    EXPECT_EQ(item.connectionState(), ExternalDeviceItem::ConnectionState::Available);
    EXPECT_NE(item.sensorDeviceView(), view(0)) << "independent of the collection's view";
    // With C++ ownership the QML engine does not delete the view when script code that received it
    // lets go of it.
    EXPECT_EQ(QQmlEngine::objectOwnership(item.sensorDeviceView()), QQmlEngine::CppOwnership);
    item.connectToDevice();
    ASSERT_TRUE(
        waitFor([&] { return item.connectionState() == ExternalDeviceItem::ConnectionState::Connected; }));
    // At least two changes are needed, Unavailable to Available and Available to Connected. A
    // lower bound is used because the number of announcements is not what is tested here.
    EXPECT_GE(state.count(), 2);
    EXPECT_EQ(item.sensorDeviceView()->connectionState(), ViewState::Connected);
}

// --- Zeroing ----------------------------------------------------------------------------------

class ZeroingTest : public PowerSensorsTest
{
protected:
    // Leaves every zeroing test with an analyzer and a connected sensor already handed to the
    // controller. The sensor is connected before it is passed on, so a test can start zeroing at
    // once.
    void SetUp() override
    {
        selector.initialize();
        ASSERT_TRUE(waitForIdentity());
        ASSERT_TRUE(connectRow(0));
        vna = selector.selectedVna();
        ASSERT_NE(vna, nullptr);
        zeroing.setVna(vna);
        zeroing.setSensor(view(0));
    }
    // Runs one zeroing to its end and returns what completed said.
    std::pair<PowerSensorZeroingController::Result, QString> run()
    {
        // The spy exists before the start, so the completion cannot be missed.
        QSignalSpy done(&zeroing, &PowerSensorZeroingController::completed);
        zeroing.performZeroing();
        // EXPECT is used because the ASSERT macros return without a value and do not compile in a
        // function that returns one. After a timeout the code therefore goes on, and the check for
        // an empty spy below keeps it from reading a signal that never came.
        EXPECT_TRUE(waitFor([&] { return done.count() > 0; }));
        settle();
        EXPECT_EQ(done.count(), 1) << "exactly one completed";
        if (done.isEmpty())
            return {PowerSensorZeroingController::Result::Failed, {}};
        return {done.at(0).at(0).value<PowerSensorZeroingController::Result>(), done.at(0).at(1).toString()};
    }

    devices::VnaBase* vna = nullptr;
    PowerSensorZeroingController zeroing;
};

TEST_F(ZeroingTest, SwitchesRfOffZeroesAndPutsTheRfOutputBack)
{
    using Result = PowerSensorZeroingController::Result;
    using Status = PowerSensorZeroingController::Status;
    // The order of the rounds matters: the last one leaves the RF output off, which is the state
    // the sensor failure after the loop expects to find restored.
    for (const bool rfWasOn : {true, false}) {
        SCOPED_TRACE(rfWasOn);
        // Waits until the output has the starting state before listening, so that this change is
        // not recorded as part of the zeroing.
        waitFinished(vna->requestSetRfOut(rfWasOn));
        std::vector<bool> rfSeen;
        const auto link =
            QObject::connect(vna, &devices::VnaBase::rfOutChanged, [&] { rfSeen.push_back(vna->rfOut()); });
        const auto [result, message] = run();
        // The lambda writes to a vector local to this round, so the connection must end before the
        // vector goes out of scope.
        QObject::disconnect(link);
        EXPECT_EQ(result, Result::Succeeded);
        EXPECT_TRUE(message.isEmpty());
        EXPECT_EQ(zeroing.status(), Status::Completed);
        EXPECT_EQ(vna->rfOut(), rfWasOn);
        if (rfWasOn) {
            // Starting from on, the output goes off for the zeroing and on again afterwards, which
            // gives exactly false, true.
            EXPECT_EQ(rfSeen, (std::vector<bool>{false, true}));
        }
        EXPECT_TRUE(device(0)->zeroed());
    }

    // The sensor's error answer.
    device(0)->setZeroFailure(devices::sim::DemoPowerSensor::ZeroFailure::Fails);
    const auto [result, message] = run();
    EXPECT_EQ(result, Result::Failed);
    EXPECT_EQ(message, QStringLiteral("Zeroing failed."));
    EXPECT_EQ(zeroing.status(), Status::Failed);
    EXPECT_FALSE(vna->rfOut()) << "put back as it was before (off)";
}

TEST_F(ZeroingTest, FailuresCancellationAndAFailedRestoreEndWithOneCompleted)
{
    using Result = PowerSensorZeroingController::Result;
    using Status = PowerSensorZeroingController::Status;
    using Failure = devices::sim::DemoVna::RfOutFailure;
    auto* demo = dynamic_cast<devices::sim::DemoVna*>(vna);
    ASSERT_NE(demo, nullptr);

    demo->setRfOutFailure(Failure::Exception);
    auto [result, message] = run();
    EXPECT_EQ(result, Result::Failed);
    EXPECT_EQ(message, QStringLiteral("Zeroing failed."));
    EXPECT_EQ(zeroing.status(), Status::Failed);

    demo->setRfOutFailure(Failure::Canceled);
    // The names bound above refer to the parts of a copied pair, so std::tie can assign the next
    // run's outcome to them.
    std::tie(result, message) = run();
    EXPECT_EQ(result, Result::Canceled);
    EXPECT_TRUE(message.isEmpty());
    // The status is Failed after a cancelled run too; only the result passed with completed tells
    // cancellation from failure.
    EXPECT_EQ(zeroing.status(), Status::Failed);

    // The RF output switches off, then the analyzer stops answering: the zeroing itself worked,
    // but the output is left off, and the user is told.
    demo->setRfOutFailure(Failure::None);
    waitFinished(vna->requestSetRfOut(true));
    // The latency keeps the switch-off under way when performZeroing returns. The failure set
    // right after the start then meets the later request to switch back on, not the switch-off.
    manager.simBench().setRfOutLatencyMs(50);
    // The run helper does not fit here, because the failure has to be set between the start and
    // the end.
    QSignalSpy done(&zeroing, &PowerSensorZeroingController::completed);
    zeroing.performZeroing();
    demo->setRfOutFailure(Failure::Exception);
    ASSERT_TRUE(waitFor([&] { return done.count() > 0; }));
    settle();
    ASSERT_EQ(done.count(), 1);
    EXPECT_EQ(done.at(0).at(0).value<Result>(), Result::Failed);
    EXPECT_EQ(done.at(0).at(1).toString(),
              QStringLiteral("Zeroing failed: the RF output could not be switched back."));
    // A zeroed sensor shows that the failure came from restoring the output and not from the
    // zeroing.
    EXPECT_TRUE(device(0)->zeroed());
    demo->setRfOutFailure(Failure::None);
    manager.simBench().setRfOutLatencyMs(0);
}

TEST_F(ZeroingTest, IgnoredWithoutAnalyzerOrSensorOrWhileRunning)
{
    QSignalSpy status(&zeroing, &PowerSensorZeroingController::statusChanged);
    QSignalSpy changes(&zeroing, &PowerSensorZeroingController::vnaChanged);
    zeroing.setVna(vna);
    EXPECT_EQ(changes.count(), 0) << "the same analyzer again";
    zeroing.performZeroing();
    zeroing.performZeroing();
    // Two starts give one status change, because the second comes while the first is running. The
    // end has not been announced yet either, so the completion spy can still be created after the
    // start.
    EXPECT_EQ(status.count(), 1);
    QSignalSpy done(&zeroing, &PowerSensorZeroingController::completed);
    ASSERT_TRUE(waitFor([&] { return done.count() == 1; }));

    PowerSensorZeroingController idle;
    QSignalSpy idleStatus(&idle, &PowerSensorZeroingController::statusChanged);
    // Tried first with neither analyzer nor sensor, then with a sensor but no analyzer; both calls
    // must leave the status at None.
    idle.performZeroing();
    idle.setSensor(view(0));
    idle.performZeroing();
    EXPECT_EQ(idleStatus.count(), 0);
    EXPECT_EQ(idle.status(), PowerSensorZeroingController::Status::None);
}

TEST_F(ZeroingTest, ControllerDestroyedMidwayStillPutsTheRfOutputBack)
{
    waitFinished(vna->requestSetRfOut(true));
    {
        PowerSensorZeroingController early;
        early.setVna(vna);
        early.setSensor(view(0));
        early.performZeroing();
        // Seeing the output off proves that the zeroing is under way. The scope then ends and
        // destroys the controller before it could be told to switch back.
        ASSERT_TRUE(waitFor([&] { return !vna->rfOut(); }));
    }
    // The output was seen off inside the scope, so finding it on here means that it was restored
    // after the controller had gone.
    ASSERT_TRUE(waitFor([&] { return vna->rfOut(); }));
}

} // namespace
