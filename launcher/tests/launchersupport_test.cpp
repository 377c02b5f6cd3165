// The launcher's helpers: the scale factor from the settings and the plug-in arguments map.
#include "launchersupport.h"

#include <QCommandLineParser>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Every byte of a literal, embedded zeros included.
template <std::size_t N> QByteArray bytes(const char (&text)[N])
{
    // N counts the literal's closing null, so N - 1 drops it. Passing the length keeps a text such
    // as "\x00\xff..." whole, where a conversion from a plain pointer would stop at its first
    // byte.
    return QByteArray(text, N - 1);
}

struct ScalingCase
{
    const char* name;
    QByteArray fileContent; // the settings file as written on disk
    QString expected;
};

TEST(ScaleFactorTest, FromTheSettingsFile)
{
    // The factor comes back as text with six significant digits, so 1.23456789 gives "1.23457". A
    // missing file or key, text that is no number, zero, a negative, a huge value and NaN give
    // "1".
    const ScalingCase cases[] = {
        {"NoFile", QByteArray(), "1"},
        {"NoKey", "[plugin]\nZadudo=true\n", "1"},
        {"One", "scaling=1\n", "1"},
        {"OnePointFive", "scaling=1.5\n", "1.5"},
        {"OnePointTwoFive", "scaling=1.25\n", "1.25"},
        {"SixDigits", "scaling=1.23456789\n", "1.23457"},
        {"NotANumber", "scaling=large\n", "1"},
        {"Zero", "scaling=0\n", "1"},
        {"Negative", "scaling=-2\n", "1"},
        {"Huge", "scaling=1e300\n", "1"},
        {"NaN", "scaling=nan\n", "1"},
        {"Garbage", bytes("\x00\xff[[[=\n\x01scaling"), "1"},
    };
    for (const ScalingCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("settings");
        // Only a null array means no file at all. An empty but non-null one would still create the
        // file.
        if (!c.fileContent.isNull()) {
            // The file object closes at the end of this block, so the content is on disk before
            // QSettings opens the path.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.fileContent);
        }
        const QSettings settings(path, QSettings::IniFormat);
        EXPECT_EQ(dud::launcher::scaleFactorText(settings), c.expected);
    }
}

TEST(PluginArgumentsTest, OnlyGivenOptionsWithValuesOrNull)
{
    const QList<QCommandLineOption> pluginOptions{
        QCommandLineOption(QStringList{"socket-port"}, "Socket server port.", "port", QString()),
        QCommandLineOption(QStringList{"simulate"}, "Use simulation mode."),
        QCommandLineOption(QStringList{"state"}, "Start state config.", "recent|default", QString()),
        QCommandLineOption(QStringList{"hide-mode"}, "Hidden."),
    };
    QCommandLineParser parser;
    parser.addHelpOption();
    for (const QCommandLineOption& option : pluginOptions)
        ASSERT_TRUE(parser.addOption(option));
    // parse() only records what was given, whereas process() would act on --help and end the test
    // program. --help is passed to show that an option outside the plug-in list stays out of the
    // map.
    ASSERT_TRUE(parser.parse({"zadudo", "--simulate", "--socket-port", "5025", "--help"}));

    const QMap<QString, QString> arguments = dud::launcher::pluginArguments(parser, pluginOptions);
    ASSERT_EQ(arguments.size(), 2);
    EXPECT_EQ(arguments.value("socket-port"), QStringLiteral("5025"));
    // value() gives a null string for an absent key too, so presence has to be checked before the
    // null below means a flag without a value.
    ASSERT_TRUE(arguments.contains("simulate"));
    EXPECT_TRUE(arguments.value("simulate").isNull());
    EXPECT_FALSE(arguments.contains("state"));
    EXPECT_FALSE(arguments.contains("help"));
}

TEST(PluginArgumentsTest, EmptyValueStaysEmptyNotNull)
{
    const QList<QCommandLineOption> pluginOptions{
        QCommandLineOption(QStringList{"serial-number"}, "Serial.", "serial", QString()),
    };
    QCommandLineParser parser;
    parser.addOption(pluginOptions.first());
    // The equals sign gives the option an empty value. Without it the parser would report a
    // missing value and parse() would return false.
    ASSERT_TRUE(parser.parse({"zadudo", "--serial-number="}));
    const QMap<QString, QString> arguments = dud::launcher::pluginArguments(parser, pluginOptions);
    ASSERT_TRUE(arguments.contains("serial-number"));
    EXPECT_TRUE(arguments.value("serial-number").isEmpty());
}

TEST(FatalMessageTest, HeadlessGoesToTheLogNotADialog)
{
    // Tests run offscreen: a blocking dialog here would hang the test, and the text must still
    // reach the log as a critical message.
    static QList<std::pair<QtMsgType, QString>> messages;
    // The list is static because a lambda used as a plain function pointer can't capture. It
    // therefore outlives the test and must be emptied in case the test is repeated in one process.
    messages.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            messages.append({type, text});
        });
    dud::launcher::showFatalMessage(QStringLiteral("The Core plugin is not found"));
    // Restored before the first assertion, since a failing ASSERT returns at once and would leave
    // the handler installed for later tests.
    qInstallMessageHandler(previous);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.first().first, QtCriticalMsg);
    EXPECT_EQ(messages.first().second, QStringLiteral("The Core plugin is not found"));
}

} // namespace

TEST(WindowSamplesTest, NoneOnASoftwareRasterizer)
{
    // The AMD row names LLVM just as the llvmpipe row does, yet expects 8, so matching on "LLVM"
    // alone would be wrong. An unknown, empty renderer also gets 8.
    const struct
    {
        const char* renderer;
        int samples;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", 0},
        {"softpipe", 0},
        {"Software Rasterizer", 0},
        {"Mesa DRI swrast", 0},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", 8},
        {"NVIDIA GeForce RTX 3060/PCIe/SSE2", 8},
        {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49, 6.1.0)", 8},
        {"", 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.renderer);
        EXPECT_EQ(dud::launcher::windowSamples(QString::fromUtf8(c.renderer)), c.samples);
    }
}
