// Starts the built program on the simulated analyzer under a virtual display, lets it save
// pictures of its main window after a few sweeps, keeps them in <build>/artifacts/mainwindow and
// checks that the traces are drawn inside the diagram and move from sweep to sweep.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "programend.h"

#include <sys/resource.h>

#ifdef ZADUDO_PROGRAM

namespace {

// Pictures 700 ms apart; the first sweeps may take a while on a busy machine, so only the last
// ones must show traces.
constexpr int pictureCount = 10;
constexpr int checkedCount = 3;

// A pixel of a trace: strongly coloured, unlike the grey grid, labels and background.
bool isTracePixel(QRgb pixel)
{
    const int r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
    return std::max({r, g, b}) - std::min({r, g, b}) > 80;
}

QList<QRect> plotAreas(const QString& geometryFile)
{
    QFile file(geometryFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QRect> areas;
    const QJsonArray list = QJsonDocument::fromJson(file.readAll()).object().value("plotAreas").toArray();
    for (const QJsonValue& value : list) {
        const QJsonArray a = value.toArray();
        areas << QRect(a.at(0).toInt(), a.at(1).toInt(), a.at(2).toInt(), a.at(3).toInt());
    }
    return areas;
}

class MainWindowProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(pictures.isValid());
    }

    // A program still running ends as on a system shutdown, and must end in order.
    void TearDown() override
    {
        if (process.state() != QProcess::NotRunning)
            dud::core::test::terminateInOrder(process);
    }

    void start(const QStringList& arguments, std::function<void()> inChild = {})
    {
        QFile bench(home.filePath("bench.json"));
        ASSERT_TRUE(bench.open(QIODevice::WriteOnly));
        bench.write(R"({"noise": true, "seed": 11})");
        bench.close();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_RUNTIME_DIR", home.filePath("run"));
        // A cache of its own: the graphics library's shader cache is made afresh at each start.
        env.insert("XDG_CACHE_HOME", home.filePath("cache"));
        env.insert("DUD_SIM_CONFIG", bench.fileName());
        if (takePictures) {
            env.insert("DUD_SCREENSHOT_DIR", pictures.path());
            env.insert("DUD_SCREENSHOT_INTERVAL_MS", "700");
            env.insert("DUD_SCREENSHOT_COUNT", QString::number(pictureCount));
        }
        // Traces are drawn by their own shaders: the window needs OpenGL, not the software scene graph.
        env.insert("QSG_RHI_BACKEND", "opengl");
        QDir().mkpath(home.filePath("run"));
        QFile::setPermissions(home.filePath("run"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        if (inChild)
            process.setChildProcessModifier(inChild);
        process.start(QStringLiteral(ZADUDO_PROGRAM), arguments);
        ASSERT_TRUE(process.waitForStarted(10000));
    }

    bool waitForPictures()
    {
        const QString last =
            QDir(pictures.path()).filePath(QStringLiteral("window-%1.png").arg(pictureCount));
        for (int i = 0; i < 600 && !QFile::exists(last); ++i) {
            if (process.state() != QProcess::Running)
                return false;
            process.waitForReadyRead(100);
        }
        return QFile::exists(last);
    }

    QTemporaryDir home;
    QTemporaryDir pictures;
    QProcess process;
    // Whether the program saves pictures of its window into `pictures` (waitForPictures).
    bool takePictures = true;
};

} // namespace

TEST_F(MainWindowProgram, DrawsLiveTracesOfTheSimulatedAnalyzer)
{
    if (qEnvironmentVariable("QT_QPA_PLATFORM") != QLatin1String("xcb"))
        GTEST_SKIP() << "needs a (virtual) display for OpenGL";
    start({"--model-name", "hb6382", "--simulate"});
    ASSERT_TRUE(waitForPictures()) << process.readAll().toStdString();

    const QString artifacts = qEnvironmentVariable("DUD_BINARY_DIR") + "/artifacts/mainwindow";
    QDir().mkpath(artifacts);
    QList<QImage> images;
    QList<QRect> areas;
    for (int n = 1; n <= pictureCount; ++n) {
        SCOPED_TRACE(n);
        const QString picture = QDir(pictures.path()).filePath(QStringLiteral("window-%1.png").arg(n));
        QImage image(picture);
        ASSERT_FALSE(image.isNull());
        QFile::remove(artifacts + QStringLiteral("/window-%1.png").arg(n));
        QFile::copy(picture, artifacts + QStringLiteral("/window-%1.png").arg(n));
        images << image.convertToFormat(QImage::Format_RGB32);
        const QList<QRect> found =
            plotAreas(QDir(pictures.path()).filePath(QStringLiteral("window-%1.json").arg(n)));
        // One channel of one diagram at start.
        ASSERT_EQ(found.size(), 1);
        EXPECT_TRUE(image.rect().contains(found.first())) << found.first().x() << "," << found.first().y();
        EXPECT_GT(found.first().width(), 400);
        EXPECT_GT(found.first().height(), 200);
        areas << found.first();
    }

    // Inside the plot area the last pictures show a trace: a good share of its columns hold trace
    // pixels (a line across the sweep, not a stray mark).
    QList<QSet<int>> tracePixels;
    for (int n = pictureCount - checkedCount; n < pictureCount; ++n) {
        SCOPED_TRACE(n + 1);
        const QRect area = areas.at(n).adjusted(1, 1, -1, -1);
        QSet<int> pixels;
        int columnsWithTrace = 0;
        for (int x = area.left(); x <= area.right(); ++x) {
            bool column = false;
            for (int y = area.top(); y <= area.bottom(); ++y) {
                if (isTracePixel(images.at(n).pixel(x, y))) {
                    pixels.insert(y * images.at(n).width() + x);
                    column = true;
                }
            }
            columnsWithTrace += column ? 1 : 0;
        }
        EXPECT_GT(columnsWithTrace, area.width() * 8 / 10);
        tracePixels << pixels;
    }
    // The trace of a later sweep is not the trace of the earlier one: noise moves it. The pictures
    // are taken on a clock, not per sweep: on a loaded machine two of them may fall within one
    // sweep and show the same trace, so the trace has to move between some two of them.
    int movedBetween = 0;
    for (int n = 1; n < tracePixels.size(); ++n) {
        const QSet<int> before = tracePixels.at(n - 1);
        const QSet<int> after = tracePixels.at(n);
        const qsizetype changed =
            (QSet<int>(before).subtract(after)).size() + (QSet<int>(after).subtract(before)).size();
        movedBetween += changed > 0 ? 1 : 0;
    }
    EXPECT_GT(movedBetween, 0) << "the trace stands still over the last pictures";
    EXPECT_EQ(process.state(), QProcess::Running);
}

// Started under a limit on the size of the files it writes (`ulimit -f`, as a quota does), the program
// shows its window and serves its clients: a write that reaches the limit, its own or the graphics
// library's, fails as on a full disk instead of ending the program. A Touchstone file larger than the
// limit is refused with -250 and the file there before stays as it was; a smaller one is written.
TEST_F(MainWindowProgram, UnderAFileSizeLimitItStartsAndRefusesAFileTooLarge)
{
    if (qEnvironmentVariable("QT_QPA_PLATFORM") != QLatin1String("xcb"))
        GTEST_SKIP() << "needs a (virtual) display for OpenGL";
    const quint16 port = dud::core::test::freePort();
    ASSERT_NE(port, 0);
    // Below the graphics library's first cache file and the Touchstone file of 3001 points, above that
    // of 11 points and above the program's own settings and state.
    constexpr rlim_t limit = 64 * 1024;
    takePictures = false;
    start({"--model-name", "hb6382", "--simulate", "--socket-server", "on", "--socket-port", QString::number(port)},
          [] {
              const rlimit files{limit, limit};
              ::setrlimit(RLIMIT_FSIZE, &files);
          });
    QTcpSocket client;
    ASSERT_TRUE(dud::core::test::connectOnceListening(client, port, process))
        << "exit " << process.exitCode() << " (" << (process.exitStatus() == QProcess::CrashExit ? "signal" : "code")
        << "): " << process.readAll().toStdString();
    client.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const auto send = [&](const std::string& line) {
        client.write(QByteArray::fromStdString(line + "\n"));
        client.flush();
    };
    const auto query = [&](const std::string& line) {
        send(line);
        if (!dud::test::waitUntil([&] { return process.state() != QProcess::Running || client.canReadLine(); }, 60000) ||
            !client.canReadLine())
            return std::string("(no answer)");
        return QString::fromUtf8(client.readLine()).trimmed().toStdString();
    };
    // The server listens before the analyzer has connected: ready once it says so.
    ASSERT_TRUE(dud::test::waitUntil(
        [&] { return process.state() != QProcess::Running || query("SYST:READ?") == "1"; }, 60000))
        << "the analyzer did not connect";
    ASSERT_EQ(process.state(), QProcess::Running);

    const QString file = home.filePath("kept.s2p");
    {
        QFile before(file);
        ASSERT_TRUE(before.open(QIODevice::WriteOnly));
        before.write("the user's own\n");
    }
    send("TRIG:SOUR BUS;:SENS:SWE:POIN 3001;:CALC:PAR:COUN 4");
    send("CALC:PAR1:DEF S11;:CALC:PAR2:DEF S21;:CALC:PAR3:DEF S12;:CALC:PAR4:DEF S22");
    send("TRIG:SING");
    ASSERT_EQ(query("*OPC?"), "1");
    ASSERT_EQ(query("SYST:ERR?"), "0, \"No error\"");
    send("MMEM:STOR:SNP:TYPE:S2P 1,2");
    send("MMEM:STOR:SNP '" + file.toStdString() + "'");
    EXPECT_EQ(query("SYST:ERR?").substr(0, 5), "-250,");
    QFile kept(file);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("the user's own\n"));
    kept.close();
    EXPECT_EQ(QDir(home.path()).entryList({"*.part"}, QDir::Files | QDir::Hidden), QStringList{});

    send("SENS:SWE:POIN 11;:TRIG:SING");
    ASSERT_EQ(query("*OPC?"), "1");
    send("MMEM:STOR:SNP '" + file.toStdString() + "'");
    EXPECT_EQ(query("SYST:ERR?"), "0, \"No error\"");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_TRUE(kept.readAll().contains("# Hz S"));
    EXPECT_EQ(process.state(), QProcess::Running);
}

#endif
