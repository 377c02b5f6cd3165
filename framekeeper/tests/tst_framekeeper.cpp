// The window registry: registration, showing, incubation, hidden mode and the main-window close.
// The registry is a process-wide singleton, so every test uses identifiers of its own.
#include <dud/framekeeper/framekeeper.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

using namespace dud::windows;

namespace {

// Collects the warnings written while it lives.
class WarningLog
{
public:
    WarningLog()
    {
        s_messages.clear();
        m_previous =
            qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
                if (type == QtWarningMsg)
                    s_messages.append(text);
            });
    }
    ~WarningLog() { qInstallMessageHandler(m_previous); }
    bool contains(const QString& text) const
    {
        return std::any_of(s_messages.begin(), s_messages.end(),
                           [&](const QString& m) { return m.contains(text); });
    }
    qsizetype count() const { return s_messages.size(); }

private:
    static inline QStringList s_messages;
    QtMessageHandler m_previous;
};

class Registry : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        engine = new QQmlEngine;
        Framekeeper::instance().setEngine(engine);
    }
    // The windows made from components and the engine go; the registry's guarded pointers to
    // them become null.
    static void TearDownTestSuite()
    {
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            if (qobject_cast<QQuickWindow*>(window) && QQmlEngine::contextForObject(window))
                delete window;
        }
        delete std::exchange(engine, nullptr);
    }
    QQmlComponent* component(const QByteArray& qml)
    {
        auto* c = new QQmlComponent(engine, engine);
        c->setData(qml, QUrl());
        EXPECT_FALSE(c->isError()) << c->errorString().toStdString();
        return c;
    }
    Framekeeper& keeper = Framekeeper::instance();
    static inline QQmlEngine* engine = nullptr;
    static inline const QByteArray windowQml =
        "import QtQuick\nimport QtQuick.Window\nWindow { width: 200; height: 150; property string tag: \"\"; "
        "property int created: 0; Component.onCompleted: created = 1 }";
};

// Windows created from components are found through their objectName set by the provider.
QQuickWindow* findWindow(const QString& objectName)
{
    const auto windows = QGuiApplication::topLevelWindows();
    for (QWindow* w : windows) {
        if (w->objectName() == objectName)
            return qobject_cast<QQuickWindow*>(w);
    }
    return nullptr;
}

TEST_F(Registry, DuplicateAndNullRegistrationsAreRefused)
{
    WarningLog log;
    QQuickWindow window;
    EXPECT_FALSE(keeper.registerWindow("dup.null", nullptr));
    EXPECT_TRUE(log.contains("Cannot register null window for id: \"dup.null\""));
    EXPECT_TRUE(keeper.registerWindow("dup", &window));
    EXPECT_FALSE(keeper.registerWindow("dup", &window));
    EXPECT_TRUE(log.contains("Window with id \"dup\" is already registered."));
    EXPECT_FALSE(keeper.registerWindowComponent("dup", component(windowQml), {}));
    EXPECT_FALSE(keeper.registerWindowComponent("dup", QStringLiteral("file:///nowhere.qml"), {}));
    EXPECT_FALSE(keeper.registerWindowComponent("dup.c", static_cast<QQmlComponent*>(nullptr), {}));
    EXPECT_TRUE(log.contains("Cannot register null component for id: \"dup.c\""));
    EXPECT_FALSE(keeper.registerWindowComponent("dup.u", QString(), {}));
    EXPECT_TRUE(log.contains("Cannot register empty component uri for id: \"dup.u\""));
    EXPECT_FALSE(keeper.registerWindowComponent("dup.bad", QStringLiteral("file:///does/not/exist.qml"), {}));
    EXPECT_TRUE(log.contains(
        "WindowEntry: Failed to create component from uri: \"file:///does/not/exist.qml\" Errors:"));
    // Only the accepted registrations are listed, each once.
    EXPECT_EQ(keeper.registeredWindows().count(QStringLiteral("dup")), 1);
    for (const char* refused : {"dup.null", "dup.c", "dup.u", "dup.bad"})
        EXPECT_FALSE(keeper.registeredWindows().contains(QLatin1String(refused))) << refused;
    // The first registration is untouched.
    keeper.show("dup");
    EXPECT_TRUE(window.isVisible());
    window.hide();
}

TEST_F(Registry, ShowOfAnUnknownIdentifierOnlyWarns)
{
    WarningLog log;
    keeper.show("nobody");
    EXPECT_TRUE(log.contains("Window with id \"nobody\" is not registered."));
    keeper.show("nobody");
    EXPECT_FALSE(log.contains("Failed to create"));
}

TEST_F(Registry, ComponentIsIncubatedWithProviderAndArguments)
{
    int calls = 0;
    ASSERT_TRUE(keeper.registerWindowComponent("comp", component(windowQml), [&calls] {
        ++calls;
        return QVariantMap{{"objectName", "comp.window"}, {"tag", QStringLiteral("call %1").arg(calls)}};
    }));
    keeper.show("comp", {{"title", "Hello"}, {"extra", 42}});
    QQuickWindow* window = findWindow("comp.window");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->title(), "Hello");
    EXPECT_EQ(window->property("tag").toString(), "call 1");
    EXPECT_EQ(window->property("extra").toInt(), 42); // a dynamic property

    // Shown again while open: arguments applied, no new window, minimized comes back maximized.
    window->setWindowStates(Qt::WindowMaximized | Qt::WindowMinimized);
    keeper.show("comp", {{"title", "Again"}});
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(window->title(), "Again");
    EXPECT_EQ(window->windowStates(), Qt::WindowMaximized);

    // Destroyed by its owner: the next show creates it anew and asks the provider again.
    delete window;
    keeper.show("comp");
    EXPECT_EQ(calls, 2);
    window = findWindow("comp.window");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->property("tag").toString(), "call 2");
    window->close();
}

TEST_F(Registry, ThrowingProviderStillCreatesTheWindow)
{
    WarningLog log;
    ASSERT_TRUE(keeper.registerWindowComponent(
        "throws", component(windowQml), []() -> QVariantMap { throw std::runtime_error("no properties"); }));
    keeper.show("throws", {{"objectName", "throws.window"}});
    QQuickWindow* window = findWindow("throws.window");
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(log.contains("no properties"));
    window->close();
}

TEST_F(Registry, ComponentThatIsNotAWindowFailsForGood)
{
    WarningLog log;
    ASSERT_TRUE(keeper.registerWindowComponent("item", component("import QtQuick\nItem {}"), {}));
    keeper.show("item");
    EXPECT_TRUE(log.contains("Failed to create window instance from component for id: \"item\""));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const auto before = log.count();
    keeper.show("item");
    EXPECT_GT(log.count(), before);
    EXPECT_TRUE(log.contains("Failed to create window instance from component for id: \"item\""));
}

TEST_F(Registry, ByUriWithoutEngineIsRefused)
{
    WarningLog log;
    keeper.setEngine(nullptr);
    EXPECT_FALSE(keeper.registerWindowComponent("uri.noengine", QStringLiteral("file:///x.qml"), {}));
    EXPECT_TRUE(log.contains(
        "Cannot register window component by URI without a valid QML engine for id: \"uri.noengine\""));
    keeper.setEngine(engine);

    QTemporaryDir dir;
    const QString path = dir.filePath("Win.qml");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(windowQml);
    file.close();
    ASSERT_TRUE(keeper.registerWindowComponent("uri.ok", QUrl::fromLocalFile(path).toString(), [] {
        return QVariantMap{{"objectName", "uri.window"}};
    }));
    keeper.show("uri.ok");
    QQuickWindow* window = findWindow("uri.window");
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    window->close();
}

TEST_F(Registry, SingletonOnlyForTheRegisteredEngine)
{
    QQmlEngine other;
    EXPECT_EQ(Framekeeper::create(&other, &other), nullptr);
    EXPECT_EQ(Framekeeper::create(engine, engine), &keeper);
    EXPECT_EQ(QJSEngine::objectOwnership(&keeper), QJSEngine::CppOwnership);
}

TEST_F(Registry, WindowDestroyedDuringHiddenModeIsNotShownAgain)
{
    ASSERT_TRUE(keeper.registerWindowComponent("gone", component(windowQml), [] {
        return QVariantMap{{"objectName", "gone.window"}};
    }));
    keeper.show("gone");
    QQuickWindow* window = findWindow("gone.window");
    ASSERT_NE(window, nullptr);
    keeper.setAllWindowsVisibility(Framekeeper::Visibility::Hidden);
    EXPECT_FALSE(window->isVisible());
    delete window;
    keeper.setAllWindowsVisibility(Framekeeper::Visibility::Normal);
    EXPECT_EQ(findWindow("gone.window"), nullptr);
    // Created again later, it is shown as usual, and a later round of hidden mode does not show it
    // when it was closed before.
    keeper.show("gone");
    window = findWindow("gone.window");
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    window->close();
    keeper.setAllWindowsVisibility(Framekeeper::Visibility::Hidden);
    keeper.setAllWindowsVisibility(Framekeeper::Visibility::Normal);
    EXPECT_FALSE(window->isVisible());
    delete window;
}

// Hidden mode, the main window and its close cascade share the main-window identifier, which can
// be registered once per process: one scenario.
TEST_F(Registry, HiddenModeMainWindowAndCloseCascade)
{
    std::unique_ptr<QObject> mainObject(
        component("import QtQuick\nimport QtQuick.Window\nWindow { width: 300; height: 200 }")->create());
    auto* main = qobject_cast<QQuickWindow*>(mainObject.get());
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(keeper.registerMainWindow(main));
    EXPECT_FALSE(keeper.registerMainWindow(main));

    QQuickWindow open, closedBefore, askedDuring;
    ASSERT_TRUE(keeper.registerWindow("hm.open", &open));
    ASSERT_TRUE(keeper.registerWindow("hm.closed", &closedBefore));
    ASSERT_TRUE(keeper.registerWindow("hm.asked", &askedDuring));

    // Start-up in hidden mode: setupWindows leaves the main window hidden but pending.
    keeper.setAllWindowsVisibility(Framekeeper::Visibility::Hidden);
    keeper.setupWindows();
    EXPECT_FALSE(main->isVisible());
    keeper.setAllWindowsVisibility(Framekeeper::Visibility::Normal);
    EXPECT_TRUE(main->isVisible());

    keeper.show("hm.open");
    keeper.show("hm.closed");
    closedBefore.hide();
    main->setGeometry(40, 50, 320, 210);
    keeper.setAllWindowsVisibility(Framekeeper::Visibility::Hidden);
    EXPECT_FALSE(main->isVisible());
    EXPECT_FALSE(open.isVisible());
    keeper.show("hm.asked", {{"title", "asked"}});
    EXPECT_EQ(askedDuring.title(), "asked");
    EXPECT_FALSE(askedDuring.isVisible());
    // The same mode again changes nothing.
    keeper.setAllWindowsVisibility(Framekeeper::Visibility::Hidden);

    main->setGeometry(0, 0, 100, 100); // moved while hidden: the captured placement comes back
    keeper.setAllWindowsVisibility(Framekeeper::Visibility::Normal);
    EXPECT_TRUE(main->isVisible());
    EXPECT_TRUE(open.isVisible());
    EXPECT_TRUE(askedDuring.isVisible());
    EXPECT_FALSE(closedBefore.isVisible());
    EXPECT_EQ(main->geometry(), QRect(40, 50, 320, 210));
    keeper.setAllWindowsVisibility(Framekeeper::Visibility::Normal);
    EXPECT_TRUE(open.isVisible());

    // The placement travels through the settings.
    QTemporaryDir dir;
    {
        QSettings settings(dir.filePath("s.ini"), QSettings::IniFormat);
        settings.beginGroup("app");
        keeper.save(settings);
    }
    {
        QSettings settings(dir.filePath("s.ini"), QSettings::IniFormat);
        EXPECT_EQ(settings.value("app/windows/size").toInt() > 0, true);
    }

    // Closing the main window closes the others.
    main->close();
    EXPECT_FALSE(open.isVisible());
    EXPECT_FALSE(askedDuring.isVisible());
}

// The windows made from components belong to the registry: releasing deletes them, open or
// closed, leaves the windows registered by their owners alone and forgets every registration, so
// that an engine loaded later registers its own under the same identifiers.
TEST_F(Registry, ReleaseDeletesTheWindowsItMadeAndForgetsEveryRegistration)
{
    QQuickWindow owned;
    ASSERT_TRUE(keeper.registerWindow("rel.owned", &owned));
    ASSERT_TRUE(keeper.registerWindowComponent("rel.open", component(windowQml), [] {
        return QVariantMap{{"objectName", "rel.open.window"}};
    }));
    ASSERT_TRUE(keeper.registerWindowComponent("rel.closed", component(windowQml), [] {
        return QVariantMap{{"objectName", "rel.closed.window"}};
    }));
    ASSERT_TRUE(keeper.registerWindowComponent("rel.never", component(windowQml), [] {
        return QVariantMap{{"objectName", "rel.never.window"}};
    }));
    keeper.show("rel.owned");
    keeper.show("rel.open");
    keeper.show("rel.closed");
    const QPointer<QQuickWindow> open = findWindow("rel.open.window");
    const QPointer<QQuickWindow> closed = findWindow("rel.closed.window");
    ASSERT_NE(open, nullptr);
    ASSERT_NE(closed, nullptr);
    closed->close();

    keeper.releaseWindows();
    EXPECT_EQ(open, nullptr);
    EXPECT_EQ(closed, nullptr);
    EXPECT_EQ(findWindow("rel.never.window"), nullptr);
    EXPECT_TRUE(owned.isVisible()); // not the registry's own

    WarningLog log;
    for (const char* id : {"rel.owned", "rel.open", "rel.closed", "rel.never"}) {
        keeper.show(id);
        EXPECT_TRUE(log.contains(QStringLiteral("Window with id \"%1\" is not registered.").arg(id))) << id;
    }
    EXPECT_TRUE(keeper.registerWindowComponent("rel.open", component(windowQml), [] {
        return QVariantMap{{"objectName", "rel.open.window"}};
    }));
    keeper.show("rel.open");
    ASSERT_NE(findWindow("rel.open.window"), nullptr);
    keeper.releaseWindows();
    EXPECT_EQ(findWindow("rel.open.window"), nullptr);
}

// A window made from a component that is still shown when the registry releases it is hidden while
// it is whole, before its deletion: what follows the change sees the window with its content, not
// the plain window left in the last part of its destruction.
TEST_F(Registry, ReleaseHidesAShownWindowBeforeDeletingIt)
{
    ASSERT_TRUE(keeper.registerWindowComponent("relhide.open", component(windowQml), [] {
        return QVariantMap{{"objectName", "relhide.open.window"}};
    }));
    keeper.show("relhide.open");
    const QPointer<QQuickWindow> open = findWindow("relhide.open.window");
    ASSERT_NE(open, nullptr);
    ASSERT_TRUE(open->isVisible());
    // The content goes first when a window is destroyed; the window hides itself after it.
    bool contentGone = false;
    QObject::connect(open->contentItem(), &QObject::destroyed, [&] { contentGone = true; });
    int hidings = 0;
    bool wholeWhenHidden = false;
    QObject::connect(open.data(), &QWindow::visibleChanged, [&](bool visible) {
        if (visible)
            return;
        ++hidings;
        wholeWhenHidden = !contentGone;
    });

    keeper.releaseWindows();
    EXPECT_EQ(open, nullptr);
    EXPECT_EQ(hidings, 1);
    EXPECT_TRUE(wholeWhenHidden);
}

} // namespace
