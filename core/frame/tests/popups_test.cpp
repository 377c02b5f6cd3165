// Every popup and dialog of the program shown in a real window beside the main window on the
// simulated analyzer: each opens at a size that holds its content and takes a click on one of its
// controls. The trace table's split with the chart dragged with the mouse, the report errors and
// the side menu's title, clicked as the user does.
#include "sidemenus_fixture.h"

#include <dud/core/channels/traceviewsettings.h>
#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcollection.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/collections/layouttype.h>
#include <dud/core/files/csvmanager.h>
#include <dud/core/files/reportmanager.h>
#include <dud/core/files/touchstonemanager.h>
#include <dud/core/frame/applicationstate.h>
#include <dud/core/frame/qmlcomponentselector.h>
#include <dud/core/notifications/notificationcenter.h>
#include <dud/core/traceviews/diagram.h>
#include <dud/core/traceviews/diagramcontroller.h>
#include <dud/core/traceviews/tracecollection.h>
#include <dud/core/traceviews/tracecontroller.h>
#include <dud/core/traceviews/traceview.h>
#include <dud/devices/devicemanager.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPrintPreviewDialog>
#include <QQmlComponent>
#include <QQmlContext>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

namespace {

using namespace dud::core;
using dud::core::testing::SideMenusWindow;

// The root type of a QML file: the first object declaration after its imports and comments.
QString rootType(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    static const QRegularExpression declaration(QStringLiteral("^([A-Za-z_][A-Za-z0-9_.]*)\\s*\\{"));
    bool inComment = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (inComment) {
            inComment = !line.contains(QLatin1String("*/"));
            continue;
        }
        if (line.startsWith(QLatin1String("/*"))) {
            inComment = !line.contains(QLatin1String("*/"));
            continue;
        }
        if (line.isEmpty() || line.startsWith(QLatin1String("//")) ||
            line.startsWith(QLatin1String("import ")) || line.startsWith(QLatin1String("pragma ")))
            continue;
        const QRegularExpressionMatch match = declaration.match(line);
        return match.hasMatch() ? match.captured(1) : QString();
    }
    return {};
}

// The program's popup and dialog files (relative to the source folder): QML files whose root
// object is a popup, a dialog or a popup window, or a type of another such file. The style's own
// templates and the tests' files are not the program's popups.
QStringList popupFiles(const QString& sourceDir)
{
    std::map<QString, QString> roots; // relative path -> root type
    for (const char* part : {"core", "launcher", "plotkit", "platform", "framekeeper", "wattprobe"}) {
        QDirIterator files(sourceDir + '/' + QLatin1String(part), {QStringLiteral("*.qml")}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            const QString relative = QDir(sourceDir).relativeFilePath(path);
            if (relative.contains(QLatin1String("/tests/")))
                continue;
            roots[relative] = rootType(path);
        }
    }
    QSet<QString> popupTypes{QStringLiteral("MovablePopup"), QStringLiteral("Dialog"),
                             QStringLiteral("Popup")};
    QStringList found;
    for (bool grown = true; grown;) {
        grown = false;
        for (const auto& [relative, root] : roots) {
            const QString type = root.section(QLatin1Char('.'), -1);
            if (found.contains(relative) || !popupTypes.contains(type))
                continue;
            found << relative;
            popupTypes << QFileInfo(relative).completeBaseName();
            grown = true;
        }
    }
    found.sort();
    return found;
}

class Popups : public SideMenusWindow
{
protected:
    // A desktop's size by default: the main window and its popups beside it hold their content.
    void startAtSize(QSize size = QSize(1400, 900))
    {
        failOnProgramQmlWarnings = true;
        const QString error = openMainWindow(QStringLiteral("hb6382"), {}, size);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("diagramView")) != nullptr; }));
    }

    ChannelController* channels() const { return plugin->channelController(); }
    Channel* channel() const { return channels()->activeChannel(); }
    DiagramController* diagrams() const { return channel()->diagramController(); }

    // The resource path of a QML file of the source folder: the program's one resource of its
    // name, or the one of them in a folder of the same name.
    static QUrl resourceOf(const QString& relative)
    {
        const QFileInfo info(relative);
        const QString tail = '/' + info.dir().dirName() + '/' + info.fileName();
        QStringList matches;
        QDirIterator resources(QStringLiteral(":/resources"), QDirIterator::Subdirectories);
        while (resources.hasNext()) {
            const QString path = resources.next();
            if (path.endsWith('/' + info.fileName()))
                matches << path;
        }
        if (matches.size() > 1)
            matches = matches.filter(tail);
        return matches.size() == 1 ? QUrl(QStringLiteral("qrc") + matches.first()) : QUrl();
    }

    // Every visible item under `item` with an object name, with no clipping item between them
    // (what a clip hides may lie outside).
    static void namedItems(QQuickItem* item, QList<QQuickItem*>& found)
    {
        for (QQuickItem* child : item->childItems()) {
            if (!child->isVisible())
                continue;
            if (!child->objectName().isEmpty() && child->width() > 0 && child->height() > 0)
                found << child;
            if (!child->clip())
                namedItems(child, found);
        }
    }

    // The named items of `in` that reach outside `bounds` (scene coordinates), listed.
    static QStringList outside(QQuickItem* in, const QRectF& bounds)
    {
        QList<QQuickItem*> named;
        namedItems(in, named);
        QStringList faults;
        const QRectF room = bounds.adjusted(-0.5, -0.5, 0.5, 0.5);
        for (QQuickItem* item : named) {
            const QRectF place = item->mapRectToScene(item->boundingRect());
            // What has no area (scaled away, or empty) shows nothing and takes no click.
            if (place.width() < 0.5 || place.height() < 0.5)
                continue;
            if (!room.contains(place))
                faults << QStringLiteral("%1 at %2,%3 %4x%5")
                              .arg(item->objectName())
                              .arg(place.x())
                              .arg(place.y())
                              .arg(place.width())
                              .arg(place.height());
        }
        return faults;
    }

    // Shows a popup (a window of its own, or a popup in the main window's overlay) and waits
    // until it stands at its place; false when it does not come.
    bool showPopup(QObject* popup)
    {
        if (auto* own = qobject_cast<QQuickWindow*>(popup)) {
            own->show();
            own->requestActivate();
            return QTest::qWaitForWindowExposed(own) && dud::core::testing::nextFrame(own);
        }
        QMetaObject::invokeMethod(popup, "open");
        return waitFor([&] { return popup->property("opened").toBool(); }) &&
               dud::core::testing::nextFrame(window);
    }

    // Whether a text of the popup is wrapped in more than one line.
    static bool wrapsText(QObject* popup)
    {
        QQuickItem* root = nullptr;
        if (auto* own = qobject_cast<QQuickWindow*>(popup))
            root = own->contentItem();
        else if (auto* content = popup->property("contentItem").value<QQuickItem*>())
            root = content->parentItem();
        bool wrapped = false;
        const std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
            for (QQuickItem* child : item->childItems()) {
                if (child->isVisible() && child->inherits("QQuickText") &&
                    child->property("wrapMode").toInt() != 0 && child->property("lineCount").toInt() > 1)
                    wrapped = true;
                visit(child);
            }
        };
        if (root)
            visit(root);
        return wrapped;
    }

    // The geometry faults of a shown popup: a size below what its content asks, none at all, a
    // control reaching out of it, or the popup reaching out of the main window.
    QStringList geometryFaults(QObject* popup) const
    {
        QStringList faults;
        const double width = popup->property("width").toDouble();
        const double height = popup->property("height").toDouble();
        const double implicitWidth = popup->property("implicitWidth").toDouble();
        const double implicitHeight = popup->property("implicitHeight").toDouble();
        if (width < 1 || height < 1)
            faults << QStringLiteral("size %1x%2").arg(width).arg(height);
        // A wrapped text asks for the width of its one line: the popup then holds it in lines.
        if ((width + 0.5 < implicitWidth && !wrapsText(popup)) || height + 0.5 < implicitHeight)
            faults << QStringLiteral("size %1x%2 below its content's %3x%4")
                          .arg(width)
                          .arg(height)
                          .arg(implicitWidth)
                          .arg(implicitHeight);
        if (auto* own = qobject_cast<QQuickWindow*>(popup)) {
            if (own->width() != qRound(width) || own->height() != qRound(height))
                faults << QStringLiteral("window %1x%2").arg(own->width()).arg(own->height());
            faults << outside(own->contentItem(), QRectF(0, 0, own->width(), own->height()));
            return faults;
        }
        auto* content = popup->property("contentItem").value<QQuickItem*>();
        QQuickItem* popupItem = content ? content->parentItem() : nullptr;
        if (!popupItem)
            return faults << QStringLiteral("no popup item");
        const QRectF place = popupItem->mapRectToScene(popupItem->boundingRect());
        if (!QRectF(0, 0, window->width(), window->height()).adjusted(-0.5, -0.5, 0.5, 0.5).contains(place))
            faults << QStringLiteral("out of the main window at %1,%2").arg(place.x()).arg(place.y());
        faults << outside(popupItem, place);
        return faults;
    }

    // The visible control in the popup with the object name or text.
    static QQuickItem* control(QObject* popup, const QString& nameOrText)
    {
        QQuickItem* root = nullptr;
        if (auto* own = qobject_cast<QQuickWindow*>(popup))
            root = own->contentItem();
        else if (auto* content = popup->property("contentItem").value<QQuickItem*>())
            root = content->parentItem();
        QQuickItem* found = nullptr;
        const std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
            for (QQuickItem* child : item->childItems()) {
                if (found || !child->isVisible())
                    continue;
                if (child->objectName() == nameOrText || (child->inherits("QQuickAbstractButton") &&
                                                          child->property("text").toString() == nameOrText))
                    found = child;
                else
                    visit(child);
            }
        };
        if (root)
            visit(root);
        return found;
    }

    static bool shown(QObject* popup) { return popup->property("visible").toBool(); }
};

// One row of the table: how the popup is made (from its file with its properties, or reached in
// the main window as the user does), the control clicked and what the click did.
struct PopupCase
{
    QString file;
    std::function<QVariantMap(Popups&)> properties;
    QString control;
    // Whether the click acted; by default the popup closed or the control changed its check.
    std::function<bool(Popups&, QObject* popup, QQuickItem* control)> acted;
};

class PopupTable : public Popups
{
public:
    QObject* diagramController() const { return diagrams(); }
    QObject* channelControllerObject() const { return channels(); }
    QObject* channelObject() const { return channel(); }
    QObject* traceControllerObject() const { return channel()->traceController(); }
    QObject* activeTraceObject() const { return channel()->traceController()->activeTrace(); }
    ZadUdoPlugin* pluginObject() const { return plugin.get(); }
    QObject* power()
    {
        openMenu("channelMenuEntry", QStringLiteral("sourcePowerSection"));
        QQuickItem* section = item(QStringLiteral("sourcePowerSection"));
        return section ? section->property("power").value<QObject*>() : nullptr;
    }
};

QVariantMap none(Popups&)
{
    return {};
}

std::vector<PopupCase> popupCases()
{
    const auto object = [](QObject* value) { return QVariant::fromValue(value); };
    const auto closes = [](Popups&, QObject* popup, QQuickItem*) {
        return !popup->property("visible").toBool();
    };
    const auto table = [](Popups& f) -> PopupTable& { return static_cast<PopupTable&>(f); };
    // The properties the state and Touchstone dialogs of the save/recall menu are given.
    const auto withAppState = [=](Popups& f) {
        return QVariantMap{{"appState", object(table(f).pluginObject()->applicationState())}};
    };
    const auto withTouchstone = [=](Popups& f) {
        auto* plugin = table(f).pluginObject();
        return QVariantMap{{"channelController", object(plugin->channelController())},
                           {"touchstoneManager", object(plugin->touchstoneManager())}};
    };
    return {
        {"core/calibrationworkflow/qml/basiccalibration/calibrationstepper/CalibrationStepperSettings.qml",
         none, "Close", closes},
        {"core/calkits/qml/classes/ClassesPopup.qml", none, "trlFamily",
         [](Popups&, QObject* popup, QQuickItem*) { return popup->property("trl").toBool(); }},
        {"core/calkits/qml/classes/EditClassPopup.qml", none, "cancelClass", closes},
        {"core/calkits/qml/connectors/popup/AddConnectorPopup.qml", none, "Cancel", closes},
        {"core/calkits/qml/connectors/popup/EditConnectorPopup.qml", none, "Cancel", closes},
        {"core/calkits/qml/kits/KitPopup.qml", none, "Cancel", closes},
        {"core/channelset/qml/dud/channelviews/EditLabelDialog.qml",
         [=](Popups& f) {
             return QVariantMap{
                 {"channelsModel",
                  object(
                      table(f).channelControllerObject()->property("displayedChannels").value<QObject*>())}};
         },
         "popupCloseButton", closes},
        {"core/channelset/qml/sidebar/private/AllocateChannelsPopup.qml",
         [=](Popups& f) {
             return QVariantMap{{"channelController", object(table(f).channelControllerObject())}};
         },
         "allocate_Allocate_2v.svg",
         [=](Popups& f, QObject*, QQuickItem*) {
             auto* controller = qobject_cast<ChannelController*>(table(f).channelControllerObject());
             return controller->channels()->size() == 2 &&
                    controller->layoutType() == layout::LayoutType::Vertical2;
         }},
        {"core/devices/qml/AcmSweepDialog.qml",
         [](Popups&) {
             return QVariantMap{{"segmentModel", QVariant::fromValue<QObject*>(nullptr)}};
         },
         "doneButton", closes},
        {"core/devices/qml/AddDevicePopup.qml",
         [=](Popups& f) {
             return QVariantMap{
                 {"deviceManager", QVariant::fromValue<QObject*>(table(f).pluginObject()->deviceManager())}};
         },
         "popupCloseButton", closes},
        // With nothing to dismiss, the panel offers no control.
        {"core/frame/qml/notifications/NotificationPanel.qml",
         [=](Popups& f) {
             return QVariantMap{{"center", object(table(f).pluginObject()->notificationCenter())}};
         },
         "", nullptr},
        {"core/frame/qml/saverecall/CsvSaveDialog.qml",
         [=](Popups& f) {
             auto* plugin = table(f).pluginObject();
             return QVariantMap{{"channelController", object(plugin->channelController())},
                                {"csvManager", object(plugin->csvManager())}};
         },
         "csvHeaderSwitch", nullptr},
        {"core/frame/qml/saverecall/DeleteStateDialog.qml", withAppState, "rejectButton", closes},
        {"core/frame/qml/saverecall/RecallConfirmationDialog.qml", withAppState, "rejectButton", closes},
        {"core/frame/qml/saverecall/ReplaceStateConfirmationDialog.qml", withAppState, "rejectButton",
         closes},
        {"core/frame/qml/saverecall/SaveRecallSettingsDialog.qml",
         [=](Popups& f) {
             return QVariantMap{{"reportManager", object(table(f).pluginObject()->reportManager())}};
         },
         "invertImageSwitch",
         [=](Popups& f, QObject*, QQuickItem*) {
             return table(f).pluginObject()->reportManager()->invertImage();
         }},
        {"core/frame/qml/saverecall/TouchstoneRecallDialog.qml", withTouchstone, "Cancel", closes},
        {"core/frame/qml/saverecall/TouchstoneSaveDialog.qml", withTouchstone, "portCheckBox1", nullptr},
        {"core/qml/components/BasePopup.qml", none, "rejectButton", closes},
        {"core/qml/components/ColorPickerPopup.qml",
         [=](Popups& f) {
             return QVariantMap{{"trace", object(table(f).activeTraceObject())}};
         },
         "colorSwatch3",
         [=](Popups& f, QObject*, QQuickItem*) {
             QObject* palette = table(f).activeTraceObject()->property("palette").value<QObject*>();
             return palette && palette->property("colorIndex").toInt() == 3;
         }},
        {"core/qml/components/ConfirmationDialog.qml", none, "rejectButton", closes},
        {"core/qml/components/DestructiveDialog.qml", none, "rejectButton", closes},
        {"core/qml/components/DialogPopup.qml", none, "popupCloseButton", closes},
        {"core/qml/components/GridSelectorPopup.qml",
         [](Popups&) {
             return QVariantMap{{"listProperty", QVariantList{10, 100, 1000}}, {"activeIndex", 0}};
         },
         "gridEntry2",
         [](Popups&, QObject* popup, QQuickItem*) {
             return popup->property("activeIndex").toInt() == 2 && !popup->property("visible").toBool();
         }},
        {"core/qml/components/MessageDialog.qml", none, "acceptButton", closes},
        // A progress bar alone: nothing to click.
        {"core/qml/components/ProgressDialog.qml", none, "", nullptr},
        {"core/qml/components/StepSettingPopup.qml", none, "popupCloseButton", closes},
        {"core/qml/preset/PresetDialog.qml", none, "rejectButton", closes},
        {"core/stimulus/qml/PowerSettingsPopup.qml",
         [=](Popups& f) {
             return QVariantMap{{"power", object(table(f).power())}};
         },
         "popupCloseButton", closes},
        {"core/traces/qml/dud/tracemanager/MeasuringTypePopup.qml",
         [=](Popups& f) {
             auto* plugin = table(f).pluginObject();
             return QVariantMap{{"channel", object(table(f).channelObject())},
                                {"qmlComponentSelector", object(plugin->qmlComponentSelector())}};
         },
         "receiverRow",
         [](Popups&, QObject* popup, QQuickItem*) {
             const QString type = popup->property("typeName").toString();
             return type == QLatin1String("R") || type == QLatin1String("T");
         }},
        {"core/traces/qml/sidebar/private/AddTracesPopup.qml",
         [=](Popups& f) {
             return QVariantMap{{"channel", object(table(f).channelObject())},
                                {"traceController", object(table(f).traceControllerObject())},
                                {"portsCount", 2}};
         },
         "addTracesReflectionOnly", nullptr},
        {"core/traces/qml/sidebar/private/AllocateDiagramsPopup.qml",
         [=](Popups& f) {
             return QVariantMap{{"diagramController", object(table(f).diagramController())}};
         },
         "allocate_Allocate_3v.svg",
         [=](Popups& f, QObject*, QQuickItem*) {
             auto* controller = qobject_cast<DiagramController*>(table(f).diagramController());
             return controller->diagrams()->size() == 3 &&
                    controller->layoutType() == layout::LayoutType::Vertical3;
         }},
    };
}

// Every popup file of the program has its row: one added later fails here until it has one.
TEST(PopupFiles, EveryPopupAndDialogHasItsRowInTheTable)
{
    const QString sourceDir = qEnvironmentVariable("DUD_SOURCE_DIR");
    ASSERT_FALSE(sourceDir.isEmpty());
    const QStringList files = popupFiles(sourceDir);
    // The finder sees the popups it must: a window of its own and the dialogs in the overlay.
    ASSERT_TRUE(files.contains("core/traces/qml/sidebar/private/AllocateDiagramsPopup.qml"));
    ASSERT_TRUE(files.contains("core/frame/qml/saverecall/DeleteStateDialog.qml"));
    QStringList listed;
    for (const PopupCase& row : popupCases())
        listed << row.file;
    for (const QString& file : files)
        EXPECT_TRUE(listed.contains(file)) << "no row for " << file.toStdString();
    for (const QString& file : listed)
        EXPECT_TRUE(files.contains(file)) << "a row for a file that is no popup: " << file.toStdString();
}

// Each popup and dialog, shown beside the main window, at a size that holds its content (its
// named controls inside it, none reaching out), and a click on one of its controls acts.
TEST_F(PopupTable, EachOpensAtItsSizeAndTakesAClick)
{
    startAtSize();
    const QString sourceDir = qEnvironmentVariable("DUD_SOURCE_DIR");
    // The settings window's module loads with that window: its files join the resources here.
    QQmlComponent importer(plugin->engine());
    importer.setData("import QtQuick\nimport dud.settings.devices\nQtObject {}\n", QUrl());
    ASSERT_TRUE(importer.isReady()) << importer.errorString().toStdString();
    for (const PopupCase& row : popupCases()) {
        SCOPED_TRACE(row.file.toStdString());
        const QUrl url = resourceOf(row.file);
        ASSERT_TRUE(url.isValid()) << "not among the program's resources";
        QQmlComponent component(plugin->engine(), url);
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        QVariantMap properties = row.properties(*this);
        const bool ownWindow = rootType(sourceDir + '/' + row.file) == QLatin1String("MovablePopup");
        if (!ownWindow)
            properties.insert(QStringLiteral("parent"), QVariant::fromValue<QObject*>(window->contentItem()));
        std::unique_ptr<QObject> popup(
            component.createWithInitialProperties(properties, plugin->engine()->rootContext()));
        ASSERT_NE(popup, nullptr) << component.errorString().toStdString();
        ASSERT_TRUE(showPopup(popup.get()));
        ASSERT_TRUE(shown(popup.get()));
        const QStringList faults = geometryFaults(popup.get());
        EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1String("; ")).toStdString();
        keepPicture(ownWindow ? qobject_cast<QQuickWindow*>(popup.get()) : window,
                    QStringLiteral("popup-") + QFileInfo(row.file).completeBaseName());
        if (!row.control.isEmpty()) {
            QQuickItem* target = control(popup.get(), row.control);
            ASSERT_NE(target, nullptr) << row.control.toStdString();
            ASSERT_TRUE(target->isEnabled()) << row.control.toStdString();
            const bool checked = target->property("checked").toBool();
            click(target);
            const auto acted = [&] {
                if (row.acted)
                    return row.acted(*this, popup.get(), target);
                return !shown(popup.get()) || target->property("checked").toBool() != checked;
            };
            EXPECT_TRUE(waitFor(acted)) << "the click on " << row.control.toStdString() << " did nothing";
        }
        if (shown(popup.get()))
            QMetaObject::invokeMethod(popup.get(), "close");
        ASSERT_TRUE(waitFor([&] { return !shown(popup.get()); }));
        popup.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace

namespace {

// Display → Channel and Diagram "Allocate...": each popup opens beside its button at a size that
// holds its spin box and its sixteen presets; a preset sets the count and the layout, the spin
// box any count.
TEST_F(Popups, DisplayMenuAllocationPopupsSetCountAndLayoutByClicks)
{
    startAtSize();
    openMenu("displayMenuEntry", QStringLiteral("displayMenu"));

    struct Allocation
    {
        const char* button;
        const char* popup;
        const char* spinBox;
        std::function<int()> count;
        std::function<layout::LayoutType()> layoutType;
    };
    const Allocation allocations[] = {
        {"allocateDiagramsButton", "allocateDiagramsPopup", "diagramCountSpinBox",
         [&] { return int(diagrams()->diagrams()->size()); }, [&] { return diagrams()->layoutType(); }},
        {"allocateChannelsButton", "allocateChannelsPopup", "channelCountSpinBox",
         [&] { return int(channels()->channels()->size()); }, [&] { return channels()->layoutType(); }},
    };
    for (const Allocation& allocation : allocations) {
        SCOPED_TRACE(allocation.popup);
        clickNamed(QString::fromLatin1(allocation.button));
        QQuickWindow* popup = nullptr;
        ASSERT_TRUE(
            waitFor([&] { return (popup = shownWindow(QString::fromLatin1(allocation.popup))) != nullptr; }));
        popup->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
        ASSERT_TRUE(dud::core::testing::nextFrame(popup));
        const QStringList faults = geometryFaults(popup);
        EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1String("; ")).toStdString();
        // Four presets of 58 a row with the paddings, and the header.
        EXPECT_GE(popup->width(), 4 * 58 + 3 * 3 + 2 * 16);
        keepPicture(popup, QStringLiteral("allocation-") + QString::fromLatin1(allocation.popup));

        const struct
        {
            const char* preset;
            int count;
            layout::LayoutType type;
        } presets[] = {{"allocate_Allocate_2v.svg", 2, layout::LayoutType::Vertical2},
                       {"allocate_Allocate_6_2x3.svg", 6, layout::LayoutType::Grid2x3},
                       {"allocate_Allocate_4_2x2.svg", 4, layout::LayoutType::Grid2x2}};
        for (const auto& preset : presets) {
            SCOPED_TRACE(preset.preset);
            QQuickItem* button = control(popup, QString::fromLatin1(preset.preset));
            ASSERT_NE(button, nullptr);
            click(button);
            EXPECT_TRUE(waitFor([&] {
                return allocation.count() == preset.count && allocation.layoutType() == preset.type;
            })) << allocation.count()
                << " " << layout::layoutTypeName(allocation.layoutType()).toStdString();
        }
        QQuickItem* spinBox = control(popup, QString::fromLatin1(allocation.spinBox));
        ASSERT_NE(spinBox, nullptr);
        type(spinBox, QStringLiteral("3"));
        EXPECT_TRUE(waitFor([&] { return allocation.count() == 3; })) << allocation.count();
        EXPECT_EQ(spinBox->property("value").toInt(), 3);
        type(spinBox, QStringLiteral("1"));
        EXPECT_TRUE(waitFor([&] { return allocation.count() == 1; })) << allocation.count();
        popup->close();
        ASSERT_TRUE(waitFor([&] { return !popup->isVisible(); }));
    }
}

// The trace table above the chart: dragged with the mouse at the boundary it grows and shrinks,
// never below 75; the diagram keeps the height, which a save and recall of the whole state
// brings back.
TEST_F(Popups, TraceTableSplitDragsAndKeepsItsHeight)
{
    startAtSize();
    Diagram* diagram = (*diagrams()->diagrams())[0];
    TraceManagerSettings* settings = diagram->traceManagerSettings();
    ASSERT_EQ(settings->traceManagerMode(), TraceManagerSettings::TraceManagerMode::Table);
    ASSERT_EQ(settings->traceManagerTableHeight(), 100);
    QQuickItem* table = nullptr;
    ASSERT_TRUE(waitFor([&] {
        table = item(QStringLiteral("traceManagerLoader"));
        return table && table->property("status").toInt() == 1 /* Loader.Ready */ && table->height() == 100;
    })) << (table ? table->height() : -1);

    // Drags the boundary below the table by `by` pixels with the mouse, in steps as a hand does.
    const auto drag = [&](int by) {
        QQuickItem* loader = item(QStringLiteral("traceManagerLoader"));
        ASSERT_NE(loader, nullptr);
        ASSERT_TRUE(dud::core::testing::standsStill(loader));
        const QPointF boundary = loader->mapToScene(QPointF(loader->width() / 2, loader->height() + 0.5));
        const QPoint from = boundary.toPoint();
        QTest::mouseMove(window, from);
        QTest::mousePress(window, Qt::LeftButton, {}, from);
        const int steps = 8;
        for (int step = 1; step <= steps; ++step) {
            QTest::mouseMove(window, from + QPoint(0, by * step / steps));
            ASSERT_TRUE(dud::core::testing::nextFrame(window));
        }
        QTest::mouseRelease(window, Qt::LeftButton, {}, from + QPoint(0, by));
        ASSERT_TRUE(dud::core::testing::nextFrame(window));
    };

    drag(80);
    EXPECT_TRUE(waitFor([&] { return settings->traceManagerTableHeight() == 180; }))
        << settings->traceManagerTableHeight();
    EXPECT_NEAR(item(QStringLiteral("traceManagerLoader"))->height(), 180, 1.0);
    // Not below the least height, however far it goes.
    drag(-400);
    EXPECT_TRUE(waitFor([&] { return settings->traceManagerTableHeight() == 75; }))
        << settings->traceManagerTableHeight();
    EXPECT_NEAR(item(QStringLiteral("traceManagerLoader"))->height(), 75, 1.0);
    drag(65);
    ASSERT_TRUE(waitFor([&] { return settings->traceManagerTableHeight() == 140; }))
        << settings->traceManagerTableHeight();
    // The chart below takes the rest.
    QQuickItem* chart = item(QStringLiteral("diagramView"));
    ASSERT_NE(chart, nullptr);
    QQuickItem* loader = item(QStringLiteral("traceManagerLoader"));
    EXPECT_GE(chart->mapToScene(QPointF(0, 0)).y(),
              loader->mapToScene(QPointF(0, loader->height())).y() - 0.5);

    // A change from elsewhere (a recall, the remote side) shows in the split.
    settings->setTraceManagerTableHeight(200);
    EXPECT_TRUE(waitFor([&] { return item(QStringLiteral("traceManagerLoader"))->height() == 200; }));
    settings->setTraceManagerTableHeight(140);

    // The whole state saved and recalled after the height changed: the dragged height is back.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("split.zip"));
    ASSERT_TRUE(plugin->applicationState()->save(path));
    settings->setTraceManagerTableHeight(90);
    QFuture<void> recall = plugin->applicationState()->requestRecall(path);
    ASSERT_TRUE(waitFor([&] { return recall.isFinished(); }, 120000));
    Diagram* recalled = (*diagrams()->diagrams())[0];
    EXPECT_EQ(recalled->traceManagerSettings()->traceManagerTableHeight(), 140);
    EXPECT_TRUE(waitFor([&] {
        QQuickItem* shown = item(QStringLiteral("traceManagerLoader"));
        return shown && shown->height() == 140;
    }));
}

// Report → "Image Viewer" where no program opens images says why and names the picture it
// wrote; with a viewer the picture goes to it and no error shows. A print preview closed without
// printing is no error.
TEST_F(Popups, ReportErrorsSayTheirReasonAndACancelledPreviewIsNone)
{
    startAtSize();
    ReportManager* reports = plugin->reportManager();
    openMenu("saveRecallMenuEntry", QStringLiteral("saveRecallMenu"));
    QList<QUrl> opened;
    bool viewer = false;
    reports->setUrlOpener([&](const QUrl& url) {
        opened << url;
        return viewer;
    });
    choose(QStringLiteral("reportTypeComboBox"), QStringLiteral("Image Viewer"));
    ASSERT_EQ(reports->reportType(), ReportManager::ReportType::ImageViewer);
    clickNamed(QStringLiteral("saveReportButton"));
    QQuickItem* message = nullptr;
    ASSERT_TRUE(waitFor([&] { return (message = item(QStringLiteral("messageLabel"))) != nullptr; }));
    const QString text = message->property("text").toString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Reason: No program of the desktop opens images.")))
        << text.toStdString();
    ASSERT_EQ(opened.size(), 1);
    // In a folder of the program's own below the temporary folder, not in the shared one.
    const QString picture = opened.first().toLocalFile();
    EXPECT_EQ(QFileInfo(QFileInfo(picture).absolutePath()).absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    EXPECT_TRUE(text.contains(picture)) << text.toStdString();
    EXPECT_TRUE(QImage(picture).width() > 0) << "the picture was written";
    ASSERT_TRUE(dud::core::testing::popupsOpened(window));
    clickNamed(QStringLiteral("acceptButton"));
    ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("messageLabel")) == nullptr; }));
    ASSERT_TRUE(dud::core::testing::popupsAtRest(window));

    // A viewer that takes the picture: no error.
    viewer = true;
    clickNamed(QStringLiteral("saveReportButton"));
    ASSERT_TRUE(waitFor([&] { return opened.size() == 2; }));
    EXPECT_EQ(opened.last(), opened.first()) << "the next view replaces the picture";
    ASSERT_TRUE(dud::core::testing::nextFrame(window));
    EXPECT_FALSE(dud::core::testing::showsAPopup(window));

    // The preview closed with its Cancel: no report, no error.
    choose(QStringLiteral("reportTypeComboBox"), QStringLiteral("Printer"));
    ASSERT_EQ(reports->reportType(), ReportManager::ReportType::Printer);
    int previews = 0;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* preview = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget())) {
            ++previews;
            preview->reject();
        }
    });
    closer.start(50);
    clickNamed(QStringLiteral("saveReportButton"));
    ASSERT_TRUE(waitFor([&] { return previews > 0 && !QApplication::activeModalWidget(); }));
    closer.stop();
    EXPECT_TRUE(reports->cancelled());
    ASSERT_TRUE(dud::core::testing::nextFrame(window));
    ASSERT_TRUE(dud::core::testing::nextFrame(window));
    EXPECT_FALSE(dud::core::testing::showsAPopup(window)) << "an error shown for a cancel";
}

// The Save/Recall side menu scrolled down: its items pass under the page's title and line, and
// the title shows as before.
TEST_F(Popups, SideMenuContentScrollsUnderItsTitle)
{
    // The least size of the window: the menu is longer than its page.
    startAtSize(QSize(1024, 768));
    openMenu("saveRecallMenuEntry", QStringLiteral("saveRecallMenu"));
    QQuickItem* page = item(QStringLiteral("mainMenuPage"));
    QQuickItem* list = item(QStringLiteral("menuPageList"));
    ASSERT_NE(page, nullptr);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(dud::core::testing::standsStill(list));
    // The menu is longer than the page: it scrolls.
    ASSERT_GT(list->property("contentHeight").toDouble(), list->height());
    const QRectF pageRect = page->mapRectToScene(page->boundingRect());
    const QRectF listRect = list->mapRectToScene(list->boundingRect());
    const QRect title =
        QRectF(pageRect.x(), pageRect.y(), pageRect.width(), listRect.y() - pageRect.y()).toRect();
    const QImage before = window->grabWindow().copy(title);

    // The menu dragged up with the mouse, as a hand flicks it, by some of its rows.
    const QPoint from = list->mapToScene(QPointF(8, list->height() - 40)).toPoint();
    QTest::mouseMove(window, from);
    QTest::mousePress(window, Qt::LeftButton, {}, from);
    const int steps = 12;
    for (int step = 1; step <= steps; ++step) {
        QTest::mouseMove(window, from - QPoint(0, 300 * step / steps));
        ASSERT_TRUE(dud::core::testing::nextFrame(window));
    }
    QTest::mouseRelease(window, Qt::LeftButton, {}, from - QPoint(0, 300));
    ASSERT_TRUE(waitFor([&] { return list->property("contentY").toDouble() > 100; }))
        << list->property("contentY").toDouble();
    ASSERT_TRUE(dud::core::testing::standsStill(list));
    ASSERT_TRUE(waitFor([&] { return !list->property("moving").toBool(); }));
    ASSERT_TRUE(dud::core::testing::nextFrame(window));
    // The items are drawn inside the list only, below the title.
    EXPECT_TRUE(list->clip());
    EXPECT_GE(listRect.y(), title.bottom());
    const QImage after = window->grabWindow().copy(title);
    keepPicture(window, QStringLiteral("saverecall-scrolled"));
    EXPECT_TRUE(before == after) << "the scrolled items show over the title";
}

} // namespace
