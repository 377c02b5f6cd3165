// The "Quick Source Power Calibration" window offscreen on the real calibration and a channel of
// the simulated analyzer: the settings page enables its buttons by the configuration, the status
// line answers Check Power and zeroing, Calibrate opens the progress popup whose Apply stores the
// corrector; the loss table window adds, sorts, edits and deletes entries. Screenshots are kept.
#include "../power_bench.h"

#include <quickwindow_support.h>

#include <dud/controls/skinsetplugin.h>
#include <dud/core/calibration/calibrationqml.h>
#include <dud/core/calibrationworkflow/calibrationworkflowqml.h>
#include <dud/core/channelset/channelcollection.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/channels/stimuluskeeper.h>
#include <dud/core/power/basicpowercalibration.h>
#include <dud/core/powercorrection/powercorrectionmanager.h>
#include <dud/core/power/powerqml.h>
#include <dud/core/stimulus/basefrequencystimulus.h>
#include <dud/core/stimulus/powerselector.h>

#include <QDir>
#include <QItemSelectionModel>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <vector>

#include <sys/stat.h>

namespace {

using namespace power_test;

// Fixture that runs the QML windows on real C++ objects. The QML reads the calibration and the
// controller as context properties, the tests change the keeper's configuration or click items by
// name, and then they read the outcome from both the items and the C++ objects. QML warnings
// gather in a list that a test has to check itself, as they fail nothing on their own.
class PowerCalibrationWindowTest : public PowerBench
{
protected:
    static void SetUpTestSuite()
    {
        // This static function hides the base one and the test framework calls only the most
        // derived, so the bench's own suite setup has to be called here.
        PowerBench::SetUpTestSuite();
        // Qt Quick Controls takes its style when the controls are first loaded, so both styles are
        // set before any engine loads a window, once for the suite.
        QQuickStyle::setStyle(QStringLiteral("dud.controls"));
        QQuickStyle::setFallbackStyle(QStringLiteral("Material"));
        dud::controls::SkinsetPlugin::registerTypes();
        registerCalibrationQmlTypes();
        registerCalibrationWorkflowQmlTypes();
        registerPowerQmlTypes();
    }

    PowerCalibrationWindowTest()
    {
        // An ASSERT cannot be used in a constructor, so without an analyzer it just returns and
        // leaves the controller, keeper and engine unwired.
        if (!vna)
            return;
        controller.setPowerSensorsCollection(&sensors);
        controller.setup(vna->measurePlanFactory(), vna->constraints());
        keeper.setVnaDeviceView(vna.get());
        engine.addImportPath(QStringLiteral("qrc:/resources/qml"));
        // Context properties hold plain pointers: the engine does not own these members. The names
        // must match those used in the source text of openCalibration().
        engine.rootContext()->setContextProperty("_basicPowerCalibration", &calibration);
        engine.rootContext()->setContextProperty("_channelController", &controller);
        QObject::connect(&engine, &QQmlEngine::warnings, [this](const QList<QQmlError>& list) {
            for (const QQmlError& error : list)
                warnings << error.toString();
        });
    }
    // The window goes first, so that its bindings and handlers are gone when the calibration
    // changes state in deinitialize(). Both happen while the controller, the keeper and the engine
    // are still alive, as members are destroyed only after this body.
    ~PowerCalibrationWindowTest() override
    {
        window.reset();
        calibration.deinitialize();
    }

    void SetUp() override
    {
        PowerBench::SetUp();
        // The sweep is set after the base setup, on the channel that is active by then; 51 points
        // keep the calibration sweeps short.
        ASSERT_TRUE(test::setLinearSweep(*controller.activeChannel()->ratioMeasurement(), 51, start, stop));
    }

    QQuickWindow* open(const QByteArray& source) { return test::showWindow(engine, source, window); }
    QQuickWindow* openLossTable()
    {
        // The loss table model belongs to the keeper's configuration and is published only here,
        // before the source that names it is loaded.
        engine.rootContext()->setContextProperty("_lossCompensations",
                                                 keeper.configuration()->lossCompensations());
        return open("import dud.calibration.powerbasic\nLossCompensationsWindow { lossCompensations: "
                    "_lossCompensations }");
    }
    QQuickWindow* openCalibration()
    {
        return open("import dud.calibration.powerbasic\nBasicPowerCalibrationWindow { basicPowerCalibration: "
                    "_basicPowerCalibration; channelController: _channelController }");
    }

    // Gives null for an item that is hidden as well as for one that does not exist, so waiting for
    // a non-null result means waiting until the item is shown. Call it again after each change of
    // the window rather than keeping the pointer.
    QQuickItem* find(const QString& name) const
    {
        return dud::test::findVisibleItem(window->contentItem(), name);
    }
    // A popup is no item: it is found among the window's objects, and shown while visible.
    bool popupShown(const QString& name) const
    {
        const QObject* popup = window->findChild<QObject*>(name);
        return popup && popup->property("visible").toBool();
    }
    // A hidden item reads as "<hidden>", which keeps it apart from a visible one whose text is
    // empty. An item without a text property also reads as empty, as an invalid QVariant converts
    // to an empty string.
    QString text(const QString& name) const
    {
        QQuickItem* item = find(name);
        return item ? item->property("text").toString() : QStringLiteral("<hidden>");
    }

    // The ASSERT leaves only this function: a failed click is recorded, but the calling test runs
    // on to its next line.
    void click(const QString& name)
    {
        ASSERT_TRUE(dud::test::clickItem(window.get(), name)) << name.toStdString();
    }
    void screenshot(const QString& name)
    {
        EXPECT_TRUE(dud::test::saveScreenshot(window.get(), "power", name));
    }

    ChannelCollection channels;
    // The order of these members matters. Each one takes the addresses of those above it, and
    // destruction runs the other way, so the calibration goes before the keeper and the controller
    // it points to.
    ChannelController controller{&trigger, &channels, nullptr, &undo};
    PowerCalibrationKeeper keeper{&sensors, nullptr};
    BasicPowerCalibration calibration{&keeper, &trigger, &controller};
    QQmlEngine engine;
    QStringList warnings;
    // Declared after the engine so that the window is always destroyed before the engine that
    // created its objects.
    std::unique_ptr<QQuickWindow> window;
};

TEST_F(PowerCalibrationWindowTest, SettingsStatusAndAMultiPassRunThroughTheWindow)
{
    BasicPowerCalibrationConfig* config = keeper.configuration();
    // The test starts from a bench whose sensor may be connected. Disconnecting takes effect
    // later, so the state is awaited before the window opens; otherwise the "No sensors" checks
    // could see the sensor still there.
    sensor()->disconnectFromDevice();
    ASSERT_TRUE(waitFor(
        [&] { return sensor()->connectionState() != PowerSensorDeviceView::ConnectionState::Connected; }, 5000));
    ASSERT_NE(openCalibration(), nullptr);
    EXPECT_EQ(window->title(), "Quick Source Power Calibration / Channel 1");
    // Opening the window is enough to bring the calibration into Configuration; the test makes no
    // call for it.
    ASSERT_EQ(calibration.state(), QuickCalibration::Configuration);

    // No sensor connected: the error line and both buttons disabled.
    ASSERT_TRUE(waitFor([&] { return find("calibrate") != nullptr; }, 2000));
    EXPECT_EQ(find("powerSensor")->property("displayText").toString(), "No sensors");
    EXPECT_EQ(find("usedPowerSensor"), nullptr);
    EXPECT_EQ(text("configurationError"), "Power sensor is not selected.");
    EXPECT_FALSE(find("calibrate")->isEnabled());
    EXPECT_FALSE(find("checkPower")->isEnabled());
    EXPECT_EQ(text("sourcePort"), "") << "a combo box has no text property: the display text is read below";
    EXPECT_EQ(find("sourcePort")->property("displayText").toString(), "Port 1");
    EXPECT_EQ(find("sourcePort")->property("count").toInt(), 2) << "every port of the analyzer";

    // A recalled limit of 1 shows 2 as Max Readings.
    config->setMultiPassEnabled(true);
    // The choices start at 2, so index 0 shows "2". A limit of 1 has no entry of its own and falls
    // to the lowest one instead of leaving the box blank.
    config->setPassCountLimit(1);
    ASSERT_TRUE(waitFor([&] { return find("maxReadings")->property("displayText").toString() == "2"; }));
    EXPECT_EQ(find("maxReadings")->property("currentIndex").toInt(), 0);
    EXPECT_EQ(find("maxReadings")->property("displayText").toString(), "2");

    // Connected, with none chosen: the sensor on the source port is used, and the window says which.
    sensor()->connectToDevice();
    ASSERT_TRUE(waitFor([&] { return find("calibrate")->isEnabled(); }, 5000));
    EXPECT_EQ(text("configurationError"), "<hidden>");
    // No setPowerSensor() call has been made yet: the configuration resolves the sensor by itself
    // once it is connected, and that alone clears the error and enables the button.
    EXPECT_EQ(config->usedPowerSensor(), sensor());
    EXPECT_EQ(find("powerSensor")->property("displayText").toString(), "Automatic");
    EXPECT_EQ(text("usedPowerSensor"),
              QString("Calibrates with %1 #%2").arg(sensor()->modelName(), sensor()->serialNumber()));
    EXPECT_TRUE(find("zeroing")->isEnabled());

    // Choosing the same sensor explicitly keeps the window ready, but the box now shows the model
    // name in place of "Automatic".
    config->setPowerSensor(sensor());
    ASSERT_TRUE(waitFor([&] { return find("calibrate")->isEnabled(); }, 2000));
    EXPECT_EQ(text("configurationError"), "<hidden>");
    EXPECT_EQ(find("powerSensor")->property("displayText").toString(), sensor()->modelName());

    // Check Power: FAIL against a tolerance of 0.05 dB before the calibration.
    config->setTolerance(0.05);
    click("checkPower");
    // Only the start and the end of the line are compared, as the measured figure between them
    // differs from run to run.
    ASSERT_TRUE(waitFor([&] { return text("operationStatus").startsWith("Measured deviation"); }, 30000));
    EXPECT_TRUE(text("operationStatus").endsWith("dB — FAIL")) << text("operationStatus").toStdString();

    // Zeroing reports its end on the status line.
    click("zeroing");
    ASSERT_TRUE(waitFor([&] { return text("operationStatus") == "Zeroing completed successfully"; }, 20000));

    // Three readings at most; the popup counts the iterations and shows the deviation from the
    // second on.
    config->setPassCountLimit(3);
    click("calibrate");
    ASSERT_TRUE(waitFor([&] { return popupShown("powerCalibrationProgress"); }, 5000));
    EXPECT_EQ(text("title"), "Source Power Calibration");
    // Passes count from 1. The C++ value is awaited first and the text after it, because the popup
    // may follow the calibration a moment later.
    ASSERT_TRUE(waitFor([&] { return calibration.currentPass() == 2; }, 30000));
    ASSERT_TRUE(waitFor([&] { return text("iteration") == "Iteration 2 of 3"; }))
        << text("iteration").toStdString();
    EXPECT_TRUE(text("deviation").startsWith("Deviation: ")) << text("deviation").toStdString();
    ASSERT_TRUE(waitFor([&] {
        const QObject* popup = window->findChild<QObject*>("powerCalibrationProgress");
        // The visible property turns true as soon as the popup starts to open, opened only when
        // the transition is over; without this wait the screenshot could catch it half faded in.
        return popup && popup->property("opened").toBool(); // its opening transition has ended
    }));
    screenshot("source_power_second_iteration");
    // The apply button is hidden while passes run, so its appearance marks the end of the
    // calibration, whether it took two readings or all three.
    ASSERT_TRUE(waitFor([&] { return find("apply") != nullptr; }, 30000));
    EXPECT_EQ(text("completed"), "<hidden>") << "only in single-pass mode";
    click("apply");
    ASSERT_TRUE(waitFor([&] { return !popupShown("powerCalibrationProgress"); }, 5000));
    EXPECT_EQ(calibration.state(), QuickCalibration::Configuration);
    PowerCorrectionManager* manager =
        controller.activeChannel()->ratioMeasurement()->powerCorrectionManager();
    // An ASSERT, as the next line reads element 0, which must exist.
    ASSERT_EQ(manager->powerCorrectors().size(), 1u);
    EXPECT_TRUE(manager->powerCorrectors()[0].enabled);

    click("checkPower");
    // The zeroing message has replaced the first deviation since then, so this wait cannot be met
    // by the old FAIL line. The tolerance is still 0.05 dB: the PASS comes from the corrector that
    // Apply stored.
    ASSERT_TRUE(waitFor([&] { return text("operationStatus").startsWith("Measured deviation"); }, 30000));
    EXPECT_TRUE(text("operationStatus").endsWith("dB — PASS")) << text("operationStatus").toStdString();

    // Hiding the window puts the calibration back to Uninitialized.
    window->hide();
    EXPECT_TRUE(waitFor([&] { return calibration.state() == QuickCalibration::Uninitialized; }, 2000));
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

// The configuration is new for each test and multi-pass is left untouched here, so this run relies
// on single-pass being the default. Cancel is pressed after the measurement has finished, which
// shows that a complete result is still dropped unless it is applied.
TEST_F(PowerCalibrationWindowTest, SinglePassPopupAndCancel)
{
    keeper.configuration()->setPowerSensor(sensor());
    ASSERT_NE(openCalibration(), nullptr);
    click("calibrate");
    ASSERT_TRUE(waitFor([&] { return find("apply") != nullptr; }, 30000));
    EXPECT_EQ(text("completed"), "User Calibration is Completed");
    EXPECT_EQ(text("iteration"), "<hidden>");
    click("cancel");
    ASSERT_TRUE(waitFor([&] { return !popupShown("powerCalibrationProgress"); }, 5000));
    EXPECT_EQ(calibration.state(), QuickCalibration::Configuration);
    EXPECT_TRUE(
        controller.activeChannel()->ratioMeasurement()->powerCorrectionManager()->powerCorrectors().empty());
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

TEST_F(PowerCalibrationWindowTest, LossTableWindowAddsEditsAndDeletes)
{
    ASSERT_NE(openLossTable(), nullptr);
    LossCompensationsModel* model = keeper.configuration()->lossCompensations();
    EXPECT_EQ(window->title(), "Loss Table");
    EXPECT_EQ(text("noData"), "No data.");
    // An empty table cannot be saved; the button depends on the model having entries.
    EXPECT_FALSE(find("saveTable")->isEnabled());

    click("addCompensation");
    ASSERT_TRUE(waitFor([&] { return popupShown("entryDialog"); }, 2000));
    EXPECT_EQ(window->findChild<QObject*>("entryDialog")->property("title").toString(), "Add Compensation");
    // The values are set on the fields directly, in Hz and dB, so the test does not depend on how
    // typed text and units are parsed.
    find("frequencyField")->setProperty("value", 2e9);
    find("lossField")->setProperty("value", 1.5);
    click("acceptEntry");
    ASSERT_TRUE(waitFor([&] { return model->count() == 1; }, 2000));
    EXPECT_EQ(model->entries()[0], (LossCompensationsModel::Entry{2e9, 1.5}));
    // The model now holds 2, 1, 3 and 4 GHz in that order. It is unsorted on purpose: a row number
    // of the sorted view and one of the model then mean different entries, which the later steps
    // rely on.
    model->addEntry(1e9, 3.0);
    model->addEntry(3e9, 1.0);
    model->addEntry(4e9, 0.5);

    // Edit the first row through the window's entry dialog.
    QMetaObject::invokeMethod(window.get(), "openEntryDialog", Q_ARG(QVariant, 0));
    ASSERT_TRUE(waitFor([&] { return popupShown("entryDialog"); }, 2000));
    EXPECT_EQ(window->findChild<QObject*>("entryDialog")->property("title").toString(), "Edit Compensation");
    EXPECT_DOUBLE_EQ(find("frequencyField")->property("value").toDouble(), model->entries()[0].frequency);
    find("lossField")->setProperty("value", 2.0);
    click("acceptEntry");
    ASSERT_TRUE(waitFor([&] { return model->entries()[0].loss == 2.0; }, 2000));
    // The dialog must be closed before the test goes on, or a later wait for it would be met by
    // this one.
    ASSERT_TRUE(waitFor([&] { return !popupShown("entryDialog"); }, 2000));

    // A click on a column's header sorts the table by it, a second one reverses the order; the
    // model keeps its own order.
    QQuickItem* view = find("lossView");
    ASSERT_NE(view, nullptr);
    // The view hands out its sort and selection models as QObject pointers. Rows of both are rows
    // as shown, not rows of the loss table model.
    auto* sorted = qobject_cast<QAbstractItemModel*>(view->property("sortModel").value<QObject*>());
    auto* selection = qobject_cast<QItemSelectionModel*>(view->property("selectionModel").value<QObject*>());
    ASSERT_TRUE(sorted && selection);
    // Reads the frequencies through the sort model from top to bottom, that is, in the order the
    // user sees.
    const auto shownFrequencies = [&] {
        std::vector<double> values;
        for (int row = 0; row < sorted->rowCount(); ++row)
            values.push_back(sorted->index(row, 0).data(LossCompensationsModel::FrequencyRole).toDouble());
        return values;
    };
    // Click positions are worked out from the current column widths: the middle of the frequency
    // column, and 40 pixels into the loss column. With a select column of 50 and a frequency
    // column of 200 they would be 150 and 290.
    const QVariantMap widths = view->property("columnWidths").toMap();
    const double frequencyHeader = widths["select"].toDouble() + widths["frequency"].toDouble() / 2;
    const double lossHeader = widths["select"].toDouble() + widths["frequency"].toDouble() + 40;
    ASSERT_TRUE(waitFor([&] { return find("tableHeader") && find("tableHeader")->height() > 0; }, 2000));
    // The mouse event needs window coordinates, so the point, given relative to the header, is
    // mapped to the scene first.
    const auto clickHeader = [&](double x) {
        QQuickItem* header = find("tableHeader");
        QTest::mouseClick(window.get(), Qt::LeftButton, {},
                          header->mapToScene(QPointF(x, header->height() / 2)).toPoint());
    };
    // The rows build on each other and must keep their order: the first click on a column sorts
    // ascending, the next one reverses it, and changing the column starts ascending again. Loss
    // falls as frequency rises in this table, so ascending loss looks like descending frequency,
    // and the last row is the one that shows the loss column has taken over.
    const struct
    {
        double x;
        std::vector<double> frequencies;
    } sorts[] = {
        {frequencyHeader, {1e9, 2e9, 3e9, 4e9}},
        {frequencyHeader, {4e9, 3e9, 2e9, 1e9}},
        {lossHeader, {4e9, 3e9, 2e9, 1e9}}, // 0.5, 1, 2 and 3 dB
        {lossHeader, {1e9, 2e9, 3e9, 4e9}},
    };
    EXPECT_EQ(shownFrequencies(), (std::vector<double>{2e9, 1e9, 3e9, 4e9}))
        << "the model's order until sorted";
    for (const auto& sort : sorts) {
        SCOPED_TRACE(sort.x);
        clickHeader(sort.x);
        EXPECT_TRUE(waitFor([&] { return shownFrequencies() == sort.frequencies; }, 2000))
            << ::testing::PrintToString(shownFrequencies());
    }
    EXPECT_EQ(model->entries()[0].frequency, 2e9);

    // The header's check box selects every row, and none on a second click.
    clickHeader(widths["select"].toDouble() / 2);
    EXPECT_TRUE(waitFor([&] { return view->property("selectedRows").toList().size() == 4; }, 2000));
    clickHeader(widths["select"].toDouble() / 2);
    EXPECT_TRUE(waitFor([&] { return view->property("selectedRows").toList().isEmpty(); }, 2000));

    // A double click edits the model's row of the sorted row.
    QMetaObject::invokeMethod(find("lossTable"), "rowDoubleClicked", Q_ARG(int, 0));
    ASSERT_TRUE(waitFor([&] { return popupShown("entryDialog"); }, 2000));
    EXPECT_DOUBLE_EQ(find("frequencyField")->property("value").toDouble(), 1e9);
    EXPECT_DOUBLE_EQ(find("lossField")->property("value").toDouble(), 3.0);
    find("lossField")->setProperty("value", 2.5);
    click("acceptEntry");
    // 2.5 dB is still the largest loss, so the edit does not move the row in the sorted view.
    ASSERT_TRUE(waitFor([&] { return model->entries()[1].loss == 2.5; }, 2000));
    ASSERT_TRUE(waitFor([&] { return !popupShown("entryDialog"); }, 2000));

    // Sorted by frequency descending, two rows selected and the menu of a third: all three go,
    // each mapped back to the model's rows.
    clickHeader(frequencyHeader);
    ASSERT_TRUE(waitFor([&] { return shownFrequencies() == std::vector<double>{1e9, 2e9, 3e9, 4e9}; }, 2000));
    clickHeader(frequencyHeader);
    ASSERT_TRUE(waitFor([&] { return shownFrequencies() == std::vector<double>{4e9, 3e9, 2e9, 1e9}; }, 2000));
    // With 4, 3, 2 and 1 GHz shown, rows 0 and 2 are 4 and 2 GHz. Selecting through the selection
    // model stands in for clicks on the check boxes.
    for (int row : {0, 2})
        selection->select(sorted->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_EQ(view->property("selectedRows").toList(), (QVariantList{0, 2}));
    // Row 3, 1 GHz, is not selected but goes together with the selection. The shown rows 0, 2 and
    // 3 are the model's rows 3, 0 and 1, which leaves 3 GHz. Had the shown numbers been applied to
    // the model unmapped, 1 GHz would have remained.
    QMetaObject::invokeMethod(view, "deleteRows", Q_ARG(QVariant, 3));
    ASSERT_TRUE(waitFor([&] { return model->count() == 1; }, 2000));
    EXPECT_DOUBLE_EQ(model->entries()[0].frequency, 3e9);
    // The selection must not outlive its rows, or it would point at entries that are gone or have
    // moved up.
    EXPECT_TRUE(view->property("selectedRows").toList().isEmpty());
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

// A loss table that cannot be saved or read says so in the window, and the table stays as it was:
// a folder that does not exist, a FIFO (which would hold the window until a writer came) and a
// device that never ends.
TEST_F(PowerCalibrationWindowTest, LossTableFileFailuresAreShown)
{
    ASSERT_NE(openLossTable(), nullptr);
    LossCompensationsModel* model = keeper.configuration()->lossCompensations();
    model->addEntry(1e9, 3.0);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fifo = dir.filePath("pipe.lct");
    // mkfifo() takes a path in the file system's own encoding, which encodeName() provides.
    // Nothing ever opens the pipe for writing, so a plain blocking open for reading would never
    // return.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const struct
    {
        const char* function;
        QString path;
        // Left invalid for saveTable, which takes only a path; for recallTable it chooses between
        // the two file formats, so that both readers meet the pipe and an endless device.
        QVariant touchstone;
    } cases[] = {
        {"saveTable", dir.filePath("missing/table.lct"), {}},
        {"recallTable", fifo, false},
        {"recallTable", "/dev/zero", false},
        {"recallTable", fifo, true},
        {"recallTable", "/dev/urandom", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        if (c.touchstone.isValid())
            QMetaObject::invokeMethod(window.get(), c.function, Q_ARG(QVariant, c.path), Q_ARG(QVariant, c.touchstone));
        else
            QMetaObject::invokeMethod(window.get(), c.function, Q_ARG(QVariant, c.path));
        ASSERT_TRUE(waitFor([&] { return popupShown("fileErrorDialog"); }, 2000));
        // The message has to name the file, so the path is looked for and the rest of the wording
        // is left open.
        EXPECT_TRUE(window->findChild<QObject*>("fileErrorMessage")->property("text").toString().contains(c.path));
        // Each case closes its dialog and waits for that, or the next case would find this one
        // still shown and pass without an error of its own.
        QMetaObject::invokeMethod(window->findChild<QObject*>("fileErrorDialog"), "close");
        ASSERT_TRUE(waitFor([&] { return !popupShown("fileErrorDialog"); }, 2000));
        // Checked after every case: a failed recall must neither clear the table nor leave part of
        // what it read.
        EXPECT_EQ(model->entries(), (QList<LossCompensationsModel::Entry>{{1e9, 3.0}}));
    }
}

} // namespace

// The status line answers every event of the calibration: zeroing, Check Power and failures.
TEST_F(PowerCalibrationWindowTest, StatusLineForEveryEvent)
{
    ASSERT_NE(openCalibration(), nullptr);
    // This limit decides PASS or FAIL in the cases below: 0.0123 dB is within 0.05 and 0.5 dB is
    // not.
    keeper.configuration()->setTolerance(0.05);
    using Result = BasicPowerCalibration;
    // The signals are emitted directly, so no measurement runs and outcomes that are hard to
    // provoke are covered too. An event with a message shows that message, one without it falls
    // back to a fixed text, and a canceled zeroing empties the line. The deviation is shown with
    // three decimals, 0.0123 as 0.012.
    const struct
    {
        std::function<void()> event;
        QString text;
        bool success;
    } cases[] = {
        {[&] { emit calibration.zeroingCompleted(Result::Succeeded, {}); }, "Zeroing completed successfully",
         true},
        {[&] { emit calibration.zeroingCompleted(Result::Failed, "Zeroing failed."); }, "Zeroing failed.",
         false},
        {[&] { emit calibration.zeroingCompleted(Result::Failed, {}); }, "Zeroing failed", false},
        {[&] { emit calibration.zeroingCompleted(Result::Canceled, {}); }, "", false},
        {[&] { emit calibration.checkPowerCompleted(true, {}, 0.0123); },
         "Measured deviation: 0.012 dB — PASS", true},
        {[&] { emit calibration.checkPowerCompleted(true, {}, 0.5); }, "Measured deviation: 0.500 dB — FAIL",
         false},
        {[&] { emit calibration.checkPowerCompleted(false, "No sensor.", 0.0); }, "No sensor.", false},
        {[&] { emit calibration.checkPowerCompleted(false, {}, 0.0); }, "Check Power failed", false},
        {[&] { emit calibration.calibrationFailed("Nothing was measured."); }, "Nothing was measured.",
         false},
        {[&] { emit calibration.calibrationFailed({}); }, "Calibration failed", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // An earlier text is put in first, so that the empty result after a cancel proves the line
        // was cleared and not merely never set.
        window->setProperty("statusText", "something earlier");
        c.event();
        // Read without waiting: the emit calls the window's handler before it returns.
        EXPECT_EQ(window->property("statusText").toString(), c.text);
        EXPECT_EQ(window->property("statusSuccess").toBool(), c.success);
    }
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}
