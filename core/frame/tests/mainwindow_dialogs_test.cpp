// The file dialogs of the core plug-in's main window on the simulated analyzer, offscreen (and on a
// virtual X display): the save-state and report dialogs, every file dialog, the format combo box's
// list and the number fields with their units.

#include "mainwindow_fixture.h"
#include "remote/socket_error_queue.h"
#include "loggedmessages.h"
#include "remoteclient.h"

#include <dud/core/calibrationworkflow/basiccalibration.h>
#include <dud/core/calibrationworkflow/calibrationkeepers.h>
#include <dud/core/calkits/calibrationkit.h>
#include <dud/core/calkits/calibrationkitlibrary.h>
#include <dud/core/calkits/connectors.h>
#include <dud/core/calkits/connectorspecification.h>
#include <dud/core/calkits/standards.h>
#include <dud/core/calibrationworkflow/calibrationprocess.h>
#include <dud/core/calibrationworkflow/calibrationstep.h>
#include <dud/core/calibration/correctionmanager.h>
#include <dud/core/powercorrection/powercorrectionmanager.h>
#include <dud/core/channelset/channel.h>
#include <dud/core/channels/measurement.h>
#include <dud/core/channels/stimuluskeeper.h>
#include <dud/core/devices/deviceselector.h>
#include <dud/core/files/csvmanager.h>
#include <dud/core/files/portmapping.h>
#include <dud/core/files/reportmanager.h>
#include <dud/core/files/touchstonemanager.h>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <dud/core/frame/applicationsettings.h>
#include <dud/core/frame/applicationstate.h>
#include <dud/core/frame/windowgrabber.h>
#include <dud/core/frame/zadudoplugin.h>
#include <dud/core/notifications/notificationcenter.h>
#include <dud/charts/refreshpulse.h>
#include <dud/core/traces/datasourcerecord.h>
#include <dud/core/traces/memorytrace.h>
#include <dud/core/traces/statictrace.h>
#include <dud/core/traceviews/memorytracecollection.h>
#include <dud/core/traceviews/memorytracecontroller.h>
#include <dud/core/traceviews/memorytraceview.h>
#include <dud/core/traceviews/tracecollection.h>
#include <dud/core/traceviews/tracecontroller.h>
#include <dud/core/traceviews/traceview.h>
#include <dud/core/traceviews/traceviewtests.h>
#include <dud/core/stimulus/basefrequencystimulus.h>
#include <dud/core/stimulus/segmentcontroller.h>
#include <dud/core/stimulus/segmentstimulus.h>
#include <dud/core/trigger/triggercontrol.h>
#include <dud/core/trigger/triggerable.h>
#include <dud/devices/simusb/simusbfunction.h>
#include <dud/framekeeper/framekeeper.h>
#include <dud/utils/futures.h>

#include <quickwindow_support.h>
#include <state_archive.h>

#include <QAbstractItemModel>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QLocale>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace dud::core;
using MainWindow = dud::core::testing::MainWindowFixture;

using dud::core::testing::shownButtonUnder;

// The shown "Save" button of the file dialog whose name field is given.
QQuickItem* saveButtonBeside(QQuickItem* field)
{
    QQuickItem* save = nullptr;
    const std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
        if (at->inherits("QQuickAbstractButton") && at->isVisible() && at->property("text").toString() == "Save")
            save = at;
        for (QQuickItem* child : at->childItems())
            walk(child);
    };
    walk(field->parentItem());
    return save;
}

// The name typed into a file dialog's name field over what it held, as the user types it.
void typeName(QQuickWindow* window, QQuickItem* field, const QString& name)
{
    field->forceActiveFocus();
    field->setProperty("text", QString());
    for (const QChar c : name) {
        if (c.unicode() < 0x80) {
            QTest::keyClick(window, c.toLatin1());
            continue;
        }
        // A letter of no key of its own comes as its text, as a keyboard layout with it gives it.
        QTest::sendKeyEvent(QTest::Press, window, Qt::Key_unknown, QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, window, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    ASSERT_EQ(field->property("text").toString(), name);
}

// The Save State dialog offers "Save" on its accept button, not "Open".
TEST_F(MainWindow, SaveStateDialogOffersSave)
{
    start(QStringLiteral("hb6382"));
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    openMenu("saveRecallMenuEntry", QStringLiteral("saveRecallMenu"));
    QQuickItem* chooser = item(QStringLiteral("stateFileChooser"));
    ASSERT_NE(chooser, nullptr);
    chooser->setProperty("currentFolder", QUrl::fromLocalFile(folder.path()));
    click(item(QStringLiteral("saveStateButton")));
    QObject* dialog = nullptr;
    ASSERT_TRUE(waitFor([&] {
        dialog = chooser->property("dialog").value<QObject*>();
        return dialog && dialog->property("visible").toBool();
    }));
    // The dialog has come in whole once its name field stands still.
    QQuickItem* field = nullptr;
    ASSERT_TRUE(waitFor([&] { return (field = item(QStringLiteral("fileNameTextField"))) != nullptr; }));
    ASSERT_TRUE(dud::core::testing::standsStill(field));
    ASSERT_TRUE(field->isVisible());
    // The accept button beside the name field reads "Save".
    QList<QQuickItem*> buttons;
    const std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
        if (at->inherits("QQuickAbstractButton") && at->isVisible())
            buttons << at;
        for (QQuickItem* child : at->childItems())
            walk(child);
    };
    walk(field->parentItem());
    QStringList texts;
    for (QQuickItem* button : buttons)
        texts << button->property("text").toString();
    EXPECT_TRUE(texts.contains(QStringLiteral("Save"))) << texts.join(' ').toStdString();
    EXPECT_FALSE(texts.contains(QStringLiteral("Open"))) << texts.join(' ').toStdString();
    dud::test::saveScreenshot(window, "mainwindow", "save-state-dialog");
    // No name chosen yet: the dialog offers none, not its extension as a name.
    EXPECT_TRUE(dud::core::testing::nextFrame(window));
    EXPECT_EQ(field->property("text").toString(), QString());

    // A name typed and Return pressed in the field saves, as the button does.
    ASSERT_NO_FATAL_FAILURE(typeName(window, field, QStringLiteral("returned")));
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_TRUE(waitFor([&] { return !dialog->property("visible").toBool(); }));
    EXPECT_TRUE(waitFor([&] { return QFileInfo(folder.filePath(QStringLiteral("returned.sta"))).size() > 0; }))
        << QDir(folder.path()).entryList().join(' ').toStdString();
}

// Save/Recall -> Report: the format list names its five formats; the default format, "MS Template",
// writes a report on a fresh install from the template that ships with the program (the analyzer's
// model and serial number and the workspace's picture in place of its placeholders); in the file
// chooser a typed name is enough for Save, and the name takes the filter's suffix.
TEST_F(MainWindow, ReportFormatsAreNamedAndTheDefaultFormatWritesAReport)
{
    start(QStringLiteral("hb6382"));
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    openMenu("saveRecallMenuEntry", QStringLiteral("saveRecallMenu"));
    QQuickItem* combo = item(QStringLiteral("reportTypeComboBox"));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->property("displayText").toString(), QStringLiteral("MS Template"));
    click(combo);
    QStringList names;
    ASSERT_TRUE(waitFor([&] {
        names.clear();
        for (QQuickItem* entry : items(QStringLiteral("comboBoxEntry")))
            if (entry->isVisible() && entry->height() > 0)
                names << entry->property("text").toString();
        return names.size() == 5;
    })) << names.join('|').toStdString();
    EXPECT_EQ(names, (QStringList{"MS Word", "MS Template", "Image Viewer", "Image", "Printer"}));
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return !combo->property("popupIsOpen").toBool(); }));
    ASSERT_EQ(plugin->reportManager()->reportType(), ReportManager::ReportType::Template);

    QQuickItem* chooser = item(QStringLiteral("reportFileChooser"));
    ASSERT_NE(chooser, nullptr);
    {
        QFile earlier(folder.filePath(QStringLiteral("earlier.docx")));
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    }
    chooser->setProperty("currentFolder", QUrl::fromLocalFile(folder.path()));
    click(item(QStringLiteral("saveReportButton")));
    QObject* dialog = nullptr;
    QQuickItem* field = nullptr;
    ASSERT_TRUE(waitFor([&] {
        dialog = chooser->property("dialog").value<QObject*>();
        field = item(QStringLiteral("fileNameTextField"));
        return dialog && dialog->property("visible").toBool() && field && field->isVisible() && field->width() > 0;
    }));
    QQuickItem* save = saveButtonBeside(field);
    ASSERT_NE(save, nullptr);
    ASSERT_NO_FATAL_FAILURE(typeName(window, field, QStringLiteral("word1")));
    ASSERT_TRUE(waitFor([&] { return save->isEnabled(); })) << "Save stays disabled after a name is typed";
    dud::test::saveScreenshot(window, "mainwindow", "report-file-chooser");
    click(save);
    const QString written = folder.filePath(QStringLiteral("word1.docx"));
    ASSERT_TRUE(waitFor([&] { return QFileInfo(written).size() > 0; }))
        << QDir(folder.path()).entryList().join(' ').toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral("word1"))));
    EXPECT_TRUE(plugin->reportManager()->errorString().isEmpty())
        << plugin->reportManager()->errorString().toStdString();
    QuaZip archive(written);
    ASSERT_TRUE(archive.open(QuaZip::mdUnzip));
    bool picture = false;
    for (const QString& name : archive.getFileNameList())
        picture = picture || name.startsWith(QLatin1String("word/media/"));
    EXPECT_TRUE(picture) << archive.getFileNameList().join(' ').toStdString();
    ASSERT_TRUE(archive.setCurrentFile(QStringLiteral("word/document.xml")));
    QuaZipFile part(&archive);
    ASSERT_TRUE(part.open(QIODevice::ReadOnly));
    const QString document = QString::fromUtf8(part.readAll());
    const auto* vna = plugin->deviceSelector()->selectedVna();
    ASSERT_NE(vna, nullptr);
    EXPECT_TRUE(document.contains(vna->modelName()));
    EXPECT_TRUE(document.contains(vna->serialNumber()));
    EXPECT_FALSE(document.contains(QStringLiteral("&lt;Model&gt;")));
    EXPECT_FALSE(document.contains(QStringLiteral("&lt;Image&gt;")));
}

// Every file dialog of the program, opened where the user opens it and closed again: the dialog
// shows (no crash, no failure message) with the keyboard in its name field (saving) or its list
// (opening), and Escape closing it chooses nothing. Runs offscreen and, as
// core_frame_mainwindow_xcb, on a virtual X display.
TEST_F(MainWindow, EveryFileDialogOpensAndCloses)
{
    start(QStringLiteral("hb6382"));
    const auto saveRecall = [&] { openMenu("saveRecallMenuEntry", QStringLiteral("saveRecallMenu")); };
    const auto limits = [&] { openMenu("limitsMenuEntry", QStringLiteral("saveLimitsButton")); };

    // The loss table window's "Recall" list, and the entry chosen in it.
    const auto lossTableRecall = [&](int entryIndex) {
        dud::windows::Framekeeper::instance().show(QStringLiteral("loss_compensations_window"));
        QQuickWindow* table = nullptr;
        ASSERT_TRUE(waitFor([&] { return (table = shownWindowWith("lossCompensations")) != nullptr; }));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(table));
        QQuickItem* recall = nullptr;
        ASSERT_TRUE(waitFor([&] { return (recall = findIn(table, QStringLiteral("recall"))) != nullptr; }));
        QObject* popup = recall->property("popup").value<QObject*>();
        ASSERT_NE(popup, nullptr);
        // The list closed by the previous recall may still be leaving (its exit transition runs on
        // a loaded machine while the window is closed and shown again): a click then would close it
        // instead of opening it.
        ASSERT_TRUE(waitFor([&] { return !popup->property("visible").toBool(); }));
        click(recall);
        ASSERT_TRUE(waitFor([&] { return popup->property("opened").toBool(); }));
        const QString wanted = entryIndex == 0 ? QStringLiteral("Recall .lct") : QStringLiteral("Recall .s2p...");
        QQuickItem* entry = nullptr;
        const std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
            if (!entry && at->property("text").toString() == wanted && at->isVisible() && at->height() > 0)
                entry = at;
            for (QQuickItem* child : at->childItems())
                walk(child);
        };
        // The list's entries are laid out once it has opened.
        ASSERT_TRUE(waitFor([&] {
            walk(popup->property("contentItem").value<QQuickItem*>());
            return entry != nullptr;
        })) << wanted.toStdString();
        click(entry);
    };

    // The action bar's report menu, and its entry of that text clicked.
    const auto barReport = [&](const QString& wanted) {
        click(item(QStringLiteral("reportsBarButton")));
        QQuickItem* entry = nullptr;
        ASSERT_TRUE(waitFor([&] {
            entry = shownButtonUnder(window->contentItem(), wanted);
            return entry != nullptr && dud::core::testing::standsStill(entry, 1000);
        })) << wanted.toStdString();
        click(entry);
    };

    struct Case
    {
        const char* name;
        std::function<void()> open;
        const char* chooser;
        const char* windowProperty; // the window that holds the chooser; null: the main window
        const char* leftOpen = nullptr; // a popup the case leaves open, closed after the dialog
        const char* title = nullptr; // the title the dialog shows
    };
    const Case cases[] = {
        {"save state", [&] { saveRecall(); click(item(QStringLiteral("saveStateButton"))); }, "stateFileChooser",
         nullptr, nullptr, "Save state to file"},
        {"recall state", [&] { saveRecall(); click(item(QStringLiteral("recallStateButton"))); },
         "stateFileChooser", nullptr, nullptr, "Select state file to recall"},
        {"save Touchstone",
         [&] {
             saveRecall();
             throughSaveRecallPopup("saveTouchstoneButton", "touchstoneSaveDialog", "touchstoneSaveButton");
         },
         "touchstoneFileChooser", nullptr, nullptr, "Save Data to Touchstone file"},
        {"recall Touchstone", [&] { saveRecall(); click(item(QStringLiteral("recallTouchstoneButton"))); },
         "touchstoneFileChooser", nullptr, nullptr, "Recall Data from Touchstone file"},
        {"save CSV",
         [&] {
             saveRecall();
             throughSaveRecallPopup("saveCsvButton", "csvSaveDialog", "csvSaveButton");
         },
         "csvFileChooser", nullptr, nullptr, "Save Data to .CSV file"},
        {"save report", [&] { saveRecall(); click(item(QStringLiteral("saveReportButton"))); }, "reportFileChooser",
         nullptr, nullptr, "Save report as docx"},
        {"save report as image",
         [&] {
             saveRecall();
             ASSERT_NO_FATAL_FAILURE(chooseEntry("reportTypeComboBox", QStringLiteral("Image")));
             click(item(QStringLiteral("saveReportButton")));
         },
         "reportFileChooser", nullptr, nullptr, "Save report as image"},
        {"save report as Word document",
         [&] {
             saveRecall();
             ASSERT_NO_FATAL_FAILURE(chooseEntry("reportTypeComboBox", QStringLiteral("MS Word")));
             click(item(QStringLiteral("saveReportButton")));
         },
         "reportFileChooser", nullptr, nullptr, "Save report as docx"},
        {"save charts as image", [&] { barReport(QStringLiteral("Save charts as image")); }, "reportBarFileChooser",
         nullptr, nullptr, "Save charts as image"},
        {"save charts as docx", [&] { barReport(QStringLiteral("Save charts as docx")); }, "reportBarFileChooser",
         nullptr, nullptr, "Save charts as docx"},
        {"report template",
         [&] {
             saveRecall();
             click(item(QStringLiteral("reportSettingsButton")));
             ASSERT_TRUE(waitFor([&] {
                 QQuickItem* row = item(QStringLiteral("templateRow"));
                 return row && row->isVisible() && row->window();
             }));
             // The dialog has grown in (its enter transition, slow on a loaded machine) once it is
             // opened: only then does the row stand where the click aims.
             ASSERT_TRUE(waitFor([&] {
                 for (QQuickItem* at : items(QStringLiteral("saveRecallMenu"))) {
                     if (QObject* dialog = at->findChild<QObject*>(QStringLiteral("reportSettingsDialog")))
                         return dialog->property("opened").toBool();
                 }
                 return false;
             }));
             click(item(QStringLiteral("templateRow")));
         },
         "templateChooser", nullptr, "reportSettingsDialog", "Select report template"},
        {"save limit table", [&] { limits(); click(item(QStringLiteral("saveLimitsButton"))); }, "limitChooser",
         nullptr, nullptr, "Save Limit Table"},
        {"recall limit table", [&] { limits(); click(item(QStringLiteral("recallLimitsButton"))); },
         "limitChooser", nullptr, nullptr, "Recall Limit Table"},
        {"save ripple table", [&] { limits(); click(item(QStringLiteral("saveRipplesButton"))); },
         "rippleChooser", nullptr, nullptr, "Save Ripple Table"},
        {"recall ripple table", [&] { limits(); click(item(QStringLiteral("recallRipplesButton"))); },
         "rippleChooser", nullptr, nullptr, "Recall Ripple Table"},
        {"load kit",
         [&] {
             QQuickWindow* kits = nullptr;
             ASSERT_NO_FATAL_FAILURE(openKitLibrary(kits));
             QQuickItem* recall = nullptr;
             ASSERT_TRUE(waitFor([&] { return (recall = findIn(kits, QStringLiteral("recallKit"))) != nullptr; }));
             click(recall);
         },
         "kitLoadChooser", "kitsLibrary", nullptr, "Load Calibration Kit"},
        {"save kit",
         [&] {
             QQuickWindow* kits = nullptr;
             ASSERT_NO_FATAL_FAILURE(openKitLibrary(kits));
             // The row menu of the first kit, opened by a right click on its row.
             QQuickItem* row = nullptr;
             ASSERT_NO_FATAL_FAILURE(waitForRow(
                 kits, QStringLiteral("kitTable"),
                 [](QQuickItem* at) { return at->objectName().startsWith(QLatin1String("kitRow_")); }, row));
             click(row, Qt::RightButton);
             QQuickItem* save = nullptr;
             ASSERT_TRUE(waitFor([&] {
                 save = findIn(kits, QStringLiteral("saveKitToFile"));
                 return save && save->isVisible() && save->width() > 0;
             }));
             // The menu has grown in once it is opened: only then does the entry stand where the
             // click aims.
             QObject* menu = save->property("menu").value<QObject*>();
             ASSERT_NE(menu, nullptr);
             ASSERT_TRUE(waitFor([&] { return menu->property("opened").toBool(); }));
             click(save);
         },
         "kitSaveChooser", "kitsLibrary", nullptr, "Save Calibration Kit"},
        {"recall loss table", [&] { lossTableRecall(0); }, "lossTableRecallChooser", "lossCompensations", nullptr,
         "Recall Loss Table"},
        {"recall loss table from Touchstone", [&] { lossTableRecall(1); }, "lossTableTouchstoneChooser",
         "lossCompensations", nullptr, "Recall Loss Table from Touchstone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.open();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        QQuickWindow* holder = c.windowProperty ? shownWindowWith(c.windowProperty) : window;
        ASSERT_NE(holder, nullptr);
        QQuickItem* chooser = findIn(holder, QLatin1String(c.chooser));
        ASSERT_NE(chooser, nullptr);
        QObject* dialog = nullptr;
        ASSERT_TRUE(waitFor([&] {
            dialog = chooser->property("dialog").value<QObject*>();
            return dialog && dialog->property("visible").toBool();
        })) << chooser->property("errorString").toString().toStdString() << " dialog " << (dialog != nullptr);
        EXPECT_EQ(chooser->property("errorString").toString(), QString());
        EXPECT_EQ(findIn(holder, QStringLiteral("fileChooserFailure")), nullptr);
        // The dialog shows its title whole above its folders.
        ASSERT_NE(c.title, nullptr);
        QQuickItem* title = nullptr;
        EXPECT_TRUE(waitFor([&] {
            title = nullptr;
            QList<QQuickItem*> labels;
            collect(holder->contentItem(), QStringLiteral("dialogTitleBarLabel"), labels);
            for (QQuickItem* label : labels)
                if (label->isVisible())
                    title = label;
            return title && title->width() > 0 &&
                   title->property("text").toString() == QLatin1String(c.title);
        })) << "the dialog's title shows \"" << (title ? title->property("text").toString().toStdString() : "")
            << "\" (" << (title && title->isVisible() ? "shown" : "hidden") << "), not \"" << c.title << "\"";
        if (title) {
            EXPECT_FALSE(title->property("truncated").toBool()) << c.title;
            EXPECT_LE(title->property("contentWidth").toDouble(), title->width() + 0.5) << c.title;
            EXPECT_GT(title->height(), 0);
        }

        // Once the dialog has come in and what opened it has gone, the keyboard is in the dialog:
        // a save dialog's name field takes a name typed at once, in place of the name offered; an
        // open dialog's list has it.
        ASSERT_TRUE(dud::core::testing::popupsOpened(holder));
        ASSERT_TRUE(dud::core::testing::popupsAtRest(holder));
        QList<QQuickItem*> nameFields;
        collect(holder->contentItem(), QStringLiteral("fileNameTextField"), nameFields);
        QQuickItem* nameField = nullptr;
        for (QQuickItem* candidate : nameFields)
            if (candidate->isVisible())
                nameField = candidate;
        const auto keyboardIn = [&](const QString& name) {
            for (QQuickItem* at = holder->activeFocusItem(); at; at = at->parentItem())
                if (at->objectName() == name)
                    return true;
            return false;
        };
        const QString shownFolder = dialog->property("currentFolder").toUrl().toLocalFile();
        const QStringList before = QDir(shownFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        if (nameField) {
            EXPECT_TRUE(waitFor([&] { return holder->activeFocusItem() == nameField; }, 5000))
                << "the keyboard is in "
                << (holder->activeFocusItem() ? holder->activeFocusItem()->metaObject()->className() : "no item");
            QTest::keyClick(holder, Qt::Key_Q);
            EXPECT_EQ(nameField->property("text").toString(), QStringLiteral("q"));
        } else {
            EXPECT_TRUE(waitFor([&] { return keyboardIn(QStringLiteral("fileDialogListView")); }, 5000))
                << "the keyboard is in "
                << (holder->activeFocusItem() ? holder->activeFocusItem()->metaObject()->className() : "no item");
        }

        // Escape closes it and chooses nothing (a name typed is not saved); the program goes on.
        QTest::keyClick(holder, Qt::Key_Escape);
        if (!waitFor([&] { return !dialog->property("visible").toBool(); })) {
            ADD_FAILURE() << "Escape did not close the dialog";
            QMetaObject::invokeMethod(dialog, "reject");
            ASSERT_TRUE(waitFor([&] { return !dialog->property("visible").toBool(); }));
        }
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(QDir(shownFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        if (c.leftOpen) {
            // The loader of the popup lets it go once it is closed.
            QPointer<QObject> popup;
            for (QQuickItem* at : items(QStringLiteral("saveRecallMenu"))) {
                if ((popup = at->findChild<QObject*>(QLatin1String(c.leftOpen))))
                    break;
            }
            ASSERT_NE(popup, nullptr) << c.leftOpen;
            QTest::keyClick(holder, Qt::Key_Escape);
            if (!waitFor([&] { return !popup || !popup->property("visible").toBool(); }))
                QMetaObject::invokeMethod(popup, "close");
        }
        if (c.windowProperty)
            holder->close();
        // What the case closed has gone before the next one opens its part.
        ASSERT_TRUE(dud::core::testing::popupsAtRest(window));
        if (c.windowProperty) {
            ASSERT_TRUE(waitFor([&] { return !holder->isVisible(); }));
        }
    }
}

} // namespace

namespace {

// Opened by a click, the format combo box of the trace list draws its list: each entry of the
// list shows in a picture of the window (its label differs from what was there before).
TEST_F(MainWindow, FormatComboBoxDrawsItsList)
{
    start(QStringLiteral("hb6382"));
    QQuickItem* format = nullptr;
    ASSERT_TRUE(waitFor([&] { return (format = item(QStringLiteral("traceFormat"))) && format->isVisible(); }));
    ASSERT_TRUE(dud::core::testing::standsStill(format));
    const QImage before = window->grabWindow().convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(before.isNull());
    click(format);
    QObject* popup = format->property("popup").value<QObject*>();
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(waitFor([&] { return popup->property("opened").toBool(); }));
    auto* list = popup->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(list, nullptr);
    const int count = format->property("count").toInt();
    ASSERT_GT(count, 3);

    // The entries laid out in the list, top to bottom, that lie within the popup.
    const auto entries = [&] {
        QList<QQuickItem*> found;
        QQuickItem* content = list->property("contentItem").value<QQuickItem*>();
        if (!content)
            return found;
        const QRectF shown = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
        for (QQuickItem* child : content->childItems()) {
            const QRectF at = child->mapRectToScene(QRectF(0, 0, child->width(), child->height()));
            if (child->isVisible() && child->height() > 4 && shown.contains(at.center()) &&
                child->property("text").isValid())
                found << child;
        }
        return found;
    };
    ASSERT_TRUE(waitFor([&] { return entries().size() >= 3; }))
        << entries().size() << " list " << list->width() << "x" << list->height() << " content height "
        << list->property("contentHeight").toDouble() << " count " << list->property("count").toInt()
        << " popup " << popup->property("width").toDouble() << "x" << popup->property("height").toDouble();
    QImage after;
    // The popup grows in: the picture is taken once it shows its entries.
    const auto drawnEntries = [&] {
        after = window->grabWindow().convertToFormat(QImage::Format_RGB32);
        int drawn = 0;
        for (QQuickItem* entry : entries()) {
            const QRect at = entry->mapRectToScene(QRectF(0, 0, entry->width(), entry->height()))
                                 .toAlignedRect()
                                 .intersected(after.rect());
            int changed = 0;
            QSet<QRgb> colours;
            for (int y = at.top(); y <= at.bottom(); ++y) {
                for (int x = at.left(); x <= at.right(); ++x) {
                    changed += after.pixel(x, y) != before.pixel(x, y) ? 1 : 0;
                    colours.insert(after.pixel(x, y));
                }
            }
            // The label's glyphs: several colours and a good number of changed pixels.
            drawn += changed > at.width() * at.height() / 20 && colours.size() > 3 ? 1 : 0;
        }
        return drawn;
    };
    const bool shown = waitFor([&] { return drawnEntries() >= std::min<qsizetype>(entries().size(), 3); });
    if (!shown) {
        const QString artifacts = qEnvironmentVariable("DUD_BINARY_DIR") + "/artifacts/mainwindow";
        QDir().mkpath(artifacts);
        after.save(artifacts + "/format-combobox-open.png");
    }
    EXPECT_TRUE(shown) << "entries drawn: " << drawnEntries() << " of " << entries().size();
    // Choosing an entry with the mouse closes the list and sets the format.
    QQuickItem* phase = nullptr;
    for (QQuickItem* entry : entries()) {
        if (entry->property("text").toString() == QStringLiteral("Phase"))
            phase = entry;
    }
    ASSERT_NE(phase, nullptr);
    click(phase);
    EXPECT_TRUE(waitFor([&] { return format->property("currentText").toString() == QStringLiteral("Phase"); }));
    EXPECT_TRUE(waitFor([&] { return !popup->property("visible").toBool(); }));
}

} // namespace

namespace {

// A home of the test's own (HOME and the XDG data and settings folders in a temporary folder) while
// it lives; the one before is given back after it.
class OwnHome
{
public:
    OwnHome()
    {
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
            m_previous.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
        if (m_home.isValid())
            dud::core::testing::useHome(m_home.path());
    }
    ~OwnHome()
    {
        for (const auto& [name, value] : m_previous) {
            if (value)
                qputenv(name, *value);
            else
                qunsetenv(name);
        }
    }
    OwnHome(const OwnHome&) = delete;
    OwnHome& operator=(const OwnHome&) = delete;

    bool isSet() const { return m_home.isValid(); }

private:
    QTemporaryDir m_home;
    std::vector<std::pair<const char*, std::optional<QByteArray>>> m_previous;
};

// The main window in a home of the test's own.
class MainWindowAtHome : public MainWindow
{
protected:
    OwnHome home;
};

// The sweep fields of the channel's side menu with the keyboard: an entry a unit letter takes as it
// is typed ("2.5G") is applied at that letter, and the Return (or Enter) the user presses after it,
// at once or once the rest of the unit is typed, keeps the value and leaves the field showing it,
// out of editing, with the keyboard; the next one edits the field again, and Escape leaves it as it
// was. The channel's frequencies read over SCPI follow each entry.
TEST_F(MainWindowAtHome, AReturnAfterAnEntryTakenAtItsUnitKeepsTheValue)
{
    ASSERT_TRUE(home.isSet());
    start(QStringLiteral("hb6382"));
    dud::core::testing::RemoteClient client;
    ASSERT_TRUE(client.connectTo(plugin->automationControl()));
    openMenu("channelMenuEntry", QStringLiteral("startInput"));
    const auto shown = [](QQuickItem* field) {
        auto* input = field->property("textInputItem").value<QObject*>();
        return input ? input->property("text").toString().toStdString() : std::string();
    };
    const auto remote = [&](const char* query) {
        bool number = false;
        const QString answer = client.ask(QLatin1String(query));
        const double value = answer.toDouble(&number);
        EXPECT_TRUE(number) << query << ": " << answer.toStdString();
        return value;
    };
    struct Case
    {
        const char* field;
        const char* typed;
        Qt::Key key;
        const char* query;
        double value;
        const char* shown;
    };
    const Case cases[] = {
        {"startInput", "2.5G", Qt::Key_Return, "SENS:FREQ:STAR?", 2.5e9, "2.500000 GHz"},
        {"stopInput", "7.5GHz", Qt::Key_Return, "SENS:FREQ:STOP?", 7.5e9, "7.500000 GHz"},
        {"startInput", "750M", Qt::Key_Enter, "SENS:FREQ:STAR?", 750e6, "750.000000 MHz"},
        {"stopInput", "3 GHz", Qt::Key_Return, "SENS:FREQ:STOP?", 3e9, "3.000000 GHz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        QQuickItem* field = nullptr;
        ASSERT_TRUE(waitFor([&] {
            field = item(QLatin1String(c.field));
            return field && field->isVisible() && field->isEnabled() && dud::core::testing::standsStill(field, 1000);
        }));
        click(field);
        ASSERT_TRUE(waitFor([&] { return field->property("editMode").toBool(); }));
        for (const char* at = c.typed; *at; ++at)
            QTest::keyClick(window, *at);
        // A unit letter right after the number takes the entry; one after a space waits for Return.
        const bool taken = !QByteArray(c.typed).contains(' ');
        EXPECT_EQ(field->property("editMode").toBool(), !taken);
        QTest::keyClick(window, c.key);
        ASSERT_TRUE(waitFor([&] { return !field->property("editMode").toBool(); }));
        // The channel takes the value as its sweep allows; the field shows it then.
        EXPECT_TRUE(waitFor([&] { return field->property("value").toDouble() == c.value; }))
            << field->property("value").toDouble();
        EXPECT_FALSE(field->property("editMode").toBool());
        EXPECT_EQ(remote(c.query), c.value);
        EXPECT_EQ(shown(field), c.shown);
        EXPECT_EQ(field->property("errorText").toString(), QString());
        EXPECT_TRUE(field->hasActiveFocus());
        // The next one edits again; Escape leaves the value as it was.
        QTest::keyClick(window, c.key);
        ASSERT_TRUE(waitFor([&] { return field->property("editMode").toBool(); }));
        QTest::keyClick(window, Qt::Key_Escape);
        ASSERT_TRUE(waitFor([&] { return !field->property("editMode").toBool(); }));
        EXPECT_EQ(remote(c.query), c.value);
        EXPECT_EQ(shown(field), c.shown);
    }
}

// Number fields of the window take values typed with their units as users write them and then
// show the formatted value; text they cannot read leaves the value and says why.
TEST_F(MainWindow, NumberFieldsTakeValuesWithTheirUnits)
{
    start(QStringLiteral("hb6382"));
    QQuickItem* frequency = nullptr;
    ASSERT_TRUE(waitFor([&] {
        frequency = item(QStringLiteral("startOrCenterInput"));
        return frequency && frequency->isVisible() && frequency->isEnabled();
    }));
    // The power field of the footer: the number box inside the power view, shown while one power
    // serves every port (an earlier test may have left the ports' powers apart).
    QQuickItem* power = nullptr;
    ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("powerView")) != nullptr; }));
    if (QObject* setting = item(QStringLiteral("powerView"))->property("power").value<QObject*>())
        setting->setProperty("portCoupled", true);
    // A side page left open or a small window (the geometry an earlier run kept) leave the footer
    // no room for the power: the page is closed and the window made wide, as the user would.
    if (item(QStringLiteral("mainMenuPage"))->isVisible())
        click(item(QStringLiteral("menuPageCloseButton")));
    window->resize(std::max(window->width(), 1600), std::max(window->height(), 900));
    ASSERT_TRUE(waitFor([&] {
        QQuickItem* view = item(QStringLiteral("powerView"));
        if (!view || !view->isVisible())
            return false;
        const std::function<QQuickItem*(QQuickItem*)> box = [&](QQuickItem* at) -> QQuickItem* {
            if (at->property("valueAdapter").isValid() && at->isVisible())
                return at;
            for (QQuickItem* child : at->childItems()) {
                if (QQuickItem* found = box(child))
                    return found;
            }
            return nullptr;
        };
        power = box(view);
        return power != nullptr && power->isEnabled();
    })) << "power view " << (item(QStringLiteral("powerView")) ? item(QStringLiteral("powerView"))->isVisible() : false)
        << " field " << (power != nullptr) << " enabled " << (power ? power->isEnabled() : false) << " coupled "
        << item(QStringLiteral("powerView"))->property("power").value<QObject*>()->property("portCoupled").toBool()
        << " distribution " << item(QStringLiteral("powerView"))->property("power").value<QObject*>()->property("rangeDistribution").toBool()
        << " window " << window->width() << "x" << window->height();
    const auto shown = [](QQuickItem* field) {
        auto* input = field->property("textInputItem").value<QObject*>();
        return input ? input->property("text").toString() : QString();
    };
    const auto type = [&](QQuickItem* field, const QString& text) {
        click(field);
        ASSERT_TRUE(waitFor([&] { return field->property("editMode").toBool(); }));
        for (const QChar c : text)
            QTest::keyClick(window, c.toLatin1());
        if (field->property("editMode").toBool())
            QTest::keyClick(window, Qt::Key_Return);
        ASSERT_TRUE(waitFor([&] { return !field->property("editMode").toBool(); }));
    };

    struct Entry
    {
        const char* text;
        bool frequencyField;
        double value;
        const char* shownText; // null: only the unit is checked
    };
    const Entry entries[] = {
        {"1 GHz", true, 1e9, "1.000000 GHz"}, {"2.5GHz", true, 2.5e9, "2.500000 GHz"},
        {"1G", true, 1e9, "1.000000 GHz"},    {"2e9", true, 2e9, "2.000000 GHz"},
        {"1e9", true, 1e9, "1.000000 GHz"},   {"-10 dBm", false, -10, nullptr},
        {"-5dBm", false, -5, nullptr},
    };
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.text);
        QQuickItem* field = e.frequencyField ? frequency : power;
        type(field, QString::fromUtf8(e.text));
        EXPECT_TRUE(waitFor([&] { return std::abs(field->property("value").toDouble() - e.value) < 1e-6; }))
            << field->property("value").toDouble();
        EXPECT_EQ(field->property("errorText").toString(), QString());
        if (e.shownText)
            EXPECT_EQ(shown(field).toStdString(), e.shownText);
        else
            EXPECT_TRUE(shown(field).endsWith(QStringLiteral(" dBm"))) << shown(field).toStdString();
    }

    // Text the field cannot read: the value stays, the field shows it, and a tip says why.
    struct Refused
    {
        const char* text;
        bool frequencyField;
        const char* reason;
    };
    const Refused refused[] = {
        {"5 dBm", true, "the unit here is Hz"},
        {"-", true, "not a number"},
        {"3 Hz", false, "the unit here is dBm"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.text);
        QQuickItem* field = r.frequencyField ? frequency : power;
        const double before = field->property("value").toDouble();
        const QString beforeText = shown(field);
        type(field, QString::fromUtf8(r.text));
        EXPECT_EQ(field->property("value").toDouble(), before);
        EXPECT_EQ(shown(field).toStdString(), beforeText.toStdString());
        EXPECT_TRUE(field->property("errorText").toString().contains(QLatin1String(r.reason)))
            << field->property("errorText").toString().toStdString();
        QObject* tip = field->findChild<QObject*>(QStringLiteral("spinBoxErrorTip"));
        ASSERT_NE(tip, nullptr);
        EXPECT_TRUE(waitFor([&] { return tip->property("visible").toBool(); }));
        EXPECT_EQ(tip->property("text").toString(), field->property("errorText").toString());
    }
}


} // namespace

namespace {

// A temporary folder of the test's own made the working folder while it lives, the one before set
// again after it.
class WorkingFolder
{
public:
    WorkingFolder() : m_previous(QDir::currentPath())
    {
        m_set = m_folder.isValid() && QDir::setCurrent(m_folder.path());
    }
    ~WorkingFolder() { QDir::setCurrent(m_previous); }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

    bool isSet() const { return m_set; }
    QString path() const { return m_folder.path(); }

private:
    QTemporaryDir m_folder;
    QString m_previous;
    bool m_set = false;
};

// What has the keyboard in a shown file dialog: "field", "filters", "list", "up" (the button that
// leads to the folder above), a button's text, "row <name>" for a row of the list.
QString keyboardIn(QQuickWindow* window)
{
    QQuickItem* at = window->activeFocusItem();
    if (!at)
        return QStringLiteral("none");
    if (at->objectName() == QLatin1String("fileNameTextField"))
        return QStringLiteral("field");
    if (at->objectName() == QLatin1String("fileDialogListView"))
        return QStringLiteral("list");
    if (at->objectName().startsWith(QLatin1String("fileDialogDelegate")))
        return QStringLiteral("row ") + at->property("file").toUrl().fileName();
    if (at->inherits("QQuickComboBox"))
        return QStringLiteral("filters");
    if (at->inherits("QQuickAbstractButton") && QQmlProperty::read(at, QStringLiteral("icon.source"))
                                                    .toUrl()
                                                    .fileName()
                                                    .startsWith(QLatin1String("up-icon")))
        return QStringLiteral("up");
    if (at->inherits("QQuickAbstractButton"))
        return at->property("text").toString();
    return QString::fromLatin1(at->metaObject()->className());
}

// The save dialogs of the main window clicked through as a user does, with the window at 1280 x 800:
// the dialog, its name field, its Save button and its name filter list; the question before a file
// is replaced and its two answers.
class SaveDialogs : public MainWindow
{
protected:
    void SetUp() override
    {
        MainWindow::SetUp();
        start(QStringLiteral("hb6382"));
        window->resize(1280, 800);
        ASSERT_TRUE(folder.isValid());
    }

    // Waits for the chooser's dialog to show whole and finds its name field and Save button.
    bool shown(QQuickItem* chooser)
    {
        dialog = nullptr;
        field = nullptr;
        save = nullptr;
        const bool up = waitFor([&] {
            dialog = chooser->property("dialog").value<QObject*>();
            field = item(QStringLiteral("fileNameTextField"));
            return dialog && dialog->property("visible").toBool() && field && field->isVisible() &&
                   field->width() > 0;
        });
        if (!up || !dud::core::testing::standsStill(field))
            return false;
        save = saveButtonBeside(field);
        return save != nullptr;
    }

    // The Save/Recall menu's message dialog once it has opened; null when it does not open.
    QObject* openedMessage()
    {
        QObject* message = nullptr;
        const bool opened = waitFor([&] {
            message = item(QStringLiteral("saveRecallMenu"))->findChild<QObject*>(QStringLiteral("messageDialog"));
            return message && message->property("opened").toBool();
        });
        return opened ? message : nullptr;
    }

    // Save/Recall's report settings dialog, opened by its button in the open menu once it has grown
    // in; null when it does not open.
    QObject* openReportSettings()
    {
        click(item(QStringLiteral("reportSettingsButton")));
        QObject* settings = nullptr;
        const bool opened = waitFor([&] {
            for (QQuickItem* at : items(QStringLiteral("saveRecallMenu")))
                if ((settings = at->findChild<QObject*>(QStringLiteral("reportSettingsDialog"))))
                    return settings->property("opened").toBool();
            return false;
        });
        return opened ? settings : nullptr;
    }

    // The name the dialog offers once it has settled on it.
    QString offered(const QString& expected)
    {
        waitFor([&] { return field->property("text").toString() == expected; }, 5000);
        return field->property("text").toString();
    }

    void type(const QString& name) { typeName(window, field, name); }

    // Clicks the file of that name in the dialog's list.
    void pick(const QString& name)
    {
        QQuickItem* entry = nullptr;
        ASSERT_TRUE(waitFor([&] {
            entry = row(name);
            return entry != nullptr && dud::core::testing::standsStill(entry, 1000);
        })) << name.toStdString();
        click(entry);
        const QPointer<QQuickItem> picked(entry);
        ASSERT_TRUE(waitFor([&] { return picked && picked->property("highlighted").toBool(); }));
    }

    // Picks the name filter of that text in the dialog's list of filters.
    void pickFilter(const QString& text)
    {
        QQuickItem* combo = nullptr;
        for (QQuickItem* candidate : field->parentItem()->childItems())
            if (candidate->inherits("QQuickComboBox"))
                combo = candidate;
        ASSERT_NE(combo, nullptr);
        click(combo);
        QObject* popup = combo->property("popup").value<QObject*>();
        ASSERT_NE(popup, nullptr);
        ASSERT_TRUE(waitFor([&] { return popup->property("opened").toBool(); }));
        QQuickItem* entry = nullptr;
        // The entries of the list: the buttons below the popup's content.
        ASSERT_TRUE(waitFor([&] {
            auto* content = popup->property("contentItem").value<QQuickItem*>();
            entry = content ? shownButtonUnder(content, text) : nullptr;
            return entry != nullptr && entry->window() && dud::core::testing::standsStill(entry, 1000);
        })) << text.toStdString();
        click(entry);
        ASSERT_TRUE(waitFor([&] { return combo->property("currentText").toString() == text; }));
        ASSERT_TRUE(waitFor([&] { return !popup->property("visible").toBool(); }));
    }

    QList<QQuickItem*> overlayItems() const
    {
        QList<QQuickItem*> found;
        const std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
            found << at;
            for (QQuickItem* child : at->childItems())
                walk(child);
        };
        walk(window->contentItem());
        return found;
    }

    // Presses Save; a file that is there is asked about: true when the question came, answered
    // with Replace (replace) or Cancel.
    bool pressSave(QQuickItem* chooser, std::optional<bool> replace)
    {
        EXPECT_TRUE(waitFor([&] { return save->isEnabled(); }));
        click(save);
        return answerSave(chooser, replace);
    }

    // The save pressed (by Save or by Return): with no question expected (replace empty) waits for
    // the dialog to close and answers false; else waits for the question before a file is replaced
    // and answers it with Replace (replace) or Cancel: true when the question came.
    bool answerSave(QQuickItem* chooser, std::optional<bool> replace)
    {
        if (!replace) {
            EXPECT_TRUE(waitFor([&] { return !dialog->property("visible").toBool(); }));
            return false;
        }
        QObject* question = nullptr;
        if (!waitFor([&] {
                question = chooser->findChild<QObject*>(QStringLiteral("fileReplaceConfirmation"));
                return question && question->property("opened").toBool();
            }))
            return false;
        lastQuestion = question->property("message").toString();
        EXPECT_EQ(question->property("title").toString(), QStringLiteral("Replace File"));
        dud::test::saveScreenshot(window, "mainwindow", "replace-file-question");
        auto* footer = question->property("footer").value<QQuickItem*>();
        EXPECT_NE(footer, nullptr);
        if (!footer)
            return false;
        QQuickItem* answer = nullptr;
        for (QQuickItem* child : footer->childItems())
            if (child->objectName() == (*replace ? QLatin1String("acceptButton") : QLatin1String("rejectButton")))
                answer = child;
        EXPECT_NE(answer, nullptr);
        if (!answer)
            return false;
        EXPECT_EQ(answer->property("text").toString(), *replace ? QStringLiteral("Replace") : QStringLiteral("Cancel"));
        click(answer);
        EXPECT_TRUE(waitFor([&] { return !question->property("visible").toBool(); }));
        return true;
    }

    // Waits for the chooser's dialog to show for opening, picks the file of that name in its list
    // and presses "Open".
    void openFile(QQuickItem* chooser, const QString& name)
    {
        ASSERT_TRUE(waitFor([&] {
            dialog = chooser->property("dialog").value<QObject*>();
            return dialog && dialog->property("visible").toBool();
        }));
        ASSERT_NO_FATAL_FAILURE(pick(name));
        ASSERT_NO_FATAL_FAILURE(pressOpen());
    }

    // Presses "Open" in the shown dialog; waits for the dialog to close.
    void pressOpen()
    {
        QQuickItem* open = nullptr;
        ASSERT_TRUE(waitFor([&] {
            open = nullptr;
            for (QQuickItem* candidate : overlayItems())
                if (candidate->inherits("QQuickAbstractButton") && candidate->isVisible() &&
                    candidate->isEnabled() && candidate->property("text").toString() == QLatin1String("Open"))
                    open = candidate;
            return open != nullptr;
        }));
        click(open);
        ASSERT_TRUE(waitFor([&] { return !dialog->property("visible").toBool(); }));
    }

    // The shown dialog's accept button of that text ("Open"), enabled or not; null where none shows.
    QQuickItem* acceptButton(const QString& text) const
    {
        for (QQuickItem* candidate : overlayItems())
            if (candidate->inherits("QQuickAbstractButton") && candidate->isVisible() &&
                candidate->property("text").toString() == text)
                return candidate;
        return nullptr;
    }

    // The rows the shown dialog's list shows.
    QList<QQuickItem*> shownRows() const
    {
        QList<QQuickItem*> rows;
        for (QQuickItem* candidate : overlayItems())
            if (candidate->objectName().startsWith(QLatin1String("fileDialogDelegate")) && candidate->isVisible() &&
                candidate->window() && candidate->height() > 0)
                rows << candidate;
        return rows;
    }
    static QString nameOf(const QQuickItem* row) { return row->property("file").toUrl().fileName(); }

    // The names of the rows the shown dialog's list highlights.
    QStringList highlighted() const
    {
        QStringList names;
        for (QQuickItem* shown : shownRows())
            if (shown->property("highlighted").toBool())
                names << nameOf(shown);
        return names;
    }

    // The shown row of that name in the dialog's list; null where none shows.
    QQuickItem* row(const QString& name) const
    {
        for (QQuickItem* shown : shownRows())
            if (nameOf(shown) == name)
                return shown;
        return nullptr;
    }

    // The names of the files and folders the shown dialog lists, sorted.
    QStringList listed() const
    {
        QStringList names;
        for (QQuickItem* shown : shownRows())
            names << nameOf(shown);
        names.sort();
        return names;
    }

    // Waits for the shown dialog to list those names (sorted) alone; false, with what it lists, when
    // it does not.
    ::testing::AssertionResult lists(const QStringList& names) const
    {
        if (waitFor([&] { return listed() == names; }, 10000))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the dialog lists \"" << listed().join("\", \"").toStdString()
                                             << "\", not \"" << names.join("\", \"").toStdString() << '"';
    }

    // Enters the folder of that name in the dialog's list by a double click on it.
    void enter(const QString& name)
    {
        QQuickItem* entry = nullptr;
        ASSERT_TRUE(waitFor([&] {
            entry = row(name);
            return entry != nullptr && dud::core::testing::standsStill(entry, 1000);
        })) << name.toStdString();
        const QString below = entry->property("file").toUrl().toLocalFile();
        // Scrolled to, as the user scrolls to a folder the list shows in part.
        dud::core::testing::bringIntoView(entry);
        ASSERT_TRUE(dud::core::testing::standsStill(entry, 1000));
        QTest::mouseDClick(entry->window(), Qt::LeftButton, {},
                           entry->mapToScene(QPointF(entry->width() / 2, entry->height() / 2)).toPoint());
        ASSERT_TRUE(waitFor([&] { return dialog->property("currentFolder").toUrl() == QUrl::fromLocalFile(below); }))
            << dialog->property("currentFolder").toUrl().toString().toStdString();
    }

    // Clicks the dialog's button that leads to the folder above the one it shows.
    void goUp()
    {
        QQuickItem* up = nullptr;
        ASSERT_TRUE(waitFor([&] {
            up = nullptr;
            for (QQuickItem* candidate : overlayItems())
                if (candidate->inherits("QQuickAbstractButton") && candidate->isVisible() && candidate->isEnabled() &&
                    QQmlProperty::read(candidate, QStringLiteral("icon.source")).toUrl().fileName().startsWith(
                        QLatin1String("up-icon")))
                    up = candidate;
            return up != nullptr && dud::core::testing::standsStill(up, 1000);
        }));
        click(up);
    }

    // Presses Tab (Shift+Tab where `back`) at most `presses` times, each time waiting for the
    // keyboard to move on, until `there` holds for the places the keyboard has reached so far (see
    // keyboardIn), the one it reached last at their end: those places, in order.
    QStringList tabUntil(const std::function<bool(const QStringList& reached)>& there, bool back, int presses) const
    {
        QStringList reached;
        for (int i = 0; i < presses; ++i) {
            const QString before = keyboardIn(window);
            if (back)
                QTest::keyClick(window, Qt::Key_Backtab, Qt::ShiftModifier);
            else
                QTest::keyClick(window, Qt::Key_Tab);
            waitFor([&] { return keyboardIn(window) != before; }, 2000);
            reached << keyboardIn(window);
            if (there(reached))
                break;
        }
        return reached;
    }
    // Tab (Shift+Tab where `back`) pressed until the keyboard is at that place.
    QStringList tabTo(const QString& place, bool back, int presses) const
    {
        return tabUntil([&](const QStringList& reached) { return reached.last() == place; }, back, presses);
    }

    // The save/recall menu opened, its state file chooser: null with a failure added where the popups
    // are not at rest or the menu holds none.
    QQuickItem* stateChooserInMenu()
    {
        if (!dud::core::testing::popupsAtRest(window)) {
            ADD_FAILURE() << "the popups are not at rest";
            return nullptr;
        }
        openMenu("saveRecallMenuEntry", QStringLiteral("saveRecallMenu"));
        QQuickItem* states = chooser("stateFileChooser");
        if (!states)
            ADD_FAILURE() << "no state file chooser in the save/recall menu";
        return states;
    }

    // Opens the state save dialog from the save/recall menu, in the test's folder: its chooser, or
    // null with a failure added where the dialog does not show.
    QQuickItem* openStateSave()
    {
        QQuickItem* states = stateChooserInMenu();
        if (!states)
            return nullptr;
        click(item(QStringLiteral("saveStateButton")));
        if (!shown(states)) {
            ADD_FAILURE() << "the state save dialog did not show";
            return nullptr;
        }
        return states;
    }

    // Opens the state recall dialog from the save/recall menu, in the test's folder: its chooser, or
    // null with a failure added where the dialog does not show with its "Open" button.
    QQuickItem* openStateRecall()
    {
        QQuickItem* states = stateChooserInMenu();
        if (!states)
            return nullptr;
        clickMenuButton("recallStateButton");
        if (!waitFor([&] {
                dialog = states->property("dialog").value<QObject*>();
                return dialog && dialog->property("visible").toBool() && acceptButton(QStringLiteral("Open"));
            })) {
            ADD_FAILURE() << "the state recall dialog did not show";
            return nullptr;
        }
        return states;
    }

    // The save dialog's name field, once it has the keyboard, emptied as the user empties it: all its
    // text selected and deleted.
    void emptyTheNameField()
    {
        ASSERT_TRUE(waitFor([&] { return window->activeFocusItem() == field; }));
        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(window, Qt::Key_Delete);
        ASSERT_TRUE(waitFor([&] { return field->property("text").toString().isEmpty(); }));
    }

    // Clicks a button of a tab once the popups are at rest and it is offered and stands still.
    void clickTabButton(const char* name)
    {
        ASSERT_TRUE(dud::core::testing::popupsAtRest(window));
        QQuickItem* button = nullptr;
        ASSERT_TRUE(waitFor([&] {
            button = item(QLatin1String(name));
            return button && button->isEnabled() && dud::core::testing::standsStill(button, 1000);
        })) << name;
        click(button);
    }

    // Clicks the menu's button of that name that shows its text (the rows of the stored states
    // hold buttons of some of these names as well) once the popups are at rest and it stands still.
    void clickMenuButton(const char* name)
    {
        ASSERT_TRUE(dud::core::testing::popupsAtRest(window));
        QQuickItem* button = nullptr;
        ASSERT_TRUE(waitFor([&] {
            button = nullptr;
            for (QQuickItem* candidate : items(QLatin1String(name)))
                if (candidate->isVisible() && candidate->isEnabled() && !candidate->property("text").toString().isEmpty())
                    button = candidate;
            return button && dud::core::testing::standsStill(button, 1000);
        })) << name;
        click(button);
    }

    QQuickItem* chooser(const char* name)
    {
        QQuickItem* found = item(QLatin1String(name));
        if (found)
            found->setProperty("currentFolder", QUrl::fromLocalFile(folder.path()));
        return found;
    }

    // Opens the save/recall menu with its Touchstone files in the test's folder, then the Touchstone save
    // settings by their button; null, with a failure added, where the dialog does not open.
    QObject* openTouchstoneSaveSettings()
    {
        openMenu("saveRecallMenuEntry", QStringLiteral("saveRecallMenu"));
        if (!chooser("touchstoneFileChooser")) {
            ADD_FAILURE() << "no Touchstone file chooser";
            return nullptr;
        }
        QObject* settings = item(QStringLiteral("saveRecallMenu"))->findChild<QObject*>("touchstoneSaveDialog");
        if (!settings) {
            ADD_FAILURE() << "no Touchstone save settings";
            return nullptr;
        }
        click(item(QStringLiteral("saveTouchstoneButton")));
        if (!waitFor([&] { return settings->property("opened").toBool(); })) {
            ADD_FAILURE() << "the Touchstone save settings did not open";
            return nullptr;
        }
        return settings;
    }

    // The sweep's points typed into the footer's "Points" field, taken by the stimulus.
    void typePoints(BaseFrequencyStimulus* stimulus, int points)
    {
        QQuickItem* pointsBox = nullptr;
        ASSERT_TRUE(waitFor([&] {
            QQuickItem* at = item(QStringLiteral("pointsInput"));
            const std::function<QQuickItem*(QQuickItem*)> box = [&](QQuickItem* in) -> QQuickItem* {
                if (in->property("editMode").isValid() && in->isVisible())
                    return in;
                for (QQuickItem* child : in->childItems())
                    if (QQuickItem* found = box(child))
                        return found;
                return nullptr;
            };
            pointsBox = at ? box(at) : nullptr;
            return pointsBox && pointsBox->isEnabled();
        }));
        click(pointsBox);
        ASSERT_TRUE(waitFor([&] { return pointsBox->property("editMode").toBool(); }));
        for (const QChar c : QString::number(points))
            QTest::keyClick(window, c.toLatin1());
        QTest::keyClick(window, Qt::Key_Return);
        ASSERT_TRUE(waitFor([&] { return stimulus->pointCount() == points; })) << stimulus->pointCount();
    }

    // Return in the name field saves the state dialog's file at `path`: written where none is there;
    // where one is, the question comes, Cancel keeps the file and the dialog offering its name, and
    // Return again with Replace writes it anew.
    void returnSavesStateAt(QQuickItem* states, const QString& path, bool there);

    QTemporaryDir folder;
    QObject* dialog = nullptr;
    QQuickItem* field = nullptr;
    QQuickItem* save = nullptr;
    QString lastQuestion;
};

QByteArray head(const QString& path, int bytes)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(bytes) : QByteArray();
}

quint64 inodeOf(const QString& path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? quint64(status.st_ino) : 0;
}

void SaveDialogs::returnSavesStateAt(QQuickItem* states, const QString& path, bool there)
{
    QTest::keyClick(window, Qt::Key_Return);
    if (!there) {
        EXPECT_FALSE(answerSave(states, std::nullopt));
        EXPECT_TRUE(waitFor([&] { return head(path, 2) == "PK"; })) << head(path, 100).toStdString();
        return;
    }
    const QByteArray before = head(path, 100);
    const quint64 inode = inodeOf(path);
    ASSERT_TRUE(answerSave(states, false));
    EXPECT_TRUE(lastQuestion.contains(path)) << lastQuestion.toStdString();
    ASSERT_TRUE(shown(states));
    const QString name = QFileInfo(path).fileName();
    EXPECT_EQ(offered(name), name);
    EXPECT_EQ(head(path, 100), before);
    ASSERT_TRUE(waitFor([&] { return window->activeFocusItem() == field; }));
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(answerSave(states, true));
    EXPECT_TRUE(lastQuestion.contains(path)) << lastQuestion.toStdString();
    EXPECT_TRUE(waitFor([&] { return inodeOf(path) != inode && head(path, 2) == "PK"; }));
}

} // namespace

// Save/Recall -> Report: a picture saved as "rep1" becomes rep1.png; the format switched to MS Word,
// the dialog offers rep1.docx under the Word filter and writes a Word document beside the picture;
// saving rep1.docx again, or picking rep1.png in the list, asks first: Cancel leaves the file and
// opens the dialog again on the same name, Replace writes it anew; the template report offers the
// same name and asks too. Picking the JPEG or the bitmap filter names the file .jpg or .bmp and
// writes a picture in that format.
TEST_F(SaveDialogs, AReportSaveAsksBeforeReplacingAndNamesTheFormat)
{
    openMenu("saveRecallMenuEntry", QStringLiteral("saveRecallMenu"));
    QQuickItem* reports = chooser("reportFileChooser");
    ASSERT_NE(reports, nullptr);
    const auto format = [&](const QString& name) { chooseEntry("reportTypeComboBox", name); };
    const QString picture = folder.filePath("rep1.png");
    const QString document = folder.filePath("rep1.docx");

    ASSERT_NO_FATAL_FAILURE(format("Image"));
    click(item(QStringLiteral("saveReportButton")));
    ASSERT_TRUE(shown(reports));
    ASSERT_NO_FATAL_FAILURE(type("rep1"));
    EXPECT_FALSE(pressSave(reports, std::nullopt));
    ASSERT_TRUE(waitFor([&] { return head(picture, 4) == QByteArray("\x89PNG"); }))
        << QDir(folder.path()).entryList().join(' ').toStdString();

    ASSERT_NO_FATAL_FAILURE(format("MS Word"));
    click(item(QStringLiteral("saveReportButton")));
    ASSERT_TRUE(shown(reports));
    EXPECT_EQ(offered("rep1.docx"), QStringLiteral("rep1.docx"));
    dud::test::saveScreenshot(window, "mainwindow", "report-word-offered-name");
    EXPECT_FALSE(pressSave(reports, std::nullopt));
    ASSERT_TRUE(waitFor([&] { return head(document, 2) == QByteArray("PK"); }))
        << QDir(folder.path()).entryList().join(' ').toStdString();
    EXPECT_EQ(head(picture, 4), QByteArray("\x89PNG")) << "the picture is still a picture";

    // Saved again under the name offered: asked; Cancel keeps the file and the dialog comes back.
    const quint64 written = inodeOf(document);
    click(item(QStringLiteral("saveReportButton")));
    ASSERT_TRUE(shown(reports));
    EXPECT_EQ(offered("rep1.docx"), QStringLiteral("rep1.docx"));
    ASSERT_TRUE(pressSave(reports, false));
    EXPECT_TRUE(lastQuestion.contains(document)) << lastQuestion.toStdString();
    ASSERT_TRUE(shown(reports)) << "Cancel opens the dialog again";
    EXPECT_EQ(offered("rep1.docx"), QStringLiteral("rep1.docx"));
    EXPECT_EQ(inodeOf(document), written);
    ASSERT_TRUE(pressSave(reports, true));
    ASSERT_TRUE(waitFor([&] { return inodeOf(document) != written && head(document, 2) == "PK"; }));

    // The template report is a Word document as well: the same name offered, asked before it is
    // replaced.
    ASSERT_NO_FATAL_FAILURE(format("MS Template"));
    const quint64 plain = inodeOf(document);
    click(item(QStringLiteral("saveReportButton")));
    ASSERT_TRUE(shown(reports));
    EXPECT_EQ(offered("rep1.docx"), QStringLiteral("rep1.docx"));
    ASSERT_TRUE(pressSave(reports, true));
    EXPECT_TRUE(lastQuestion.contains(document)) << lastQuestion.toStdString();
    ASSERT_TRUE(waitFor([&] { return inodeOf(document) != plain && head(document, 2) == "PK"; }));

    // A file picked in the list is asked about as well.
    ASSERT_NO_FATAL_FAILURE(format("Image"));
    click(item(QStringLiteral("saveReportButton")));
    ASSERT_TRUE(shown(reports));
    EXPECT_EQ(offered("rep1.png"), QStringLiteral("rep1.png"));
    ASSERT_NO_FATAL_FAILURE(type("other"));
    ASSERT_NO_FATAL_FAILURE(pick("rep1.png"));
    EXPECT_EQ(offered("rep1.png"), QStringLiteral("rep1.png"));
    const quint64 drawn = inodeOf(picture);
    ASSERT_TRUE(pressSave(reports, true));
    EXPECT_TRUE(lastQuestion.contains(picture)) << lastQuestion.toStdString();
    ASSERT_TRUE(waitFor([&] { return inodeOf(picture) != drawn && head(picture, 4) == "\x89PNG"; }));

    // Another filter picked: the name follows it, and so does the picture.
    click(item(QStringLiteral("saveReportButton")));
    ASSERT_TRUE(shown(reports));
    ASSERT_NO_FATAL_FAILURE(type("shot"));
    ASSERT_NO_FATAL_FAILURE(pickFilter("JPEG Image (*.jpg *.jpeg)"));
    EXPECT_EQ(offered("shot.jpg"), QStringLiteral("shot.jpg"));
    EXPECT_FALSE(pressSave(reports, std::nullopt));
    ASSERT_TRUE(waitFor([&] { return head(folder.filePath("shot.jpg"), 2) == QByteArray("\xff\xd8"); }))
        << QDir(folder.path()).entryList().join(' ').toStdString();
    // The bitmap filter picked in the dialog: the name offered changes with it.
    click(item(QStringLiteral("saveReportButton")));
    ASSERT_TRUE(shown(reports));
    EXPECT_EQ(offered("shot.jpg"), QStringLiteral("shot.jpg"));
    ASSERT_NO_FATAL_FAILURE(pickFilter("Windows Bitmap (*.bmp)"));
    EXPECT_EQ(offered("shot.bmp"), QStringLiteral("shot.bmp"));
    EXPECT_FALSE(pressSave(reports, std::nullopt));
    ASSERT_TRUE(waitFor([&] { return head(folder.filePath("shot.bmp"), 2) == QByteArray("BM"); }))
        << QDir(folder.path()).entryList().join(' ').toStdString();
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"rep1.docx", "rep1.png", "shot.bmp", "shot.jpg"}));
}

// State, Touchstone and CSV saves ask before they replace a file, a file of the user's that was
// there before or one saved a moment ago, typed or picked in the list; the name takes the format's
// extension; Cancel leaves the file as it was.
TEST_F(SaveDialogs, StateTouchstoneAndCsvSavesAskBeforeReplacing)
{
    openMenu("saveRecallMenuEntry", QStringLiteral("saveRecallMenu"));
    const auto saveRecall = [&] { openMenu("saveRecallMenuEntry", QStringLiteral("saveRecallMenu")); };
    const int ports = plugin->deviceSelector()->selectedVna()->constraints().portsCount();
    const QString touchstoneName = QStringLiteral("net.s%1p").arg(ports);
    struct Case
    {
        const char* name;
        const char* chooser;
        std::function<void()> open;
        QString typed;     // typed without extension
        QString file;      // the file written
        QByteArray holds; // what the file written holds, and the user's did not
    };
    const Case cases[] = {
        {"state", "stateFileChooser", [&] { saveRecall(); click(item(QStringLiteral("saveStateButton"))); }, "st1",
         "st1.sta", "PK"},
        {"Touchstone", "touchstoneFileChooser",
         [&] {
             saveRecall();
             throughSaveRecallPopup("saveTouchstoneButton", "touchstoneSaveDialog", "touchstoneSaveButton");
         },
         "net", touchstoneName, "#"},
        {"CSV", "csvFileChooser",
         [&] {
             saveRecall();
             throughSaveRecallPopup("saveCsvButton", "csvSaveDialog", "csvSaveButton");
         },
         "trace", "trace.csv", ","},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QQuickItem* files = chooser(c.chooser);
        ASSERT_NE(files, nullptr);
        const QString path = folder.filePath(c.file);
        // The user's own file of that name.
        {
            QFile own(path);
            ASSERT_TRUE(own.open(QIODevice::WriteOnly));
            own.write("the user's own");
        }
        c.open();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        ASSERT_TRUE(shown(files));
        // Opened for the first time, the dialog offers no name made of its extension alone.
        const QString first = offered(QString());
        EXPECT_FALSE(first.startsWith(QLatin1Char('.'))) << first.toStdString();
        ASSERT_NO_FATAL_FAILURE(type(c.typed));
        ASSERT_TRUE(pressSave(files, false));
        EXPECT_TRUE(lastQuestion.contains(path)) << lastQuestion.toStdString();
        ASSERT_TRUE(shown(files));
        EXPECT_EQ(offered(c.file), c.file);
        EXPECT_EQ(head(path, 100), QByteArray("the user's own"));
        ASSERT_TRUE(pressSave(files, true));
        ASSERT_TRUE(waitFor([&] {
            const QByteArray now = head(path, 100);
            return now != "the user's own" && now.contains(c.holds);
        })) << head(path, 100).toStdString();

        // Saved again, picked in the list: asked again.
        const quint64 before = inodeOf(path);
        c.open();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        ASSERT_TRUE(shown(files));
        ASSERT_NO_FATAL_FAILURE(type("elsewhere"));
        ASSERT_NO_FATAL_FAILURE(pick(c.file));
        ASSERT_TRUE(pressSave(files, true));
        ASSERT_TRUE(waitFor([&] { return inodeOf(path) != before && head(path, 100).contains(c.holds); }));
        EXPECT_FALSE(QFileInfo::exists(folder.filePath("elsewhere")));
        ASSERT_TRUE(dud::core::testing::popupsAtRest(window));
    }
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{touchstoneName, "st1.sta", "trace.csv"}));
    // The saves over, the status bar's progress of the Touchstone and CSV saves hides again.
    for (const char* name : {"csvProgress", "touchstoneProgress"}) {
        QQuickItem* progress = item(QLatin1String(name));
        ASSERT_NE(progress, nullptr) << name;
        EXPECT_TRUE(waitFor([&] { return !progress->isVisible(); }, 10000)) << name << " stays after its save";
    }
}

// A large save, by clicks (Save/Recall -> CSV or .sNp Save..., a name, Save), with the sweep's points typed into
// the footer: the status bar's "CSV:" or "Touchstone:" bar shows the save's progress in percent, from 0 to 100,
// never going back, in steps while the writer runs, reaching 100 at the end; the bar then hides again.
TEST_F(SaveDialogs, ALargeSaveShowsItsProgressInPercent)
{
    Channel* channel = plugin->channelController()->activeChannel();
    auto* stimulus = qobject_cast<BaseFrequencyStimulus*>(channel->stimulusKeeper()->currentStimulus());
    ASSERT_NE(stimulus, nullptr);
    constexpr int points = 100001;
    ASSERT_NO_FATAL_FAILURE(typePoints(stimulus, points));
    // A whole sweep of the new points has measured every S-parameter (the Touchstone file holds measured values
    // only).
    const int ports = plugin->deviceSelector()->selectedVna()->constraints().portsCount();
    ASSERT_TRUE(waitFor(
        [&] {
            const Measurement* measurement = channel->measurement();
            const auto abscissa = measurement->abscissa();
            if (!abscissa || abscissa->size() != points)
                return false;
            for (int test = 0; test < ports; ++test)
                for (int active = 0; active < ports; ++active) {
                    const MeasureParameter parameter(constants::scattering(), dud::vna::ScanPorts{test, active});
                    if (measurement->supportedMeasureParams().contains(parameter) &&
                        !measurement->valuesState(parameter).measured)
                        return false;
                }
            return true;
        },
        60000));

    struct Case
    {
        const char* name;
        const char* indicator;
        const char* chooser;
        const char* button;
        const char* popup;
        const char* confirm;
        QString file;
        QObject* manager;
        bool stepsShow;
    };
    const Case cases[] = {
        {"CSV", "csvProgress", "csvFileChooser", "saveCsvButton", "csvSaveDialog", "csvSaveButton", "big.csv",
         plugin->csvManager(), true},
        {"Touchstone", "touchstoneProgress", "touchstoneFileChooser", "saveTouchstoneButton", "touchstoneSaveDialog",
         "touchstoneSaveButton", QStringLiteral("big.s%1p").arg(ports), plugin->touchstoneManager(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QQuickItem* indicator = item(QLatin1String(c.indicator));
        ASSERT_NE(indicator, nullptr);
        QQuickItem* bar = indicator->findChild<QQuickItem*>(QStringLiteral("progressBar"));
        ASSERT_NE(bar, nullptr);
        ASSERT_TRUE(waitFor([&] { return !indicator->isVisible(); }, 10000));
        EXPECT_EQ(bar->property("to").toDouble(), 100.0);
        // What the bar shows at each report of the save (the status bar has taken it by then).
        struct Shown
        {
            double value;
            double bar;
            bool visible;
        };
        std::vector<Shown> reported;
        bool ended = false;
        QObject context;
        const auto record = [&](int value) {
            reported.push_back({indicator->property("progressValue").toDouble(), bar->property("value").toDouble(),
                             indicator->isVisible()});
            // The end: 0 once the save has shown progress.
            if (value == 0 && std::ranges::any_of(reported, [](const Shown& at) { return at.value > 0.0; }))
                ended = true;
        };
        QMetaObject::Connection recording;
        if (auto* csv = qobject_cast<CSVManager*>(c.manager))
            recording = QObject::connect(csv, &CSVManager::progressChanged, &context, record);
        else if (auto* touchstone = qobject_cast<TouchstoneManager*>(c.manager))
            recording = QObject::connect(touchstone, &TouchstoneManager::progressChanged, &context, record);
        ASSERT_TRUE(recording);

        openMenu("saveRecallMenuEntry", QStringLiteral("saveRecallMenu"));
        QQuickItem* files = chooser(c.chooser);
        ASSERT_NE(files, nullptr);
        ASSERT_NO_FATAL_FAILURE(throughSaveRecallPopup(c.button, c.popup, c.confirm));
        ASSERT_TRUE(shown(files));
        ASSERT_NO_FATAL_FAILURE(type(QStringLiteral("big")));
        EXPECT_FALSE(pressSave(files, std::nullopt));
        ASSERT_TRUE(waitFor([&] { return ended; }, 120000)) << "the save never ended";
        QObject::disconnect(recording);
        ASSERT_TRUE(QFileInfo(folder.filePath(c.file)).size() > 0) << c.file.toStdString();

        ASSERT_GE(reported.size(), 2u);
        EXPECT_EQ(reported.back().value, 0.0) << "the end reports 0";
        reported.pop_back();
        double before = 0.0;
        int between = 0;
        for (const Shown& at : reported) {
            EXPECT_GT(at.value, 0.0);
            EXPECT_LE(at.value, 100.0) << "a raw step, not a percentage";
            EXPECT_GE(at.value, before) << "the progress went back";
            EXPECT_EQ(at.bar, at.value) << "the bar shows another value";
            EXPECT_TRUE(at.visible) << "hidden while the save runs";
            if (at.value > 0.0 && at.value < 100.0)
                ++between;
            before = at.value;
        }
        EXPECT_EQ(reported.back().value, 100.0) << "the last step is not 100 %";
        // Steps between show while the writer runs longer than the 40 ms between two reports of a running task's
        // progress (Qt's pace): the CSV file's 200,002 cells take a few tenths of a second; the Touchstone
        // writer's 400,004 values, after the copy of the measured data, may go within one.
        if (c.stepsShow) {
            EXPECT_GE(between, 1) << "no step between 0 and 100 % showed";
        }
        EXPECT_TRUE(waitFor([&] { return !indicator->isVisible(); }, 10000)) << "the bar stays after the save";
    }
}

// Save/Recall -> .sNp Save...: the dialog shows the number format and separator in force and takes
// another; the file is named for the ports chosen: both ports give net.s2p, port 1 alone then
// offers net.s1p under its own filter and writes that one parameter in the format chosen.
TEST_F(SaveDialogs, ATouchstoneSaveIsNamedForThePortsItWrites)
{
    openMenu("saveRecallMenuEntry", QStringLiteral("saveRecallMenu"));
    QQuickItem* files = chooser("touchstoneFileChooser");
    ASSERT_NE(files, nullptr);
    const auto openSettings = [&] {
        ASSERT_TRUE(dud::core::testing::popupsAtRest(window));
        click(item(QStringLiteral("saveTouchstoneButton")));
        ASSERT_TRUE(waitFor([&] {
            QObject* settings =
                item(QStringLiteral("saveRecallMenu"))->findChild<QObject*>("touchstoneSaveDialog");
            return settings && settings->property("opened").toBool();
        }));
    };
    // The text a combo box of the dialog shows.
    const auto shows = [&](const char* combo) {
        return item(QLatin1String(combo))->property("displayText").toString().toStdString();
    };
    // The first line of numbers of the file, split at its spaces.
    const auto firstRow = [](const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return QStringList();
        while (!file.atEnd()) {
            const QString line = QString::fromLatin1(file.readLine()).trimmed();
            if (!line.isEmpty() && !line.startsWith('!') && !line.startsWith('#'))
                return line.split(' ', Qt::SkipEmptyParts);
        }
        return QStringList();
    };

    ASSERT_NO_FATAL_FAILURE(openSettings());
    EXPECT_EQ(shows("touchstoneFormatComboBox"), "Real-Imag");
    EXPECT_EQ(shows("touchstoneSeparatorComboBox"), "Space");
    if (!item(QStringLiteral("touchstoneSaveButton"))->isEnabled())
        click(item(QStringLiteral("selectAllPortsButton")));
    ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("touchstoneSaveButton"))->isEnabled(); }));
    click(item(QStringLiteral("touchstoneSaveButton")));
    ASSERT_TRUE(shown(files));
    EXPECT_EQ(dialog->property("nameFilters").toStringList(), QStringList{"S-parameters data files (*.s2p)"});
    ASSERT_NO_FATAL_FAILURE(type("net"));
    EXPECT_FALSE(pressSave(files, std::nullopt));
    const QString both = folder.filePath("net.s2p");
    ASSERT_TRUE(waitFor([&] { return head(both, 200).contains("# Hz S RI R 50"); }))
        << head(both, 200).toStdString();
    EXPECT_EQ(firstRow(both).size(), 9);

    // Port 1 alone, in dB and angle.
    ASSERT_NO_FATAL_FAILURE(openSettings());
    ASSERT_TRUE(item(QStringLiteral("portCheckBox2"))->property("checked").toBool());
    click(item(QStringLiteral("portCheckBox2")));
    ASSERT_TRUE(
        waitFor([&] { return !item(QStringLiteral("portCheckBox2"))->property("checked").toBool(); }));
    ASSERT_NO_FATAL_FAILURE(chooseEntry("touchstoneFormatComboBox", QStringLiteral("dB-Angle")));
    // The list has gone before the dialog's button is pressed.
    ASSERT_TRUE(dud::core::testing::popupsAtRest(window));
    click(item(QStringLiteral("touchstoneSaveButton")));
    ASSERT_TRUE(shown(files));
    EXPECT_EQ(dialog->property("nameFilters").toStringList(), QStringList{"S-parameters data files (*.s1p)"});
    EXPECT_EQ(offered("net.s1p"), QStringLiteral("net.s1p"));
    EXPECT_FALSE(pressSave(files, std::nullopt));
    const QString one = folder.filePath("net.s1p");
    ASSERT_TRUE(waitFor([&] { return head(one, 200).contains("# Hz S DB R 50"); }))
        << head(one, 200).toStdString();
    EXPECT_EQ(firstRow(one).size(), 3);
    EXPECT_EQ(firstRow(both).size(), 9) << "the two-port file stays";

    // The dialog shows the format chosen when it opens again.
    ASSERT_NO_FATAL_FAILURE(openSettings());
    EXPECT_EQ(shows("touchstoneFormatComboBox"), "dB-Angle");
    QMetaObject::invokeMethod(
        item(QStringLiteral("saveRecallMenu"))->findChild<QObject*>("touchstoneSaveDialog"), "reject");
}

namespace {

// The numbers of a Touchstone file's data, frequency after frequency, each frequency's values as
// written (the comment and option lines left out).
std::vector<QStringList> touchstoneRecords(const QString& path, int ports)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList numbers;
    while (!file.atEnd()) {
        const QString line = QString::fromLatin1(file.readLine()).section('!', 0, 0).trimmed();
        if (!line.isEmpty() && !line.startsWith('#'))
            numbers << line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    }
    const int perFrequency = 1 + 2 * ports * ports;
    std::vector<QStringList> records;
    for (int at = 0; at + perFrequency <= numbers.size(); at += perFrequency)
        records.push_back(numbers.mid(at, perFrequency));
    return records;
}

// The real and imaginary part of S(row, column) (1-based) of a record of a file of three or more
// ports: the values stand matrix row after matrix row.
QString parameterOf(const QStringList& record, int ports, int row, int column)
{
    const int at = 1 + 2 * ((row - 1) * ports + (column - 1));
    return record[at] + ' ' + record[at + 1];
}

// Every button, combo box and text of each shown card (items named `cardName`) of the dialog lies
// inside the card's border, the dialog inside the window, and no text is cut.
void expectCardsLaidOut(QQuickWindow* window, QObject* dialog, const QString& cardName)
{
    auto* content = dialog->property("contentItem").value<QQuickItem*>();
    QQuickItem* popupItem = content ? content->parentItem() : nullptr;
    ASSERT_NE(popupItem, nullptr);
    ASSERT_TRUE(dud::core::testing::standsStill(popupItem));
    const QRectF dialogRect = popupItem->mapRectToScene(QRectF(0, 0, popupItem->width(), popupItem->height()));
    EXPECT_TRUE(QRectF(0, 0, window->width(), window->height()).contains(dialogRect));
    QList<QQuickItem*> cards;
    dud::core::testing::collectNamed(popupItem, cardName, cards);
    int shownCards = 0;
    int checked = 0;
    for (QQuickItem* card : cards) {
        if (!card->isVisible())
            continue;
        ++shownCards;
        const QRectF inside = card->mapRectToScene(QRectF(0, 0, card->width(), card->height())).adjusted(1, 1, -1, -1);
        const std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
            if (!at->isVisible())
                return;
            const bool control = at->inherits("QQuickAbstractButton") || at->inherits("QQuickComboBox") ||
                                 at->inherits("QQuickText");
            if (control && at->width() > 0) {
                ++checked;
                const QRectF rect = at->mapRectToScene(QRectF(0, 0, at->width(), at->height()));
                EXPECT_TRUE(inside.contains(rect))
                    << at->metaObject()->className() << " \"" << at->property("text").toString().toStdString()
                    << "\" at " << rect.x() << ',' << rect.y() << ' ' << rect.width() << 'x' << rect.height()
                    << " in " << inside.x() << ',' << inside.y() << ' ' << inside.width() << 'x' << inside.height();
                if (at->inherits("QQuickText")) {
                    EXPECT_FALSE(at->property("truncated").toBool()) << at->property("text").toString().toStdString();
                    // A text that is not elided is cut by its box all the same when wider than it.
                    EXPECT_LE(at->property("contentWidth").toDouble(), at->width() + 0.5)
                        << at->property("text").toString().toStdString();
                }
            }
            for (QQuickItem* child : at->childItems())
                walk(child);
        };
        walk(card);
    }
    EXPECT_GT(shownCards, 0);
    EXPECT_GT(checked, 4);
}

} // namespace

// Save/Recall -> .sNp Save... on the four-port analyzer: the row "Custom Mapping" reads "Default"
// and opens the "Mapping" page, a table of the analyzer ports and the file port each is written
// to. Port 1 written as file port 3 swaps it with the analyzer port that file port held; "Done"
// brings the save page back, now reading "Custom", and the file holds S(3,1) of the analyzer where
// S(1,3) stood before, and so on for each parameter; "Reset" brings "Default" back. With one port
// selected there is nothing to map. Each card's items lie within its border and every text shows
// whole.
// Values no sweep has measured (the trigger held, the points changed) are not saved as a Touchstone
// file: the window tells why in its own words, naming what to click to measure them; a remote
// client refused the same save finds the commands that measure them in its error queue. Measured
// by a single sweep clicked in the Trigger menu, the file is written.
TEST_F(SaveDialogs, AnUnmeasuredTouchstoneSaveTellsWhatToClick)
{
    dud::core::notifications::NotificationCenter* center = plugin->notificationCenter();
    ASSERT_NE(center, nullptr);
    const QString noticeId = QStringLiteral("file-save-failed");
    center->remove(noticeId);
    // The Trigger menu's mode of that text, clicked.
    const auto triggerMode = [&](const QString& text) {
        openMenu("triggerMenuEntry", QStringLiteral("modeSwitch"));
        QQuickItem* button = shownButtonUnder(item(QStringLiteral("modeSwitch")), text);
        ASSERT_NE(button, nullptr) << text.toStdString();
        click(button);
        ASSERT_TRUE(waitFor([&] { return button->property("highlighted").toBool(); })) << text.toStdString();
    };
    ASSERT_NO_FATAL_FAILURE(triggerMode(QStringLiteral("Hold")));

    // New points typed into the footer: what was measured before starts again.
    Channel* channel = plugin->channelController()->activeChannel();
    auto* stimulus = qobject_cast<BaseFrequencyStimulus*>(channel->stimulusKeeper()->currentStimulus());
    ASSERT_NE(stimulus, nullptr);
    const int points = stimulus->pointCount() == 21 ? 31 : 21;
    ASSERT_NO_FATAL_FAILURE(typePoints(stimulus, points));

    // Saved from the window: refused, told in the notification panel, nothing written.
    const auto saveFromWindow = [&](const QString& name) {
        QObject* settings = openTouchstoneSaveSettings();
        ASSERT_NE(settings, nullptr);
        if (!item(QStringLiteral("touchstoneSaveButton"))->isEnabled())
            click(item(QStringLiteral("selectAllPortsButton")));
        ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("touchstoneSaveButton"))->isEnabled(); }));
        click(item(QStringLiteral("touchstoneSaveButton")));
        ASSERT_TRUE(shown(item(QStringLiteral("touchstoneFileChooser"))));
        ASSERT_NO_FATAL_FAILURE(type(name));
        EXPECT_FALSE(pressSave(item(QStringLiteral("touchstoneFileChooser")), std::nullopt));
    };
    ASSERT_NO_FATAL_FAILURE(saveFromWindow(QStringLiteral("held")));
    ASSERT_TRUE(waitFor([&] { return center->contains(noticeId); }));
    const QString told = QStringLiteral("S11 of the Touchstone file is not measured yet: no whole sweep has measured "
                                        "it since the channel's sweep points changed (Cont or Single in the Trigger "
                                        "menu measures it)");
    QQuickItem* bell = item(QStringLiteral("notificationBell"));
    ASSERT_NE(bell, nullptr);
    auto* panel = bell->property("panel").value<QObject*>();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(dud::core::testing::popupsAtRest(window));
    click(bell);
    ASSERT_TRUE(waitFor([&] { return panel->property("opened").toBool(); }));
    QQuickItem* message = nullptr;
    ASSERT_TRUE(waitFor([&] {
        message = nullptr;
        QList<QQuickItem*> cards;
        collect(panel->property("contentItem").value<QQuickItem*>(), QStringLiteral("notificationCard"), cards);
        for (QQuickItem* card : cards) {
            if (!card->isVisible() || card->property("notificationId").toString() != noticeId)
                continue;
            QList<QQuickItem*> texts;
            collect(card, QStringLiteral("notificationMessage"), texts);
            for (QQuickItem* text : texts)
                if (text->isVisible())
                    message = text;
        }
        return message != nullptr;
    }));
    EXPECT_EQ(message->property("text").toString(), told);
    EXPECT_FALSE(message->property("truncated").toBool());
    dud::test::saveScreenshot(window, "mainwindow", "touchstone-unmeasured-notice");
    click(bell);
    ASSERT_TRUE(waitFor([&] { return !panel->property("visible").toBool(); }));
    EXPECT_FALSE(QFileInfo::exists(folder.filePath("held.s2p")));

    // The same save asked by a remote client: refused with the commands that measure the values.
    dud::core::testing::RemoteClient client;
    ASSERT_TRUE(client.connectTo(plugin->automationControl()));
    const QString remote = folder.filePath("remote.s2p");
    EXPECT_EQ(client.ask(QStringLiteral("MMEM:STOR:SNP:TYPE:S2P 1,2;:MMEM:STOR:SNP \"%1\";*OPC?").arg(remote)), "1");
    EXPECT_EQ(dud::core::testing::readErrorQueue(client.socket),
              QStringList{"-230, \"Data corrupt or stale;S11 of the Touchstone file is not measured yet: no whole sweep "
                          "has measured it since the channel's sweep points changed (INIT or TRIG:SING measures it)\""});
    EXPECT_FALSE(QFileInfo::exists(remote));

    // A single sweep clicked: the values are measured and saved.
    center->remove(noticeId);
    ASSERT_NO_FATAL_FAILURE(triggerMode(QStringLiteral("Single")));
    ASSERT_TRUE(waitFor(
        [&] {
            const Measurement* measurement = channel->measurement();
            const auto abscissa = measurement->abscissa();
            return abscissa && abscissa->size() == points &&
                   measurement->valuesState(MeasureParameter(constants::scattering(), dud::vna::ScanPorts{0, 0})).measured;
        },
        60000));
    ASSERT_NO_FATAL_FAILURE(saveFromWindow(QStringLiteral("swept")));
    ASSERT_TRUE(waitFor([&] { return head(folder.filePath("swept.s2p"), 200).contains("# Hz S"); }))
        << QDir(folder.path()).entryList().join(' ').toStdString();
    EXPECT_FALSE(center->contains(noticeId));
}

TEST_F(SaveDialogs, ATouchstoneSaveWritesEachPortWhereTheMappingPutsIt)
{
    stop();
    start(QStringLiteral("hb3725"));
    window->resize(1280, 800);
    constexpr int ports = 4;
    ASSERT_EQ(plugin->deviceSelector()->selectedVna()->constraints().portsCount(), ports);
    // Both files are written from one sweep: the channel holds after a sweep has ended.
    int sweeps = 0;
    QObject::connect(plugin->triggerControl(), &TriggerControl::finished, window, [&sweeps] { ++sweeps; });
    ASSERT_TRUE(waitFor([&] { return sweeps > 0; }));
    plugin->channelController()->activeChannel()->setMode(Triggerable::Mode::Hold);
    ASSERT_TRUE(waitFor([&] { return plugin->triggerControl()->currentState() == TriggerControl::State::Hold; }));

    openMenu("saveRecallMenuEntry", QStringLiteral("saveRecallMenu"));
    QQuickItem* files = chooser("touchstoneFileChooser");
    ASSERT_NE(files, nullptr);
    QObject* settings = item(QStringLiteral("saveRecallMenu"))->findChild<QObject*>("touchstoneSaveDialog");
    ASSERT_NE(settings, nullptr);
    const auto openSettings = [&] {
        ASSERT_TRUE(dud::core::testing::popupsAtRest(window));
        click(item(QStringLiteral("saveTouchstoneButton")));
        ASSERT_TRUE(waitFor([&] { return settings->property("opened").toBool(); }));
    };
    const auto titled = [&](const char* title) {
        return waitFor([&] { return settings->property("title").toString() == QLatin1String(title); });
    };
    const auto text = [&](const QString& name) { return item(name)->property("text").toString().toStdString(); };
    const auto shows = [&](const QString& combo) {
        return item(combo)->property("displayText").toString().toStdString();
    };
    const auto laidOut = [&](const char* page) {
        SCOPED_TRACE(page);
        expectCardsLaidOut(window, settings, QStringLiteral("touchstoneSaveCard"));
    };

    ASSERT_NO_FATAL_FAILURE(openSettings());
    if (!item(QStringLiteral("selectAllPortsButton"))->property("text").toString().contains("Unselect"))
        click(item(QStringLiteral("selectAllPortsButton")));
    ASSERT_TRUE(waitFor([&] { return text(QStringLiteral("selectAllPortsButton")) == "Unselect"; }));
    ASSERT_TRUE(titled("Save .sNp"));
    EXPECT_TRUE(item(QStringLiteral("customMappingRow"))->isEnabled());
    EXPECT_EQ(text(QStringLiteral("customMappingState")), "Default");
    dud::test::saveScreenshot(window, "mainwindow", "touchstone-save-multiport");
    ASSERT_NO_FATAL_FAILURE(laidOut("multiport"));
    click(item(QStringLiteral("touchstoneSaveButton")));
    ASSERT_TRUE(shown(files));
    EXPECT_EQ(dialog->property("nameFilters").toStringList(), QStringList{"S-parameters data files (*.s4p)"});
    ASSERT_NO_FATAL_FAILURE(type("plain"));
    EXPECT_FALSE(pressSave(files, std::nullopt));
    const QString plain = folder.filePath("plain.s4p");
    ASSERT_TRUE(waitFor([&] { return touchstoneRecords(plain, ports).size() > 1; }));

    // Analyzer port 1 written as file port 3.
    ASSERT_NO_FATAL_FAILURE(openSettings());
    click(item(QStringLiteral("customMappingRow")));
    ASSERT_TRUE(titled("Mapping"));
    ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("filePortComboBox3")) != nullptr; }));
    for (int row = 0; row < ports; ++row) {
        EXPECT_EQ(text(QStringLiteral("mappingVnaPort%1").arg(row)), std::to_string(row + 1));
        EXPECT_EQ(shows(QStringLiteral("filePortComboBox%1").arg(row)), std::to_string(row + 1));
    }
    // The combo boxes stand in the column headed "File Port", the port numbers left of it.
    QQuickItem* fileHeader = item(QStringLiteral("mappingFilePortHeader"));
    EXPECT_EQ(fileHeader->property("text").toString(), QStringLiteral("File Port"));
    const qreal fileColumn = fileHeader->mapToScene(QPointF(0, 0)).x();
    for (int row = 0; row < ports; ++row) {
        QQuickItem* port = item(QStringLiteral("mappingVnaPort%1").arg(row));
        EXPECT_LT(port->mapToScene(QPointF(port->width(), 0)).x(), fileColumn) << row;
        EXPECT_NEAR(item(QStringLiteral("filePortComboBox%1").arg(row))->mapToScene(QPointF(0, 0)).x(), fileColumn, 8)
            << row;
    }
    ASSERT_NO_FATAL_FAILURE(chooseEntry("filePortComboBox0", QStringLiteral("3")));
    const std::string swapped[] = {"3", "2", "1", "4"};
    for (int row = 0; row < ports; ++row)
        EXPECT_EQ(shows(QStringLiteral("filePortComboBox%1").arg(row)), swapped[row]) << row;
    dud::test::saveScreenshot(window, "mainwindow", "touchstone-save-mapping");
    ASSERT_TRUE(dud::core::testing::popupsAtRest(window));
    ASSERT_NO_FATAL_FAILURE(laidOut("mapping"));
    click(item(QStringLiteral("mappingDoneButton")));
    ASSERT_TRUE(titled("Save .sNp"));
    ASSERT_TRUE(waitFor([&] { return text(QStringLiteral("customMappingState")) == "Custom"; }));
    click(item(QStringLiteral("touchstoneSaveButton")));
    ASSERT_TRUE(shown(files));
    ASSERT_NO_FATAL_FAILURE(type("mapped"));
    EXPECT_FALSE(pressSave(files, std::nullopt));
    const QString mapped = folder.filePath("mapped.s4p");
    ASSERT_TRUE(waitFor([&] { return touchstoneRecords(mapped, ports).size() > 1; }));

    // File port f holds analyzer port vnaOf[f]: S(f, g) of the file is S(vnaOf[f], vnaOf[g]).
    const std::vector<QStringList> before = touchstoneRecords(plain, ports);
    const std::vector<QStringList> after = touchstoneRecords(mapped, ports);
    ASSERT_EQ(after.size(), before.size());
    const int vnaOf[] = {0, 3, 2, 1, 4};
    for (size_t at = 0; at < before.size(); ++at) {
        ASSERT_EQ(after[at][0], before[at][0]) << "frequency " << at;
        for (int f = 1; f <= ports; ++f)
            for (int g = 1; g <= ports; ++g)
                ASSERT_EQ(parameterOf(after[at], ports, f, g), parameterOf(before[at], ports, vnaOf[f], vnaOf[g]))
                    << "S" << f << g << " at frequency " << at;
    }
    EXPECT_NE(parameterOf(after[0], ports, 1, 1), parameterOf(before[0], ports, 1, 1))
        << "the analyzer's ports 1 and 3 measure apart";

    // Reset: the default mapping again.
    ASSERT_NO_FATAL_FAILURE(openSettings());
    ASSERT_TRUE(titled("Save .sNp")) << "the dialog opens on its save page";
    EXPECT_EQ(text(QStringLiteral("customMappingState")), "Custom");
    click(item(QStringLiteral("customMappingRow")));
    ASSERT_TRUE(titled("Mapping"));
    click(item(QStringLiteral("mappingResetButton")));
    for (int row = 0; row < ports; ++row)
        EXPECT_TRUE(waitFor([&] { return shows(QStringLiteral("filePortComboBox%1").arg(row)) == std::to_string(row + 1); }))
            << row;
    click(item(QStringLiteral("mappingDoneButton")));
    ASSERT_TRUE(titled("Save .sNp"));
    EXPECT_TRUE(waitFor([&] { return text(QStringLiteral("customMappingState")) == "Default"; }));

    // One port selected: one row, nothing to map.
    for (int port = 2; port <= ports; ++port)
        click(item(QStringLiteral("portCheckBox%1").arg(port)));
    EXPECT_TRUE(waitFor([&] { return !item(QStringLiteral("customMappingRow"))->isEnabled(); }));
    EXPECT_EQ(plugin->touchstoneManager()->saveMappingCollection()->size(), 1);
    QMetaObject::invokeMethod(settings, "reject");
}

// Save/Recall -> .CSV Save...: the dialog's rows, combo boxes and switches lie inside their cards
// and inside the window, every text whole.
TEST_F(SaveDialogs, TheCsvSaveDialogKeepsItsItemsInsideItsCards)
{
    openMenu("saveRecallMenuEntry", QStringLiteral("saveRecallMenu"));
    click(item(QStringLiteral("saveCsvButton")));
    QObject* settings = nullptr;
    ASSERT_TRUE(waitFor([&] {
        settings = item(QStringLiteral("saveRecallMenu"))->findChild<QObject*>("csvSaveDialog");
        return settings && settings->property("opened").toBool();
    }));
    dud::test::saveScreenshot(window, "mainwindow", "csv-save");
    expectCardsLaidOut(window, settings, QStringLiteral("csvSaveCard"));
    QMetaObject::invokeMethod(settings, "reject");
}

// Save/Recall -> Report settings: the image mode in force shows in its list; the three cards'
// rows, combo box and switches lie inside their cards and inside the window, every text whole.
TEST_F(SaveDialogs, TheReportSettingsKeepTheirItemsInsideTheirCards)
{
    openMenu("saveRecallMenuEntry", QStringLiteral("saveRecallMenu"));
    QObject* settings = openReportSettings();
    ASSERT_NE(settings, nullptr);
    dud::test::saveScreenshot(window, "mainwindow", "report-settings");
    // The image mode in force shows in its list.
    QQuickItem* paintMode = item(QStringLiteral("paintModeComboBox"));
    ASSERT_NE(paintMode, nullptr);
    EXPECT_EQ(paintMode->property("displayText").toString(), QStringLiteral("Color"));
    expectCardsLaidOut(window, settings, QStringLiteral("reportSettingsCard"));
    QMetaObject::invokeMethod(settings, "reject");
}

namespace {

// The value of S(row, column) (0-based) at a record of a two-port file, whose parameters stand
// column after column (S11, S21, S12, S22).
std::complex<double> twoPortParameter(const QStringList& record, int row, int column)
{
    const int at = 1 + 2 * (column * 2 + row);
    return {record[at].toDouble(), record[at + 1].toDouble()};
}

} // namespace

// Save/Recall -> .sNp Recall... on the four-port analyzer, with a two-port file the program saved
// of the held sweep: the dialog "Recall .s2p" shows the channel, "Recall To" and the table of the
// file's ports and the analyzer port each goes to (1 and 2, lists of the four ports), its items
// inside their cards and every text whole. File port 1 put on analyzer port 2 swaps the two;
// "Reset" brings them back, and swapped again the recall gives the active trace a memory trace
// that holds the file's parameter of the swapped ports at each point. Recalled as static traces,
// the file becomes four traces of the channel.
// Contrast of two colours as the eye weighs their lightness: 1 for the same, 21 for black on white.
double contrastOf(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& c) {
        const auto linear = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A file picked in a file dialog's list reads on its highlight: its name, size and date keep the
// text's colour, in the dialogs that open a file (no name field) as in those that save one, also
// when a dialog that opens is the first its chooser shows.
TEST_F(SaveDialogs, APickedFileReadsOnItsHighlight)
{
    for (const char* name : {"a.sta", "dut.s2p", "a.docx"}) {
        QFile file(folder.filePath(QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    struct Case
    {
        const char* what;
        const char* button;
        const char* chooser;
        const char* file;
    };
    const Case cases[] = {
        {"recall state", "recallStateButton", "stateFileChooser", "a.sta"},
        {"recall Touchstone", "recallTouchstoneButton", "touchstoneFileChooser", "dut.s2p"},
        {"save report", "saveReportButton", "reportFileChooser", "a.docx"},
        {"save state", "saveStateButton", "stateFileChooser", "a.sta"},
    };
    openMenu("saveRecallMenuEntry", QStringLiteral("saveRecallMenu"));
    for (const Case& c : cases)
        ASSERT_NE(chooser(c.chooser), nullptr) << c.chooser;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QQuickItem* files = item(QLatin1String(c.chooser));
        ASSERT_TRUE(dud::core::testing::popupsAtRest(window));
        click(item(QLatin1String(c.button)));
        ASSERT_TRUE(waitFor([&] {
            dialog = files->property("dialog").value<QObject*>();
            return dialog && dialog->property("visible").toBool();
        }));
        const QString name = QLatin1String(c.file);
        ASSERT_NO_FATAL_FAILURE(pick(name));
        QQuickItem* entry = row(name);
        ASSERT_NE(entry, nullptr);
        auto* background = entry->property("background").value<QQuickItem*>();
        ASSERT_NE(background, nullptr);
        ASSERT_TRUE(background->isVisible());
        const QColor behind = background->property("color").value<QColor>();
        QStringList texts;
        const std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
            if (at->inherits("QQuickText") && at->isVisible() && !at->property("text").toString().isEmpty()) {
                const QString text = at->property("text").toString();
                texts << text;
                const QColor color = at->property("color").value<QColor>();
                EXPECT_GE(contrastOf(color, behind), 4.5)
                    << text.toStdString() << " in " << color.name().toStdString() << " on "
                    << behind.name().toStdString();
            }
            for (QQuickItem* child : at->childItems())
                walk(child);
        };
        walk(entry);
        EXPECT_TRUE(texts.contains(name)) << texts.join(", ").toStdString();
        EXPECT_GE(texts.size(), 3) << "name, size and date: " << texts.join(", ").toStdString();
        dud::test::saveScreenshot(window, "mainwindow", QStringLiteral("picked-file-%1").arg(c.chooser));
        QMetaObject::invokeMethod(dialog, "reject");
        ASSERT_TRUE(waitFor([&] { return !dialog->property("visible").toBool(); }));
    }
}

TEST_F(SaveDialogs, ATouchstoneRecallPutsTheFileWhereItsDialogSays)
{
    stop();
    start(QStringLiteral("hb3725"));
    window->resize(1280, 800);
    ASSERT_EQ(plugin->deviceSelector()->selectedVna()->constraints().portsCount(), 4);
    int sweeps = 0;
    QObject::connect(plugin->triggerControl(), &TriggerControl::finished, window, [&sweeps] { ++sweeps; });
    ASSERT_TRUE(waitFor([&] { return sweeps > 0; }));
    Channel* channel = plugin->channelController()->activeChannel();
    channel->setMode(Triggerable::Mode::Hold);
    ASSERT_TRUE(
        waitFor([&] { return plugin->triggerControl()->currentState() == TriggerControl::State::Hold; }));
    TraceController* traces = channel->traceController();
    TraceView* active = traces->activeTrace();
    ASSERT_NE(active, nullptr);
    const std::optional<dud::vna::ScanPorts> ports = traces->portsForTrace(active);
    ASSERT_TRUE(ports);
    ASSERT_LT(std::max(ports->testPort, ports->activePort), 2) << "the active trace measures ports 1 and 2";

    // The program's own save: ports 1 and 2 of the held sweep.
    QObject* save = openTouchstoneSaveSettings();
    ASSERT_NE(save, nullptr);
    QQuickItem* files = chooser("touchstoneFileChooser");
    if (!item(QStringLiteral("selectAllPortsButton"))->property("text").toString().contains("Unselect"))
        click(item(QStringLiteral("selectAllPortsButton")));
    ASSERT_TRUE(
        waitFor([&] { return text(QStringLiteral("selectAllPortsButton")) == QLatin1String("Unselect"); }));
    click(item(QStringLiteral("portCheckBox3")));
    click(item(QStringLiteral("portCheckBox4")));
    ASSERT_TRUE(waitFor([&] { return plugin->touchstoneManager()->saveMappingCollection()->size() == 2; }));
    click(item(QStringLiteral("touchstoneSaveButton")));
    ASSERT_TRUE(shown(files));
    ASSERT_NO_FATAL_FAILURE(type("dut"));
    EXPECT_FALSE(pressSave(files, std::nullopt));
    const QString path = folder.filePath("dut.s2p");
    const int points = channel->stimulusKeeper()->abscissa()->size();
    ASSERT_TRUE(waitFor([&] { return int(touchstoneRecords(path, 2).size()) == points; }));
    const std::vector<QStringList> records = touchstoneRecords(path, 2);

    QObject* recall = item(QStringLiteral("saveRecallMenu"))->findChild<QObject*>("touchstoneRecallDialog");
    ASSERT_NE(recall, nullptr);
    const auto recallFile = [&] {
        ASSERT_TRUE(dud::core::testing::popupsAtRest(window));
        click(item(QStringLiteral("recallTouchstoneButton")));
        ASSERT_NO_FATAL_FAILURE(openFile(files, QStringLiteral("dut.s2p")));
        ASSERT_TRUE(waitFor([&] { return recall->property("opened").toBool(); }));
    };
    const auto shows = [&](const QString& name) { return item(name)->property("displayText").toString(); };
    const auto pressRecall = [&] {
        ASSERT_TRUE(dud::core::testing::popupsAtRest(window));
        click(item(QStringLiteral("touchstoneRecallButton")));
        ASSERT_TRUE(waitFor([&] { return !recall->property("visible").toBool(); }));
        ASSERT_TRUE(dud::core::testing::popupsAtRest(window));
        QObject* message = item(QStringLiteral("saveRecallMenu"))->findChild<QObject*>("messageDialog");
        ASSERT_NE(message, nullptr);
        EXPECT_FALSE(message->property("visible").toBool())
            << message->property("message").toString().toStdString();
    };

    ASSERT_NO_FATAL_FAILURE(recallFile());
    EXPECT_EQ(recall->property("title").toString(), QStringLiteral("Recall .s2p"));
    QStringList titles;
    QList<QQuickItem*> rowTitles;
    dud::core::testing::collectNamed(recall->property("contentItem").value<QQuickItem*>(),
                                     QStringLiteral("rowTitle"), rowTitles);
    for (QQuickItem* title : rowTitles)
        if (title->isVisible())
            titles << title->property("text").toString();
    EXPECT_EQ(titles, (QStringList{"Channel", "Recall To"}));
    EXPECT_EQ(shows(QStringLiteral("recallDestinationComboBox")), QStringLiteral("Active Trace Memory"));
    EXPECT_EQ(text(QStringLiteral("recallVnaPortHeader")), QStringLiteral("VNA Port"));
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(text(QStringLiteral("recallFilePort%1").arg(row)), QString::number(row + 1));
        EXPECT_EQ(shows(QStringLiteral("vnaPortComboBox%1").arg(row)), QString::number(row + 1));
        EXPECT_EQ(item(QStringLiteral("vnaPortComboBox%1").arg(row))->property("count").toInt(), 4);
    }
    EXPECT_EQ(item(QStringLiteral("vnaPortComboBox2")), nullptr);
    dud::test::saveScreenshot(window, "mainwindow", "touchstone-recall");
    ASSERT_NO_FATAL_FAILURE(expectCardsLaidOut(window, recall, QStringLiteral("touchstoneRecallCard")));

    // File port 1 on analyzer port 2: the two swap; Reset puts them back.
    const auto swap = [&] {
        ASSERT_NO_FATAL_FAILURE(chooseEntry("vnaPortComboBox0", QStringLiteral("2")));
        EXPECT_TRUE(waitFor([&] { return shows(QStringLiteral("vnaPortComboBox1")) == QLatin1String("1"); }));
    };
    ASSERT_NO_FATAL_FAILURE(swap());
    click(item(QStringLiteral("recallMappingResetButton")));
    EXPECT_TRUE(waitFor([&] {
        return shows(QStringLiteral("vnaPortComboBox0")) == QLatin1String("1") &&
               shows(QStringLiteral("vnaPortComboBox1")) == QLatin1String("2");
    }));
    ASSERT_NO_FATAL_FAILURE(swap());
    ASSERT_NO_FATAL_FAILURE(pressRecall());

    // The active trace's memory: analyzer port p shows file port 1 - p.
    MemoryTraceCollection* memories = active->memoryTraceController()->traces();
    ASSERT_TRUE(waitFor([&] { return memories->size() == 1; }));
    const QList<std::complex<double>> values =
        makeDataSourceRecord(*(*memories)[0]->dataTrace()->sourceData()).values;
    ASSERT_EQ(values.size(), qsizetype(records.size()));
    for (size_t at = 0; at < records.size(); ++at)
        ASSERT_LT(std::abs(values[qsizetype(at)] -
                           twoPortParameter(records[at], 1 - ports->testPort, 1 - ports->activePort)),
                  1e-9)
            << "point " << at;
    EXPECT_EQ(plugin->touchstoneManager()->recallMappingCollection()->filePortCount(), 0);

    // As static traces: four more traces of the channel.
    const int before = channel->traces()->size();
    ASSERT_NO_FATAL_FAILURE(recallFile());
    ASSERT_NO_FATAL_FAILURE(chooseEntry("recallDestinationComboBox", QStringLiteral("Static Trace")));
    ASSERT_NO_FATAL_FAILURE(pressRecall());
    EXPECT_TRUE(waitFor([&] { return channel->traces()->size() == before + 4; }));
}

// The Touchstone save dialog in a window made too short for its content (1280 x 300, the dialog
// open): the content scrolls beside its bar, the footer's buttons stay inside the window; the
// mouse wheel over the content brings the last row, "Separator", into view, where it is clicked
// and set to "Tab", and "Save" in the footer writes a file with that separator.
TEST_F(SaveDialogs, ASaveDialogTallerThanTheWindowScrollsToItsLastRow)
{
    stop();
    start(QStringLiteral("hb3725"));
    window->resize(1280, 800);
    QObject* settings = openTouchstoneSaveSettings();
    ASSERT_NE(settings, nullptr);
    QQuickItem* files = chooser("touchstoneFileChooser");
    auto* content = settings->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(content, nullptr);
    ASSERT_EQ(content->objectName(), QStringLiteral("touchstoneSaveContent"));
    if (text(QStringLiteral("selectAllPortsButton")) != QLatin1String("Unselect"))
        click(item(QStringLiteral("selectAllPortsButton")));
    ASSERT_TRUE(
        waitFor([&] { return text(QStringLiteral("selectAllPortsButton")) == QLatin1String("Unselect"); }));
    // The window made short under the open dialog.
    window->resize(1280, 300);
    ASSERT_TRUE(waitFor([&] { return window->height() == 300; }));
    ASSERT_TRUE(dud::core::testing::standsStill(content->parentItem()));
    ASSERT_GT(content->property("contentHeight").toDouble(), content->height()) << "the content scrolls";
    QQuickItem* bar = nullptr;
    for (QQuickItem* child : content->childItems())
        if (child->objectName() == QLatin1String("dialogScrollBar"))
            bar = child;
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    dud::test::saveScreenshot(window, "mainwindow", "touchstone-save-short-top");

    const QRectF windowRect(0, 0, window->width(), window->height());
    const auto sceneRect = [](QQuickItem* at) {
        return at->mapRectToScene(QRectF(0, 0, at->width(), at->height()));
    };
    QQuickItem* saveButton = item(QStringLiteral("touchstoneSaveButton"));
    const auto footerReachable = [&] {
        EXPECT_TRUE(windowRect.contains(sceneRect(saveButton))) << "Save in the footer";
        EXPECT_TRUE(windowRect.contains(sceneRect(content->parentItem()))) << "the dialog";
    };
    footerReachable();
    // The cards stand beside the bar, not under it.
    QList<QQuickItem*> cards;
    dud::core::testing::collectNamed(content, QStringLiteral("touchstoneSaveCard"), cards);
    for (QQuickItem* card : cards) {
        if (card->isVisible()) {
            EXPECT_LE(sceneRect(card).right(), sceneRect(bar).left());
        }
    }

    QQuickItem* separator = item(QStringLiteral("touchstoneSeparatorComboBox"));
    ASSERT_NE(separator, nullptr);
    const auto inView = [&] { return sceneRect(content).contains(sceneRect(separator)); };
    ASSERT_FALSE(inView()) << "the last row starts below the fold";
    // The wheel over the content, a turn of a few notches at a time, as far as it goes.
    const QPointF over = content->mapToScene(QPointF(content->width() / 2, content->height() / 2));
    for (int turn = 0; turn < 10 && !inView(); ++turn) {
        for (int notch = 0; notch < 4; ++notch) {
            QWheelEvent wheel(over, window->mapToGlobal(over), QPoint(), QPoint(0, -120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(window, &wheel);
        }
        ASSERT_TRUE(dud::core::testing::standsStill(separator));
    }
    ASSERT_TRUE(inView()) << "contentY " << content->property("contentY").toDouble() << " row "
                          << sceneRect(separator).y() << '+' << sceneRect(separator).height() << " content "
                          << sceneRect(content).y() << '+' << sceneRect(content).height() << " height "
                          << content->height() << " of " << content->property("contentHeight").toDouble()
                          << " origin " << content->property("originY").toDouble();
    dud::test::saveScreenshot(window, "mainwindow", "touchstone-save-short-scrolled");
    footerReachable();

    // The last row used where it now stands.
    QTest::mouseClick(window, Qt::LeftButton, {},
                      separator->mapToScene(separator->boundingRect().center()).toPoint());
    ASSERT_TRUE(waitFor([&] { return separator->property("popupIsOpen").toBool(); }));
    ASSERT_TRUE(dud::core::testing::popupsOpened(window));
    QQuickItem* tab = nullptr;
    ASSERT_TRUE(waitFor([&] {
        tab = nullptr;
        for (QQuickItem* candidate : items(QStringLiteral("comboBoxEntry")))
            if (candidate->isVisible() && candidate->height() > 0 &&
                candidate->property("text").toString() == "Tab")
                tab = candidate;
        return tab != nullptr && dud::core::testing::standsStill(tab, 1000);
    }));
    click(tab);
    ASSERT_TRUE(waitFor([&] { return !separator->property("popupIsOpen").toBool(); }));
    EXPECT_EQ(plugin->touchstoneManager()->separator(), dud::touchstone::Separator::Tab);
    ASSERT_TRUE(dud::core::testing::popupsAtRest(window));
    EXPECT_TRUE(inView()) << "the choice keeps the row where it was";

    ASSERT_TRUE(waitFor([&] { return saveButton->isEnabled(); }));
    QTest::mouseClick(window, Qt::LeftButton, {},
                      saveButton->mapToScene(saveButton->boundingRect().center()).toPoint());
    ASSERT_TRUE(shown(files));
    ASSERT_NO_FATAL_FAILURE(type("tabbed"));
    EXPECT_FALSE(pressSave(files, std::nullopt));
    const QString path = folder.filePath("tabbed.s4p");
    ASSERT_TRUE(waitFor([&] { return touchstoneRecords(path, 4).size() > 1; }));
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = written.readAll().split('\n');
    const auto data = std::find_if(lines.cbegin(), lines.cend(), [](const QByteArray& line) {
        return !line.isEmpty() && line[0] != '!' && line[0] != '#';
    });
    ASSERT_NE(data, lines.cend());
    EXPECT_TRUE(data->contains('\t')) << data->toStdString();
}

// A whole path typed in the name field names that file, whatever folder the dialog shows, and the
// dialog opens next in that file's folder; a path into a folder that is not there is refused with
// the reason, and the dialog keeps the last folder that is there. The state and CSV dialogs, which
// add their extension to a name without one, save a typed path in its own folder too.
TEST_F(SaveDialogs, ATypedPathSavesInItsOwnFolder)
{
    openMenu("saveRecallMenuEntry", QStringLiteral("saveRecallMenu"));
    QQuickItem* reports = chooser("reportFileChooser");
    ASSERT_NE(reports, nullptr);
    ASSERT_NO_FATAL_FAILURE(chooseEntry("reportTypeComboBox", QStringLiteral("Image")));

    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QUrl elsewhereUrl = QUrl::fromLocalFile(elsewhere.path());
    click(item(QStringLiteral("saveReportButton")));
    ASSERT_TRUE(shown(reports));
    ASSERT_NO_FATAL_FAILURE(type(elsewhere.filePath("typed")));
    EXPECT_FALSE(pressSave(reports, std::nullopt));
    ASSERT_TRUE(waitFor([&] { return head(elsewhere.filePath("typed.png"), 4) == QByteArray("\x89PNG"); }))
        << QDir(elsewhere.path()).entryList().join(' ').toStdString();
    EXPECT_TRUE(QDir(folder.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        << QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join(' ').toStdString();

    // The next save opens there; asked before the typed file is replaced.
    ASSERT_TRUE(dud::core::testing::popupsAtRest(window));
    click(item(QStringLiteral("saveReportButton")));
    ASSERT_TRUE(shown(reports));
    EXPECT_TRUE(waitFor([&] { return dialog->property("currentFolder").toUrl() == elsewhereUrl; }))
        << dialog->property("currentFolder").toUrl().toString().toStdString();
    ASSERT_NO_FATAL_FAILURE(type(elsewhere.filePath("typed.png")));
    const quint64 drawn = inodeOf(elsewhere.filePath("typed.png"));
    ASSERT_TRUE(pressSave(reports, false));
    EXPECT_TRUE(lastQuestion.contains(elsewhere.filePath("typed.png"))) << lastQuestion.toStdString();
    ASSERT_TRUE(shown(reports));
    EXPECT_EQ(offered("typed.png"), QStringLiteral("typed.png"));

    // A folder that is not there: the save fails saying why, and nothing is made.
    const QString missing = elsewhere.filePath("missing/typed");
    ASSERT_NO_FATAL_FAILURE(type(missing));
    EXPECT_FALSE(pressSave(reports, std::nullopt));
    QObject* message = openedMessage();
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->property("title").toString(), QStringLiteral("Report Creation Error"));
    EXPECT_TRUE(message->property("message").toString().contains(QLatin1String("typed.png")))
        << message->property("message").toString().toStdString();
    dud::test::saveScreenshot(window, "mainwindow", "report-missing-folder");
    QMetaObject::invokeMethod(message, "close");
    ASSERT_TRUE(waitFor([&] { return !message->property("visible").toBool(); }));
    EXPECT_FALSE(QFileInfo::exists(elsewhere.filePath("missing")));
    EXPECT_EQ(inodeOf(elsewhere.filePath("typed.png")), drawn);

    ASSERT_TRUE(dud::core::testing::popupsAtRest(window));
    click(item(QStringLiteral("saveReportButton")));
    ASSERT_TRUE(shown(reports));
    EXPECT_TRUE(waitFor([&] { return dialog->property("currentFolder").toUrl() == elsewhereUrl; }))
        << dialog->property("currentFolder").toUrl().toString().toStdString();
    QMetaObject::invokeMethod(dialog, "close");
    ASSERT_TRUE(waitFor([&] { return !dialog->property("visible").toBool(); }));

    // The state and CSV dialogs give a name typed without an extension their format's: a whole
    // path typed there names that file, with its extension, as well.
    struct Case
    {
        const char* chooser;
        std::function<void()> open;
        QString typed;
        QString file;
        QByteArray holds;
    };
    const Case cases[] = {
        {"stateFileChooser",
         [&] {
             openMenu("saveRecallMenuEntry", QStringLiteral("saveRecallMenu"));
             click(item(QStringLiteral("saveStateButton")));
         },
         "typedstate", "typedstate.sta", "PK"},
        {"csvFileChooser",
         [&] {
             openMenu("saveRecallMenuEntry", QStringLiteral("saveRecallMenu"));
             throughSaveRecallPopup("saveCsvButton", "csvSaveDialog", "csvSaveButton");
         },
         "typedtrace", "typedtrace.csv", ","},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chooser);
        ASSERT_TRUE(dud::core::testing::popupsAtRest(window));
        QQuickItem* files = chooser(c.chooser);
        ASSERT_NE(files, nullptr);
        c.open();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        ASSERT_TRUE(shown(files));
        ASSERT_NO_FATAL_FAILURE(type(elsewhere.filePath(c.typed)));
        EXPECT_FALSE(pressSave(files, std::nullopt));
        ASSERT_TRUE(waitFor([&] { return head(elsewhere.filePath(c.file), 100).contains(c.holds); }))
            << QDir(elsewhere.path()).entryList().join(' ').toStdString();
    }
    EXPECT_TRUE(QDir(folder.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        << QDir(folder.path())
               .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
               .join(' ')
               .toStdString();
}

// A file dialog opened from a side menu opens in the folder where the last one of its kind chose a
// file, also once its menu was built anew (another side menu opened, then this one again; the report
// settings closed and opened again), whatever folder the menu gives it; a folder removed since gives
// way to the dialog's own, without a word, both to the dialog that last showed it and to one made
// anew.
TEST_F(SaveDialogs, EachDialogOfASideMenuOpensWhereItsKindLastChose)
{
    const auto saveRecall = [&] { openMenu("saveRecallMenuEntry", QStringLiteral("saveRecallMenu")); };
    const auto limits = [&] { openMenu("limitsMenuEntry", QStringLiteral("saveLimitsButton")); };
    // The display menu, another side menu: the one shown before is let go.
    const auto another = [&] { openMenu("displayMenuEntry", QStringLiteral("displayMenu")); };
    QPointer<QObject> reportSettings;
    const auto templates = [&] {
        saveRecall();
        reportSettings = openReportSettings();
        ASSERT_NE(reportSettings, nullptr);
        ASSERT_TRUE(waitFor([&] {
            QQuickItem* row = item(QStringLiteral("templateRow"));
            return row && row->isVisible() && row->window() && dud::core::testing::standsStill(row, 1000);
        }));
    };
    const auto leaveTemplates = [&] {
        // The settings go once they are closed (their loader lets them go).
        if (reportSettings)
            QMetaObject::invokeMethod(reportSettings, "reject");
        ASSERT_TRUE(waitFor([&] { return !reportSettings || !reportSettings->property("visible").toBool(); }));
        ASSERT_TRUE(dud::core::testing::popupsAtRest(window));
        another();
    };
    const int ports = plugin->deviceSelector()->selectedVna()->constraints().portsCount();
    struct Case
    {
        const char* name;
        const char* chooser;
        std::function<void()> menu;
        std::function<void()> open; // the dialog opened in the menu shown
        QString typed;              // the name saved; empty: the file is opened
        QString file;               // the file saved, or opened
        std::function<void()> leave = nullptr; // the menu left for another; null: the display menu opened
    };
    const Case cases[] = {
        {"state", "stateFileChooser", saveRecall, [&] { click(item(QStringLiteral("saveStateButton"))); }, "kept",
         "kept.sta"},
        {"Touchstone", "touchstoneFileChooser", saveRecall,
         [&] { throughSaveRecallPopup("saveTouchstoneButton", "touchstoneSaveDialog", "touchstoneSaveButton"); },
         "net", QStringLiteral("net.s%1p").arg(ports)},
        {"CSV", "csvFileChooser", saveRecall,
         [&] { throughSaveRecallPopup("saveCsvButton", "csvSaveDialog", "csvSaveButton"); }, "trace", "trace.csv"},
        {"report", "reportFileChooser", saveRecall,
         [&] {
             ASSERT_NO_FATAL_FAILURE(chooseEntry("reportTypeComboBox", QStringLiteral("Image")));
             click(item(QStringLiteral("saveReportButton")));
         },
         "shot", "shot.png"},
        {"report template", "templateChooser", templates, [&] { click(item(QStringLiteral("templateRow"))); }, "",
         "letter.docx", leaveTemplates},
        {"limit table", "limitChooser", limits, [&] { click(item(QStringLiteral("saveLimitsButton"))); }, "limits",
         "limits.lim"},
        {"ripple table", "rippleChooser", limits, [&] { click(item(QStringLiteral("saveRipplesButton"))); },
         "ripples", "ripples.rlm"},
    };
    const QUrl given = QUrl::fromLocalFile(folder.path());
    const auto shows = [&](const QUrl& expected) {
        if (waitFor([&] { return dialog->property("currentFolder").toUrl() == expected; }, 10000))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the dialog shows "
                                             << dialog->property("currentFolder").toUrl().toString().toStdString()
                                             << ", not " << expected.toString().toStdString();
    };
    // Waits for the chooser's dialog to show; for saving, with its name field and Save button.
    const auto up = [&](const Case& c, QQuickItem* files) {
        if (!c.typed.isEmpty())
            return shown(files);
        return waitFor([&] {
            dialog = files->property("dialog").value<QObject*>();
            return dialog && dialog->property("visible").toBool();
        });
    };
    const auto closeDialog = [&] {
        QMetaObject::invokeMethod(dialog, "close");
        ASSERT_TRUE(waitFor([&] { return !dialog->property("visible").toBool(); }));
        ASSERT_TRUE(dud::core::testing::popupsAtRest(window));
    };
    // The chooser of the case in its menu, given the test's folder as the menu's own, its dialog shown.
    const auto reopened = [&](const Case& c) -> QQuickItem* {
        c.menu();
        if (::testing::Test::HasFatalFailure())
            return nullptr;
        QQuickItem* files = chooser(c.chooser);
        if (!files)
            return nullptr;
        c.open();
        return up(c, files) ? files : nullptr;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QStringLiteral("%1 files").arg(QLatin1String(c.name));
        ASSERT_TRUE(QDir(folder.path()).mkpath(name));
        const QString second = folder.filePath(name);
        if (c.typed.isEmpty()) {
            QFile file(QDir(second).filePath(c.file));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_GT(file.write("a file to open\n"), 0);
        }
        ASSERT_TRUE(dud::core::testing::popupsAtRest(window));
        QQuickItem* files = reopened(c);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        ASSERT_NE(files, nullptr);
        EXPECT_TRUE(shows(given));
        ASSERT_NO_FATAL_FAILURE(enter(name));
        if (c.typed.isEmpty()) {
            ASSERT_NO_FATAL_FAILURE(pick(c.file));
            ASSERT_NO_FATAL_FAILURE(pressOpen());
        } else {
            ASSERT_NO_FATAL_FAILURE(type(c.typed));
            EXPECT_FALSE(pressSave(files, std::nullopt));
            ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(QDir(second).filePath(c.file)); }))
                << QDir(second).entryList(QDir::Files).join(' ').toStdString();
        }
        ASSERT_TRUE(dud::core::testing::popupsAtRest(window));

        // Another menu, then this one again: the dialog, made anew, opens in the folder chosen in.
        const QPointer<QQuickItem> before(files);
        if (c.leave)
            c.leave();
        else
            another();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        EXPECT_TRUE(waitFor([&] { return before.isNull(); })) << "the menu's chooser stays";
        files = reopened(c);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        ASSERT_NE(files, nullptr);
        EXPECT_TRUE(shows(QUrl::fromLocalFile(second)));
        EXPECT_TRUE(lists({c.file}));
        ASSERT_NO_FATAL_FAILURE(closeDialog());

        // The folder removed: the dialog that showed it last, and one made anew, open in the folder
        // the menu gives them, and say nothing of the folder gone.
        ASSERT_TRUE(QDir(second).removeRecursively());
        c.open();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        ASSERT_TRUE(up(c, files));
        EXPECT_TRUE(shows(given));
        ASSERT_NO_FATAL_FAILURE(closeDialog());
        if (c.leave)
            c.leave();
        else
            another();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        files = reopened(c);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        ASSERT_NE(files, nullptr);
        EXPECT_TRUE(shows(given));
        EXPECT_EQ(files->property("errorString").toString(), QString());
        EXPECT_EQ(item(QStringLiteral("fileChooserFailure")), nullptr);
        ASSERT_NO_FATAL_FAILURE(closeDialog());
        if (c.leave) {
            ASSERT_NO_FATAL_FAILURE(c.leave());
        }
    }
}

// Across a restart: each kind of dialog opens in the folder of its own kind where a file was last
// saved, once the program has closed (writing its default state) and started again.
TEST_F(SaveDialogs, EachDialogOpensWhereItsKindLastSavedAfterARestart)
{
    struct Case
    {
        const char* name;
        const char* chooser;
        const char* entry; // the side menu
        const char* content;
        const char* button; // the button that opens the dialog
        QString typed;
        QString file;
    };
    const Case cases[] = {
        {"kept states", "stateFileChooser", "saveRecallMenuEntry", "saveRecallMenu", "saveStateButton", "before",
         "before.sta"},
        {"kept limits", "limitChooser", "limitsMenuEntry", "saveLimitsButton", "saveLimitsButton", "before",
         "before.lim"},
    };
    const auto opened = [&](const Case& c) -> QQuickItem* {
        if (!dud::core::testing::popupsAtRest(window))
            return nullptr;
        openMenu(c.entry, QLatin1String(c.content));
        QQuickItem* files = chooser(c.chooser);
        if (!files)
            return nullptr;
        click(item(QLatin1String(c.button)));
        return shown(files) ? files : nullptr;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir(folder.path()).mkpath(c.name));
        QQuickItem* files = opened(c);
        ASSERT_NE(files, nullptr);
        ASSERT_NO_FATAL_FAILURE(enter(c.name));
        ASSERT_NO_FATAL_FAILURE(type(c.typed));
        EXPECT_FALSE(pressSave(files, std::nullopt));
        ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(QDir(folder.filePath(c.name)).filePath(c.file)); }));
    }
    ASSERT_TRUE(dud::core::testing::popupsAtRest(window));

    // What the program's close does before it ends.
    ASSERT_TRUE(plugin->applicationState()->saveToDefaultLocation());
    stop();
    start(QStringLiteral("hb6382"));
    window->resize(1280, 800);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QQuickItem* files = opened(c);
        ASSERT_NE(files, nullptr);
        const QUrl kept = QUrl::fromLocalFile(folder.filePath(c.name));
        EXPECT_TRUE(waitFor([&] { return dialog->property("currentFolder").toUrl() == kept; }))
            << dialog->property("currentFolder").toUrl().toString().toStdString();
        EXPECT_TRUE(lists({c.file}));
        QMetaObject::invokeMethod(dialog, "close");
        ASSERT_TRUE(waitFor([&] { return !dialog->property("visible").toBool(); }));
    }
}

// A name may hold any character a file name can: "#", "?", "%", "<", "&", ";" and letters beyond
// ASCII are the file's own, not parts of an address. Typed in the name field (alone or in a whole
// path), each name saves that file with the format's extension, in the folder shown or in the path's;
// nothing lands anywhere else. Such a file picked in the list of a folder of such a name is asked about
// and replaced, and a state saved there is recalled from the list.
TEST_F(SaveDialogs, ANameOfAnyCharactersSavesThatFile)
{
    // Whatever a save could not place lands in the working folder: one of the test's own.
    const WorkingFolder working;
    ASSERT_TRUE(working.isSet());
    // A folder may be named so as well (the list of a folder of "#", "?" or "%" is the next test's).
    const QString nested = folder.filePath(QStringLiteral("runs #2 ?%41"));
    ASSERT_TRUE(QDir().mkpath(nested));
    const QString listed = folder.filePath(QString::fromUtf8("runs (2) & \xc3\xa4"));
    ASSERT_TRUE(QDir().mkpath(listed));

    Channel* channel = plugin->channelController()->activeChannel();
    auto* stimulus = qobject_cast<BaseFrequencyStimulus*>(channel->stimulusKeeper()->currentStimulus());
    ASSERT_NE(stimulus, nullptr);
    const int savedPoints = stimulus->pointCount() == 31 ? 41 : 31;
    ASSERT_NO_FATAL_FAILURE(typePoints(stimulus, savedPoints));

    struct Case
    {
        const char* chooser;
        std::function<void()> open;
        QString typed;
        QString file; // where it is saved, below the test's folder
        QByteArray holds;
    };
    const auto saveState = [&] {
        openMenu("saveRecallMenuEntry", QStringLiteral("saveRecallMenu"));
        click(item(QStringLiteral("saveStateButton")));
    };
    const auto saveCsv = [&] {
        openMenu("saveRecallMenuEntry", QStringLiteral("saveRecallMenu"));
        throughSaveRecallPopup("saveCsvButton", "csvSaveDialog", "csvSaveButton");
    };
    const auto savePicture = [&] {
        openMenu("saveRecallMenuEntry", QStringLiteral("saveRecallMenu"));
        chooseEntry("reportTypeComboBox", QStringLiteral("Image"));
        click(item(QStringLiteral("saveReportButton")));
    };
    const QString odd = QString::fromUtf8("odd #1 (\xc3\xa4) <&>");
    const Case cases[] = {
        {"stateFileChooser", saveState, odd, odd + ".sta", "PK"},
        {"stateFileChooser", saveState, "what?", "what?.sta", "PK"},
        {"stateFileChooser", saveState, "100% done", "100% done.sta", "PK"},
        {"stateFileChooser", saveState, "%41;b=c,d", "%41;b=c,d.sta", "PK"},
        {"stateFileChooser", saveState, "hash#.sta", "hash#.sta", "PK"},
        {"csvFileChooser", saveCsv, "trace #1?", "trace #1?.csv", ","},
        {"reportFileChooser", savePicture, "shot #1 %20", "shot #1 %20.png", "\x89PNG"},
        {"stateFileChooser", saveState, nested + "/in #3?", "runs #2 ?%41/in #3?.sta", "PK"},
        // The next state dialog opens in that folder.
        {"stateFileChooser", saveState, listed + "/in #4?", QString::fromUtf8("runs (2) & \xc3\xa4/in #4?.sta"), "PK"},
    };
    QStringList expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        ASSERT_TRUE(dud::core::testing::popupsAtRest(window));
        openMenu("saveRecallMenuEntry", QStringLiteral("saveRecallMenu"));
        QQuickItem* files = chooser(c.chooser);
        ASSERT_NE(files, nullptr);
        c.open();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        ASSERT_TRUE(shown(files));
        ASSERT_NO_FATAL_FAILURE(type(c.typed));
        EXPECT_FALSE(pressSave(files, std::nullopt));
        const QString path = folder.filePath(c.file);
        EXPECT_TRUE(waitFor([&] { return head(path, 100).contains(c.holds); }))
            << QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join(" | ").toStdString();
        if (!c.file.contains(QLatin1Char('/')))
            expected << c.file;
    }
    expected << QStringLiteral("runs #2 ?%41") << QString::fromUtf8("runs (2) & \xc3\xa4");
    expected.sort();
    const auto entries = [](const QString& at) {
        return QDir(at).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name).join(" | ").toStdString();
    };
    EXPECT_EQ(entries(folder.path()), expected.join(" | ").toStdString());
    EXPECT_EQ(entries(nested), "in #3?.sta");
    EXPECT_EQ(entries(listed), "in #4?.sta");
    EXPECT_TRUE(QDir(working.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        << QDir(working.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join(" | ").toStdString();

    // Picked in the list of that folder, the file is asked about and written anew.
    const QString picked = listed + "/in #4?.sta";
    const quint64 before = inodeOf(picked);
    ASSERT_TRUE(dud::core::testing::popupsAtRest(window));
    QQuickItem* states = chooser("stateFileChooser");
    saveState();
    ASSERT_TRUE(shown(states));
    ASSERT_NO_FATAL_FAILURE(type(QStringLiteral("elsewhere")));
    ASSERT_NO_FATAL_FAILURE(pick(QStringLiteral("in #4?.sta")));
    ASSERT_TRUE(pressSave(states, true));
    EXPECT_TRUE(lastQuestion.contains(picked)) << lastQuestion.toStdString();
    EXPECT_TRUE(waitFor([&] { return inodeOf(picked) != before && head(picked, 2) == "PK"; }));
    EXPECT_EQ(entries(listed), "in #4?.sta");

    // Recalled from the list, that state brings its points back.
    ASSERT_TRUE(dud::core::testing::popupsAtRest(window));
    const int otherPoints = savedPoints == 31 ? 21 : 31;
    ASSERT_NO_FATAL_FAILURE(typePoints(stimulus, otherPoints));
    openMenu("saveRecallMenuEntry", QStringLiteral("saveRecallMenu"));
    click(item(QStringLiteral("recallStateButton")));
    ASSERT_NO_FATAL_FAILURE(openFile(states, QStringLiteral("in #4?.sta")));
    EXPECT_TRUE(waitFor(
        [&] {
            auto* now = qobject_cast<BaseFrequencyStimulus*>(
                plugin->channelController()->activeChannel()->stimulusKeeper()->currentStimulus());
            return now && now->pointCount() == savedPoints;
        },
        30000));
}

// A folder whose name holds "#", "?" or "%" is listed, entered and left as any other. Entered by a
// double click in the state dialog's list, it shows its own files (not those of the folder "run",
// where "#" would cut its name, nor of the folder above), a state is saved there under the name
// typed, and nothing is written elsewhere; the recall dialog opens there, lists the state beside
// the file that was there before and recalls it. The up button leads back to the folder above,
// where the next folder is entered. A state picked in such a folder's list is asked about and
// replaced.
TEST_F(SaveDialogs, AFolderOfAnyNameIsListedSavedIntoAndRecalledFrom)
{
    const QStringList names = {QStringLiteral("run#3 50%?"), QStringLiteral("%41 #1"), QStringLiteral("a?b=c&d#e"),
                               QStringLiteral("100%"), QStringLiteral("x%2Fy"),
                               QString::fromUtf8("\xc3\xa4 #5 \xce\xa9%")};
    const auto put = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write("not a state") > 0;
    };
    ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("run"))));
    ASSERT_TRUE(put(folder.filePath(QStringLiteral("run/decoy.sta"))));
    for (const QString& name : names) {
        ASSERT_TRUE(QDir().mkpath(folder.filePath(name)));
        ASSERT_TRUE(put(folder.filePath(name + QStringLiteral("/held.sta"))));
    }
    QStringList above = names;
    above << QStringLiteral("run");
    above.sort();
    const auto entries = [](const QString& at) {
        return QDir(at).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    };

    Channel* channel = plugin->channelController()->activeChannel();
    auto* stimulus = qobject_cast<BaseFrequencyStimulus*>(channel->stimulusKeeper()->currentStimulus());
    ASSERT_NE(stimulus, nullptr);
    const QStringList inside = {QStringLiteral("held.sta"), QStringLiteral("state 1.sta")};
    QString previous;
    int points = stimulus->pointCount();
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString at = folder.filePath(name);
        points = points == 31 ? 41 : 31;
        ASSERT_NO_FATAL_FAILURE(typePoints(stimulus, points));

        QQuickItem* states = openStateSave();
        ASSERT_NE(states, nullptr);
        if (!previous.isEmpty()) {
            // The dialog opens in the folder of the last state, listing it, and goes up from there.
            EXPECT_EQ(dialog->property("currentFolder").toUrl(), QUrl::fromLocalFile(folder.filePath(previous)));
            EXPECT_TRUE(lists(inside));
            ASSERT_NO_FATAL_FAILURE(goUp());
        }
        ASSERT_TRUE(waitFor([&] { return dialog->property("currentFolder").toUrl() == QUrl::fromLocalFile(folder.path()); }))
            << dialog->property("currentFolder").toUrl().toString().toStdString();
        ASSERT_TRUE(lists(above));
        ASSERT_NO_FATAL_FAILURE(enter(name));
        EXPECT_TRUE(lists({QStringLiteral("held.sta")}));
        // The folder's button in the path above the list bears its name whole.
        EXPECT_NE(shownButtonUnder(window->contentItem(), name), nullptr);
        if (previous.isEmpty())
            dud::test::saveScreenshot(window, "mainwindow", "folder-of-any-name");
        ASSERT_NO_FATAL_FAILURE(type(QStringLiteral("state 1")));
        EXPECT_FALSE(pressSave(states, std::nullopt));
        EXPECT_TRUE(waitFor([&] { return head(at + QStringLiteral("/state 1.sta"), 2) == "PK"; }))
            << entries(at).join(" | ").toStdString();
        EXPECT_EQ(entries(at), inside);
        EXPECT_EQ(entries(folder.path()), above);
        EXPECT_EQ(entries(folder.filePath(QStringLiteral("run"))), QStringList{QStringLiteral("decoy.sta")});

        // Recalled from there, the state brings its points back.
        ASSERT_TRUE(dud::core::testing::popupsAtRest(window));
        ASSERT_NO_FATAL_FAILURE(typePoints(stimulus, points == 31 ? 21 : 31));
        openMenu("saveRecallMenuEntry", QStringLiteral("saveRecallMenu"));
        click(item(QStringLiteral("recallStateButton")));
        ASSERT_TRUE(waitFor([&] {
            dialog = states->property("dialog").value<QObject*>();
            return dialog && dialog->property("visible").toBool();
        }));
        EXPECT_EQ(dialog->property("currentFolder").toUrl(), QUrl::fromLocalFile(at));
        EXPECT_TRUE(lists(inside));
        ASSERT_NO_FATAL_FAILURE(openFile(states, QStringLiteral("state 1.sta")));
        EXPECT_TRUE(waitFor(
            [&] {
                auto* now = qobject_cast<BaseFrequencyStimulus*>(
                    plugin->channelController()->activeChannel()->stimulusKeeper()->currentStimulus());
                return now && now->pointCount() == points;
            },
            30000));
        stimulus = qobject_cast<BaseFrequencyStimulus*>(
            plugin->channelController()->activeChannel()->stimulusKeeper()->currentStimulus());
        ASSERT_NE(stimulus, nullptr);
        previous = name;
    }

    // Picked in the list of the last folder, the state there is asked about and written anew (once the
    // last recall has ended, should it still run).
    const QString picked = folder.filePath(previous + QStringLiteral("/state 1.sta"));
    const quint64 before = inodeOf(picked);
    QQuickItem* states = openStateSave();
    ASSERT_NE(states, nullptr);
    EXPECT_TRUE(lists(inside));
    ASSERT_NO_FATAL_FAILURE(pick(QStringLiteral("state 1.sta")));
    ASSERT_TRUE(pressSave(states, true));
    EXPECT_TRUE(lastQuestion.contains(picked)) << lastQuestion.toStdString();
    EXPECT_TRUE(waitFor([&] { return inodeOf(picked) != before && head(picked, 2) == "PK"; }));
    EXPECT_EQ(entries(folder.filePath(previous)), inside);
}

// Each kind of file saved under a name holding "#", "?", "%" and spaces, typed whole with a folder
// of such a name (state files are the test before's), is written there in its format and nowhere
// else; the Touchstone file, the limit, ripple and segment tables are opened again from that
// folder's list, which shows them.
TEST_F(SaveDialogs, EachKindOfFileSavesAndOpensInAFolderOfAnyName)
{
    // Whatever a save could not place lands in the working folder: one of the test's own.
    const WorkingFolder working;
    ASSERT_TRUE(working.isSet());
    const QString odd = folder.filePath(QStringLiteral("run#3 50%?"));
    ASSERT_TRUE(QDir().mkpath(odd));
    const auto saveRecall = [&] { openMenu("saveRecallMenuEntry", QStringLiteral("saveRecallMenu")); };
    const auto limits = [&] { openMenu("limitsMenuEntry", QStringLiteral("saveLimitsButton")); };
    const auto entries = [](const QString& at) {
        return QDir(at).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    };
    // A line in each table, added by the button of the table's tab, which the menu's edit button shows.
    for (const auto& [edit, add] : {std::pair{"editLimitsButton", "addLimitButton"},
                                    std::pair{"editRipplesButton", "addRippleButton"}}) {
        SCOPED_TRACE(add);
        ASSERT_TRUE(dud::core::testing::popupsAtRest(window));
        limits();
        click(item(QLatin1String(edit)));
        QQuickItem* button = nullptr;
        ASSERT_TRUE(waitFor([&] {
            button = item(QLatin1String(add));
            return button && button->isVisible() && button->isEnabled() && dud::core::testing::standsStill(button, 1000);
        }));
        click(button);
    }

    struct Case
    {
        const char* what;
        std::function<void()> open;
        const char* chooser;
        QString typed;
        QString file;
        QByteArray holds;
    };
    const Case cases[] = {
        {"Touchstone",
         [&] {
             ASSERT_NE(openTouchstoneSaveSettings(), nullptr);
             if (!item(QStringLiteral("touchstoneSaveButton"))->isEnabled())
                 click(item(QStringLiteral("selectAllPortsButton")));
             ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("touchstoneSaveButton"))->isEnabled(); }));
             click(item(QStringLiteral("touchstoneSaveButton")));
         },
         "touchstoneFileChooser", "net #1 50%?", "net #1 50%?.s2p", "# Hz S"},
        {"CSV",
         [&] {
             saveRecall();
             throughSaveRecallPopup("saveCsvButton", "csvSaveDialog", "csvSaveButton");
         },
         "csvFileChooser", "trace %41 #", "trace %41 #.csv", ","},
        {"Word report",
         [&] {
             saveRecall();
             ASSERT_NO_FATAL_FAILURE(chooseEntry("reportTypeComboBox", QStringLiteral("MS Word")));
             click(item(QStringLiteral("saveReportButton")));
         },
         "reportFileChooser", "rep #1 50%?", "rep #1 50%?.docx", "PK"},
        {"limit table", [&] { limits(); click(item(QStringLiteral("saveLimitsButton"))); }, "limitChooser",
         "lim #1 50%?", "lim #1 50%?.lim", "=1\n"},
        {"ripple table", [&] { limits(); click(item(QStringLiteral("saveRipplesButton"))); }, "rippleChooser",
         "rip%20#1?", "rip%20#1?.rlm", "=1\n"},
    };
    QStringList written;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(dud::core::testing::popupsAtRest(window));
        c.open();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        QQuickItem* files = item(QLatin1String(c.chooser));
        ASSERT_NE(files, nullptr);
        ASSERT_TRUE(shown(files));
        // Typed whole, in the name field.
        ASSERT_NO_FATAL_FAILURE(type(odd + QLatin1Char('/') + c.typed));
        EXPECT_FALSE(pressSave(files, std::nullopt));
        const QString path = odd + QLatin1Char('/') + c.file;
        EXPECT_TRUE(waitFor([&] { return head(path, 200).contains(c.holds); }))
            << entries(odd).join(" | ").toStdString();
        written << c.file;
    }
    written.sort();
    EXPECT_EQ(entries(odd), written);
    EXPECT_EQ(entries(folder.path()), QStringList{QStringLiteral("run#3 50%?")});
    EXPECT_EQ(entries(working.path()), QStringList());

    // Opened again (its menu built anew), each dialog starts in that folder, where its kind of file
    // was saved last; left for the folder above and entered again by a double click, the folder
    // lists the files of the dialog's kind there.
    const auto openedAbove = [&](QQuickItem* files) {
        ASSERT_TRUE(waitFor([&] {
            dialog = files->property("dialog").value<QObject*>();
            return dialog && dialog->property("visible").toBool();
        }));
        ASSERT_TRUE(waitFor([&] { return dialog->property("currentFolder").toUrl() == QUrl::fromLocalFile(odd); }))
            << dialog->property("currentFolder").toUrl().toString().toStdString();
        ASSERT_NO_FATAL_FAILURE(goUp());
        ASSERT_TRUE(waitFor([&] { return dialog->property("currentFolder").toUrl() == QUrl::fromLocalFile(folder.path()); }))
            << dialog->property("currentFolder").toUrl().toString().toStdString();
        ASSERT_TRUE(lists({QStringLiteral("run#3 50%?")}));
        ASSERT_NO_FATAL_FAILURE(enter(QStringLiteral("run#3 50%?")));
    };
    notifications::NotificationCenter* center = plugin->notificationCenter();
    ASSERT_TRUE(dud::core::testing::popupsAtRest(window));
    saveRecall();
    QQuickItem* touchstones = chooser("touchstoneFileChooser");
    ASSERT_NE(touchstones, nullptr);
    click(item(QStringLiteral("recallTouchstoneButton")));
    ASSERT_NO_FATAL_FAILURE(openedAbove(touchstones));
    EXPECT_TRUE(lists({QStringLiteral("net #1 50%?.s2p")}));
    ASSERT_NO_FATAL_FAILURE(openFile(touchstones, QStringLiteral("net #1 50%?.s2p")));
    QObject* recall = item(QStringLiteral("saveRecallMenu"))->findChild<QObject*>("touchstoneRecallDialog");
    ASSERT_NE(recall, nullptr);
    ASSERT_TRUE(waitFor([&] { return recall->property("opened").toBool(); }));
    QMetaObject::invokeMethod(recall, "close");
    ASSERT_TRUE(waitFor([&] { return !recall->property("visible").toBool(); }));

    const struct
    {
        const char* button;
        const char* chooser;
        QString file;
        QString id;
    } tables[] = {
        {"recallLimitsButton", "limitChooser", "lim #1 50%?.lim", "limit-table-file"},
        {"recallRipplesButton", "rippleChooser", "rip%20#1?.rlm", "ripple-table-file"},
    };
    for (const auto& table : tables) {
        SCOPED_TRACE(table.button);
        ASSERT_TRUE(dud::core::testing::popupsAtRest(window));
        limits();
        QQuickItem* files = chooser(table.chooser);
        ASSERT_NE(files, nullptr);
        click(item(QLatin1String(table.button)));
        ASSERT_NO_FATAL_FAILURE(openedAbove(files));
        EXPECT_TRUE(lists({table.file}));
        ASSERT_NO_FATAL_FAILURE(openFile(files, table.file));
        EXPECT_FALSE(center->contains(table.id)) << center->notificationData(table.id)
                                                        .value(QStringLiteral("message"))
                                                        .toString()
                                                        .toStdString();
    }
    EXPECT_EQ(entries(odd), written);
    EXPECT_EQ(entries(working.path()), QStringList());

    // The segment table of a segment sweep, saved there and loaded again from that folder's list,
    // brings its rows back.
    ASSERT_TRUE(dud::core::testing::popupsAtRest(window));
    openMenu("channelMenuEntry", QStringLiteral("stimulusTypeComboBox"));
    ASSERT_NO_FATAL_FAILURE(chooseEntry("stimulusTypeComboBox", QStringLiteral("Segment")));
    // The channel menu's button for the table, once the sweep is one of segments.
    ASSERT_NO_FATAL_FAILURE(openMenu("channelMenuEntry", QStringLiteral("editSegmentsButton")));
    click(item(QStringLiteral("editSegmentsButton")));
    ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("segmentTable")) != nullptr; }));
    QQuickItem* segmentFiles = nullptr;
    ASSERT_TRUE(waitFor([&] { return (segmentFiles = chooser("segmentTableFileChooser")) != nullptr; }));
    auto* segments = qobject_cast<QAbstractItemModel*>(
        plugin->channelController()->activeChannel()->stimulusKeeper()->currentStimulus()->property("segments").value<QObject*>());
    ASSERT_NE(segments, nullptr);
    const int rows = segments->rowCount();
    ASSERT_NO_FATAL_FAILURE(clickTabButton("saveTableAction"));
    ASSERT_TRUE(shown(segmentFiles));
    ASSERT_NO_FATAL_FAILURE(type(odd + QStringLiteral("/seg #1 50%?")));
    EXPECT_FALSE(pressSave(segmentFiles, std::nullopt));
    const QString table = odd + QStringLiteral("/seg #1 50%?.seg");
    ASSERT_TRUE(waitFor([&] { return head(table, 64).contains("[Segment Sweep Data]"); }))
        << entries(odd).join(" | ").toStdString();
    ASSERT_NO_FATAL_FAILURE(clickTabButton("addSegmentAction"));
    ASSERT_TRUE(waitFor([&] { return segments->rowCount() == rows + 1; })) << segments->rowCount();
    // The tab's dialog opens where its table was saved.
    ASSERT_NO_FATAL_FAILURE(clickTabButton("loadTableAction"));
    ASSERT_TRUE(waitFor([&] {
        dialog = segmentFiles->property("dialog").value<QObject*>();
        return dialog && dialog->property("visible").toBool();
    }));
    EXPECT_EQ(dialog->property("currentFolder").toUrl(), QUrl::fromLocalFile(odd));
    EXPECT_TRUE(lists({QStringLiteral("seg #1 50%?.seg")}));
    ASSERT_NO_FATAL_FAILURE(openFile(segmentFiles, QStringLiteral("seg #1 50%?.seg")));
    EXPECT_TRUE(waitFor([&] { return segments->rowCount() == rows; })) << segments->rowCount();
    written << QStringLiteral("seg #1 50%?.seg");
    written.sort();
    EXPECT_EQ(entries(odd), written);
    EXPECT_EQ(entries(working.path()), QStringList());
}

// The action bar's report saves go through the same dialog and tell why they failed, as the
// Save/Recall menu's do: a picture or a document whose folder is not there is refused with the
// reason in the window; saved where it can be, it is written in its format. Saved again, each
// offers the last name in its format and asks before it replaces the file.
TEST_F(SaveDialogs, TheActionBarReportSavesTellWhyTheyFail)
{
    QQuickItem* bar = chooser("reportBarFileChooser");
    ASSERT_NE(bar, nullptr);
    QQuickItem* barItem = item(QStringLiteral("QuickAreaBar"));
    ASSERT_NE(barItem, nullptr);
    const auto fromMenu = [&](const QString& text) {
        ASSERT_TRUE(dud::core::testing::popupsAtRest(window));
        click(item(QStringLiteral("reportsBarButton")));
        QQuickItem* entry = nullptr;
        ASSERT_TRUE(waitFor([&] {
            entry = nullptr;
            for (QQuickItem* candidate : overlayItems())
                if (candidate->inherits("QQuickAbstractButton") && candidate->isVisible() && candidate->height() > 0 &&
                    candidate->property("text").toString() == text)
                    entry = candidate;
            return entry != nullptr && dud::core::testing::standsStill(entry, 1000);
        })) << text.toStdString();
        click(entry);
    };
    struct Case
    {
        QString entry;
        QString file;
        QByteArray magic;
        QString reason; // what the refusal says
    };
    const Case cases[] = {
        {"Save charts as image", "chart.png", "\x89PNG",
         QStringLiteral("Cannot create the file \"chart.png\" in \"%1\": the folder is not there")
             .arg(folder.filePath("missing"))},
        {"Save charts as docx", "chart.docx", "PK", "Unable to create report file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry.toStdString());
        ASSERT_NO_FATAL_FAILURE(fromMenu(c.entry));
        ASSERT_TRUE(shown(bar));
        ASSERT_NO_FATAL_FAILURE(type(folder.filePath("missing/chart")));
        EXPECT_FALSE(pressSave(bar, std::nullopt));
        QObject* message = nullptr;
        ASSERT_TRUE(waitFor([&] {
            message = barItem->findChild<QObject*>(QStringLiteral("barReportMessage"));
            return message && message->property("opened").toBool();
        }));
        EXPECT_EQ(message->property("title").toString(), QStringLiteral("Report Creation Error"));
        EXPECT_TRUE(message->property("message").toString().contains(c.reason))
            << message->property("message").toString().toStdString();
        dud::test::saveScreenshot(window, "mainwindow", "bar-report-refused");
        QMetaObject::invokeMethod(message, "close");
        ASSERT_TRUE(waitFor([&] { return !message->property("visible").toBool(); }));
        EXPECT_FALSE(QFileInfo::exists(folder.filePath("missing")));

        ASSERT_NO_FATAL_FAILURE(fromMenu(c.entry));
        ASSERT_TRUE(shown(bar));
        ASSERT_NO_FATAL_FAILURE(type(folder.filePath("chart")));
        EXPECT_FALSE(pressSave(bar, std::nullopt));
        ASSERT_TRUE(waitFor([&] { return head(folder.filePath(c.file), int(c.magic.size())) == c.magic; }))
            << QDir(folder.path()).entryList().join(' ').toStdString();
    }

    // Each kind offers the last name in its own format and asks before the file there is replaced:
    // Cancel comes back to the dialog, Replace writes the file anew.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry.toStdString());
        const QString path = folder.filePath(c.file);
        const quint64 before = inodeOf(path);
        ASSERT_NO_FATAL_FAILURE(fromMenu(c.entry));
        ASSERT_TRUE(shown(bar));
        EXPECT_EQ(offered(c.file), c.file);
        ASSERT_TRUE(pressSave(bar, false));
        EXPECT_TRUE(lastQuestion.contains(path)) << lastQuestion.toStdString();
        ASSERT_TRUE(shown(bar));
        EXPECT_EQ(offered(c.file), c.file);
        EXPECT_EQ(inodeOf(path), before);
        ASSERT_TRUE(pressSave(bar, true));
        ASSERT_TRUE(
            waitFor([&] { return inodeOf(path) != before && head(path, int(c.magic.size())) == c.magic; }));
    }
}

// Save/Recall -> Report settings -> "MS Template": a file that only has the document's extension (a
// picture, a text) chosen in the dialog as the template; the report saved in the "MS Template" format
// fails saying in words that the file is not a Word document, naming it (not the archive reader's
// number), writes no report and leaves the chosen file as it was.
TEST_F(SaveDialogs, ATemplateThatIsNoDocumentIsRefusedInWords)
{
    struct Case
    {
        QString file;
        QByteArray bytes;
    };
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImage picture(16, 16, QImage::Format_RGB32);
        picture.fill(Qt::red);
        ASSERT_TRUE(picture.save(&buffer, "PNG"));
    }
    const Case cases[] = {
        {"picture.docx", png},
        {"notes.docx", "Some notes, not a document.\n"},
    };
    openMenu("saveRecallMenuEntry", QStringLiteral("saveRecallMenu"));
    QQuickItem* reports = chooser("reportFileChooser");
    ASSERT_NE(reports, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        const QString path = folder.filePath(c.file);
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(c.bytes), c.bytes.size());
        }
        ASSERT_TRUE(dud::core::testing::popupsAtRest(window));
        QObject* settings = openReportSettings();
        ASSERT_NE(settings, nullptr);
        ASSERT_TRUE(waitFor([&] {
            QQuickItem* row = item(QStringLiteral("templateRow"));
            return row && row->isVisible() && row->window() && dud::core::testing::standsStill(row, 1000);
        }));
        click(item(QStringLiteral("templateRow")));
        QQuickItem* templates = chooser("templateChooser");
        ASSERT_NE(templates, nullptr);
        ASSERT_NO_FATAL_FAILURE(openFile(templates, c.file));
        ASSERT_TRUE(waitFor([&] { return plugin->reportManager()->templateFileName() == path; }))
            << plugin->reportManager()->templateFileName().toStdString();
        // The dialog goes once it is closed (its loader lets it go).
        const QPointer<QObject> closing(settings);
        QMetaObject::invokeMethod(settings, "reject");
        ASSERT_TRUE(waitFor([&] { return !closing || !closing->property("visible").toBool(); }));

        ASSERT_TRUE(dud::core::testing::popupsAtRest(window));
        ASSERT_NO_FATAL_FAILURE(chooseEntry("reportTypeComboBox", QStringLiteral("MS Template")));
        click(item(QStringLiteral("saveReportButton")));
        ASSERT_TRUE(shown(reports));
        ASSERT_NO_FATAL_FAILURE(type("report"));
        EXPECT_FALSE(pressSave(reports, std::nullopt));
        QObject* message = openedMessage();
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->property("title").toString(), QStringLiteral("Report Creation Error"));
        EXPECT_EQ(message->property("message").toString().toStdString(),
                  QStringLiteral("Reason: Failed to open report template file: \"%1\" is not a Word document "
                                 "(.docx) or is damaged")
                      .arg(c.file)
                      .toStdString());
        dud::test::saveScreenshot(window, "mainwindow", "report-template-not-a-document");
        QMetaObject::invokeMethod(message, "close");
        ASSERT_TRUE(waitFor([&] { return !message->property("visible").toBool(); }));
        EXPECT_FALSE(QFileInfo::exists(folder.filePath("report.docx")));
        EXPECT_EQ(head(path, int(c.bytes.size()) + 1), c.bytes);
    }
}

// Channel -> Sweep Mode "Segment" -> "Edit Segments...": the segment table's "Save Table" saves a
// name typed alone ("run #1") in the folder its dialog shows, as "run #1.seg", and a whole path
// typed and taken with Return in its own folder; "Load Table" reads a saved table back. A table
// that cannot be saved (its folder is not there) or a file that is no segment table tells why in
// the notification center, and nothing is written or changed.
TEST_F(SaveDialogs, TheSegmentTableSavesWhereItsDialogSaysAndTellsWhatFailed)
{
    openMenu("channelMenuEntry", QStringLiteral("stimulusTypeComboBox"));
    ASSERT_NO_FATAL_FAILURE(chooseEntry("stimulusTypeComboBox", QStringLiteral("Segment")));
    ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("editSegmentsButton")) != nullptr; }));
    click(item(QStringLiteral("editSegmentsButton")));
    ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("segmentTable")) != nullptr; }));
    QQuickItem* tables = nullptr;
    ASSERT_TRUE(waitFor([&] { return (tables = chooser("segmentTableFileChooser")) != nullptr; }));
    const auto isTable = [](const QString& path) {
        return head(path, 64).contains("[Segment Sweep Data]");
    };

    // A name typed alone.
    ASSERT_NO_FATAL_FAILURE(clickTabButton("saveTableAction"));
    ASSERT_TRUE(shown(tables));
    ASSERT_NO_FATAL_FAILURE(type("run #1"));
    EXPECT_FALSE(pressSave(tables, std::nullopt));
    ASSERT_TRUE(waitFor([&] { return isTable(folder.filePath("run #1.seg")); }))
        << QDir(folder.path()).entryList().join(' ').toStdString();

    // A whole path typed, taken with Return.
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    ASSERT_NO_FATAL_FAILURE(clickTabButton("saveTableAction"));
    ASSERT_TRUE(shown(tables));
    ASSERT_NO_FATAL_FAILURE(type(elsewhere.filePath("other")));
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return !dialog->property("visible").toBool(); }));
    ASSERT_TRUE(waitFor([&] { return isTable(elsewhere.filePath("other.seg")); }))
        << QDir(elsewhere.path()).entryList().join(' ').toStdString();

    notifications::NotificationCenter* center = plugin->notificationCenter();
    const QString id = QStringLiteral("segment-table-file");
    // A folder that is not there: nothing made, and the window says why.
    ASSERT_NO_FATAL_FAILURE(clickTabButton("saveTableAction"));
    ASSERT_TRUE(shown(tables));
    ASSERT_NO_FATAL_FAILURE(type(folder.filePath("missing/table")));
    EXPECT_FALSE(pressSave(tables, std::nullopt));
    ASSERT_TRUE(waitFor([&] { return center->contains(id); }));
    {
        const QVariantMap told = center->notificationData(id);
        EXPECT_EQ(told.value(QStringLiteral("title")).toString(), QStringLiteral("Segment table not saved"));
        EXPECT_EQ(told.value(QStringLiteral("message")).toString().toStdString(),
                  QStringLiteral("Cannot create the file \"table.seg\" in \"%1\": the folder is not there; nothing "
                                 "was written.")
                      .arg(folder.filePath("missing"))
                      .toStdString());
    }
    dud::test::saveScreenshot(window, "mainwindow", "segment-table-not-saved");
    EXPECT_FALSE(QFileInfo::exists(folder.filePath("missing")));
    center->remove(id);
    // A path through the table saved first, a file where a folder should be: the window names it.
    ASSERT_NO_FATAL_FAILURE(clickTabButton("saveTableAction"));
    ASSERT_TRUE(shown(tables));
    ASSERT_NO_FATAL_FAILURE(type(folder.filePath("run #1.seg/tables/table")));
    EXPECT_FALSE(pressSave(tables, std::nullopt));
    ASSERT_TRUE(waitFor([&] { return center->contains(id); }));
    EXPECT_EQ(center->notificationData(id).value(QStringLiteral("message")).toString().toStdString(),
              QStringLiteral("Cannot create the file \"table.seg\" in \"%1\": \"run #1.seg\" is a file, not a "
                             "folder; nothing was written.")
                  .arg(folder.filePath("run #1.seg/tables"))
                  .toStdString());
    EXPECT_TRUE(isTable(folder.filePath("run #1.seg"))) << "the table saved first stays";
    center->remove(id);

    // A file that only has the extension: refused in words, the rows as they were.
    auto* segments = qobject_cast<QAbstractItemModel*>(plugin->channelController()
                                                           ->activeChannel()
                                                           ->stimulusKeeper()
                                                           ->currentStimulus()
                                                           ->property("segments")
                                                           .value<QObject*>());
    ASSERT_NE(segments, nullptr);
    const int rows = segments->rowCount();
    {
        // Beside the table saved last, where the dialog opens next.
        QFile notes(elsewhere.filePath("notes.seg"));
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        notes.write("Some notes, not a table.\n");
    }
    ASSERT_NO_FATAL_FAILURE(clickTabButton("loadTableAction"));
    ASSERT_NO_FATAL_FAILURE(openFile(tables, "notes.seg"));
    ASSERT_TRUE(waitFor([&] { return center->contains(id); }));
    {
        const QVariantMap told = center->notificationData(id);
        EXPECT_EQ(told.value(QStringLiteral("title")).toString(), QStringLiteral("Segment table not loaded"));
        EXPECT_EQ(told.value(QStringLiteral("message")).toString().toStdString(),
                  "\"notes.seg\" is not a segment table, or one whose rows cannot be read.");
    }
    EXPECT_EQ(segments->rowCount(), rows);
    center->remove(id);

    // A table saved before, with a row added since, read back: the rows it held.
    ASSERT_NO_FATAL_FAILURE(clickTabButton("addSegmentAction"));
    ASSERT_TRUE(waitFor([&] { return segments->rowCount() == rows + 1; }));
    ASSERT_NO_FATAL_FAILURE(clickTabButton("loadTableAction"));
    ASSERT_NO_FATAL_FAILURE(openFile(tables, "other.seg"));
    EXPECT_TRUE(waitFor([&] { return segments->rowCount() == rows; })) << segments->rowCount();
    EXPECT_FALSE(center->contains(id));
}

// The texts shown in the cells and titles of a table that the user sees: each that is cut (wider
// than its text item, its item reaching out of its cell, elided) or set in too small a type, in
// words; the loaded cells of each column (by column) come in `cells`.
QStringList cutTableTexts(QQuickItem* table, std::map<int, QList<QQuickItem*>>* cells = nullptr)
{
    QStringList cut;
    auto* body = table->property("tableView").value<QQuickItem*>();
    QList<QQuickItem*> headers;
    dud::core::testing::collectNamed(table, QStringLiteral("tableHeader"), headers);
    if (!body || headers.isEmpty())
        return {QStringLiteral("no table body or header")};
    const QRectF shown = body->mapRectToScene(body->boundingRect())
                             .united(headers.first()->mapRectToScene(headers.first()->boundingRect()));
    for (QQuickItem* view : {headers.first(), body}) {
        auto* content = view->property("contentItem").value<QQuickItem*>();
        if (!content)
            return {QStringLiteral("no table content")};
        for (QQuickItem* cell : content->childItems()) {
            const QRectF cellRect = cell->mapRectToScene(cell->boundingRect());
            if (!cell->isVisible() || cell->width() <= 0 || !cellRect.intersects(shown))
                continue;
            if (cells && view == body)
                (*cells)[cell->property("column").toInt()] << cell;
            const std::function<void(QQuickItem*)> visit = [&](QQuickItem* at) {
                if (!at->isVisible())
                    return;
                const bool isText = at->inherits("QQuickText") || at->inherits("QQuickTextInput");
                const QString text = at->property("text").toString();
                if (isText && !text.isEmpty()) {
                    const QFont font = at->property("font").value<QFont>();
                    const qreal advance = QFontMetricsF(font).horizontalAdvance(text);
                    const qreal room = at->width() - at->property("leftPadding").toReal() -
                                       at->property("rightPadding").toReal();
                    const QRectF place = at->mapRectToScene(at->boundingRect());
                    const QString where = QStringLiteral("\"%1\" (row %2, column %3)")
                                              .arg(text)
                                              .arg(cell->property("row").toInt())
                                              .arg(cell->property("column").toInt());
                    if (advance > room + 0.5)
                        cut << QStringLiteral("%1 needs %2 px in %3").arg(where).arg(advance).arg(room);
                    else if (place.left() < cellRect.left() - 0.5 || place.right() > cellRect.right() + 0.5)
                        cut << QStringLiteral("%1 reaches out of its cell").arg(where);
                    else if (at->property("truncated").toBool())
                        cut << QStringLiteral("%1 is elided").arg(where);
                    if (QFontInfo(font).pixelSize() < 12)
                        cut << QStringLiteral("%1 in %2 px type").arg(where).arg(QFontInfo(font).pixelSize());
                }
                for (QQuickItem* child : at->childItems())
                    visit(child);
            };
            visit(cell);
        }
    }
    return cut;
}

// Channel -> Sweep Mode "Segment" -> "Edit Segments...": at 1280 x 800 and 1920 x 1080, the side
// menu open and closed, every title and value of the segment table shows whole in its cell, with
// long values (frequencies of six decimals in GHz and hundreds of MHz, long delays) and more rows
// than the table shows. A column whose share of the width holds its widest text keeps that share;
// one whose text needs more takes what it needs, and the table then scrolls sideways to its last
// column.
TEST_F(MainWindow, TheSegmentTableShowsEveryValueWhole)
{
    start(QStringLiteral("hb6382"));
    window->resize(1280, 800);
    ASSERT_TRUE(waitFor([&] { return window->width() == 1280 && window->height() == 800; }));
    openMenu("channelMenuEntry", QStringLiteral("stimulusTypeComboBox"));
    ASSERT_NO_FATAL_FAILURE(chooseEntry("stimulusTypeComboBox", QStringLiteral("Segment")));
    ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("editSegmentsButton")) != nullptr; }));
    click(item(QStringLiteral("editSegmentsButton")));
    QQuickItem* table = nullptr;
    ASSERT_TRUE(waitFor([&] {
        table = item(QStringLiteral("segmentTable"));
        return table && table->isVisible() && table->width() > 0;
    }));
    auto* body = table->property("tableView").value<QQuickItem*>();
    ASSERT_NE(body, nullptr);
    auto* stimulus = qobject_cast<SegmentStimulus*>(
        plugin->channelController()->activeChannel()->stimulusKeeper()->currentStimulus());
    ASSERT_NE(stimulus, nullptr);
    QAbstractItemModel* segments = stimulus->property("segments").value<QAbstractItemModel*>();
    ASSERT_NE(segments, nullptr);

    // The layout has settled: the cells stand where they stood a frame before.
    const auto settled = [&] {
        const auto place = [&] {
            QList<QRectF> rects{QRectF(body->property("contentX").toReal(), body->property("contentWidth").toReal(),
                                       body->width(), body->height())};
            for (QQuickItem* cell : body->property("contentItem").value<QQuickItem*>()->childItems())
                if (cell->isVisible())
                    rects << cell->mapRectToScene(cell->boundingRect());
            return rects;
        };
        QList<QRectF> last = place();
        return waitFor([&] {
            if (!dud::core::testing::nextFrame(window))
                return false;
            return std::exchange(last, place()) == last;
        });
    };
    // The table's equal share of its width for each value column (the check and number columns
    // are narrow), as the table states it.
    const auto share = [&] { return table->parentItem()->property("otherColumnWidth").toReal(); };
    const auto scrollTo = [&](qreal x, qreal y) {
        body->setProperty("contentX", x);
        body->setProperty("contentY", y);
    };
    // Drags the handle of one of the table's scroll bars past the bar's far end.
    const auto dragBar = [&](const char* which) {
        auto* bar = table->property(which).value<QQuickItem*>();
        ASSERT_NE(bar, nullptr);
        ASSERT_TRUE(waitFor([&] { return bar->isVisible() && bar->height() > 0 && bar->width() > 0; })) << which;
        auto* handle = bar->property("contentItem").value<QQuickItem*>();
        ASSERT_NE(handle, nullptr);
        const bool sideways = bar->property("orientation").toInt() == Qt::Horizontal;
        const QPoint from = handle->mapToScene(QPointF(handle->width() / 2, handle->height() / 2)).toPoint();
        const QPointF end = bar->mapToScene(QPointF(bar->width(), bar->height()));
        const QPoint to = sideways ? QPoint(std::min(qRound(end.x()) + 20, window->width() - 1), from.y())
                                   : QPoint(from.x(), std::min(qRound(end.y()) + 20, window->height() - 1));
        QTest::mouseMove(window, from);
        QTest::mousePress(window, Qt::LeftButton, {}, from);
        const int steps = 10;
        for (int step = 1; step <= steps; ++step) {
            QTest::mouseMove(window, from + (to - from) * step / steps);
            ASSERT_TRUE(dud::core::testing::nextFrame(window));
        }
        QTest::mouseRelease(window, Qt::LeftButton, {}, to);
    };
    // Every cell shown whole; each value column at its share unless the widest of its cells shown in
    // this view of the table (scrolled about) needs more, then at that width.
    std::map<int, qreal> widest;
    const auto check = [&](const std::string& what) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(settled());
        std::map<int, QList<QQuickItem*>> columns;
        const QStringList cut = cutTableTexts(table, &columns);
        EXPECT_TRUE(cut.isEmpty()) << cut.join('\n').toStdString();
        for (const auto& [column, cells] : columns) {
            if (column < 2)
                continue;
            qreal& need = widest[column];
            for (QQuickItem* cell : cells)
                need = std::max(need, cell->implicitWidth());
            const qreal width = cells.first()->width();
            if (need <= share() + 0.5)
                EXPECT_NEAR(width, share(), 0.5) << "column " << column;
            else
                EXPECT_NEAR(width, need, 0.5) << "column " << column;
        }
    };
    // The table scrolled sideways to its end and down to its last row by its bars, each step checked.
    const auto checkAround = [&](const std::string& what) {
        widest.clear();
        scrollTo(0, 0);
        ASSERT_NO_FATAL_FAILURE(check(what + ", top left"));
        const auto maxX = [&] { return body->property("contentWidth").toReal() - body->width(); };
        const auto maxY = [&] { return body->property("contentHeight").toReal() - body->height(); };
        if (maxX() > 0.5) {
            ASSERT_NO_FATAL_FAILURE(dragBar("horizontalScrollBar"));
            ASSERT_TRUE(settled());
            EXPECT_NEAR(body->property("contentX").toReal(), maxX(), 0.5);
            ASSERT_NO_FATAL_FAILURE(check(what + ", scrolled right"));
        }
        if (maxY() > 0.5) {
            ASSERT_NO_FATAL_FAILURE(dragBar("verticalScrollBar"));
            ASSERT_TRUE(settled());
            EXPECT_NEAR(body->property("contentY").toReal(), maxY(), 0.5);
            ASSERT_NO_FATAL_FAILURE(check(what + ", last rows"));
        }
        scrollTo(0, 0);
    };
    const auto resizeTo = [&](int width, int height) {
        window->resize(width, height);
        ASSERT_TRUE(waitFor([&] { return window->width() == width && window->height() == height; }));
        ASSERT_TRUE(dud::core::testing::standsStill(table));
    };
    const auto sideMenu = [&](bool open) {
        QQuickItem* page = item(QStringLiteral("mainMenuPage"));
        if (open && (!page || !page->isVisible())) {
            click(menuEntry("channelMenuEntry"));
            ASSERT_TRUE(waitFor([&] {
                QQuickItem* now = item(QStringLiteral("mainMenuPage"));
                return now && now->isVisible() && text(QStringLiteral("menuPageLabel")) == QStringLiteral("Channel");
            }));
        }
        if (!open && page && page->isVisible()) {
            click(item(QStringLiteral("menuPageCloseButton")));
            ASSERT_TRUE(waitFor([&] {
                QQuickItem* now = item(QStringLiteral("mainMenuPage"));
                return !now || !now->isVisible();
            }));
        }
        ASSERT_TRUE(dud::core::testing::standsStill(table));
    };
    const auto everyView = [&](const std::string& rows) {
        for (const QSize size : {QSize(1280, 800), QSize(1920, 1080)}) {
            for (const bool open : {true, false}) {
                ASSERT_NO_FATAL_FAILURE(resizeTo(size.width(), size.height()));
                ASSERT_NO_FATAL_FAILURE(sideMenu(open));
                const std::string what = rows + " at " + std::to_string(size.width()) + " x " +
                                         std::to_string(size.height()) + (open ? ", side menu open" : ", side menu closed");
                ASSERT_NO_FATAL_FAILURE(checkAround(what));
                dud::test::saveScreenshot(window, "mainwindow",
                                          QStringLiteral("segment-table-%1-%2-%3")
                                              .arg(QString::fromStdString(rows).replace(' ', '-'))
                                              .arg(size.width())
                                              .arg(open ? "menu" : "nomenu"));
            }
        }
    };

    // The table as the analyzer gives it.
    ASSERT_TRUE(waitFor([&] { return segments->rowCount() > 0; }));
    ASSERT_NO_FATAL_FAILURE(everyView("first row"));

    // Long values in many rows: six decimals of GHz and hundreds of MHz, long delays, low powers.
    std::vector<SegmentData> rows;
    for (int row = 0; row < 40; ++row) {
        const double start = 100e3 + row * 200e6 + (row % 2 ? 0.123456e6 : 0.0);
        rows.push_back(SegmentData{start, start + 187.654321e6, 3 + row % 5, 1e3, -55.5, 12.345678 + row});
    }
    const QFuture<void> assigned = stimulus->controller()->requestAssignSegments(rows);
    ASSERT_TRUE(waitFor([&] { return assigned.isFinished(); }));
    ASSERT_TRUE(waitFor([&] { return segments->rowCount() == int(rows.size()); })) << segments->rowCount();
    ASSERT_GT(body->property("contentHeight").toReal(), body->height()) << "every row shows: no scrolling down";
    ASSERT_NO_FATAL_FAILURE(everyView("long values"));
}

// Channel -> Coupled "No" -> "Edit Power...": the power settings' table of the ports shows every
// title, port, power and slope whole, the lowest power and slope too (columns of 102 px cut
// "-60.0000 dBm" and "0.0000 dB/GHz").
TEST_F(MainWindow, ThePowerTableShowsEveryValueWhole)
{
    start(QStringLiteral("hb6382"));
    window->resize(1280, 800);
    openMenu("channelMenuEntry", QStringLiteral("coupledSwitch"));
    QQuickItem* coupled = item(QStringLiteral("coupledSwitch"));
    QObject* power = nullptr;
    for (QQuickItem* up = coupled; up && !power; up = up->parentItem())
        if (up->metaObject()->indexOfProperty("powerSettingsPopup") >= 0)
            power = up->property("power").value<QObject*>();
    ASSERT_NE(power, nullptr);
    QQuickItem* no = dud::core::testing::firstShownWithText(coupled, QStringLiteral("No"));
    ASSERT_NE(no, nullptr);
    click(no);
    ASSERT_TRUE(waitFor([&] { return !power->property("portCoupled").toBool(); }));
    // The lowest power the analyzer gives, and its lowest slope, at each port.
    const double lowest = power->property("min").toDouble();
    power->setProperty("portPowers", QVariant::fromValue(QList<double>{lowest, lowest}));
    const double lowestSlope = power->property("minSlope").toDouble();
    power->setProperty("portSlopes", QVariant::fromValue(QList<double>{lowestSlope, lowestSlope}));
    QQuickItem* edit = nullptr;
    ASSERT_TRUE(waitFor([&] {
        edit = item(QStringLiteral("editPowerButton"));
        return edit && edit->isVisible() && edit->isEnabled() && dud::core::testing::standsStill(edit, 1000);
    }));
    click(edit);
    QQuickWindow* popup = nullptr;
    ASSERT_TRUE(waitFor([&] {
        popup = dud::core::testing::visibleWindowNamed(QStringLiteral("powerSettingsPopup"));
        return popup != nullptr && popup->isExposed();
    }));
    QQuickItem* table = nullptr;
    ASSERT_TRUE(waitFor([&] {
        table = findIn(popup, QStringLiteral("powerPortsTable"));
        return table && table->property("rowCount").toInt() >= 2;
    }));
    ASSERT_TRUE(dud::core::testing::standsStill(table));
    QStringList cut;
    EXPECT_TRUE(waitFor([&] { return dud::core::testing::nextFrame(popup) && (cut = cutTableTexts(table)).isEmpty(); }, 3000))
        << cut.join('\n').toStdString();
    dud::test::saveScreenshot(popup, "mainwindow", "power-table");
    popup->close();
}

// Save/Recall -> Report "Image" with the JPEG filter chosen in the dialog: a name typed with the
// extension of another picture format the dialog offers ("shot.png", "scan.BMP") is that file, in
// that format (not "shot.png.jpg"); a name of any other extension ("notes.txt") takes the JPEG's.
TEST_F(SaveDialogs, APictureNamedInAnotherOfferedFormatIsSavedSo)
{
    openMenu("saveRecallMenuEntry", QStringLiteral("saveRecallMenu"));
    QQuickItem* reports = chooser("reportFileChooser");
    ASSERT_NE(reports, nullptr);
    ASSERT_NO_FATAL_FAILURE(chooseEntry("reportTypeComboBox", QStringLiteral("Image")));
    struct Case
    {
        QString typed;
        QString file;
        QByteArray magic;
    };
    const Case cases[] = {
        {"shot.png", "shot.png", "\x89PNG"},
        {"scan.BMP", "scan.BMP", "BM"},
        {"notes.txt", "notes.txt.jpg", "\xff\xd8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        ASSERT_TRUE(dud::core::testing::popupsAtRest(window));
        click(item(QStringLiteral("saveReportButton")));
        ASSERT_TRUE(shown(reports));
        ASSERT_NO_FATAL_FAILURE(pickFilter("JPEG Image (*.jpg *.jpeg)"));
        ASSERT_NO_FATAL_FAILURE(type(c.typed));
        EXPECT_FALSE(pressSave(reports, std::nullopt));
        ASSERT_TRUE(waitFor([&] { return head(folder.filePath(c.file), int(c.magic.size())) == c.magic; }))
            << QDir(folder.path()).entryList().join(' ').toStdString();
    }
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"notes.txt.jpg", "scan.BMP", "shot.png"}));
}

namespace {

// The sweep points of the active channel once a recall changed them from the 51 of the fresh
// window's (51 where none came).
int pointsOnceRecalled(ZadUdoPlugin& plugin)
{
    int recalled = 51;
    dud::core::testing::eventually(
        [&] {
            auto* now = qobject_cast<BaseFrequencyStimulus*>(
                plugin.channelController()->activeChannel()->stimulusKeeper()->currentStimulus());
            recalled = now ? now->pointCount() : 51;
            return recalled != 51;
        },
        30000);
    return recalled;
}

// Puts a file of that text at the path; false where it cannot.
bool writeFile(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// The folder "sub" made in `folder`, the file `below` written in it and `above` beside it, each
// holding "held " and its name: the path of "sub"; empty where one of them could not be made.
QString subFolderHolding(const QTemporaryDir& folder, const QString& below, const QString& above)
{
    const QString sub = folder.filePath(QStringLiteral("sub"));
    const bool made = QDir().mkpath(sub) && writeFile(QDir(sub).filePath(below), "held " + below.toUtf8()) &&
                      writeFile(folder.filePath(above), "held " + above.toUtf8());
    return made ? sub : QString();
}

// How the user chooses the file in a dialog's list, and how the folder the dialog shows changes
// before the choice is taken.
enum class Choice { Click, Keys, Typed };
enum class Change { FileComes, FileGoes, PickedGoes };

struct ChoiceCase
{
    const char* what;
    Choice choice;
    Change change;
};

} // namespace

// Save/Recall -> Save State on a folder of three states: "b0.sta", picked by a click in the list, by
// the arrow keys from "a0.sta" or by its name typed, stays the file the name field shows and Save
// names while another program writes a state into that folder (one listed before the others) or
// takes one from it: the question asks about b0.sta, and Replace writes it anew, leaving the
// others as they were. Where b0.sta itself is taken away, its name stays and Save writes it anew
// without a question.
TEST_F(SaveDialogs, AFilePickedForSavingStaysPickedWhileItsFolderChanges)
{
    const ChoiceCase cases[] = {
        {"clicked, a file comes", Choice::Click, Change::FileComes},
        {"clicked, a file goes", Choice::Click, Change::FileGoes},
        {"by the keys, a file comes", Choice::Keys, Change::FileComes},
        {"by the keys, a file goes", Choice::Keys, Change::FileGoes},
        {"typed, a file comes", Choice::Typed, Change::FileComes},
        {"typed, a file goes", Choice::Typed, Change::FileGoes},
        {"clicked, the picked file goes", Choice::Click, Change::PickedGoes},
        {"typed, the named file goes", Choice::Typed, Change::PickedGoes},
    };
    const QString b0 = folder.filePath(QStringLiteral("b0.sta"));
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString& name : QDir(folder.path()).entryList(QDir::Files))
            ASSERT_TRUE(QFile::remove(folder.filePath(name)));
        for (const char* name : {"a0.sta", "b0.sta", "c0.sta"})
            ASSERT_TRUE(writeFile(folder.filePath(QLatin1String(name)), QByteArray("held ") + name));

        QQuickItem* states = openStateSave();
        ASSERT_NE(states, nullptr);
        ASSERT_TRUE(lists({QStringLiteral("a0.sta"), QStringLiteral("b0.sta"), QStringLiteral("c0.sta")}));
        QString shownName = QStringLiteral("b0.sta");
        switch (c.choice) {
        case Choice::Click:
            ASSERT_NO_FATAL_FAILURE(pick(QStringLiteral("b0.sta")));
            break;
        case Choice::Keys:
            ASSERT_NO_FATAL_FAILURE(pick(QStringLiteral("a0.sta")));
            ASSERT_EQ(offered(QStringLiteral("a0.sta")), QStringLiteral("a0.sta"));
            QTest::keyClick(window, Qt::Key_Down);
            break;
        case Choice::Typed:
            ASSERT_NO_FATAL_FAILURE(type(QStringLiteral("b0")));
            shownName = QStringLiteral("b0");
            break;
        }
        ASSERT_EQ(offered(shownName), shownName);

        QStringList after;
        if (c.change == Change::FileComes) {
            ASSERT_TRUE(writeFile(folder.filePath(QStringLiteral("0new.sta")), "written elsewhere"));
            after = QStringList{"0new.sta", "a0.sta", "b0.sta", "c0.sta"};
        } else if (c.change == Change::FileGoes) {
            ASSERT_TRUE(QFile::remove(folder.filePath(QStringLiteral("c0.sta"))));
            after = QStringList{"a0.sta", "b0.sta"};
        } else {
            ASSERT_TRUE(QFile::remove(b0));
            after = QStringList{"a0.sta", "c0.sta"};
        }
        ASSERT_TRUE(lists(after));
        EXPECT_EQ(field->property("text").toString(), shownName);

        if (c.change == Change::PickedGoes) {
            EXPECT_FALSE(pressSave(states, std::nullopt));
            after = QStringList{"a0.sta", "b0.sta", "c0.sta"};
        } else {
            ASSERT_TRUE(pressSave(states, true));
            EXPECT_TRUE(lastQuestion.contains(b0)) << lastQuestion.toStdString();
        }
        EXPECT_TRUE(waitFor([&] { return head(b0, 2) == "PK"; }));
        EXPECT_EQ(head(folder.filePath(QStringLiteral("a0.sta")), 100), "held a0.sta");
        if (c.change == Change::FileComes) {
            EXPECT_EQ(head(folder.filePath(QStringLiteral("0new.sta")), 100), "written elsewhere");
        }
        if (c.change != Change::FileGoes) {
            EXPECT_EQ(head(folder.filePath(QStringLiteral("c0.sta")), 100), "held c0.sta");
        }
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), after);
    }
}

// Save/Recall -> Recall State on a folder of states of 21, 31 and 41 points: "b0.sta" (31), picked by
// a click or by the arrow keys from "a0.sta", is the state recalled although a state listed before
// it came into the folder, or another left it, while the dialog was open.
TEST_F(SaveDialogs, AFilePickedForOpeningStaysPickedWhileItsFolderChanges)
{
    Channel* channel = plugin->channelController()->activeChannel();
    auto* stimulus = qobject_cast<BaseFrequencyStimulus*>(channel->stimulusKeeper()->currentStimulus());
    ASSERT_NE(stimulus, nullptr);
    QTemporaryDir kept;
    ASSERT_TRUE(kept.isValid());
    const std::pair<const char*, int> states[] = {{"a0", 21}, {"b0", 31}, {"c0", 41}};
    for (const auto& [name, points] : states) {
        SCOPED_TRACE(name);
        ASSERT_NO_FATAL_FAILURE(typePoints(stimulus, points));
        QQuickItem* chooserOfStates = openStateSave();
        ASSERT_NE(chooserOfStates, nullptr);
        ASSERT_NO_FATAL_FAILURE(type(QLatin1String(name)));
        EXPECT_FALSE(pressSave(chooserOfStates, std::nullopt));
        const QString saved = folder.filePath(QLatin1String(name) + QStringLiteral(".sta"));
        ASSERT_TRUE(waitFor([&] { return head(saved, 2) == "PK"; }));
        ASSERT_TRUE(QFile::copy(saved, kept.filePath(QLatin1String(name) + QStringLiteral(".sta"))));
    }

    const ChoiceCase cases[] = {
        {"clicked, a file comes", Choice::Click, Change::FileComes},
        {"clicked, a file goes", Choice::Click, Change::FileGoes},
        {"by the keys, a file comes", Choice::Keys, Change::FileComes},
        {"by the keys, a file goes", Choice::Keys, Change::FileGoes},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString& name : QDir(folder.path()).entryList(QDir::Files))
            ASSERT_TRUE(QFile::remove(folder.filePath(name)));
        for (const auto& [name, points] : states) {
            const QString file = QLatin1String(name) + QStringLiteral(".sta");
            ASSERT_TRUE(QFile::copy(kept.filePath(file), folder.filePath(file)));
        }
        stimulus = qobject_cast<BaseFrequencyStimulus*>(
            plugin->channelController()->activeChannel()->stimulusKeeper()->currentStimulus());
        ASSERT_NE(stimulus, nullptr);
        ASSERT_NO_FATAL_FAILURE(typePoints(stimulus, 51));

        ASSERT_TRUE(dud::core::testing::popupsAtRest(window));
        openMenu("saveRecallMenuEntry", QStringLiteral("saveRecallMenu"));
        QQuickItem* chooserOfStates = chooser("stateFileChooser");
        ASSERT_NE(chooserOfStates, nullptr);
        click(item(QStringLiteral("recallStateButton")));
        ASSERT_TRUE(waitFor([&] {
            dialog = chooserOfStates->property("dialog").value<QObject*>();
            return dialog && dialog->property("visible").toBool();
        }));
        ASSERT_TRUE(lists({QStringLiteral("a0.sta"), QStringLiteral("b0.sta"), QStringLiteral("c0.sta")}));
        if (c.choice == Choice::Click) {
            ASSERT_NO_FATAL_FAILURE(pick(QStringLiteral("b0.sta")));
        } else {
            ASSERT_NO_FATAL_FAILURE(pick(QStringLiteral("a0.sta")));
            QTest::keyClick(window, Qt::Key_Down);
        }
        ASSERT_TRUE(waitFor([&] {
            return dialog->property("selectedFile").toUrl() == QUrl::fromLocalFile(folder.filePath("b0.sta"));
        })) << dialog->property("selectedFile").toUrl().toString().toStdString();

        QStringList after;
        if (c.change == Change::FileComes) {
            // A state of 21 points, listed first.
            ASSERT_TRUE(QFile::copy(kept.filePath(QStringLiteral("a0.sta")), folder.filePath(QStringLiteral("0new.sta"))));
            after = QStringList{"0new.sta", "a0.sta", "b0.sta", "c0.sta"};
        } else {
            ASSERT_TRUE(QFile::remove(folder.filePath(QStringLiteral("c0.sta"))));
            after = QStringList{"a0.sta", "b0.sta"};
        }
        ASSERT_TRUE(lists(after));
        ASSERT_NO_FATAL_FAILURE(pressOpen());
        EXPECT_EQ(pointsOnceRecalled(*plugin), 31);
    }
}

namespace {

// Types the text as keys, to whichever item has the keyboard.
void typeKeys(QWindow* window, const QString& text)
{
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

// The texts the row shows, in the order of its items.
QStringList textsOf(QQuickItem* row)
{
    QStringList texts;
    const std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
        if (at->inherits("QQuickText") && at->isVisible() && !at->property("text").toString().isEmpty())
            texts << at->property("text").toString();
        for (QQuickItem* child : at->childItems())
            walk(child);
    };
    if (row)
        walk(row);
    return texts;
}

} // namespace

// Save/Recall -> Save State on a folder holding a state, listed first: the dialog opens with the
// keyboard in its "File name" field, the name offered selected and no row highlighted. A name typed
// at once replaces the one offered, and Return saves under it: asking nothing where no file has that
// name; asking before the file of that name is replaced, where Cancel leaves the file and opens the
// dialog again on that name, with the keyboard in the field, and Return then asks again and Replace
// writes it. The state listed first is never touched.
TEST_F(SaveDialogs, ASaveDialogTakesANameTypedAtOnceAndReturnSavesIt)
{
    ASSERT_TRUE(writeFile(folder.filePath(QStringLiteral("a0.sta")), "held a0.sta"));
    struct Case
    {
        const char* what;
        QString offered; // the name the dialog offers, selected
        QString typed;
        QString file;
        bool there; // a file of that name is there before
    };
    const Case cases[] = {
        {"a new name", QString(), "st1", "st1.sta", false},
        {"a new name over the one offered", "st1.sta", "st2", "st2.sta", false},
        {"the name of a file there", "st2.sta", "st1", "st1.sta", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QQuickItem* states = openStateSave();
        ASSERT_NE(states, nullptr);
        ASSERT_TRUE(waitFor([&] { return listed().contains(QStringLiteral("a0.sta")); }));
        ASSERT_TRUE(waitFor([&] { return window->activeFocusItem() == field; }))
            << (window->activeFocusItem() ? window->activeFocusItem()->objectName().toStdString() : "no item");
        EXPECT_EQ(offered(c.offered), c.offered);
        EXPECT_EQ(field->property("selectedText").toString(), c.offered);
        EXPECT_TRUE(highlighted().isEmpty()) << highlighted().join(", ").toStdString();

        typeKeys(window, c.typed);
        EXPECT_EQ(field->property("text").toString(), c.typed);
        EXPECT_TRUE(highlighted().isEmpty()) << highlighted().join(", ").toStdString();
        ASSERT_NO_FATAL_FAILURE(returnSavesStateAt(states, folder.filePath(c.file), c.there));
        EXPECT_EQ(head(folder.filePath(QStringLiteral("a0.sta")), 100), "held a0.sta");
        ASSERT_TRUE(dud::core::testing::popupsAtRest(window));
    }
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"a0.sta", "st1.sta", "st2.sta"}));
}

// Save/Recall -> Recall State and Save State on a folder holding a folder and a state: the folder's
// row shows its name and date but no size; the state's row shows its name, its size and its date.
TEST_F(SaveDialogs, AFolderRowShowsNoSizeAndAFileRowItsSize)
{
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("runs")));
    ASSERT_TRUE(writeFile(folder.filePath(QStringLiteral("a0.sta")), "held a0.sta"));
    const QString size = QLocale().formattedDataSize(QByteArray("held a0.sta").size());
    openMenu("saveRecallMenuEntry", QStringLiteral("saveRecallMenu"));
    QQuickItem* states = chooser("stateFileChooser");
    ASSERT_NE(states, nullptr);
    for (const char* button : {"recallStateButton", "saveStateButton"}) {
        SCOPED_TRACE(button);
        ASSERT_NO_FATAL_FAILURE(clickTabButton(button));
        ASSERT_TRUE(waitFor([&] {
            dialog = states->property("dialog").value<QObject*>();
            return dialog && dialog->property("visible").toBool();
        }));
        ASSERT_TRUE(lists({QStringLiteral("a0.sta"), QStringLiteral("runs")}));
        EXPECT_TRUE(waitFor([&] {
            const QStringList texts = textsOf(row(QStringLiteral("runs")));
            return texts.size() == 2 && texts.first() == QLatin1String("runs");
        })) << textsOf(row(QStringLiteral("runs"))).join(", ").toStdString();
        const QStringList file = textsOf(row(QStringLiteral("a0.sta")));
        EXPECT_EQ(file.size(), 3) << file.join(", ").toStdString();
        EXPECT_TRUE(file.contains(QStringLiteral("a0.sta"))) << file.join(", ").toStdString();
        EXPECT_TRUE(file.contains(size)) << size.toStdString() << " in " << file.join(", ").toStdString();
        dud::test::saveScreenshot(window, "mainwindow", QStringLiteral("folder-row-%1").arg(QLatin1String(button)));
        QMetaObject::invokeMethod(dialog, "reject");
        ASSERT_TRUE(waitFor([&] { return !dialog->property("visible").toBool(); }));
    }
}

// Save/Recall -> Recall State, opened first on two files, then on a folder of states of 21 and 31
// points: the dialog opens with no row highlighted and "Open" disabled, and Return in its list opens
// nothing, while the down arrow there picks the first file. A state picked by a click is
// the one row highlighted, with "Open" enabled, also while another state comes into the folder; the
// arrow keys move the highlight and the pick together, and Return then recalls the state
// highlighted. Opened again, what it highlights and whether "Open" is enabled still agree.
TEST_F(SaveDialogs, TheOpenDialogHighlightsWhatOpenOpens)
{
    const auto openRecall = [&](QQuickItem* states) {
        ASSERT_NO_FATAL_FAILURE(clickTabButton("recallStateButton"));
        ASSERT_TRUE(waitFor([&] {
            dialog = states->property("dialog").value<QObject*>();
            return dialog && dialog->property("visible").toBool() && acceptButton(QStringLiteral("Open"));
        }));
    };
    const auto selected = [&] { return dialog->property("selectedFile").toUrl().fileName(); };
    // Opened for the first time on two files, before any state was saved or recalled.
    ASSERT_TRUE(writeFile(folder.filePath(QStringLiteral("x0.sta")), "held x0.sta"));
    ASSERT_TRUE(writeFile(folder.filePath(QStringLiteral("x1.sta")), "held x1.sta"));
    openMenu("saveRecallMenuEntry", QStringLiteral("saveRecallMenu"));
    QQuickItem* states = chooser("stateFileChooser");
    ASSERT_NE(states, nullptr);
    ASSERT_NO_FATAL_FAILURE(openRecall(states));
    ASSERT_TRUE(lists({QStringLiteral("x0.sta"), QStringLiteral("x1.sta")}));
    QQuickItem* open = acceptButton(QStringLiteral("Open"));
    ASSERT_TRUE(waitFor([&] {
        QQuickItem* shownRow = row(QStringLiteral("x0.sta"));
        return shownRow && dud::core::testing::standsStill(shownRow, 1000);
    }));
    EXPECT_TRUE(highlighted().isEmpty()) << highlighted().join(", ").toStdString();
    EXPECT_FALSE(open->isEnabled());
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_TRUE(dialog->property("visible").toBool()) << "Return opened " << selected().toStdString();
    // The arrow keys in the list pick its first file.
    QTest::keyClick(window, Qt::Key_Down);
    EXPECT_TRUE(waitFor([&] {
        return highlighted() == QStringList{"x0.sta"} && open->isEnabled() && selected() == QLatin1String("x0.sta");
    })) << highlighted().join(", ").toStdString() << " picked " << selected().toStdString();
    QMetaObject::invokeMethod(dialog, "reject");
    ASSERT_TRUE(waitFor([&] { return !dialog->property("visible").toBool(); }));
    ASSERT_TRUE(QFile::remove(folder.filePath(QStringLiteral("x0.sta"))));
    ASSERT_TRUE(QFile::remove(folder.filePath(QStringLiteral("x1.sta"))));

    auto* stimulus = qobject_cast<BaseFrequencyStimulus*>(
        plugin->channelController()->activeChannel()->stimulusKeeper()->currentStimulus());
    ASSERT_NE(stimulus, nullptr);
    for (const auto& [name, points] : {std::pair<const char*, int>{"a0", 21}, {"b0", 31}}) {
        SCOPED_TRACE(name);
        ASSERT_NO_FATAL_FAILURE(typePoints(stimulus, points));
        QQuickItem* states = openStateSave();
        ASSERT_NE(states, nullptr);
        ASSERT_NO_FATAL_FAILURE(type(QLatin1String(name)));
        EXPECT_FALSE(pressSave(states, std::nullopt));
        ASSERT_TRUE(waitFor([&] { return head(folder.filePath(QLatin1String(name) + ".sta"), 2) == "PK"; }));
    }
    stimulus = qobject_cast<BaseFrequencyStimulus*>(
        plugin->channelController()->activeChannel()->stimulusKeeper()->currentStimulus());
    ASSERT_NE(stimulus, nullptr);
    ASSERT_NO_FATAL_FAILURE(typePoints(stimulus, 51));

    // Opened after the saves.
    ASSERT_TRUE(dud::core::testing::popupsAtRest(window));
    openMenu("saveRecallMenuEntry", QStringLiteral("saveRecallMenu"));
    ASSERT_NE(chooser("stateFileChooser"), nullptr);
    ASSERT_NO_FATAL_FAILURE(openRecall(states));
    ASSERT_TRUE(lists({QStringLiteral("a0.sta"), QStringLiteral("b0.sta")}));
    open = acceptButton(QStringLiteral("Open"));
    ASSERT_TRUE(waitFor([&] {
        QQuickItem* shownRow = row(QStringLiteral("a0.sta"));
        return shownRow && dud::core::testing::standsStill(shownRow, 1000);
    }));
    EXPECT_TRUE(highlighted().isEmpty()) << highlighted().join(", ").toStdString();
    EXPECT_FALSE(open->isEnabled());
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_TRUE(dialog->property("visible").toBool()) << "Return opened " << selected().toStdString();
    EXPECT_TRUE(highlighted().isEmpty()) << highlighted().join(", ").toStdString();

    ASSERT_NO_FATAL_FAILURE(pick(QStringLiteral("b0.sta")));
    EXPECT_TRUE(waitFor([&] { return highlighted() == QStringList{"b0.sta"} && open->isEnabled(); }))
        << highlighted().join(", ").toStdString();
    ASSERT_TRUE(QFile::copy(folder.filePath(QStringLiteral("a0.sta")), folder.filePath(QStringLiteral("0new.sta"))));
    ASSERT_TRUE(lists({QStringLiteral("0new.sta"), QStringLiteral("a0.sta"), QStringLiteral("b0.sta")}));
    EXPECT_TRUE(waitFor([&] {
        return highlighted() == QStringList{"b0.sta"} && open->isEnabled() && selected() == QLatin1String("b0.sta");
    })) << highlighted().join(", ").toStdString() << " picked " << selected().toStdString();

    QTest::keyClick(window, Qt::Key_Up);
    EXPECT_TRUE(waitFor([&] {
        return highlighted() == QStringList{"a0.sta"} && open->isEnabled() && selected() == QLatin1String("a0.sta");
    })) << highlighted().join(", ").toStdString() << " picked " << selected().toStdString();
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return !dialog->property("visible").toBool(); }));
    EXPECT_EQ(pointsOnceRecalled(*plugin), 21);

    // Opened again: the highlight names what Open opens, or there is none and Open is disabled.
    ASSERT_TRUE(dud::core::testing::popupsAtRest(window));
    openMenu("saveRecallMenuEntry", QStringLiteral("saveRecallMenu"));
    ASSERT_NO_FATAL_FAILURE(openRecall(states));
    ASSERT_TRUE(lists({QStringLiteral("0new.sta"), QStringLiteral("a0.sta"), QStringLiteral("b0.sta")}));
    open = acceptButton(QStringLiteral("Open"));
    EXPECT_TRUE(waitFor([&] {
        const QStringList rows = highlighted();
        return rows.isEmpty() ? !open->isEnabled() : rows == QStringList{selected()} && open->isEnabled();
    })) << highlighted().join(", ").toStdString() << (open->isEnabled() ? " with Open enabled" : "") << " picked "
        << selected().toStdString();
    QMetaObject::invokeMethod(dialog, "reject");
    ASSERT_TRUE(waitFor([&] { return !dialog->property("visible").toBool(); }));
}

// Save/Recall: a state saved as "st1", then "a0.sta" picked in the Recall State dialog, which is
// cancelled; the Save State dialog then offers "st1.sta" with no row highlighted, and a click on
// a0.sta (the file that dialog had picked last) puts its name in the name field and highlights it:
// Save asks about a0.sta, Replace writes it, and st1.sta stays as it was.
TEST_F(SaveDialogs, AFileClickedInASaveDialogIsTheOneSavedAlsoWhereTheDialogHadIt)
{
    ASSERT_TRUE(writeFile(folder.filePath(QStringLiteral("a0.sta")), "held a0.sta"));
    QQuickItem* states = openStateSave();
    ASSERT_NE(states, nullptr);
    ASSERT_NO_FATAL_FAILURE(type(QStringLiteral("st1")));
    EXPECT_FALSE(pressSave(states, std::nullopt));
    const QString st1 = folder.filePath(QStringLiteral("st1.sta"));
    ASSERT_TRUE(waitFor([&] { return head(st1, 2) == "PK"; }));
    const quint64 saved = inodeOf(st1);

    ASSERT_TRUE(dud::core::testing::popupsAtRest(window));
    openMenu("saveRecallMenuEntry", QStringLiteral("saveRecallMenu"));
    ASSERT_NE(chooser("stateFileChooser"), nullptr);
    ASSERT_NO_FATAL_FAILURE(clickTabButton("recallStateButton"));
    ASSERT_TRUE(waitFor([&] {
        dialog = states->property("dialog").value<QObject*>();
        return dialog && dialog->property("visible").toBool();
    }));
    ASSERT_NO_FATAL_FAILURE(pick(QStringLiteral("a0.sta")));
    QMetaObject::invokeMethod(dialog, "reject");
    ASSERT_TRUE(waitFor([&] { return !dialog->property("visible").toBool(); }));

    ASSERT_EQ(openStateSave(), states);
    EXPECT_EQ(offered(QStringLiteral("st1.sta")), QStringLiteral("st1.sta"));
    EXPECT_TRUE(highlighted().isEmpty()) << highlighted().join(", ").toStdString();
    ASSERT_NO_FATAL_FAILURE(pick(QStringLiteral("a0.sta")));
    EXPECT_EQ(offered(QStringLiteral("a0.sta")), QStringLiteral("a0.sta"));
    EXPECT_EQ(highlighted(), QStringList{"a0.sta"});
    ASSERT_TRUE(pressSave(states, true));
    EXPECT_TRUE(lastQuestion.contains(folder.filePath(QStringLiteral("a0.sta")))) << lastQuestion.toStdString();
    EXPECT_TRUE(waitFor([&] { return head(folder.filePath(QStringLiteral("a0.sta")), 2) == "PK"; }));
    EXPECT_EQ(inodeOf(st1), saved);
}

// Save/Recall → Save State…: "kept" typed, then a click on the folder "sub" in the list and a double
// click into it, leave "kept" in the name field and Save writes sub/kept.sta; opened again there with
// "kept.sta" offered, going up to the folder above keeps that name and Save writes kept.sta there.
// Neither the folder's name nor the first file of the folder gone to takes the name's place, and no
// other file is touched.
TEST_F(SaveDialogs, ANameTypedStaysWhileTheSaveDialogGoesToAnotherFolder)
{
    const QString sub = subFolderHolding(folder, QStringLiteral("a0.sta"), QStringLiteral("b0.sta"));
    ASSERT_FALSE(sub.isEmpty());
    QQuickItem* states = openStateSave();
    ASSERT_NE(states, nullptr);
    ASSERT_TRUE(lists({QStringLiteral("b0.sta"), QStringLiteral("sub")}));
    ASSERT_NO_FATAL_FAILURE(type(QStringLiteral("kept")));
    QQuickItem* entry = nullptr;
    ASSERT_TRUE(waitFor([&] {
        entry = row(QStringLiteral("sub"));
        return entry != nullptr && dud::core::testing::standsStill(entry, 1000);
    }));
    click(entry);
    EXPECT_TRUE(waitFor([&] { return field->property("text").toString() == QLatin1String("kept"); }, 3000))
        << field->property("text").toString().toStdString();
    ASSERT_NO_FATAL_FAILURE(enter(QStringLiteral("sub")));
    EXPECT_TRUE(lists({QStringLiteral("a0.sta")}));
    EXPECT_TRUE(waitFor([&] { return field->property("text").toString() == QLatin1String("kept"); }, 3000))
        << field->property("text").toString().toStdString();
    EXPECT_TRUE(highlighted().isEmpty()) << highlighted().join(", ").toStdString();
    EXPECT_FALSE(pressSave(states, std::nullopt));
    EXPECT_TRUE(waitFor([&] { return head(QDir(sub).filePath(QStringLiteral("kept.sta")), 2) == "PK"; }));
    EXPECT_EQ(head(QDir(sub).filePath(QStringLiteral("a0.sta")), 11), "held a0.sta");
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral("kept.sta"))));
    EXPECT_FALSE(QFileInfo::exists(QDir(sub).filePath(QStringLiteral("kept"))));

    ASSERT_EQ(openStateSave(), states);
    EXPECT_EQ(dialog->property("currentFolder").toUrl(), QUrl::fromLocalFile(sub));
    EXPECT_EQ(offered(QStringLiteral("kept.sta")), QStringLiteral("kept.sta"));
    ASSERT_NO_FATAL_FAILURE(goUp());
    ASSERT_TRUE(waitFor([&] { return dialog->property("currentFolder").toUrl() == QUrl::fromLocalFile(folder.path()); }));
    EXPECT_TRUE(waitFor([&] { return field->property("text").toString() == QLatin1String("kept.sta"); }, 3000))
        << field->property("text").toString().toStdString();
    EXPECT_FALSE(pressSave(states, std::nullopt));
    EXPECT_TRUE(waitFor([&] { return head(folder.filePath(QStringLiteral("kept.sta")), 2) == "PK"; }));
    EXPECT_EQ(head(folder.filePath(QStringLiteral("b0.sta")), 11), "held b0.sta");
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral("sub.sta"))));
}

// A state saved in the window while a recall or a preset still runs (its channels still taking their
// settings) is not dropped: the save waits for it and then writes the state it left, from the state
// dialog, the quick save and the question before a stored state is replaced alike. The file on the
// disk holds the recalled state (the preset's), key for key and file for file.
TEST_F(SaveDialogs, AStateSavedWhileARecallRunsIsWrittenOnceItEnds)
{
    ApplicationState* state = plugin->applicationState();
    ChannelController* controller = plugin->channelController();
    const auto idle = [&] { return waitFor([&] { return !state->isOperationRunning(); }, 60000); };
    const auto stored = [&](const QString& name) {
        return state->stateStorageLocation().filePath(name + QStringLiteral(".sta"));
    };
    const auto settled = [&](const QFuture<void>& operation) {
        if (!waitFor([&] { return operation.isFinished(); }, 60000) || !idle())
            return false;
        const QFuture<void> configured = state->waitForChannels();
        return waitFor([&] { return configured.isFinished(); }, 60000);
    };
    controller->addChannels(2);
    ASSERT_TRUE(waitFor([&] { return controller->channels()->size() == 3; }));
    ASSERT_TRUE(settled(dud::utils::readyFuture()));
    ASSERT_TRUE(state->saveToStorage(QStringLiteral("Three")));
    // The states a recall and a preset leave, stored with nothing running.
    ASSERT_TRUE(settled(controller->requestSetChannelsCount(1)));
    ASSERT_TRUE(settled(state->recallFromStorage(QStringLiteral("Three"))));
    ASSERT_TRUE(state->saveToStorage(QStringLiteral("Recalled")));
    const auto recalled = dud::test::stateArchiveEntries(stored(QStringLiteral("Recalled")));
    ASSERT_FALSE(recalled.empty());
    ASSERT_TRUE(settled(state->preset()));
    ASSERT_TRUE(state->saveToStorage(QStringLiteral("Preset")));
    const auto presetState = dud::test::stateArchiveEntries(stored(QStringLiteral("Preset")));
    ASSERT_NE(dud::test::stateArchiveDifferences(recalled, presetState), "");
    // The stored state the replace question is asked for.
    ASSERT_TRUE(state->saveToStorage(QStringLiteral("Replaced")));

    enum class Door
    {
        Dialog,
        QuickSave,
        Replace
    };
    struct Case
    {
        const char* what;
        Door door;
        bool recall; // a recall of three channels from one, else a preset from three
    };
    const Case cases[] = {{"the state dialog, a recall", Door::Dialog, true},
                          {"the state dialog, a preset", Door::Dialog, false},
                          {"the quick save, a recall", Door::QuickSave, true},
                          {"the quick save, a preset", Door::QuickSave, false},
                          {"the replace question, a recall", Door::Replace, true},
                          {"the replace question, a preset", Door::Replace, false}};
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // What the recall or preset starts from.
        ASSERT_TRUE(settled(c.recall ? controller->requestSetChannelsCount(1)
                                     : state->recallFromStorage(QStringLiteral("Three"))));
        ASSERT_EQ(controller->channels()->size(), c.recall ? 1 : 3);

        // The door opened up to its last click.
        QString target;
        QQuickItem* last = nullptr;
        QQuickItem* states = nullptr;
        QObject* question = nullptr;
        switch (c.door) {
        case Door::Dialog:
            states = openStateSave();
            ASSERT_NE(states, nullptr);
            target = folder.filePath(QStringLiteral("while busy %1.sta").arg(++round));
            ASSERT_NO_FATAL_FAILURE(type(QFileInfo(target).fileName()));
            ASSERT_TRUE(waitFor([&] { return save->isEnabled(); }));
            last = save;
            break;
        case Door::QuickSave:
            ASSERT_TRUE(dud::core::testing::popupsAtRest(window));
            openMenu("saveRecallMenuEntry", QStringLiteral("saveRecallMenu"));
            target = stored(state->generateUniqueStorageStateName(QStringLiteral("State")));
            ASSERT_TRUE(waitFor([&] {
                last = item(QStringLiteral("quickSaveButton"));
                return last && last->isEnabled() && dud::core::testing::standsStill(last, 1000);
            }));
            break;
        case Door::Replace: {
            ASSERT_TRUE(dud::core::testing::popupsAtRest(window));
            openMenu("saveRecallMenuEntry", QStringLiteral("saveRecallMenu"));
            target = stored(QStringLiteral("Replaced"));
            // A right click on the state's row opens its menu.
            QQuickItem* table = item(QStringLiteral("quickStatesTable"));
            ASSERT_NE(table, nullptr);
            QQuickItem* row = nullptr;
            const std::function<QQuickItem*(QQuickItem*)> named = [&](QQuickItem* at) -> QQuickItem* {
                if (at->isVisible() && at->property("text").toString() == QStringLiteral("Replaced"))
                    return at;
                for (QQuickItem* child : at->childItems())
                    if (QQuickItem* found = named(child))
                        return found;
                return nullptr;
            };
            ASSERT_TRUE(waitFor([&] {
                row = named(table);
                return row && dud::core::testing::standsStill(row, 1000);
            }));
            click(row, Qt::RightButton);
            QQuickItem* replace = nullptr;
            ASSERT_TRUE(waitFor([&] {
                replace = item(QStringLiteral("replaceStateItem"));
                return replace && replace->isVisible() && dud::core::testing::standsStill(replace, 1000);
            }));
            click(replace);
            ASSERT_TRUE(waitFor([&] {
                question = item(QStringLiteral("saveRecallMenu"))->findChild<QObject*>(QStringLiteral("replaceStateDialog"));
                return question && question->property("opened").toBool();
            }));
            auto* footer = question->property("footer").value<QQuickItem*>();
            ASSERT_NE(footer, nullptr);
            for (QQuickItem* child : footer->childItems())
                if (child->objectName() == QLatin1String("acceptButton"))
                    last = child;
            ASSERT_NE(last, nullptr);
            ASSERT_EQ(last->property("text").toString(), QStringLiteral("Replace"));
            break;
        }
        }
        const quint64 before = inodeOf(target);

        // The recall or preset starts (the trigger system stops first) and the save is asked meanwhile.
        QFuture<void> operation = c.recall ? state->recallFromStorage(QStringLiteral("Three")) : state->preset();
        ASSERT_FALSE(operation.isFinished());
        ASSERT_TRUE(state->isOperationRunning());
        click(last);
        if (c.door == Door::Dialog) {
            EXPECT_TRUE(waitFor([&] { return !dialog->property("visible").toBool(); }));
        }
        if (question) {
            EXPECT_TRUE(waitFor([&] { return !question->property("visible").toBool(); }));
        }

        EXPECT_TRUE(waitFor([&] { return operation.isFinished() && inodeOf(target) != before; }, 60000))
            << QFileInfo::exists(target);
        EXPECT_FALSE(operation.isCanceled());
        EXPECT_EQ(dud::test::stateArchiveDifferences(c.recall ? recalled : presetState,
                                                     dud::test::stateArchiveEntries(target)),
                  "");
        EXPECT_EQ(controller->channels()->size(), c.recall ? 3 : 1);
    }
}

namespace {

// How the user takes a file dialog to another folder.
enum class Way { DoubleClick, DoubleClickAfterAPick, ReturnOnRow, ParentButton, PathField };

struct WayCase
{
    const char* what;
    Way way;
};

// Ctrl+L in the shown file dialog, its window made the active one as the user's is, opens the
// path field with the keyboard in it; Return after the path typed there goes to that folder.
void typeIntoThePathField(QQuickWindow* window, const QString& path)
{
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_L, Qt::ControlModifier);
    QQuickItem* field = nullptr;
    ASSERT_TRUE(dud::core::testing::eventually([&] {
        field = window->activeFocusItem();
        return field && field->inherits("QQuickTextField") && field->isVisible() &&
               field->objectName() != QLatin1String("fileNameTextField");
    }));
    // The path shown, selected whole, gives way to the one typed.
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
    typeKeys(window, path);
    ASSERT_EQ(field->property("text").toString(), path);
    QTest::keyClick(window, Qt::Key_Return);
}

} // namespace

// Save/Recall -> Recall State and Recall Touchstone on a folder holding a state, a Touchstone file
// and the folder "a-runs", which holds two states and two Touchstone files: however the dialog goes
// to another folder (a double click on the row of "a-runs", the parent button from there, Return on
// the row of "a-runs" picked by the arrow keys, the path of the folder above typed in the path
// field, a double click on "a-runs" after a file was picked by a click), it shows that folder with
// no row highlighted, no file chosen and "Open" disabled, and Return there opens nothing; the arrow
// keys in its list then pick its entries one by one, "Open" enabled on each, and Escape closes it. Each dialog opens where it was closed last, on the entry
// picked last. Last, Return on the state of 21 points picked by the arrow keys recalls it.
TEST_F(SaveDialogs, AFolderEnteredInAnOpenDialogShowsWithNoFileChosen)
{
    const QString runs = folder.filePath(QStringLiteral("a-runs"));
    ASSERT_TRUE(QDir().mkpath(runs));
    ApplicationState* state = plugin->applicationState();
    auto* stimulus = qobject_cast<BaseFrequencyStimulus*>(
        plugin->channelController()->activeChannel()->stimulusKeeper()->currentStimulus());
    ASSERT_NE(stimulus, nullptr);
    ASSERT_NO_FATAL_FAILURE(typePoints(stimulus, 21));
    ASSERT_TRUE(state->save(QDir(runs).filePath(QStringLiteral("z1.sta"))));
    const QByteArray touchstone = "# Hz S RI R 50\n1 0 0 0 0 0 0 0 0\n";
    ASSERT_TRUE(writeFile(QDir(runs).filePath(QStringLiteral("z1.s2p")), touchstone));
    ASSERT_TRUE(writeFile(QDir(runs).filePath(QStringLiteral("z2.s2p")), touchstone));
    ASSERT_TRUE(writeFile(QDir(runs).filePath(QStringLiteral("z2.sta")), "held z2.sta"));
    ASSERT_TRUE(writeFile(folder.filePath(QStringLiteral("m0.sta")), "held m0.sta"));
    ASSERT_TRUE(writeFile(folder.filePath(QStringLiteral("m0.s2p")), touchstone));
    ASSERT_NO_FATAL_FAILURE(typePoints(stimulus, 51));

    const auto selected = [&] { return dialog->property("selectedFile").toUrl(); };
    struct Kind
    {
        const char* what;
        const char* button;
        const char* chooser;
        QString suffix; // of the files the dialog lists
    };
    const Kind kinds[] = {{"a state", "recallStateButton", "stateFileChooser", QStringLiteral(".sta")},
                          {"a Touchstone file", "recallTouchstoneButton", "touchstoneFileChooser",
                           QStringLiteral(".s2p")}};
    // Each way starts where the one before left the dialog.
    const WayCase ways[] = {{"a double click", Way::DoubleClick},
                            {"the parent button", Way::ParentButton},
                            {"Return on a row", Way::ReturnOnRow},
                            {"the path field", Way::PathField},
                            {"a double click after a file was picked", Way::DoubleClickAfterAPick}};
    for (const Kind& kind : kinds) {
        for (const WayCase& c : ways) {
            SCOPED_TRACE(std::string(kind.what) + ", " + c.what);
            ASSERT_TRUE(dud::core::testing::popupsAtRest(window));
            openMenu("saveRecallMenuEntry", QStringLiteral("saveRecallMenu"));
            QQuickItem* files = chooser(kind.chooser);
            ASSERT_NE(files, nullptr);
            ASSERT_NO_FATAL_FAILURE(clickMenuButton(kind.button));
            ASSERT_TRUE(waitFor([&] {
                dialog = files->property("dialog").value<QObject*>();
                return dialog && dialog->property("visible").toBool() && acceptButton(QStringLiteral("Open"));
            }));
            const QStringList top{QStringLiteral("a-runs"), "m0" + kind.suffix};
            const QStringList below{"z1" + kind.suffix, "z2" + kind.suffix};
            // The folder the dialog goes to, and what it lists.
            const bool up = c.way == Way::ParentButton || c.way == Way::PathField;
            const QString to = up ? folder.path() : runs;
            const QStringList rows = up ? top : below;
            ASSERT_EQ(dialog->property("currentFolder").toUrl(), QUrl::fromLocalFile(up ? runs : folder.path()));
            ASSERT_TRUE(lists(up ? below : top));
            ASSERT_TRUE(dud::core::testing::popupsOpened(window));
            switch (c.way) {
            case Way::DoubleClick:
                ASSERT_NO_FATAL_FAILURE(enter(QStringLiteral("a-runs")));
                break;
            case Way::DoubleClickAfterAPick:
                ASSERT_NO_FATAL_FAILURE(pick("m0" + kind.suffix));
                ASSERT_NO_FATAL_FAILURE(enter(QStringLiteral("a-runs")));
                break;
            case Way::ReturnOnRow:
                // The dialog opens on the entry picked last, if any; the arrow keys lead to the folder
                // listed first.
                ASSERT_TRUE(dud::core::testing::standsStill(row(QStringLiteral("a-runs")), 1000));
                QTest::keyClick(window, highlighted().isEmpty() ? Qt::Key_Down : Qt::Key_Up);
                ASSERT_TRUE(waitFor([&] { return highlighted() == QStringList{"a-runs"}; }))
                    << highlighted().join(", ").toStdString();
                QTest::keyClick(window, Qt::Key_Return);
                break;
            case Way::ParentButton:
                ASSERT_NO_FATAL_FAILURE(goUp());
                break;
            case Way::PathField:
                ASSERT_NO_FATAL_FAILURE(typeIntoThePathField(window, to));
                break;
            }
            const auto there = [&] { return dialog->property("currentFolder").toUrl() == QUrl::fromLocalFile(to); };
            ASSERT_TRUE(waitFor(there)) << dialog->property("currentFolder").toUrl().toString().toStdString();
            ASSERT_TRUE(lists(rows));
            QQuickItem* open = acceptButton(QStringLiteral("Open"));
            ASSERT_NE(open, nullptr);
            // Shown, its rows at rest: nothing is chosen.
            ASSERT_TRUE(waitFor([&] {
                QQuickItem* shownRow = row(rows.last());
                return shownRow && dud::core::testing::standsStill(shownRow, 1000);
            }));
            EXPECT_TRUE(highlighted().isEmpty()) << highlighted().join(", ").toStdString();
            EXPECT_FALSE(open->isEnabled());
            EXPECT_FALSE(selected().isLocalFile() && QFileInfo(selected().toLocalFile()).isFile())
                << selected().toString().toStdString();
            QTest::keyClick(window, Qt::Key_Return);
            QCoreApplication::processEvents();
            ASSERT_TRUE(dialog->property("visible").toBool()) << "Return opened " << selected().toString().toStdString();
            ASSERT_TRUE(there()) << "Return went to " << dialog->property("currentFolder").toUrl().toString().toStdString();
            EXPECT_TRUE(highlighted().isEmpty()) << highlighted().join(", ").toStdString();

            // The arrow keys pick the rows one by one.
            QStringList picked;
            for (int i = 0; i < 2; ++i) {
                QTest::keyClick(window, Qt::Key_Down);
                QString name;
                EXPECT_TRUE(waitFor([&] {
                    const QStringList rows = highlighted();
                    name = rows.size() == 1 ? rows.first() : QString();
                    // A folder is named with the default suffix added.
                    const QString file = selected().fileName();
                    return !name.isEmpty() && !picked.contains(name) &&
                           (file == name || file.startsWith(name + '.')) && open->isEnabled();
                })) << highlighted().join(", ").toStdString() << " picked "
                    << selected().toString().toStdString();
                picked << name;
            }
            picked.sort();
            EXPECT_EQ(picked, rows);
            QTest::keyClick(window, Qt::Key_Escape);
            ASSERT_TRUE(waitFor([&] { return !dialog->property("visible").toBool(); }));
        }
    }

    // Return on the state picked by the arrow keys recalls it.
    ASSERT_TRUE(dud::core::testing::popupsAtRest(window));
    openMenu("saveRecallMenuEntry", QStringLiteral("saveRecallMenu"));
    QQuickItem* states = chooser("stateFileChooser");
    ASSERT_NE(states, nullptr);
    ASSERT_NO_FATAL_FAILURE(clickMenuButton("recallStateButton"));
    ASSERT_TRUE(waitFor([&] {
        dialog = states->property("dialog").value<QObject*>();
        return dialog && dialog->property("visible").toBool() && acceptButton(QStringLiteral("Open"));
    }));
    // The last way left the dialog in "a-runs".
    ASSERT_EQ(dialog->property("currentFolder").toUrl(), QUrl::fromLocalFile(runs));
    ASSERT_TRUE(lists({QStringLiteral("z1.sta"), QStringLiteral("z2.sta")}));
    ASSERT_TRUE(dud::core::testing::standsStill(row(QStringLiteral("z2.sta")), 1000));
    // Down picks the first row where none is picked, Up the one above.
    for (int i = 0; i < 3 && selected().fileName() != QLatin1String("z1.sta"); ++i) {
        const QUrl before = selected();
        QTest::keyClick(window, highlighted().isEmpty() ? Qt::Key_Down : Qt::Key_Up);
        ASSERT_TRUE(waitFor([&] { return selected() != before; }));
    }
    ASSERT_EQ(selected().fileName(), QStringLiteral("z1.sta"));
    EXPECT_EQ(highlighted(), QStringList{"z1.sta"});
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return !dialog->property("visible").toBool(); }));
    EXPECT_EQ(pointsOnceRecalled(*plugin), 21);
}

// Save/Recall -> Save State on a folder holding the folder "sub": "kept" typed, the dialog taken to
// another folder (a double click into "sub", the parent button, the path typed in the path field)
// gives the keyboard back to the name field, which still shows the name: Return saves it in the
// folder gone to, asking first where a file of that name is there (Cancel opens the dialog again
// on it with the keyboard in the field, and Return then asks again and Replace writes it). No
// other file is touched.
TEST_F(SaveDialogs, AfterAFolderChangeReturnSavesTheNameTypedInTheFolderGoneTo)
{
    const QString sub = subFolderHolding(folder, QStringLiteral("a0.sta"), QStringLiteral("b0.sta"));
    ASSERT_FALSE(sub.isEmpty());
    struct Case
    {
        const char* what;
        Way way;
        QString to; // the folder gone to
        bool there; // kept.sta is there before
        QStringList rows; // what the folder gone to lists
    };
    const Case cases[] = {
        {"a double click into sub", Way::DoubleClick, sub, false, {"a0.sta"}},
        {"the parent button", Way::ParentButton, folder.path(), false, {"b0.sta", "sub"}},
        {"a double click into sub, over the file there", Way::DoubleClick, sub, true, {"a0.sta", "kept.sta"}},
        {"the path field, over the file there", Way::PathField, folder.path(), true, {"b0.sta", "kept.sta", "sub"}},
    };
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QQuickItem* states = openStateSave();
        ASSERT_NE(states, nullptr);
        ASSERT_TRUE(waitFor([&] { return window->activeFocusItem() == field; }));
        if (first)
            typeKeys(window, QStringLiteral("kept"));
        const QString name = first ? QStringLiteral("kept") : QStringLiteral("kept.sta");
        first = false;
        EXPECT_EQ(offered(name), name);
        switch (c.way) {
        case Way::DoubleClick:
            ASSERT_NO_FATAL_FAILURE(enter(QStringLiteral("sub")));
            break;
        case Way::ParentButton:
            ASSERT_NO_FATAL_FAILURE(goUp());
            break;
        case Way::PathField:
            ASSERT_NO_FATAL_FAILURE(typeIntoThePathField(window, c.to));
            break;
        case Way::DoubleClickAfterAPick:
        case Way::ReturnOnRow:
            FAIL() << "no such case";
        }
        ASSERT_TRUE(waitFor([&] { return dialog->property("currentFolder").toUrl() == QUrl::fromLocalFile(c.to); }))
            << dialog->property("currentFolder").toUrl().toString().toStdString();
        ASSERT_TRUE(lists(c.rows));
        EXPECT_TRUE(waitFor([&] { return window->activeFocusItem() == field; }))
            << (window->activeFocusItem() ? window->activeFocusItem()->metaObject()->className() : "no item");
        EXPECT_EQ(field->property("text").toString(), name);
        EXPECT_TRUE(highlighted().isEmpty()) << highlighted().join(", ").toStdString();

        ASSERT_NO_FATAL_FAILURE(returnSavesStateAt(states, QDir(c.to).filePath(QStringLiteral("kept.sta")), c.there));
        ASSERT_TRUE(dud::core::testing::popupsAtRest(window));
    }
    EXPECT_EQ(head(QDir(sub).filePath(QStringLiteral("a0.sta")), 11), "held a0.sta");
    EXPECT_EQ(head(folder.filePath(QStringLiteral("b0.sta")), 11), "held b0.sta");
    EXPECT_EQ(QDir(sub).entryList(QDir::Files), (QStringList{"a0.sta", "kept.sta"}));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), (QStringList{"b0.sta", "kept.sta"}));
}

// Save/Recall -> Save State and Recall State on a folder holding a state and a folder, with the
// keyboard: in the save dialog, Tab leads from the row of a file clicked to the name field, where
// "tabbed" is typed over the file's name; Tab then leads from the name field through the filter
// list and the buttons back to the name field, no row of the list taking the keyboard (none
// highlighted), and Return there saves tabbed.sta. In the open dialog, Tab leads from the list
// through the filter list and "Cancel" back to the list, a row it reaches being the one picked and
// highlighted, with "Open" enabled. Escape closes the dialog, opening nothing.
TEST_F(SaveDialogs, TabGoesRoundAFileDialogWithoutAHiddenPick)
{
    ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("sub"))));
    ASSERT_TRUE(writeFile(folder.filePath(QStringLiteral("a0.sta")), "held a0.sta"));
    const auto keyboard = [&] { return keyboardIn(window); };
    // Tab pressed until the keyboard is back where it was: what it reached on the way, in order;
    // empty where it does not come back within 16 presses.
    const auto tabRound = [&] {
        const QString start = keyboard();
        const QStringList reached = tabTo(start, false, 16);
        if (!reached.isEmpty() && reached.last() == start)
            return reached;
        ADD_FAILURE() << "Tab does not come back to " << start.toStdString() << ": "
                      << reached.join(", ").toStdString();
        return QStringList();
    };

    QQuickItem* states = openStateSave();
    ASSERT_NE(states, nullptr);
    ASSERT_TRUE(lists({QStringLiteral("a0.sta"), QStringLiteral("sub")}));
    ASSERT_TRUE(dud::core::testing::popupsAtRest(window));
    ASSERT_TRUE(waitFor([&] { return keyboard() == QLatin1String("field"); }));
    // A file clicked in the list names it in the field, and Tab leads from its row to the field.
    ASSERT_NO_FATAL_FAILURE(pick(QStringLiteral("a0.sta")));
    EXPECT_EQ(offered(QStringLiteral("a0.sta")), QStringLiteral("a0.sta"));
    QTest::keyClick(window, Qt::Key_Tab);
    EXPECT_TRUE(waitFor([&] { return keyboard() == QLatin1String("field"); }, 5000)) << keyboard().toStdString();
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
    typeKeys(window, QStringLiteral("tabbed"));
    ASSERT_EQ(field->property("text").toString(), QStringLiteral("tabbed"));
    const QStringList round = tabRound();
    EXPECT_TRUE(round.contains(QStringLiteral("filters"))) << round.join(", ").toStdString();
    EXPECT_TRUE(round.contains(QStringLiteral("Save"))) << round.join(", ").toStdString();
    EXPECT_TRUE(round.filter(QRegularExpression(QStringLiteral("^row "))).isEmpty()) << round.join(", ").toStdString();
    EXPECT_TRUE(highlighted().isEmpty()) << highlighted().join(", ").toStdString();
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("tabbed"));
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_FALSE(answerSave(states, std::nullopt));
    const QString saved = folder.filePath(QStringLiteral("tabbed.sta"));
    EXPECT_TRUE(waitFor([&] { return head(saved, 2) == "PK"; })) << head(saved, 100).toStdString();

    ASSERT_EQ(openStateRecall(), states);
    ASSERT_TRUE(lists({QStringLiteral("a0.sta"), QStringLiteral("sub"), QStringLiteral("tabbed.sta")}));
    ASSERT_TRUE(dud::core::testing::popupsAtRest(window));
    // The dialog opens with the keyboard in its list (in the row of the file it picked, if any).
    ASSERT_TRUE(waitFor([&] { return keyboard() == QLatin1String("list") || keyboard().startsWith("row "); }))
        << keyboard().toStdString();
    const QStringList rowsReached = tabUntil(
        [&](const QStringList& reached) {
            const QString& now = reached.last();
            if (now.startsWith(QLatin1String("row "))) {
                // The row reached is the one picked: highlighted, and "Open" opens it.
                const QString name = now.mid(4);
                EXPECT_TRUE(waitFor([&] {
                    return highlighted() == QStringList{name} &&
                           dialog->property("selectedFile").toUrl().fileName().startsWith(name) &&
                           acceptButton(QStringLiteral("Open"))->isEnabled();
                })) << name.toStdString() << " with " << highlighted().join(", ").toStdString() << " highlighted";
            }
            // Back in the list after the filter list.
            return (now == QLatin1String("list") || now.startsWith(QLatin1String("row "))) &&
                   reached.contains(QStringLiteral("filters"));
        },
        false, 16);
    EXPECT_TRUE(rowsReached.contains(QStringLiteral("filters"))) << rowsReached.join(", ").toStdString();
    EXPECT_TRUE(rowsReached.contains(QStringLiteral("Cancel"))) << rowsReached.join(", ").toStdString();
    EXPECT_TRUE(rowsReached.last() == QLatin1String("list") || rowsReached.last().startsWith(QLatin1String("row ")))
        << rowsReached.join(", ").toStdString();
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return !dialog->property("visible").toBool(); }));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), (QStringList{"a0.sta", "tabbed.sta"}));
}

// Save/Recall -> Recall State and Save State in a folder below the test's, with the keyboard: Tab
// goes round the dialog through the button that leads to the folder above, whether the dialog's
// accept button is enabled or not (opening with nothing picked and with a file picked; saving with
// the name field empty and with a name typed), and Space there takes the dialog to the folder
// above. No file is opened or written.
TEST_F(SaveDialogs, TabReachesTheParentFolderButtonWhetherOpenAndSaveAreEnabledOrNot)
{
    const QString sub = subFolderHolding(folder, QStringLiteral("b0.sta"), QStringLiteral("a0.sta"));
    ASSERT_FALSE(sub.isEmpty());
    struct Case
    {
        const char* what;
        bool saving;
        bool enabled; // the accept button
    };
    for (const Case& c :
         {Case{"opening, nothing picked", false, false}, Case{"opening, a file picked", false, true},
          Case{"saving, no name", true, false}, Case{"saving, a name typed", true, true}}) {
        SCOPED_TRACE(c.what);
        QQuickItem* states = c.saving ? openStateSave() : openStateRecall();
        ASSERT_NE(states, nullptr);
        ASSERT_TRUE(dud::core::testing::popupsAtRest(window));
        if (dialog->property("currentFolder").toUrl() != QUrl::fromLocalFile(sub)) {
            ASSERT_TRUE(lists({QStringLiteral("a0.sta"), QStringLiteral("sub")}));
            ASSERT_NO_FATAL_FAILURE(enter(QStringLiteral("sub")));
        }
        ASSERT_TRUE(lists({QStringLiteral("b0.sta")}));
        QQuickItem* accept = acceptButton(c.saving ? QStringLiteral("Save") : QStringLiteral("Open"));
        ASSERT_NE(accept, nullptr);
        if (c.saving) {
            ASSERT_NO_FATAL_FAILURE(emptyTheNameField());
            if (c.enabled)
                typeKeys(window, QStringLiteral("named"));
            ASSERT_TRUE(
                waitFor([&] { return field->property("text").toString() == (c.enabled ? "named" : ""); }));
        } else {
            if (c.enabled) {
                ASSERT_NO_FATAL_FAILURE(pick(QStringLiteral("b0.sta")));
            }
            ASSERT_TRUE(waitFor([&] {
                return keyboardIn(window) == QLatin1String("list") || keyboardIn(window).startsWith("row ");
            })) << keyboardIn(window).toStdString();
        }
        ASSERT_TRUE(waitFor([&] { return accept->isEnabled() == c.enabled; })) << "the accept button's state";
        // Tab pressed until the keyboard reaches the button (24 presses at most): what it reached
        // on the way.
        const QStringList reached = tabTo(QStringLiteral("up"), false, 24);
        EXPECT_EQ(keyboardIn(window), QStringLiteral("up")) << reached.join(", ").toStdString();
        EXPECT_EQ(accept->isEnabled(), c.enabled) << reached.join(", ").toStdString();
        // Space on the button reached by Tab takes the dialog up.
        ASSERT_EQ(keyboardIn(window), QStringLiteral("up"));
        QTest::keyClick(window, Qt::Key_Space);
        EXPECT_TRUE(waitFor([&] {
            return dialog->property("currentFolder").toUrl() == QUrl::fromLocalFile(folder.path());
        })) << dialog->property("currentFolder").toUrl().toString().toStdString();
        EXPECT_TRUE(lists({QStringLiteral("a0.sta"), QStringLiteral("sub")}));
        QTest::keyClick(window, Qt::Key_Escape);
        ASSERT_TRUE(waitFor([&] { return !dialog->property("visible").toBool(); }));
    }
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"a0.sta"});
    EXPECT_EQ(QDir(sub).entryList(QDir::Files), QStringList{"b0.sta"});
    EXPECT_EQ(head(QDir(sub).filePath(QStringLiteral("b0.sta")), 11), "held b0.sta");
}

// Save/Recall -> Recall State and Save State in a folder below the test's, with the keyboard: from
// where the dialog leaves it (its list opening, its name field saving), Tab, and Shift+Tab the other
// way, go round every control of the dialog and back: the list, the name field (saving), the filter
// list, "Open" or "Save" where enabled and "Cancel" in the order they show, the button of the folder
// above and the folders of its path; for a dialog with nothing picked, with a file picked in its list
// and (saving) with a name typed. No row but the one picked takes the keyboard on the way. Return
// or Space on "Cancel" reached so closes the dialog, opening and writing nothing.
TEST_F(SaveDialogs, TabAndShiftTabGoRoundEveryControlOfAFileDialog)
{
    const QString sub = subFolderHolding(folder, QStringLiteral("b0.sta"), QStringLiteral("a0.sta"));
    ASSERT_FALSE(sub.isEmpty());
    enum class Start { NothingPicked, FilePicked, NameTyped };
    struct Case
    {
        const char* what;
        bool saving;
        Start start;
        bool back;           // Shift+Tab
        Qt::Key onCancel;    // pressed once "Cancel" has the keyboard
    };
    const Case cases[] = {
        {"opening, nothing picked, Tab", false, Start::NothingPicked, false, Qt::Key_Return},
        {"opening, nothing picked, Shift+Tab", false, Start::NothingPicked, true, Qt::Key_Space},
        {"opening, a file picked, Tab", false, Start::FilePicked, false, Qt::Key_Return},
        {"opening, a file picked, Shift+Tab", false, Start::FilePicked, true, Qt::Key_Space},
        {"saving, no name, Tab", true, Start::NothingPicked, false, Qt::Key_Space},
        {"saving, no name, Shift+Tab", true, Start::NothingPicked, true, Qt::Key_Return},
        {"saving, a file picked, Tab", true, Start::FilePicked, false, Qt::Key_Return},
        {"saving, a file picked, Shift+Tab", true, Start::FilePicked, true, Qt::Key_Space},
        {"saving, a name typed, Tab", true, Start::NameTyped, false, Qt::Key_Space},
        {"saving, a name typed, Shift+Tab", true, Start::NameTyped, true, Qt::Key_Return},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QQuickItem* states = c.saving ? openStateSave() : openStateRecall();
        ASSERT_NE(states, nullptr);
        ASSERT_TRUE(dud::core::testing::popupsAtRest(window));
        // Into the folder anew, where nothing is picked: the dialog opens where it was closed last
        // (the test's folder at first), also after a name was typed there.
        const QUrl leftIn = QUrl::fromLocalFile(&c == cases ? folder.path() : sub);
        ASSERT_TRUE(waitFor([&] { return dialog->property("currentFolder").toUrl() == leftIn; }))
            << dialog->property("currentFolder").toUrl().toString().toStdString();
        if (leftIn == QUrl::fromLocalFile(sub)) {
            ASSERT_NO_FATAL_FAILURE(goUp());
        }
        ASSERT_TRUE(lists({QStringLiteral("a0.sta"), QStringLiteral("sub")}))
            << dialog->property("currentFolder").toUrl().toString().toStdString();
        ASSERT_NO_FATAL_FAILURE(enter(QStringLiteral("sub")));
        ASSERT_TRUE(lists({QStringLiteral("b0.sta")}));
        const QString acceptText = c.saving ? QStringLiteral("Save") : QStringLiteral("Open");
        QQuickItem* accept = acceptButton(acceptText);
        QQuickItem* cancel = acceptButton(QStringLiteral("Cancel"));
        ASSERT_NE(accept, nullptr);
        ASSERT_NE(cancel, nullptr);
        if (c.saving) {
            ASSERT_NO_FATAL_FAILURE(emptyTheNameField());
        }
        if (c.start == Start::FilePicked) {
            ASSERT_NO_FATAL_FAILURE(pick(QStringLiteral("b0.sta")));
        }
        if (c.start == Start::NameTyped)
            typeKeys(window, QStringLiteral("named"));
        if (c.saving && c.start == Start::FilePicked) {
            ASSERT_TRUE(waitFor([&] { return field->property("text").toString() == QLatin1String("b0.sta"); }));
        }
        // The keyboard where the user left it: in the name field saving, unless a row was clicked;
        // in the list opening, in the row picked if one is.
        const bool inField = c.saving && c.start != Start::FilePicked;
        ASSERT_TRUE(waitFor([&] {
            const QString at = keyboardIn(window);
            return inField ? at == QLatin1String("field")
                           : at == (c.start == Start::FilePicked ? QLatin1String("row b0.sta") : QLatin1String("list"));
        })) << keyboardIn(window).toStdString();
        const QString start = keyboardIn(window);
        const bool enabled = c.start != Start::NothingPicked;
        ASSERT_TRUE(waitFor([&] { return accept->isEnabled() == enabled; }))
            << "the accept button's state with \"" << field->property("text").toString().toStdString() << "\" named, "
            << dialog->property("selectedFile").toUrl().toString().toStdString() << " chosen";

        // The controls in the order Tab reaches them from the list: the foot's buttons left to right,
        // then the header's, the folder above and the dialog's own folder last.
        QStringList order{QStringLiteral("list")};
        if (c.saving)
            order << QStringLiteral("field");
        order << QStringLiteral("filters");
        QStringList foot{QStringLiteral("Cancel")};
        if (enabled)
            foot.insert(accept->mapToScene(QPointF()).x() < cancel->mapToScene(QPointF()).x() ? 0 : 1, acceptText);
        order << foot << QStringLiteral("up") << QFileInfo(folder.path()).fileName() << QStringLiteral("sub");
        if (c.back)
            std::reverse(order.begin(), order.end());
        const auto place = [&](const QString& reached) {
            return reached.startsWith(QLatin1String("row ")) ? QStringLiteral("list") : reached;
        };
        // Round from the start back to it (40 presses at most): what the keyboard reached on the way.
        const QStringList reached = tabTo(start, c.back, 40);
        ASSERT_FALSE(reached.isEmpty());
        const std::string trace = reached.join(", ").toStdString();
        EXPECT_EQ(reached.last(), start) << trace;
        QStringList known;
        for (const QString& at : reached)
            if (order.contains(place(at)))
                known << place(at);
        // The same round, begun where the dialog left the keyboard.
        const qsizetype from = order.indexOf(place(start));
        ASSERT_GE(from, 0);
        const QStringList expected = order.mid(from + 1) + order.mid(0, from + 1);
        EXPECT_EQ(known.join(", ").toStdString(), expected.join(", ").toStdString()) << trace;
        EXPECT_EQ(reached.count(QStringLiteral("none")), 0) << trace;
        // No row takes the keyboard but the one picked, which shows so.
        for (const QString& at : reached)
            EXPECT_TRUE(!at.startsWith(QLatin1String("row ")) || (c.start == Start::FilePicked && at == "row b0.sta"))
                << trace;
        EXPECT_EQ(highlighted().join(", ").toStdString(), c.start == Start::FilePicked ? "b0.sta" : "") << trace;
        EXPECT_EQ(accept->isEnabled(), enabled) << trace;
        if (c.saving) {
            EXPECT_EQ(field->property("text").toString(), c.start == Start::FilePicked ? QStringLiteral("b0.sta")
                                                          : c.start == Start::NameTyped ? QStringLiteral("named")
                                                                                        : QString())
                << trace;
        }

        // On to "Cancel" the same way, and Return or Space there: the dialog closes choosing nothing.
        tabTo(QStringLiteral("Cancel"), c.back, 40);
        ASSERT_EQ(keyboardIn(window), QStringLiteral("Cancel"));
        QTest::keyClick(window, c.onCancel);
        EXPECT_TRUE(waitFor([&] { return !dialog->property("visible").toBool(); })) << trace;
        if (dialog->property("visible").toBool()) {
            QTest::keyClick(window, Qt::Key_Escape);
            ASSERT_TRUE(waitFor([&] { return !dialog->property("visible").toBool(); }));
        }
        EXPECT_TRUE(dud::core::testing::popupsAtRest(window));
        EXPECT_EQ(item(QStringLiteral("fileReplaceConfirmation")), nullptr);
        auto* message = item(QStringLiteral("saveRecallMenu"))->findChild<QObject*>(QStringLiteral("messageDialog"));
        EXPECT_TRUE(!message || !message->property("visible").toBool()) << "a message after Cancel";
    }
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"a0.sta"});
    EXPECT_EQ(QDir(sub).entryList(QDir::Files), QStringList{"b0.sta"});
    EXPECT_EQ(head(QDir(sub).filePath(QStringLiteral("b0.sta")), 11), "held b0.sta");
}

// The save dialogs in a home of the test's own.
class SaveDialogsAtHome : public SaveDialogs
{
protected:
    OwnHome home;
};

// Save/Recall -> Save State and Recall State, the dialog closed by "Cancel" or Escape after the user
// went to another folder (into one below, up, by the path field), typed a name, or both: the dialog
// opens again in the folder it was left in, whether saving or opening, before and after a state was
// saved elsewhere (in the folder "kept", where the kind's dialogs open next), and once its menu was
// built anew (another side menu opened, then this one again). Nothing is saved under the names typed
// and left, neither there nor in the working folder.
TEST_F(SaveDialogsAtHome, ADialogClosedWithoutChoosingOpensAgainWhereItWasLeft)
{
    ASSERT_TRUE(home.isSet());
    const WorkingFolder working;
    ASSERT_TRUE(working.isSet());
    const QString kept = folder.filePath(QStringLiteral("kept"));
    const QString sub = folder.filePath(QStringLiteral("sub"));
    const QString deeper = QDir(sub).filePath(QStringLiteral("deeper"));
    ASSERT_TRUE(QDir().mkpath(kept));
    ASSERT_TRUE(QDir().mkpath(deeper));
    ASSERT_TRUE(writeFile(QDir(sub).filePath(QStringLiteral("b0.sta")), "held b0.sta"));

    QPointer<QQuickItem> states;
    // The state dialog opened from its menu (given the test's folder as the menu's own), for saving
    // or opening; false where it does not show.
    const auto open = [&](bool saving) {
        states = saving ? openStateSave() : openStateRecall();
        return !states.isNull();
    };
    const auto shows = [&](const QString& path) {
        const QUrl expected = QUrl::fromLocalFile(path);
        if (waitFor([&] { return dialog->property("currentFolder").toUrl() == expected; }, 10000))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the dialog shows "
                                             << dialog->property("currentFolder").toUrl().toString().toStdString()
                                             << ", not " << path.toStdString();
    };

    enum class Way { Stay, Below, Up, PathField };
    struct Case
    {
        const char* what;
        bool saving;
        Way way;        // how the dialog goes to the folder
        QString to;     // the folder gone to
        QString typed;  // saving: the name typed there; empty: none
        bool escape;    // closed by Escape; else by a click on "Cancel"
        bool anew;      // the menu built anew once the dialog is closed
        bool saves = false; // the name typed is saved (by "Save") instead
    };
    const Case cases[] = {
        {"saving, a name typed, Cancel", true, Way::Stay, folder.path(), QStringLiteral("unsaved"), false, false},
        {"saving, below, saved", true, Way::Below, kept, QStringLiteral("first"), false, false, true},
        {"saving, a name typed where the last state was saved, Cancel", true, Way::Stay, kept,
         QStringLiteral("unsaved"), false, false},
        {"saving, by the path field to another folder, Cancel", true, Way::PathField, sub, QString(), false, false},
        {"saving, below, a name typed, Cancel", true, Way::Below, deeper, QStringLiteral("unsaved"), false, false},
        {"saving, up, a name typed, Escape", true, Way::Up, sub, QStringLiteral("unsaved"), true, false},
        {"opening, up, Cancel", false, Way::Up, folder.path(), QString(), false, false},
        {"opening, below, Escape, the menu anew", false, Way::Below, kept, QString(), true, true},
        {"saving, by the path field, a name typed, Cancel, the menu anew", true, Way::PathField, deeper,
         QStringLiteral("unsaved"), false, true},
        {"opening, a file picked, Cancel", false, Way::Up, sub, QString(), false, false},
    };
    QString left = folder.path();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(open(c.saving));
        ASSERT_TRUE(shows(left));
        switch (c.way) {
        case Way::Stay:
            break;
        case Way::Below:
            ASSERT_NO_FATAL_FAILURE(enter(QFileInfo(c.to).fileName()));
            break;
        case Way::Up:
            ASSERT_NO_FATAL_FAILURE(goUp());
            break;
        case Way::PathField:
            ASSERT_NO_FATAL_FAILURE(typeIntoThePathField(window, c.to));
            break;
        }
        ASSERT_TRUE(shows(c.to));
        QStringList there = QDir(c.to).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        there.sort();
        ASSERT_TRUE(lists(there));
        ASSERT_TRUE(dud::core::testing::popupsAtRest(window));
        if (!c.typed.isEmpty()) {
            ASSERT_NO_FATAL_FAILURE(type(c.typed));
        }
        if (!c.saving && QFileInfo(c.to) == QFileInfo(sub)) {
            ASSERT_NO_FATAL_FAILURE(pick(QStringLiteral("b0.sta")));
        }
        ASSERT_TRUE(dud::core::testing::popupsAtRest(window));
        if (c.saves) {
            EXPECT_FALSE(pressSave(states, std::nullopt));
            const QString saved = QDir(c.to).filePath(c.typed + QStringLiteral(".sta"));
            ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(saved); })) << saved.toStdString();
        } else if (c.escape) {
            QTest::keyClick(window, Qt::Key_Escape);
        } else {
            QQuickItem* cancel = acceptButton(QStringLiteral("Cancel"));
            ASSERT_NE(cancel, nullptr);
            click(cancel);
        }
        ASSERT_TRUE(waitFor([&] { return !dialog->property("visible").toBool(); }));
        ASSERT_TRUE(dud::core::testing::popupsAtRest(window));
        EXPECT_EQ(item(QStringLiteral("fileReplaceConfirmation")), nullptr);
        if (c.anew) {
            openMenu("displayMenuEntry", QStringLiteral("displayMenu"));
            EXPECT_TRUE(waitFor([&] { return states.isNull(); })) << "the menu's chooser stays";
        }
        left = c.to;
    }
    ASSERT_TRUE(open(true));
    EXPECT_TRUE(shows(left));
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return !dialog->property("visible").toBool(); }));

    EXPECT_EQ(QDir(kept).entryList(QDir::Files), QStringList{"first.sta"});
    EXPECT_EQ(QDir(sub).entryList(QDir::Files), QStringList{"b0.sta"});
    EXPECT_EQ(QDir(deeper).entryList(QDir::Files), QStringList());
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList());
    EXPECT_EQ(QDir(working.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

// The warnings Qt's item views log.
namespace {
bool isItemViewWarning(const QString& message)
{
    return message.contains(QLatin1String("DelegateModel"));
}
} // namespace

// Save/Recall -> Recall State and Save State on a folder of 80 states and a folder "few" of two:
// the dialog taken into "few" and back up again and again (a double click, the parent button, the
// path typed, Return on the folder's row), right after it opens and once its rows have come, the
// list makes no row of a listing that has gone: Qt's item views warn of nothing (a row still being
// made when the listing was taken in anew was cancelled at a place the new one does not have), and
// the dialog lists each folder's files whole.
TEST_F(SaveDialogs, FolderChangesOfAFileDialogLeaveNoRowBeingMadeOfTheListingGone)
{
    const LoggedMessages warnings(&isItemViewWarning);
    const QString few = folder.filePath(QStringLiteral("few"));
    ASSERT_TRUE(QDir().mkpath(few));
    QStringList many{QStringLiteral("few")};
    for (int i = 0; i < 200; ++i) {
        const QString name = QStringLiteral("s%1.sta").arg(i, 3, 10, QLatin1Char('0'));
        ASSERT_TRUE(writeFile(folder.filePath(name), "held"));
        many << name;
    }
    many.sort();
    const QStringList two{QStringLiteral("f0.sta"), QStringLiteral("f1.sta")};
    for (const QString& name : two)
        ASSERT_TRUE(writeFile(QDir(few).filePath(name), "held"));
    // The names the dialog's list holds (not only those in view), sorted.
    const auto listing = [&]() -> QStringList {
        QQuickItem* list = item(QStringLiteral("fileDialogListView"));
        auto* model = list ? list->property("model").value<QAbstractItemModel*>() : nullptr;
        QStringList names;
        const int role = model ? model->roleNames().key("fileName", -1) : -1;
        for (int i = 0; role >= 0 && i < model->rowCount(); ++i)
            names << model->index(i, 0).data(role).toString();
        names.sort();
        return names;
    };
    for (const bool saving : {false, true}) {
        SCOPED_TRACE(saving ? "saving" : "opening");
        QQuickItem* states = nullptr;
        if (saving) {
            states = openStateSave();
            ASSERT_NE(states, nullptr);
        } else {
            ASSERT_TRUE(dud::core::testing::popupsAtRest(window));
            openMenu("saveRecallMenuEntry", QStringLiteral("saveRecallMenu"));
            states = chooser("stateFileChooser");
            ASSERT_NE(states, nullptr);
            ASSERT_NO_FATAL_FAILURE(clickMenuButton("recallStateButton"));
            ASSERT_TRUE(waitFor([&] {
                dialog = states->property("dialog").value<QObject*>();
                return dialog && dialog->property("visible").toBool();
            }));
        }
        const auto in = [&](const QString& path) {
            return waitFor(
                [&] { return dialog->property("currentFolder").toUrl() == QUrl::fromLocalFile(path); });
        };
        qsizetype told = warnings.seen().size();
        for (int round = 0; round < 6; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            if (!in(folder.path())) {
                ASSERT_NO_FATAL_FAILURE(goUp());
                ASSERT_TRUE(in(folder.path()));
            }
            // Once its rows have come (the list scrolled down by the wheel, where the way there does
            // not need the folder's row in view: rows below are made as it goes), or at once.
            if (round % 2 == 1) {
                ASSERT_TRUE(waitFor([&] { return listing() == many; }, 10000))
                    << listing().join(", ").toStdString();
            }
            if (round % 2 == 1 && round % 3 != 2) {
                QQuickItem* list = item(QStringLiteral("fileDialogListView"));
                ASSERT_NE(list, nullptr);
                const QPoint at = list->mapToScene(QPointF(list->width() / 2, list->height() / 2)).toPoint();
                for (int notch = 0; notch < 3; ++notch) {
                    QWheelEvent wheel(at, window->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                                      Qt::NoModifier, Qt::NoScrollPhase, false);
                    QCoreApplication::sendEvent(window, &wheel);
                }
            }
            switch (round % 3) {
            case 0:
                ASSERT_NO_FATAL_FAILURE(typeIntoThePathField(window, few));
                break;
            case 1:
                // Opening, Return on the folder's row, the first, picked by the Down key (the list
                // scrolls back to it).
                if (!saving) {
                    QTest::keyClick(window, Qt::Key_Down);
                    ASSERT_TRUE(waitFor([&] {
                        return dialog->property("selectedFile").toUrl().fileName().startsWith("few");
                    })) << dialog->property("selectedFile").toUrl().toString().toStdString();
                    QTest::keyClick(window, Qt::Key_Return);
                    break;
                }
                [[fallthrough]];
            default:
                ASSERT_NO_FATAL_FAILURE(enter(QStringLiteral("few")));
            }
            ASSERT_TRUE(in(few));
            if (round % 2 == 1) {
                ASSERT_TRUE(lists(two));
            }
            ASSERT_NO_FATAL_FAILURE(goUp());
            ASSERT_TRUE(in(folder.path()));
            EXPECT_TRUE(waitFor([&] { return listing() == many; }, 10000))
                << listing().join(", ").toStdString();
            // Nothing new from the views in this round.
            const QStringList now = warnings.seen();
            EXPECT_EQ(now.size(), told) << now.mid(told).join("; ").toStdString();
            told = now.size();
        }
        QTest::keyClick(window, Qt::Key_Escape);
        ASSERT_TRUE(waitFor([&] { return !dialog->property("visible").toBool(); }));
        EXPECT_TRUE(warnings.seen().isEmpty()) << warnings.seen().join("; ").toStdString();
    }
    EXPECT_EQ(QDir(few).entryList(QDir::Files), two);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 200);
}
