// The calibration-module device object end to end on the simulated bus: probing and binding, the state
// machine and its call queue, switching, stored and thermocompensated standards, and user characterizations
// written, read back from the module's flash and erased.
#include "accessory_fixture.h"

#include <dud/devices/simusb/simacmcoupling.h>

#include <sdk/accessorycreators.h>
#include <sdk/acmdevice.h>
#include <sdk/usbvendors.h>

#include "asio_worker.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <thread>

namespace sdk::testing {
namespace {

using S = AcmPortState;
using State = IAcm::State;

constexpr std::uint32_t kFactory = 128;

SimAcmModule::Model checkLessModel()
{
    return {16, 2, 800000, 0xE0000, 174762}; // ozd4698: no code 25 in its list
}

class AcmRoad : public ManagerTest
{
protected:
    void SetUp() override
    {
        ManagerTest::SetUp();
        manager = startManager();
    }
    void TearDown() override
    {
        acm.reset();
        manager.reset();
        ManagerTest::TearDown();
    }

    std::shared_ptr<SimAcmModule> plugModule(SimAcmModule::Model model = SimAcmModule::twoPortModel())
    {
        auto m = std::make_shared<SimAcmModule>(model);
        const std::size_t before = manager->devices().size();
        bus.plug(m);
        EXPECT_TRUE(listed(*manager, before + 1));
        return m;
    }
    // Creates the module's device object and waits until it has bound the module.
    void open(const char* model)
    {
        acm = manager->createAcm({Model(model), 0, 0});
        ASSERT_TRUE(acm);
        ASSERT_TRUE(eventually([&] { return acm->state() == State::Attached; }));
    }
    void openAndConnect(const char* model)
    {
        open(model);
        ASSERT_EQ(completionOf([&](auto cb) { acm->connect(cb); }), std::error_code{});
        ASSERT_EQ(acm->state(), State::Connected);
    }
    // The switch requests (wValue, wIndex) the module received.
    std::vector<std::pair<std::uint16_t, std::uint16_t>> switchRequests() const
    {
        std::vector<std::pair<std::uint16_t, std::uint16_t>> out;
        for (const auto& e : module->log(SimUsbLogEntry::Kind::Control))
            if (e.request == 5)
                out.emplace_back(e.value, e.index);
        return out;
    }
    // Every control request but the temperature poller's.
    std::size_t requestsBesideTemperature() const
    {
        const auto log = module->log(SimUsbLogEntry::Kind::Control);
        return static_cast<std::size_t>(
            std::count_if(log.begin(), log.end(), [](const auto& e) { return e.request != 1; }));
    }
    std::map<std::uint8_t, S> portStates()
    {
        return answerOf<std::map<std::uint8_t, S>>([&](auto cb) { acm->portStates(cb); }).value;
    }
    // The module's own switch state in the SDK's terms (7 where a port has none).
    std::map<std::uint8_t, S> modulePortStates() const
    {
        std::map<std::uint8_t, S> states;
        const auto own = module->portStates();
        for (std::size_t p = 0; p < own.size(); ++p)
            states[static_cast<std::uint8_t>(p)] = own[p] ? static_cast<S>(*own[p]) : S::Undefined;
        return states;
    }
    std::error_code setState(std::uint8_t port, S state)
    {
        return completionOf([&](auto cb) { acm->setState(port, state, cb); });
    }

    std::unique_ptr<DeviceManager> manager;
    std::shared_ptr<SimAcmModule> module;
    std::unique_ptr<IAcm> acm;
};

// ---- probing and identification ----

class AcmProbe : public ::testing::Test
{
protected:
    void SetUp() override { setTimeScale(0.01); }
    void TearDown() override
    {
        service.reset();
        setTimeScale(1.0);
    }
    // The creator's answer for one simulated function on the bus.
    std::unique_ptr<Device> probe(const std::shared_ptr<SimUsbFunction>& function, IDeviceCreator& creator)
    {
        bus.plug(function);
        bus.sync();
        service = std::make_unique<SimUsbService>(worker.context, bus);
        auto devices = worker.call([this] { return service->getDevices(); });
        EXPECT_EQ(devices.size(), 1u);
        return worker.run(creator.create(devices.at(0)));
    }

    SimUsbBus bus;
    dud::test::Worker worker;
    std::unique_ptr<SimUsbService> service;
};

TEST_F(AcmProbe, BothModuleProductsAreRecognisedByTheirIdentity)
{
    for (const std::uint16_t product : {std::uint16_t(0x000C), std::uint16_t(0x0038)}) {
        SCOPED_TRACE(product);
        SimUsbBus localBus;
        dud::test::Worker localWorker;
        auto module = std::make_shared<SimAcmModule>(SimAcmModule::twoPortModel(), product);
        localBus.plug(module);
        localBus.sync();
        auto localService = std::make_unique<SimUsbService>(localWorker.context, localBus);
        auto devices = localWorker.call([&] { return localService->getDevices(); });
        const auto device = localWorker.run(AcmDeviceCreator::instance().create(devices.at(0)));
        ASSERT_TRUE(device);
        const DeviceInfo& info = *device->info();
        EXPECT_EQ(info.kind, DeviceInfo::Acm);
        EXPECT_EQ(info.version, 1);
        EXPECT_EQ(info.model, Model("acm4815"));
        EXPECT_EQ(info.serialNumber, 1001u);
        EXPECT_EQ(info.hardwareRevision, 1);
        EXPECT_FALSE(info.busy);
        localService.reset();
    }
}

TEST_F(AcmProbe, AnotherProductIsNotAskedAnything)
{
    auto other = std::make_shared<OtherFunction>(SimUsbIdentity{
        .vendorId = kVendorId1, .productId = 0x0054, .bcdDevice = 0x0100, .deviceClass = 0xFF});
    EXPECT_FALSE(probe(other, AcmDeviceCreator::instance()));
    EXPECT_TRUE(other->log(SimUsbLogEntry::Kind::Control).empty());
}

TEST_F(AcmProbe, SerialWithANonDigitIsZero)
{
    const auto device =
        probe(std::make_shared<SimAcmModule>(SimAcmModule::twoPortModel(), 0x000C, "0000A001"),
              AcmDeviceCreator::instance());
    ASSERT_TRUE(device);
    EXPECT_EQ(device->info()->serialNumber, 0u);
}

TEST_F(AcmProbe, UnknownModelIdIsNotAModule)
{
    SimAcmModule::Model unknown = SimAcmModule::twoPortModel();
    unknown.modelId = 21;
    EXPECT_FALSE(probe(std::make_shared<SimAcmModule>(unknown), AcmDeviceCreator::instance()));
}

TEST_F(AcmRoad, AnyRevisionTakesTheModelsFirstEntry)
{
    module = plugModule(SimAcmModule::fourPortModel());
    open("acm7362");
    EXPECT_EQ(acm->portCount(), 4);
    // The first acm7362 entry (model id 4, revision 2) lists states 0, 1 and 3 and 1696 points.
    const AcmProperties properties = acm->properties();
    EXPECT_EQ(properties.maxPointsCount, 1696u);
    EXPECT_EQ(properties.settableStates.at(3),
              (std::vector<S>{S::Reflection0, S::Reflection1, S::Reflection3}));
    EXPECT_EQ(acm->deviceId().hardwareRevision, 2);
    EXPECT_EQ(acm->deviceId().serialNumber, 1001u);
    EXPECT_FALSE(manager->createAcm({Model("acm7362"), 0, 3}));
}

// ---- state machine and dispatch ----

TEST_F(AcmRoad, PlugConnectAndObserversInOrder)
{
    EventLog log;
    AcmRecorder recorder(log);
    acm = manager->createAcm({Model("acm4815"), 0, 0});
    ASSERT_TRUE(acm);
    acm->addObserver(&recorder);
    EXPECT_EQ(log.events(), (std::vector<std::string>{"state 0", "properties"}));
    // Synchronous answers in Detached.
    EXPECT_EQ(acm->state(), State::Detached);
    EXPECT_EQ(acm->portCount(), 2);
    EXPECT_EQ(acm->properties().userCharacterizationCount, 3);
    EXPECT_TRUE(acm->complexStates().empty());
    EXPECT_FALSE(acm->complexStateFor(S::Reflection0, 0));

    module = plugModule();
    ASSERT_TRUE(eventually([&] { return acm->state() == State::Attached; }));
    EXPECT_TRUE(acm->complexStates().empty()); // not identified yet
    std::vector<std::string> atCallback;
    std::promise<std::error_code> connected;
    acm->connect([&](std::error_code error) {
        atCallback = log.events();
        connected.set_value(error);
    });
    ASSERT_EQ(connected.get_future().get(), std::error_code{});
    EXPECT_EQ(atCallback,
              (std::vector<std::string>{"state 0", "properties", "state 1", "state 2", "state 3"}));
    EXPECT_EQ(acm->state(), State::Connected);
    acm->removeObserver(&recorder);
}

TEST_F(AcmRoad, ConnectOutsideAttachedIsAnUnknownError)
{
    acm = manager->createAcm({Model("acm4815"), 0, 0});
    EventLog log;
    AcmRecorder recorder(log);
    acm->addObserver(&recorder);
    ::testing::internal::CaptureStderr();
    const std::error_code error = completionOf([&](auto cb) { acm->connect(cb); });
    const std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(error, makeGeneralErrorCode(6));
    EXPECT_NE(written.find("Error: Unknown error.\n"), std::string::npos);
    EXPECT_EQ(log.count("error Unknown error."), 1u);
    EXPECT_EQ(acm->state(), State::Detached);
    acm->removeObserver(&recorder);
}

TEST_F(AcmRoad, CallsOutsideTheConnectedStatesAreRefusedAtOnce)
{
    module = plugModule();
    open("acm4815");
    const std::thread::id caller = std::this_thread::get_id();
    std::thread::id answeredOn;
    std::error_code error;
    double value = -1.0;
    acm->currentTemperature([&](double t, std::error_code e) {
        answeredOn = std::this_thread::get_id();
        value = t;
        error = e;
    });
    EXPECT_EQ(answeredOn, caller);
    EXPECT_EQ(error, acmCode(5));
    EXPECT_EQ(value, 0.0);
    EXPECT_EQ(acm->state(), State::Attached);
}

TEST_F(AcmRoad, TwoCallsBackToBackShareOneBusyPeriodAndAnswerInOrder)
{
    module = plugModule();
    open("acm4815");
    EventLog log;
    AcmRecorder recorder(log);
    acm->addObserver(&recorder);
    std::vector<std::string> answers;
    std::mutex mutex;
    std::promise<void> both;
    // Both calls are made from the connection's callback, on the device thread: each reaches the device
    // thread's queue before either runs.
    acm->connect([&](std::error_code) {
        acm->setCheck([&](std::error_code e) {
            std::lock_guard lock(mutex);
            answers.push_back("check " + std::to_string(e.value()));
        });
        acm->currentTemperature([&](double t, std::error_code e) {
            std::lock_guard lock(mutex);
            answers.push_back("temperature " + std::to_string(e.value()) + " " + std::to_string(t));
            both.set_value();
        });
    });
    both.get_future().wait();
    ASSERT_TRUE(eventually([&] { return acm->state() == State::Connected; }));
    EXPECT_EQ(answers, (std::vector<std::string>{"check 0", "temperature 0 25.000000"}));
    EXPECT_EQ(log.count("state 4"), 1u);
    acm->removeObserver(&recorder);
}

TEST_F(AcmRoad, AnAcmFailureEndsOnlyItsOwnCall)
{
    module = plugModule();
    openAndConnect("acm4815");
    std::promise<std::error_code> first;
    std::promise<std::error_code> second;
    acm->portState(2, [&](S, std::error_code e) { first.set_value(e); });
    acm->setCheck([&](std::error_code e) { second.set_value(e); });
    EXPECT_EQ(first.get_future().get(), acmCode(1));
    EXPECT_EQ(second.get_future().get(), std::error_code{});
}

TEST_F(AcmRoad, UnplugAnswersEveryQueuedCallAsCancelledInOrder)
{
    setTimeScale(1.0); // the flash stays busy for the 10 s deadline: the write holds the queue
    // The host may tell of the removal at once or only well after the running call's transfer failed: the
    // calls behind it never reach the bus either way.
    for (const SimUsbBus::UnplugOrder order :
         {SimUsbBus::UnplugOrder::TransfersFirst, SimUsbBus::UnplugOrder::ServicesLate}) {
        SCOPED_TRACE(static_cast<int>(order));
        module = plugModule();
        openAndConnect("acm4815");
        module->setBusyForever(true);
        std::mutex mutex;
        std::vector<std::string> answers;
        std::atomic<int> count{0};
        acm->eraseCharacterization(AcmUserData{0}, [&](std::error_code) { ++count; });
        for (int i = 0; i < 3; ++i) {
            acm->currentTemperature([&, i](double t, std::error_code e) {
                std::lock_guard lock(mutex);
                answers.push_back(std::to_string(i) + " " + e.category().name() + " " +
                                  std::to_string(e.value()) + " " + std::to_string(t));
                ++count;
            });
        }
        ASSERT_TRUE(eventually([&] { return acm->state() == State::Busy; }));
        bus.unplug(module, order);
        ASSERT_TRUE(eventually([&] { return count.load() == 4; }));
        std::lock_guard lock(mutex);
        EXPECT_EQ(answers,
                  (std::vector<std::string>{"0 acm 6 0.000000", "1 acm 6 0.000000", "2 acm 6 0.000000"}));
        ASSERT_TRUE(eventually([&] { return acm->state() == State::Detached; }));
        acm.reset();
    }
}

TEST_F(AcmRoad, CallsRacingAnUnplugLeaveTheDeviceDetachedAndItConnectsAgainWhenPluggedBack)
{
    module = plugModule();
    open("acm4815");
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(completionOf([&](auto cb) { acm->connect(cb); }), std::error_code{});
        std::atomic<int> answered{0};
        std::thread caller([&] {
            for (int i = 0; i < 20; ++i)
                acm->currentTemperature([&](double, std::error_code) { ++answered; });
        });
        bus.unplug(module);
        caller.join();
        ASSERT_TRUE(eventually([&] { return answered.load() == 20; }));
        // A refused request in Detached finds no module to fall back to: the device stays Detached.
        ASSERT_TRUE(eventually([&] { return acm->state() == State::Detached; }));
        // Time itself under test: it stays so.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(acm->state(), State::Detached);
        EXPECT_EQ(completionOf([&](auto cb) { acm->connect(cb); }), makeGeneralErrorCode(6));
        bus.plug(module);
        ASSERT_TRUE(eventually([&] { return acm->state() == State::Attached; }));
    }
}

TEST_F(AcmRoad, DestructionAnswersEveryQueuedCallBeforeItReturns)
{
    setTimeScale(1.0);
    module = plugModule();
    openAndConnect("acm4815");
    module->setBusyForever(true);
    std::atomic<int> cancelled{0};
    std::atomic<int> answered{0};
    acm->eraseCharacterization(AcmUserData{0}, [&](std::error_code) { ++answered; });
    for (int i = 0; i < 3; ++i) {
        acm->currentTemperature([&](double, std::error_code e) {
            cancelled += e == acmCode(6);
            ++answered;
        });
    }
    ASSERT_TRUE(eventually([&] { return acm->state() == State::Busy; }));
    acm.reset();
    EXPECT_EQ(answered.load(), 4);
    EXPECT_EQ(cancelled.load(), 3);
}

TEST_F(AcmRoad, AFailedIdentificationAnswersThePendingConnect)
{
    module = plugModule();
    open("acm4815");
    module->faults().add(
        FaultRule{.target = FaultRule::Target::Control, .code = 2, .action = FaultRule::Action::Stall});
    ::testing::internal::CaptureStderr();
    const std::error_code error = completionOf([&](auto cb) { acm->connect(cb); });
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(error, makeUsbErrorCode(1));
    ASSERT_TRUE(eventually([&] { return acm->state() == State::Attached; }));
    // The next attempt connects.
    EXPECT_EQ(completionOf([&](auto cb) { acm->connect(cb); }), std::error_code{});
}

TEST_F(AcmRoad, ARemovalDuringIdentificationAnswersThePendingConnect)
{
    setTimeScale(1.0); // the muted read's timeout stays far behind the removal, however loaded the machine
    module = plugModule();
    open("acm4815");
    // The identity read never answers; the module leaves while the device waits for it.
    ::testing::internal::CaptureStderr();
    module->faults().add(
        FaultRule{.target = FaultRule::Target::Control, .code = 2, .action = FaultRule::Action::Mute});
    auto answer = std::make_shared<std::promise<std::error_code>>();
    auto answered = answer->get_future();
    acm->connect([answer](std::error_code e) { answer->set_value(e); });
    ASSERT_TRUE(eventually([&] { return acm->state() == State::Connecting; }));
    bus.unplug(module, SimUsbBus::UnplugOrder::ServicesFirst);
    ASSERT_EQ(answered.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // The removal, or the identity read it cut short: either way an error, once.
    const std::error_code error = answered.get();
    EXPECT_TRUE(error == makeUsbErrorCode(9) || error == makeUsbErrorCode(2) || error == makeIoErrorCode(3))
        << error.category().name() << " " << error.value();
    ASSERT_TRUE(eventually([&] { return acm->state() == State::Detached; }));
    ::testing::internal::GetCapturedStderr();
}

TEST_F(AcmRoad, TemperatureIsReportedOnlyWhileConnected)
{
    setTimeScale(0.05); // one report every 50 ms
    module = plugModule();
    open("acm4815");
    EventLog log;
    AcmRecorder recorder(log);
    acm->addObserver(&recorder);
    // Time itself under test: six periods pass without a report.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(log.count("temperature"), 0u);
    ASSERT_EQ(completionOf([&](auto cb) { acm->connect(cb); }), std::error_code{});
    module->clearLog();
    // Connected, the device reads the temperature once a period, never sooner after the read before,
    // however late its thread runs, and reports what it reads.
    const auto temperatureReads = [&] {
        std::vector<SimUsbLogEntry> reads;
        for (const SimUsbLogEntry& e : module->log(SimUsbLogEntry::Kind::Control)) {
            if (e.request == 1)
                reads.push_back(e);
        }
        return reads;
    };
    ASSERT_TRUE(eventually([&] { return temperatureReads().size() >= 3 && log.count("temperature") >= 3; }));
    const std::vector<SimUsbLogEntry> reads = temperatureReads();
    for (std::size_t i = 1; i < reads.size(); ++i)
        EXPECT_GE(reads[i].time - reads[i - 1].time, scaledWait(1000)) << "read " << i;
    acm->disconnect();
    ASSERT_TRUE(eventually([&] { return acm->state() == State::Attached; }));
    // Time itself: a read under way at the disconnect may still report; then, under test, six
    // periods pass without one.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::size_t after = log.count("temperature");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(log.count("temperature"), after);
    acm->removeObserver(&recorder);
}

// ---- switching ----

TEST_F(AcmRoad, TwoPortSwitchCodesFollowTheRequestedStates)
{
    module = plugModule();
    openAndConnect("acm4815");
    EXPECT_EQ(portStates(), (std::map<std::uint8_t, S>{{0, S::Undefined}, {1, S::Undefined}}));

    struct Step
    {
        const char* label;
        std::function<std::error_code()> run;
        std::pair<std::uint16_t, std::uint16_t> request;
        std::map<std::uint8_t, S> states;
    };
    const std::vector<Step> steps{
        {"state 0 on port 0",
         [&] { return setState(0, S::Reflection0); },
         {0x0009, 0x0009},
         {{0, S::Reflection0}, {1, S::Reflection0}}},
        {"state 3 on port 0: code 7",
         [&] { return setState(0, S::Reflection3); },
         {0x000C, 0x0009},
         {{0, S::Reflection3}, {1, S::Reflection0}}},
        {"then state 3 on port 1: code 3",
         [&] { return setState(1, S::Reflection3); },
         {0x0024, 0x0024},
         {{0, S::Reflection3}, {1, S::Reflection3}}},
        {"thru: code 19",
         [&] { return completionOf([&](auto cb) { acm->setThru(0, 1, cb); }); },
         {0x0040, 0x0000},
         {{0, S::Thru}, {1, S::Thru}}},
        {"check: code 25",
         [&] { return completionOf([&](auto cb) { acm->setCheck(cb); }); },
         {0x0080, 0x0000},
         {{0, S::Check}, {1, S::Check}}},
        {"complex thru: code 19",
         [&] {
             return completionOf([&](auto cb) { acm->setComplexState({{0, S::Thru}, {1, S::Thru}}, cb); });
         },
         {0x0040, 0x0000},
         {{0, S::Thru}, {1, S::Thru}}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.label);
        module->clearLog();
        ASSERT_EQ(step.run(), std::error_code{});
        EXPECT_EQ(switchRequests(), (std::vector<std::pair<std::uint16_t, std::uint16_t>>{step.request}));
        EXPECT_EQ(portStates(), step.states);
        EXPECT_EQ(modulePortStates(), step.states);
        EXPECT_EQ(answerOf<S>([&](auto cb) { acm->portState(1, cb); }).value, step.states.at(1));
    }
}

TEST_F(AcmRoad, RefusedSwitchesSendNothing)
{
    module = plugModule();
    openAndConnect("acm4815");
    ASSERT_EQ(setState(0, S::Reflection0), std::error_code{});
    struct Case
    {
        const char* label;
        std::function<std::error_code()> run;
        std::error_code error;
    };
    const std::vector<Case> cases{
        {"port out of range", [&] { return setState(2, S::Reflection0); }, acmCode(1)},
        {"state not settable", [&] { return setState(0, S::Reflection2); }, acmCode(3)},
        {"thru of one port", [&] { return completionOf([&](auto cb) { acm->setThru(1, 1, cb); }); },
         acmCode(1)},
        {"thru to a missing port", [&] { return completionOf([&](auto cb) { acm->setThru(0, 2, cb); }); },
         acmCode(3)},
        {"complex state of one port",
         [&] { return completionOf([&](auto cb) {
                   acm->setComplexState({{0, S::Thru}}, cb);
               }); },
         acmCode(1)},
        {"combination without a code",
         [&] {
             return completionOf([&](auto cb) {
                 acm->setComplexState({{0, S::Reflection1}, {1, S::Reflection0}}, cb);
             });
         },
         acmCode(10)},
        {"port state of a missing port",
         [&] { return answerOf<S>([&](auto cb) { acm->portState(2, cb); }).error; }, acmCode(1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        module->clearLog();
        EXPECT_EQ(c.run(), c.error);
        EXPECT_EQ(requestsBesideTemperature(), 0u);
        EXPECT_EQ(portStates(), (std::map<std::uint8_t, S>{{0, S::Reflection0}, {1, S::Reflection0}}));
    }
}

TEST_F(AcmRoad, CheckIsSentEvenWhenTheModelDoesNotListIt)
{
    module = plugModule(checkLessModel());
    openAndConnect("ozd4698");
    ASSERT_EQ(completionOf([&](auto cb) { acm->setCheck(cb); }), std::error_code{});
    EXPECT_EQ(switchRequests(), (std::vector<std::pair<std::uint16_t, std::uint16_t>>{{0x0080, 0x0000}}));
    EXPECT_EQ(portStates(), (std::map<std::uint8_t, S>{{0, S::Check}, {1, S::Check}}));
}

TEST_F(AcmRoad, ComplexStatesComeFromTheIdentifiedModel)
{
    module = plugModule();
    openAndConnect("acm4815");
    using M = std::map<std::uint8_t, S>;
    const std::vector<M> expected{
        {{0, S::Reflection0}, {1, S::Reflection0}},
        {{0, S::Reflection1}, {1, S::Reflection1}},
        {{0, S::Reflection3}, {1, S::Reflection3}},
        {{0, S::Reflection3}, {1, S::Reflection0}},
        {{0, S::Reflection0}, {1, S::Reflection3}},
        {{0, S::Thru}, {1, S::Thru}},
        {{0, S::Check}, {1, S::Check}},
    };
    EXPECT_EQ(acm->complexStates(), expected);
    EXPECT_EQ(acm->complexStates(), expected);
    EXPECT_EQ(acm->complexStateFor(S::Reflection3, 1), (M{{0, S::Reflection3}, {1, S::Reflection3}}));
    EXPECT_EQ(acm->complexStateFor(S::Reflection2, 0), std::nullopt);
    EXPECT_EQ(acm->complexStateFor(S::Reflection0, 2), std::nullopt);
}

TEST_F(AcmRoad, FourPortCodesOfTheOtherPortsAndPairs)
{
    module = plugModule(SimAcmModule::fourPortModel());
    openAndConnect("acm7362");
    EXPECT_EQ(portStates(), (std::map<std::uint8_t, S>{
                                {0, S::Undefined}, {1, S::Undefined}, {2, S::Undefined}, {3, S::Undefined}}));
    struct Case
    {
        const char* label;
        std::function<std::error_code()> run;
        int code;
    };
    const auto thru = [&](std::uint8_t a, std::uint8_t b) {
        return [&, a, b] { return completionOf([&](auto cb) { acm->setThru(a, b, cb); }); };
    };
    const std::vector<Case> cases{
        {"all in state 0", [&] { return setState(0, S::Reflection0); }, 0},
        {"port 2 in state 3", [&] { return setState(2, S::Reflection3); }, 9},
        {"back to 0", [&] { return setState(2, S::Reflection0); }, 0},
        {"port 3 in state 3", [&] { return setState(3, S::Reflection3); }, 10},
        {"thru 0-2", thru(0, 2), 20},
        {"thru 3-0", thru(3, 0), 21},
        {"thru 1-2", thru(1, 2), 22},
        {"thru 1-3", thru(1, 3), 23},
        {"thru 2-3", thru(2, 3), 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_EQ(c.run(), std::error_code{});
        EXPECT_EQ(module->switchCode(), c.code);
        EXPECT_EQ(portStates(), modulePortStates());
    }
    EXPECT_EQ(portStates(),
              (std::map<std::uint8_t, S>{{0, S::Undefined}, {1, S::Undefined}, {2, S::Thru}, {3, S::Thru}}));
    // A thru code leaves the other ports undefined, so it is no combination of the model.
    EXPECT_EQ(acm->complexStates().size(), 8u);
}

TEST_F(AcmRoad, TheAnalyzerFacingTheModuleSeesWhatItsPortsPresent)
{
    module = plugModule();
    openAndConnect("acm4815");
    auto analyzer = dud::devices::simusb::SimAnalyzer::create("hb6382", 5);
    dud::devices::simusb::SimAcmCoupling coupling(module, analyzer);
    const double f = 2e9;
    const auto seen = [&](int r, int s) { return analyzer->signalModel()->connectedNetwork(f)(r, s); };
    // Before any switch both ports present the idle load.
    EXPECT_EQ(seen(0, 0), std::complex<double>(0.0));
    EXPECT_EQ(seen(1, 0), std::complex<double>(0.0));

    ASSERT_EQ(setState(0, S::Reflection0), std::error_code{});
    ASSERT_EQ(setState(0, S::Reflection3), std::error_code{});
    EXPECT_EQ(seen(0, 0), module->standard(*module->reflectionBlock(0, 3), f));
    EXPECT_EQ(seen(1, 1), module->standard(*module->reflectionBlock(1, 0), f));
    EXPECT_EQ(seen(1, 0), std::complex<double>(0.0));

    ASSERT_EQ(completionOf([&](auto cb) { acm->setThru(0, 1, cb); }), std::error_code{});
    for (int r = 0; r < 2; ++r)
        for (int s = 0; s < 2; ++s)
            EXPECT_EQ(seen(r, s), module->standard(*module->thruBlock(0, 1, r, s), f)) << r << s;

    ASSERT_EQ(completionOf([&](auto cb) { acm->setCheck(cb); }), std::error_code{});
    for (int r = 0; r < 2; ++r)
        for (int s = 0; s < 2; ++s)
            EXPECT_EQ(seen(r, s), module->standard(*module->checkBlock(r, s), f)) << r << s;
}

// ---- standards ----

class AcmStandards : public AcmRoad, public ::testing::WithParamInterface<bool>
{
protected:
    bool fourPort() const { return GetParam(); }
    void SetUp() override
    {
        AcmRoad::SetUp();
        module = plugModule(fourPort() ? SimAcmModule::fourPortModel() : SimAcmModule::twoPortModel());
        openAndConnect(fourPort() ? "acm7362" : "acm4815");
    }
    AcmPoints bench(int block) const
    {
        AcmPoints points;
        for (const double f : SimAcmModule::factoryFrequencies())
            points.push_back(module->standard(block, f));
        return points;
    }
    int reflectBlock(int port, S state) const
    {
        if (fourPort())
            return 5 * port +
                   std::map<S, int>{{S::Reflection0, 0}, {S::Reflection1, 1}, {S::Reflection3, 2}}.at(state);
        return port +
               std::map<S, int>{{S::Reflection0, 0}, {S::Reflection1, 2}, {S::Reflection3, 4}}.at(state);
    }
    int thruBlock(int r, int s) const { return fourPort() ? 20 + r + 2 * s : 6 + r + 2 * s; }
    int checkBlock(int r, int s) const { return fourPort() ? 44 + r + 4 * s : 10 + r + 2 * s; }
    std::uint32_t thermoAddress() const { return module->model().thermocompensationAddress; }
    // The bench's thermocompensation of a block at `dT` degrees above the characterization, from its tables.
    AcmPoints thermocompensatedBench(int block, double dT) const
    {
        const std::size_t t = SimAcmModule::kThermoPoints;
        const std::uint32_t at = thermoAddress() + 80 + static_cast<std::uint32_t>(block) * (4 * t + 16);
        const auto magnitude = module->flash(at, 2 * t + 8);
        const auto phase = module->flash(at + static_cast<std::uint32_t>(2 * t + 8), 2 * t + 8);
        EXPECT_TRUE(crcHolds(magnitude, 2 * t + 4));
        EXPECT_TRUE(crcHolds(phase, 2 * t + 4));
        // The bench's slopes are the same at every frequency.
        const double kM = readCoefficientTable(magnitude, t).at(7);
        const double kP = readCoefficientTable(phase, t).at(7);
        AcmPoints out;
        for (const auto& z : bench(block))
            out.push_back(z * std::polar(std::pow(10.0, kM * dT / 20.0), kP * dT * std::numbers::pi / 180.0));
        return out;
    }
};

TEST_P(AcmStandards, StoredStandardsEqualTheBenchsWithinQuantization)
{
    const std::vector<S> states{S::Reflection0, S::Reflection1, S::Reflection3};
    for (std::uint8_t port = 0; port < acm->portCount(); ++port) {
        for (const S state : states) {
            SCOPED_TRACE(::testing::Message() << "port " << int(port) << " state " << int(state));
            const auto stored = answerOf<AcmPoints>(
                [&](auto cb) { acm->reflectStd(AcmFactoryData{}, port, state, IAcm::StdMode::Stored, cb); });
            ASSERT_EQ(stored.error, std::error_code{});
            expectPointsNear(stored.value, bench(reflectBlock(port, state)));
        }
    }
    const auto thru = answerOf<AcmStandardSet>(
        [&](auto cb) { acm->thruStd(AcmFactoryData{}, 0, 1, IAcm::StdMode::Stored, cb); });
    ASSERT_EQ(thru.error, std::error_code{});
    ASSERT_EQ(thru.value.size(), 4u);
    for (const auto& [direction, points] : thru.value)
        expectPointsNear(points, bench(thruBlock(direction.receiverPort, direction.sourcePort)));

    const auto check = answerOf<AcmStandardSet>(
        [&](auto cb) { acm->checkStd(AcmFactoryData{}, IAcm::StdMode::Stored, cb); });
    ASSERT_EQ(check.error, std::error_code{});
    ASSERT_EQ(check.value.size(), std::size_t(acm->portCount()) * acm->portCount());
    for (const auto& [direction, points] : check.value)
        expectPointsNear(points, bench(checkBlock(direction.receiverPort, direction.sourcePort)));
}

TEST_P(AcmStandards, ThermocompensationAtAndAboveTheCharacterizationTemperature)
{
    const auto available = answerOf<bool>([&](auto cb) { acm->isThermocompensationAvailable(cb); });
    EXPECT_EQ(available.error, std::error_code{});
    EXPECT_TRUE(available.value);
    const auto tinfo = answerOf<AcmThermocompensationInfo>([&](auto cb) { acm->thermocompensationInfo(cb); });
    ASSERT_EQ(tinfo.error, std::error_code{});
    EXPECT_EQ(tinfo.value.pointsCount(), SimAcmModule::kThermoPoints);

    const auto reflect = [&](IAcm::StdMode mode) {
        return answerOf<AcmPoints>(
            [&](auto cb) { acm->reflectStd(AcmFactoryData{}, 1, S::Reflection3, mode, cb); });
    };
    const auto thru = [&](IAcm::StdMode mode) {
        return answerOf<AcmStandardSet>([&](auto cb) { acm->thruStd(AcmFactoryData{}, 0, 1, mode, cb); });
    };
    // At 25 degrees, the characterization's temperature: unchanged.
    const auto stored = reflect(IAcm::StdMode::Stored);
    const auto same = reflect(IAcm::StdMode::Thermocompensated);
    ASSERT_EQ(same.error, std::error_code{});
    expectPointsNear(same.value, stored.value, 1e-12);
    const auto storedThru = thru(IAcm::StdMode::Stored);
    const auto sameThru = thru(IAcm::StdMode::Thermocompensated);
    ASSERT_EQ(sameThru.error, std::error_code{});
    for (const auto& [direction, points] : sameThru.value)
        expectPointsNear(points, storedThru.value.at(direction), 1e-12);

    // Ten degrees warmer: the bench's correction.
    module->setTemperature(35.0);
    const auto warm = reflect(IAcm::StdMode::Thermocompensated);
    ASSERT_EQ(warm.error, std::error_code{});
    expectPointsNear(warm.value, thermocompensatedBench(reflectBlock(1, S::Reflection3), 10.0));
    const auto warmThru = thru(IAcm::StdMode::Thermocompensated);
    ASSERT_EQ(warmThru.error, std::error_code{});
    for (const auto& [direction, points] : warmThru.value)
        expectPointsNear(
            points, thermocompensatedBench(thruBlock(direction.receiverPort, direction.sourcePort), 10.0));
    const auto warmCheck = answerOf<AcmStandardSet>(
        [&](auto cb) { acm->checkStd(AcmFactoryData{}, IAcm::StdMode::Thermocompensated, cb); });
    ASSERT_EQ(warmCheck.error, std::error_code{});
    for (const auto& [direction, points] : warmCheck.value)
        expectPointsNear(
            points, thermocompensatedBench(checkBlock(direction.receiverPort, direction.sourcePort), 10.0));
}

TEST_P(AcmStandards, AnUnknownModeOnTheCheckFailsAfterEveryBlockWasRead)
{
    module->clearLog();
    const auto check = answerOf<AcmStandardSet>(
        [&](auto cb) { acm->checkStd(AcmFactoryData{}, static_cast<IAcm::StdMode>(2), cb); });
    EXPECT_EQ(check.error, makeGeneralErrorCode(6));
    EXPECT_TRUE(check.value.empty());
    const std::size_t n = SimAcmModule::factoryFrequencies().size();
    const int last = checkBlock(acm->portCount() - 1, acm->portCount() - 1);
    const std::uint32_t address = kFactory + 302 + static_cast<std::uint32_t>(last * (6 * n + 8));
    const auto log = module->log(SimUsbLogEntry::Kind::Control);
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const auto& e) {
        return e.request == 2 && e.value == (address >> 16) && e.index == (address & 0xFFFF);
    }));
}

TEST_P(AcmStandards, RefusedReadsTouchNoBlock)
{
    module->clearLog();
    EXPECT_EQ(answerOf<AcmStandardSet>([&](auto cb) {
                  acm->thruStd(AcmUserData{7}, 1, 1, IAcm::StdMode::Stored, cb);
              }).error,
              acmCode(1));
    EXPECT_EQ(answerOf<AcmStandardSet>([&](auto cb) {
                  acm->checkStd(AcmUserData{3}, IAcm::StdMode::Stored, cb);
              }).error,
              acmCode(4));
    EXPECT_EQ(answerOf<AcmPoints>([&](auto cb) {
                  acm->reflectStd(AcmFactoryData{}, 0, S::Reflection2, IAcm::StdMode::Stored, cb);
              }).error,
              acmCode(3));
    EXPECT_EQ(answerOf<AcmCharacterizationInfo>([&](auto cb) {
                  acm->characterizationInfo(AcmUserData{3}, cb);
              }).error,
              acmCode(4));
    EXPECT_EQ(requestsBesideTemperature(), 0u);
    // An erased user slot fails its header's check.
    EXPECT_EQ(answerOf<AcmCharacterizationInfo>([&](auto cb) {
                  acm->characterizationInfo(AcmUserData{2}, cb);
              }).error,
              acmCode(11));
}

INSTANTIATE_TEST_SUITE_P(Ports, AcmStandards, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "FourPort" : "TwoPort"; });

} // namespace
} // namespace sdk::testing
