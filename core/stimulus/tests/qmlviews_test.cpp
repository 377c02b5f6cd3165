// The stimulus views load offscreen and write through to the sweeps.
#include "stimulus_fixture.h"

#include <dud/core/stimulus/continuouswavestimulus.h>
#include <dud/core/stimulus/linearstimulus.h>
#include <dud/core/stimulus/powerselector.h>
#include <dud/core/stimulus/powerstimulus.h>
#include <dud/core/stimulus/segmentcontroller.h>
#include <dud/core/stimulus/segmentstimulus.h>
#include <dud/core/stimulus/segmentstimulusview.h>
#include <dud/core/stimulus/segmenttablemodel.h>
#include <dud/core/stimulus/stimulusqml.h>

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace dud::core;
using dud::core::test::makeConstraints;

namespace {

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
        if (type == m_type)
            return;
        m_type = type;
        emit stimulusTypeChanged();
    }

    QVariantList supportedTypes{0, 1, 2, 3, 4};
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
        static const char* footers[] = {"LinLogStimulusFooter", "LinLogStimulusFooter",
                                        "SegmentStimulusFooter", "PowerStimulusFooter",
                                        "ContinuousWaveStimulusFooter"};
        if (selector != "StimulusFooter" || type < 0 || type > 4)
            return {};
        return QUrl(Base + "footers/" + footers[type] + ".qml");
    }
};

class FakeChannel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject* stimulusKeeper MEMBER keeper CONSTANT)
    Q_PROPERTY(QObject* measurement MEMBER measurement CONSTANT)

public:
    QObject* keeper = nullptr;
    QObject* measurement = nullptr;
};

class QmlViewsTest : public test::QueueFixture
{
protected:
    QmlViewsTest()
    {
        registerStimulusQmlTypes();
        engine.addImportPath("qrc:/resources/qml");
        engine.setOutputWarningsToStandardError(false);
        QObject::connect(&engine, &QQmlEngine::warnings, [this](const QList<QQmlError>& list) {
            for (const auto& error : list)
                warnings << error.toString();
        });
    }

    // A view that binds to a missing property or a wrong type says so only as a warning.
    void TearDown() override { EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString(); }

    std::unique_ptr<QObject> load(const QString& file, const QVariantMap& properties)
    {
        QQmlComponent component(&engine, QUrl(Base + file));
        std::unique_ptr<QObject> object(component.createWithInitialProperties(properties));
        EXPECT_TRUE(object) << component.errorString().toStdString();
        return object;
    }

    template <class T = QObject> T* child(QObject* root, const char* name)
    {
        auto* found = root->findChild<T*>(name);
        EXPECT_TRUE(found) << name;
        return found;
    }

    // Types into an input as the user would and confirms.
    void type(QObject* field, const QString& text)
    {
        field->setProperty("text", text);
        QMetaObject::invokeMethod(field, "editingFinished");
    }

    QQmlEngine engine;
    QStringList warnings;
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
    const std::pair<QString, QObject*> documents[] = {
        {"menus/LinLogStimulusMenu.qml", &linear},     {"footers/LinLogStimulusFooter.qml", &linear},
        {"menus/ContinuousWaveStimulusMenu.qml", &cw}, {"footers/ContinuousWaveStimulusFooter.qml", &cw},
        {"menus/PowerStimulusMenu.qml", &power},       {"footers/PowerStimulusFooter.qml", &power},
        {"menus/SegmentStimulusMenu.qml", &segment},   {"footers/SegmentStimulusFooter.qml", &segment},
        {"menus/LinLogStimulusMenu.qml", nullptr},     {"footers/PowerStimulusFooter.qml", nullptr},
    };
    for (const auto& [file, stimulus] : documents) {
        SCOPED_TRACE(file.toStdString());
        auto view = load(file, {{"stimulusKeeper", QVariant::fromValue<QObject*>(&keeper)},
                                {"currentStimulus", QVariant::fromValue(stimulus)},
                                {"channel", QVariant::fromValue<QObject*>(&channel)}});
    }
    auto table = load("SegmentStimulusTable.qml",
                      {{"segmentsTable", QVariant::fromValue<QObject*>(segment.segments())}});
}

TEST_F(QmlViewsTest, LinLogMenuWritesTheStimulus)
{
    LinearStimulus linear(constraints, queue, nullptr);
    auto menu =
        load("menus/LinLogStimulusMenu.qml", {{"stimulusKeeper", QVariant::fromValue<QObject*>(&keeper)},
                                              {"currentStimulus", QVariant::fromValue<QObject*>(&linear)}});
    ASSERT_TRUE(menu);
    auto* points = child(menu.get(), "pointsInput");
    type(points, "5000");
    drain();
    EXPECT_EQ(linear.pointCount(), 1001);
    EXPECT_EQ(points->property("text").toString(), "1001");
    type(points, "lots");
    drain();
    EXPECT_EQ(linear.pointCount(), 1001);

    type(child(menu.get(), "startOrCenterInput"), "1");
    type(child(menu.get(), "stopOrSpanInput"), "2e9");
    type(child(menu.get(), "ifbwInput"), "160");
    type(child(menu.get(), "delayInput"), "0.0126");
    drain();
    EXPECT_EQ(linear.startFrequency(), 1e5);
    EXPECT_EQ(linear.stopFrequency(), 2e9);
    EXPECT_EQ(linear.ifbw(), 100);
    EXPECT_NEAR(linear.delayInSeconds(), 0.013, 1e-15);
    EXPECT_EQ(child(menu.get(), "startOrCenterInput")->property("text").toString(), "100000");

    auto* powerInput = child(child(menu.get(), "powerView"), "powerInput");
    auto* field = powerInput->property("item").value<QObject*>();
    ASSERT_TRUE(field);
    type(field, "20");
    drain();
    EXPECT_EQ(linear.power()->value(), 10);
}

TEST_F(QmlViewsTest, TypePickerOffersSupportedKindsAndSwitches)
{
    LinearStimulus linear(constraints, queue, nullptr);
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
    struct Case
    {
        const char* name;
        int ports;
        QList<double> powerValues;
        bool coupled;
        bool button;
    };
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
        wait(linear.power()->requestSetPortCoupled(c.coupled));
        auto footer = load("footers/LinLogStimulusFooter.qml",
                           {{"stimulusKeeper", QVariant::fromValue<QObject*>(&keeper)},
                            {"currentStimulus", QVariant::fromValue<QObject*>(&linear)},
                            {"channel", QVariant::fromValue<QObject*>(&channel)}});
        ASSERT_TRUE(footer);
        EXPECT_EQ(child(footer.get(), "powersButton")->property("visible").toBool(), c.button);
        EXPECT_EQ(child(footer.get(), "powerView")->property("visible").toBool(), !c.button);
        if (!c.powerValues.isEmpty()) {
            auto* input = child(child(footer.get(), "powerView"), "powerInput");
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
    auto footer =
        load("footers/LinLogStimulusFooter.qml", {{"stimulusKeeper", QVariant::fromValue<QObject*>(&keeper)},
                                                  {"currentStimulus", QVariant::fromValue<QObject*>(&linear)},
                                                  {"channel", QVariant::fromValue<QObject*>(&channel)}});
    ASSERT_TRUE(footer);
    auto* start = child(footer.get(), "startButton");
    QMetaObject::invokeMethod(start, "clicked");
    EXPECT_EQ(linear.currentRange(), BaseFrequencyStimulus::RangeType::CenterSpan);
    EXPECT_EQ(start->property("text").toString(), "Center");
    type(child(footer.get(), "stopOrSpanInput"), "1e9");
    drain();
    EXPECT_DOUBLE_EQ(linear.frequencySpan(), 1e9);
}

TEST_F(QmlViewsTest, SegmentMenuSwitchesSharing)
{
    SegmentStimulus segment(constraints, queue, nullptr);
    auto menu =
        load("menus/SegmentStimulusMenu.qml", {{"stimulusKeeper", QVariant::fromValue<QObject*>(&keeper)},
                                               {"currentStimulus", QVariant::fromValue<QObject*>(&segment)}});
    ASSERT_TRUE(menu);
    auto* section = child(menu.get(), "sourcePowerSection");
    EXPECT_FALSE(section->property("visible").toBool());
    auto* powerSwitch = child(menu.get(), "powerColumnSwitch");
    powerSwitch->setProperty("checked", false);
    QMetaObject::invokeMethod(powerSwitch, "toggled");
    drain();
    EXPECT_TRUE(segment.controller()->isPowerSharingEnabled());
    EXPECT_EQ(segment.segments()->columnCount(), 6);
    EXPECT_TRUE(section->property("visible").toBool());

    auto* range = child(menu.get(), "rangeTypeComboBox");
    QMetaObject::invokeMethod(range, "activated", Q_ARG(int, 1));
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
    type(child(menu.get(), "frequencyInput"), "1e12");
    type(child(menu.get(), "pointsInput"), "11");
    drain();
    EXPECT_EQ(cw.controller()->frequency(), 6e9);
    EXPECT_EQ(cw.controller()->pointCount(), 11);
}

TEST_F(QmlViewsTest, ChannelStimulusFollowsTheKind)
{
    LinearStimulus linear(constraints, queue, nullptr);
    keeper.currentStimulus = &linear;
    channel.keeper = &keeper;
    FakeSelector selector;
    auto loader =
        load("ChannelStimulus.qml", {{"channel", QVariant::fromValue<QObject*>(&channel)},
                                     {"qmlComponentSelector", QVariant::fromValue<QObject*>(&selector)}});
    ASSERT_TRUE(loader);
    EXPECT_TRUE(loader->property("source").toString().endsWith("LinLogStimulusFooter.qml"));
    ContinuousWaveStimulus cw(constraints, queue, nullptr);
    keeper.currentStimulus = &cw;
    keeper.setType(4);
    EXPECT_TRUE(loader->property("source").toString().endsWith("ContinuousWaveStimulusFooter.qml"));
    EXPECT_TRUE(loader->property("item").value<QObject*>());
}

TEST_F(QmlViewsTest, PowerSettingsPopupEditsPortPowers)
{
    PowerSelector selector(makeConstraints(3), queue);
    auto popup = load("PowerSettingsPopup.qml", {{"power", QVariant::fromValue<QObject*>(&selector)}});
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->property("rows").toList().size(), 3);
    // Editing one port while coupled uncouples first, then writes every active port.
    QMetaObject::invokeMethod(popup.get(), "setPortPower", Q_ARG(QVariant, QVariantList{2}),
                              Q_ARG(QVariant, -20));
    drain();
    EXPECT_FALSE(selector.portCoupled());
    EXPECT_EQ(selector.portPowers(), (QList<double>{-10, -20, -10}));
    popup->setProperty("selectedRowsIndexes", QVariantList{0, 2});
    QVariant ports;
    QMetaObject::invokeMethod(popup.get(), "selectedPorts", Q_RETURN_ARG(QVariant, ports));
    QMetaObject::invokeMethod(popup.get(), "setPortPower", Q_ARG(QVariant, ports), Q_ARG(QVariant, 5));
    drain();
    EXPECT_EQ(selector.portPowers(), (QList<double>{5, -20, 5}));
    QMetaObject::invokeMethod(popup.get(), "setPortSlope", Q_ARG(QVariant, QVariantList{3}),
                              Q_ARG(QVariant, 7));
    drain();
    EXPECT_EQ(selector.portSlopes(), (QList<double>{0, 0, 2}));
}

TEST_F(QmlViewsTest, SegmentTabRowOperationsActOnTheLastRow)
{
    SegmentStimulus segment(constraints, queue, nullptr);
    keeper.currentStimulus = &segment;
    keeper.setType(2);
    channel.keeper = &keeper;
    auto tab = load("SegmentStimulusTab.qml", {{"channel", QVariant::fromValue<QObject*>(&channel)}});
    ASSERT_TRUE(tab);
    EXPECT_FALSE(tab->property("shown").toBool());
    segment.view()->setShowTable(true);
    EXPECT_TRUE(tab->property("shown").toBool());
    wait(segment.controller()->requestAssignSegments(
        {{1e9, 2e9, 5, 1000, -10, 0}, {3e9, 4e9, 5, 1000, -10, 0}}));
    QMetaObject::invokeMethod(child(tab.get(), "splitSegmentButton"), "clicked");
    drain();
    EXPECT_EQ(segment.controller()->segmentsCount(), 3u);
    EXPECT_EQ(segment.controller()->segment(2)->start, 3.5e9);
    QMetaObject::invokeMethod(child(tab.get(), "deleteSegmentButton"), "clicked");
    drain();
    EXPECT_EQ(segment.controller()->segmentsCount(), 2u);
    EXPECT_EQ(segment.controller()->segment(1)->stop, 3.5e9);
}

TEST_F(QmlViewsTest, SegmentTableCellsWriteTheModel)
{
    SegmentStimulus segment(constraints, queue, nullptr);
    auto table = load("SegmentStimulusTable.qml",
                      {{"segmentsTable", QVariant::fromValue<QObject*>(segment.segments())}});
    ASSERT_TRUE(table);
    QQuickWindow window;
    window.resize(800, 300);
    auto* root = qobject_cast<QQuickItem*>(table.get());
    root->setParentItem(window.contentItem());
    root->setSize({800, 300});
    window.show();
    QTest::qWaitForWindowExposed(&window);
    auto* view = child<QQuickItem>(table.get(), "segmentTableView");
    QMetaObject::invokeMethod(view, "forceLayout");
    QQuickItem* pointsCell = nullptr;
    QMetaObject::invokeMethod(view, "itemAtCell", Q_RETURN_ARG(QQuickItem*, pointsCell), Q_ARG(int, 3),
                              Q_ARG(int, 0));
    ASSERT_TRUE(pointsCell);
    auto* field = pointsCell->childItems().at(1);
    type(field, "9");
    drain();
    EXPECT_EQ(segment.controller()->segment(0)->points, 9);
    root->setParentItem(nullptr);
}

} // namespace

#include "qmlviews_test.moc"
