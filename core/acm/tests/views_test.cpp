// The core's views of the modules on the simulated device layer: the collection and its roles,
// the connected filter and the chooser list, the property list and the segment table, each
// checked by QAbstractItemModelTester, through connection changes and hot plug.
#include "acm_fixture.h"

#include <dud/core/externaldevices/acmcharacterizationlists.h>
#include <dud/core/externaldevices/acmcharacterizationsegmentlist.h>
#include <dud/core/acm/acmdevicelists.h>
#include <dud/core/externaldevices/acmdevicepropertylist.h>
#include <dud/core/externaldevices/acmdeviceview.h>
#include <dud/core/externaldevices/externaldevices.h>
#include <dud/devices/deviceinfo.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>

#include <dud/utils/leapseconds.h>

#include <cmath>

namespace acm_test {
namespace {

using Fatal = QAbstractItemModelTester::FailureReportingMode;
using ConnectionState = IAcmDevice::ConnectionState;

// Reaches rows the list does not have.
class PropertyProbe : public AcmDevicePropertyList
{
public:
    using AcmDevicePropertyList::AcmDevicePropertyList;
    // createIndex skips the bounds check that index() makes, so data() receives a valid-looking
    // index for a missing row and has to refuse it itself.
    QModelIndex outside(int row) const { return createIndex(row, 0); }
};

// Fixture with two simulated modules and the chain of models over them: controller, collection,
// connected filter, chooser list. Each model has a tester in fatal mode, so a breach of the model
// contract ends the run where it happens. Modules start unconnected, and a test that needs their
// data calls connectAll() first.
class AcmViews : public ::testing::Test
{
protected:
    // The body runs after all members are built, so the models and their testers are already
    // attached when initialize() runs.
    AcmViews()
    {
        manager.simBench().setSpeedFactor(0.0);
        // Set before initialize() so that no module connects by itself; the first test relies on
        // finding both Available and the connected filter empty.
        externals.setConnectDevicesOnAdded(false);
        externals.initialize();
    }

    // The row counts in the full collection, not in the connected list, where the same module can
    // stand at another row.
    AcmDeviceView* view(int row) const { return collection[row]; }
    QString display(const QAbstractItemModel& model, int row) const
    {
        return model.data(model.index(row, 0), Qt::DisplayRole).toString();
    }
    // Asks every module to connect first and then waits for all together. Connected alone is not
    // enough: the port count must also have arrived, because the tests read it straight
    // afterwards.
    bool connectAll()
    {
        for (int row = 0; row < collection.size(); ++row)
            view(row)->connectToDevice();
        return waitFor([&] {
            for (int row = 0; row < collection.size(); ++row) {
                if (view(row)->connectionState() != ConnectionState::Connected || view(row)->portCount() == 0)
                    return false;
            }
            return true;
        });
    }

    // The order of these members matters: each is built on one above it, and destruction runs in
    // reverse, so a tester goes before its model and a model before its source.
    devices::DeviceManager manager;
    ExternalDevicesController externals{&manager};
    AcmCollection collection{&externals};
    QAbstractItemModelTester collectionTester{&collection, Fatal::Fatal};
    ConnectedAcmProxyModel connected{&collection};
    QAbstractItemModelTester connectedTester{&connected, Fatal::Fatal};
    AcmDeviceList list{&connected};
    QAbstractItemModelTester listTester{&list, Fatal::Fatal};
};

TEST_F(AcmViews, CollectionFiltersAndListFollowTheModules)
{
    ASSERT_EQ(collection.size(), 2);
    // The numbers are written out, 256 being Qt::UserRole, so reordering the role enum fails here
    // instead of passing along with the enum.
    EXPECT_EQ(collection.roleNames().value(256), "modelName");
    EXPECT_EQ(collection.roleNames().value(259), "device");
    ASSERT_TRUE(
        waitFor([&] { return view(0)->modelName() == "acm4815" && view(1)->modelName() == "acm7362"; }));
    EXPECT_EQ(view(0)->connectionState(), ConnectionState::Available);
    EXPECT_EQ(connected.rowCount(), 0);
    EXPECT_TRUE(list.isEmpty());

    ASSERT_TRUE(connectAll());
    EXPECT_EQ(view(1)->portCount(), 4u);
    EXPECT_EQ(view(0)->revision(), 1);
    EXPECT_EQ(collection.get(1, AcmCollection::SerialNumberRole).toInt(), view(1)->serialNumber());
    EXPECT_EQ(collection.get(0, AcmCollection::DeviceRole).value<AcmDeviceView*>(), view(0));
    // 260 is one past the device role and has no data, so the result is an invalid QVariant.
    EXPECT_FALSE(collection.get(0, 260).isValid());
    ASSERT_EQ(list.rowCount(), 2);
    EXPECT_EQ(display(list, 1), QStringLiteral("acm7362 #%1").arg(view(1)->serialNumber()));
    EXPECT_EQ(list.roleNames().value(0), "display");
    EXPECT_EQ(list.at(1), view(1));
    EXPECT_EQ(list.indexOf(view(0)), 0);
    // With two rows, -1 and 2 are the nearest positions outside on either side; both give a null
    // view instead of reaching past the ends.
    EXPECT_EQ(list.at(-1), nullptr);
    EXPECT_EQ(list.at(2), nullptr);
    EXPECT_EQ(list.indexOf(nullptr), -1);

    // Leaving the connected state leaves the filter at once; coming back returns.
    view(0)->disconnectFromDevice();
    ASSERT_TRUE(waitFor([&] { return list.rowCount() == 1; }));
    // The rows close up: the second module moves from row 1 to row 0 of the list while it stays at
    // row 1 of the collection.
    EXPECT_EQ(list.at(0), view(1));
    view(0)->connectToDevice();
    ASSERT_TRUE(waitFor([&] { return list.rowCount() == 2; }));

    // A module that arrives and leaves: its row is announced while the view still exists.
    QSignalSpy appended(&collection, &AcmCollection::acmDeviceViewAppended);
    const devices::IDeviceInfo* info =
        manager.addDemoInfo(std::make_unique<devices::DemoAcmDeviceInfo>("acm4815", "1009"));
    ASSERT_NE(info, nullptr);
    // Checked without waiting: the collection has its new row by the time addDemoInfo returns.
    ASSERT_EQ(collection.size(), 3);
    EXPECT_EQ(appended.count(), 1);
    // QPointer turns null when the view is deleted, which lets the test tell an announced view
    // from a destroyed one without touching freed memory.
    QPointer<AcmDeviceView> added = view(2);
    added->connectToDevice();
    ASSERT_TRUE(waitFor([&] { return list.rowCount() == 3; }));
    // Both start at values that the handler must change, so a signal that never comes fails the
    // checks below.
    int rowsWhileAnnounced = -1;
    bool viewAlive = false;
    // The handler runs inside removeDemoInfo, so it records what a listener sees at that moment:
    // still three rows, and a view pointer equal to the one tracked.
    QObject::connect(&collection, &AcmCollection::acmDeviceViewAboutToBeRemoved, [&](AcmDeviceView* v) {
        rowsWhileAnnounced = collection.size();
        viewAlive = v == added.data();
    });
    ASSERT_TRUE(manager.removeDemoInfo(info));
    EXPECT_EQ(rowsWhileAnnounced, 3);
    EXPECT_TRUE(viewAlive);
    EXPECT_TRUE(added.isNull());
    EXPECT_EQ(collection.size(), 2);
    // The filter and the list have dropped the row too, again without a wait.
    EXPECT_EQ(list.rowCount(), 2);
    EXPECT_EQ(view(0)->modelName(), "acm4815");

    // A collection made while modules are known has a row for each.
    AcmCollection late(&externals);
    EXPECT_EQ(late.size(), 2);
}

TEST_F(AcmViews, PropertyListShowsTheModuleAndFollowsIt)
{
    ASSERT_TRUE(connectAll());
    PropertyProbe properties(view(1)->acmDevice());
    QAbstractItemModelTester tester(&properties, Fatal::Fatal);
    ASSERT_EQ(properties.rowCount(), 6);
    const auto value = [&](int row) {
        return properties.data(properties.index(row), AcmDevicePropertyList::Value).toString();
    };
    EXPECT_EQ(properties.data(properties.index(0), AcmDevicePropertyList::Name).toString(), "Model");
    EXPECT_EQ(properties.data(properties.index(5), Qt::DisplayRole).toString(), "Temperature");
    // The list is flat: a valid row used as parent has no children.
    EXPECT_EQ(properties.rowCount(properties.index(0)), 0);
    EXPECT_FALSE(properties.data(properties.index(0), 300).isValid());
    // A row outside the six gives an empty value.
    EXPECT_FALSE(properties.data(properties.outside(7), AcmDevicePropertyList::Value).isValid());
    // The frequency range comes from the characterization, which is requested after the port
    // count, so once row 4 is filled the rows above it can be read without further waits.
    ASSERT_TRUE(waitFor([&] { return !value(4).isEmpty(); }));
    EXPECT_EQ(value(0), "acm7362");
    EXPECT_EQ(value(1), devices::prettySerialNumber(static_cast<unsigned>(view(1)->serialNumber())));
    EXPECT_EQ(value(2), "1");
    EXPECT_EQ(value(3), "4");
    EXPECT_EQ(value(4), "100 kHz - 9 GHz");
    // The temperature comes with the module's notification, roles Value and Display.
    QSignalSpy changes(&properties, &QAbstractItemModel::dataChanged);
    // Waits with its own limit of 5000, since the value depends on a notification from the module
    // and not on a request made here.
    ASSERT_TRUE(waitFor([&] { return !value(5).isEmpty(); }, 5000));
    EXPECT_TRUE(value(5).contains("°C"));
    bool temperatureRoles = false;
    for (const auto& change : changes) {
        // Argument 0 of dataChanged is the top left index and argument 2 the role list. The last
        // change that starts at row 5 decides the flag, and the comparison also fixes the order of
        // the roles.
        if (change.at(0).toModelIndex().row() == 5)
            temperatureRoles =
                change.at(2).value<QList<int>>() == QList<int>{AcmDevicePropertyList::Value, Qt::DisplayRole};
    }
    EXPECT_TRUE(temperatureRoles);
}

// A factory characterization whose point count disagrees with its segments gives no frequency range.
TEST(AcmParameters, InconsistentFactoryCharacterizationGivesNoRange)
{
    devices::DeviceManager manager;
    manager.simBench().setSpeedFactor(0.0);
    ModuleHolder module(manager, "acm4815");
    ASSERT_NE(module.device, nullptr);
    // Installed before the property list is built, so the characterization that the list asks for
    // already carries one point too many.
    module.device->alterCharacterization = [](std::uint32_t, devices::acm::CharacterizationData& c) {
        ++c.points;
    };
    AcmDevicePropertyList properties(module.association());
    const auto value = [&](int row) {
        return properties.data(properties.index(row), AcmDevicePropertyList::Value).toString();
    };
    // An empty range is also what the list shows before any answer, so the test first makes sure
    // that the port count arrived and the characterization was requested.
    ASSERT_TRUE(waitFor([&] { return !value(3).isEmpty(); }));
    // The module answers in call order: the characterization was asked for after the port count.
    ASSERT_TRUE(waitFor([&] {
        const auto calls = module.device->calls();
        return std::find(calls.begin(), calls.end(), "characterizationData -1") != calls.end();
    }));
    // Time itself under test: no answer fills the frequency range later.
    QTest::qWait(50);
    EXPECT_EQ(value(4), ""); // the frequency range
}

TEST(AcmSegmentTable, ShowsTheSegmentsWithTheirHeaders)
{
    // One segment: start 1 MHz, stop 2 GHz, 201 points, in the order of the three columns.
    AcmCharacterizationSegmentList table({{1e6, 2e9, 201}});
    QAbstractItemModelTester tester(&table, Fatal::Fatal);
    ASSERT_EQ(table.rowCount(), 1);
    ASSERT_EQ(table.columnCount(), 3);
    EXPECT_EQ(table.data(table.index(0, 0), Qt::DisplayRole).toString(), "1 MHz");
    EXPECT_EQ(table.data(table.index(0, 1), Qt::DisplayRole).toString(), "2 GHz");
    EXPECT_EQ(table.data(table.index(0, 2), Qt::DisplayRole).toString(), "201");
    // Cells answer the display role but give nothing to edit.
    EXPECT_FALSE(table.data(table.index(0, 2), Qt::EditRole).isValid());
    EXPECT_EQ(table.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "Stop");
    // Columns run from 0 to 2, so section 3 is the first without a header; vertical headers and
    // other roles give nothing either.
    EXPECT_FALSE(table.headerData(3, Qt::Horizontal, Qt::DisplayRole).isValid());
    EXPECT_FALSE(table.headerData(0, Qt::Vertical, Qt::DisplayRole).isValid());
    EXPECT_FALSE(table.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
    EXPECT_FALSE(table.index(5, 0).isValid());

    QSignalSpy resets(&table, &QAbstractItemModel::modelReset);
    // Setting equal segments must not reset the model, because a reset makes attached views drop
    // their selection and current row.
    table.setSegmentsData({{1e6, 2e9, 201}});
    EXPECT_EQ(resets.count(), 0);
    table.setSegmentsData({{1e6, 2e9, 201}, {2e9, 4e9, 3}});
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(table.rowCount(), 2);
    table.setSegmentsData({});
    EXPECT_EQ(table.rowCount(), 0);
    // The columns do not depend on the rows, so an empty table keeps its three columns.
    EXPECT_EQ(table.columnCount(), 3);
}

TEST(AcmCharacterizationRows, HeaderRowsFollowTheRecord)
{
    using Data = devices::acm::CharacterizationData;
    AcmCharacterizationPropertyList rows;
    QAbstractItemModelTester tester(&rows, Fatal::Fatal);
    QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
    const auto value = [&](int row) {
        return rows.get(row, AcmCharacterizationPropertyList::Value).toString();
    };
    const auto name = [&](int row) {
        return rows.get(row, AcmCharacterizationPropertyList::Name).toString();
    };
    // Gives null both when the row carries no object and when the object is of another type.
    const auto table = [&](int row) {
        return qobject_cast<AcmCharacterizationSegmentList*>(
            rows.get(row, AcmCharacterizationPropertyList::Extention).value<QObject*>());
    };

    // An empty record: the nine labels without values and without a segment table.
    rows.setCharacterizationData(Data());
    // These nine rows are fixed; each connector in the record adds one more after them, from row 9
    // on.
    ASSERT_EQ(rows.size(), 9);
    EXPECT_EQ(name(0), "Date & Time");
    EXPECT_EQ(name(8), "Operator");
    EXPECT_EQ(value(4), ""); // the frequency range
    EXPECT_EQ(table(4), nullptr);
    // Counts are compared with a baseline, so the test does not depend on how many resets the
    // first call made.
    const int afterFirst = resets.count();
    rows.setCharacterizationData(Data());
    EXPECT_EQ(resets.count(), afterFirst);

    Data data;
    data.dateTime = utils::LeapSeconds::unixMsToUtcTicks(
        QDateTime(QDate(2026, 1, 5), QTime(8, 0), QTimeZone::utc()).toMSecsSinceEpoch());
    data.minFrequency = 100e3;
    data.maxFrequency = 9e9;
    // Equals the sum over the segments below: 201 + 801 + 0 = 1002.
    data.points = 1002;
    data.temperature = 25.0;
    data.analyzer = "Factory analyzer";
    // Port numbers count from zero and turn into letters: 1 becomes Port B and 3 becomes Port D.
    // The gap shows that the letter follows the number and not the position in the list.
    data.connectors = {{1, "3.5 mm", devices::acm::Connector::Gender::Female, {}},
                       {3, "2.92 mm", static_cast<devices::acm::Connector::Gender>(7), {}}};
    data.segments = {{100e3, 1e9, 201}, {1e9, 9e9, 801}, {9e9, 9e9, 0}};
    rows.setCharacterizationData(data);
    // Nine fixed rows plus two connectors.
    ASSERT_EQ(rows.size(), 11);
    EXPECT_EQ(value(0), "Jan 5, 2026, 08:00");
    EXPECT_EQ(value(1), "100 kHz");
    EXPECT_EQ(value(3), "1002");
    // The text depends on the number of segments: three give "Segment", one gives "Linear" further
    // down, and none in a filled record gives "Empty".
    EXPECT_EQ(value(4), "Segment");
    ASSERT_NE(table(4), nullptr);
    EXPECT_EQ(table(4)->rowCount(), 3);
    EXPECT_EQ(value(6), "Factory analyzer");
    EXPECT_EQ(name(9), "Port B");
    EXPECT_EQ(value(9), "3.5 mm Female");
    EXPECT_EQ(name(10), "Port D");
    // The unknown gender adds no word, but the space after the connector type stays.
    EXPECT_EQ(value(10), "2.92 mm "); // a gender outside 0 to 2
    EXPECT_EQ(rows.get(0, AcmCharacterizationPropertyList::Extention).value<QObject*>(), nullptr);

    // A change of an adapter text alone rebuilds, with a new segment table.
    const int before = resets.count();
    // The adapter text lies inside a connector and appears in none of the rows read here, yet it
    // counts when records are compared.
    data.connectors[0].adapter = "adapter";
    rows.setCharacterizationData(data);
    EXPECT_EQ(resets.count(), before + 1);
    data.segments = {{1e6, 2e6, 11}};
    rows.setCharacterizationData(data);
    EXPECT_EQ(value(4), "Linear");
    data.segments.clear();
    data.maxFrequency = std::nan("");
    rows.setCharacterizationData(data);
    EXPECT_EQ(value(4), "Empty");
    // Unlike the default record, which has no table at all, a filled record without segments still
    // gets a table, with zero rows.
    ASSERT_NE(table(4), nullptr);
    EXPECT_EQ(table(4)->rowCount(), 0);
    const int nan = resets.count();
    rows.setCharacterizationData(data); // a NaN never equals: rebuilt again
    EXPECT_EQ(resets.count(), nan + 1);
}

TEST_F(AcmViews, CharacterizationListChoosesAndShowsTheCharacterizations)
{
    ASSERT_TRUE(connectAll());
    AcmCharacterizationList list(view(0)->acmDevice());
    QAbstractItemModelTester tester(&list, Fatal::Fatal);
    // Four rows are the factory entry and three user slots. The presence flag is awaited as well,
    // because it depends on the answer for the selected characterization.
    ASSERT_TRUE(waitFor([&] { return list.rowCount() == 4 && list.characterizationPresent(); }));
    EXPECT_EQ(list.data(list.index(0), Qt::DisplayRole).toString(), "Factory");
    EXPECT_EQ(list.data(list.index(3), AcmCharacterizationList::Name).toString(), "User 3");
    // Row and index differ: row 0 carries the Factory value, and rows 1 to 3 carry user indexes 0
    // to 2, so "User 3" at row 3 has index 2.
    EXPECT_EQ(list.data(list.index(0), AcmCharacterizationList::Index).toUInt(),
              AcmCharacterizationList::Factory);
    EXPECT_EQ(list.data(list.index(1), AcmCharacterizationList::Index).toUInt(), 0u);
    EXPECT_TRUE(list.factorySelected());
    EXPECT_FALSE(list.canErase()); // the factory characterization is never erased
    ASSERT_TRUE(waitFor([&] { return list.characterizationDataModel()->size() == 11; }));

    // A user index beyond the slots selects the last; the empty slot shows labels only.
    QSignalSpy indexChanges(&list, &AcmCharacterizationList::characterizationIndexChanged);
    // 5 is clamped to 2, the last of three slots, with one signal; choosing 2 afterwards is no
    // change and emits nothing.
    list.setCharacterizationIndex(5);
    EXPECT_EQ(list.characterizationIndex(), 2u);
    EXPECT_EQ(indexChanges.count(), 1);
    list.setCharacterizationIndex(2);
    EXPECT_EQ(indexChanges.count(), 1);
    ASSERT_TRUE(waitFor([&] { return list.characterizationDataModel()->size() == 9; }));
    EXPECT_FALSE(list.characterizationPresent());
    EXPECT_FALSE(list.canErase());

    // An answer that arrives after the user chose another characterization is dropped.
    list.setCharacterizationIndex(AcmCharacterizationList::Factory);
    // Follows the factory choice without returning to the event loop, so the factory answer is
    // still to come when the selection moves to slot 1.
    list.setCharacterizationIndex(1);
    ASSERT_TRUE(waitFor([&] { return !list.characterizationPresent(); }));
    // Time itself under test: the dropped answer arrives and changes nothing.
    QTest::qWait(100);
    // Had the late factory answer been taken, presence would be true and the model would have 11
    // rows instead of the 9 labels of an empty slot.
    EXPECT_FALSE(list.characterizationPresent());
    EXPECT_EQ(list.characterizationDataModel()->size(), 9);

    // Losing the connection clears the presence; regaining it reads again.
    list.setCharacterizationIndex(AcmCharacterizationList::Factory);
    ASSERT_TRUE(waitFor([&] { return list.characterizationPresent(); }));
    view(0)->disconnectFromDevice();
    ASSERT_TRUE(waitFor([&] { return !list.characterizationPresent(); }));
    // Only the presence flag falls on disconnection; the rows already read stay visible.
    EXPECT_EQ(list.characterizationDataModel()->size(), 11);
    view(0)->connectToDevice();
    // The selection is not touched here: reconnecting alone makes the list read the chosen
    // characterization again.
    ASSERT_TRUE(waitFor([&] { return list.characterizationPresent(); }));
}

} // namespace
} // namespace acm_test
