// The QML module dud.framekeeper: entries register their windows when their declarations
// complete, and QML opens them through the Framekeeper singleton.
#include <dud/framekeeper/framekeeper.h>
#include <dud/framekeeper/mainwindowentry.h>
#include <dud/framekeeper/windowentry.h>

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

using namespace dud::windows;

namespace {

QStringList g_warnings;

void collect(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtWarningMsg)
        g_warnings.append(text);
}

bool warned(const QString& text)
{
    return std::any_of(g_warnings.begin(), g_warnings.end(), [&](const QString& w) { return w.contains(text); });
}

QQuickWindow* findWindow(const QString& objectName)
{
    const auto windows = QGuiApplication::topLevelWindows();
    for (QWindow* w : windows) {
        if (w->objectName() == objectName)
            return qobject_cast<QQuickWindow*>(w);
    }
    return nullptr;
}

class Entries : public testing::Test
{
protected:
    void SetUp() override
    {
        g_warnings.clear();
        previous = qInstallMessageHandler(collect);
        Framekeeper::instance().setEngine(&engine);
    }
    void TearDown() override { qInstallMessageHandler(previous); }
    std::unique_ptr<QObject> load(const QByteArray& qml)
    {
        QQmlComponent component(&engine);
        component.setData(qml, QUrl("file:///entries.qml"));
        std::unique_ptr<QObject> object(component.create());
        EXPECT_NE(object, nullptr) << component.errorString().toStdString();
        return object;
    }
    QQmlEngine engine;
    QtMessageHandler previous = nullptr;
};

// Covers the main window, entries by instance, inline component and extra properties, precedence
// and duplicates; the main-window identifier can be registered once per process.
TEST_F(Entries, MainWindowAndEntriesRegisterAtCompletion)
{
    auto root = load(R"(
import QtQuick
import QtQuick.Window
import dud.framekeeper
Window {
    id: main
    objectName: "main"
    MainWindowEntry {}
    property int channelValue: 2
    Window { id: live; objectName: "live" }
    Component { id: inline; Window { objectName: "inline"; property int channel: -1; property string marker: "" } }
    WindowEntry { windowId: "e.live"; instance: live; component: inline }
    // Siblings complete in reverse order of declaration: this duplicate completes last.
    WindowEntry { windowId: "e.inline"; component: inline }
    WindowEntry { windowId: "e.inline"; component: inline; property int channel: main.channelValue; property string marker: "m" }
    WindowEntry { windowId: "e.plain"; component: inline }
    WindowEntry { windowId: "e.none" }
    function open(id, args) { if (args) Framekeeper.show(id, args); else Framekeeper.show(id) }
}
)");
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(warned("Window with id \"e.inline\" is already registered."));

    // Instance wins over component.
    QMetaObject::invokeMethod(root.get(), "open", Q_ARG(QVariant, "e.live"), Q_ARG(QVariant, QVariant()));
    QQuickWindow* live = findWindow("live");
    ASSERT_NE(live, nullptr);
    EXPECT_TRUE(live->isVisible());
    EXPECT_EQ(findWindow("inline"), nullptr);

    // Declared properties travel as initial properties, read at each creation.
    QMetaObject::invokeMethod(root.get(), "open", Q_ARG(QVariant, "e.inline"),
                              Q_ARG(QVariant, QVariant(QVariantMap{{"title", "T"}})));
    QQuickWindow* inlineWindow = findWindow("inline");
    ASSERT_NE(inlineWindow, nullptr);
    EXPECT_EQ(inlineWindow->property("channel").toInt(), 2);
    EXPECT_EQ(inlineWindow->property("marker").toString(), "m");
    EXPECT_EQ(inlineWindow->title(), "T");
    root->setProperty("channelValue", 5);
    delete inlineWindow;
    QMetaObject::invokeMethod(root.get(), "open", Q_ARG(QVariant, "e.inline"), Q_ARG(QVariant, QVariant()));
    inlineWindow = findWindow("inline");
    ASSERT_NE(inlineWindow, nullptr);
    EXPECT_EQ(inlineWindow->property("channel").toInt(), 5);
    delete inlineWindow;

    // Without declared properties the window keeps its own defaults.
    QMetaObject::invokeMethod(root.get(), "open", Q_ARG(QVariant, "e.plain"), Q_ARG(QVariant, QVariant()));
    QQuickWindow* plain = findWindow("inline");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->property("channel").toInt(), -1);
    delete plain;

    // An entry with nothing to register registers nothing.
    QMetaObject::invokeMethod(root.get(), "open", Q_ARG(QVariant, "e.none"), Q_ARG(QVariant, QVariant()));
    EXPECT_TRUE(warned("Window with id \"e.none\" is not registered."));

    // Closing the main window closes the others.
    auto* main = qobject_cast<QQuickWindow*>(root.get());
    main->show();
    main->close();
    EXPECT_FALSE(live->isVisible());
}

// A plug-in started again in the same process loads its main window into a new engine: the
// registrations of the engine that went are forgotten, and the same identifiers register again.
TEST_F(Entries, RegistrationsGoWithTheirEngine)
{
    QTemporaryDir dir;
    QFile file(dir.filePath("Second.qml"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("import QtQuick.Window\nWindow { objectName: \"second\"; property int generation: 0 }");
    file.close();
    const QByteArray qml = "import QtQuick\nimport QtQuick.Window\nimport dud.framekeeper\n"
                           "Window { MainWindowEntry {}\n property int generation: 0\n"
                           "WindowEntry { windowId: \"g.second\"; uri: \"" +
                           QUrl::fromLocalFile(file.fileName()).toString().toUtf8() +
                           "\" }\n"
                           "function open() { Framekeeper.show(\"g.second\", {generation: generation}) } }";
    for (int generation = 1; generation <= 2; ++generation) {
        SCOPED_TRACE(generation);
        g_warnings.clear();
        auto engine = std::make_unique<QQmlEngine>();
        Framekeeper::instance().setEngine(engine.get());
        QQmlComponent component(engine.get());
        component.setData(qml, QUrl("file:///generation.qml"));
        std::unique_ptr<QObject> root(component.create());
        ASSERT_NE(root, nullptr) << component.errorString().toStdString();
        EXPECT_FALSE(warned("is already registered")) << g_warnings.join('\n').toStdString();
        root->setProperty("generation", generation);
        QMetaObject::invokeMethod(root.get(), "open");
        QQuickWindow* second = findWindow("second");
        ASSERT_NE(second, nullptr) << g_warnings.join('\n').toStdString();
        EXPECT_EQ(second->property("generation").toInt(), generation);
        EXPECT_EQ(QQmlEngine::contextForObject(second)->engine(), engine.get());
        delete second;
        root.reset();
    }
    Framekeeper::instance().setEngine(&engine);
}

TEST_F(Entries, MainWindowEntryOutsideAWindowRegistersNothing)
{
    auto root = load("import QtQuick\nimport dud.framekeeper\nItem { MainWindowEntry {} }");
    ASSERT_NE(root, nullptr);
    EXPECT_FALSE(warned("is already registered"));
}

TEST_F(Entries, PropertiesChangeSignalsOnlyOnRealChange)
{
    WindowEntry entry;
    int changes = 0;
    QObject::connect(&entry, &WindowEntry::windowIdChanged, [&changes] { ++changes; });
    QObject::connect(&entry, &WindowEntry::uriChanged, [&changes] { ++changes; });
    entry.setWindowId("a");
    entry.setWindowId("a");
    entry.setUri("u");
    entry.setUri("u");
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(entry.declaredProperties().isEmpty());
}

TEST_F(Entries, SingletonIsRefusedToOtherEngines)
{
    QQmlEngine other;
    QQmlComponent component(&other);
    component.setData("import QtQml\nimport dud.framekeeper\nQtObject { property var k: Framekeeper }", QUrl());
    std::unique_ptr<QObject> object(component.create());
    if (object) {
        EXPECT_TRUE(object->property("k").isNull() || !object->property("k").value<QObject*>());
    }
}

} // namespace
