// A trigger control over the simulated analyzer, with the three software-side sources.
#pragma once

#include "fake_triggerable.h"

#include <dud/core/trigger/triggercontrol.h>
#include <dud/core/trigger/triggerinputportcontroller.h>
#include <dud/core/trigger/triggeroutputportcontroller.h>
#include <dud/core/trigger/triggersourcecontainer.h>
#include <dud/devices/devicemanager.h>
#include <dud/devices/sim/simbench.h>
#include <dud/devices/vnabase.h>

#include <gtest/gtest.h>

#include <vector>

namespace dud::core::test {

// Each test gets a fresh fixture, so sources, events and triggerables start empty.
class ControlFixture : public ::testing::Test
{
protected:
    using Source = triggersource::Source;
    using State = TriggerControl::State;
    using Status = TriggerControl::FinishStatus;

    void SetUp() override
    {
        manager.simBench().setSpeedFactor(0.0);
        vna = manager.createVna(*manager.anyDemoInfo());
        vna->connectDevice();
        // The wait turns the event loop until the connection is up. On a timeout SetUp ends here
        // with control still null; GoogleTest then skips the test body but still runs TearDown.
        ASSERT_TRUE(waitFor([&] { return vna->connectionState() == devices::VnaBase::Connected; }));
        pool.setVna(vna.get());
        control = std::make_unique<TriggerControl>(&sources, &inputController, &outputController);
        // This lambda and the next write to events through the fixture, so the control must be
        // gone before events is destroyed.
        QObject::connect(control.get(), &TriggerControl::triggered, [this] { events.push_back(-1); });
        QObject::connect(control.get(), &TriggerControl::finished,
                         [this](Status status) { events.push_back(static_cast<int>(status)); });
        // Added after the control was built on the list, which is empty at that moment. The rows
        // are 0 for Internal, 1 for Manual and 2 for Bus.
        sources.add(Source::Internal);
        sources.add(Source::Manual);
        sources.add(Source::Bus);
    }

    void TearDown() override
    {
        // The control goes first, while the triggerables it was given by raw pointer still exist.
        // Plain member destruction would do the reverse, as triggerables is declared after
        // control.
        control.reset();
        triggerables.clear();
    }

    // Starts `local` on the pool with `t` alone under `source` (triggered where the source waits for one)
    // and waits until `t` sweeps; `ends` collects the end statuses of its batches.
    void startSweeping(TriggerControl& local, FakeTriggerable& t, Source source, std::vector<int>& ends)
    {
        // Connected before the start so that an early end is recorded too. The vector is held by
        // reference and must outlive the last finished() of the control.
        QObject::connect(&local, &TriggerControl::finished,
                         [&ends](Status status) { ends.push_back(static_cast<int>(status)); });
        local.requestSource(source);
        local.requestAppend(&t);
        local.initialize(&pool);
        if (!triggersource::isFreeRunning(source))
            local.trigger(source);
        // A timeout leaves only this helper, not the calling test, though the test is still marked
        // as failed.
        ASSERT_TRUE(waitFor([&] { return t.sweeping; }));
    }

    // The fixture owns the object. The returned pointer stays valid when the vector grows, because
    // only the unique_ptr moves.
    FakeTriggerable* add(FakeTriggerable::Behaviour behaviour = FakeTriggerable::Behaviour::Queued,
                         Triggerable::Mode mode = Triggerable::Mode::Continuous)
    {
        triggerables.push_back(std::make_unique<FakeTriggerable>(behaviour));
        FakeTriggerable* t = triggerables.back().get();
        // Set before the append, so the control meets the object already in its final mode.
        t->requestSetMode(mode);
        control->requestAppend(t);
        return t;
    }

    int finishedCount(Status status) const
    {
        return static_cast<int>(std::count(events.begin(), events.end(), static_cast<int>(status)));
    }
    int triggeredCount() const { return static_cast<int>(std::count(events.begin(), events.end(), -1)); }

    // Returns false when the future is still open after the default wait of 5000 ms. A true result
    // says that it ended, not how.
    template <class F>
    bool settle(F&& future)
    {
        return waitFor([&] { return future.isFinished(); });
    }

    // The declaration order matters, since members are destroyed in reverse: the pool goes before
    // the analyzer it points to, the analyzer before its manager, and the port controllers before
    // their collections.
    devices::DeviceManager manager;
    std::unique_ptr<devices::VnaBase> vna;
    devices::DevicePool pool;
    TriggerSourceContainer sources;
    TriggerInputPortCollection inputs;
    TriggerInputPortController inputController{&inputs};
    TriggerOutputPortCollection outputs;
    TriggerOutputPortController outputController{&outputs, nullptr};
    std::unique_ptr<TriggerControl> control;
    std::vector<std::unique_ptr<FakeTriggerable>> triggerables;
    // -1 for triggered(), else the finish status.
    std::vector<int> events;
};

} // namespace dud::core::test
