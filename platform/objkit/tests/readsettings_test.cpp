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
        ASSERT_TRUE(channel);
        EXPECT_EQ(channel->value("count").toInt(), 2);
        EXPECT_EQ(channel.settings().group(), "Core/channel");
    }
    EXPECT_EQ(settings.group(), "Core");

    for (const char* absent : {"missing", "plain", ""}) {
        SCOPED_TRACE(absent);
        ReadSettings guard(settings, absent);
        EXPECT_FALSE(guard);
        EXPECT_EQ(guard->group(), "Core");
    }
    EXPECT_EQ(settings.group(), "Core");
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
        EXPECT_FALSE(guard); // NOLINT: moved-from state is defined
    }
    EXPECT_EQ(settings.group(), "a/b");
    EXPECT_TRUE(*holder);
    holder.reset();
    EXPECT_EQ(settings.group(), "a");
}
