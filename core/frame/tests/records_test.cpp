// Records of the power, calibration and ACM subsystems, and the core's collection instances of
// owned objects.
#include <dud/core/acm/acmcharacterizationsession.h>
#include <dud/core/calibration/cablecorrections.h>
#include <dud/core/calkits/calibrationkitlibrary.h>
#include <dud/core/calkits/connectors.h>
#include <dud/core/externaldevices/externaldevices.h>
#include <dud/core/powercorrection/powercorrectorrecord.h>

#include <QAbstractItemModelTester>
#include <QJSEngine>
#include <QPointer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace dud::core;

// Checks value semantics of small core records (default contents, equality, copies and moves),
// then object ownership and model behaviour in the core's collections. Each test builds its own
// objects on the stack, so none depends on another or on a running program. The last test is the
// widest: it follows a connector from creation to destruction, lists external devices without a
// manager, and loads the calibration kits against a temporary folder.
TEST(PowerCorrectorRecord, DefaultsPortsAndEquality)
{
    PowerCorrectorRecord record;
    EXPECT_TRUE(record.id.isNull());
    EXPECT_FALSE(record.date.isValid());
    EXPECT_TRUE(record.ports().isEmpty());
    EXPECT_EQ(record, PowerCorrectorRecord{});

    record.tables[3] = {{1e9, -10}};
    // An entry without points still counts as a port. Port 3 is inserted before port 1, yet
    // ports() must answer 1, 3, so the result is ascending and not in insertion order.
    record.tables[1] = {};
    EXPECT_EQ(record.ports(), (QList<int>{1, 3}));

    PowerCorrectorRecord copy = record;
    EXPECT_EQ(copy, record);
    // Only the copy's point changes, from -10 to -11; the original must keep its own table for the
    // comparison below to fail.
    copy.tables[3][0].value = -11;
    EXPECT_FALSE(copy == record) << "tables compare by content";
    PowerCorrectorRecord moved = std::move(copy);
    EXPECT_EQ(moved.ports(), (QList<int>{1, 3}));
}

TEST(PowerCorrectionAccess, DefaultIsPortMinusOneWithoutFunctions)
{
    const details::PowerCorrectionAccess access;
    EXPECT_EQ(access.port, -1);
    EXPECT_FALSE(access.isEnabled);
    EXPECT_FALSE(access.setData);
    details::PowerCorrectionAccess copy = access;
    EXPECT_EQ(copy.port, -1);
    EXPECT_FALSE(copy.activeCorrectorId);

    details::PowerCorrectionAccess filled;
    filled.port = 2;
    filled.isEnabled = [] { return true; };
    // The clone is taken before the move, so it must hold its own callable and not depend on what
    // is left in the source.
    details::PowerCorrectionAccess clone = filled;
    EXPECT_TRUE(clone.isEnabled());
    details::PowerCorrectionAccess moved = std::move(filled);
    EXPECT_TRUE(moved.isEnabled());
}

TEST(CableCorrection, ItemAndParameters)
{
    // Both corrections are default-constructed, so items that differ here are told apart by the
    // address they point to, not by content.
    const CableCorrection first, second;
    EXPECT_EQ(CableCorrectionItem{&first}, CableCorrectionItem{&first});
    EXPECT_NE(CableCorrectionItem{&first}, CableCorrectionItem{&second});
    const CableCorrectionParameters defaults;
    EXPECT_EQ(defaults.velocityFactor, 1.0);
    EXPECT_EQ(defaults.loss, 0.0);
    EXPECT_EQ(defaults.frequency, 1e9);
    CableCorrectionParameters named{QStringLiteral("RG58"), 0.66, 0.1, 2e9};
    CableCorrectionParameters moved = std::move(named);
    EXPECT_EQ(moved.typeName, QStringLiteral("RG58"));
    EXPECT_EQ(moved.velocityFactor, 0.66);
}

TEST(AcmCharacterizationPathSet, MovedFromIsEmpty)
{
    AcmCharacterizationSession::PathSet paths{{1, 2}, {{1, 2}}};
    EXPECT_TRUE(paths.includesPorts());
    AcmCharacterizationSession::PathSet moved = std::move(paths);
    // Reading the source after the move is intended: its ports and pairs must be gone, which also
    // turns includesPorts() false.
    EXPECT_TRUE(paths.ports.empty());
    EXPECT_TRUE(paths.thruPairs.empty());
    EXPECT_FALSE(paths.includesPorts());
    EXPECT_EQ(moved.ports.size(), 2u);
}

TEST(CoreInstances, OwnedElementsOfTheCoreCollections)
{
    ConnectorCollection connectors;
    // Attached before the first append so that both the insertion and the removal are checked; in
    // Fatal mode a broken model rule aborts the run.
    QAbstractItemModelTester tester(&connectors, QAbstractItemModelTester::FailureReportingMode::Fatal);
    auto connector = std::make_unique<ConnectorWrapper>(ConnectorEnums::ImportType::User,
                                                        std::make_unique<CoaxialConnectorSpecification>());
    // Taken before the move, which leaves the unique_ptr null. QPointer clears itself when the
    // object is destroyed, so it can later show that removeLast() deleted the element.
    QPointer<ConnectorWrapper> watched = connector.get();
    connectors.append(std::move(connector));
    // With CppOwnership the JavaScript garbage collector leaves the object alone; otherwise it
    // could delete an element the collection still owns.
    EXPECT_EQ(QJSEngine::objectOwnership(watched.data()), QJSEngine::CppOwnership);
    EXPECT_EQ(connectors.data(connectors.index(0), Qt::UserRole).value<ConnectorWrapper*>(), watched.data());
    connectors.removeLast();
    EXPECT_TRUE(watched.isNull());

    ExternalDevicesController controller(nullptr);
    ExternalDeviceList devices(&controller, nullptr);
    QAbstractItemModelTester deviceTester(&devices, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(devices.roleNames().value(Qt::UserRole), QByteArray("deviceItem"));
    EXPECT_EQ(devices.rowCount(), 0) << "a controller without a device manager lists nothing";

    // The predefined kits load from the resources; their standards need the predefined connectors.
    ConnectorCollection kitConnectors;
    // Declared before the controller and the library, so the folder is removed only after both are
    // destroyed.
    const QTemporaryDir home;
    ConnectorController connectorController(&kitConnectors, home.path(), nullptr);
    CalibrationKitLibrary library(&kitConnectors, home.path(), nullptr);
    // Stops the test here on null, since the next line dereferences the pointer.
    ASSERT_NE(library.kits(), nullptr);
    EXPECT_GE(library.kits()->size(), 1);
}
