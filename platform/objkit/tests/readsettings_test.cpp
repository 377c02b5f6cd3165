/*
 * Checks a scope guard that enters a settings group only if the group holds keys and leaves it
 * again when it is destroyed. The tests watch QSettings::group() before, during and after a
 * guard's life, since an unbalanced enter or leave would shift all later key lookups. They also
 * check the presence tests by themselves, on values just set and through a second settings object,
 * and the handover of a guard by move.
 */
#include <dud/objkit/readsettings.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using dud::objkit::ReadSettings;

TEST(ReadSettings, EntersOnlyPresentGroupsAndLeavesThemAgain)
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath("state.ini"), QSettings::IniFormat);
    settings.beginGroup("Core");
    settings.setValue("channel/count", 2);
    settings.setValue("plain", 1);

    {
        ReadSettings channel(settings, "channel");
        // Stops the test here on failure, because an inactive guard would look up the key in Core
        // instead.
        ASSERT_TRUE(channel);
        EXPECT_EQ(channel->value("count").toInt(), 2);
        EXPECT_EQ(channel.settings().group(), "Core/channel");
    }
    EXPECT_EQ(settings.group(), "Core");

    // The name plain exists as a key, which does not make it a group. An inactive guard still
    // gives access to the settings, at the group they were in.
    for (const char* absent : {"missing", "plain", ""}) {
        SCOPED_TRACE(absent);
        ReadSettings guard(settings, absent);
        EXPECT_FALSE(guard);
        EXPECT_EQ(guard->group(), "Core");
    }
    EXPECT_EQ(settings.group(), "Core");
}

// A group is present when a key lies in it or anywhere below it, whatever else its parent holds: a
// key of the group's name is no group, nor is a group whose name only begins the same.
TEST(ReadSettings, FindsAGroupByTheKeysBelowIt)
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath("state.ini"), QSettings::IniFormat);
    settings.beginGroup("Core");
    settings.setValue("direct/value", 1);
    settings.setValue("nested/inner/deeper/value", 2);
    settings.setValue("plain", 3);
    settings.setValue("prefixed_more/value", 4);
    for (int i = 0; i < 100; ++i)
        settings.setValue(QStringLiteral("other/%1/value").arg(i), i);

    const struct
    {
        const char* group;
        bool present;
    } cases[] = {{"direct", true},   {"nested", true},  {"nested/inner", true}, {"other", true},
                 {"plain", false},   {"prefixed", false}, {"missing", false},   {"", false}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.group);
        EXPECT_EQ(dud::objkit::holdsGroup(settings, each.group), each.present);
        // The presence test must leave the current group as it found it.
        EXPECT_EQ(settings.group(), "Core");
        {
            ReadSettings guard(settings, each.group);
            EXPECT_EQ(bool(guard), each.present);
            EXPECT_EQ(guard->group(), each.present ? QStringLiteral("Core/") + each.group : QStringLiteral("Core"));
        }
        EXPECT_EQ(settings.group(), "Core");
    }
    EXPECT_TRUE(dud::objkit::holdsKeys(settings));
    // QSettings enters a group without keys without complaint, so its emptiness has to be asked
    // for separately.
    settings.beginGroup("missing");
    EXPECT_FALSE(dud::objkit::holdsKeys(settings));
    settings.endGroup();

    // Read back from the file, as a recall reads it.
    settings.endGroup();
    settings.sync();
    // A new object starts at the root, so Core has to be entered again below.
    QSettings read(dir.filePath("state.ini"), QSettings::IniFormat);
    EXPECT_TRUE(dud::objkit::holdsGroup(read, "Core"));
    read.beginGroup("Core");
    EXPECT_TRUE(dud::objkit::holdsGroup(read, "nested"));
    EXPECT_FALSE(dud::objkit::holdsGroup(read, "plain"));
}

TEST(ReadSettings, MovedGuardLeavesTheGroupOnce)
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath("state.ini"), QSettings::IniFormat);
    settings.setValue("a/b/value", 1);
    settings.beginGroup("a");

    std::optional<ReadSettings> holder;
    {
        ReadSettings guard(settings, "b");
        holder.emplace(std::move(guard));
        // The moved-from guard must not leave the group when it is destroyed at the closing brace,
        // or the group would already be a afterwards.
        EXPECT_FALSE(guard); // NOLINT: moved-from state is defined
    }
    EXPECT_EQ(settings.group(), "a/b");
    EXPECT_TRUE(*holder);
    // The one remaining owner leaves the group here, going from a/b back to a.
    holder.reset();
    EXPECT_EQ(settings.group(), "a");
}
