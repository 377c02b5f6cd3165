// The channel views loaded offscreen on the core's QML components and the styled controls, over
// a real channel controller on the simulated analyzer: the context menu, the label dialog and
// the channel allocation popup.
#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/channelset/maximizecontroller.h>
#include <dud/core/frame/qmlcomponentselector.h>
#include <dud/core/frame/qmlregistrations.h>
#include <dud/core/power/powercalibration.h>
#include <dud/core/stages/measurementformats.h>
#include <dud/core/traceviews/diagram.h>
#include <dud/core/traceviews/diagramcontroller.h>
#include <dud/core/traceviews/tracecollection.h>
#include <dud/core/traces/tracefactory.h>
#include <dud/core/trigger/triggercontrol.h>
#include <dud/core/trigger/triggerinputportcontroller.h>
#include <dud/core/trigger/triggeroutputportcontroller.h>
#include <dud/core/trigger/triggersourcecontainer.h>
#include <dud/devices/devicemanager.h>
#include <dud/devices/sim/demovna.h>
#include <dud/devices/vnabase.h>
#include <dud/objkit/undomanager.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>

#include <pipeline_support.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace dud;
using namespace dud::core;

// Fixture that wires a real ChannelController to the demo analyzer and loads QML views against it.
// Each test drives a view by setting properties and emitting its signals, then checks the C++
// objects, and the other way round. QML warnings gather in a list that the tests assert to be
// empty, so a broken binding fails a test even if no value check notices it.
class ChannelViewsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The variant and the styles have to be set before the first Qt Quick Controls import,
        // because the style is resolved once per process. That is why this runs once for the suite
        // and not in the constructor.
        qputenv("QT_QUICK_CONTROLS_MATERIAL_VARIANT", "Dense");
        QQuickStyle::setStyle(QStringLiteral("dud.controls"));
        QQuickStyle::setFallbackStyle(QStringLiteral("Material"));
        registerCoreQmlModules();
        registerMeasurementFormats();
        registerTraceCreators();
    }

    ChannelViewsTest()
    {
        engine.addImportPath(QStringLiteral("qrc:/resources/qml/"));
        // Connected before anything is loaded, so warnings raised while a component is being
        // created are caught too.
        QObject::connect(&engine, &QQmlEngine::warnings, [this](const QList<QQmlError>& list) {
            for (const QQmlError& error : list)
                warnings << error.toString();
        });
        // Takes the first device with this model name and casts without a runtime check, so the
        // name alone decides the type. A match is required: the controller setup below
        // dereferences vna.
        for (const devices::IDeviceInfo* info : *manager.foundVnaDevices()) {
            if (info->modelName() == "hb6382") {
                vna = manager.createVna(*static_cast<const devices::DemoVnaDeviceInfo*>(info));
                break;
            }
        }
        controller.setPowerSensorsCollection(&sensors);
        // After this the collection already holds one channel. The tests use collection[0] without
        // adding anything, and a single addChannel() brings the size to 2.
        controller.setup(vna->measurePlanFactory(), vna->constraints());
        registerCoreQmlComponentsResolvers(selector);
    }

    ~ChannelViewsTest() override
    {
        // This body runs before the members are destroyed, so the QML objects go while the
        // controller, selector and engine they refer to still exist. A test that deletes a loaded
        // object itself must also take it out of the list.
        for (QObject* object : created)
            delete object;
    }

    // Creates the component's root object with the properties already in place, so required
    // properties are satisfied and the first bindings see real values. Failures are recorded
    // without stopping the test, and the result may be null, which callers check with ASSERT_NE.
    // The fixture deletes the object.
    QObject* load(const QString& url, const QVariantMap& properties)
    {
        QQmlComponent component(&engine, QUrl(url));
        EXPECT_TRUE(component.isReady()) << component.errorString().toStdString();
        QObject* object = component.createWithInitialProperties(properties);
        EXPECT_NE(object, nullptr) << component.errorString().toStdString();
        if (object)
            created.push_back(object);
        // Lets queued work run, so callers see the object after its deferred updates.
        QCoreApplication::processEvents();
        return object;
    }
    // Searches the object tree and, for items and windows, the visual tree (delegates of a
    // Repeater are visual children only).
    static QObject* find(QObject* root, const QString& name)
    {
        if (!root)
            return nullptr;
        if (root->objectName() == name)
            return root;
        // findChild already walks the whole QObject subtree, so the visual walk below is needed
        // only for objects whose QObject parent lies elsewhere.
        if (QObject* found = root->findChild<QObject*>(name))
            return found;
        // A window continues at its content item, an item at its child items. For any other root
        // the list stays empty and the result is null. Each recursive call searches the QObject
        // subtree of that item again.
        QList<QQuickItem*> items;
        if (auto* window = qobject_cast<QQuickWindow*>(root))
            items << window->contentItem();
        if (auto* item = qobject_cast<QQuickItem*>(root))
            items << item->childItems();
        for (QQuickItem* item : items) {
            if (QObject* found = find(item, name))
                return found;
        }
        return nullptr;
    }
    // Names the missing object in the failure, but EXPECT does not end the test and the null still
    // reaches the caller.
    static QObject* child(QObject* root, const char* name)
    {
        QObject* found = find(root, QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // The menu's items are not its QObject children: they sit in its contentData.
    static QObject* menuItem(QObject* menu, const char* name)
    {
        // Looks at the direct entries of the menu only, without descending into nested ones. A
        // missing name adds a failure and gives null.
        QQmlListReference items(menu, "contentData");
        for (qsizetype i = 0; i < items.count(); ++i) {
            if (items.at(i)->objectName() == QLatin1String(name))
                return items.at(i);
        }
        ADD_FAILURE() << name;
        return nullptr;
    }
    QVariantMap editDialogProperties()
    {
        // The window's content item serves as the visual parent. The pattern and the length limit
        // come from ChannelCollection, so dialog and collection share the same label rules.
        return {{"parent", QVariant::fromValue<QObject*>(window.contentItem())},
                {"channelsModel", QVariant::fromValue<QObject*>(controller.displayedChannels())},
                {"labelRegExp", ChannelCollection::labelRegExp()},
                {"labelMaxLength", ChannelCollection::labelMaxLength()}};
    }

    // Declaration order matters from here on: trigger takes the addresses of the three objects
    // before it, and controller those of trigger, collection and undo. Each must be declared ahead
    // of its user, which also makes it outlive that user.
    QQmlEngine engine;
    QQuickWindow window;
    QStringList warnings;
    devices::DeviceManager manager;
    std::unique_ptr<devices::VnaBase> vna;
    objkit::UndoManager undo;
    TriggerSourceContainer sources;
    TriggerInputPortCollection inputs;
    TriggerInputPortController inputController{&inputs};
    TriggerOutputPortCollection outputs;
    TriggerOutputPortController outputController{&outputs, nullptr};
    TriggerControl trigger{&sources, &inputController, &outputController};
    PowerSensorsCollection sensors{nullptr};
    ChannelCollection collection;
    ChannelController controller{&trigger, &collection, nullptr, &undo};
    QmlComponentSelector selector;
    // Objects owned by the fixture through raw pointers, deleted in the order they were added.
    std::vector<QObject*> created;
};

TEST_F(ChannelViewsTest, ContextMenuNeedsMoreThanOneChannel)
{
    QObject* dialog = load("qrc:/resources/qml/dud/channelviews/EditLabelDialog.qml", editDialogProperties());
    ASSERT_NE(dialog, nullptr);
    QObject* menu = load("qrc:/resources/qml/dud/channelviews/ChannelContextMenu.qml",
                         {{"channelController", QVariant::fromValue<QObject*>(&controller)},
                          {"editLabelDialog", QVariant::fromValue(dialog)}});
    ASSERT_NE(menu, nullptr);
    menu->setProperty("channel", QVariant::fromValue<QObject*>(collection[0]));
    QObject* remove = menuItem(menu, "deleteItem");
    QObject* maximize = menuItem(menu, "maximizeItem");
    ASSERT_TRUE(remove && maximize);
    // With a single channel there is nothing to remove or to maximize against, so both entries are
    // disabled.
    EXPECT_FALSE(remove->property("enabled").toBool());
    EXPECT_FALSE(maximize->property("enabled").toBool());

    controller.addChannel();
    menu->setProperty("channel", QVariant::fromValue<QObject*>(collection[0]));
    EXPECT_TRUE(remove->property("enabled").toBool());
    EXPECT_TRUE(maximize->property("enabled").toBool());
    EXPECT_FALSE(maximize->property("checked").toBool());
    // The entry shows the state of its channel.
    controller.maximizeController()->setChannelMaximized(collection[1], true);
    // The menu is still set to channel 0 while channel 1 is the maximized one, so the entry stays
    // unchecked until the menu's channel changes.
    EXPECT_FALSE(maximize->property("checked").toBool());
    menu->setProperty("channel", QVariant::fromValue<QObject*>(collection[1]));
    EXPECT_TRUE(maximize->property("checked").toBool());
    controller.maximizeController()->reset();
    EXPECT_FALSE(maximize->property("checked").toBool());
    // Checking the entry maximizes the channel; unchecking leaves the maximization.
    menu->setProperty("channel", QVariant::fromValue<QObject*>(collection[0]));
    // Setting the property does not emit triggered as a user's click would, so the test sets the
    // new state first and then emits the signal for the handler to read.
    maximize->setProperty("checked", true);
    QMetaObject::invokeMethod(maximize, "triggered");
    EXPECT_TRUE(controller.maximizeController()->isChannelMaximized(collection[0]));
    // Maximizing filters the displayed model only: it drops to 1 row here and is back at 2 after
    // unchecking, with no channel removed.
    EXPECT_EQ(controller.displayedChannels()->rowCount(), 1);
    maximize->setProperty("checked", false);
    QMetaObject::invokeMethod(maximize, "triggered");
    EXPECT_FALSE(controller.maximizeController()->isMaximized());
    EXPECT_EQ(controller.displayedChannels()->rowCount(), 2);
    // The menu's channel is collection[0], so that one has to go and the other has to move to
    // index 0. After the removal this pointer is only compared, not dereferenced.
    Channel* first = collection[0];
    QMetaObject::invokeMethod(remove, "triggered");
    ASSERT_EQ(collection.size(), 1);
    EXPECT_NE(collection[0], first);
    EXPECT_EQ(undo.undoText(), "Remove channel");
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

TEST_F(ChannelViewsTest, LabelDialogTakesOnlyValidLabels)
{
    controller.addChannel();
    QObject* dialog = load("qrc:/resources/qml/dud/channelviews/EditLabelDialog.qml", editDialogProperties());
    ASSERT_NE(dialog, nullptr);
    Channel* second = collection[1];
    collection.setLabelForChannel(second, "Old");
    // Functions written in QML take their arguments as QVariant, hence the double wrapping.
    // invokeMethod returns false if no such function matches.
    ASSERT_TRUE(QMetaObject::invokeMethod(dialog, "openForChannel",
                                          Q_ARG(QVariant, QVariant::fromValue<QObject*>(second))));
    // The title leaves the label out, unlike the FullName role, which gives "Channel 2 (Probe A)"
    // further down.
    EXPECT_EQ(dialog->property("title").toString(), "Channel 2");
    QObject* text = child(dialog, "labelTextArea");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->property("text").toString(), "Old");

    // A leading space or a control character is taken back, the cursor stays where it was.
    text->setProperty("text", " Old");
    EXPECT_EQ(text->property("text").toString(), "Old");
    text->setProperty("text", "Ol\td");
    EXPECT_EQ(text->property("text").toString(), "Old");
    // One character over the limit of 256: the whole edit is refused and "Old" stays, it is not
    // cut to 256. Exactly 256 is accepted below and leaves 0 remaining.
    text->setProperty("text", QString(257, 'x'));
    EXPECT_EQ(text->property("text").toString(), "Old");
    text->setProperty("text", QString(256, 'x'));
    EXPECT_EQ(child(dialog, "remainingLabel")->property("text").toString(), "0");
    text->setProperty("text", "Probe A");
    // "Probe A" has 7 characters, so the label must read 249.
    EXPECT_EQ(child(dialog, "remainingLabel")->property("text").toString(), QString::number(256 - 7));

    QMetaObject::invokeMethod(dialog, "accept");
    QCoreApplication::processEvents();
    EXPECT_EQ(collection.labelOfChannel(second), "Probe A");
    EXPECT_EQ(collection.get(1, ChannelCollection::FullName).toString(), "Channel 2 (Probe A)");
    // Has to come before the next step, which provokes a warning on purpose.
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();

    // A channel that is not in the model is an error.
    auto detached = controller.createDetachedChannel();
    QMetaObject::invokeMethod(dialog, "openForChannel",
                              Q_ARG(QVariant, QVariant::fromValue<QObject*>(detached.get())));
    QCoreApplication::processEvents();
    // A substring is enough, since the collected text also carries the location of the error.
    EXPECT_TRUE(warnings.join('\n').contains("Channel not found in model"))
        << warnings.join('\n').toStdString();
}

TEST_F(ChannelViewsTest, AllocationPopupSetsLayoutAndCount)
{
    controller.addChannel();
    ASSERT_EQ(collection.size(), 2);
    QObject* popup = load("qrc:/resources/qml/sidebar/private/AllocateChannelsPopup.qml",
                          {{"channelController", QVariant::fromValue<QObject*>(&controller)}});
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->property("minChannelCount").toInt(), 1);
    EXPECT_EQ(popup->property("maxChannelCount").toInt(), 32);
    // The 2x3 layout has 6 cells, so clicking it with 2 channels must add 4. The loop below checks
    // that the new channels also get one trace each.
    QObject* grid = child(popup, "allocate_Allocate_6_2x3.svg");
    ASSERT_NE(grid, nullptr);
    QMetaObject::invokeMethod(grid, "clicked");
    EXPECT_EQ(controller.layoutType(), layout::LayoutType::Grid2x3);
    ASSERT_EQ(collection.size(), 6);
    for (Channel* channel : collection)
        EXPECT_EQ(channel->traces()->size(), 1);
    EXPECT_EQ(undo.undoText(), "Resize channels");
    // One undo goes from 6 back to 2, so the resize is a single step and not one per added
    // channel.
    undo.undo();
    EXPECT_EQ(collection.size(), 2);

    // A button with the current count only changes the layout.
    const int steps = undo.model()->size();
    QMetaObject::invokeMethod(child(popup, "allocate_Allocate_2v.svg"), "clicked");
    EXPECT_EQ(controller.layoutType(), layout::LayoutType::Vertical2);
    EXPECT_EQ(undo.model()->size(), steps);

    // Entering 1 in the count box removes all but the first channel in one step.
    controller.resizeChannels(5);
    QObject* box = child(popup, "channelCountSpinBox");
    ASSERT_NE(box, nullptr);
    // The count was changed through the controller, not the popup, so the box has to follow it.
    EXPECT_EQ(box->property("value").toInt(), 5);
    // The new count travels as the signal's argument; the test leaves the box's value property
    // alone.
    QMetaObject::invokeMethod(box, "valueModified", Q_ARG(double, 1.0));
    EXPECT_EQ(collection.size(), 1);
    EXPECT_EQ(undo.undoText(), "Resize channels");
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

TEST_F(ChannelViewsTest, FooterIndicatorStopsAtOnceOnHold)
{
    // Outside the trigger control, mode changes apply at once.
    auto detached = controller.createDetachedChannel();
    Channel* channel = detached.get();
    // Starts from Continuous so that the later request for Hold is a real change of mode.
    channel->requestSetMode(Triggerable::Mode::Continuous);
    QObject* footer = load("qrc:/resources/qml/ChannelFooter.qml",
                           {{"channel", QVariant::fromValue<QObject*>(channel)},
                            {"channelNumber", 1},
                            {"qmlComponentSelector", QVariant::fromValue<QObject*>(&selector)}});
    ASSERT_NE(footer, nullptr);
    QObject* indicator = child(footer, "runIndicator");
    ASSERT_NE(indicator, nullptr);
    EXPECT_EQ(indicator->property("text").toString(), "Ch 1");
    indicator->setProperty("isRunning", true);
    EXPECT_TRUE(indicator->property("animating").toBool());
    // Nothing resets isRunning after it was set to true, so the animation must stop because of the
    // mode alone.
    channel->requestSetMode(Triggerable::Mode::Hold);
    ASSERT_EQ(channel->mode(), Triggerable::Mode::Hold);
    QCoreApplication::processEvents();
    EXPECT_FALSE(indicator->property("animating").toBool());
    // The footer refers to the detached channel, which dies at the end of this test body, before
    // the fixture destructor runs. It is therefore deleted here, and its entry, the last one, is
    // dropped so that it is not deleted twice.
    delete footer;
    created.pop_back();
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

TEST_F(ChannelViewsTest, HeaderSwitchesTheTraceManagerModeOfTheActiveDiagram)
{
    Channel* channel = collection[0];
    DiagramController* diagrams = channel->diagramController();
    ASSERT_NE(diagrams->activeDiagram(), nullptr);
    QObject* header = load("qrc:/resources/qml/ChannelHeader.qml",
                           {{"channelDisplayName", "Channel 1"},
                            {"channelActive", true},
                            {"diagramController", QVariant::fromValue<QObject*>(diagrams)}});
    ASSERT_NE(header, nullptr);
    QObject* column = child(header, "columnModeButton");
    ASSERT_NE(column, nullptr);
    EXPECT_TRUE(column->property("enabled").toBool());
    EXPECT_FALSE(column->property("checked").toBool());
    // Emitting clicked by hand does not toggle the button, so the checked state tested below has
    // to come from the diagram's settings changing.
    QMetaObject::invokeMethod(column, "clicked");
    EXPECT_EQ(diagrams->activeDiagram()->traceManagerSettings()->traceManagerMode(),
              TraceManagerSettings::TraceManagerMode::Column);
    EXPECT_TRUE(column->property("checked").toBool());
    EXPECT_FALSE(child(header, "exitMaximizeButton")->property("visible").toBool());
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

TEST_F(ChannelViewsTest, ChannelMenuShowsStimulusAndAveraging)
{
    QObject* menu = load("qrc:/resources/qml/sidebar/ChannelMenu.qml",
                         {{"channelController", QVariant::fromValue<QObject*>(&controller)},
                          {"qmlComponentSelector", QVariant::fromValue<QObject*>(&selector)}});
    ASSERT_NE(menu, nullptr);
    QQmlListReference items(menu, "menuItems");
    ASSERT_EQ(items.count(), 1);
    auto* delegate = items.at(0)->property("delegate").value<QQmlComponent*>();
    ASSERT_NE(delegate, nullptr);
    // The menu entry only offers a component, so the test instantiates the page itself, in the
    // menu's context so that names used in the page resolve as they do there.
    QObject* page = delegate->create(qmlContext(menu));
    ASSERT_NE(page, nullptr) << delegate->errorString().toStdString();
    // The page did not come from load(), so it is registered by hand for deletion.
    created.push_back(page);
    QCoreApplication::processEvents();

    QObject* loader = child(page, "stimulusMenuLoader");
    ASSERT_NE(loader, nullptr);
    // A Loader's item is null until its content has been created, so this shows that the stimulus
    // menu really loaded.
    EXPECT_NE(loader->property("item").value<QObject*>(), nullptr);

    RatioMeasurement* measurement = collection[0]->ratioMeasurement();
    QObject* averaging = child(page, "averagingSwitch");
    ASSERT_NE(averaging, nullptr);
    averaging->setProperty("checked", true);
    QMetaObject::invokeMethod(averaging, "toggled");
    // The measurement is configured asynchronously; reading averagingEnabled() before this wait
    // ends could still give the old state.
    ASSERT_TRUE(test::waitFinished(measurement->requestWaitConfigured()));
    EXPECT_TRUE(measurement->averagingEnabled());
    QMetaObject::invokeMethod(child(page, "factorInput"), "valueModified", Q_ARG(double, 16.0));
    ASSERT_TRUE(test::waitFinished(measurement->requestWaitConfigured()));
    EXPECT_EQ(measurement->totalAverages(), 16);
    // Only the signal carried 16, so the input can show it only by reading it back after the
    // measurement took it over.
    EXPECT_EQ(child(page, "factorInput")->property("value").toInt(), 16);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

} // namespace
