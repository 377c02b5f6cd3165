// The notification center: posting, replacing, order, dismissing, actions, and the channel
// switches with their suppression rules and settings.
#include <dud/core/notifications/notificationcenter.h>

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace dud::core::notifications;

namespace {

// Without a channel the notification bypasses the filter, so tests that are not about suppression
// need no declared channel.
Notification make(const QString& id, const QString& channel = {}, const QString& event = {})
{
    Notification n;
    n.id = id;
    n.channelId = channel;
    n.eventId = event;
    n.title = id + " title";
    return n;
}

// Reads through the public model, as a view would, so it checks the row order as well as the data
// access.
QStringList rowIds(const NotificationCenter& center)
{
    QStringList ids;
    for (int row = 0; row < center.count(); ++row)
        ids << center.model()->index(row, 0).data(NotificationModel::IdRole).toString();
    return ids;
}

// Each test starts with two channels that cover both kinds of event type: vna-devices, whose two
// types can be silenced, and fixture-simulation, whose single type cannot. Both channels are
// switched on until a test changes them.
class Center : public ::testing::Test
{
protected:
    void SetUp() override
    {
        center.channels()->registerChannel({"vna-devices",
                                            "VNA devices",
                                            {{"device-found", "New device found", true},
                                             {"selected-available", "Selected device available", true}}});
        center.channels()->registerChannel({"fixture-simulation",
                                            "Fixture simulation",
                                            {{"degenerate-matrix", "Degenerate transformation", false}}});
    }

    NotificationChannel* devices() { return center.channels()->channel("vna-devices"); }
    NotificationChannel* fixture() { return center.channels()->channel("fixture-simulation"); }

    NotificationCenter center;
};

} // namespace

TEST_F(Center, NewestFirstAndReplaceKeepsTheRow)
{
    QSignalSpy posted(&center, &NotificationCenter::posted);
    // Attached before the first post, so the later count of one also shows that plain insertions
    // do not emit dataChanged.
    QSignalSpy dataChanged(center.model(), &QAbstractItemModel::dataChanged);
    center.post(make("first"));
    center.post(make("second"));
    center.post(make("third"));
    EXPECT_EQ(rowIds(center), QStringList({"third", "second", "first"}));
    EXPECT_EQ(posted.count(), 3);

    // Differs from the default in title, severity and the dismissible flag, to show that the whole
    // notification is replaced and not just its text.
    Notification replacement = make("second");
    replacement.title = "replaced";
    replacement.severity = Severity::Error;
    replacement.dismissible = false;
    center.post(replacement);
    EXPECT_EQ(rowIds(center), QStringList({"third", "second", "first"})) << "a replacement keeps its row";
    EXPECT_EQ(posted.count(), 3) << "no posted signal for a replacement";
    ASSERT_EQ(dataChanged.count(), 1);
    // The first argument of the signal is the top left index; second sits at row 1, between third
    // and first.
    EXPECT_EQ(dataChanged.at(0).at(0).toModelIndex().row(), 1);
    const QVariantMap data = center.notificationData("second");
    EXPECT_EQ(data.value("title").toString(), "replaced");
    EXPECT_EQ(data.value("severity").value<Severity>(), Severity::Error);
    EXPECT_FALSE(data.value("dismissible").toBool());
}

TEST_F(Center, EmptyIdentityIsRefusedAndTimestampsFilled)
{
    // post returns before it touches the model, so the count stays at 0.
    center.post(make(""));
    EXPECT_EQ(center.count(), 0);

    // Taken before the post, so the filled-in time can only be equal or later.
    const QDateTime before = QDateTime::currentDateTime();
    center.post(make("now"));
    Notification dated = make("dated");
    // A valid timestamp has to come through unchanged, even one far in the past.
    dated.timestamp = QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5));
    center.post(dated);
    EXPECT_GE(center.notificationData("now").value("timestamp").toDateTime(), before);
    EXPECT_EQ(center.notificationData("dated").value("timestamp").toDateTime(), dated.timestamp);
    EXPECT_TRUE(center.notificationData("unknown").isEmpty());
}

TEST_F(Center, DismissRemoveAndClearDismissible)
{
    Notification fixed = make("fixed");
    fixed.dismissible = false;
    center.post(make("a"));
    center.post(fixed);
    // The rows are now b, fixed, a, so the one that must stay lies between two that go.
    center.post(make("b"));
    EXPECT_TRUE(center.hasDismissible());

    center.dismiss("fixed");
    EXPECT_TRUE(center.contains("fixed")) << "a fixed notification cannot be dismissed";
    center.clearDismissible();
    EXPECT_EQ(rowIds(center), QStringList({"fixed"}));
    EXPECT_FALSE(center.hasDismissible());
    center.remove("fixed");
    EXPECT_EQ(center.count(), 0);
    // Removing an id that is already gone and dismissing one that never existed must both pass
    // without effect.
    center.remove("fixed");
    center.dismiss("nothing");
}

TEST_F(Center, HighestSeverity)
{
    // With no notifications the result is the lowest severity.
    EXPECT_EQ(center.highestSeverity(), Severity::Info);
    Notification warning = make("w");
    warning.severity = Severity::Warning;
    center.post(warning);
    EXPECT_EQ(center.highestSeverity(), Severity::Warning);
    Notification error = make("e");
    error.severity = Severity::Error;
    // The error is posted after the warning, so the result has to rise from Warning to Error.
    center.post(error);
    EXPECT_EQ(center.highestSeverity(), Severity::Error);
}

TEST_F(Center, ActionsAndActivationMayRemoveTheirOwnNotification)
{
    int pressed = 0;
    Notification n = make("n");
    // The callback removes the notification it belongs to while it runs, which works only because
    // triggerAction calls a copy.
    n.actions.push_back({"retry", "Retry", [&] {
                             ++pressed;
                             center.remove("n");
                         }});
    // An action without a callback is valid and still listed, but pressing it does nothing.
    n.actions.push_back({"nothing", "Nothing", {}});
    // Posts a plain notification under the same id, so the activated one is overwritten, callback
    // included, during its own call.
    n.onActivate = [&] { center.post(make("n")); };
    center.post(n);

    const QVariantList actions = center.notificationData("n").value("actions").toList();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions.at(0).toMap().value("id").toString(), "retry");
    EXPECT_EQ(actions.at(0).toMap().value("text").toString(), "Retry");
    EXPECT_TRUE(center.notificationData("n").value("activatable").toBool());

    // Two different early ends: the first action exists but has no callback, the second is not
    // found at all. Neither may remove the notification.
    center.triggerAction("n", "nothing");
    center.triggerAction("n", "unknown");
    EXPECT_TRUE(center.contains("n"));
    center.activate("n");
    // The replacement has no onActivate, so the flag turns from true to false.
    EXPECT_FALSE(center.notificationData("n").value("activatable").toBool())
        << "replaced by its own callback";
    // Posted again because the activation left a version without actions, in which retry would not
    // be found.
    center.post(n);
    center.triggerAction("n", "retry");
    EXPECT_EQ(pressed, 1);
    EXPECT_FALSE(center.contains("n"));
}

TEST_F(Center, ModelRoles)
{
    Notification n = make("r");
    n.component = QUrl("qrc:/x.qml");
    n.properties = {{"k", 1}};
    center.post(n);
    const QHash<int, QByteArray> names = center.model()->roleNames();
    const QModelIndex index = center.model()->index(0, 0);
    // Looks the role up by its name, the way a QML delegate addresses it, and not by the
    // enumerator.
    EXPECT_EQ(index.data(names.key("notificationId")).toString(), "r");
    EXPECT_EQ(index.data(names.key("component")).toUrl(), n.component);
    EXPECT_EQ(index.data(names.key("properties")).toMap(), n.properties);
    EXPECT_EQ(index.data(names.key("severity")).value<Severity>(), Severity::Info);
    // One past the last role: get falls through to its default and returns an invalid variant.
    EXPECT_FALSE(index.data(Qt::UserRole + 11).isValid());
    // Pins the role numbers at both ends, so inserting or reordering a role is noticed here.
    EXPECT_EQ(names.value(Qt::UserRole + 1), "notificationId");
    EXPECT_EQ(names.value(Qt::UserRole + 10), "properties");
}

TEST_F(Center, SuppressionRules)
{
    // One row of the table: the state of the switches, the channel and event posted to, and
    // whether the notification should be listed afterwards.
    struct Case
    {
        const char* name;
        bool channelOn;
        bool eventOn;
        const char* channel;
        const char* event;
        bool shown;
    };
    // The switches act on device-found and the fixed event only. In the case named other event
    // off, device-found is off but selected-available was never touched, so it is shown. The last
    // case has both switches off and is shown all the same, because its type is not suppressible.
    const Case cases[] = {
        {"no channel", false, false, "", "", true},
        {"unknown channel", false, false, "nowhere", "x", true},
        {"both on", true, true, "vna-devices", "device-found", true},
        {"channel off", false, true, "vna-devices", "device-found", false},
        {"event off", true, false, "vna-devices", "device-found", false},
        {"other event off", true, false, "vna-devices", "selected-available", true},
        {"unknown event, channel on", true, true, "vna-devices", "mystery", true},
        {"unknown event, channel off", false, true, "vna-devices", "mystery", false},
        {"fixed event, channel off", false, false, "fixture-simulation", "degenerate-matrix", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        devices()->setEnabled(c.channelOn);
        devices()->eventById("device-found")->setEnabled(c.eventOn);
        fixture()->setEnabled(c.channelOn);
        // Has no effect when it asks for false, as the type refuses to be switched off.
        fixture()->events().front()->setEnabled(c.eventOn);
        center.post(make("p", c.channel, c.event));
        EXPECT_EQ(center.contains("p"), c.shown);
        // Clears the row so that a notification shown in one case cannot satisfy the next.
        center.remove("p");
    }
    // The last case asked for both switches off, so a flag that is still true here proves the
    // request was ignored.
    EXPECT_TRUE(fixture()->events().front()->isEnabled()) << "a fixed event type cannot be switched off";
    EXPECT_FALSE(fixture()->isSuppressible());
    EXPECT_TRUE(devices()->isSuppressible());
}

TEST_F(Center, SwitchingOffWithdrawsAndSwitchingOnBringsNothingBack)
{
    center.post(make("found", "vna-devices", "device-found"));
    center.post(make("available", "vna-devices", "selected-available"));
    // The switch emits enabledChanged, the registry turns it into filterChanged, and the center
    // removes the row, all within this call. Only the event's own notifications go; available
    // belongs to another type of the same channel.
    devices()->eventById("device-found")->setEnabled(false);
    EXPECT_EQ(rowIds(center), QStringList({"available"}));
    // The row was erased and not hidden, so there is nothing to bring back.
    devices()->eventById("device-found")->setEnabled(true);
    EXPECT_EQ(rowIds(center), QStringList({"available"}));

    // A silenced post also withdraws the older notification of its identity.
    center.post(make("found", "vna-devices", "device-found"));
    // Both found and available are listed at this point; the channel's switch silences each of
    // them, which leaves 0.
    devices()->setEnabled(false);
    EXPECT_EQ(center.count(), 0);
    devices()->setEnabled(true);
    center.post(make("x", "vna-devices", "device-found"));
    devices()->eventById("device-found")->setEnabled(false);
    center.post(make("x", "vna-devices", "device-found"));
    EXPECT_FALSE(center.contains("x"));
}

TEST_F(Center, RegistryDeclarations)
{
    QSignalSpy channelsChanged(center.channels(), &NotificationChannelRegistry::channelsChanged);
    // An id already declared is turned down before anything is created, hence no channelsChanged
    // and no new display name.
    center.channels()->registerChannel({"vna-devices", "Again", {}});
    EXPECT_EQ(channelsChanged.count(), 0);
    EXPECT_EQ(devices()->displayName(), "VNA devices") << "the first declaration stays";
    center.channels()->registerChannel(
        {"csv-export", "CSV export", {{"succeeded", "Export succeeded", true}}});
    EXPECT_EQ(channelsChanged.count(), 1);
    QStringList order;
    for (const NotificationChannel* c : center.channels()->channels())
        order << c->id();
    // Channels stay in the order of their declaration.
    EXPECT_EQ(order, QStringList({"vna-devices", "fixture-simulation", "csv-export"}));

    NotificationChannel* csv = center.channels()->channel("csv-export");
    NotificationEventType* succeeded = csv->eventById("succeeded");
    // Returns the same object, and the new values are ignored: it stays suppressible although
    // false is passed.
    EXPECT_EQ(csv->addEvent({"succeeded", "Other", false}), succeeded);
    EXPECT_TRUE(succeeded->isSuppressible());
    // An event type added later follows the filter as well.
    NotificationEventType* failed = csv->addEvent({"failed", "Export failed", true});
    center.post(make("f", "csv-export", "failed"));
    // Works only if addEvent led the registry to connect the new type as well.
    failed->setEnabled(false);
    EXPECT_FALSE(center.contains("f"));
}

TEST_F(Center, SwitchesSaveAndRecallAlsoForLaterChannels)
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath("state.ini"), QSettings::IniFormat);
    // Keys below are relative to this group, and recall sees them the same way because the group
    // is still open.
    settings.beginGroup("notification_channels");
    devices()->eventById("selected-available")->setEnabled(false);
    center.channels()->save(settings);
    EXPECT_FALSE(settings.value("vna-devices/events/selected-available/enabled", true).toBool());
    EXPECT_TRUE(settings.value("vna-devices/enabled", false).toBool());
    // A fixed event type is saved too, with its flag still on.
    EXPECT_TRUE(settings.value("fixture-simulation/events/degenerate-matrix/enabled", false).toBool());
    // Edits the stored state by hand: a channel that no center has declared yet, and vna-devices
    // switched off although it was saved as on.
    settings.setValue("csv-export/enabled", false);
    settings.setValue("csv-export/events/failed/enabled", false);
    settings.setValue("vna-devices/enabled", false);

    NotificationCenter other;
    // Declares only device-found, so the stored flag of selected-available has no event type to go
    // to in this center.
    other.channels()->registerChannel(
        {"vna-devices", "VNA devices", {{"device-found", "New device found", true}}});
    other.post(make("gone", "vna-devices", "device-found"));
    // Created after the registration and the post, so it counts only what recall emits: one signal
    // from the channel going off and one from recall itself.
    QSignalSpy filterChanged(other.channels(), &NotificationChannelRegistry::filterChanged);
    other.channels()->recall(settings);
    EXPECT_GE(filterChanged.count(), 1);
    EXPECT_FALSE(other.channels()->channel("vna-devices")->isEnabled());
    EXPECT_FALSE(other.contains("gone")) << "recall withdraws what became silenced";

    // recall ran before this channel existed; its flags were kept and are applied during
    // registration.
    other.channels()->registerChannel({"csv-export", "CSV export", {{"failed", "Export failed", true}}});
    EXPECT_FALSE(other.channels()->channel("csv-export")->isEnabled())
        << "applied when the channel registers";
    EXPECT_FALSE(other.channels()->channel("csv-export")->eventById("failed")->isEnabled());

    // A fresh file, so what is read from it was written by this save. The default of true makes
    // the check fail if the key is absent.
    QSettings saved(dir.filePath("saved.ini"), QSettings::IniFormat);
    other.channels()->save(saved);
    EXPECT_FALSE(saved.value("vna-devices/events/selected-available/enabled", true).toBool())
        << "switches of a channel that never registered survive";
}
