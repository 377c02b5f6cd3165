// The stimulus views load offscreen on the real components and write through to the sweeps;
// fields are edited with the keyboard as a user does.
#include "stimulus_fixture.h"

#include <dud/controls/skinsetplugin.h>

#include <dud/core/stimulus/continuouswavestimulus.h>
#include <dud/core/stimulus/linearstimulus.h>
#include <dud/core/stimulus/powerselector.h>
#include <dud/core/stimulus/powerstimulus.h>
#include <dud/core/stimulus/segmentcontroller.h>
#include <dud/core/stimulus/segmentstimulus.h>
#include <dud/core/stimulus/segmentstimulusview.h>
#include <dud/core/stimulus/segmenttablemodel.h>
#include <dud/core/stimulus/stimulusqml.h>

#include <QDir>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlListReference>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QStandardItemModel>
#include <QTest>

#include <window_frames.h>

#include <functional>

using namespace dud::core;
using dud::core::test::makeConstraints;

namespace {

// Prefix of the compiled-in documents. File names are appended as they are, so the trailing slash
// has to stay.
const QString Base = "qrc:/resources/qml/dud/stimulus/";

// Stands in for the channel's stimulus keeper.
class FakeKeeper : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int type READ type WRITE setType NOTIFY stimulusTypeChanged)
    Q_PROPERTY(QVariantList supportedTypes MEMBER supportedTypes CONSTANT)
    Q_PROPERTY(QObject* currentStimulus MEMBER currentStimulus CONSTANT)

public:
    int type() const { return m_type; }
    void setType(int type)
    {
        // The signal goes out on a real change only, so writing the current type back does not
        // make the views reload.
        if (type == m_type)
            return;
        m_type = type;
        emit stimulusTypeChanged();
    }

    // Kinds on offer; the numbers are the same ones FakeSelector uses to index its footers. The
    // property is CONSTANT, so a test that narrows the list does so before loading a view.
    QVariantList supportedTypes{0, 1, 2, 3, 4};
    // Not owned. The property has no change signal, so a test that swaps the sweep assigns this
    // first and then calls setType(), whose signal makes the views look again.
    QObject* currentStimulus = nullptr;

signals:
    void stimulusTypeChanged();

private:
    int m_type = 0;
};

// Stands in for the core's component selector.
class FakeSelector : public QObject
{
    Q_OBJECT

public:
    Q_INVOKABLE QUrl findQmlComponent(const QString& selector, int type) const
    {
        // Indexed by stimulus type, so the order matters: types 0 and 1 share the
        // linear/logarithmic footer, 2 is the segment sweep, 3 the power sweep and 4 continuous
        // wave.
        static const char* footers[] = {"LinLogStimulusFooter", "LinLogStimulusFooter",
                                        "SegmentStimulusFooter", "PowerStimulusFooter",
                                        "ContinuousWaveStimulusFooter"};
        // Checked before the table is indexed; another selector name or a type outside 0 to 4
        // gives an empty URL.
        if (selector != "StimulusFooter" || type < 0 || type > 4)
            return {};
        return QUrl(Base + "footers/" + footers[type] + ".qml");
    }
};

// Availability switch of the attenuators. Setting the field from C++ does not emit the signal, so
// the test emits availableChanged() itself after the write.
class FakeAttenuatorController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool available MEMBER available NOTIFY availableChanged)

public:
    bool available = true;

signals:
    void availableChanged();
};

// Stands in for the measurement controls' attenuators: one attenuator of 0, 10 or 20 dB.
class FakeAttenuators : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject* controller READ controllerObject CONSTANT)
    Q_PROPERTY(QObject* model READ model CONSTANT)

public:
    FakeAttenuators()
    {
        // QML delegates reach the row's data by these role names, so they must match what the view
        // reads: the current attenuation and the list of choices.
        rows.setItemRoleNames({{Qt::UserRole, "attenuation"}, {Qt::UserRole + 1, "availableAttenuations"}});
        auto* row = new QStandardItem;
        // The current value is also an entry of the list below, at index 1; the combo box is
        // expected to select that index.
        row->setData(10.0, Qt::UserRole);
        row->setData(QVariantList{0.0, 10.0, 20.0}, Qt::UserRole + 1);
        rows.appendRow(row);
    }
    QObject* model() { return &rows; }
    QObject* controllerObject() { return &controller; }

    FakeAttenuatorController controller;
    QStandardItemModel rows;
};

// Ties a keeper and the measurement controls together for the views. Both pointers are borrowed
// and null by default, so the footers are also loaded with a channel that leads nowhere.
class FakeChannel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject* stimulusKeeper MEMBER keeper CONSTANT)
    Q_PROPERTY(QObject* measurement MEMBER measurement CONSTANT)

public:
    QObject* keeper = nullptr;
    QObject* measurement = nullptr;
};

// Loads the stimulus documents into a real window and drives them as a user would. load() creates
// a view with its initial properties and settles the window; type() and arrow() send keys and then
// drain the sweep's queue, so the sweep can be checked right after them. QML warnings gather in a
// list during the test, and TearDown() fails the test if there are any. Sweeps and fakes are
// passed as plain pointers that the views do not own.
class QmlViewsTest : public test::QueueFixture
{
protected:
    QmlViewsTest()
    {
        // Runs once per process, at the first test. The Qt Quick Controls style has to be chosen
        // before any document importing the controls is loaded, and it cannot be changed
        // afterwards.
        static const bool styled = [] {
            qputenv("QT_QUICK_CONTROLS_MATERIAL_VARIANT", "Dense");
            QQuickStyle::setStyle(QStringLiteral("dud.controls"));
            QQuickStyle::setFallbackStyle(QStringLiteral("Material"));
            dud::controls::SkinsetPlugin::registerTypes();
            return true;
        }();
        (void)styled;
        registerStimulusQmlTypes();
        engine.addImportPath("qrc:/resources/qml");
        // Warnings go to the list below instead of the console, and the list is what TearDown()
        // checks.
        engine.setOutputWarningsToStandardError(false);
        QObject::connect(&engine, &QQmlEngine::warnings, [this](const QList<QQmlError>& list) {
            for (const auto& error : list)
                warnings << error.toString();
        });
        // Slightly larger than the default view size of 400 by 880, so a menu fits whole.
        window.resize(420, 900);
        window.show();
    }

    // A view that binds to a missing property or a wrong type says so only as a warning.
    void TearDown() override
    {
        // childItems() returns a copy, so detaching items inside the loop does not disturb it.
        for (auto* item : window.contentItem()->childItems())
            item->setParentItem(nullptr);
        // The test body's local views are gone by now, so warnings raised while they were
        // destroyed count as well.
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
    }

    // Creates a document and shows it in the window.
    std::unique_ptr<QObject> load(const QString& file, const QVariantMap& properties,
                                  QSizeF size = {400, 880})
    {
        // Documents from qrc load synchronously, so the component can create its object on the
        // next line without waiting for a status change.
        QQmlComponent component(&engine, QUrl(Base + file));
        // Initial properties are set before the bindings are first evaluated, which also satisfies
        // required properties; setting them afterwards would be too late for those.
        std::unique_ptr<QObject> object(component.createWithInitialProperties(properties));
        EXPECT_TRUE(object) << component.errorString().toStdString();
        // The power popup's root is a window, not an item, so it skips this step and is shown by
        // its own call.
        if (auto* item = qobject_cast<QQuickItem*>(object.get())) {
            // Sets the visual parent only. Ownership stays with the returned pointer, so the view
            // leaves the window when the caller drops it.
            item->setParentItem(window.contentItem());
            item->setSize(size);
        }
        // A failed creation has been recorded but not stopped here; the pointer returned is then
        // null, which is why callers assert on it before using it.
        settle();
        return object;
    }

    // Like load(), but for QML text written in the test, with a fixed size of 800 by 300.
    std::unique_ptr<QObject> loadQml(const QByteArray& qml, const QVariantMap& properties)
    {
        QQmlComponent component(&engine);
        // The URL names no real document. It gives the text a base in the stimulus directory,
        // against which relative names are resolved.
        component.setData(qml, QUrl("qrc:/resources/qml/dud/stimulus/test.qml"));
        std::unique_ptr<QObject> object(component.createWithInitialProperties(properties));
        EXPECT_TRUE(object) << component.errorString().toStdString();
        if (auto* item = qobject_cast<QQuickItem*>(object.get())) {
            item->setParentItem(window.contentItem());
            item->setSize({800, 300});
        }
        settle();
        return object;
    }

    // Brings the window to a state that can be checked: exposed, pending events handled, then a
    // frame waited for. It looks at the fixture's window, so a popup needs its own wait.
    void settle()
    {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();
        EXPECT_TRUE(dud::test::waitForFrame(&window));
    }

    // Searches the object tree, recursively, by objectName. A miss is recorded as a failure and
    // null is returned, so the test goes on. Items without an object parent are not found this
    // way; items() is for those.
    template <class T = QObject> T* child(QObject* root, const char* name)
    {
        auto* found = root->findChild<T*>(name);
        EXPECT_TRUE(found) << name;
        return found;
    }

    // The text the number box shows.
    static QString shown(QObject* box)
    {
        // The box keeps its inner text item in a property. Without one the result is an empty
        // string, so the caller's comparison fails instead of crashing.
        auto* input = box->property("textInputItem").value<QQuickItem*>();
        return input ? input->property("text").toString() : QString();
    }

    // Focus, Enter for edit mode (all text selected), typing, Enter; then the sweep's queue runs.
    void type(QObject* box, const QString& text, Qt::Key confirm = Qt::Key_Return)
    {
        // The assertions below leave this helper only; the calling test continues after a failure.
        auto* item = qobject_cast<QQuickItem*>(box);
        ASSERT_TRUE(item);
        item->forceActiveFocus();
        // Keys go to the focused item of the window, so without focus the typing would land
        // elsewhere. The long message tells a hidden or disabled box from a window that lost the
        // focus.
        ASSERT_TRUE(item->hasActiveFocus())
            << qPrintable(box->objectName()) << " visible " << item->isVisible() << " enabled "
            << item->isEnabled() << " window " << (item->window() == &window) << " focus window "
            << (QGuiApplication::focusWindow() == &window) << " "
            << (QGuiApplication::focusWindow() ? qPrintable(QGuiApplication::focusWindow()->objectName())
                                               : "none");
        QTest::keyClick(&window, Qt::Key_Return);
        ASSERT_EQ(box->property("state").toString(), "editMode") << qPrintable(box->objectName());
        keys(&window, text);
        // Some entries end by themselves: the G of "2.5G" already leaves edit mode. Another Enter
        // would then open the box again, so the key is sent only while editing still goes on.
        if (box->property("state").toString() == "editMode")
            QTest::keyClick(&window, confirm);
        EXPECT_EQ(box->property("state").toString(), "viewMode");
        // The box has handed its value over as a queued request; until the queue has run, the
        // sweep still holds the old one.
        drain();
    }

    // Takes the target window because a popup receives its own keys. Characters are sent as
    // Latin-1, which covers the digits, signs and letters typed here.
    static void keys(QWindow* target, const QString& text)
    {
        for (QChar c : text)
            QTest::keyClick(target, c.toLatin1());
    }

    // Items of the visual tree (table cells have no object parent) with that name.
    static QList<QQuickItem*> items(QObject* root, const QString& name)
    {
        QList<QQuickItem*> found;
        // A std::function, since the lambda has to call itself by name. The walk goes parent
        // first, includes the root and also returns hidden items.
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            if (item->objectName() == name)
                found.append(item);
            for (auto* child : item->childItems())
                walk(child);
        };
        // An item root is walked directly, a window root through its content item; anything else,
        // null included, gives an empty list.
        if (auto* item = qobject_cast<QQuickItem*>(root))
            walk(item);
        else if (auto* window = qobject_cast<QQuickWindow*>(root))
            walk(window->contentItem());
        return found;
    }

    // Steps the value without entering edit mode: focus, one key, then the queue runs so that the
    // new value can be read.
    void arrow(QObject* box, Qt::Key key)
    {
        qobject_cast<QQuickItem*>(box)->forceActiveFocus();
        QTest::keyClick(&window, key);
        drain();
    }

    // Fires one entry of the switch by its position in the QML list "actions". It does not drain
    // the queue; a caller whose action queues a request does that itself.
    void trigger(QObject* segmentSwitch, int index)
    {
        QQmlListReference actions(segmentSwitch, "actions");
        ASSERT_GT(actions.count(), index);
        QMetaObject::invokeMethod(actions.at(index), "trigger");
    }

    // Switches the palette by creating a tiny document whose onCompleted handler writes the
    // singleton. Singletons belong to an engine, so it must be the engine of the views. The helper
    // object is destroyed on return, but the written value stays.
    void setDark(bool dark)
    {
        QQmlComponent component(&engine);
        component.setData(
            "import QtQml\nimport dud.controls\nQtObject { Component.onCompleted: ColorsDW.isDark = " +
                QByteArray(dark ? "true" : "false") + " }",
            QUrl("qrc:/resources/qml/dud/stimulus/palette.qml"));
        std::unique_ptr<QObject> setter(component.create());
        EXPECT_TRUE(dud::test::waitForFrame(&window)); // the window shows the palette
    }

    void screenshot(QQuickWindow& shot, const QString& name)
    {
        // Images land below the directory named by the environment variable; mkpath() creates the
        // missing levels and also succeeds when they exist.
        const QString dir = QString::fromLocal8Bit(qgetenv("DUD_BINARY_DIR")) + "/artifacts/stimulus";
        ASSERT_TRUE(QDir().mkpath(dir));
        // Dark first, light last, so the light palette remains in force after a call.
        for (bool dark : {true, false}) {
            setDark(dark);
            // The bare test window has no themed background, so it is painted to suit the palette.
            // A popup passed in here is left as it is.
            if (&shot == &window)
                window.setColor(dark ? QColor("#303030") : QColor("#FAFAFA"));
            const QImage image = shot.grabWindow();
            ASSERT_FALSE(image.isNull());
            const QString file = dir + "/" + name + (dark ? "_dark.png" : "_light.png");
            EXPECT_TRUE(image.save(file)) << file.toStdString();
        }
    }

    QQmlEngine engine;
    QStringList warnings;
    QQuickWindow window;
    // Default limits for the sweeps; tests that need another port count or discrete powers build
    // their own copy.
    dud::devices::DeviceConstraints constraints = makeConstraints();
    FakeKeeper keeper;
    FakeChannel channel;
};

TEST_F(QmlViewsTest, EveryDocumentLoadsForItsKind)
{
    LinearStimulus linear(constraints, queue, nullptr);
    ContinuousWaveStimulus cw(constraints, queue, nullptr);
    PowerStimulus power(constraints, queue, nullptr);
    SegmentStimulus segment(constraints, queue, nullptr);
    // The last two rows pass no sweep: a view must also load, without warnings, while its stimulus
    // is null. FakeKeeper stays at type 0 for all rows, whatever the sweep's kind.
    const std::pair<QString, QObject*> documents[] = {
        {"menus/LinLogStimulusMenu.qml", &linear},     {"footers/LinLogStimulusFooter.qml", &linear},
        {"menus/ContinuousWaveStimulusMenu.qml", &cw}, {"footers/ContinuousWaveStimulusFooter.qml", &cw},
        {"menus/PowerStimulusMenu.qml", &power},       {"footers/PowerStimulusFooter.qml", &power},
        {"menus/SegmentStimulusMenu.qml", &segment},   {"footers/SegmentStimulusFooter.qml", &segment},
        {"menus/LinLogStimulusMenu.qml", nullptr},     {"footers/PowerStimulusFooter.qml", nullptr},
    };
    // There are few direct checks here: load() fails on a document that cannot be created, and
    // TearDown() on a binding that warns.
    for (const auto& [file, stimulus] : documents) {
        SCOPED_TRACE(file.toStdString());
        auto view = load(file, {{"stimulusKeeper", QVariant::fromValue<QObject*>(&keeper)},
                                {"currentStimulus", QVariant::fromValue(stimulus)},
                                {"channel", QVariant::fromValue<QObject*>(&channel)}});
    }
    auto table = load("SegmentStimulusTable.qml",
                      {{"segmentsTable", QVariant::fromValue<QObject*>(segment.segments())}});
}

TEST_F(QmlViewsTest, LinLogMenuFieldsEditedByKeyboard)
{
    // Declared before the menu, so the menu is destroyed first and its bindings do not see a dead
    // sweep.
    LinearStimulus linear(constraints, queue, nullptr);
    auto menu =
        load("menus/LinLogStimulusMenu.qml", {{"stimulusKeeper", QVariant::fromValue<QObject*>(&keeper)},
                                              {"currentStimulus", QVariant::fromValue<QObject*>(&linear)}});
    ASSERT_TRUE(menu);
    auto* points = child(menu.get(), "pointsInput");
    EXPECT_EQ(shown(points), "201");
    // More points than the analyzer takes: the box shows the value the sweep kept.
    type(points, "5000");
    EXPECT_EQ(linear.pointCount(), 1001);
    EXPECT_EQ(shown(points), "1001");
    // The sweep is at 1001 already and does not change this time; the box must still drop the
    // typed 5000 and show the kept value.
    type(points, "5000");
    EXPECT_EQ(shown(points), "1001");
    arrow(points, Qt::Key_Down);
    EXPECT_EQ(linear.pointCount(), 1000);
    EXPECT_EQ(shown(points), "1000");

    auto* start = child(menu.get(), "startInput");
    // A plain number is taken in hertz, so this is 1 Hz, and it is raised to the lower limit of
    // 100 kHz.
    type(start, "1");
    EXPECT_EQ(linear.startFrequency(), 1e5);
    EXPECT_EQ(shown(start), "100.000000 kHz");
    // A prefix letter ends the entry at once.
    type(child(menu.get(), "stopInput"), "2.5G");
    EXPECT_EQ(linear.stopFrequency(), 2.5e9);
    EXPECT_EQ(shown(child(menu.get(), "stopInput")), "2.500000 GHz");
    // The rounded series: 2.5 GHz steps up to 2.75 GHz.
    arrow(child(menu.get(), "stopInput"), Qt::Key_Up);
    EXPECT_EQ(linear.stopFrequency(), 2.75e9);

    auto* ifbw = child(menu.get(), "ifbwInput");
    // 160 is not among the offered bandwidths and ends at 100 Hz. The arrow key then moves along
    // the list, to 1000 Hz, rather than by a fixed amount.
    type(ifbw, "160");
    EXPECT_EQ(linear.ifbw(), 100);
    EXPECT_EQ(shown(ifbw), "100.000000 Hz");
    arrow(ifbw, Qt::Key_Up);
    EXPECT_EQ(linear.ifbw(), 1000);

    auto* delay = child(menu.get(), "delayInput");
    // Typed in seconds and shown in milliseconds: 0.0126 s is 12.6 ms and is kept as 13 ms. One
    // arrow step adds 1 ms; the tolerance covers binary rounding.
    type(delay, "0.0126");
    EXPECT_NEAR(linear.delayInSeconds(), 0.013, 1e-15);
    EXPECT_EQ(shown(delay), "13.000 ms");
    arrow(delay, Qt::Key_Up);
    EXPECT_NEAR(linear.delayInSeconds(), 0.014, 1e-15);
    // Letters that form no number leave the value alone, and the box returns to showing it.
    type(delay, "abc");
    EXPECT_NEAR(linear.delayInSeconds(), 0.014, 1e-15);
    EXPECT_EQ(shown(delay), "14.000 ms");

    // The input sits two levels down, and its "item" property holds the control in use: a number
    // box here, a combo box when the powers are discrete.
    auto* powerInput = child(child(menu.get(), "powerView"), "powerInput");
    auto* field = powerInput->property("item").value<QObject*>();
    ASSERT_TRUE(field);
    EXPECT_EQ(shown(field), "-10.0000 dBm");
    // Above the range, so the sweep keeps the upper limit of 10 dBm; the arrow then goes down by 1
    // dB.
    type(field, "20");
    EXPECT_EQ(linear.power()->value(), 10);
    EXPECT_EQ(shown(field), "10.0000 dBm");
    arrow(field, Qt::Key_Down);
    EXPECT_EQ(linear.power()->value(), 9);
}

TEST_F(QmlViewsTest, IfbwGridAndAttenuators)
{
    LinearStimulus linear(constraints, queue, nullptr);
    // Lives outside the menu that reads it, so it is declared first and destroyed last.
    FakeAttenuators attenuators;
    auto menu =
        load("menus/LinLogStimulusMenu.qml", {{"stimulusKeeper", QVariant::fromValue<QObject*>(&keeper)},
                                              {"currentStimulus", QVariant::fromValue<QObject*>(&linear)},
                                              {"attenuators", QVariant::fromValue<QObject*>(&attenuators)}});
    ASSERT_TRUE(menu);
    // A right click offers the analyzer's bandwidths; the current one is checked.
    auto* ifbw = child(menu.get(), "ifbwInput");
    QMetaObject::invokeMethod(ifbw, "openGrid");
    auto* grid = ifbw->property("gridPopup").value<QObject*>();
    ASSERT_TRUE(grid);
    // Four bandwidths are offered. Index 2 is the current one, and choosing index 3 below sets 10
    // kHz through the queue.
    EXPECT_EQ(grid->property("listProperty").toList().size(), 4);
    EXPECT_EQ(grid->property("activeIndex").toInt(), 2);
    grid->setProperty("activeIndex", 3);
    drain();
    EXPECT_EQ(linear.ifbw(), 10000);
    QMetaObject::invokeMethod(grid, "close");
    // Closing does not finish at once, so the test polls until the box has let go of its popup.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !ifbw->property("gridPopup").value<QObject*>(); }));

    const auto boxes = items(menu.get(), "attenuationComboBox");
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0]->property("count").toInt(), 3);
    EXPECT_EQ(boxes[0]->property("currentIndex").toInt(), 1);
    EXPECT_EQ(boxes[0]->property("currentText").toString(), "10 dB");
    // A combo box emits "activated" for a user's choice, not for an index set by code, so the
    // signal is raised directly. Index 2 stands for 20 dB, which must reach the model's row.
    QMetaObject::invokeMethod(boxes[0], "activated", Q_ARG(int, 2));
    EXPECT_EQ(attenuators.rows.item(0)->data(Qt::UserRole).toDouble(), 20.0);
    attenuators.controller.available = false;
    emit attenuators.controller.availableChanged();
    settle();
    // The boxes must be gone from the visual tree: items() would still return them if they were
    // merely hidden.
    EXPECT_TRUE(items(menu.get(), "attenuationComboBox").isEmpty());
}

TEST_F(QmlViewsTest, RangeSelectorSwitchesToCenterSpan)
{
    LinearStimulus linear(constraints, queue, nullptr);
    auto menu =
        load("menus/LinLogStimulusMenu.qml", {{"stimulusKeeper", QVariant::fromValue<QObject*>(&keeper)},
                                              {"currentStimulus", QVariant::fromValue<QObject*>(&linear)}});
    ASSERT_TRUE(menu);
    auto* selector = child(menu.get(), "rangeSelector");
    // Entry 1 is center/span. The change runs through the queue, so it is drained before the sweep
    // is read, and the layout is settled before visibility is.
    QMetaObject::invokeMethod(child(selector, "rangeTypeComboBox"), "activated", Q_ARG(int, 1));
    drain();
    EXPECT_EQ(linear.currentRange(), BaseFrequencyStimulus::RangeType::CenterSpan);
    settle();
    // The row is the input's grandparent. The whole row has to disappear, with its label and not
    // just the field.
    auto* startRow = child<QQuickItem>(selector, "startInput")->parentItem()->parentItem();
    EXPECT_FALSE(startRow->isVisible());
    type(child(selector, "spanInput"), "1e9");
    EXPECT_DOUBLE_EQ(linear.frequencySpan(), 1e9);
}

TEST_F(QmlViewsTest, TypePickerOffersSupportedKindsAndSwitches)
{
    LinearStimulus linear(constraints, queue, nullptr);
    // With a gap in the list, a position in the combo box is no longer the type itself: position 2
    // must write type 3. Had the menu passed the index on, the keeper would hold 2.
    keeper.supportedTypes = {0, 1, 3};
    auto menu =
        load("menus/LinLogStimulusMenu.qml", {{"stimulusKeeper", QVariant::fromValue<QObject*>(&keeper)},
                                              {"currentStimulus", QVariant::fromValue<QObject*>(&linear)}});
    ASSERT_TRUE(menu);
    auto* combo = child(menu.get(), "stimulusTypeComboBox");
    EXPECT_EQ(combo->property("count").toInt(), 3);
    EXPECT_EQ(combo->property("currentIndex").toInt(), 0);
    QMetaObject::invokeMethod(combo, "activated", Q_ARG(int, 2));
    EXPECT_EQ(keeper.type(), 3);
    EXPECT_EQ(combo->property("currentIndex").toInt(), 2);
}

TEST_F(QmlViewsTest, FooterShowsPowersButtonOnlyForUncoupledRanges)
{
    // One footer situation: the port count, the discrete powers (empty for a range), the coupling,
    // and whether the button for per-port powers is expected.
    struct Case
    {
        const char* name;
        int ports;
        QList<double> powerValues;
        bool coupled;
        bool button;
    };
    // The first row meets all three conditions, several ports, uncoupled and a power range; each
    // further row breaks one of them.
    const Case cases[] = {
        {"two ports uncoupled", 2, {}, false, true},
        {"two ports coupled", 2, {}, true, false},
        {"one port", 1, {}, false, false},
        {"discrete powers", 2, {-10, 0}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto constraintsOfCase = makeConstraints(c.ports);
        constraintsOfCase.setPowerValues(c.powerValues);
        LinearStimulus linear(constraintsOfCase, queue, nullptr);
        // Coupling is set and awaited before the footer loads, so the first evaluation of its
        // bindings sees the case's state.
        wait(linear.power()->requestSetPortCoupled(c.coupled));
        auto footer = load("footers/LinLogStimulusFooter.qml",
                           {{"stimulusKeeper", QVariant::fromValue<QObject*>(&keeper)},
                            {"currentStimulus", QVariant::fromValue<QObject*>(&linear)},
                            {"channel", QVariant::fromValue<QObject*>(&channel)}},
                           {1200, 28});
        ASSERT_TRUE(footer);
        EXPECT_EQ(child(footer.get(), "powersButton")->property("visible").toBool(), c.button);
        // Button and shared power field exclude each other, so the footer shows one of them in
        // every case. Reading "visible" on an item also takes its parents into account, so the
        // footer has to be in the window.
        EXPECT_EQ(child(footer.get(), "powerView")->property("visible").toBool(), !c.button);
        if (!c.powerValues.isEmpty()) {
            auto* input = child(child(footer.get(), "powerView"), "powerInput");
            // With discrete powers the loaded control is a combo box. Its two entries are -10 and
            // 0, and the sweep's -10 is the first.
            auto* combo = input->property("item").value<QObject*>();
            ASSERT_TRUE(combo);
            EXPECT_EQ(combo->property("count").toInt(), 2);
            EXPECT_EQ(combo->property("currentIndex").toInt(), 0);
        }
    }
}

TEST_F(QmlViewsTest, FooterTogglesTheRangePresentation)
{
    LinearStimulus linear(constraints, queue, nullptr);
    auto footer = load("footers/LinLogStimulusFooter.qml",
                       {{"stimulusKeeper", QVariant::fromValue<QObject*>(&keeper)},
                        {"currentStimulus", QVariant::fromValue<QObject*>(&linear)},
                        {"channel", QVariant::fromValue<QObject*>(&channel)}},
                       {1200, 28});
    ASSERT_TRUE(footer);
    auto* start = child(footer.get(), "startButton");
    // The label of the start field is itself the toggle: a click changes the sweep to center/span
    // and the label must follow.
    QMetaObject::invokeMethod(start, "clicked");
    drain();
    EXPECT_EQ(linear.currentRange(), BaseFrequencyStimulus::RangeType::CenterSpan);
    EXPECT_EQ(start->property("text").toString(), "Center");
    // One input serves both presentations; after the toggle it reads and writes the span instead
    // of the stop frequency.
    auto* span = child(footer.get(), "stopOrSpanInput");
    type(span, "1e9");
    EXPECT_DOUBLE_EQ(linear.frequencySpan(), 1e9);
    EXPECT_EQ(shown(span), "1.000000 GHz");
    type(child(footer.get(), "pointsInput"), "11");
    EXPECT_EQ(linear.pointCount(), 11);
}

TEST_F(QmlViewsTest, SegmentMenuSwitchesSharing)
{
    SegmentStimulus segment(constraints, queue, nullptr);
    auto menu =
        load("menus/SegmentStimulusMenu.qml", {{"stimulusKeeper", QVariant::fromValue<QObject*>(&keeper)},
                                               {"currentStimulus", QVariant::fromValue<QObject*>(&segment)}});
    ASSERT_TRUE(menu);
    auto* section = child(menu.get(), "sourcePowerSection");
    // The sweep starts with a power for each segment, so there is no shared power to edit and the
    // section is hidden.
    EXPECT_FALSE(section->property("visible").toBool());
    // "Off" for the power column: the power becomes shared.
    trigger(child(menu.get(), "powerColumnSwitch"), 1);
    drain();
    EXPECT_TRUE(segment.controller()->isPowerSharingEnabled());
    // A shared power needs no column in the table, so the model is left with six and the menu's
    // section takes over.
    EXPECT_EQ(segment.segments()->columnCount(), 6);
    EXPECT_TRUE(section->property("visible").toBool());

    auto* range = child(menu.get(), "rangeTypeComboBox");
    QMetaObject::invokeMethod(range, "activated", Q_ARG(int, 1));
    // Read without draining: the table's way of presenting ranges, like the flag that shows the
    // table below, changes at once and not through the queue.
    EXPECT_EQ(segment.segments()->rangeType(), SegmentTableModel::RangeType::CenterSpan);
    QMetaObject::invokeMethod(child(menu.get(), "editSegmentsButton"), "clicked");
    EXPECT_TRUE(segment.view()->showTable());
}

TEST_F(QmlViewsTest, ContinuousWaveMenuWritesTheView)
{
    ContinuousWaveStimulus cw(constraints, queue, nullptr);
    auto menu = load("menus/ContinuousWaveStimulusMenu.qml",
                     {{"stimulusKeeper", QVariant::fromValue<QObject*>(&keeper)},
                      {"currentStimulus", QVariant::fromValue<QObject*>(&cw)}});
    ASSERT_TRUE(menu);
    auto* frequency = child(menu.get(), "frequencyInput");
    // The "e" is read as an exponent, not as a prefix that ends the entry. The value is 1 THz and
    // is limited to 6 GHz.
    type(frequency, "1e12");
    EXPECT_EQ(cw.controller()->frequency(), 6e9);
    EXPECT_EQ(shown(frequency), "6.000000 GHz");
    type(child(menu.get(), "pointsInput"), "11");
    EXPECT_EQ(cw.controller()->pointCount(), 11);
}

TEST_F(QmlViewsTest, ChannelStimulusFollowsTheKind)
{
    LinearStimulus linear(constraints, queue, nullptr);
    // Keeper and channel are linked before loading, since the channel's property has no change
    // signal to announce a later one.
    keeper.currentStimulus = &linear;
    channel.keeper = &keeper;
    FakeSelector selector;
    auto loader = load("ChannelStimulus.qml",
                       {{"channel", QVariant::fromValue<QObject*>(&channel)},
                        {"qmlComponentSelector", QVariant::fromValue<QObject*>(&selector)}},
                       {1200, 28});
    ASSERT_TRUE(loader);
    EXPECT_TRUE(loader->property("source").toString().endsWith("LinLogStimulusFooter.qml"));
    ContinuousWaveStimulus cw(constraints, queue, nullptr);
    // The sweep is swapped before the type: the type's signal is what makes the loader choose a
    // new footer, and that footer must find the right sweep.
    keeper.currentStimulus = &cw;
    keeper.setType(4);
    EXPECT_TRUE(loader->property("source").toString().endsWith("ContinuousWaveStimulusFooter.qml"));
    // A source alone proves only that a URL was chosen; the item shows that the footer was created
    // from it.
    EXPECT_TRUE(loader->property("item").value<QObject*>());
}

// Adds the power popup, which is a window of its own: open() creates and shows it for a selector,
// select() toggles table rows. The selector belongs to the test and is borrowed by the popup.
class PowerPopupTest : public QmlViewsTest
{
protected:
    void open(PowerSelector& selector)
    {
        popup = load("PowerSettingsPopup.qml", {{"power", QVariant::fromValue<QObject*>(&selector)}});
        ASSERT_TRUE(popup);
        // Any item can serve as the anchor to open beside; the window's content item takes the
        // place of the button.
        auto* button = window.contentItem();
        // Untyped parameters of QML functions are QVariants, so the argument has to be wrapped as
        // one for the call to be found.
        QMetaObject::invokeMethod(popup.get(), "openNear",
                                  Q_ARG(QVariant, QVariant::fromValue<QObject*>(button)));
        shot = qobject_cast<QQuickWindow*>(popup.get());
        ASSERT_TRUE(shot);
        // The table's cells are looked up in the visual tree, so the popup must have been exposed
        // and drawn before a test asks for them.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shot));
        ASSERT_TRUE(dud::test::waitForFrame(shot));
        state = popup->property("settingsState").value<QObject*>();
        ASSERT_TRUE(state);
        table = child(popup.get(), "powerPortsTable");
    }

    // Selects rows of the table through their check boxes, as a click would.
    void select(int row)
    {
        auto boxes = items(popup.get(), "rowSelectionCheckBox");
        for (auto* box : boxes) {
            // The cell around the check box knows its row. Going by that is needed because the
            // tree's order need not be the order of the rows.
            if (box->parentItem()->property("row").toInt() == row) {
                // Setting "checked" from code does not emit "toggled", so both are done. A second
                // call for the same row clears it again.
                box->setProperty("checked", !box->property("checked").toBool());
                QMetaObject::invokeMethod(box, "toggled");
                return;
            }
        }
        FAIL() << "no check box for row " << row;
    }

    // Owns the popup; the three pointers below lead into it. As a member of the derived fixture it
    // is destroyed before the engine and the window of the base.
    std::unique_ptr<QObject> popup;
    QQuickWindow* shot = nullptr;
    QObject* state = nullptr;
    QObject* table = nullptr;
};

TEST_F(PowerPopupTest, EditsPortPowersOneAndSeveral)
{
    PowerSelector selector(makeConstraints(3), queue);
    open(selector);
    EXPECT_EQ(popup->property("height").toInt(), 344);
    EXPECT_EQ(table->property("rowCount").toInt(), 3);
    // Editing one port while coupled uncouples first, then writes every active port.
    auto inputs = items(popup.get(), "portPowerInput");
    ASSERT_EQ(inputs.size(), 3);
    QObject* second = nullptr;
    // The cell is found by its port and not by its place in the list. Ports count from 1 in the
    // popup, so port 2 is index 1 in the selector's lists.
    for (auto* input : inputs)
        if (qobject_cast<QQuickItem*>(input)
                ->parentItem()
                ->property("cellModel")
                .value<QObject*>()
                ->property("port") == 2)
            second = input->property("item").value<QObject*>();
    ASSERT_TRUE(second);
    // The popup is a window of its own: keys go to it.
    qobject_cast<QQuickItem*>(second)->forceActiveFocus();
    QTest::keyClick(shot, Qt::Key_Return);
    keys(shot, "-20");
    QTest::keyClick(shot, Qt::Key_Return);
    drain();
    EXPECT_FALSE(selector.portCoupled());
    // The typed -20 is in place, and the neighbours were written with the -10 they had while
    // coupled.
    EXPECT_EQ(selector.portPowers(), (QList<double>{-10, -20, -10}));

    auto* bulk = child(popup.get(), "bulkEditFooter");
    EXPECT_FALSE(bulk->property("visible").toBool());
    // One checked row is not enough for the bulk footer; it appears with the second.
    select(0);
    EXPECT_FALSE(bulk->property("visible").toBool());
    select(2);
    settle();
    EXPECT_TRUE(bulk->property("visible").toBool());
    // Applies to the checked rows 0 and 2, so the port between them keeps its -20.
    QMetaObject::invokeMethod(state, "setSelectedPower", Q_ARG(QVariant, 5));
    drain();
    EXPECT_EQ(selector.portPowers(), (QList<double>{5, -20, 5}));
    // Port 3 by the popup's numbering, so the last entry changes; the slope of 7 is limited to 2.
    QMetaObject::invokeMethod(state, "setPortsSlope", Q_ARG(QVariant, QVariantList{3}), Q_ARG(QVariant, 7));
    drain();
    EXPECT_EQ(selector.portSlopes(), (QList<double>{0, 0, 2}));
    screenshot(*shot, "power_settings_popup");
}

TEST_F(PowerPopupTest, SortingKeepsTheSelectedPorts)
{
    PowerSelector selector(makeConstraints(3), queue);
    open(selector);
    select(0);
    settle();
    EXPECT_EQ(popup->property("selectedRowsIndexes").toList().size(), 1);
    QVariant ports;
    QMetaObject::invokeMethod(state, "selectedPorts", Q_RETURN_ARG(QVariant, ports));
    // Row 0 is reported as port 1: the selection is given out as port numbers, not row indexes.
    EXPECT_EQ(ports.toList(), (QVariantList{1}));
    // Two taps on the "Port" header: descending ports.
    auto* sortModel = table->property("model").value<QObject*>();
    // Column 0 holds the check boxes, so the port column is the second. Sorting by it once gives
    // ascending order, a second time descending.
    auto* portColumn = table->property("columns").toList().at(1).value<QObject*>();
    QMetaObject::invokeMethod(portColumn, "sortBy", Q_ARG(QVariant, 1));
    QMetaObject::invokeMethod(portColumn, "sortBy", Q_ARG(QVariant, 1));
    settle();
    EXPECT_EQ(sortModel->property("sortOrder").toInt(), Qt::DescendingOrder);
    QVariant firstPort;
    // The row is looked up through the sorted order, so the first row now belongs to the last
    // port.
    QMetaObject::invokeMethod(state, "portOfRow", Q_RETURN_ARG(QVariant, firstPort), Q_ARG(QVariant, 0));
    EXPECT_EQ(firstPort.toInt(), 3);
    // Reopening clears the selection.
    QMetaObject::invokeMethod(popup.get(), "close");
    QMetaObject::invokeMethod(popup.get(), "openNear",
                              Q_ARG(QVariant, QVariant::fromValue<QObject*>(window.contentItem())));
    settle();
    QMetaObject::invokeMethod(state, "selectedPorts", Q_RETURN_ARG(QVariant, ports));
    EXPECT_TRUE(ports.toList().isEmpty());
}

TEST_F(QmlViewsTest, SegmentTabActsOnCheckedRowsOrTheLast)
{
    SegmentStimulus segment(constraints, queue, nullptr);
    keeper.currentStimulus = &segment;
    keeper.setType(2);
    channel.keeper = &keeper;
    // The tab is placed in a real tab view, because whether it is shown must also reach the view's
    // hasActiveTabs.
    auto view = loadQml(
        "import QtQuick\nimport dud.tabs\nimport dud.stimulus\n"
        "TabView { required property var channel\n"
        "  SegmentStimulusTab { objectName: 'segmentTab'; channel: parent ? parent.channel : null } }",
        {{"channel", QVariant::fromValue<QObject*>(&channel)}});
    ASSERT_TRUE(view);
    auto* tab = child(view.get(), "segmentTab");
    tab->setProperty("channel", QVariant::fromValue<QObject*>(&channel));
    // The tab stays away until the segment view asks for its table, even though the channel
    // already has a segment sweep.
    EXPECT_FALSE(tab->property("shown").toBool());
    segment.view()->setShowTable(true);
    settle();
    EXPECT_TRUE(tab->property("shown").toBool());
    EXPECT_TRUE(view->property("hasActiveTabs").toBool());
    // Three segments with gaps between them, so a start frequency is enough to tell which one an
    // action has hit.
    wait(segment.controller()->requestAssignSegments(
        {{1e9, 2e9, 5, 1000, -10, 0}, {3e9, 4e9, 5, 1000, -10, 0}, {5e9, 6e9, 5, 1000, -10, 0}}));
    settle();
    auto* table = tab->property("table").value<QObject*>();
    ASSERT_TRUE(table);
    // No row checked: the last row.
    QMetaObject::invokeMethod(child(tab, "splitSegmentAction"), "trigger");
    drain();
    // Asserted before the segment is read, since index 3 exists only if the split took place.
    // Halving 5 to 6 GHz puts the new segment's start at 5.5 GHz.
    ASSERT_EQ(segment.controller()->segmentsCount(), 4u);
    EXPECT_EQ(segment.controller()->segment(3)->start, 5.5e9);
    // The first row checked: the operations act on it.
    auto* checkable = table->property("checkableModel").value<QObject*>();
    QMetaObject::invokeMethod(checkable, "setChecked", Q_ARG(int, 0), Q_ARG(bool, true));
    QMetaObject::invokeMethod(child(tab, "deleteSegmentAction"), "trigger");
    drain();
    ASSERT_EQ(segment.controller()->segmentsCount(), 3u);
    // With the first segment deleted, the former second one, from 3 GHz, has moved to index 0.
    EXPECT_EQ(segment.controller()->segment(0)->start, 3e9);
    // Closing the tab hides the table.
    QMetaObject::invokeMethod(tab, "closeRequested");
    EXPECT_FALSE(segment.view()->showTable());
}

TEST_F(QmlViewsTest, SegmentTableChecksAndEditsCells)
{
    SegmentStimulus segment(constraints, queue, nullptr);
    wait(segment.controller()->requestAssignSegments(
        {{1e9, 2e9, 5, 1000, -10, 0}, {3e9, 4e9, 5, 1000, -10, 0}, {5e9, 6e9, 5, 1000, -10, 0}}));
    // Made as wide as the table, whose width the column calculation below relies on.
    window.resize(800, 300);
    auto table = load("SegmentStimulusTable.qml",
                      {{"segmentsTable", QVariant::fromValue<QObject*>(segment.segments())}}, {800, 300});
    ASSERT_TRUE(table);
    settle();
    // The check column comes first; columns 0 and 1 are 42 wide and the others share the rest, a
    // column whose share does not hold its values taking more (the table then scrolls sideways).
    auto* base = child(table.get(), "segmentTable");
    // The view puts its check column in front of the model's columns, hence one more.
    const int columns = segment.segments()->columnCount() + 1;
    // What the two narrow columns leave, divided among the rest. With eight columns, for example,
    // it would be 716 / 6, or about 119.3 each.
    const double share = (800.0 - 84) / (columns - 2);
    double total = 0;
    for (int column = 0; column < columns; ++column) {
        QVariant width;
        QMetaObject::invokeMethod(base, "columnWidth", Q_RETURN_ARG(QVariant, width),
                                  Q_ARG(QVariant, column));
        if (column < 2)
            EXPECT_NEAR(width.toDouble(), 42.0, 0.5) << column;
        else
            EXPECT_GE(width.toDouble(), share - 0.5) << column;
        total += width.toDouble();
    }
    EXPECT_GE(total, 800.0 - 0.5);
    // The columns after the check column are titled by the segment model's own headers.
    for (int column = 1; column < columns; ++column) {
        const auto labels = items(table.get(), QStringLiteral("headerLabel_%1").arg(column));
        ASSERT_EQ(labels.size(), 1) << column;
        // View column 1 is model column 0, because the check column has no counterpart in the
        // model.
        const QString title = segment.segments()->headerData(column - 1, Qt::Horizontal, Qt::DisplayRole).toString();
        EXPECT_FALSE(title.isEmpty()) << column;
        EXPECT_EQ(labels.first()->property("text").toString(), title) << column;
    }
    auto fields = items(table.get(), "pointsCellInput");
    ASSERT_EQ(fields.size(), 3);
    QQuickItem* first = nullptr;
    // The visual tree need not list cells from top to bottom, so the first row is the field with
    // the smallest y in the scene.
    for (auto* field : fields)
        if (!first || field->mapToScene({0, 0}).y() < first->mapToScene({0, 0}).y())
            first = field;
    type(first, "9");
    EXPECT_EQ(segment.controller()->segment(0)->points, 9);
    EXPECT_EQ(shown(first), "9");
    arrow(first, Qt::Key_Up);
    EXPECT_EQ(segment.controller()->segment(0)->points, 10);

    ASSERT_EQ(items(table.get(), "checkAllBox").size(), 1);
    QObject* all = items(table.get(), "checkAllBox").first();
    auto* checkable = table->property("checkableModel").value<QObject*>();
    EXPECT_EQ(all->property("checkState").toInt(), Qt::Unchecked);
    // One of three rows checked gives the header box its partial state; all three give the full
    // one.
    QMetaObject::invokeMethod(checkable, "setChecked", Q_ARG(int, 1), Q_ARG(bool, true));
    EXPECT_EQ(all->property("checkState").toInt(), Qt::PartiallyChecked);
    QMetaObject::invokeMethod(checkable, "checkAll");
    EXPECT_EQ(all->property("checkState").toInt(), Qt::Checked);
    EXPECT_EQ(table->property("selectedSegments").toList().size(), 3);
    // From the full state a click clears all rows; from the partial state further down it checks
    // all of them.
    QMetaObject::invokeMethod(all, "clicked");
    EXPECT_EQ(all->property("checkState").toInt(), Qt::Unchecked);
    EXPECT_TRUE(table->property("selectedSegments").toList().isEmpty());
    QMetaObject::invokeMethod(checkable, "setChecked", Q_ARG(int, 0), Q_ARG(bool, true));
    QMetaObject::invokeMethod(all, "clicked");
    EXPECT_EQ(table->property("selectedSegments").toList().size(), 3);
    screenshot(window, "segment_table");
}

TEST_F(QmlViewsTest, MenuOfEachSweepTypeInBothPalettes)
{
    LinearStimulus linear(constraints, queue, nullptr);
    ContinuousWaveStimulus cw(constraints, queue, nullptr);
    PowerStimulus power(constraints, queue, nullptr);
    SegmentStimulus segment(constraints, queue, nullptr);
    // Document, sweep and the name under which its two screenshots are saved.
    const std::tuple<QString, QObject*, QString> menus[] = {
        {"menus/LinLogStimulusMenu.qml", &linear, "menu_linear"},
        {"menus/ContinuousWaveStimulusMenu.qml", &cw, "menu_cw"},
        {"menus/PowerStimulusMenu.qml", &power, "menu_power"},
        {"menus/SegmentStimulusMenu.qml", &segment, "menu_segment"},
    };
    for (const auto& [file, stimulus, name] : menus) {
        SCOPED_TRACE(file.toStdString());
        auto menu = load(file, {{"stimulusKeeper", QVariant::fromValue<QObject*>(&keeper)},
                                {"currentStimulus", QVariant::fromValue(stimulus)}});
        ASSERT_TRUE(menu);
        auto* item = qobject_cast<QQuickItem*>(menu.get());
        // The groups finish expanding: the menu keeps its height for a few frames.
        ASSERT_TRUE(dud::test::waitForRest(
            &window, [item] { return item->implicitHeight(); }, 3));
        // Shrinks the view to its content for the picture, or caps it at 900, the height of the
        // window.
        item->setHeight(std::min(item->implicitHeight(), 900.0));
        screenshot(window, name);
        // Taken out of the window before the next menu is loaded into the same place.
        qobject_cast<QQuickItem*>(menu.get())->setParentItem(nullptr);
    }
}

} // namespace

#include "qmlviews_test.moc"
