// Every popup and dialog of the program shown in a real window beside the main window on the
// simulated analyzer: each opens at a size that holds its content and takes a click on one of its
// controls. The trace table's split with the chart dragged with the mouse, the report errors and
// the side menu's title, clicked as the user does.
#include "sidemenus_fixture.h"

#include <dud/core/channels/measurement.h>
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
#include <dud/core/markers/markercollection.h>
#include <dud/core/notifications/notificationcenter.h>
#include <dud/core/traces/itrace.h>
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
#include <QSignalSpy>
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

namespace {

// The popups the main window's clicks open, closed with Escape as the user does.
class EscapedPopups : public Popups
{
protected:
    // The popup shown in the main window's overlay (a menu, a dialog, a list) whose object name is
    // `name`, or that holds a visible item of that name; null when none shows.
    QObject* overlayPopup(const QString& name) const
    {
        for (QQuickItem* shownItem : dud::core::testing::shownPopupItems(window)) {
            QObject* popup = shownItem->parent();
            if (!popup)
                continue;
            QList<QQuickItem*> named;
            collect(shownItem, name, named);
            const bool holds =
                std::any_of(named.cbegin(), named.cend(), [](QQuickItem* i) { return i->isVisible(); });
            if (popup->objectName() == name || holds)
                return popup;
        }
        return nullptr;
    }

    // Whether a popup other than a tool tip (which the pointer resting on a button shows) is shown
    // in the main window, or on its way in or out.
    bool showsAPopupBesidesTips() const
    {
        const QList<QQuickItem*> shownItems = dud::core::testing::shownPopupItems(window);
        return std::any_of(shownItems.cbegin(), shownItems.cend(), [](QQuickItem* shownItem) {
            return !shownItem->parent() || !shownItem->parent()->inherits("QQuickToolTip");
        });
    }

    // The keyboard goes back to the main window once its popup window has gone, as the desktop
    // gives it back; the offscreen desktop is asked for it.
    bool mainWindowHasTheKeys()
    {
        if (QGuiApplication::focusWindow() != window)
            window->requestActivate();
        return waitFor([&] { return QGuiApplication::focusWindow() == window; });
    }

    // Escape pressed where the keyboard is.
    static void pressEscape()
    {
        QWindow* keys = QGuiApplication::focusWindow();
        ASSERT_NE(keys, nullptr) << "no window has the keyboard";
        QTest::keyClick(keys, Qt::Key_Escape);
    }

    // The items of the name in the main window, from the top of the window down.
    QList<QQuickItem*> sortedItems(const QString& name) const
    {
        QList<QQuickItem*> found = items(name);
        std::sort(found.begin(), found.end(), [](QQuickItem* a, QQuickItem* b) {
            return a->mapToScene({0, 0}).y() < b->mapToScene({0, 0}).y();
        });
        return found;
    }

    static QString joined(const QVariantList& values)
    {
        QStringList texts;
        for (const QVariant& value : values)
            texts << value.toString();
        return texts.join(QLatin1Char(' '));
    }
};

// Each popup reached by clicks in the main window, a window of its own or one in the window's
// overlay, closes with Escape and applies nothing: what its controls set stays as it was, a
// dialog's typed text is dropped, and nothing else happens in the main window meanwhile: the
// sweeps go on uninterrupted and no popup is left showing there.
TEST_F(EscapedPopups, EscapeClosesEachPopupAndAppliesNothing)
{
    startAtSize();
    TraceController* traces = channel()->traceController();
    // Two traces (a preset would leave one) and a marker on the active one, by the action bar.
    clickNamed(QStringLiteral("addTraceBarButton"));
    ASSERT_TRUE(waitFor(
        [&] { return traces->traces()->size() == 2 && items(QStringLiteral("traceRow")).size() == 2; }));
    clickNamed(QStringLiteral("addMarkerBarButton"));
    ASSERT_TRUE(waitFor([&] { return !items(QStringLiteral("markerGlyph")).isEmpty(); }));
    // The ports' powers apart, so that the power settings can be opened.
    openMenu("channelMenuEntry", QStringLiteral("coupledSwitch"));
    QObject* power = nullptr;
    for (QQuickItem* up = item(QStringLiteral("coupledSwitch")); up && !power; up = up->parentItem())
        if (up->metaObject()->indexOfProperty("powerSettingsPopup") >= 0)
            power = up->property("power").value<QObject*>();
    ASSERT_NE(power, nullptr);
    if (power->property("portCoupled").toBool()) {
        QQuickItem* no =
            dud::core::testing::firstShownWithText(item(QStringLiteral("coupledSwitch")), QStringLiteral("No"));
        ASSERT_NE(no, nullptr);
        click(no);
        ASSERT_TRUE(waitFor([&] { return !power->property("portCoupled").toBool(); }));
    }

    const auto rightClick = [&](const QString& name) {
        QQuickItem* target = nullptr;
        ASSERT_TRUE(waitFor([&] { return (target = item(name)) != nullptr; })) << name.toStdString();
        click(target, Qt::RightButton);
    };
    // A menu's entry clicked once the menu has come in.
    const auto fromMenu = [&](const QString& entry) {
        ASSERT_TRUE(dud::core::testing::popupsOpened(window));
        clickNamed(entry);
    };

    const auto colours = [&] {
        QStringList shown;
        for (TraceView* trace : *traces->traces())
            shown << QString::number(trace->palette()->colorIndex()) + ' ' + trace->color().name();
        return shown.join(QLatin1String(", "));
    };
    const auto markerCounts = [&] {
        QStringList counts;
        for (TraceView* trace : *traces->traces())
            counts << QString::number(trace->markers()->size());
        return counts.join(' ');
    };
    const auto traceNames = [&] {
        QStringList names;
        for (TraceView* trace : *traces->traces())
            names << trace->name() + ':' + trace->dataTrace()->traceType().traceName();
        return names.join(' ');
    };

    struct Row
    {
        const char* what;
        std::function<void()> open;     // the clicks that open the popup
        QString window;                 // the popup's own window, by object name; or
        QString overlay;                // the popup in the main window's overlay, by its name or a control's
        std::function<QString()> state; // what the popup sets, unchanged by the Escape
        std::function<void()> edit = nullptr; // what is done in the popup before the Escape
    };
    const QList<Row> rows = {
        {"the trace table's colour picker",
         [&] { click(sortedItems(QStringLiteral("traceColorSquare")).first()); }, "traceColorPicker", "",
         colours},
        {"the trace table's measurement type",
         [&] { click(sortedItems(QStringLiteral("traceMeasurement")).first()); }, "measuringTypePopup", "",
         traceNames},
        {"the Trace menu's measurement type",
         [&] {
             openMenu("traceMenuEntry", QStringLiteral("traceMenu"));
             clickNamed(QStringLiteral("measurementLabel"));
         },
         "measuringTypePopup", "", traceNames},
        {"Display: allocate diagrams",
         [&] {
             openMenu("displayMenuEntry", QStringLiteral("displayMenu"));
             clickNamed(QStringLiteral("allocateDiagramsButton"));
         },
         "allocateDiagramsPopup", "",
         [&] {
             return QStringLiteral("%1 %2")
                 .arg(diagrams()->diagrams()->size())
                 .arg(int(diagrams()->layoutType()));
         }},
        {"Display: allocate channels",
         [&] {
             openMenu("displayMenuEntry", QStringLiteral("displayMenu"));
             clickNamed(QStringLiteral("allocateChannelsButton"));
         },
         "allocateChannelsPopup", "",
         [&] {
             return QStringLiteral("%1 %2")
                 .arg(channels()->channels()->size())
                 .arg(int(channels()->layoutType()));
         }},
        {"Display: add traces",
         [&] {
             openMenu("displayMenuEntry", QStringLiteral("displayMenu"));
             clickNamed(QStringLiteral("addTracesButton"));
         },
         "addTracesPopup", "", traceNames},
        {"Channel: the power settings",
         [&] {
             openMenu("channelMenuEntry", QStringLiteral("editPowerButton"));
             clickNamed(QStringLiteral("editPowerButton"));
         },
         "powerSettingsPopup", "", [&] { return joined(power->property("portPowers").toList()); }},
        {"Channel: the IF bandwidth's list (right click)",
         [&] {
             openMenu("channelMenuEntry", QStringLiteral("ifbwInput"));
             rightClick(QStringLiteral("ifbwInput"));
         },
         "", "ifbwGridPopup",
         [&] {
             return text(QStringLiteral("ifbwInput")) + ' ' +
                    item(QStringLiteral("ifbwInput"))->property("value").toString();
         }},
        {"Channel: the start's step size (right click, \"Step Size...\")",
         [&] {
             openMenu("channelMenuEntry", QStringLiteral("startInput"));
             rightClick(QStringLiteral("startInput"));
             fromMenu(QStringLiteral("stepSizeMenuItem"));
         },
         "", "stepModeSwitch",
         [&] {
             QObject* step = item(QStringLiteral("startInput"))->property("stepSetting").value<QObject*>();
             return step ? step->property("automatic").toString() + ' ' + step->property("step").toString()
                         : QStringLiteral("none");
         }},
        {"the channel's menu (right click on its header)",
         [&] { rightClick(QStringLiteral("channelNameLabel")); }, "", "editLabelItem",
         [&] {
             return text(QStringLiteral("channelNameLabel")) + ' ' +
                    QString::number(channels()->channels()->size());
         }},
        {"the channel's label, typed and not taken",
         [&] {
             rightClick(QStringLiteral("channelNameLabel"));
             fromMenu(QStringLiteral("editLabelItem"));
         },
         "", "labelTextArea", [&] { return text(QStringLiteral("channelNameLabel")); },
         [&] {
             QQuickItem* area = item(QStringLiteral("labelTextArea"));
             ASSERT_TRUE(waitFor([&] { return area->hasActiveFocus(); }));
             for (const char key : {'E', 's', 'c', 'a', 'p', 'e', 'd'})
                 QTest::keyClick(window, key);
             ASSERT_TRUE(waitFor(
                 [&] { return area->property("text").toString().contains(QStringLiteral("Escaped")); }));
         }},
        {"the marker's menu (right click on it)",
         [&] { click(items(QStringLiteral("markerGlyph")).first(), Qt::RightButton); }, "",
         "markerContextMenu", markerCounts},
        {"the action bar's reports", [&] { clickNamed(QStringLiteral("reportsBarButton")); }, "",
         "reportsMenu", [&] { return QString(); }},
        {"the notifications (the bell)", [&] { clickNamed(QStringLiteral("notificationBell")); }, "",
         "notificationPanel", [&] { return QString(); }},
        {"the action bar's preset", [&] { clickNamed(QStringLiteral("presetBarButton")); }, "",
         "barPresetDialog", traceNames},
    };

    QSignalSpy swept(channel()->measurement(), &Measurement::finished);
    QSignalSpy interrupted(channel()->measurement(), &Measurement::interrupted);
    ASSERT_TRUE(waitFor([&] { return swept.count() > 0; })) << "the analyzer does not sweep";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(mainWindowHasTheKeys());
        ASSERT_TRUE(dud::core::testing::popupsAtRest(window));
        ASSERT_FALSE(showsAPopupBesidesTips()) << "a popup of the row before is left";
        const QString before = row.state();
        row.open();
        QQuickWindow* own = nullptr;
        QObject* popup = nullptr;
        if (!row.window.isEmpty()) {
            ASSERT_TRUE(
                waitFor([&] { return (own = shownWindow(row.window)) != nullptr && own->isExposed(); }));
            ASSERT_TRUE(dud::core::testing::nextFrame(own));
            // The popup has the keyboard: the desktop gives it to a window shown.
            ASSERT_TRUE(waitFor([&] { return QGuiApplication::focusWindow() == own; }))
                << "the keys go to "
                << (QGuiApplication::focusWindow()
                        ? QGuiApplication::focusWindow()->objectName().toStdString()
                        : std::string("no window"));
        } else {
            ASSERT_TRUE(waitFor([&] { return (popup = overlayPopup(row.overlay)) != nullptr; }));
            ASSERT_TRUE(waitFor([&] { return popup->property("opened").toBool(); }));
            ASSERT_EQ(QGuiApplication::focusWindow(), window);
        }
        if (row.edit) {
            ASSERT_NO_FATAL_FAILURE(row.edit());
        }
        const qsizetype sweepsAtEscape = swept.count();
        const qsizetype interruptionsAtEscape = interrupted.count();
        ASSERT_NO_FATAL_FAILURE(pressEscape());
        if (own) {
            EXPECT_TRUE(waitFor([&] { return !own->isVisible(); })) << "Escape left the popup open";
        } else {
            EXPECT_TRUE(waitFor([&] { return overlayPopup(row.overlay) == nullptr; }))
                << "Escape left the popup open";
        }
        ASSERT_TRUE(dud::core::testing::popupsAtRest(window));
        EXPECT_FALSE(showsAPopupBesidesTips()) << "a popup shows in the main window";
        EXPECT_EQ(row.state().toStdString(), before.toStdString()) << "Escape applied something";
        // The sweeps go on, none stopped by the key.
        EXPECT_TRUE(waitFor([&] { return swept.count() > sweepsAtEscape; })) << "no sweep after the Escape";
        EXPECT_EQ(interrupted.count(), interruptionsAtEscape) << "the Escape stopped a sweep";
        EXPECT_EQ(row.state().toStdString(), before.toStdString());
        if (own && own->isVisible())
            own->close();
        if (!own && overlayPopup(row.overlay))
            QMetaObject::invokeMethod(overlayPopup(row.overlay), "close");
    }
}

// Escape in a popup goes first to the control that takes it: the open drop-down list of the
// measurement-type popup closes alone, a spin box being typed in leaves its edit mode taking the
// number as Return does; the next Escape closes the popup.
TEST_F(EscapedPopups, EscapeGoesFirstToTheControlThatTakesIt)
{
    startAtSize();
    TraceView* trace = channel()->traceController()->activeTrace();
    ASSERT_NE(trace, nullptr);
    const auto measured = [&] { return trace->dataTrace()->traceType().traceName(); };
    const QString type = measured();

    // The measurement type's conversion list, opened by a click on its box.
    openMenu("traceMenuEntry", QStringLiteral("traceMenu"));
    clickNamed(QStringLiteral("measurementLabel"));
    QQuickWindow* popup = nullptr;
    ASSERT_TRUE(
        waitFor([&] { return (popup = shownWindow(QStringLiteral("measuringTypePopup"))) != nullptr; }));
    ASSERT_TRUE(waitFor([&] { return QGuiApplication::focusWindow() == popup; }));
    QQuickItem* combo = nullptr;
    ASSERT_TRUE(waitFor([&] { return (combo = item(QStringLiteral("conversionComboBox"))) != nullptr; }));
    ASSERT_TRUE(dud::core::testing::standsStill(combo));
    const QString conversion = combo->property("currentText").toString();
    click(combo);
    QObject* list = combo->property("popup").value<QObject*>();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(waitFor([&] { return list->property("opened").toBool(); }));
    ASSERT_NO_FATAL_FAILURE(pressEscape());
    EXPECT_TRUE(waitFor([&] { return !list->property("visible").toBool(); })) << "the list stays open";
    ASSERT_TRUE(dud::core::testing::nextFrame(popup));
    EXPECT_TRUE(popup->isVisible()) << "the Escape of the list closed the popup too";
    EXPECT_EQ(combo->property("currentText").toString(), conversion);
    EXPECT_EQ(measured(), type);
    ASSERT_NO_FATAL_FAILURE(pressEscape());
    EXPECT_TRUE(waitFor([&] { return !popup->isVisible(); }));

    // The diagrams' count typed in the allocation popup.
    if (QGuiApplication::focusWindow() != window)
        window->requestActivate();
    ASSERT_TRUE(waitFor([&] { return QGuiApplication::focusWindow() == window; }));
    openMenu("displayMenuEntry", QStringLiteral("displayMenu"));
    clickNamed(QStringLiteral("allocateDiagramsButton"));
    ASSERT_TRUE(
        waitFor([&] { return (popup = shownWindow(QStringLiteral("allocateDiagramsPopup"))) != nullptr; }));
    ASSERT_TRUE(waitFor([&] { return QGuiApplication::focusWindow() == popup; }));
    QQuickItem* count = control(popup, QStringLiteral("diagramCountSpinBox"));
    ASSERT_NE(count, nullptr);
    click(count);
    ASSERT_TRUE(waitFor([&] { return count->property("editMode").toBool(); }));
    QTest::keyClick(popup, Qt::Key_Backspace);
    QTest::keyClick(popup, '3');
    ASSERT_NO_FATAL_FAILURE(pressEscape());
    EXPECT_TRUE(waitFor([&] { return !count->property("editMode").toBool(); }));
    EXPECT_TRUE(waitFor([&] { return diagrams()->diagrams()->size() == 3; }))
        << diagrams()->diagrams()->size();
    ASSERT_TRUE(dud::core::testing::nextFrame(popup));
    EXPECT_TRUE(popup->isVisible()) << "the spin box's Escape closed the popup too";
    ASSERT_NO_FATAL_FAILURE(pressEscape());
    EXPECT_TRUE(waitFor([&] { return !popup->isVisible(); }));
    EXPECT_EQ(diagrams()->diagrams()->size(), 3);
}

// The action bar's reports menu opens below its button wherever the button is clicked, its icon
// left in sight, and lies whole in the window; the button's tip goes while the menu shows.
TEST_F(EscapedPopups, ReportsMenuOpensBelowItsButton)
{
    startAtSize();
    QQuickItem* button = item(QStringLiteral("reportsBarButton"));
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(dud::core::testing::standsStill(button));
    const QRectF buttonBox = button->mapRectToScene(button->boundingRect());
    // The offscreen platform offers no hover effects; a desktop's do, and show the button's tip.
    button->setProperty("hoverEnabled", true);
    // Where on the button the click lands, in parts of its size.
    const QPointF clicks[] = {{0.5, 0.5}, {0.1, 0.1}, {0.9, 0.9}, {0.9, 0.2}};
    for (const QPointF& at : clicks) {
        SCOPED_TRACE(::testing::Message() << at.x() << "," << at.y());
        ASSERT_TRUE(mainWindowHasTheKeys());
        const QPoint point =
            button->mapToScene(QPointF(button->width() * at.x(), button->height() * at.y())).toPoint();
        QTest::mouseMove(window, point);
        ASSERT_TRUE(waitFor([&] { return button->property("tipShown").toBool(); })) << "no tip on hovering";
        QTest::mouseClick(window, Qt::LeftButton, {}, point);
        QObject* menu = nullptr;
        ASSERT_TRUE(waitFor([&] { return (menu = overlayPopup(QStringLiteral("reportsMenu"))) != nullptr; }));
        ASSERT_TRUE(waitFor([&] { return menu->property("opened").toBool(); }));
        EXPECT_TRUE(waitFor([&] { return !button->property("tipShown").toBool(); }))
            << "the tip stays under the open menu";
        auto* content = menu->property("contentItem").value<QQuickItem*>();
        ASSERT_NE(content, nullptr);
        QQuickItem* box = content->parentItem();
        ASSERT_TRUE(dud::core::testing::standsStill(box));
        const QRectF menuBox = box->mapRectToScene(box->boundingRect());
        EXPECT_FALSE(menuBox.intersects(buttonBox.adjusted(0.5, 0.5, -0.5, -0.5)))
            << "the menu at " << menuBox.x() << "," << menuBox.y() << " " << menuBox.width() << "x"
            << menuBox.height() << " covers the button at " << buttonBox.x() << "," << buttonBox.y() << " "
            << buttonBox.width() << "x" << buttonBox.height();
        // Below the button, at its left edge, close by.
        EXPECT_GE(menuBox.top(), buttonBox.bottom() - 0.5);
        EXPECT_LE(menuBox.top(), buttonBox.bottom() + 8);
        EXPECT_NEAR(menuBox.left(), buttonBox.left(), 1.0);
        EXPECT_TRUE(QRectF(0, 0, window->width(), window->height()).contains(menuBox))
            << "the menu leaves the window";
        keepPicture(window, QStringLiteral("reports-menu"));
        ASSERT_NO_FATAL_FAILURE(pressEscape());
        ASSERT_TRUE(waitFor([&] { return overlayPopup(QStringLiteral("reportsMenu")) == nullptr; }));
        ASSERT_TRUE(dud::core::testing::popupsAtRest(window));
    }
}

} // namespace
