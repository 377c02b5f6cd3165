// The trace-test views offscreen on the real components and a trace view of a simulated analyzer:
// the pass/fail caption, the limit table edited as a user does, the limit lines on the diagram
// selected (edit mode), dragged and reshaped, and a screenshot of a failing limit test.
#include "tracetests_support.h"
#include "traceview_fixture.h"

#include <dud/charts/chart.h>
#include <dud/charts/refreshpulse.h>
#include <dud/controls/skinsetplugin.h>
#include <dud/core/markers/markercollection.h>
#include <dud/core/traceviews/markersqml.h>
#include <dud/core/traceviews/tracelimitlinedrawingcontroller.h>
#include <dud/core/traceviews/tracetestsqml.h>
#include <dud/core/traceviews/traceviewmarkermath.h>

#include <QDir>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlListReference>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSignalSpy>
#include <QTest>

#include <window_frames.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace dud::core;
using dud::test::settle;
using LimitType = TraceLimitLine::Type;

namespace {

constexpr double GHz = 1e9;
const QString Base = "qrc:/resources/qml/dud/tracetests/";

// What the limit tab reads of a channel until the channel exists: its trace controller's active
// trace and its trace-test settings.
class FakeTraceController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject* activeTrace MEMBER activeTrace CONSTANT)

public:
    // The property is constant, so QML is never told of a change. It has to be filled in before
    // the view is loaded.
    QObject* activeTrace = nullptr;
};

// A write from QML sends the change signal by itself, but assigning the member in C++ does not.
// Tests that set a flag directly must therefore emit the signal too.
class FakeTestsSettings : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool limitTableShown MEMBER limitTableShown NOTIFY limitTableShownChanged)
    Q_PROPERTY(bool rippleTableShown MEMBER rippleTableShown NOTIFY rippleTableShownChanged)
    Q_PROPERTY(int limitDrawerState MEMBER limitDrawerState NOTIFY limitDrawerStateChanged)

public:
    bool limitTableShown = false;
    bool rippleTableShown = false;
    int limitDrawerState = 0;

signals:
    void limitTableShownChanged();
    void rippleTableShownChanged();
    void limitDrawerStateChanged();
};

class FakeChannelController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject* activeChannel MEMBER activeChannel NOTIFY activeChannelChanged)

public:
    // Null until a test sets it, which stands for an analyzer without an active channel.
    QObject* activeChannel = nullptr;

signals:
    void activeChannelChanged();
};

class FakeChannel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject* traceController MEMBER traceController CONSTANT)
    Q_PROPERTY(QObject* traceTestsSettings MEMBER traceTestsSettings CONSTANT)

public:
    QObject* traceController = nullptr;
    // May stay null for views that do not touch the table settings, as in the marker math test.
    QObject* traceTestsSettings = nullptr;
};

// Adds a QML engine and a visible window to the trace view. Every QML warning during a test is
// collected and makes that test fail at the end.
class TraceTestsQml : public dud::test::TraceViewFixture
{
protected:
    TraceTestsQml()
    {
        // Runs once per process, on the first test. The style has to be chosen before any control
        // is loaded, and it cannot be changed for later tests.
        static const bool styled = [] {
            qputenv("QT_QUICK_CONTROLS_MATERIAL_VARIANT", "Dense");
            QQuickStyle::setStyle(QStringLiteral("dud.controls"));
            QQuickStyle::setFallbackStyle(QStringLiteral("Material"));
            dud::controls::SkinsetPlugin::registerTypes();
            registerTraceTestsQmlTypes();
            // The band search's glyphs place themselves with the markers' position calculator.
            registerMarkersQmlTypes();
            return true;
        }();
        (void)styled;
        engine.addImportPath("qrc:/resources/qml");
        engine.setOutputWarningsToStandardError(false);
        // Warnings are gathered here instead of being printed, so that a broken binding fails the
        // test and is not lost in the log.
        QObject::connect(&engine, &QQmlEngine::warnings, [this](const QList<QQmlError>& list) {
            for (const auto& error : list)
                warnings << error.toString();
        });
        // The pixel helper and the expected pixel positions below assume exactly this size.
        window.resize(800, 400);
        window.setColor(Qt::white);
        window.show();
        // The diagram's value ranges: 1..2 GHz across, -60..0 dB up, also for the chart traces
        // that follow the scale.
        view->setName("Tr1");
        // Six divisions of 10 dB with the reference 0 at position 6, the top, give 0 dB at the
        // upper edge and -60 dB at the lower one, the same range the domain is given below.
        TraceScale* scale = view->scale();
        scale->setDivisions(6);
        scale->setStep(10);
        scale->setPosition(6);
        scale->setReference(0);
        view->domain()->setBaseRangeX(1 * GHz, 2 * GHz);
        view->domain()->setBaseRangeY(-60, 0);
    }

    void TearDown() override
    {
        // childItems() returns a copy of the list, so detaching items does not disturb the loop.
        for (auto* item : window.contentItem()->childItems())
            item->setParentItem(nullptr);
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
    }

    // Creates a view with its properties set before its bindings first run, which required
    // properties need. The caller owns the result. On an error the failure is recorded and null is
    // returned, so callers have to check it before use.
    std::unique_ptr<QObject> load(const QString& file, const QVariantMap& properties,
                                  QSizeF size = {800, 400})
    {
        QQmlComponent component(&engine, QUrl(Base + file));
        // A component with errors cannot be created (and Qt 6.4 crashes trying).
        if (!component.isReady()) {
            ADD_FAILURE() << component.errorString().toStdString();
            return {};
        }
        std::unique_ptr<QObject> object(component.createWithInitialProperties(properties));
        if (!object) {
            ADD_FAILURE() << component.errorString().toStdString();
            return object;
        }
        // Tabs and other objects that are not items are returned as they are. Only an item is
        // placed in the window and given the size.
        if (auto* item = qobject_cast<QQuickItem*>(object.get())) {
            item->setParentItem(window.contentItem());
            item->setSize(size);
        }
        wait();
        return object;
    }

    // Waits in order: the window exposed, pending work settled, then a frame drawn. Layout happens
    // as a frame is prepared, so geometry and visibility are read only after this.
    void wait()
    {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        settle();
        EXPECT_TRUE(dud::test::waitForFrame(&window));
    }

    // Searches the tree of visual children, where the items made by loaders and repeaters are
    // found, parents before children. Hidden items are included, so an empty result means that the
    // item does not exist. Callers use value(0) to get null in that case.
    static QList<QQuickItem*> items(QQuickItem* root, const QString& name)
    {
        QList<QQuickItem*> found;
        // A std::function, because the lambda calls itself.
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            if (item->objectName() == name)
                found.append(item);
            for (auto* child : item->childItems())
                walk(child);
        };
        walk(root);
        return found;
    }

    // The pixel of a value on the 800 x 400 overlay.
    static QPoint at(double stimulus, double response)
    {
        // 1.5 GHz and -15 dB give x = 0.5 * 800 = 400 and y = 15 / 60 * 400 = 100. Fractions are
        // cut off, so values read back after a click are off by up to a pixel: 0.00125 GHz across
        // or 0.15 dB up.
        return {static_cast<int>((stimulus - 1 * GHz) / (1 * GHz) * 800),
                static_cast<int>(-response / 60.0 * 400)};
    }

    // One entry per trace, pairing the trace view with its chart trace, in the form the overlays
    // take.
    QVariantList traces() const
    {
        QVariantMap entry;
        entry["trace"] = QVariant::fromValue(static_cast<QObject*>(view.get()));
        entry["chartTrace"] = QVariant::fromValue(static_cast<QObject*>(view->chartTrace()));
        return {entry};
    }

    // Declared before the window and so destroyed after it.
    QQmlEngine engine;
    QStringList warnings;
    QQuickWindow window;
};

// Walks through all states of the captions: both tests off, limit failing and passing, ripple
// added, then each test switched off in turn.
TEST_F(TraceTestsQml, CaptionShowsFailAndPass)
{
    // The line spans the whole sweep at -10 dB, so the constant -5 fails and the constant -15
    // passes.
    limitTest()->addLimit(LimitType::Max, {1 * GHz, 2 * GHz}, {-10, -10});
    setValues(-5.0);
    const auto caption =
        load("TraceFailsCaption.qml",
             {{"traceCollection", QVariant::fromValue(QVariantList{QVariant::fromValue(view.get())})}});
    auto* root = qobject_cast<QQuickItem*>(caption.get());
    ASSERT_TRUE(root);
    EXPECT_TRUE(items(root, "limitCaption").isEmpty()) << "no label while the trace's tests are off";
    // The values are set again after switching on, so that the test evaluates a sweep while it is
    // enabled.
    limitTest()->setIsEnabled(true);
    wait();
    setValues(-5.0);
    wait();
    // Looked up only now, because the item did not exist when the view was loaded.
    QQuickItem* label = items(root, "limitCaption").value(0);
    ASSERT_TRUE(label) << "the label is made when the test is switched on";
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->property("text").toString(), view->name() + " Limit Fail");
    EXPECT_EQ(label->property("color").value<QColor>(), QColor("red"));
    setValues(-15.0);
    wait();
    EXPECT_EQ(label->property("text").toString(), view->name() + " Limit Pass");
    // A passing label takes the trace's colour; red is kept for the failure.
    EXPECT_EQ(label->property("color").value<QColor>(), view->color());

    // The ripple label adds the value band's ripple.
    TraceRippleLineController* ripple = attached->traceTests()->traceRippleTest();
    // The limit is 0.5 dB over the whole sweep.
    ripple->addRipple(TraceRippleLine::Type::On, {1 * GHz, 2 * GHz}, 0.5);
    ripple->setRippleValueType(TraceLimitEnums::TraceRippleValueType::Absolute);
    ripple->setIsEnabled(true);
    wait();
    QList<std::complex<double>> values(11, {-15.0, 0.0});
    // One point at -13 among -15 gives a ripple of 2 dB, more than 0.5. It is still below the
    // limit line at -10, so the limit test keeps passing.
    values[4] = {-13.0, 0.0};
    ASSERT_TRUE(view->dataTrace()->setOutputData(values));
    wait();
    QQuickItem* rippleLabel = items(root, "rippleCaption").value(0);
    ASSERT_TRUE(rippleLabel);
    // "B1" is the first band, counted from one, and 2 is its ripple. Only the start is compared,
    // which leaves the number's decimals open.
    EXPECT_TRUE(rippleLabel->property("text").toString().startsWith(view->name() + " Ripple Fail B1 2"))
        << rippleLabel->property("text").toString().toStdString();

    // Each label stays while its own test is on; the trace's labels go with its last test.
    limitTest()->setIsEnabled(false);
    wait();
    // With the ripple test still on, the limit label is hidden but not removed.
    ASSERT_EQ(items(root, "limitCaption").size(), 1);
    EXPECT_FALSE(items(root, "limitCaption")[0]->isVisible());
    EXPECT_TRUE(items(root, "rippleCaption")[0]->isVisible());
    ripple->setIsEnabled(false);
    wait();
    EXPECT_TRUE(items(root, "limitCaption").isEmpty());
    EXPECT_TRUE(items(root, "rippleCaption").isEmpty());
    // Without labels the caption takes up no height.
    EXPECT_EQ(root->implicitHeight(), 0.0);
}

// Drives the table through the signals its controls send on user input and reads the result from
// the lines themselves.
TEST_F(TraceTestsQml, TableEditsTheLines)
{
    const auto table = load("TraceLimitTable.qml", {{"limitLineController", QVariant::fromValue(limitTest())},
                                                    {"activeTrace", QVariant::fromValue(view.get())}});
    auto* root = qobject_cast<QQuickItem*>(table.get());
    ASSERT_TRUE(root);
    limitTest()->addLimit();
    wait();
    QItemSelectionModel* selection = limitTest()->limitSelection();
    EXPECT_TRUE(selection->isRowSelected(0)) << "a new line is selected at once";
    limitTest()->addLimit();
    wait();
    // A new line replaces the selection and does not extend it.
    EXPECT_FALSE(selection->isRowSelected(0));
    EXPECT_TRUE(selection->isRowSelected(1));

    // The table makes its rows' delegates when it next lays out, which a loaded machine may delay.
    (void)QTest::qWaitFor([&] { return items(root, "typeBox").size() == 2; }, 5000);
    const auto typeBoxes = items(root, "typeBox");
    ASSERT_EQ(typeBoxes.size(), 2);
    // Sends the signal a combo box gives when the user picks an entry. Setting the current index
    // from code would not send it. Entry 3 is Single.
    QMetaObject::invokeMethod(typeBoxes[0], "activated", Q_ARG(int, 3));
    wait();
    TraceLimitLine* first = (*limitTest()->limitLineCollection())[0];
    EXPECT_EQ(first->type(), LimitType::Single);
    const auto stopBoxes = items(root, "stimulusStopBox");
    ASSERT_EQ(stopBoxes.size(), 2);
    EXPECT_FALSE(stopBoxes[0]->isVisible()) << "a Single line has no stop stimulus";
    EXPECT_TRUE(stopBoxes[1]->isVisible());

    // An edit beyond the sweep is clamped by the line.
    const auto startBoxes = items(root, "stimulusStartBox");
    ASSERT_EQ(startBoxes.size(), 2);
    // Row 1 still has both ends, so start and stop can be edited independently there.
    QMetaObject::invokeMethod(startBoxes[1], "valueModified", Q_ARG(double, 1.5 * GHz));
    // The sweep ends at 2 GHz, so 5 GHz is reduced to 2 GHz by the line and not refused.
    QMetaObject::invokeMethod(stopBoxes[1], "valueModified", Q_ARG(double, 5 * GHz));
    wait();
    const TraceLimitLine* second = (*limitTest()->limitLineCollection())[1];
    EXPECT_EQ(second->stimulusStart(), 1.5 * GHz);
    EXPECT_EQ(second->stimulusStop(), 2 * GHz);
    EXPECT_EQ(startBoxes[1]->property("value").toDouble(), 1.5 * GHz);
}

// Uses real mouse events on the overlay. Each step starts from the positions the previous one
// left, so the order of the blocks matters.
TEST_F(TraceTestsQml, LinesOnTheDiagramSelectDragAndReshape)
{
    limitTest()->addLimit(LimitType::Max, {1.2 * GHz, 1.4 * GHz}, {-15, -15});
    limitTest()->addLimit(LimitType::Max, {1.6 * GHz, 1.8 * GHz}, {-30, -30});
    limitTest()->setLimitLinesShown(true);
    limitTest()->setIsEnabled(true);
    wait();
    // -20 dB lies below the first line at -15 but above the second at -30, so only the second line
    // fails.
    setValues(-20.0);
    wait();
    EXPECT_TRUE(limitTest()->isFailed());
    const auto overlay = load("LimitTestsView.qml", {{"traces", traces()}});
    auto* root = qobject_cast<QQuickItem*>(overlay.get());
    ASSERT_TRUE(root);
    ASSERT_EQ(items(root, "limitCurve").size(), 2);
    TraceLimitLine* first = (*limitTest()->limitLineCollection())[0];
    TraceLimitLine* second = (*limitTest()->limitLineCollection())[1];

    // A click selects a line: it is in edit mode and out of the test.
    QTest::mouseClick(&window, Qt::LeftButton, {}, at(1.7 * GHz, -30));
    wait();
    EXPECT_TRUE(limitTest()->limitSelection()->isRowSelected(1));
    EXPECT_TRUE(second->editMode());
    EXPECT_FALSE(limitTest()->isFailed()) << "the selected line is not tested";
    // Control adds the other line; dragging one moves both by the same offset.
    QTest::mouseClick(&window, Qt::LeftButton, Qt::ControlModifier, at(1.3 * GHz, -15));
    wait();
    EXPECT_TRUE(first->editMode());
    QTest::mousePress(&window, Qt::LeftButton, {}, at(1.3 * GHz, -15));
    // Four steps of 0.025 GHz and -1.5 dB add up to 0.1 GHz and -6 dB, which ends at the point
    // where the button is released.
    for (int step = 1; step <= 4; ++step)
        QTest::mouseMove(&window, at(1.3 * GHz + step * 0.025 * GHz, -15 - step * 1.5));
    QTest::mouseRelease(&window, Qt::LeftButton, {}, at(1.4 * GHz, -21));
    wait();
    EXPECT_NEAR(first->stimulusStart(), 1.3 * GHz, 0.01 * GHz);
    EXPECT_NEAR(first->responseStart(), -21, 0.3);
    // The second line was not under the pointer but is selected, so it moves by the same amount:
    // 1.6 to 1.7 GHz and -30 to -36 dB.
    EXPECT_NEAR(second->stimulusStart(), 1.7 * GHz, 0.01 * GHz);
    EXPECT_NEAR(second->responseStop(), -36, 0.3);

    // A press on empty space clears the selection: both lines are tested again.
    QTest::mouseClick(&window, Qt::LeftButton, {}, at(1.05 * GHz, -55));
    wait();
    EXPECT_FALSE(first->editMode());
    EXPECT_FALSE(second->editMode());
    // The first line now lies at -21 dB, so the trace at -20 dB is above both lines.
    EXPECT_TRUE(limitTest()->isFailed());

    // The start handle dragged past the stop: the ends swap their roles.
    QTest::mouseClick(&window, Qt::LeftButton, {}, at(1.35 * GHz, -21));
    wait();
    ASSERT_TRUE(first->editMode());
    const QPoint handle = at(first->stimulusStart(), first->responseStart());
    QTest::mousePress(&window, Qt::LeftButton, {}, handle);
    // 40 pixels are 0.05 GHz: this first move stays left of the stop at 1.5 GHz, and the next one
    // crosses it.
    QTest::mouseMove(&window, handle + QPoint(40, 0));
    QTest::mouseMove(&window, at(1.6 * GHz, -40));
    QTest::mouseRelease(&window, Qt::LeftButton, {}, at(1.6 * GHz, -40));
    wait();
    // A line always runs from the smaller stimulus to the larger. When the dragged start passes
    // the stop, the old stop becomes the start and keeps its response.
    EXPECT_NEAR(first->stimulusStart(), 1.5 * GHz, 0.01 * GHz) << "the old stop";
    EXPECT_NEAR(first->stimulusStop(), 1.6 * GHz, 0.01 * GHz);
    EXPECT_NEAR(first->responseStart(), -21, 0.3) << "the old stop's response";
    EXPECT_NEAR(first->responseStop(), -40, 0.3) << "the handle now moves the stop";

    // Hiding the lines unloads their items.
    limitTest()->setLimitLinesShown(false);
    wait();
    EXPECT_TRUE(items(root, "limitCurve").isEmpty());
    // A press on the overlay clears the selection of hidden lines too.
    limitTest()->limitSelection()->select(limitTest()->limitLineCollection()->index(1, 0),
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    ASSERT_TRUE(limitTest()->limitSelection()->hasSelection());
    QTest::mouseClick(&window, Qt::LeftButton, {}, at(1.05 * GHz, -55));
    wait();
    EXPECT_FALSE(limitTest()->limitSelection()->hasSelection());
}

// The diagram hands in where the pointer rests: a Max line under it lights up in its trace's
// colour and a Single line shows its dashes; away from them, outside the overlay or with the
// pointer elsewhere, neither does.
TEST_F(TraceTestsQml, LinesLightUpUnderThePointer)
{
    // The test is left switched off: shown lines react to the pointer without it.
    limitTest()->addLimit(LimitType::Max, {1.2 * GHz, 1.4 * GHz}, {-15, -15});
    // A Single line has one stimulus and spans a range of responses, so it is drawn upright, here
    // from -40 to -20 dB at 1.7 GHz.
    limitTest()->addLimit(LimitType::Single, {1.7 * GHz, 1.7 * GHz}, {-40, -20});
    limitTest()->setLimitLinesShown(true);
    wait();
    const auto overlay = load("LimitTestsView.qml", {{"traces", traces()}});
    auto* root = qobject_cast<QQuickItem*>(overlay.get());
    ASSERT_TRUE(root);
    const QList<QQuickItem*> curves = items(root, "limitCurve");
    const QList<QQuickItem*> lineAreas = items(root, "limitMouseArea");
    const QList<QQuickItem*> rangeAreas = items(root, "rangeMouseArea");
    ASSERT_EQ(curves.size(), 1);
    ASSERT_EQ(lineAreas.size(), 1);
    ASSERT_EQ(rangeAreas.size(), 1);
    // The hovered state belongs to the line's item, which is the parent of its mouse area.
    QQuickItem* maxLine = lineAreas[0]->parentItem();
    QQuickItem* singleLine = rangeAreas[0]->parentItem();
    const QColor lit = view->color();

    struct Case
    {
        const char* where;
        QPointF pointer;
        bool onMax;
        bool onSingle;
    };
    // The Max line runs at y = 100, so offsets of 7 and 14 pixels fall on either side of its reach
    // of 10. The Single line reacts at 3 pixels but no longer at 8, so its reach is narrower. The
    // point (-1, -1) lies outside the overlay.
    const Case cases[] = {
        {"on empty space", at(1.05 * GHz, -50), false, false},
        {"within 10 pixels of the Max line", at(1.3 * GHz, -15) + QPoint(0, 7), true, false},
        {"on the Single line", at(1.7 * GHz, -30) + QPoint(3, 0), false, true},
        {"more than 10 pixels off the Max line", at(1.3 * GHz, -15) + QPoint(0, 14), false, false},
        {"beside the Single line", at(1.7 * GHz, -30) + QPoint(8, 0), false, false},
        {"elsewhere", QPointF(-1, -1), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        // Set as a property and not by moving the mouse, because the overlay is told the position
        // by its owner.
        root->setProperty("pointerPosition", c.pointer);
        wait();
        EXPECT_EQ(maxLine->property("hovered").toBool(), c.onMax);
        // Compared as a truth value, so the same line checks that the curve is lit and that it is
        // not.
        EXPECT_EQ(curves[0]->property("color").value<QColor>() == lit, c.onMax);
        EXPECT_EQ(singleLine->property("hovered").toBool(), c.onSingle);
    }
}

// Draws the window a peak has to lie in and checks that only the sides the peak violates turn red.
TEST_F(TraceTestsQml, PeakWindowShowsItsFailedSides)
{
    TracePeakLineController* peak = attached->traceTests()->tracePeakTest();
    peak->setPeakPolarity(TracePeakEnums::TracePeakPolarity::Positive);
    peak->setStimulusRange({1.1 * GHz, 1.5 * GHz});
    peak->setResponseRange({-50, -30});
    peak->setIsEnabled(true);
    const auto overlay = load("PeakLimitsView.qml", {{"traceCollection", traces()}});
    auto* root = qobject_cast<QQuickItem*>(overlay.get());
    ASSERT_TRUE(root);
    // Either no item at all or a hidden one will do, as the view is free to make its sides early.
    EXPECT_TRUE(items(root, "topSide").isEmpty() || !items(root, "topSide")[0]->isVisible())
        << "nothing drawn while the peak lines are hidden";
    peak->setPeakLinesShown(true);
    wait();
    QList<std::complex<double>> values(11, {-40.0, 0.0});
    // Point 8 lies at 1 + 8 * 0.1 = 1.8 GHz, beyond the right edge at 1.5 GHz, and -20 dB is above
    // the top at -30 dB. The left and bottom sides are not violated.
    values[8] = {-20.0, 0.0}; // above the window and right of it
    ASSERT_TRUE(view->dataTrace()->setOutputData(values));
    wait();
    ASSERT_TRUE(peak->isFailed());
    const auto side = [&](const char* name) { return items(root, name).value(0); };
    ASSERT_TRUE(side("topSide"));
    EXPECT_EQ(side("topSide")->property("strokeColor").value<QColor>(), QColor("red"));
    EXPECT_EQ(side("rightSide")->property("strokeColor").value<QColor>(), QColor("red"));
    EXPECT_EQ(side("leftSide")->property("strokeColor").value<QColor>(), view->color());
    EXPECT_EQ(side("bottomSide")->property("strokeColor").value<QColor>(), view->color());
    // The box is 320 pixels wide: corner brackets of 30; its sides are 133 pixels high: 30 too.
    EXPECT_DOUBLE_EQ(side("topSide")->property("stroke").toDouble(), 30.0);
    // 0.05 GHz is 40 pixels, too short for two brackets of 30. Each gets half, 20, and no gap is
    // left between them.
    peak->setStimulusRange({1.1 * GHz, 1.15 * GHz});
    wait();
    EXPECT_DOUBLE_EQ(side("topSide")->property("stroke").toDouble(), 20.0) << "a short side is drawn in full";
    EXPECT_DOUBLE_EQ(side("topSide")->property("gap").toDouble(), 0.0);
    peak->setPeakLinesShown(false);
    wait();
    EXPECT_FALSE(items(root, "topSide").value(0) && items(root, "topSide")[0]->isVisible());
}

// The band is placed by the measured data and not by a fixed response, so its lines have to be
// computed from the values in its range.
TEST_F(TraceTestsQml, RippleBandsSitAroundTheMeasuredCentre)
{
    TraceRippleLineController* ripple = attached->traceTests()->traceRippleTest();
    ripple->addRipple(TraceRippleLine::Type::Off, {1.2 * GHz, 1.6 * GHz}, 12.0);
    QList<std::complex<double>> values(11, {-30.0, 0.0});
    // Point 3 is at 1.3 GHz, inside the band. The extremes -24 and -30 put the centre at -27 dB.
    values[3] = {-24.0, 0.0};
    ASSERT_TRUE(view->dataTrace()->setOutputData(values));
    const auto overlay = load("RippleTestsView.qml", {{"traces", traces()}});
    auto* root = qobject_cast<QQuickItem*>(overlay.get());
    ASSERT_TRUE(root);
    EXPECT_TRUE(items(root, "rippleTop").isEmpty()) << "nothing made until the ripple lines are shown";
    ripple->setRippleLinesShown(true);
    wait();
    ASSERT_EQ(items(root, "rippleTop").size(), 1);
    QQuickItem* top = items(root, "rippleTop")[0];
    QQuickItem* bottom = items(root, "rippleBottom")[0];
    EXPECT_TRUE(top->isVisible()) << "bands of type Off are drawn too";
    // Centre -27 dB, limit 12 dB: lines at -21 and -33 dB (140 and 220 pixels).
    EXPECT_NEAR(top->property("p1").toPointF().y(), 140.0, 0.5);
    EXPECT_NEAR(bottom->property("p2").toPointF().y(), 220.0, 0.5);
    // The band ends at 1.6 GHz: 0.6 * 800 = 480 pixels.
    EXPECT_NEAR(top->property("p2").toPointF().x(), 480.0, 0.5);
    ripple->setRippleLinesShown(false);
    wait();
    EXPECT_TRUE(items(root, "rippleTop").isEmpty()) << "the bands go when the lines are hidden";
}

// The tab is an object describing a table, with a title, buttons and a shown flag, and not an
// item. It is tested through its properties and signals.
TEST_F(TraceTestsQml, LimitTabOpensAddsAndDeletes)
{
    FakeTraceController controller;
    controller.activeTrace = view.get();
    FakeTestsSettings settings;
    FakeChannel channel;
    channel.traceController = &controller;
    channel.traceTestsSettings = &settings;
    const auto tab =
        load("TraceLimitsTab.qml", {{"channel", QVariant::fromValue(static_cast<QObject*>(&channel))}});
    ASSERT_TRUE(tab);
    EXPECT_EQ(tab->property("title").toString(), "Limit Table");
    EXPECT_FALSE(tab->property("shown").toBool());
    // Looks among the controller's children and does not ask for limitSelection(), so that the
    // check itself cannot bring the selection into being. It has to stand before the first such
    // call.
    EXPECT_TRUE(limitTest()->findChildren<QItemSelectionModel*>().isEmpty())
        << "a closed table made a selection of the active trace's lines";
    settings.limitTableShown = true;
    // Emitted by hand, since the line above assigns the member directly.
    emit settings.limitTableShownChanged();
    EXPECT_TRUE(tab->property("shown").toBool());
    EXPECT_EQ(tab->property("selection").value<QObject*>(), limitTest()->limitSelection());

    // The order is fixed: the first button adds a line and the second removes the selected ones.
    QQmlListReference buttons(tab.get(), "extraButtons");
    ASSERT_EQ(buttons.count(), 2);
    QObject* add = buttons.at(0);
    QObject* remove = buttons.at(1);
    EXPECT_FALSE(remove->property("enabled").toBool()) << "nothing selected";
    QMetaObject::invokeMethod(add, "trigger");
    QMetaObject::invokeMethod(add, "trigger");
    wait();
    ASSERT_EQ(limitTest()->limitLineCollection()->size(), 2);
    // Select without Clear, so that row 0 stays selected when row 1 is added. Whatever the
    // additions selected before does not matter.
    for (int row : {0, 1})
        limitTest()->limitSelection()->select(limitTest()->limitLineCollection()->index(row, 0),
                                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
    wait();
    EXPECT_TRUE(remove->property("enabled").toBool());
    QMetaObject::invokeMethod(remove, "trigger");
    wait();
    // Removing a row shifts those after it, so two adjacent selected rows show whether the removal
    // copes with several at once.
    EXPECT_EQ(limitTest()->limitLineCollection()->size(), 0) << "both selected rows go";

    // The tab does not close itself but writes the flag in the settings, from which its shown
    // state follows.
    QMetaObject::invokeMethod(tab.get(), "closeRequested");
    EXPECT_FALSE(settings.limitTableShown);
}

// Each click after the first joins the previous point to the new one, so n clicks give n - 1
// lines.
TEST_F(TraceTestsQml, DrawerClicksDrawJoinedLines)
{
    const auto drawer =
        load("LimitDrawer.qml", {{"domain", QVariant::fromValue(static_cast<QObject*>(view->domain()))}});
    ASSERT_TRUE(drawer);
    // The controller is made by the drawer; the test only borrows it.
    auto* controller = drawer->property("controller").value<TraceLimitLineDrawingController*>();
    ASSERT_TRUE(controller);
    controller->start(view.get(), LimitType::Max);
    wait();
    EXPECT_TRUE(drawer->property("drawing").toBool());
    QTest::mouseClick(&window, Qt::LeftButton, {}, at(1.2 * GHz, -30));
    QTest::mouseClick(&window, Qt::LeftButton, {}, at(1.5 * GHz, -20));
    // This click lies to the left of the one before it. It forces the second line to be stored
    // with its ends exchanged.
    QTest::mouseClick(&window, Qt::LeftButton, {}, at(1.3 * GHz, -10));
    wait();
    const auto* lines = limitTest()->limitLineCollection();
    ASSERT_EQ(lines->size(), 2) << "three clicks draw two lines";
    EXPECT_NEAR((*lines)[0]->stimulusStart(), 1.2 * GHz, 0.01 * GHz);
    EXPECT_NEAR((*lines)[0]->responseStop(), -20, 0.3);
    // The second line runs left to right: from the third click to the second.
    EXPECT_NEAR((*lines)[1]->stimulusStart(), 1.3 * GHz, 0.01 * GHz);
    EXPECT_NEAR((*lines)[1]->responseStart(), -10, 0.3);
    EXPECT_NEAR((*lines)[1]->responseStop(), -20, 0.3);
    // The line drawn last stays in edit mode, and thus out of the limit test, until the drawing is
    // finished.
    EXPECT_TRUE((*lines)[1]->editMode());
    controller->finish();
    EXPECT_FALSE((*lines)[1]->editMode());
    // Disabling must clear the remembered point, or the first click of the next drawing would be
    // joined to it.
    qobject_cast<QQuickItem*>(drawer.get())->setEnabled(false);
    EXPECT_EQ(drawer->property("previousPoint").toPointF(), QPointF(0, 0))
        << "disabling forgets the last click";
}

// Loads the tab and the table separately on the same controller, so that an edit in one is seen by
// the other.
TEST_F(TraceTestsQml, RippleTabAndTableEditTheBands)
{
    FakeTraceController controller;
    controller.activeTrace = view.get();
    FakeTestsSettings settings;
    FakeChannel channel;
    channel.traceController = &controller;
    channel.traceTestsSettings = &settings;
    const auto tab =
        load("TraceRipplesTab.qml", {{"channel", QVariant::fromValue(static_cast<QObject*>(&channel))}});
    ASSERT_TRUE(tab);
    EXPECT_EQ(tab->property("title").toString(), "Ripple Table");
    EXPECT_TRUE(attached->traceTests()->traceRippleTest()->findChildren<QItemSelectionModel*>().isEmpty())
        << "a closed table made a selection of the active trace's bands";
    // The selection was checked first, as opening the table is what may create it.
    settings.rippleTableShown = true;
    emit settings.rippleTableShownChanged();
    EXPECT_TRUE(tab->property("shown").toBool());
    QQmlListReference buttons(tab.get(), "extraButtons");
    ASSERT_EQ(buttons.count(), 2);
    QMetaObject::invokeMethod(buttons.at(0), "trigger");
    wait();
    TraceRippleLineController* ripple = attached->traceTests()->traceRippleTest();
    ASSERT_EQ(ripple->rippleLineCollection()->size(), 1);

    // Row 0, the band added by the tab's button. The second one is added below, once the table
    // exists.
    TraceRippleLine* band = (*ripple->rippleLineCollection())[0];
    const auto table = load("TraceRippleTable.qml", {{"rippleLineController", QVariant::fromValue(ripple)},
                                                     {"activeTrace", QVariant::fromValue(view.get())}});
    auto* root = qobject_cast<QQuickItem*>(table.get());
    ASSERT_TRUE(root);
    ripple->addRipple();
    wait();
    EXPECT_TRUE(ripple->rippleSelection()->isRowSelected(1)) << "a new band is selected at once";
    // The table makes its rows' delegates when it next lays out, which a loaded machine may delay.
    (void)QTest::qWaitFor([&] { return items(root, "rippleTypeBox").size() == 2; }, 5000);
    const auto typeBoxes = items(root, "rippleTypeBox");
    ASSERT_EQ(typeBoxes.size(), 2);
    // Entry 1 is On. The new band starts with another type, so the change is visible.
    QMetaObject::invokeMethod(typeBoxes[0], "activated", Q_ARG(int, 1));
    QMetaObject::invokeMethod(items(root, "rippleLimitBox")[0], "valueModified", Q_ARG(double, -2.0));
    wait();
    EXPECT_EQ(band->type(), TraceRippleLine::Type::On);
    EXPECT_EQ(band->rippleLimit(), 0.0) << "a negative limit is no limit";

    EXPECT_TRUE(buttons.at(1)->property("enabled").toBool());
    // Only row 1 is selected, from the moment it was added, so the band edited above remains.
    QMetaObject::invokeMethod(buttons.at(1), "trigger");
    wait();
    EXPECT_EQ(ripple->rippleLineCollection()->size(), 1) << "the selected band goes";
    QMetaObject::invokeMethod(tab.get(), "closeRequested");
    EXPECT_FALSE(settings.rippleTableShown);
}

// Starts without a channel and supplies one later, so the bindings have to follow both the missing
// and the present trace.
TEST_F(TraceTestsQml, MenuDrivesTheTestsOfTheActiveTrace)
{
    FakeTraceController controller;
    controller.activeTrace = view.get();
    FakeTestsSettings settings;
    FakeChannel channel;
    channel.traceController = &controller;
    channel.traceTestsSettings = &settings;
    FakeChannelController channels;
    // The window is only 400 pixels high; the menu is given 1400. Its controls are driven by
    // calls, so they need not be in sight.
    const auto menu =
        load("LimitTestsMenu.qml",
             {{"channelController", QVariant::fromValue(static_cast<QObject*>(&channels))}}, {360, 1400});
    ASSERT_TRUE(menu);
    auto* root = qobject_cast<QQuickItem*>(menu.get());
    QQuickItem* limitGroup = items(root, "limitGroup").value(0);
    ASSERT_TRUE(limitGroup);
    EXPECT_FALSE(limitGroup->isEnabled()) << "no active trace";

    channels.activeChannel = &channel;
    // The member was assigned directly, so without this signal the menu would go on seeing no
    // channel.
    emit channels.activeChannelChanged();
    wait();
    EXPECT_TRUE(limitGroup->isEnabled());
    QQuickItem* limitSwitch = items(root, "limitSwitch").value(0);
    ASSERT_TRUE(limitSwitch);
    // toggle() only changes the checked state. The toggled signal is sent on user input alone, so
    // the next call supplies it.
    QMetaObject::invokeMethod(limitSwitch, "toggle");
    QMetaObject::invokeMethod(limitSwitch, "toggled");
    wait();
    EXPECT_TRUE(limitTest()->isEnabled());

    QQuickItem* edit = items(root, "editLimitsButton").value(0);
    ASSERT_TRUE(edit);
    QMetaObject::invokeMethod(edit, "clicked");
    EXPECT_TRUE(settings.limitTableShown);
    // The same button opens and closes the table, depending on the flag in the settings.
    QMetaObject::invokeMethod(edit, "clicked");
    EXPECT_FALSE(settings.limitTableShown) << "pressed twice closes the table";
    QMetaObject::invokeMethod(items(root, "drawMaxButton").value(0), "clicked");
    EXPECT_EQ(settings.limitDrawerState, 2);

    QQuickItem* band = items(root, "valueBandBox").value(0);
    ASSERT_TRUE(band);
    // Bands are counted from zero in the controller and from one on the screen.
    EXPECT_EQ(band->property("value").toInt(), 1) << "band 0 shows as 1";

    TracePeakLineController* peak = attached->traceTests()->tracePeakTest();
    QMetaObject::invokeMethod(items(root, "polaritySwitch").value(0), "valueModified", Q_ARG(int, 1));
    EXPECT_EQ(peak->peakPolarity(), TracePeakEnums::TracePeakPolarity::Positive);
    // Entry 1 is the Stimulus limit, which checks only where the peak lies. The response fields
    // are therefore disabled and the stimulus fields stay active.
    QMetaObject::invokeMethod(items(root, "peakTypeBox").value(0), "activated", Q_ARG(int, 1));
    wait();
    EXPECT_EQ(peak->peakLimitType(), TracePeakEnums::TracePeakLimitType::Stimulus);
    EXPECT_FALSE(items(root, "peakHighBox").value(0)->isEnabled()) << "no response window for Stimulus";
    EXPECT_TRUE(items(root, "peakLeftBox").value(0)->isEnabled());
    // The left edge of the window is the start of the stimulus range.
    QMetaObject::invokeMethod(items(root, "peakLeftBox").value(0), "valueModified", Q_ARG(double, 1.3e9));
    EXPECT_EQ(peak->stimulusStart(), 1.3e9);
    EXPECT_FALSE(items(root, "searchStartBox").value(0)->isVisible());
    // The search range has fields only in the mode chosen here; before that they are hidden.
    QMetaObject::invokeMethod(items(root, "searchModeBox").value(0), "activated", Q_ARG(int, 1));
    wait();
    EXPECT_TRUE(items(root, "searchStartBox").value(0)->isVisible());
}

// Goes through statistics, band search and flatness in one menu. The markers made in the first
// part are used by the last one.
TEST_F(TraceTestsQml, MarkerMathMenuDrivesTheActiveTracesMath)
{
    TraceViewMarkerMath* math = TraceViewMarkerMath::attach(view.get());
    FakeTraceController controller;
    controller.activeTrace = view.get();
    FakeChannel channel;
    // The channel's trace-test settings stay null, as this menu works on the trace alone.
    channel.traceController = &controller;
    FakeChannelController channels;
    channels.activeChannel = &channel;
    const auto menu =
        load("MarkerMathMenu.qml",
             {{"channelController", QVariant::fromValue(static_cast<QObject*>(&channels))}}, {360, 1400});
    ASSERT_TRUE(menu);
    auto* root = qobject_cast<QQuickItem*>(menu.get());
    const auto item = [&](const char* name) { return items(root, name).value(0); };

    // As in the limit menu, the state and the user's signal are two separate calls.
    QMetaObject::invokeMethod(item("statisticsSwitch"), "toggle");
    QMetaObject::invokeMethod(item("statisticsSwitch"), "toggled");
    QMetaObject::invokeMethod(item("statisticsRangeSwitch"), "toggle");
    QMetaObject::invokeMethod(item("statisticsRangeSwitch"), "toggled");
    wait();
    TraceStatistics* statistics = math->statistics();
    EXPECT_TRUE(statistics->isEnabled());
    EXPECT_TRUE(statistics->isRangeEnabled());
    // Choosing "Marker" on a trace without markers adds two and binds them as start and stop.
    QMetaObject::invokeMethod(item("statisticsTypeSwitch"), "stateModified", Q_ARG(bool, false));
    // True chooses Marker. The call with false before it makes this a real change of the switch,
    // whatever it showed at first.
    QMetaObject::invokeMethod(item("statisticsTypeSwitch"), "stateModified", Q_ARG(bool, true));
    wait();
    EXPECT_EQ(view->markers()->size(), 2);
    EXPECT_EQ(statistics->rangeType(), StatisticsBoundary::Marker);
    // Marker indices count from zero: the two new markers become start and stop in their order.
    EXPECT_EQ(statistics->startBoundary()->rangeMarkerIdx(), 0);
    EXPECT_EQ(statistics->stopBoundary()->rangeMarkerIdx(), 1);
    ASSERT_TRUE(item("statisticsStopMarker"));
    EXPECT_TRUE(item("statisticsStopMarker")->isVisible());
    EXPECT_EQ(item("statisticsStopMarker")->property("currentIndex").toInt(), 1);
    // Start and stop may name the same marker; the choice is stored without a check against the
    // other end.
    QMetaObject::invokeMethod(item("statisticsStopMarker"), "activated", Q_ARG(int, 0));
    EXPECT_EQ(statistics->stopBoundary()->rangeMarkerIdx(), 0);

    // Band to notch with a peak reference turns the reference to the minimum; the marker
    // reference stays.
    BandwidthSearchController* search = math->bandwidthSearchController();
    // A notch is measured from the lowest point and a band from the highest, so a peak reference
    // has to change along with the type.
    search->setSearchReference(BandwidthSearchReference::Maximum);
    QMetaObject::invokeMethod(item("bandwidthTypeSwitch"), "stateModified", Q_ARG(bool, false));
    EXPECT_EQ(search->type(), SelectionType::Notch);
    EXPECT_EQ(search->searchReference(), BandwidthSearchReference::Minimum);
    QMetaObject::invokeMethod(item("bandwidthReferenceSwitch"), "stateModified", Q_ARG(bool, false));
    EXPECT_EQ(search->searchReference(), BandwidthSearchReference::Marker);
    // Back to the band with the Marker reference in force. Only Maximum and Minimum depend on the
    // type, so Marker has to survive this.
    QMetaObject::invokeMethod(item("bandwidthTypeSwitch"), "stateModified", Q_ARG(bool, true));
    EXPECT_EQ(search->type(), SelectionType::Bandpass);
    EXPECT_EQ(search->searchReference(), BandwidthSearchReference::Marker);
    QMetaObject::invokeMethod(item("bandwidthLevelBox"), "valueModified", Q_ARG(double, -6.0));
    EXPECT_EQ(search->bandwidthValue(), -6.0);

    // The flatness range picks its markers; the stop band needs four markers.
    QMetaObject::invokeMethod(item("flatnessStopMarker"), "activated", Q_ARG(int, 1));
    // The range can name marker 1 because the statistics part above created two markers.
    EXPECT_EQ(math->flatnessEvaluationStatistics()->markerRange()->stop()->rangeMarkerIdx(), 1);
    wait();
    EXPECT_TRUE(item("flatnessSwitch")->isEnabled());
    EXPECT_FALSE(item("stopbandStartMarker")->isEnabled());
    // Two more markers, four in all, which is what the stop band needs for its own pair.
    view->markers()->addMarkers(2);
    wait();
    EXPECT_TRUE(item("stopbandStartMarker")->isEnabled());
}

// Checks the pixels of the three glyphs over three sweeps: found, moved sideways, and moved down.
// The same items must be kept throughout.
TEST_F(TraceTestsQml, BandwidthMarkersMarkTheBandEdgesAndCenter)
{
    TraceViewMarkerMath* math = TraceViewMarkerMath::attach(view.get());
    BandwidthSearchController* search = math->bandwidthSearchController();
    // The path is relative to the folder of the test views and leads out of it to the diagram's.
    const auto markers = load("../diagram/BandwidthSearchMarkers.qml",
                              {{"trace", QVariant::fromValue(view.get())},
                               {"domain", QVariant::fromValue(static_cast<QObject*>(view->domain()))}});
    ASSERT_TRUE(markers);
    auto* root = qobject_cast<QQuickItem*>(markers.get());
    search->setIsSearchEnabled(true);
    wait();
    EXPECT_FALSE(root->isVisible()) << "no result, no markers";
    // A band peaking at -1 dB at 1.4 GHz: the -4 dB edges at 1.2667 and 1.5333 GHz.
    const QList<std::complex<double>> band{{-20, 0}, {-14, 0}, {-8, 0},  {-2, 0},  {-1, 0}, {-2, 0},
                                           {-8, 0},  {-14, 0}, {-20, 0}, {-26, 0}, {-32, 0}};
    ASSERT_TRUE(view->dataTrace()->setOutputData(band));
    wait();
    EXPECT_TRUE(root->isVisible());
    const QList<QQuickItem*> glyphs = items(root, "bandwidthMarker");
    ASSERT_EQ(glyphs.size(), 3);
    // The lower edge lies between -8 dB at 1.2 GHz and -2 dB at 1.3 GHz. From -8 up to -4 is 4 of
    // 6 dB, hence 4 / 6 of the 0.1 GHz step. The upper edge mirrors it.
    const double expected[] = {1.2 * GHz + 4.0 / 6.0 * 0.1 * GHz, 1.4 * GHz,
                               1.6 * GHz - 4.0 / 6.0 * 0.1 * GHz};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // The centre of the glyph marks the stimulus: 1.2667 GHz is about pixel 213.
        EXPECT_NEAR(glyphs[i]->x() + glyphs[i]->width() / 2, (expected[i] - 1 * GHz) / (1 * GHz) * 800, 1.0);
    }
    // The vertical position is taken at the item's top edge, where the tip is.
    EXPECT_NEAR(glyphs[1]->y(), at(1.4 * GHz, -1).y(), 1.0) << "the center's tip on the trace";

    // The next sweep finds the band one point higher: the same glyphs move to it.
    QList<std::complex<double>> shifted{{-26, 0}};
    shifted.append(band.first(band.size() - 1));
    ASSERT_TRUE(view->dataTrace()->setOutputData(shifted));
    wait();
    // The items themselves are compared, so glyphs made anew at the right place would fail here.
    EXPECT_EQ(items(root, "bandwidthMarker"), glyphs);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(glyphs[i]->x() + glyphs[i]->width() / 2, (expected[i] + 0.1 * GHz - 1 * GHz) / (1 * GHz) * 800,
                    1.0);
    }
    EXPECT_NEAR(glyphs[1]->y(), at(1.5 * GHz, -1).y(), 1.0);

    // The next sweep finds the band where it was, 5 dB lower: the glyphs go down with the trace.
    QList<std::complex<double>> lower;
    // Peak and edges sink together, so the found stimuli stay equal. Only the height changes, from
    // -1 to -6 dB, about 33 pixels, which a view listening to the stimuli alone would miss.
    for (const std::complex<double>& value : shifted)
        lower.append(value - 5.0);
    ASSERT_TRUE(view->dataTrace()->setOutputData(lower));
    wait();
    EXPECT_EQ(items(root, "bandwidthMarker"), glyphs);
    EXPECT_NEAR(glyphs[1]->y(), at(1.5 * GHz, -6).y(), 1.0) << "the center's tip on the trace";
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(glyphs[i]->x() + glyphs[i]->width() / 2, (expected[i] + 0.1 * GHz - 1 * GHz) / (1 * GHz) * 800,
                    1.0);
    }
}

// Compares the text, the layout and the number of updates of the lists, first with the statistics
// alone and then with the filter figures added.
TEST_F(TraceTestsQml, StatisticsListShowsTheEnabledFigures)
{
    TraceViewMarkerMath* math = TraceViewMarkerMath::attach(view.get());
    const auto list = load("StatisticsListView.qml", {{"trace", QVariant::fromValue(view.get())}});
    ASSERT_TRUE(list);
    auto* root = qobject_cast<QQuickItem*>(list.get());
    EXPECT_TRUE(items(root, "statisticsLabel").isEmpty()) << "nothing enabled, nothing listed";
    setValues(-7.0);
    math->statistics()->setIsEnabled(true);
    // The range lies inside the sweep. Its ends are rows 0 and 1 of the list, the mean is row 2.
    math->statistics()->startBoundary()->setBoundaryValue(1.2e9);
    math->statistics()->stopBoundary()->setBoundaryValue(1.6e9);
    math->statistics()->setIsRangeEnabled(true);
    wait();
    // Each list shows as one text of labels and one of values, a line per row.
    const auto lines = [&](const char* name) {
        // Splits the texts back into rows and joins all lists, so rows of the second list follow
        // those of the first in one numbering.
        QStringList found;
        for (QQuickItem* item : items(root, name))
            found << item->property("text").toString().split('\n');
        return found;
    };
    EXPECT_EQ(lines("statisticsLabel"), (QStringList{"start:", "stop:", "mean:", "s.dev:", "p-p:"}));
    EXPECT_TRUE(lines("statisticsValue").value(2).startsWith("-7.000")) << lines("statisticsValue").join('|').toStdString();
    // Converts to the coordinates of the view, since label and value texts may have different
    // parents.
    const auto inRoot = [&](QQuickItem* item, double x) { return item->mapToItem(root, QPointF(x, 0)); };
    // The labels right-aligned in one column, the values 6 pixels right of the widest label; the
    // lists 8 pixels apart, each line of a list's texts 14 pixels high (a row every 14 pixels).
    const auto checkPlaces = [&](const QList<int>& rowsPerList) {
        const QList<QQuickItem*> labelTexts = items(root, "statisticsLabel");
        const QList<QQuickItem*> valueTexts = items(root, "statisticsValue");
        ASSERT_EQ(labelTexts.size(), rowsPerList.size());
        ASSERT_EQ(valueTexts.size(), rowsPerList.size());
        // The widest label of all lists, not of each, so that the columns line up across the
        // lists.
        double widestLabel = 0;
        for (QQuickItem* label : labelTexts)
            widestLabel = std::max(widestLabel, label->width());
        double top = 0;
        for (int list = 0; list < rowsPerList.size(); ++list) {
            SCOPED_TRACE(list);
            const int rowCount = rowsPerList[list];
            for (QQuickItem* text : {labelTexts[list], valueTexts[list]}) {
                EXPECT_EQ(text->property("lineCount").toInt(), rowCount);
                EXPECT_DOUBLE_EQ(text->property("lineHeight").toDouble(), 14.0);
                EXPECT_EQ(text->property("lineHeightMode").toInt(), 1) << "fixed line height";
                // The lines laid out 14 pixels apart; the last one's descent may reach a few
                // pixels below its row in some fonts.
                EXPECT_NEAR(text->implicitHeight(), 14.0 * rowCount, 3.0);
                EXPECT_DOUBLE_EQ(text->height(), 14.0 * rowCount);
                EXPECT_DOUBLE_EQ(inRoot(text, 0).y(), top);
            }
            EXPECT_EQ(labelTexts[list]->property("effectiveHorizontalAlignment").toInt(), int(Qt::AlignRight));
            EXPECT_DOUBLE_EQ(inRoot(labelTexts[list], labelTexts[list]->width()).x(), widestLabel);
            EXPECT_DOUBLE_EQ(inRoot(valueTexts[list], 0).x(), widestLabel + 6);
            // For 5 and 3 rows the second list begins at 5 * 14 + 8 = 78 and the total is 78 + 3 *
            // 14 = 120, after the gap behind the last list is taken off.
            top += 14.0 * rowCount + 8;
        }
        EXPECT_DOUBLE_EQ(root->implicitHeight(), top - 8);
    };
    checkPlaces({5});
    EXPECT_DOUBLE_EQ(root->implicitHeight(), 5 * 14.0);

    // New data: the texts shown take the new figures; a list's value text is set once per sweep
    // and the labels stay as they are.
    const QList<QQuickItem*> labelTexts = items(root, "statisticsLabel");
    const QList<QQuickItem*> valueTexts = items(root, "statisticsValue");
    const QStringList before = lines("statisticsValue");
    // Connected by signal name, because the class of a QML text is not public in C++.
    QSignalSpy valueChanges(valueTexts[0], SIGNAL(textChanged(QString)));
    QSignalSpy labelChanges(labelTexts[0], SIGNAL(textChanged(QString)));
    // A constant sweep changes the mean and leaves the ends of the range alone.
    setValues(-3.0);
    wait();
    EXPECT_EQ(items(root, "statisticsValue"), valueTexts);
    EXPECT_EQ(items(root, "statisticsLabel"), labelTexts);
    EXPECT_EQ(labelChanges.count(), 0);
    EXPECT_EQ(valueChanges.count(), 1) << "the list's values, once";
    EXPECT_EQ(lines("statisticsValue").mid(0, 2), before.mid(0, 2)) << "the range's ends did not move";
    EXPECT_TRUE(lines("statisticsValue").value(2).startsWith("-3.000")) << lines("statisticsValue").join('|').toStdString();
    EXPECT_EQ(lines("statisticsLabel"), (QStringList{"start:", "stop:", "mean:", "s.dev:", "p-p:"}));
    TraceRfStatistics* rf = math->rfStatistics();
    rf->setIsEnabled(true);
    wait();
    // Rows 0 to 4 are the statistics, so the filter's rows begin at 5.
    EXPECT_EQ(lines("statisticsLabel").mid(5), (QStringList{"\u0394v1-v2:", "loss:", "p-p:"}));
    EXPECT_EQ(lines("statisticsValue").size(), 8) << "the new rows show with their values";
    // The RF filter's list 8 pixels below the statistics, labels and values on the same lines.
    checkPlaces({5, 3});
    EXPECT_DOUBLE_EQ(root->implicitHeight(), 8 * 14.0 + 8);
    // The stop band extends the filter's list by two rows and does not open a third list, hence 5
    // and 5 below.
    rf->setIsStopBandEnabled(true);
    wait();
    EXPECT_EQ(lines("statisticsLabel").mid(8), (QStringList{"\u0394v3-v4:", "rej:"}));
    EXPECT_EQ(lines("statisticsValue").size(), 10);
    checkPlaces({5, 5});
}

// Draws grid, chart, limit lines and caption together, saves the picture, and checks only that the
// red caption is in it.
TEST_F(TraceTestsQml, ScreenshotOfAFailingLimitTest)
{
    limitTest()->addLimit(LimitType::Max, {1 * GHz, 1.5 * GHz}, {-25, -15});
    limitTest()->addLimit(LimitType::Min, {1.3 * GHz, 2 * GHz}, {-45, -45});
    limitTest()->addLimit(LimitType::Single, {1.8 * GHz, 1.8 * GHz}, {-35, -25});
    limitTest()->setLimitLinesShown(true);
    limitTest()->setIsEnabled(true);
    wait();
    QList<std::complex<double>> values;
    // A falling trace with small teeth. It starts at -10 dB, above the Max line's -25, and ends at
    // -10 - 40 + 3 = -47 dB, below the Min line's -45, so it fails at both ends.
    for (int i = 0; i < 11; ++i)
        values.append(std::complex<double>(-10.0 - 4.0 * i + (i % 3) * 3.0, 0.0));
    ASSERT_TRUE(view->dataTrace()->setOutputData(values));
    wait();
    ASSERT_TRUE(limitTest()->isFailed());

    QQmlComponent component(&engine);
    // The scene is given as text, with a URL in the folder of the test views against which
    // relative paths would be resolved.
    component.setData(R"(
import QtQuick
import dud.charts
import dud.tracetests

Rectangle {
    id: root
    required property var traces
    required property var traceList
    color: "white"
    XYGrid {
        id: grid
        anchors.fill: parent
        xRange: Domain.span(1e9, 2e9)
        yCount: 6
        innerGridLinesColor: "#c0c0c0"
        outerGridLinesColor: "black"
        lineWidth: 1
    }
    Chart {
        objectName: "chart"
        anchors.fill: parent
    }
    LimitTestsView {
        anchors.fill: parent
        traces: root.traces
    }
    TraceFailsCaption {
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 5
        traceCollection: root.traceList
    }
}
)",
                      QUrl(Base + "screenshot.qml"));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    // Both lists are required properties of the scene, so creation fails without them.
    std::unique_ptr<QObject> scene(component.createWithInitialProperties(
        {{"traces", traces()}, {"traceList", QVariantList{QVariant::fromValue(view.get())}}}));
    ASSERT_TRUE(scene) << component.errorString().toStdString();
    auto* item = qobject_cast<QQuickItem*>(scene.get());
    // Placed and sized here, as this scene does not go through load().
    item->setParentItem(window.contentItem());
    item->setSize({800, 400});
    auto* chart = item->findChild<Charts::Chart*>("chart");
    ASSERT_TRUE(chart);
    // Both the trace and its failure trace are added below, so the failed points appear in the
    // picture on top of the lines.
    view->chartTrace()->setEnabled(true);
    // The chart's next refresh tick brings both traces up to date; the frame after it shows them.
    QSignalSpy redrawn(&Charts::RefreshPulse::instance(), &Charts::RefreshPulse::chartRedrawing);
    // Added only after the spy is connected, so that a refresh during the wait below is counted
    // too.
    chart->addTrace(view->chartTrace());
    chart->addTrace(attached->failureChartTrace());
    wait();
    // The refresh may already have come during wait(). Only otherwise is it awaited, since waiting
    // for another one could run out.
    ASSERT_TRUE(!redrawn.isEmpty() || redrawn.wait(dud::test::scaledWait(10000)));
    // The refresh only updates the chart's data; the picture has to be taken after the next frame.
    ASSERT_TRUE(dud::test::waitForFrame(&window));
    const QImage image = window.grabWindow();
    ASSERT_FALSE(image.isNull());
    // The folder comes from the environment. With the variable unset the path begins at the root
    // of the file system, and creating it decides the check below.
    const QString dir = QString::fromLocal8Bit(qgetenv("DUD_BINARY_DIR")) + "/artifacts/tracetests";
    ASSERT_TRUE(QDir().mkpath(dir));
    // The file name depends on the renderer, so runs with different ones do not overwrite each
    // other's picture.
    const bool openGL = window.rendererInterface()->graphicsApi() == QSGRendererInterface::OpenGL;
    const QString file = dir + (openGL ? "/failing_limit_test.png" : "/failing_limit_test_software.png");
    EXPECT_TRUE(image.save(file)) << file.toStdString();
    // The caption is drawn in red whatever the renderer.
    int red = 0;
    // Searches the upper right corner, where the scene anchors the caption: the top 60 rows from
    // column 500 on.
    for (int y = 0; y < 60; ++y)
        for (int x = 500; x < image.width(); ++x) {
            // A pixel counts as red within wide bounds, because smoothed letter edges mix red with
            // what lies behind them.
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 180 && c.green() < 80 && c.blue() < 80)
                ++red;
        }
    // More than 20 pixels, so that a few stray red ones do not pass for a caption.
    EXPECT_GT(red, 20) << "the red Fail caption";
    // The chart is part of the scene and the traces are not, so they are taken off it before the
    // scene is destroyed at the end of the test.
    chart->removeTrace(attached->failureChartTrace());
    chart->removeTrace(view->chartTrace());
}

} // namespace

#include "tracetests_qml.moc"
