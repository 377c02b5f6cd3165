// The state machine of the device objects: handlers, events, interruption, stopping, synchronous calls,
// and taking and releasing devices.
#include "devicemanager_fixture.h"

#include <sdk/errorcategories.h>

using namespace sdk;
using namespace sdk::testing;

namespace {

// NoHandler has no handler registered in Machine's constructor. Entering it leaves the machine
// idle, with nothing to interrupt.
enum class S : std::uint32_t
{
    A = 0,
    B = 1,
    NoHandler = 2
};
// Each value is its own bit, so several pending events fit in one 16-bit mask and are tested with
// &. Again has no branch in processEvents and falls through to the last one, which sets the
// current state once more.
enum class E : std::uint16_t
{
    ToA = 1,
    ToB = 2,
    ToIdle = 4,
    Again = 8
};

// The handlers run on the machine's thread, and the tests drive them from another. The public
// helpers therefore reach the state and the events only through invoke, while the counters and
// switches are atomics that the tests read and set directly.
class Machine : public CoroStateMachine<S, E>
{
public:
    Machine()
    {
        registerHandler(S::A, [this] { return handlerA(); });
        registerHandler(S::B, [this] { return handlerB(); });
        // Both handlers are registered by now, so A has one as soon as the machine enters it.
        invoke([this] { setState(S::A); });
    }
    // Stopping has to happen here and not in the base destructor: by then the counters that the
    // handlers and overrides use would already be destroyed.
    ~Machine() override { stop(); }

    void post(E event)
    {
        invoke([this, event] { postEvent(std::uint16_t(event)); });
    }
    void add(E event)
    {
        invoke([this, event] { addPendingEvents(std::uint16_t(event)); });
    }
    std::uint16_t pending()
    {
        return invoke([this] { return pendingEvents(); });
    }
    S current()
    {
        return invoke([this] { return state(); });
    }

    std::atomic<int> runsA{0};
    std::atomic<int> runsB{0};
    std::atomic<int> stateChanges{0};
    std::atomic<int> shutdowns{0};
    // Set this before posting ToB, because handlerB looks at it once per run.
    std::atomic<bool> critical{false};
    std::atomic<bool> criticalDone{false};
    std::atomic<bool> throwInB{false};
    std::atomic<bool> inlineCallOk{false};

protected:
    void processEvents() override
    {
        // Taking the events also clears them: after ToIdle has been handled, a later ToB is the
        // only bit that pending() reports.
        const auto events = takePendingEvents();
        // The order of the branches is a priority of B over A over NoHandler. With ToA and ToB
        // both pending the mask is 3 and B wins; ToA is then lost, since the whole mask has been
        // taken.
        if (events & std::uint16_t(E::ToB))
            setState(S::B);
        else if (events & std::uint16_t(E::ToA))
            setState(S::A);
        else if (events & std::uint16_t(E::ToIdle))
            setState(S::NoHandler);
        else
            setState(state());
    }
    // Setting the state the machine is already in does not come through here, so this counts real
    // changes and not handler runs.
    void onStateChanged(S) override { ++stateChanges; }
    asio::awaitable<void> shutdown() override
    {
        // Counted before the base class does its part, which still has to be awaited for the
        // shutdown to be complete.
        ++shutdowns;
        co_await CoroStateMachine::shutdown();
    }

private:
    asio::awaitable<void> handlerA()
    {
        ++runsA;
        // A synchronous call from inside a handler runs inline.
        inlineCallOk = invoke([] { return true; });
        // A handler that returns with no event pending is started again, so without this wait A
        // would run over and over.
        co_await waitUntilCancelled();
    }
    asio::awaitable<void> handlerB()
    {
        // With this off, a co_await in a cancelled coroutine does not throw by itself, so the code
        // after the timer wait is still reached.
        co_await asio::this_coro::throw_if_cancelled(false);
        ++runsB;
        // The exchange clears the switch, so one run throws and the next goes on to the wait
        // below.
        if (throwInB.exchange(false))
            throw std::runtime_error("handler broke");
        if (critical) {
            // From here a stop or an event is deferred instead of cancelling the timer wait, until
            // the flag is set back.
            setInterruptible(false);
            asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(100));
            std::error_code error;
            co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, error));
            criticalDone = true;
            setInterruptible(true);
            // A request deferred during the step is picked up here, after interruption is allowed
            // again. Returning lets the machine act on it; otherwise the handler would park in the
            // wait below with the request already behind it.
            if (takeDeferredRequest())
                co_return;
        }
        co_await waitUntilCancelled();
    }
};

TEST(StateMachine, EventsChooseTheNextStateAndReRunTheCurrentOne)
{
    Machine machine;
    ASSERT_TRUE(eventually([&] { return machine.runsA == 1; }));
    EXPECT_TRUE(machine.inlineCallOk);
    machine.post(E::Again);
    ASSERT_TRUE(eventually([&] { return machine.runsA == 2; }));
    EXPECT_EQ(machine.stateChanges, 0); // the same state again: no change reported
    machine.post(E::ToB);
    ASSERT_TRUE(eventually([&] { return machine.runsB == 1; }));
    EXPECT_EQ(machine.current(), S::B);
    EXPECT_EQ(machine.stateChanges, 1);
}

TEST(StateMachine, StateWithoutHandlerIdlesAndKeepsPendingEvents)
{
    Machine machine;
    ASSERT_TRUE(eventually([&] { return machine.runsA == 1; }));
    machine.post(E::ToIdle);
    ASSERT_TRUE(eventually([&] { return machine.current() == S::NoHandler; }));
    // Without a handler the machine does not process events, so the bit stays in the mask and
    // pending() gives 2.
    machine.post(E::ToB);
    // Time itself under test: the event stays pending meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(machine.current(), S::NoHandler);
    EXPECT_EQ(machine.pending(), std::uint16_t(E::ToB));
    EXPECT_EQ(machine.runsB, 0);
}

TEST(StateMachine, StopWaitsForACriticalStepAndShutsDownOnce)
{
    Machine machine;
    machine.critical = true;
    machine.post(E::ToB);
    ASSERT_TRUE(eventually([&] { return machine.runsB == 1; }));
    // criticalDone is set only after the 100 ms timer wait, so finding it true once stop has
    // returned shows that stop waited for the step.
    machine.stop();
    EXPECT_TRUE(machine.criticalDone);
    EXPECT_EQ(machine.shutdowns, 1);
    machine.stop(); // a second stop returns at once
    EXPECT_EQ(machine.shutdowns, 1);
}

// Finished, the machine has run its shutdown once, and its thread still takes synchronous calls (a device
// object lets its device go then) without starting any handler; stop then ends the thread.
TEST(StateMachine, FinishShutsDownOnceAndCallsReachTheMachineUntilStop)
{
    Machine machine;
    machine.critical = true;
    machine.post(E::ToB);
    ASSERT_TRUE(eventually([&] { return machine.runsB == 1; }));
    machine.finish();
    EXPECT_TRUE(machine.criticalDone);
    EXPECT_EQ(machine.shutdowns, 1);
    // The post is accepted but starts nothing: the state stays B, and runsA stays at the 1 from
    // construction.
    machine.post(E::ToA);
    EXPECT_EQ(machine.current(), S::B);
    EXPECT_EQ(machine.runsA, 1);
    machine.finish(); // the same end: it has run already
    machine.stop();
    EXPECT_EQ(machine.shutdowns, 1);
    EXPECT_THROW(machine.current(), std::system_error);
}

TEST(StateMachine, StopOfAnIdleMachineShutsDown)
{
    Machine machine;
    machine.post(E::ToIdle);
    ASSERT_TRUE(eventually([&] { return machine.current() == S::NoHandler; }));
    machine.stop();
    EXPECT_EQ(machine.shutdowns, 1);
}

TEST(StateMachine, StopOnTheMachineThreadAndCallsIntoAStoppedMachineFail)
{
    Machine machine;
    // The lambda runs on the machine's own thread, where stop would have to wait for itself. The
    // code is handed back through invoke so that the check is made on the test's thread.
    const std::error_code onOwnThread = machine.invoke([&] {
        try {
            machine.stop();
        } catch (const std::system_error& e) {
            return e.code();
        }
        return std::error_code{};
    });
    EXPECT_EQ(onOwnThread, std::errc::resource_deadlock_would_occur);
    // The refused stop has not ended the machine, so it can still be stopped from outside.
    machine.stop();
    try {
        machine.current();
        // Without this line a call that returns normally would pass unnoticed, as the check sits
        // in the catch block.
        ADD_FAILURE() << "a call into a stopped machine returned";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), makeGeneralErrorCode(6));
    }
}

TEST(StateMachine, HandlerExceptionIsLoggedAndEventsGoOn)
{
    Machine machine;
    machine.throwInB = true;
    ::testing::internal::CaptureStderr();
    machine.post(E::ToB);
    // The exception ends B like a normal end; with no event pending, B runs again.
    ASSERT_TRUE(eventually([&] { return machine.runsB == 2; }));
    machine.post(E::ToA);
    ASSERT_TRUE(eventually([&] { return machine.runsA == 2; }));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("State handler failed: handler broke"), std::string::npos) << err;
}

// --- Taking devices ----------------------------------------------------------------------------------

class HolderTest : public ManagerTest
{
protected:
    // The defaults describe one free instrument of revision 2, so a case names only what differs
    // from it.
    std::shared_ptr<Device> device(std::uint32_t serial, std::uint8_t revision = 2, bool busy = false,
                                   const char* model = "hb6382")
    {
        DeviceInfo info;
        info.model = Model(model);
        info.serialNumber = serial;
        info.hardwareRevision = revision;
        info.busy = busy;
        return std::make_shared<Device>(nullptr, info);
    }
};

TEST_F(HolderTest, OfferRules)
{
    auto manager = startManager();
    struct Case
    {
        const char* name;
        // Model, serial number and revision; a zero serial or revision accepts any.
        DeviceId id;
        std::shared_ptr<Device> offered;
        bool taken;
    };
    const std::vector<Case> cases = {
        {"any serial, any revision", {Model("hb6382"), 0, 0}, device(5), true},
        {"other model", {Model("hb3725"), 0, 0}, device(5), false},
        {"busy", {Model("hb6382"), 0, 0}, device(5, 2, true), false},
        {"other serial", {Model("hb6382"), 6, 0}, device(5), false},
        {"same serial", {Model("hb6382"), 5, 0}, device(5), true},
        {"other revision", {Model("hb6382"), 0, 1}, device(5, 2), false},
        {"same revision", {Model("hb6382"), 0, 2}, device(5, 2), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Holder holder(manager->managerPrivate(), c.id);
        EXPECT_EQ(holder.offer(c.offered.get()), c.taken);
        if (c.taken) {
            // Taking marks the device busy, and a busy device is refused by any holder, as the
            // "busy" case shows.
            EXPECT_TRUE(c.offered->info()->busy);
            // The zeros of the wanted id are filled in from the device taken: {0, 0} becomes
            // serial 5, revision 2.
            EXPECT_EQ(holder.deviceId().serialNumber, 5u);
            EXPECT_EQ(holder.deviceId().hardwareRevision, 2u);
            // Already holding: any further offer is refused.
            auto another = device(5);
            EXPECT_FALSE(holder.offer(another.get()));
            EXPECT_FALSE(another->info()->busy);
            // Releasing another device changes nothing; releasing its own lets it go.
            EXPECT_FALSE(holder.release(another.get()));
            EXPECT_TRUE(c.offered->info()->busy);
            EXPECT_TRUE(holder.release(c.offered.get()));
            EXPECT_FALSE(c.offered->info()->busy);
            EXPECT_FALSE(holder.heldSerial());
        }
    }
}

// Once it has taken an instrument the object wants that instrument again, whatever its revision has become
// meanwhile (its identity rewritten), but no other instrument; a revision asked for stays required.
TEST_F(HolderTest, TheSameInstrumentIsTakenAgainWithAnotherRevision)
{
    auto manager = startManager();
    // The first take fixes serial 5 but leaves the revision open, so serial 6 is refused and
    // serial 5 with revision 2 is taken.
    Holder any(manager->managerPrivate(), {Model("hb6382"), 0, 0});
    auto first = device(5, 1);
    ASSERT_TRUE(any.offer(first.get()));
    ASSERT_TRUE(any.release(first.get()));
    auto otherInstrument = device(6, 1);
    EXPECT_FALSE(any.offer(otherInstrument.get()));
    auto changed = device(5, 2);
    EXPECT_TRUE(any.offer(changed.get()));
    EXPECT_EQ(any.deviceId().serialNumber, 5u);
    EXPECT_EQ(any.deviceId().hardwareRevision, 2u);
    EXPECT_TRUE(any.release(changed.get()));

    // Here revision 1 was asked for from the start, so serial 7 is refused once it reports
    // revision 2.
    Holder pinned(manager->managerPrivate(), {Model("hb6382"), 0, 1});
    auto revisionOne = device(7, 1);
    ASSERT_TRUE(pinned.offer(revisionOne.get()));
    ASSERT_TRUE(pinned.release(revisionOne.get()));
    auto revisionTwo = device(7, 2);
    EXPECT_FALSE(pinned.offer(revisionTwo.get()));
}

} // namespace
