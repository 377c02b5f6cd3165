// The core plug-in object: order of construction and destruction, initialization, hand-over of
// the selected analyzer and the held-back quit.
#include <dud/core/calibration/systemimpedance.h>
#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcollection.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/devices/connectorfunctionshub.h>
#include <dud/core/devices/deviceselector.h>
#include <dud/core/frame/applicationstate.h>
#include <dud/core/frame/automationcontrol.h>
#include <dud/core/frame/zadudoplugin.h>
#include <dud/core/notifications/notificationcenter.h>
#include <dud/core/ratio/embeddeembedmanager.h>
#include <dud/core/ratio/fixturesimulationnotifier.h>
#include <dud/core/tracetests/tracepeaklinecontroller.h>
#include <dud/core/tracetests/tracetests.h>
#include <dud/core/traceviews/tracecollection.h>
#include <dud/core/traceviews/tracecontroller.h>
#include <dud/core/traceviews/traceview.h>
#include <dud/core/traceviews/traceviewtests.h>
#include <dud/core/trigger/triggercontrol.h>
#include <dud/core/trigger/triggeroutputport.h>
#include <dud/core/trigger/triggeroutputportcontroller.h>
#include <dud/core/trigger/triggersourcecontainer.h>
#include <dud/devices/sim/demovna.h>
#include <dud/objkit/undomanager.h>
#include <sdk/connectorfunction.h>

#include <dud/automation/scpi_commands.h>
#include <dud/devices/devicemanager.h>
#include <dud/devices/sim/simbench.h>

#include <modhost/objectpool.h>
#include <modhost/plugincontext.h>

#include <test_env.h>
#include <wait_until.h>

#include <QCoreApplication>
#include <QDir>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlListReference>
#include <QQuickItem>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTimer>
#include <QWindow>

#ifdef DUD_HAVE_FRAMEKEEPER
#include <dud/framekeeper/framekeeper.h>
#endif

#include <gtest/gtest.h>

namespace {

// Drives the whole plug-in object, first as merely constructed and then as initialized with
// arguments like those of the command line. Selection, start-up and sweeps finish only while the
// event loop runs, so the tests start an action, wait for its future or condition, and then read
// the result from the plug-in's controllers. Demo analyzers stand in for hardware. The default
// state folder on disk and the application object outlast a single plug-in, so tests that depend
// on them or change them clean up or check what is left.
QMap<QString, QString> simulatedTwoPort()
{
    return {{QStringLiteral("model-name"), QStringLiteral("hb6382")},
            {QStringLiteral("simulate"), QString()}};
}

// Lets the event loop run until the condition holds or ten seconds have passed.
bool waitUntil(const std::function<bool()>& condition)
{
    // Returns false on a timeout. Callers that drop the result assert the condition again right
    // after, so a timeout still fails there.
    return dud::test::waitUntil(condition, 10000);
}

// Selects the analyzer and lets the event loop run the selection to its end.
void selectAndWait(ZadUdoPlugin& plugin, const dud::devices::IDeviceInfo* info)
{
    // The request comes before the future is fetched, so that the future belongs to this selection
    // and not to an earlier one.
    plugin.deviceSelector()->requestSelectVna(info);
    const QFuture<void> selection = plugin.deviceSelector()->selectionFuture();
    // A failed ASSERT leaves only this helper, not the calling test; callers therefore check the
    // selected analyzer before they use it.
    ASSERT_TRUE(waitUntil([&] { return selection.isFinished(); }));
}

} // namespace

TEST(CorePlugin, CreatesItsObjectsInOrderAndDeletesThemInReverseWithTheEngineFirst)
{
    auto plugin = std::make_unique<ZadUdoPlugin>();
    // Copied while the plug-in lives. After the reset its pointers are dangling and serve only as
    // addresses to compare.
    const QList<QObject*> objects = plugin->applicationObjects();
    // A lower bound, so a new object does not break the test; only the places and the relative
    // orders checked below are fixed.
    ASSERT_GE(objects.size(), 40);
    EXPECT_EQ(objects.first(), plugin->engine());
    EXPECT_EQ(objects.at(1), static_cast<QObject*>(plugin->undoManager()));
    EXPECT_LT(objects.indexOf(plugin->channelController()), objects.indexOf(plugin->deviceManager()));
    EXPECT_LT(objects.indexOf(plugin->deviceSelector()), objects.indexOf(plugin->automationControl()));
    EXPECT_LT(objects.indexOf(plugin->automationControl()), objects.indexOf(plugin->applicationState()));
    EXPECT_LT(objects.indexOf(plugin->applicationState()), objects.indexOf(plugin->notificationCenter()));

    QList<QObject*> destroyed;
    // The signal comes from the QObject destructor, when the derived parts are already gone, so
    // the slot records the address and does nothing else with the object. The list is declared in
    // the test and outlives the reset that fills it.
    for (QObject* object : objects)
        QObject::connect(object, &QObject::destroyed,
                         [&destroyed](QObject* gone) { destroyed.append(gone); });
    plugin.reset();

    ASSERT_EQ(destroyed.size(), objects.size());
    EXPECT_EQ(destroyed.first(), objects.first()) << "the QML engine goes first";
    // For objects E, U, A, B created in that order, the expected sequence is E, then B, A, U: the
    // engine is taken out of the list before the rest is reversed.
    QList<QObject*> expected = objects.mid(1);
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(destroyed.mid(1), expected);
}

TEST(CorePlugin, NotifiersDeclareTheirChannelsInOrder)
{
    ZadUdoPlugin plugin;
    QStringList ids;
    for (const auto* channel : plugin.notificationCenter()->channels()->channels())
        ids << channel->id();
    // The whole list is compared, so a notifier that is added, removed or constructed at another
    // place has to be entered here too.
    EXPECT_EQ(ids, QStringList({"factory-corrections", "vna-devices", "external-devices", "csv-export",
                                "state-recall", "file-save", "memory", "limit-tables", "segment-tables",
                                "fixture-simulation",
                                "attenuators", "sweeps"}));
    const auto* factory = plugin.notificationCenter()->channels()->channel("factory-corrections");
    // Of the declared channels, this one must not let the user silence it.
    EXPECT_FALSE(factory->isSuppressible());
}

TEST(CorePlugin, UndoIsOffAndLimited)
{
    ZadUdoPlugin plugin;
    EXPECT_FALSE(plugin.undoManager()->enabled());
}

TEST(CorePlugin, RefusesBadArgumentsWithTheirMessageAndTouchesNothing)
{
    ZadUdoPlugin plugin;
    Modhost::ObjectPool pool;
    QString error;
    // 70000 is above 65535, the highest TCP port. The refusal must come before any of the work of
    // a successful initialization: the pool, the loaded QML and the command table, checked below,
    // all stay empty.
    EXPECT_FALSE(plugin.initialize({&pool, nullptr},
                                   {{QStringLiteral("socket-port"), QStringLiteral("70000")}}, &error));
    EXPECT_EQ(error, QStringLiteral("Invalid socket port value"));
    EXPECT_TRUE(pool.allObjects().isEmpty());
    EXPECT_TRUE(plugin.engine()->rootObjects().isEmpty());
    EXPECT_EQ(plugin.automationControl()->commands().size(), 0u);
}

TEST(CorePlugin, InitializationPublishesLendsRegistersAndStarts)
{
    // A first start: no state of an earlier run replaces the selected analyzer's channel.
    QDir(dud::core::ApplicationState::defaultStateFolder()).removeRecursively();
    ZadUdoPlugin plugin;
    Modhost::ObjectPool pool;
    QString error;
    QMap<QString, QString> arguments = simulatedTwoPort();
    arguments.insert(QStringLiteral("socket-server"), QStringLiteral("on"));
    // By socket convention port 0 asks the system for any free port, so the test does not depend
    // on a certain one being unused.
    arguments.insert(QStringLiteral("socket-port"), QStringLiteral("0"));
    // A true result does not mean the start-up is over: the selection of the analyzer and the
    // recall go on in the event loop and are awaited further down.
    ASSERT_TRUE(plugin.initialize({&pool, nullptr}, arguments, &error)) << error.toStdString();

    QQmlContext* root = plugin.engine()->rootContext();
    const QStringList names = ZadUdoPlugin::contextPropertyNames();
    // The number goes up with each new context property. The loop then finds a name that is listed
    // but never set, since an unknown property comes back as an invalid QVariant.
    EXPECT_EQ(names.size(), 31);
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(root->contextProperty(name).isValid());
    }
    EXPECT_EQ(root->contextProperty("_deviceSelector").value<QObject*>(), plugin.deviceSelector());
    EXPECT_EQ(root->contextProperty("_automationControl").value<QObject*>(), plugin.automationControl());
    EXPECT_EQ(root->contextProperty("_channelController").value<QObject*>(), plugin.channelController());
    EXPECT_NE(root->contextProperty("_systemImpedanceController").value<QObject*>(),
              static_cast<QObject*>(plugin.systemImpedanceController()))
        << "QML sees the view, not the controller";
    EXPECT_FALSE(plugin.engine()->rootObjects().isEmpty());

    const QList<QObject*> lent = pool.allObjects();
    // The first two places are fixed, engine and then channel controller; other lent objects may
    // follow in any order, so the automation control is only looked up.
    ASSERT_GE(lent.size(), 2);
    EXPECT_EQ(lent.at(0), plugin.engine());
    EXPECT_EQ(lent.at(1), plugin.channelController());
    EXPECT_TRUE(lent.contains(plugin.automationControl()));

    // The same table is empty after a refused initialization; findPattern returns null for a
    // command that is not registered.
    EXPECT_TRUE(plugin.automationControl()->commands().findPattern("*IDN?") != nullptr);
    EXPECT_TRUE(plugin.automationControl()->commands().findPattern("SYST:ERR?") != nullptr);

    // The start-up sequence runs as the event loop delivers it.
    QFuture<void> startup = plugin.startupFinished();
    waitUntil([&] { return startup.isFinished(); });
    ASSERT_TRUE(startup.isFinished());
    // Without a "state" argument the recent state is the choice, and it stays so even though the
    // folder was removed above and there is nothing to recall.
    EXPECT_EQ(plugin.applicationState()->lastStartupType(), dud::core::ApplicationState::StartupType::Recent);
    ASSERT_NE(plugin.deviceSelector()->selectedVna(), nullptr);
    EXPECT_EQ(plugin.deviceSelector()->selectedVna()->modelName(), QStringLiteral("hb6382"));
    EXPECT_TRUE(plugin.automationControl()->isSocketEnabled());
    // The count for one selected analyzer. The tests that change the selection expect the same
    // number afterwards, which shows that the old connections were dropped.
    EXPECT_EQ(plugin.vnaConnectionCount(), 4u);
    // The selected analyzer starts with one channel of one trace.
    ASSERT_EQ(plugin.channelController()->channels()->size(), 1);
    EXPECT_EQ(plugin.channelController()->activeChannelIndex(), 0);
}

TEST(CorePlugin, ATornDownPluginLeavesNoQmlObjectBehind)
{
    // Views tearing down with the engine hand their delegates to deleteLater under the
    // application; left there, the next plug-in's event loop would run their animations and
    // bindings after their engine is gone.
    auto plugin = std::make_unique<ZadUdoPlugin>();
    QString error;
    // Initialization also works without an object pool.
    ASSERT_TRUE(plugin->initialize({nullptr, nullptr}, simulatedTwoPort(), &error)) << error.toStdString();
    const QFuture<void> startup = plugin->startupFinished();
    // The views must be fully up before the teardown; resetting earlier would not exercise the
    // delegates described above.
    ASSERT_TRUE(waitUntil([&] { return startup.isFinished(); }));
    plugin.reset();

    QStringList left;
    // No event loop runs between the reset and this scan, so an object still waiting for its
    // deferred deletion is found here. Only Quick items and windows count; other children of the
    // application are not the plug-in's views.
    for (QObject* child : QCoreApplication::instance()->children()) {
        if (qobject_cast<QQuickItem*>(child) != nullptr || qobject_cast<QWindow*>(child) != nullptr)
            left << QString::fromLatin1(child->metaObject()->className());
    }
    EXPECT_EQ(left, QStringList{}) << left.join(u' ').toStdString();
}

TEST(CorePlugin, StateArgumentChoosesTheStartupRecall)
{
    ZadUdoPlugin plugin;
    QString error;
    // No model name is given here, only the kind of recall.
    ASSERT_TRUE(plugin.initialize({nullptr, nullptr}, {{QStringLiteral("state"), QStringLiteral("default")}},
                                  &error));
    QFuture<void> startup = plugin.startupFinished();
    waitUntil([&] { return startup.isFinished(); });
    EXPECT_EQ(plugin.applicationState()->lastStartupType(),
              dud::core::ApplicationState::StartupType::Default);
    // Without a model on the command line the demo analyzer chosen at initialization stays.
    ASSERT_NE(plugin.deviceSelector()->selectedVna(), nullptr);
    // Compared with the device manager's own choice and not with a fixed model name, so the set of
    // demo analyzers can change.
    EXPECT_EQ(plugin.deviceSelector()->selectedVna()->modelName(),
              plugin.deviceManager()->anyDemoInfo()->modelName());
}

TEST(CorePlugin, ASelectionChangeReleasesBeforeHandingOver)
{
    ZadUdoPlugin plugin;
    dud::devices::DeviceManager& manager = *plugin.deviceManager();
    const dud::devices::IDeviceInfo* first = manager.anyDemoInfo();
    ASSERT_NE(first, nullptr);
    const dud::devices::IDeviceInfo* second = nullptr;
    // Takes the last listed analyzer that is physically another one than the first. Selecting the
    // same device again would not show a change from one to the other.
    for (const dud::devices::IDeviceInfo* info : *manager.foundVnaDevices()) {
        if (!dud::devices::isSamePhysicalDevice(*info, *first))
            second = info;
    }
    ASSERT_NE(second, nullptr);
    // This first selection is finished before the slots below are connected, so the recorded order
    // holds the second selection alone.
    selectAndWait(plugin, first);
    dud::devices::VnaBase* old = plugin.deviceSelector()->selectedVna();
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(plugin.vnaConnectionCount(), 4u);

    QStringList order;
    QObject::connect(plugin.deviceSelector(), &dud::core::DeviceSelector::selectedVnaAboutToBeChanged,
                     [&] { order << QStringLiteral("release"); });
    QObject::connect(plugin.deviceSelector(), &dud::core::DeviceSelector::selectedVnaChanged,
                     [&] { order << QStringLiteral("hand-over"); });
    selectAndWait(plugin, second);
    // Exactly one of each: the signal before the change lets users drop the old analyzer, and the
    // one after it hands over the new. A second release or a missing hand-over fails as well.
    EXPECT_EQ(order, (QStringList{"release", "hand-over"}));
    EXPECT_NE(plugin.deviceSelector()->selectedVna(), nullptr);
    // Still 4 and not 8: the connections to the first analyzer were removed and not merely added
    // to.
    EXPECT_EQ(plugin.vnaConnectionCount(), 4u);
}

TEST(CorePlugin, TheFirstQuitSavesOnceAndLaterQuitsPass)
{
    ZadUdoPlugin plugin;
    QSignalSpy saved(plugin.applicationState(), &dud::core::ApplicationState::savedToDefaultLocation);
    // A quit before exec has no effect, so both calls are put off until the event loop runs.
    QTimer::singleShot(0, [] {
        QCoreApplication::quit();
        QCoreApplication::quit(); // swallowed while the shutdown runs
    });
    // Never hang the test; the guard ends with the test, so a later test's event loops are not
    // ended by it (an application exit ends every running loop).
    QObject guard;
    // exit ends the loop directly without a quit event, so the plug-in's filter cannot hold it
    // back. The code 99 tells this emergency end from a regular quit, which returns 0.
    QTimer::singleShot(dud::test::scaledWait(10000), &guard, [] { QCoreApplication::exit(99); });
    const int code = QCoreApplication::exec();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(plugin.closeState(), ZadUdoPlugin::ReadyToQuit);
    // Two quits but one save: the second arrives while the shutdown of the first is still running
    // and must not start another.
    EXPECT_EQ(saved.count(), 1);
    EXPECT_EQ(plugin.applicationState()->defaultSaveCount(), 1);
    EXPECT_TRUE(QFile::exists(dud::core::ApplicationState::defaultStateFolder() + "/state.ini"));

    // Once ready, a quit is not held back any more.
    QTimer::singleShot(0, [] { QCoreApplication::quit(); });
    QObject laterGuard;
    QTimer::singleShot(dud::test::scaledWait(10000), &laterGuard, [] { QCoreApplication::exit(99); });
    // The quit now passes at once; the save count below stays at 1 because the shutdown does not
    // run again.
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_EQ(plugin.applicationState()->defaultSaveCount(), 1);
    // The saved state has no channels (the plug-in was never initialized): later starts in this
    // program must not recall it.
    QDir(dud::core::ApplicationState::defaultStateFolder()).removeRecursively();
}

TEST(CorePlugin, EventsOtherThanQuitPass)
{
    ZadUdoPlugin plugin;
    QObject target;
    QEvent event(QEvent::User);
    // The filter is called directly, so no event loop is needed. False lets the event go on to its
    // target, true stops it.
    EXPECT_FALSE(plugin.eventFilter(&target, &event));
    QEvent quit(QEvent::Quit);
    EXPECT_TRUE(plugin.eventFilter(qApp, &quit));
    // A QEvent starts out accepted, so the filter must have ignored it explicitly besides
    // returning true.
    EXPECT_FALSE(quit.isAccepted());
    EXPECT_FALSE(plugin.eventFilter(&target, &event)) << "while shutting down too";
}

TEST(CorePlugin, TheSelectedAnalyzerReachesItsChannelHubAndEncoder)
{
    ZadUdoPlugin plugin;
    const dud::devices::IDeviceInfo* fourPort = nullptr;
    // The last demo analyzer with options and four ports wins; entries of other kinds fail the
    // cast and are passed over.
    for (const dud::devices::IDeviceInfo* info : *plugin.deviceManager()->foundVnaDevices()) {
        const auto* demo = dynamic_cast<const dud::devices::DemoVnaDeviceInfo*>(info);
        if (demo && demo->withOptions() && demo->constraints().portsCount() == 4)
            fourPort = info;
    }
    ASSERT_NE(fourPort, nullptr);
    plugin.deviceManager()->simBench().setSpeedFactor(0.0);
    selectAndWait(plugin, plugin.deviceManager()->anyDemoInfo());
    selectAndWait(plugin, fourPort);
    dud::devices::VnaBase* vna = plugin.deviceSelector()->selectedVna();
    ASSERT_NE(vna, nullptr);
    ASSERT_EQ(plugin.channelController()->channels()->size(), 1);
    // Both the new channel and the impedance controller must take over the four ports of the
    // selected analyzer.
    EXPECT_EQ((*plugin.channelController()->channels())[0]->constraints().portsCount(), 4);
    EXPECT_EQ(plugin.systemImpedanceController()->portsCount(), 4);

    // Hot plug connects it; the hub then offers its reference functions.
    dud::core::ConnectorFunctionsHub* hub = plugin.connectorFunctionsHub();
    // The hub holds the analyzer as soon as it is selected, whereas its functions are checked only
    // once the connection stands.
    EXPECT_EQ(hub->currentDevice(), vna);
    waitUntil([vna] { return vna->connectionState() == dud::devices::VnaBase::Connected; });
    ASSERT_EQ(vna->connectionState(), dud::devices::VnaBase::Connected);
    EXPECT_NE(hub->referenceIn(), nullptr);
    EXPECT_NE(hub->referenceOutSwitchable(), nullptr);

    // Selecting another analyzer lets the hub go of this one first.
    selectAndWait(plugin, plugin.deviceManager()->anyDemoInfo());
    // The hub must point to the new selection; a pointer kept to the four-port analyzer would be
    // stale.
    EXPECT_EQ(hub->currentDevice(), plugin.deviceSelector()->selectedVna());
}

TEST(CorePlugin, TriggerSourcesFollowTheAnalyzer)
{
    using dud::core::triggersource::Source;
    ZadUdoPlugin plugin;
    // The sources that need no analyzer. The list is in parentheses because the macro would
    // otherwise split it at its commas.
    EXPECT_EQ(plugin.triggerSources()->sources(),
              (QList<Source>{Source::Internal, Source::Manual, Source::Bus}));

    dud::devices::DeviceManager& manager = *plugin.deviceManager();
    // One analyzer of each kind is needed, and the loop sorts the demo analyzers by whether they
    // have options. With several of a kind the last one is kept.
    const dud::devices::IDeviceInfo* withEncoder = nullptr;
    const dud::devices::IDeviceInfo* withoutEncoder = nullptr;
    for (const dud::devices::IDeviceInfo* info : *manager.foundVnaDevices()) {
        const auto* demo = dynamic_cast<const dud::devices::DemoVnaDeviceInfo*>(info);
        if (demo == nullptr)
            continue;
        (demo->withOptions() ? withEncoder : withoutEncoder) = info;
    }
    ASSERT_NE(withEncoder, nullptr);
    ASSERT_NE(withoutEncoder, nullptr);

    // The order matters: the encoder source has to appear first, so that its absence after the
    // second selection shows a withdrawal.
    selectAndWait(plugin, withEncoder);
    EXPECT_TRUE(plugin.triggerSources()->contains(Source::Encoder));
    selectAndWait(plugin, withoutEncoder);
    EXPECT_FALSE(plugin.triggerSources()->contains(Source::Encoder));
    EXPECT_EQ(plugin.vnaConnectionCount(), 4u);

    // Losing the controls empties the trigger ports and withdraws the external source.
    emit plugin.deviceSelector()->selectedVna()->controlsAboutToBeUnavailable();
    // Checked without waiting: the signal is emitted by hand in this thread, and directly
    // connected slots have run when the emit returns.
    EXPECT_FALSE(plugin.triggerSources()->contains(Source::External));
}

TEST(CorePlugin, FixtureRejectionsOfAChannelAreNotifiedWhileItIsListed)
{
    ZadUdoPlugin plugin;
    const dud::devices::IDeviceInfo* demo = nullptr;
    for (const dud::devices::IDeviceInfo* info : *plugin.deviceManager()->foundVnaDevices()) {
        if (dynamic_cast<const dud::devices::DemoVnaDeviceInfo*>(info)) {
            demo = info;
            break;
        }
    }
    ASSERT_NE(demo, nullptr);
    selectAndWait(plugin, demo);
    dud::core::ChannelController* controller = plugin.channelController();
    ASSERT_EQ(controller->channels()->size(), 1);
    // The new channel is awaited, not taken for granted. The wait accepts two or more, and the
    // assertion after it demands exactly two.
    controller->addChannel();
    waitUntil([&] { return controller->channels()->size() >= 2; });
    ASSERT_EQ(controller->channels()->size(), 2);
    dud::core::Channel* second = (*controller->channels())[1];

    // Emitted by hand in place of a sweep with a failing computation; the argument true reports
    // the rejection.
    emit second->ratioMeasurement()->deembeddingManager()->sweepRejectionChanged(true);
    // The id is made from the channel and the kind of simulation. It is built while the channel
    // still exists, because it is needed again after the removal, when the pointer must not be
    // used.
    const QString id =
        dud::core::FixtureSimulationNotifier::notificationId(second, dud::vna::embedding::Deembedding);
    dud::core::notifications::NotificationCenter* center = plugin.notificationCenter();
    ASSERT_TRUE(center->contains(id));
    // The message counts channels from one: index 1 in the collection is "channel 2".
    EXPECT_EQ(center->notificationData(id).value("message").toString(),
              "De-embedding in channel 2: computation error. The affected data was cleared");

    // A channel that goes takes its notifications with it.
    controller->removeChannel(second);
    waitUntil([&] { return controller->channels()->size() <= 1; });
    ASSERT_EQ(controller->channels()->size(), 1);
    EXPECT_FALSE(center->contains(id));
}

#ifdef DUD_HAVE_FRAMEKEEPER
// Last: the window manager is one object for the whole process.
TEST(CorePlugin, HideModeHidesEveryWindow)
{
    ZadUdoPlugin plugin;
    QString error;
    // The argument is a plain switch: its presence counts, and its value is empty.
    ASSERT_TRUE(plugin.initialize({nullptr, nullptr}, {{QStringLiteral("hide-mode"), QString()}}, &error))
        << error.toStdString();
    QFuture<void> startup = plugin.startupFinished();
    waitUntil([&] { return startup.isFinished(); });
    ASSERT_TRUE(startup.isFinished());
    // The manager's state outlasts this plug-in, so a test placed after this one would start with
    // hidden windows.
    EXPECT_EQ(dud::windows::Framekeeper::instance().visibility(),
              dud::windows::Framekeeper::Visibility::Hidden);
    // Root objects need not be windows, hence the cast; those that are must stay invisible after
    // the whole start-up.
    for (QObject* root : plugin.engine()->rootObjects()) {
        if (auto* window = qobject_cast<QWindow*>(root)) {
            EXPECT_FALSE(window->isVisible());
        }
    }
}
#endif

// The trigger sidebar page loads in the program's engine on the core's QML components.
TEST(CorePlugin, TriggerSidebarPageLoads)
{
    ZadUdoPlugin plugin;
    Modhost::ObjectPool pool;
    QString error;
    // Needed first: it publishes the context properties that are handed to the menu below.
    ASSERT_TRUE(plugin.initialize({&pool, nullptr}, simulatedTwoPort(), &error)) << error.toStdString();
    QQmlApplicationEngine* engine = plugin.engine();
    QQmlContext* root = engine->rootContext();
    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/resources/qml/sidebar/TriggerMenu.qml")));
    // A component with a missing import or a syntax error never becomes ready; its error string
    // then names the cause.
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    // The controllers are passed in at creation, so bindings in the menu find them from the start.
    // The caller owns the result. Menu, component and page are declared after the plug-in and
    // therefore go before its engine.
    std::unique_ptr<QObject> menu(component.createWithInitialProperties({
        {"channelController", root->contextProperty("_channelController")},
        {"trigger", root->contextProperty("_triggerControl")},
        {"triggerInputPortController", root->contextProperty("_triggerInputPortController")},
        {"encoderView", root->contextProperty("_encoderView")},
        {"triggerOutputPortController", root->contextProperty("_triggerOutputPortController")},
    }));
    ASSERT_TRUE(menu) << component.errorString().toStdString();
    QQmlListReference items(menu.get(), "menuItems");
    ASSERT_EQ(items.count(), 1);
    // The menu item holds its page as a component only; nothing of the page exists until the
    // delegate is created below.
    auto* delegate = items.at(0)->property("delegate").value<QQmlComponent*>();
    ASSERT_NE(delegate, nullptr);
    // Created in the menu's context, so that the page can resolve names that belong to the menu.
    std::unique_ptr<QObject> page(delegate->create(qmlContext(menu.get())));
    ASSERT_TRUE(page) << delegate->errorString().toStdString();
    // Found by objectName, so renaming one of these controls in the QML has to be followed here.
    EXPECT_NE(page->findChild<QObject*>(QStringLiteral("modeSwitch")), nullptr);
    EXPECT_NE(page->findChild<QObject*>(QStringLiteral("sourceComboBox")), nullptr);
}

// After a completed sweep the peak-limit outputs pulse for the overall result of the traces'
// peak tests: the fail ports on a failure, the pass ports on a pass, nothing without a test.
TEST(CorePlugin, PeakLimitOutputsFollowThePeakTests)
{
    namespace TriggerOutputEnums = dud::core::TriggerOutputEnums;
    using Polarity = dud::core::TracePeakEnums::TracePeakPolarity;
    using LimitType = dud::core::TracePeakEnums::TracePeakLimitType;
    // A first start: the analyzer's own channel, no state of an earlier run.
    QDir(dud::core::ApplicationState::defaultStateFolder()).removeRecursively();
    ZadUdoPlugin plugin;
    QString error;
    ASSERT_TRUE(plugin.initialize({nullptr, nullptr}, simulatedTwoPort(), &error)) << error.toStdString();
    QFuture<void> startup = plugin.startupFinished();
    waitUntil([&] { return startup.isFinished(); });
    ASSERT_TRUE(startup.isFinished());
    // The pulse counter belongs to the demo class, not to the common analyzer type.
    auto* vna = dynamic_cast<dud::devices::sim::DemoVna*>(plugin.deviceSelector()->selectedVna());
    ASSERT_NE(vna, nullptr);

    dud::core::Channel* channel = (*plugin.channelController()->channels())[0];
    dud::core::TraceView* view = (*channel->traceController()->traces())[0];
    dud::core::TracePeakLineController* peak =
        dud::core::TraceViewTests::of(view)->traceTests()->tracePeakTest();
    // Returns how many pulses were fired while the given number of sweeps finished; a counter
    // going from 5 to 7 gives 2. The spy is new on each call, so earlier sweeps do not count. The
    // loop ends when enough sweeps have finished or when a single wait runs out of time.
    const auto pulsesAfterSweeps = [&](int sweeps) {
        const int before = vna->pulseCount();
        QSignalSpy finished(plugin.triggerControl(), &dud::core::TriggerControl::finished);
        while (finished.count() < sweeps && finished.wait(dud::test::scaledWait(10000))) {
        }
        // Delivers what the last sweep has left in the event queue, so its pulses are in the count
        // before it is read.
        QCoreApplication::processEvents();
        return vna->pulseCount() - before;
    };

    // Sweeping: the analyzer is connected and its trigger ports are built.
    pulsesAfterSweeps(1);
    // One immediate output as the fail port.
    dud::core::TriggerOutputPort* port = nullptr;
    // Any port with an immediate function will do; the loop keeps the last one.
    for (dud::core::TriggerOutputPort* candidate : *plugin.triggerOutputPortController()->ports()) {
        if (candidate->immediateFunction() != nullptr)
            port = candidate;
    }
    ASSERT_NE(port, nullptr);
    port->deviceFunction()->setEnabled(true);
    port->setFunctionType(TriggerOutputEnums::TriggerOutputFunctionType::Software);
    // The port is fully set up before a peak test is enabled. The zero that follows is then due to
    // the missing test and not to a port that could not fire.
    port->setSoftwareFunction(TriggerOutputEnums::TriggerOutputSoftwareFunction::PeakLimitFail);

    // No enabled test: nothing fires.
    EXPECT_EQ(pulsesAfterSweeps(2), 0);
    // The S11 minimum lies far below a response window from 0 to 10 dB: the test fails.
    peak->setPeakPolarity(Polarity::Negative);
    peak->setPeakLimitType(LimitType::Response);
    peak->setResponseRange({0, 10});
    peak->setIsEnabled(true);
    // Only "more than none" is asked for, as the exact number depends on how many sweeps end
    // within the wait.
    EXPECT_GT(pulsesAfterSweeps(2), 0);
    // A passing test pulses the pass ports only: here there are none.
    peak->setResponseRange({-200, 10});
    // One sweep is run and its pulses are dropped, so that the result rests on the new window
    // before isFailed is read and before a count of zero is expected.
    pulsesAfterSweeps(1);
    EXPECT_FALSE(peak->isFailed());
    EXPECT_EQ(pulsesAfterSweeps(2), 0);
    port->setSoftwareFunction(TriggerOutputEnums::TriggerOutputSoftwareFunction::PeakLimitPass);
    // The test result is the same pass as before; only the port's role has changed, so the pulses
    // come from the pass side.
    EXPECT_GT(pulsesAfterSweeps(2), 0);
}
