// The core plug-in's main window on a simulated analyzer, offscreen, worked with the mouse as a
// user does: items found by object name in the window and in the popups it opens, clicks on
// their centres, pictures kept in <build>/artifacts/sidemenus.
#pragma once

#include <dud/core/frame/applicationsettings.h>
#include <dud/core/frame/zadudoplugin.h>

#include "pluginwindow.h"

#include <modhost/objectpool.h>
#include <modhost/plugincontext.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQmlListReference>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace dud::core::testing {

class SideMenusWindow : public ::testing::Test, protected PluginWindow
{
protected:
    void start(const QString& model)
    {
        // The menus' QML runs through every test here: none of its warnings may pass.
        failOnProgramQmlWarnings = true;
        const QString error = openMainWindow(model);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    }

    void TearDown() override { stop(); }

    void stop() { closeMainWindow(); }

    static bool waitFor(const std::function<bool()>& condition, int timeoutMs = 30000)
    {
        return eventually(condition, timeoutMs);
    }

    static void collect(QQuickItem* item, const QString& name, QList<QQuickItem*>& found)
    {
        collectNamed(item, name, found);
    }
    // The visible items of the name in the main window and in every shown window of the program.
    QList<QQuickItem*> items(const QString& name) const
    {
        QList<QQuickItem*> found;
        for (QWindow* top : QGuiApplication::topLevelWindows()) {
            auto* quick = qobject_cast<QQuickWindow*>(top);
            if (quick && (quick == window || quick->isVisible()))
                collect(quick->contentItem(), name, found);
        }
        return found;
    }
    QQuickItem* item(const QString& name) const
    {
        for (QQuickItem* found : items(name)) {
            if (found->isVisible())
                return found;
        }
        return nullptr;
    }
    QString text(const QString& name) const
    {
        QQuickItem* found = item(name);
        return found ? found->property("text").toString() : QString();
    }
    static QQuickWindow* shownWindow(const QString& objectName) { return visibleWindowNamed(objectName); }

    QObject* sidebar() const { return item(QStringLiteral("sidebarMainMenu")); }
    QQuickItem* menuEntry(const char* name) const
    {
        QObject* entryMenu = sidebar() ? sidebar()->findChild<QObject*>(name) : nullptr;
        if (!entryMenu)
            return nullptr;
        QQmlListReference list(sidebar(), "menus");
        for (qsizetype i = 0; i < list.count(); ++i) {
            if (list.at(i) == entryMenu)
                return item(QStringLiteral("menuEntry%1").arg(i));
        }
        return nullptr;
    }

    // Clicks the item's centre with the mouse in the window that shows it.
    static void click(QQuickItem* target, Qt::MouseButton button = Qt::LeftButton)
    {
        ASSERT_NE(target, nullptr);
        bringIntoView(target);
        QCoreApplication::processEvents();
        QQuickWindow* in = target->window();
        ASSERT_NE(in, nullptr);
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        ASSERT_TRUE(in->contentItem()->contains(centre)) << centre.x() << "," << centre.y();
        QTest::mouseClick(in, button, {}, centre.toPoint());
    }
    void clickNamed(const QString& name)
    {
        QQuickItem* target = nullptr;
        ASSERT_TRUE(waitFor([&] { return (target = item(name)) != nullptr; })) << name.toStdString();
        click(target);
    }
    // Opens the side menu of the entry unless its content shows already.
    void openMenu(const char* entryName, const QString& content)
    {
        QQuickItem* entry = menuEntry(entryName);
        ASSERT_NE(entry, nullptr) << entryName;
        if (!item(content))
            click(entry);
        ASSERT_TRUE(waitFor([&] { return item(content) != nullptr; })) << entryName;
    }
    // Chooses the entry of the combo box by its text, as a pick from its list would.
    void choose(const QString& comboName, const QString& entry)
    {
        QQuickItem* combo = nullptr;
        ASSERT_TRUE(waitFor([&] { return (combo = item(comboName)) != nullptr; })) << comboName.toStdString();
        int index = -1;
        QMetaObject::invokeMethod(combo, "find", Q_RETURN_ARG(int, index), Q_ARG(QString, entry));
        ASSERT_GE(index, 0) << entry.toStdString();
        combo->setProperty("currentIndex", index);
        QMetaObject::invokeMethod(combo, "activated", Q_ARG(int, index));
    }
    // Types the text into the number field as the user does: a click, the keys, then Return.
    void type(QQuickItem* field, const QString& text)
    {
        ASSERT_NE(field, nullptr);
        click(field);
        ASSERT_TRUE(waitFor([&] { return field->property("editMode").toBool(); }));
        for (const QChar c : text)
            QTest::keyClick(field->window(), c.toLatin1());
        if (field->property("editMode").toBool())
            QTest::keyClick(field->window(), Qt::Key_Return);
        ASSERT_TRUE(waitFor([&] { return !field->property("editMode").toBool(); }));
    }
    void typeInto(const QString& name, const QString& text)
    {
        QQuickItem* field = nullptr;
        ASSERT_TRUE(waitFor([&] { return (field = item(name)) != nullptr; })) << name.toStdString();
        type(field, text);
    }
    // Keeps a picture of the window in <build>/artifacts/sidemenus/<name>.png.
    static void keepPicture(QQuickWindow* of, const QString& name)
    {
        if (!of)
            return;
        const QString dir = qEnvironmentVariable("DUD_BINARY_DIR") + "/artifacts/sidemenus";
        QDir().mkpath(dir);
        of->grabWindow().save(dir + '/' + name + ".png");
    }

};

} // namespace dud::core::testing
