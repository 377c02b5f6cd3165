// End-to-end runs of the built program. Each run uses a copy of the program in a temporary
// folder, so the plug-ins next to it are exactly the ones a case puts there.
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Every byte of a literal, embedded zeros included.
template <std::size_t N> QByteArray bytes(const char (&text)[N])
{
    // The length leaves out only the closing null, so the malformed settings file below keeps its
    // leading zero byte.
    return QByteArray(text, N - 1);
}

struct RunResult
{
    int exitCode = -1;
    // Kept apart from exitCode, because QProcess gives no meaningful exit code for a process that
    // a signal ended.
    bool crashed = false;
    QString out;
    QString err;
};

// GoogleTest makes a new fixture for each test, so folders, plug-ins, settings and extra variables
// never carry over from one test to another. Within one test they do: several runs share the same
// tree, and plug-ins added for the first run are still there for the second.
class ZadudoRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // its folder or its copy of the program.
        ASSERT_TRUE(root.isValid());
        program = root.filePath("bin/zadudo");
        ASSERT_TRUE(QDir().mkpath(root.filePath("bin")));
        ASSERT_TRUE(QFile::copy(QStringLiteral(ZADUDO_PROGRAM), program));
        QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner);
        QDir().mkpath(runtimeDir());
        // The XDG rules ask for a runtime directory that only its owner can enter, and Qt checks
        // this. Wider rights could add warnings to the error output.
        QFile::setPermissions(runtimeDir(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    QString runtimeDir() const { return root.filePath("run"); }
    // Must match the place where the program looks: the data folder that run() sets as
    // XDG_DATA_HOME, then the organization and application names. If either name changes, the
    // settings written here go unread and the crash report is searched for in the wrong folder.
    QString settingsPath() const { return root.filePath("data/Velmorrow Instruments/zadudo/settings"); }

    void addPlugin(const QString& source)
    {
        QDir().mkpath(root.filePath("bin/plugins"));
        const QString target = root.filePath("bin/plugins/") + QFileInfo(source).fileName();
        // QFile::copy doesn't overwrite, so adding the same file twice in one test fails. The
        // ASSERT leaves only this helper; the test itself goes on with the failure recorded.
        ASSERT_TRUE(QFile::copy(source, target)) << source.toStdString();
    }

    void writeSettings(const QByteArray& content)
    {
        QDir().mkpath(QFileInfo(settingsPath()).path());
        QFile file(settingsPath());
        // WriteOnly truncates, so each call replaces the earlier settings. The file closes on
        // return, before the next run reads it.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // The copy lies in a temporary folder away from the build, so it is told where its libraries
    // are through LD_LIBRARY_PATH.
    RunResult run(const QStringList& arguments) { return run(program, arguments, true); }

    // Variables the next runs find set in their environment.
    QMap<QString, QString> extraEnvironment;

    // The program as built, finding its libraries through its own run path.
    RunResult runInstalled(const QStringList& arguments)
    {
        return run(QStringLiteral(ZADUDO_PROGRAM), arguments, false);
    }

    // Blocks until the program ends, then returns its output and exit state. The environment
    // starts as the tests' own, and the order of changes matters: redirect the folders, clear what
    // the program sets itself, then apply the test's extras.
    RunResult run(const QString& executable, const QStringList& arguments, bool withLibraryPath)
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("HOME", root.path());
        env.insert("XDG_DATA_HOME", root.filePath("data"));
        env.insert("XDG_CONFIG_HOME", root.filePath("config"));
        env.insert("XDG_RUNTIME_DIR", runtimeDir());
        // In the other case an inherited value is removed, as it could hide a run path that
        // doesn't lead to the libraries.
        if (withLibraryPath)
            env.insert("LD_LIBRARY_PATH", QStringLiteral(ZADUDO_LIBRARY_DIR));
        else
            env.remove("LD_LIBRARY_PATH");
        // The program sets these three itself, and the tests check the values it chooses. One
        // inherited from the developer's shell could pass for the program's own or override it.
        env.remove("QT_SCALE_FACTOR");
        env.remove("QML_DISABLE_DISK_CACHE");
        env.remove("QV4_JIT_CALL_THRESHOLD");
        // Comes after the removals, so a test can put back a variable cleared above, as the JIT
        // threshold test does.
        for (auto it = extraEnvironment.cbegin(); it != extraEnvironment.cend(); ++it)
            env.insert(it.key(), it.value());
        process.setProcessEnvironment(env);
        process.start(executable, arguments);
        RunResult result;
        // A hung program is killed after 60 seconds and waited for again, so that no process is
        // left behind. ADD_FAILURE doesn't return, so the output collected so far still reaches
        // the caller.
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            ADD_FAILURE() << "zadudo did not finish";
        }
        // On Unix a process ended by a signal counts as CrashExit. That covers a segmentation
        // fault as well as the kill above.
        result.crashed = process.exitStatus() != QProcess::NormalExit;
        result.exitCode = process.exitCode();
        result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
        result.err = QString::fromLocal8Bit(process.readAllStandardError());
        return result;
    }

    QTemporaryDir root;
    QString program;
};

// A macro rather than a function, so that a failure is reported at the line of the test that uses
// it. The whole text is printed with it, as the part alone wouldn't show what the program wrote
// instead.
#define EXPECT_CONTAINS(text, part)                                                                          \
    EXPECT_TRUE((text).contains(part)) << "missing: " << QString(part).toStdString() << "\nin:\n"            \
                                       << (text).toStdString()

TEST_F(ZadudoRun, VersionPrintsNameAndVersionAndLoadsNothing)
{
    addPlugin(FAKE_CORE_PLUGIN);
    for (const char* option : {"--version", "-v"}) {
        SCOPED_TRACE(option);
        const RunResult r = run({option});
        EXPECT_FALSE(r.crashed);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out.trimmed(), QStringLiteral("zadudo 2.1.1"));
        EXPECT_FALSE(r.out.contains("arg ")) << "no plug-in may start";
    }
}

TEST_F(ZadudoRun, InstalledProgramAnswersVersionAndHelp)
{
    // This run gets no LD_LIBRARY_PATH, so a zero exit code also shows that the program finds its
    // libraries by its own run path.
    const RunResult version = runInstalled({"--version"});
    EXPECT_EQ(version.exitCode, 0) << version.err.toStdString();
    EXPECT_EQ(version.out.trimmed(), QStringLiteral("zadudo 2.1.1"));

    const RunResult help = runInstalled({"--help"});
    EXPECT_EQ(help.exitCode, 0) << help.err.toStdString();
    EXPECT_CONTAINS(help.out, "-h, --help");
    // Where this build holds the core plug-in, it sits beside the program and offers its options.
    if constexpr (CORE_PLUGIN_BUILT) {
        const QDir plugins(QFileInfo(QStringLiteral(ZADUDO_PROGRAM)).dir().filePath("plugins"));
        ASSERT_TRUE(plugins.exists(QStringLiteral("Core.so")))
            << "the core plug-in is not installed beside the program";
        for (const char* expected :
             {"--socket-port <port>", "--socket-server <on|off>", "--state <recent|default>",
              "--model-name <model>", "--serial-number <serial>", "--simulate", "--hide-mode"})
            EXPECT_CONTAINS(help.out, expected);
    }
}

TEST_F(ZadudoRun, HelpListsOwnAndPluginOptions)
{
    addPlugin(FAKE_CORE_PLUGIN);
    for (const char* option : {"--help", "-h"}) {
        SCOPED_TRACE(option);
        const RunResult r = run({option});
        EXPECT_FALSE(r.crashed);
        EXPECT_EQ(r.exitCode, 0);
        for (const char* expected :
             {"-h, --help", "Displays this help message.", "-v, --version", "--socket-port <port>",
              "Socket server port.", "--socket-server <on|off>", "--state <recent|default>",
              "--model-name <model>", "--serial-number <serial>", "--simulate", "--hide-mode",
              "Enable socket server."})
            EXPECT_CONTAINS(r.out, expected);
        EXPECT_FALSE(r.out.contains("-?")) << "the built-in help option is not used";
        // The fake core prints "stopped" when it is shut down, so the word would appear if help
        // had started it.
        EXPECT_FALSE(r.out.contains("stopped")) << "help starts no plug-in";
    }
}

TEST_F(ZadudoRun, HelpWithoutPluginsListsOnlyOwnOptions)
{
    // No plugins folder exists here. Help still succeeds, while a run without arguments in the
    // same state ends with code 1.
    const RunResult r = run({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_CONTAINS(r.out, "--version");
    EXPECT_FALSE(r.out.contains("--socket-port"));
}

TEST_F(ZadudoRun, CommandLineErrorsAreReportedByTheParser)
{
    addPlugin(FAKE_CORE_PLUGIN);
    struct Case
    {
        const char* name;
        QStringList arguments;
        const char* message;
    };
    // What the parser accepts follows from the plug-in's declarations: an option with a parameter
    // name needs a value, and one without refuses it. "--simulate=yes" therefore fails although
    // the option is known.
    const Case cases[] = {
        {"UnknownOption", {"--bogus"}, "Unknown option 'bogus'."},
        {"MissingValue", {"--socket-port"}, "Missing value after '--socket-port'."},
        {"FlagWithValue", {"--simulate=yes"}, "Unexpected value after '--simulate'."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = run(c.arguments);
        EXPECT_FALSE(r.crashed);
        EXPECT_NE(r.exitCode, 0);
        EXPECT_CONTAINS(r.err, c.message);
        EXPECT_FALSE(r.out.contains("arg ")) << "no plug-in may start";
    }
}

TEST_F(ZadudoRun, MissingCorePluginEndsWithCodeOne)
{
    // The folder itself is absent in this first run; below it exists but is empty. Both must end
    // in the same way.
    const RunResult noFolder = run({});
    EXPECT_FALSE(noFolder.crashed);
    EXPECT_EQ(noFolder.exitCode, 1);
    EXPECT_CONTAINS(noFolder.err, "The Core plugin is not found");

    QDir().mkpath(root.filePath("bin/plugins"));
    // With no plug-in to declare these options the parser refuses them first, so only a non-zero
    // code is expected. The run without arguments gets past the parser and reaches the message
    // about the core.
    const RunResult emptyFolder = run({"--model-name", "hb6382", "--simulate"});
    EXPECT_NE(emptyFolder.exitCode, 0) << "plug-in options are unknown without the plug-in";
    const RunResult plain = run({});
    EXPECT_EQ(plain.exitCode, 1);
    EXPECT_CONTAINS(plain.err, "The Core plugin is not found");
}

TEST_F(ZadudoRun, StartsTheCoreWithArgumentsEnvironmentAndIdentity)
{
    addPlugin(FAKE_CORE_PLUGIN);
    const RunResult r =
        run({"--model-name", "hb6382", "--simulate", "--socket-server", "on", "--socket-port", "5025"});
    EXPECT_FALSE(r.crashed);
    // 3 is the fake core's own result. It differs from the 0 of help and version and from the 1 of
    // a failed start, so it can only come from a loop that ran.
    EXPECT_EQ(r.exitCode, 3) << "the event loop's result is the exit code\n" << r.err.toStdString();
    // Skipping empty parts matters for the last check: the output's final newline would otherwise
    // leave an empty string as the last entry.
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    const QStringList args = lines.filter(QRegularExpression("^arg "));
    // The arguments travel in a QMap, so they arrive sorted by name: socket-port comes before
    // socket-server although the command line gives them the other way round. An option without a
    // value is shown as "(flag)".
    EXPECT_EQ(args, (QStringList{"arg model-name=hb6382", "arg simulate (flag)", "arg socket-port=5025",
                                 "arg socket-server=on"}));
    // The three variables were cleared before the start, so these values come from the program.
    // The model has one row because the fake core is the only plug-in in the folder.
    for (const char* expected : {"env QT_SCALE_FACTOR=1", "env QML_DISABLE_DISK_CACHE=1",
                                 "env QV4_JIT_CALL_THRESHOLD=200",
                                 "app zadudo|OXA VNA|2.1.1|Velmorrow Instruments", "samples 8",
                                 "model rows 1", "pool yes", "decimal 1.5"})
        EXPECT_TRUE(lines.contains(expected)) << expected << "\n" << r.out.toStdString();
    EXPECT_EQ(lines.last(), QStringLiteral("stopped")) << "the core is shut down when the loop ends";
}

TEST_F(ZadudoRun, AJitThresholdFromOutsideStays)
{
    addPlugin(FAKE_CORE_PLUGIN);
    // The program's own value is 200, as the test above expects. Finding 3 shows that it sets the
    // threshold only when the variable is absent.
    extraEnvironment.insert("QV4_JIT_CALL_THRESHOLD", "3");
    const RunResult r = run({});
    EXPECT_TRUE(r.out.split('\n').contains("env QV4_JIT_CALL_THRESHOLD=3")) << r.out.toStdString();
}

TEST_F(ZadudoRun, ScalingComesFromTheSettingsFile)
{
    addPlugin(FAKE_CORE_PLUGIN);
    struct Case
    {
        const char* name;
        QByteArray content;
        const char* expected;
    };
    const Case cases[] = {
        {"OnePointFive", "scaling=1.5\n", "env QT_SCALE_FACTOR=1.5"},
        {"NotANumber", "scaling=huge\n", "env QT_SCALE_FACTOR=1"},
        {"Malformed", bytes("\x00\x01[[[garbage\n=\xff\n"), "env QT_SCALE_FACTOR=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeSettings(c.content);
        const RunResult r = run({});
        EXPECT_FALSE(r.crashed);
        EXPECT_EQ(r.exitCode, 3) << r.err.toStdString();
        // The list is searched for a whole line, not a part of one, so a factor of 1.5 can't
        // satisfy the cases that expect "env QT_SCALE_FACTOR=1".
        EXPECT_TRUE(r.out.split('\n').contains(c.expected)) << r.out.toStdString();
    }
}

TEST_F(ZadudoRun, RefusingCoreEndsWithItsMessage)
{
    addPlugin(FAKE_CORE_PLUGIN);
    // The parser doesn't check an option's value, so "refuse" reaches the fake core, which
    // declines to start. The code is then 1 and the core's own text appears inside the host's
    // message.
    const RunResult r = run({"--state", "refuse"});
    EXPECT_FALSE(r.crashed);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_CONTAINS(r.err, "The plugin \"FakeCore\" failed to initialize. Error: \"asked to refuse\"");
}

TEST_F(ZadudoRun, CrashLeavesAReport)
{
    addPlugin(FAKE_CORE_PLUGIN);
    const RunResult r = run({"--state", "crash"});
    // Writing the report must not turn the crash into an ordinary exit: the process still has to
    // end by the signal.
    EXPECT_TRUE(r.crashed);
    EXPECT_CONTAINS(r.err, "zadudo 2.1.1: fatal signal 11 (SIGSEGV)");
    EXPECT_CONTAINS(r.err, "Backtrace:");
    const QDir crashDir(QFileInfo(settingsPath()).dir().filePath("crash"));
    // The folder is new for this test, so exactly one report means that one crash wrote one file.
    EXPECT_EQ(crashDir.entryList({"crash-*.txt"}, QDir::Files).size(), 1);
}

TEST_F(ZadudoRun, BrokenPluginsBesideTheCore)
{
    if constexpr (!MODHOST_TEST_PLUGINS_BUILT)
        GTEST_SKIP() << "this build leaves out the plug-in host and its test plug-ins";
    const QString broken = QStringLiteral(MODHOST_TEST_PLUGIN_DIR);
    // Checked once up front, so that a missing build product gives one clear message instead of a
    // failed copy for each name.
    ASSERT_TRUE(QFile::exists(broken + "/bad_args.so")) << "the host's test plug-ins are missing";
    addPlugin(FAKE_CORE_PLUGIN);
    for (const char* name :
         {"bad_args", "no_name", "wrong_iid", "not_a_plugin", "no_metadata", "ext_missing_dep"})
        addPlugin(broken + "/" + name + ".so");
    // None of the six files may keep the core from running. Passing --simulate also shows that the
    // core's options are still collected with broken files beside it.
    const RunResult skipped = run({"--simulate"});
    EXPECT_FALSE(skipped.crashed);
    EXPECT_EQ(skipped.exitCode, 3) << skipped.err.toStdString();

    // An extension that throws from its start: the running core is stopped, the message shown.
    addPlugin(broken + "/ext_throw.so");
    const RunResult failed = run({});
    EXPECT_FALSE(failed.crashed);
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_CONTAINS(failed.err, "The plugin \"ExtThrow\" failed to initialize. Error: \"thrown by plug-in\"");
    // The core prints this at shutdown, so it had been started before the extension threw. A
    // failed load leaves earlier plug-ins loaded, which is why the program must still shut them
    // down before it exits.
    EXPECT_CONTAINS(failed.out, "stopped");
}

} // namespace
