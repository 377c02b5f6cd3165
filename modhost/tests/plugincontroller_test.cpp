// The plug-in controller over real plug-in libraries, good and deliberately broken.
#include "fakeplugindir.h"

#include "plugindata.h"

#include <modhost/iplugin.h>
#include <modhost/objectpool.h>
#include <modhost/plugincontroller.h>
#include <modhost/pluginsmodel.h>

#include <QAbstractItemModel>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>

using modhost_test::FakePluginDir;
using modhost_test::takePluginEvents;

namespace {

// Keeps the events with the prefix and cuts it off: for "init:" the events "init:CoreA" and
// "stop:CoreA" give just "CoreA".
QStringList withPrefix(const QStringList& events, const QString& prefix)
{
    QStringList names;
    for (const QString& event : events) {
        if (event.startsWith(prefix))
            names.append(event.mid(prefix.size()));
    }
    return names;
}

// Lists the object names in the order in which the objects were added.
QStringList poolNames(const Modhost::ObjectPool* pool)
{
    QStringList names;
    for (const QObject* object : pool->allObjects())
        names.append(object->objectName());
    return names;
}

// One scenario: the files to copy, the flags to store beforehand and what loadPlugins must then
// do. The trailing members have defaults, so simple cases end after the list of started plug-ins.
struct LoadCase
{
    // Becomes part of the test's name, so it must be unique and consist of letters, digits and
    // underscores.
    const char* name;
    // File names without ".so", not the names from the metadata: "core_a" is the file of the
    // plug-in CoreA.
    QStringList plugins;
    // Full settings keys, such as "plugin/ExtOne", with their values.
    QVariantMap settings;
    // The expected return value. A plug-in left out for an unmet dependency does not make the load
    // fail.
    bool loaded;
    QString error;       // expected errorString (a pattern when errorIsPattern)
    QStringList started; // plug-ins initialized, in order (first one always the core)
    bool anyOrderAfterCore = false;
    // Needed where the system's dynamic loader words the message. It applies to the error and to
    // the non-empty row errors alike.
    bool errorIsPattern = false;
    // Each plug-ins model row's error text by plug-in name; rows not named have none.
    QMap<QString, QString> rowErrors = {};
};

// The error text of every row of the controller's plug-ins model, by plug-in name.
QMap<QString, QString> rowErrors(const QAbstractItemModel* model)
{
    QMap<QString, QString> errors;
    // The cast gives null for a null model, and the loop condition then leaves the map empty, as
    // after a load that found no core plug-in.
    const auto* plugins = qobject_cast<const Modhost::PluginsModel*>(model);
    for (int row = 0; plugins && row < plugins->rowCount(); ++row)
        errors.insert(plugins->index(row, 0).data(Modhost::PluginsModel::NameRole).toString(),
                      plugins->errorString(row));
    return errors;
}

class LoadPluginsTest : public ::testing::TestWithParam<LoadCase>
{
};

// Takes one scenario through the whole life of a controller: load, a look at pool and model,
// shutdown, second shutdown. Reading the events also clears them, so each reading sees only what
// happened since the one before.
TEST_P(LoadPluginsTest, ChoosesOrdersStartsAndStops)
{
    const LoadCase& c = GetParam();
    // Declared before the controller and therefore destroyed after it, because the controller uses
    // these settings and library files.
    FakePluginDir dir(c.plugins);
    for (auto it = c.settings.cbegin(); it != c.settings.cend(); ++it)
        dir.settings()->setValue(it.key(), it.value());
    // Drops what earlier tests left behind: the events sit in a property of the application
    // object, which the tests of one process share.
    takePluginEvents();

    Modhost::PluginController controller;
    controller.setPluginIID(QStringLiteral(MODHOST_PLUGIN_IID));
    controller.setSettings(dir.settings());
    EXPECT_EQ(controller.loadPlugins(dir.dir()), c.loaded);
    if (c.errorIsPattern) {
        EXPECT_TRUE(controller.errorString().contains(QRegularExpression(c.error)))
            << controller.errorString().toStdString();
    } else {
        EXPECT_EQ(controller.errorString(), c.error);
    }

    // A plug-in that refuses to start leaves no "init:" event, so this holds only those that
    // really started.
    const QStringList started = withPrefix(takePluginEvents(), QStringLiteral("init:"));
    if (c.anyOrderAfterCore) {
        ASSERT_FALSE(started.isEmpty());
        EXPECT_EQ(started.first(), c.started.first());
        QStringList sortedStarted = started, sortedExpected = c.started;
        sortedStarted.sort();
        sortedExpected.sort();
        EXPECT_EQ(sortedStarted, sortedExpected);
    } else {
        EXPECT_EQ(started, c.started);
    }
    // Each started plug-in puts one object named after itself into the pool, in the order of
    // starting, and a failed one must leave none there.
    EXPECT_EQ(poolNames(controller.pool()), started);
    if (!started.isEmpty()) {
        // The model that the plug-ins were handed has to be the very one the controller owns.
        EXPECT_EQ(qApp->property("pluginModel").value<QObject*>(), controller.pluginsModel());
    }
    const QMap<QString, QString> errors = rowErrors(controller.pluginsModel());
    // Visits the rows that exist. A row the case does not name has to be without an error, since
    // the lookup then gives an empty text.
    for (auto it = errors.cbegin(); it != errors.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        const QString expected = c.rowErrors.value(it.key());
        if (c.errorIsPattern && !expected.isEmpty())
            EXPECT_TRUE(it.value().contains(QRegularExpression(expected))) << it.value().toStdString();
        else
            EXPECT_EQ(it.value().toStdString(), expected.toStdString());
    }
    // The loop above cannot notice an expected row that is missing, so this one looks from the
    // other side.
    for (auto it = c.rowErrors.cbegin(); it != c.rowErrors.cend(); ++it)
        EXPECT_TRUE(errors.contains(it.key())) << "no row " << it.key().toStdString();

    controller.shutdown();
    QStringList reversed = started;
    std::reverse(reversed.begin(), reversed.end());
    const QStringList stopped = withPrefix(takePluginEvents(), QStringLiteral("stop:"));
    // Only the first events are compared. A plug-in that failed is not on the controller's list;
    // its library is unloaded when the model gives up the last handle, so its "stop:" event comes
    // later. With ExtRefuse the events are ExtOne, CoreA and then ExtRefuse.
    EXPECT_EQ(stopped.mid(0, reversed.size()), reversed);
    EXPECT_EQ(controller.pluginsModel(), nullptr);
    // The controller does not empty the pool itself, so the objects must have left it when their
    // plug-ins stopped.
    EXPECT_TRUE(controller.pool()->allObjects().isEmpty());

    controller.shutdown(); // a second call finds nothing to do
    EXPECT_TRUE(takePluginEvents().isEmpty());
}

const QString notFound = QStringLiteral("The Core plugin is not found");
// For cases without stored flags, where the defaults from the metadata decide.
const QVariantMap noSettings;

// The two flags after the started list are written out only where row errors follow them. After a
// successful load the expected error is "Unknown error", the text errorString gives when nothing
// was recorded. A plug-in left out while sorting is reported in its row alone, whereas one that
// fails to load or start also sets the controller's error and makes loadPlugins return false. In
// the case CoreRefusesToStart the extension ExtOne has a row error too, because the CoreA it
// depends on is not in the directory. The function at the end names each test after its case.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, LoadPluginsTest,
    ::testing::Values(
        LoadCase{"EmptyDirectory", {}, noSettings, false, notFound, {}},
        LoadCase{"OnlyBrokenFiles",
                 {"wrong_iid", "no_name", "bad_args", "bad_arg_element", "no_metadata", "not_a_plugin"},
                 noSettings,
                 false,
                 notFound,
                 {}},
        LoadCase{"CoreByFallbackButNoExtensionWithoutDefault",
                 {"core_a", "ext_off"},
                 noSettings,
                 true,
                 "Unknown error",
                 {"CoreA"}},
        LoadCase{"ExtensionsAfterWhatTheyDependOn",
                 {"ext_two", "core_a", "ext_one"},
                 noSettings,
                 true,
                 "Unknown error",
                 {"CoreA", "ExtOne", "ExtTwo"}},
        LoadCase{"DisabledDependencyStopsItsDependants",
                 {"core_a", "ext_off", "ext_needs_off", "ext_needs_needs_off", "ext_one"},
                 noSettings,
                 true,
                 "Unknown error",
                 {"CoreA", "ExtOne"},
                 false,
                 false,
                 {{"ExtNeedsOff", "Could not resolve dependency \"ExtOff\": it is missing or disabled"},
                  {"ExtNeedsNeedsOff", "The dependency \"ExtNeedsOff\" cannot be loaded"}}},
        LoadCase{"EnabledDependencyLetsItsDependantsStart",
                 {"core_a", "ext_off", "ext_needs_off", "ext_needs_needs_off"},
                 {{"plugin/ExtOff", true}},
                 true,
                 "Unknown error",
                 {"CoreA", "ExtOff", "ExtNeedsOff", "ExtNeedsNeedsOff"}},
        LoadCase{"SettingsSwitchOffAnExtension",
                 {"core_a", "ext_one"},
                 {{"plugin/ExtOne", false}},
                 true,
                 "Unknown error",
                 {"CoreA"}},
        LoadCase{"MissingDependencyIsNotLoaded",
                 {"core_a", "ext_missing_dep", "ext_one"},
                 noSettings,
                 true,
                 "Unknown error",
                 {"CoreA", "ExtOne"},
                 false,
                 false,
                 {{"ExtMissingDep", "Could not resolve dependency \"Nowhere\": it is missing or disabled"}}},
        LoadCase{
            "DependencyCycleIsNotLoaded",
            {"core_a", "ext_cycle_a", "ext_cycle_b", "ext_one"},
            noSettings,
            true,
            "Unknown error",
            {"CoreA", "ExtOne"},
            false,
            false,
            {{"ExtCycleA",
              "Circular dependency detected: ExtCycleA depends on ExtCycleB, ExtCycleB depends on ExtCycleA"},
             {"ExtCycleB", "Circular dependency detected: ExtCycleB depends on ExtCycleA, ExtCycleA depends "
                           "on ExtCycleB"}}},
        LoadCase{"OtherCategoryIsNeverLoaded",
                 {"core_a", "tool_other"},
                 noSettings,
                 true,
                 "Unknown error",
                 {"CoreA"}},
        LoadCase{"BrokenFilesAreSkipped",
                 {"core_a", "wrong_iid", "no_name", "bad_args", "no_metadata", "not_a_plugin"},
                 noSettings,
                 true,
                 "Unknown error",
                 {"CoreA"}},
        LoadCase{"CoreRefusesToStart",
                 {"core_refuse", "ext_one"},
                 noSettings,
                 false,
                 "The plugin \"CoreRefuse\" failed to initialize. Error: \"refused by CoreRefuse\"",
                 {},
                 false,
                 false,
                 {{"CoreRefuse",
                   "The plugin \"CoreRefuse\" failed to initialize. Error: \"refused by CoreRefuse\""},
                  {"ExtOne", "Could not resolve dependency \"CoreA\": it is missing or disabled"}}},
        LoadCase{"SecondExtensionRefusesToStart",
                 {"core_a", "ext_one", "ext_refuse"},
                 noSettings,
                 false,
                 "The plugin \"ExtRefuse\" failed to initialize. Error: \"refused by ExtRefuse\"",
                 {"CoreA", "ExtOne"},
                 false,
                 false,
                 {{"ExtRefuse",
                   "The plugin \"ExtRefuse\" failed to initialize. Error: \"refused by ExtRefuse\""}}},
        LoadCase{
            "ExceptionFromInitializeIsARefusal",
            {"core_a", "ext_throw"},
            noSettings,
            false,
            "The plugin \"ExtThrow\" failed to initialize. Error: \"thrown by plug-in\"",
            {"CoreA"},
            false,
            false,
            {{"ExtThrow", "The plugin \"ExtThrow\" failed to initialize. Error: \"thrown by plug-in\""}}},
        LoadCase{"RootObjectIsNoPlugin",
                 {"core_a", "ext_not_iplugin"},
                 noSettings,
                 false,
                 "The plugin \"ExtNotIPlugin\" has not compatible interface",
                 {"CoreA"},
                 false,
                 false,
                 {{"ExtNotIPlugin", "The plugin \"ExtNotIPlugin\" has not compatible interface"}}},
        LoadCase{"LibraryDoesNotLoad",
                 {"core_a", "ext_missing_symbol"},
                 noSettings,
                 false,
                 "ext_missing_symbol\\.so.*modhostTestSymbolThatNobodyDefines",
                 {"CoreA"},
                 false,
                 true,
                 {{"ExtMissingSymbol", "ext_missing_symbol\\.so.*modhostTestSymbolThatNobodyDefines"}}}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

// Supplies a controller that knows the test identifier but has neither settings nor arguments;
// tests that need them add their own.
class ControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        controller.setPluginIID(QStringLiteral(MODHOST_PLUGIN_IID));
        // Clearing in TearDown is not enough. A controller that a test leaves loaded stops its
        // plug-ins in its destructor, which runs after TearDown, so those "stop:" events would
        // reach the next test.
        takePluginEvents();
    }
    void TearDown() override { takePluginEvents(); }

    Modhost::PluginController controller;
};

TEST_F(ControllerTest, OptionsComeFromEveryValidPlugin)
{
    // The first four files pass the metadata check and cover the core, extension and another
    // category. The last three are refused and must add nothing.
    FakePluginDir dir({"core_a", "core_b", "ext_off", "tool_other", "wrong_iid", "bad_args", "not_a_plugin"});
    const QList<QCommandLineOption> options = controller.pluginsOptions(dir.dir());

    struct Expected
    {
        QString name, valueName, description;
    };
    const QList<Expected> expected{
        {"socket-port", "port", "Socket server port."},
        {"simulate", "", "Use simulation mode."},
        {"state", "recent|default", "Start state config."},
        {"tool-opt", "x", "Tool option."},
    };
    // The loop below only looks for expected options, so a surplus one is caught here.
    ASSERT_EQ(options.size(), expected.size());
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.name.toStdString());
        // Comparing the whole list of names also makes sure that an option has no second name.
        const auto it = std::find_if(options.cbegin(), options.cend(), [&](const QCommandLineOption& o) {
            return o.names() == QStringList{e.name};
        });
        ASSERT_NE(it, options.cend());
        EXPECT_EQ(it->valueName(), e.valueName);
        EXPECT_EQ(it->description(), e.description);
        // The empty default passed by pluginsOptions must not turn into a default value.
        EXPECT_TRUE(it->defaultValues().isEmpty());
    }
    // Categories in text order: the core plug-ins' options come before the tool's.
    EXPECT_EQ(options.last().names(), QStringList{"tool-opt"});
    // Initializing a plug-in would have left an event, so an empty list shows that reading the
    // options started none.
    EXPECT_TRUE(takePluginEvents().isEmpty()) << "scanning must not load any plug-in";
}

TEST_F(ControllerTest, EmptyOrMissingDirectoryGivesNoOptionsAndNoCore)
{
    FakePluginDir dir({});
    EXPECT_TRUE(controller.pluginsOptions(dir.dir()).isEmpty());
    const QDir missing(dir.dir().filePath(QStringLiteral("absent")));
    EXPECT_TRUE(controller.pluginsOptions(missing).isEmpty());
    // Without a core plug-in loadPlugins returns before it creates the model, which is why the
    // model is still null below.
    EXPECT_FALSE(controller.loadPlugins(missing));
    EXPECT_EQ(controller.errorString(), QStringLiteral("The Core plugin is not found"));
    EXPECT_EQ(controller.pluginsModel(), nullptr);
}

TEST_F(ControllerTest, ErrorStringIsUnknownUntilSomethingFails)
{
    // Nothing is recorded yet, so errorString puts this text in place of the empty one.
    EXPECT_EQ(controller.errorString(), QStringLiteral("Unknown error"));
}

TEST_F(ControllerTest, TwoCorePluginsLoadTheEnabledOneElseTheLastDiscovered)
{
    struct Case
    {
        const char* name;
        QVariantMap settings;
        QString expected;
    };
    // The listing order depends on the file system, so it is read from the directory itself
    // instead of being assumed.
    FakePluginDir probe({"core_a", "core_b"});
    const QStringList order = probe.discoveryOrder();
    ASSERT_EQ(order.size(), 2);
    // Values of one category come newest first, so the file scanned last heads the list of core
    // plug-ins. For the order core_a, core_b that is CoreB.
    const QString lastDiscovered = order.last() == "core_a" ? "CoreA" : "CoreB";
    // With neither enabled the fallback takes the head of the list, and with both enabled the
    // search stops there as well. Only a setting that enables just one of them can lead to the
    // other plug-in.
    const QList<Case> cases{
        {"NeitherEnabled", {}, lastDiscovered},
        {"BothEnabled", {{"plugin/CoreA", true}, {"plugin/CoreB", true}}, lastDiscovered},
        {"OnlyCoreAEnabled", {{"plugin/CoreA", true}, {"plugin/CoreB", false}}, "CoreA"},
        {"OnlyCoreBEnabled", {{"plugin/CoreA", false}, {"plugin/CoreB", true}}, "CoreB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same copies each time, so the discovery order stays the probed one.
        probe.settings()->clear();
        for (auto it = c.settings.cbegin(); it != c.settings.cend(); ++it)
            probe.settings()->setValue(it.key(), it.value());
        // A new controller for each case, so that no loaded plug-in or earlier error carries over.
        Modhost::PluginController host;
        host.setPluginIID(QStringLiteral(MODHOST_PLUGIN_IID));
        host.setSettings(probe.settings());
        ASSERT_TRUE(host.loadPlugins(probe.dir()));
        // Exactly one name is expected: the core plug-in that was not chosen must not be started
        // at all.
        EXPECT_EQ(withPrefix(takePluginEvents(), "init:"), QStringList{c.expected});
        host.shutdown();
        EXPECT_EQ(withPrefix(takePluginEvents(), "stop:"), QStringList{c.expected});
    }
}

TEST_F(ControllerTest, ArgumentsReachThePluginUnchanged)
{
    FakePluginDir dir({"core_a"});
    // One option with a value and one flag, which has a null string in place of a value.
    const QMap<QString, QString> arguments{{"socket-port", "5025"}, {"simulate", QString()}};
    controller.setArguments(arguments);
    controller.setSettings(dir.settings());
    ASSERT_TRUE(controller.loadPlugins(dir.dir()));
    // The application property holds the arguments as the plug-in received them.
    const QVariantMap seen = qApp->property("pluginArguments").toMap();
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen.value("socket-port").toString(), QStringLiteral("5025"));
    // The key is checked on its own because looking up a missing key also gives an invalid value,
    // so the next check alone could not tell the two apart.
    EXPECT_TRUE(seen.contains("simulate"));
    EXPECT_FALSE(seen.value("simulate").isValid()) << "a flag option arrives as a null string";
}

TEST_F(ControllerTest, WithoutSettingsTheDefaultsDecide)
{
    FakePluginDir dir({"core_a", "ext_one", "ext_off"});
    // No settings were given, so the defaults from the metadata apply. ExtOne is on and ExtOff is
    // off; CoreA is off by default too and starts only through the fallback for core plug-ins.
    ASSERT_TRUE(controller.loadPlugins(dir.dir()));
    EXPECT_EQ(withPrefix(takePluginEvents(), "init:"), (QStringList{"CoreA", "ExtOne"}));
}

TEST_F(ControllerTest, DestructorStopsWhatIsRunning)
{
    FakePluginDir dir({"core_a", "ext_one"});
    {
        Modhost::PluginController host;
        host.setPluginIID(QStringLiteral(MODHOST_PLUGIN_IID));
        ASSERT_TRUE(host.loadPlugins(dir.dir()));
        // Removes the "init:" events, so that only what the destructor causes is left to check.
        takePluginEvents();
    }
    // The destructor goes through shutdown, so the extension stops before the core it was loaded
    // after.
    EXPECT_EQ(withPrefix(takePluginEvents(), "stop:"), (QStringList{"ExtOne", "CoreA"}));
}

TEST_F(ControllerTest, OnlyPluginsOfTheGivenIdentifierCount)
{
    FakePluginDir dir({"core_a", "wrong_iid"});
    // Replaces the identifier from SetUp, which swaps the roles: core_a is now the file that is
    // skipped, and the plug-in from wrong_iid is accepted as the core.
    controller.setPluginIID(QStringLiteral("com.example.Other/1.0"));
    EXPECT_EQ(controller.pluginIID(), QStringLiteral("com.example.Other/1.0"));
    ASSERT_TRUE(controller.loadPlugins(dir.dir()));
    EXPECT_EQ(withPrefix(takePluginEvents(), "init:"), QStringList{"WrongIid"});
    // Stops the plug-in before TearDown, which then clears its "stop:" event. Left to the
    // destructor, the event would come after that and disturb later tests that do not use this
    // fixture.
    controller.shutdown();
}

// Metadata checks and the life of one plug-in record, on the files themselves.
struct MetaDataCase
{
    // The file name without ".so", as pluginFile expects it.
    const char* file;
    QString error; // %1 stands for the file path
};

TEST(PluginDataTest, RefusedMetadataSaysWhy)
{
    const QList<MetaDataCase> cases{
        {"not_a_plugin", "%1 is not a plugin (no string IID found)"},
        {"wrong_iid", "%1 plugin ignored (IID does not match)"},
        {"no_metadata", "The file \"%1\" has no plugin metadata"},
        {"no_name", "The plugin \"%1\" has no name property in metadata"},
        {"bad_args", "The plugin \"%1\" has invalid arguments in metadata"},
        {"bad_arg_element", "The plugin \"%1\" has invalid arguments in metadata"},
    };
    for (const MetaDataCase& c : cases) {
        SCOPED_TRACE(c.file);
        Modhost::PluginData data(modhost_test::pluginFile(c.file));
        EXPECT_FALSE(data.readMetaData(QStringLiteral(MODHOST_PLUGIN_IID)));
        EXPECT_EQ(data.state, Modhost::PluginState::Invalid);
        // The path comes from the loader and not from the name passed in, because QPluginLoader
        // may report it in another form, and the message uses the loader's.
        EXPECT_EQ(data.errorString, c.error.contains("%1") ? c.error.arg(data.loader.fileName()) : c.error);
        // Holds for a list that broke off halfway as well: readMetaData clears what was read
        // before the bad element.
        EXPECT_TRUE(data.arguments.isEmpty());
        // The refusal has to rest on the metadata alone, without loading the library.
        EXPECT_FALSE(data.loader.isLoaded());
    }
}

TEST(PluginDataTest, GoodMetadataIsReadWithoutLoading)
{
    Modhost::PluginData data(modhost_test::pluginFile("core_a"));
    ASSERT_TRUE(data.readMetaData(QStringLiteral(MODHOST_PLUGIN_IID)));
    EXPECT_EQ(data.state, Modhost::PluginState::Read);
    EXPECT_EQ(data.name, QStringLiteral("CoreA"));
    EXPECT_EQ(data.category, QStringLiteral("Core"));
    EXPECT_EQ(data.description, QStringLiteral("First core"));
    // Off by default, so the tests that start CoreA without settings depend on the fallback for
    // core plug-ins.
    EXPECT_FALSE(data.defaultEnabled);
    EXPECT_TRUE(data.dependencies.isEmpty());
    ASSERT_EQ(data.arguments.size(), 2);
    EXPECT_EQ(data.arguments.at(0), (Modhost::PluginArgument{"socket-port", "port", "Socket server port."}));
    EXPECT_EQ(data.arguments.at(1), (Modhost::PluginArgument{"simulate", "", "Use simulation mode."}));
    // Reads the events without clearing them; a plug-in that had been initialized would have left
    // one.
    EXPECT_EQ(qApp->property("pluginEvents").toStringList().size(), 0);
}

TEST(PluginDataTest, StatesFollowTheLifeOfAPlugin)
{
    takePluginEvents();
    auto data = std::make_shared<Modhost::PluginData>(modhost_test::pluginFile("ext_one"));
    // The handle shares the record, so changes made through data show up in it at once.
    const Modhost::PluginLoader loader(data);
    EXPECT_EQ(loader.state(), Modhost::PluginState::Found);
    ASSERT_TRUE(data->readMetaData(QStringLiteral(MODHOST_PLUGIN_IID)));
    // The state is only Read, so the handle returns null and does not cause the library to load.
    EXPECT_EQ(loader.instance(), nullptr);
    // Set by hand here; in the host the controller does this once the plug-in has found its place
    // in the load order.
    data->state = Modhost::PluginState::Resolved;
    // The context is empty, so the plug-in starts without a pool or a model.
    ASSERT_TRUE(data->load({}, {}));
    EXPECT_EQ(loader.state(), Modhost::PluginState::Running);
    EXPECT_NE(loader.instance(), nullptr);
    data->unload();
    EXPECT_EQ(loader.state(), Modhost::PluginState::Stopped);
    // Asking a stopped plug-in for its object must not load the library again.
    EXPECT_EQ(loader.instance(), nullptr);
    EXPECT_EQ(takePluginEvents(), (QStringList{"init:ExtOne", "stop:ExtOne"}));

    auto refusing = std::make_shared<Modhost::PluginData>(modhost_test::pluginFile("ext_refuse"));
    ASSERT_TRUE(refusing->readMetaData(QStringLiteral(MODHOST_PLUGIN_IID)));
    EXPECT_FALSE(refusing->load({}, {}));
    // After the refusal the library is still loaded, and the record stays Failed until its last
    // holder goes.
    EXPECT_EQ(refusing->state, Modhost::PluginState::Failed);
    refusing.reset(); // the last holder unloads the library
    // There is a "stop:" event without an "init:" one, because the root object existed although it
    // refused to start, and it is deleted with the library.
    EXPECT_EQ(takePluginEvents(), QStringList{"stop:ExtRefuse"});
}

TEST(PluginLoaderTest, EmptyHandleAndDependencies)
{
    // A default handle has no record, so its accessors must fall back to neutral values.
    const Modhost::PluginLoader empty;
    EXPECT_TRUE(empty.isNull());
    EXPECT_EQ(empty.errorString(), QStringLiteral("Unknown error"));
    EXPECT_TRUE(empty.name().isEmpty());
    EXPECT_TRUE(empty.dependencies().isEmpty());
    EXPECT_FALSE(empty.defaultEnabled());
    EXPECT_EQ(empty.instance(), nullptr);

    auto one = std::make_shared<Modhost::PluginData>(modhost_test::pluginFile("ext_one"));
    auto two = std::make_shared<Modhost::PluginData>(modhost_test::pluginFile("ext_two"));
    // Reading the metadata is enough here: dependsOn compares names and needs no loaded library.
    ASSERT_TRUE(one->readMetaData(QStringLiteral(MODHOST_PLUGIN_IID)));
    ASSERT_TRUE(two->readMetaData(QStringLiteral(MODHOST_PLUGIN_IID)));
    const Modhost::PluginLoader extOne(one), extTwo(two);
    EXPECT_TRUE(extTwo.dependsOn(extOne));
    EXPECT_FALSE(extOne.dependsOn(extTwo));
    // An empty handle on either side gives false, whichever of the two is asked.
    EXPECT_FALSE(extOne.dependsOn(empty));
    EXPECT_FALSE(empty.dependsOn(extOne));
    // A copy must compare equal to its source. The search for dependency cycles relies on this
    // when it looks for a plug-in among the copies on its path.
    EXPECT_EQ(Modhost::PluginLoader(extOne), extOne);
}

} // namespace
