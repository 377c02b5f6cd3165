// The attenuators of a measurement: rows from the analyzer's table (empty entries left out),
// queued writes that skip a value the analyzer already reports, snapshots, and save and recall
// with the stored receiver read as 0 or 1.
#include <dud/core/channels/measurementcontrols.h>
#include <dud/runners/scheduler.h>
#include <dud/runners/taskqueue.h>
#include <dud/utils/futures.h>

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <pipeline_support.h>

#include <map>

namespace core_devices_test {
namespace {

using namespace dud;
using namespace dud::core;
using Receiver = devices::IAttenuatorsControl::Receiver;
using dud::test::waitFinished;

// An analyzer's attenuators: port 1 has both receivers, port 2 only an empty table entry.
class TableAttenuators : public devices::IAttenuatorsControl
{
public:
    std::optional<double> attenuation(int port, Receiver receiver) const override
    {
        const auto it = values.find({port, receiver});
        return it == values.end() ? std::nullopt : std::optional<double>(it->second);
    }
    QFuture<void> setAttenuation(int port, Receiver receiver, double dB) override
    {
        ++writes;
        if (dB > 40)
            return utils::canceledFuture();
        values[{port, receiver}] = dB;
        return utils::readyFuture();
    }
    std::map<int, std::map<Receiver, QList<double>>> availableAttenuations() const override
    {
        return {{1, {{Receiver::Test, {0, 10, 20}}, {Receiver::Reference, {0, 10}}}},
                {2, {{Receiver::Test, {}}}}};
    }

    std::map<std::pair<int, Receiver>, double> values{{{1, Receiver::Test}, 0.0}};
    int writes = 0;
};

class AttenuatorsTest : public ::testing::Test
{
protected:
    AttenuatorsTest() { scheduler.start(); }

    runners::Scheduler scheduler;
    runners::TaskQueue* queue = scheduler.addQueue(QStringLiteral("configuration"), 3);
    TableAttenuators device;
    AttenuatorsControl control{queue};
    AttenuatorsController& controller = *control.controller();
    AttenuatorsModel& model = *control.model();
};

TEST_F(AttenuatorsTest, RowsWritesAndSnapshots)
{
    EXPECT_FALSE(controller.isAvailable());
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_TRUE(controller.requestSetAttenuation(1, Receiver::Test, 10).isFinished());

    QSignalSpy available(&controller, &AttenuatorsController::availableChanged);
    control.setAttenuatorsControl(&device);
    EXPECT_EQ(available.count(), 1);
    ASSERT_EQ(model.rowCount(), 2) << "the empty entry of port 2 gives no row";
    EXPECT_EQ(model.data(model.index(1), AttenuatorsModel::ReceiverRole).toInt(), 1);
    EXPECT_EQ(model.data(model.index(1), AttenuatorsModel::AttenuationRole).toDouble(), 0.0)
        << "no reported value shows 0";

    // The value the analyzer reports already: nothing is queued.
    EXPECT_TRUE(controller.requestSetAttenuation(1, Receiver::Test, 0.0).isFinished());
    EXPECT_EQ(device.writes, 0);

    QSignalSpy rows(&model, &QAbstractItemModel::dataChanged);
    ASSERT_TRUE(waitFinished(controller.requestSetAttenuation(1, Receiver::Reference, 10)));
    EXPECT_EQ((device.values[{1, Receiver::Reference}]), 10.0);
    ASSERT_TRUE(dud::test::waitFor([&] { return rows.count() == 1; }));
    EXPECT_EQ(rows.at(0).at(0).toModelIndex().row(), 1);

    // A change for a port without a row changes nothing in the model.
    rows.clear();
    emit controller.attenuationChanged(7, Receiver::Test);
    EXPECT_EQ(rows.count(), 0);

    // A refused value ends cancelled.
    const QFuture<void> refused = controller.requestSetAttenuation(1, Receiver::Test, 50);
    ASSERT_TRUE(waitFinished(refused));
    EXPECT_TRUE(refused.isCanceled());

    const AttenuatorsController::Snapshot snapshot = controller.createSnapshot();
    ASSERT_EQ(snapshot.items.size(), 2);
    EXPECT_EQ(snapshot.items[1], std::make_tuple(1, Receiver::Reference, 10.0));
}

TEST_F(AttenuatorsTest, SaveAndRecall)
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath("state.ini"), QSettings::IniFormat);
    settings.setValue("attenuators_control/set_attenuators/size", 1);
    settings.setValue("attenuators_control/set_attenuators/1/port", 1);
    settings.setValue("attenuators_control/set_attenuators/1/receiver", 5);
    settings.setValue("attenuators_control/set_attenuators/1/attenuation", 10.0);

    // Before the analyzer's control is set nothing is restored.
    control.recall(settings);
    control.setAttenuatorsControl(&device);
    // Time itself under test: no write follows.
    dud::test::waitFor([] { return false; }, 20);
    EXPECT_EQ(device.writes, 0);

    control.recall(settings);
    ASSERT_TRUE(dud::test::waitFor([&] { return device.writes == 1; }));
    EXPECT_EQ((device.values[{1, Receiver::Reference}]), 10.0) << "receiver 5 reads as 1";

    // Saving leaves out an attenuator whose value the analyzer cannot report.
    QSettings saved(dir.filePath("saved.ini"), QSettings::IniFormat);
    control.save(saved);
    EXPECT_EQ(saved.value("attenuators_control/set_attenuators/size").toInt(), 2);
    device.values.erase({1, Receiver::Test});
    QSettings fewer(dir.filePath("fewer.ini"), QSettings::IniFormat);
    control.save(fewer);
    EXPECT_EQ(fewer.value("attenuators_control/set_attenuators/size").toInt(), 1);
    EXPECT_EQ(fewer.value("attenuators_control/set_attenuators/1/receiver").toInt(), 1);
}

} // namespace
} // namespace core_devices_test
