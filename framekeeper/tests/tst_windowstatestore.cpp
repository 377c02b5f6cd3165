// Window placement: capture, remapping onto changed screens, settings round trips and broken
// records that must still give a visible window.
#include <dud/framekeeper/windowstatestore.h>
#include <dud/framekeeper/windowstatewatcher.h>

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include <algorithm>

using namespace dud::windows;

namespace {

struct Remap
{
    QRect window, saved;
    double savedDpr;
    QRect target;
    double targetDpr;
    QRect expected;
};

TEST(WindowPlacement, RemapScalesAndClampsIntoTheTarget)
{
    const std::vector<Remap> cases = {
        // Ratio 1 to 2 on the same screen: size and offset double, then the rectangle is clamped.
        {{100, 50, 300, 200}, {0, 0, 1920, 1080}, 1.0, {0, 0, 1920, 1080}, 2.0, {200, 100, 600, 400}},
        {{1000, 600, 600, 400}, {0, 0, 1920, 1080}, 1.0, {0, 0, 1920, 1080}, 2.0, {720, 280, 1200, 800}},
        // Same ratio on another screen position: the offset from the corner is kept.
        {{2020, 100, 400, 300}, {1920, 0, 1280, 1024}, 1.0, {0, 0, 1280, 1024}, 1.0, {100, 100, 400, 300}},
        // Larger than the target: width and height limited, moved to the corner.
        {{-50, -50, 5000, 4000}, {0, 0, 1920, 1080}, 1.0, {0, 0, 800, 600}, 1.0, {0, 0, 800, 600}},
        // Ratio 2 to 1 truncates toward zero.
        {{101, 51, 301, 201}, {0, 0, 1920, 1080}, 2.0, {0, 0, 1920, 1080}, 1.0, {50, 25, 150, 100}},
    };
    for (const Remap& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.window.x() << "," << c.window.y() << " k=" << c.targetDpr / c.savedDpr);
        EXPECT_EQ(remapGeometry(c.window, c.saved, c.savedDpr, c.target, c.targetDpr), c.expected);
    }
}

TEST(WindowPlacement, SizeLimitsRaiseOrLowerWidthAndHeight)
{
    QWindow window;
    window.setMinimumSize({200, 100});
    window.setMaximumSize({1000, 500});
    EXPECT_EQ(clampToSizeLimits({10, 20, 50, 5000}, window), QRect(10, 20, 200, 500));
    EXPECT_EQ(clampToSizeLimits({10, 20, 400, 300}, window), QRect(10, 20, 400, 300));
    EXPECT_EQ(clampToSizeLimits(QRect(), window).size(), QSize(200, 100));
}

TEST(WindowPlacement, ScreenIdentityAndConfiguration)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QString id = screenIdOf(*screen);
    EXPECT_EQ(id, screen->serialNumber().isEmpty() ? screen->name() : screen->serialNumber());
    EXPECT_EQ(findScreen(id), QGuiApplication::screens().constFirst());
    EXPECT_EQ(findScreen(QStringLiteral("no such screen")), nullptr);
    EXPECT_TRUE(sameScreenConfiguration({id, screen->geometry(), screen->devicePixelRatio()}, *screen));
    EXPECT_FALSE(sameScreenConfiguration(
        {id, screen->geometry().adjusted(0, 0, 1, 0), screen->devicePixelRatio()}, *screen));
    EXPECT_FALSE(sameScreenConfiguration({id, screen->geometry(), screen->devicePixelRatio() * 2}, *screen));
}

class StoreTest : public testing::Test
{
protected:
    QString file() const { return dir.filePath(QStringLiteral("state.ini")); }
    QScreen* screen() const { return QGuiApplication::primaryScreen(); }
    SavedScreen savedScreen() const
    {
        return {screenIdOf(*screen()), screen()->geometry(), screen()->devicePixelRatio()};
    }
    void writeRecord(QSettings& s, int index, const QString& id, const QVariant& state,
                     const QVariant& geometry, std::optional<SavedScreen> scr)
    {
        s.setArrayIndex(index);
        if (!id.isNull())
            s.setValue("windowId", id);
        if (state.isValid())
            s.setValue("windowState", state);
        if (geometry.isValid())
            s.setValue("geometry", geometry);
        if (scr) {
            s.beginGroup("screen");
            s.setValue("screenId", scr->screenId);
            s.setValue("geometry", scr->geometry);
            s.setValue("dpr", scr->dpr);
            s.endGroup();
        }
    }
    QTemporaryDir dir;
};

TEST_F(StoreTest, CaptureOfNormalMinimizedAndMaximizedWindows)
{
    QWindow window;
    window.setGeometry(40, 30, 320, 240);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    WindowStateStore store;
    EXPECT_FALSE(store.contains("w"));
    store.capture("w", window);
    ASSERT_TRUE(store.contains("w"));
    auto state = store.state("w");
    EXPECT_EQ(state->windowState, 0);
    EXPECT_EQ(state->geometry, window.geometry());
    ASSERT_TRUE(state->screen.has_value());
    EXPECT_EQ(state->screen->screenId, screenIdOf(*screen()));
    const QRect normal = window.geometry();

    window.setWindowState(Qt::WindowMaximized);
    store.capture("w", window);
    state = store.state("w");
    EXPECT_EQ(state->windowState, 2);
    EXPECT_EQ(state->geometry, normal); // the last normal geometry stays

    window.setWindowState(Qt::WindowMinimized);
    store.capture("w", window);
    EXPECT_EQ(store.state("w")->windowState, 0);

    // First capture while maximized: no geometry yet.
    store.capture("m", window);
    QWindow maximized;
    maximized.setWindowState(Qt::WindowMaximized);
    store.capture("m2", maximized);
    EXPECT_TRUE(store.state("m2")->geometry.isNull());
    EXPECT_EQ(store.state("m2")->windowState, 2);
}

TEST_F(StoreTest, SaveAndRecallRoundTripAndMerge)
{
    WindowStateStore store;
    {
        QSettings s(file(), QSettings::IniFormat);
        s.beginGroup("state");
        s.beginWriteArray("windows");
        writeRecord(s, 0, "a", 2, QRect(1, 2, 300, 200), savedScreen());
        writeRecord(s, 1, "b", 0, QRect(5, 6, 70, 80), std::nullopt);
        s.endArray();
        s.endGroup();
    }
    {
        QSettings s(file(), QSettings::IniFormat);
        s.beginGroup("state");
        store.recall(s);
    }
    ASSERT_TRUE(store.contains("a"));
    ASSERT_TRUE(store.contains("b"));
    EXPECT_EQ(store.state("a")->windowState, 2);
    EXPECT_EQ(store.state("a")->geometry, QRect(1, 2, 300, 200));
    ASSERT_TRUE(store.state("a")->screen.has_value());
    EXPECT_EQ(store.state("a")->screen->screenId, savedScreen().screenId);
    EXPECT_FALSE(store.state("b")->screen.has_value());

    const QString out = dir.filePath("out.ini");
    {
        QSettings s(out, QSettings::IniFormat);
        s.beginGroup("g");
        store.save(s);
    }
    WindowStateStore copy;
    QSettings s(out, QSettings::IniFormat);
    s.beginGroup("g");
    copy.recall(s);
    EXPECT_EQ(copy.state("a")->geometry, QRect(1, 2, 300, 200));
    EXPECT_DOUBLE_EQ(copy.state("a")->screen->dpr, savedScreen().dpr);
    EXPECT_EQ(copy.state("b")->geometry, QRect(5, 6, 70, 80));

    // Later settings win for what they name; other records stay.
    const QString later = dir.filePath("later.ini");
    {
        QSettings w(later, QSettings::IniFormat);
        w.beginWriteArray("windows");
        writeRecord(w, 0, "b", 4, QRect(9, 9, 90, 90), std::nullopt);
        w.endArray();
    }
    QSettings l(later, QSettings::IniFormat);
    copy.recall(l);
    EXPECT_EQ(copy.state("b")->windowState, 4);
    EXPECT_EQ(copy.state("a")->geometry, QRect(1, 2, 300, 200));
}

TEST_F(StoreTest, IncompleteElementsAreSkipped)
{
    {
        QSettings s(file(), QSettings::IniFormat);
        s.beginWriteArray("windows");
        writeRecord(s, 0, QString(), 0, QRect(1, 1, 10, 10), std::nullopt); // no id
        writeRecord(s, 1, "noState", QVariant(), QRect(1, 1, 10, 10), std::nullopt);
        writeRecord(s, 2, "noGeometry", 0, QVariant(), std::nullopt);
        writeRecord(s, 3, "badState", "maximized", QRect(1, 1, 10, 10), std::nullopt);
        writeRecord(s, 4, "badDpr", 0, QRect(1, 1, 10, 10), SavedScreen{"x", {0, 0, 10, 10}, 0.0});
        writeRecord(s, 5, "ok", 0, QRect(1, 1, 10, 10), std::nullopt);
        s.endArray();
        s.setValue("windows/7/windowId", "partialScreen");
        s.setValue("windows/7/windowState", 0);
        s.setValue("windows/7/geometry", QRect(2, 2, 20, 20));
        s.setValue("windows/7/screen/screenId", "x");
        s.setValue("windows/size", 7);
    }
    QSettings s(file(), QSettings::IniFormat);
    WindowStateStore store;
    store.recall(s);
    EXPECT_FALSE(store.contains(""));
    EXPECT_FALSE(store.contains("noState"));
    EXPECT_FALSE(store.contains("noGeometry"));
    EXPECT_FALSE(store.contains("badState"));
    ASSERT_TRUE(store.contains("badDpr"));
    EXPECT_FALSE(store.state("badDpr")->screen.has_value());
    EXPECT_TRUE(store.contains("ok"));
}

TEST_F(StoreTest, RestoreOnTheSameScreenSetsGeometryThenState)
{
    WindowStateStore store;
    QWindow source;
    source.setGeometry(60, 70, 300, 200);
    source.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&source));
    store.capture("w", source);
    source.setWindowState(Qt::WindowMaximized);
    store.capture("w", source);
    source.hide();

    QWindow target;
    target.setGeometry(10, 10, 100, 100);
    target.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&target));
    store.restore("w", target);
    EXPECT_EQ(target.windowState(), Qt::WindowMaximized);
    target.setWindowState(Qt::WindowNoState);
    EXPECT_EQ(target.geometry().topLeft(), QPoint(60, 70));
}

TEST_F(StoreTest, RestoreOnAScreenThatIsGoneKeepsTheShownPlacement)
{
    {
        QSettings s(file(), QSettings::IniFormat);
        s.beginWriteArray("windows");
        writeRecord(s, 0, "w", 2, QRect(500, 400, 300, 200), SavedScreen{"gone", {0, 0, 3000, 2000}, 1.0});
        s.endArray();
    }
    QSettings s(file(), QSettings::IniFormat);
    WindowStateStore store;
    store.recall(s);
    QWindow window;
    window.setGeometry(20, 30, 150, 120);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    store.restore("w", window);
    EXPECT_EQ(window.windowState(), Qt::WindowMaximized);
    window.setWindowState(Qt::WindowNoState);
    EXPECT_EQ(window.geometry(), QRect(20, 30, 150, 120));
}

TEST_F(StoreTest, ChangedRatioRemapsOntoTheScreen)
{
    SavedScreen half = savedScreen();
    half.dpr = savedScreen().dpr / 2; // saved at half today's ratio: everything doubles
    {
        QSettings s(file(), QSettings::IniFormat);
        s.beginWriteArray("windows");
        writeRecord(s, 0, "w", 0, QRect(half.geometry.x() + 10, half.geometry.y() + 20, 100, 80), half);
        s.endArray();
    }
    QSettings s(file(), QSettings::IniFormat);
    WindowStateStore store;
    store.recall(s);
    QWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    store.restore("w", window);
    const QRect g = screen()->geometry();
    EXPECT_EQ(window.geometry(), QRect(g.x() + 20, g.y() + 40, 200, 160));
}

// Broken files: off-screen positions, negative or absurd sizes, unknown states. The window must
// come back on a screen with a usable size.
TEST_F(StoreTest, BrokenOrOffScreenGeometryRestoresToAVisibleWindow)
{
    const std::vector<std::pair<QRect, int>> records = {
        {QRect(-100000, -100000, 400, 300), 0},
        {QRect(100000, 50000, 400, 300), 0},
        {QRect(10, 10, -500, -20), 0},
        {QRect(), 0},
        {QRect(0, 0, 2000000000, 2000000000), 0},
        {QRect(50, 50, 300, 200), 12345},
    };
    for (const auto& [rect, state] : records) {
        SCOPED_TRACE(testing::Message()
                     << rect.x() << "," << rect.y() << " " << rect.width() << "x" << rect.height());
        const QString path = dir.filePath(QStringLiteral("broken.ini"));
        QFile::remove(path);
        {
            QSettings s(path, QSettings::IniFormat);
            s.beginWriteArray("windows");
            writeRecord(s, 0, "w", state, rect, savedScreen());
            s.endArray();
        }
        QSettings s(path, QSettings::IniFormat);
        WindowStateStore store;
        store.recall(s);
        QWindow window;
        window.setGeometry(30, 30, 200, 150);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        store.restore("w", window);
        window.setWindowState(Qt::WindowNoState);
        const QRect g = window.geometry();
        EXPECT_GT(g.width(), 0);
        EXPECT_GT(g.height(), 0);
        EXPECT_TRUE(screen()->geometry().intersects(g)) << g.x() << "," << g.y();
        EXPECT_LE(g.width(), screen()->virtualGeometry().width());
        EXPECT_LE(g.height(), screen()->virtualGeometry().height());
    }
}

// A window wider than the screen, saved at that width (as it was first shown), is pulled onto the
// screen when it is shown again but keeps its size limits: a window of a fixed width stays that wide,
// its left edge on the screen; one that may be narrower is made as narrow as the screen.
TEST_F(StoreTest, AWindowWiderThanTheScreenKeepsItsSizeLimitsWhenPulledOntoIt)
{
    const QRect available = screen()->availableGeometry();
    const int wide = screen()->virtualGeometry().width() + 196;
    struct Case
    {
        const char* name;
        int minimumWidth;
        int maximumWidth;
        int expectedWidth;
    };
    const Case cases[] = {
        {"fixed width", wide, wide, wide},
        {"at least as wide", wide, QWIDGETSIZE_MAX, wide},
        {"free width", 0, QWIDGETSIZE_MAX, available.width()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("wide.ini"));
        QFile::remove(path);
        {
            QSettings s(path, QSettings::IniFormat);
            s.beginWriteArray("windows");
            writeRecord(s, 0, "w", 0, QRect(available.left(), available.top(), wide, 400), savedScreen());
            s.endArray();
        }
        QSettings s(path, QSettings::IniFormat);
        WindowStateStore store;
        store.recall(s);
        QWindow window;
        window.setMinimumWidth(c.minimumWidth);
        window.setMaximumWidth(c.maximumWidth);
        window.setGeometry(available.left() + 10, available.top() + 10, std::max(c.minimumWidth, 200), 150);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        store.restore("w", window);
        const QRect g = window.geometry();
        EXPECT_EQ(g.width(), c.expectedWidth);
        EXPECT_TRUE(available.contains(g.topLeft())) << g.x() << "," << g.y();
    }
}

TEST(WindowStateWatcher, BurstOfMovesGivesOneCallbackAndHidingCallsAtOnce)
{
    QWindow window;
    window.setGeometry(10, 10, 100, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    int calls = 0;
    WindowStateWatcher watcher(&window, [&calls, &window](QWindow& changed) {
        EXPECT_EQ(&changed, &window);
        ++calls;
    });
    for (int i = 0; i < 5; ++i)
        window.setPosition(20 + i, 20 + i);
    // Nothing before the event loop runs: the burst's one callback comes after its last move.
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(QTest::qWaitFor([&calls] { return calls == 1; }, 30000));
    // Time itself under test: no second callback follows the burst's one.
    QTest::qWait(100);
    EXPECT_EQ(calls, 1);
    window.hide();
    EXPECT_EQ(calls, 2);
}

} // namespace
