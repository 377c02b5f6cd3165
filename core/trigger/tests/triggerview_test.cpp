/*
 * Exercises what lies between the trigger control and a user interface: the mapping between core
 * and view sources, the source container and its list model, the control's view and the sweep
 * timer. The plain tests check values and signal counts directly. The fixture tests choose a
 * source, add fake triggerables and then initialize the control with the pool, after which batches
 * run and the test waits for their effect. The timer's throttling is tested apart from real
 * batches, by emitting the control's signals by hand.
 */
#include "control_fixture.h"

#include <dud/core/trigger/sweeptimer.h>
#include <dud/core/trigger/triggercontrolview.h>
#include <dud/core/trigger/triggersourcemodelview.h>

#include <QSignalSpy>

namespace {

using namespace dud;
using namespace dud::core;
using namespace dud::core::test;
using ViewSource = triggersourceview::Source;
using CoreSource = triggersource::Source;

TEST(TriggerSources, Conversions)
{
    const std::vector<std::pair<CoreSource, ViewSource>> toView = {
        {CoreSource::External, ViewSource::External}, {CoreSource::Internal, ViewSource::Internal},
        {CoreSource::Bus, ViewSource::Bus},           {CoreSource::Manual, ViewSource::Manual},
        {CoreSource::Encoder, ViewSource::Encoder},   {CoreSource::None, ViewSource::Internal},
        {static_cast<CoreSource>(42), ViewSource::Internal},
    };
    // None and the unknown value 42 both have to come out as Internal, so the way back is checked
    // separately below.
    for (const auto& [core, view] : toView) {
        SCOPED_TRACE(static_cast<int>(core));
        EXPECT_EQ(toViewSource(core), view);
    }
    // The two enums run in parallel, one apart: view 0 pairs with core 1, view 4 with core 5.
    // Inserting or reordering an enumerator on one side breaks this.
    for (int v = 0; v <= 4; ++v)
        EXPECT_EQ(toCoreSource(static_cast<ViewSource>(v)), static_cast<CoreSource>(v + 1));
    // -1 and 5 lie just outside the range at either end.
    for (int v : {-1, 5, 100})
        EXPECT_EQ(toCoreSource(static_cast<ViewSource>(v)), CoreSource::Internal);
}

TEST(TriggerSources, ContainerSignalsOnlyRealChanges)
{
    TriggerSourceContainer container;
    QSignalSpy aboutToAdd(&container, &TriggerSourceContainer::sourceAboutToBeAdded);
    QSignalSpy added(&container, &TriggerSourceContainer::sourceAdded);
    QSignalSpy removed(&container, &TriggerSourceContainer::sourceRemoved);
    container.add(CoreSource::Internal);
    container.add(CoreSource::Manual);
    // A duplicate add and the removal of an absent source must both stay silent: three adds give
    // two signals, one removal gives none.
    container.add(CoreSource::Internal);
    container.remove(CoreSource::Bus);
    EXPECT_EQ(aboutToAdd.count(), 2);
    EXPECT_EQ(added.count(), 2);
    EXPECT_EQ(removed.count(), 0);
    // Positions 0 and 1 are filled, so -1 and 2 are the nearest invalid ones; they yield None.
    EXPECT_EQ(container.at(-1), CoreSource::None);
    EXPECT_EQ(container.at(2), CoreSource::None);
    EXPECT_EQ(container.at(1), CoreSource::Manual);
    container.remove(CoreSource::Internal);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(container.sources(), QList<CoreSource>{CoreSource::Manual});
}

TEST(TriggerSources, ModelFollowsTheContainer)
{
    TriggerSourceContainer container;
    TriggerSourceModelView model(&container);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    for (auto s : {CoreSource::Internal, CoreSource::Manual, CoreSource::Bus, CoreSource::External})
        container.add(s);
    // The model resets as a whole for a change in the container, so four adds mean four resets.
    EXPECT_EQ(resets.count(), 4);
    ASSERT_EQ(model.rowCount(), 4);
    const QStringList names = {"Internal", "Manual", "Bus", "External"};
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(model.data(model.index(row), TriggerSourceModelView::Name).toString(), names[row]);
        EXPECT_EQ(model.data(model.index(row), TriggerSourceModelView::Value).value<ViewSource>(),
                  toViewSource(container.at(row)));
    }
    EXPECT_FALSE(model.data(model.index(0), Qt::DisplayRole).isValid());
    // Roles start one past Qt::UserRole, which is 256.
    EXPECT_EQ(model.roleNames().value(257), "name");
    EXPECT_EQ(model.roleNames().value(258), "value");
    EXPECT_EQ(model.indexOf(ViewSource::Bus), 2);
    EXPECT_EQ(model.indexOf(ViewSource::Encoder), -1);
    container.remove(CoreSource::Manual);
    EXPECT_EQ(resets.count(), 5);
    // With Manual gone from row 1, Bus moves up from row 2.
    EXPECT_EQ(model.data(model.index(1), TriggerSourceModelView::Name).toString(), "Bus");
}

using TriggerViewTest = ControlFixture;

TEST_F(TriggerViewTest, SourceAndScopeThroughTheView)
{
    TriggerControlView view(control.get());
    QSignalSpy sourceSpy(&view, &TriggerControlView::sourceChanged);
    QSignalSpy scopeSpy(&view, &TriggerControlView::scopeChanged);
    EXPECT_EQ(view.source(), ViewSource::Internal);
    EXPECT_EQ(view.availableSources()->rowCount(), 3);

    // Writes through the property system, so the property's name and its type are tested along
    // with the setter.
    view.setProperty("source", QVariant::fromValue(ViewSource::Manual));
    EXPECT_EQ(control->source(), CoreSource::Manual);
    EXPECT_EQ(sourceSpy.count(), 1);
    // Outside 0 to 4: Internal.
    view.setSource(static_cast<ViewSource>(9));
    EXPECT_EQ(control->source(), CoreSource::Internal);
    // Not offered: nothing changes.
    view.setSource(ViewSource::Encoder);
    EXPECT_EQ(control->source(), CoreSource::Internal);
    // One signal for Manual and one for the fallback to Internal; the refused Encoder adds none.
    EXPECT_EQ(sourceSpy.count(), 2);

    EXPECT_EQ(view.scope(), TriggerControlView::Scope::AllChannels);
    view.setScope(TriggerControlView::Scope::ActiveChannel);
    EXPECT_EQ(control->scope(), TriggerControl::Scope::ActiveChannel);
    // 7 is no valid scope and falls back to AllChannels, which is a real change here and gives the
    // second signal.
    view.setScope(static_cast<TriggerControlView::Scope>(7));
    EXPECT_EQ(control->scope(), TriggerControl::Scope::AllChannels);
    EXPECT_EQ(scopeSpy.count(), 2);

    // The control's None reads as Internal.
    TriggerSourceContainer empty;
    TriggerControl bare(&empty, &inputController, &outputController);
    TriggerControlView bareView(&bare);
    EXPECT_EQ(bareView.source(), ViewSource::Internal);
}

TEST_F(TriggerViewTest, WritingTheCurrentValueQueuesNothing)
{
    control->requestSource(CoreSource::Manual);
    TriggerControlView view(control.get());
    // This triggerable stays busy until the test calls complete(), which keeps the batch running
    // while the setters are called.
    auto* t = add(FakeTriggerable::Behaviour::Manual);
    control->initialize(&pool);
    view.trigger(ViewSource::Manual);
    ASSERT_TRUE(waitFor([&] { return t->triggers == 1; }));
    // A queued change would clear the batch after the running sweep; the same values do not.
    view.setSource(ViewSource::Manual);
    view.setScope(TriggerControlView::Scope::AllChannels);
    t->complete();
    ASSERT_TRUE(waitFor([&] { return finishedCount(Status::Completed) == 1; }));
    // An unwanted second batch would start late, so it gets time to show up before the count is
    // checked.
    spin(30);
    EXPECT_EQ(t->triggers, 1);
    EXPECT_FALSE(control->isRunning());
}

TEST_F(TriggerViewTest, TriggerFromAnotherSourceAndRestart)
{
    control->requestSource(CoreSource::Bus);
    TriggerControlView view(control.get());
    auto* t = add(FakeTriggerable::Behaviour::Manual);
    control->initialize(&pool);
    view.trigger(ViewSource::Manual);
    // The current source is Bus, so a Manual trigger must be ignored; the spin gives a wrong one
    // time to arrive.
    spin(30);
    EXPECT_EQ(t->triggers, 0);
    view.trigger(ViewSource::Bus);
    ASSERT_TRUE(waitFor([&] { return t->triggers == 1; }));
    // Called by name, so restart must stay known to the meta-object system.
    QMetaObject::invokeMethod(&view, "restart");
    ASSERT_TRUE(waitFor([&] { return finishedCount(Status::Interrupted) == 1; }));
    EXPECT_EQ(t->interrupts, 1);
}

TEST_F(TriggerViewTest, SweepTimerNotifiesAtMostOncePerInterval)
{
    SweepTimer timer(control.get());
    EXPECT_EQ(timer.elapsedMilliseconds(), 0);
    EXPECT_EQ(timer.notificationInterval(), 250);
    QSignalSpy spy(&timer, &SweepTimer::elapsedMillisecondsChanged);

    // One batch: one notification, and the timer stops at the following tick.
    emit control->triggered();
    emit control->finished(Status::Completed);
    // The first notification comes during the emit itself, without waiting for a tick.
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(timer.isThrottling());
    ASSERT_TRUE(waitFor([&] { return !timer.isThrottling(); }, 3000));
    EXPECT_EQ(spy.count(), 1);
    // Both signals were emitted back to back, so 0 ms is a valid measurement.
    EXPECT_GE(timer.elapsedMilliseconds(), 0);

    // A burst: the first at once, the rest once at the next tick.
    spy.clear();
    for (int i = 0; i < 5; ++i) {
        emit control->triggered();
        emit control->finished(i % 2 ? Status::Interrupted : Status::Completed);
    }
    EXPECT_EQ(spy.count(), 1);
    ASSERT_TRUE(waitFor([&] { return spy.count() == 2; }, 3000));
    // The tick that notified keeps the throttle on for one more interval; the next tick finds
    // nothing new and ends it.
    ASSERT_TRUE(waitFor([&] { return !timer.isThrottling(); }, 3000));
    EXPECT_EQ(spy.count(), 2);
}

TEST_F(TriggerViewTest, SweepTimerMeasuresRealBatches)
{
    SweepTimer timer(control.get());
    QSignalSpy spy(&timer, &SweepTimer::elapsedMillisecondsChanged);
    add(FakeTriggerable::Behaviour::Queued);
    control->initialize(&pool);
    // Batches follow one another without further triggers, so the count may pass 20 before it is
    // read.
    ASSERT_TRUE(waitFor([&] { return finishedCount(Status::Completed) >= 20; }));
    // Many batches, few notifications.
    EXPECT_LT(spy.count(), finishedCount(Status::Completed));
    EXPECT_GE(spy.count(), 1);
}

} // namespace
