/*
 * Simulates a power sensor on the bench. The sensor keeps its connection state, zeroing and a log
 * of true powers, while the readings come from the bench's accessories, looked up by serial
 * number. zero() and measure() need a connected sensor, and the zeroed flag goes into each
 * reading. State changes reach the watchers through the hub.
 */
#include <dud/devices/sim/demopowersensor.h>

#include "simobservers.h"

#include <dud/devices/sim/simaccessories.h>
#include <dud/devices/sim/simbench.h>

#include <QtGlobal>

#include <chrono>
#include <cmath>
#include <thread>

namespace dud::devices::sim {

class DemoPowerSensor::Hub : public ObserverHub<IWatcher, IWatcher::IObserver>
{
};

namespace {

// Blocks the calling thread, for at most 60 s; a speed factor of 0 skips the wait.
void sleepScaled(double seconds, double speedFactor)
{
    const double scaled = seconds * speedFactor;
    if (scaled > 0.0) {
        std::this_thread::sleep_for(std::chrono::duration<double>(std::min(scaled, 60.0)));
    }
}

} // namespace

DemoPowerSensor::DemoPowerSensor(const DemoPowerSensorInfo& info, SimBench& bench)
    : m_bench(bench), m_model(info.modelName()), m_serial(info.serialNumber()), m_hub(std::make_shared<Hub>())
{}

DemoPowerSensor::~DemoPowerSensor() = default;

std::unique_ptr<IPowerSensor::IWatcher> DemoPowerSensor::createWatcher()
{
    return m_hub->createWatcher();
}

PowerSensorInfo DemoPowerSensor::info() const
{
    return {0, m_model.toStdString(), m_serial.toStdString(), "Velmorrow Instruments"};
}

IPowerSensor::State DemoPowerSensor::state() const
{
    return m_state.load();
}

void DemoPowerSensor::setState(State state)
{
    if (m_state.exchange(state) != state) {
        m_hub->notify([state](IWatcher::IObserver& observer) { observer.stateChanged(state); });
    }
}

std::expected<void, IPowerSensor::ErrorCode> DemoPowerSensor::connect()
{
    const State current = m_state.load();
    // Only an unplugged sensor is refused. Connecting one that is already connected succeeds and
    // notifies nobody.
    if (current == State::NotAvailable) {
        return std::unexpected(ErrorCode::NotConnected);
    }
    setState(State::Connected);
    return {};
}

std::expected<void, IPowerSensor::ErrorCode> DemoPowerSensor::disconnect()
{
    if (m_state.load() == State::Connected) {
        setState(State::ReadyForConnect);
    }
    return {};
}

std::expected<void, IPowerSensor::ErrorCode> DemoPowerSensor::zero()
{
    if (m_state.load() != State::Connected) {
        return std::unexpected(ErrorCode::NotConnected);
    }
    // Read once, so a setting changed during the sleep affects the next zeroing. A time-out takes
    // 10 s before it fails, a plain failure the usual 0.5 s, both times the speed factor.
    const ZeroFailure failure = m_zeroFailure.load();
    if (failure == ZeroFailure::TimesOut) {
        sleepScaled(10.0, m_bench.speedFactor());
        return std::unexpected(ErrorCode::Failed);
    }
    sleepScaled(0.5, m_bench.speedFactor());
    if (failure == ZeroFailure::Fails) {
        return std::unexpected(ErrorCode::Failed);
    }
    if (m_state.load() != State::Connected) {
        return std::unexpected(ErrorCode::NotConnected); // unplugged while zeroing
    }
    m_zeroed.store(true);
    return {};
}

std::expected<double, IPowerSensor::ErrorCode> DemoPowerSensor::measure(double frequencyHz)
{
    if (m_state.load() != State::Connected) {
        return std::unexpected(ErrorCode::NotConnected);
    }
    if (!std::isfinite(frequencyHz)) {
        return std::unexpected(ErrorCode::Failed);
    }
    // The tolerance is relative, 1 Hz at 1 GHz, with a floor of 1e-9 Hz near zero. A mismatch is
    // only logged; the measurement goes on.
    if (const auto held = m_bench.heldPoint();
        held && std::abs(held->frequency - frequencyHz) > 1e-9 * std::max(std::abs(frequencyHz), 1.0)) {
        qWarning("Simulated power sensor %s: asked at %g Hz while the source holds %g Hz",
                 qPrintable(m_serial), frequencyHz, held->frequency);
    }
    {
        // Logs the absorbed power beside the asked frequency, so a test can compare the reading
        // with the truth.
        const std::lock_guard lock(m_truthMutex);
        m_truth.emplace_back(frequencyHz, m_bench.accessories().sensorAbsorbedPower(m_serial));
    }
    return m_bench.accessories().sensorReading(m_serial, frequencyHz, m_zeroed.load());
}

double DemoPowerSensor::zeroOffsetWatts() const
{
    return SimAccessories::kSensorOffsetWatts;
}

int DemoPowerSensor::terminatedPort() const
{
    return m_bench.accessories().sensorPort(m_serial);
}

std::vector<std::pair<double, double>> DemoPowerSensor::takeTruth()
{
    const std::lock_guard lock(m_truthMutex);
    // Hands the log over and leaves an empty one, so each entry is delivered once.
    return std::exchange(m_truth, {});
}

void DemoPowerSensor::simulateUnplug()
{
    setState(State::NotAvailable);
}

void DemoPowerSensor::simulatePlug()
{
    if (m_state.load() == State::NotAvailable) {
        setState(State::ReadyForConnect);
    }
}

} // namespace dud::devices::sim
