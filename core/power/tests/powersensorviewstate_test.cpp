// A power-sensor view's connection state follows the sensor even when an answer to a question of
// its state arrives after a change the sensor's watcher told since: the answer was read before the
// change, and the view never goes back to it.
#include <dud/core/externaldevices/externaldevices.h>
#include <dud/core/externaldevices/powersensordeviceview.h>
#include <dud/devices/powersensor.h>
#include <dud/utils/futures.h>

#include <QMetaEnum>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <wait_until.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <vector>

namespace dud::core {

// A failure names the states.
void PrintTo(PowerSensorDeviceView::ConnectionState state, std::ostream* os)
{
    *os << QMetaEnum::fromType<PowerSensorDeviceView::ConnectionState>().valueToKey(static_cast<int>(state));
}

} // namespace dud::core

namespace {

using dud::core::PowerSensorDeviceView;
using dud::devices::IPowerSensor;
using SensorState = IPowerSensor::State;
using ViewState = PowerSensorDeviceView::ConnectionState;

// A sensor whose state may change once while its state is read: the read takes the state before the
// change, the change is told at once on the reading thread (as a sensor tells a change it makes in the
// middle of a call), and then the read answers with the state it took.
class SensorChangingWhileRead final : public IPowerSensor
{
    struct Observers
    {
        std::mutex mutex;
        std::vector<IWatcher::IObserver*> list;
    };

    class Watcher final : public IWatcher
    {
    public:
        explicit Watcher(std::shared_ptr<Observers> observers) : m_observers(std::move(observers)) {}
        void addObserver(IObserver* observer) override
        {
            const std::lock_guard lock(m_observers->mutex);
            m_observers->list.push_back(observer);
        }
        void removeObserver(IObserver* observer) override
        {
            const std::lock_guard lock(m_observers->mutex);
            std::erase(m_observers->list, observer);
        }

    private:
        std::shared_ptr<Observers> m_observers;
    };

public:
    SensorChangingWhileRead(SensorState initial, std::optional<SensorState> changeOnRead)
        : m_state(initial), m_changeOnRead(changeOnRead)
    {}

    std::unique_ptr<IWatcher> createWatcher() override { return std::make_unique<Watcher>(m_observers); }
    dud::devices::PowerSensorInfo info() const override { return {0, "PS-TEST", "00000042", "Test bench"}; }
    State state() const override
    {
        std::optional<SensorState> change;
        std::vector<IWatcher::IObserver*> told;
        SensorState before;
        {
            const std::lock_guard lock(m_mutex);
            before = m_state;
            change = std::exchange(m_changeOnRead, std::nullopt);
            if (change)
                m_state = *change;
        }
        if (change) {
            const std::lock_guard lock(m_observers->mutex);
            told = m_observers->list;
        }
        for (IWatcher::IObserver* observer : told)
            observer->stateChanged(*change);
        return before;
    }
    std::expected<void, ErrorCode> connect() override { return std::unexpected(ErrorCode::Failed); }
    std::expected<void, ErrorCode> disconnect() override { return std::unexpected(ErrorCode::Failed); }
    std::expected<void, ErrorCode> zero() override { return std::unexpected(ErrorCode::Failed); }
    std::expected<double, ErrorCode> measure(double) override { return std::unexpected(ErrorCode::Failed); }

private:
    mutable std::mutex m_mutex;
    mutable SensorState m_state;
    mutable std::optional<SensorState> m_changeOnRead;
    std::shared_ptr<Observers> m_observers = std::make_shared<Observers>();
};

TEST(PowerSensorViewState, AnAnswerReadBeforeAToldChangeIsNotApplied)
{
    struct Case
    {
        const char* name;
        SensorState initial;
        std::optional<SensorState> changeOnRead;
        std::vector<ViewState> shown; // every state the view takes, in order
    };
    const Case cases[] = {
        // No change: the answer is the state.
        {"ready", SensorState::ReadyForConnect, std::nullopt, {ViewState::ReadyForConnect}},
        {"connected", SensorState::Connected, std::nullopt, {ViewState::Connected}},
        // Connected while the view asked: it stays connected (a zeroing or collection then finds it).
        {"connected while asked",
         SensorState::ReadyForConnect,
         SensorState::Connected,
         {ViewState::Connected}},
        // Let go while the view asked: it is never shown connected again.
        {"let go while asked",
         SensorState::Connected,
         SensorState::ReadyForConnect,
         {ViewState::ReadyForConnect}},
        {"unplugged while asked", SensorState::Connected, SensorState::NotAvailable, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dud::core::ExternalDevicesController::PowerSensorWrapper wrapper(
            std::make_unique<SensorChangingWhileRead>(c.initial, c.changeOnRead));
        PowerSensorDeviceView view(&wrapper);
        QSignalSpy states(&view, &PowerSensorDeviceView::connectionStateChanged);
        ASSERT_TRUE(dud::test::waitUntil([&] { return !view.modelName().isEmpty(); }));
        // A last question: its answer comes after those of every question asked before it.
        bool answered = false;
        QObject context;
        dud::utils::onValue(wrapper.state(), &context, [&](SensorState) { answered = true; });
        ASSERT_TRUE(dud::test::waitUntil([&] { return answered; }));

        std::vector<ViewState> shown;
        for (const QList<QVariant>& emitted : states)
            shown.push_back(emitted.at(0).value<ViewState>());
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(view.connectionState(), c.shown.empty() ? ViewState::NotAvailable : c.shown.back());
        EXPECT_EQ(view.serialNumber(), QStringLiteral("00000042"));
    }
}

} // namespace
