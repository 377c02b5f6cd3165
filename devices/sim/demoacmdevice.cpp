/*
 * Simulates a calibration module on the bench. A SimAcmModule holds the records and port states,
 * while the device adds the connection state, latencies, injected failures and a temperature
 * thread. Most operations first pass guard(), which may sleep, may return an injected failure and
 * then requires a connection; the identity calls and terminatedPorts() answer in any state. State
 * changes, readings, write progress and changed records go through the hub to the watchers from
 * createWatcher(). Connecting, latencies and writing sleep on the caller's thread, and the loops
 * that sleep look at the state again afterwards, because an unplug can come from another thread.
 */
#include <dud/devices/sim/demoacmdevice.h>

#include <dud/utils/guardedapplication.h>

#include <new>

#include "simobservers.h"

#include <dud/devices/sim/simaccessories.h>
#include <dud/devices/sim/simbench.h>

#include <chrono>
#include <cmath>

namespace dud::devices::sim {

// The observer template comes from a private header included in this source, so the public header
// needs no more than the name Hub.
class DemoAcmDevice::Hub : public ObserverHub<IWatcher, IWatcher::IObserver>
{
};

namespace {

constexpr int kRevision = 1;

} // namespace

// The bench is kept by reference and must outlive the device. A serial number that is not a number
// becomes 0 through toInt().
DemoAcmDevice::DemoAcmDevice(const DemoAcmDeviceInfo& info, SimBench& bench)
    : m_bench(bench),
      m_module(bench.accessories().module(info.modelName().toStdString(), info.serialNumber().toInt())),
      m_hub(std::make_shared<Hub>())
{
    if (!m_module) {
        // Not a simulated model: a module of two ports keeps every call answerable.
        m_module =
            std::make_shared<SimAcmModule>(info.modelName().toStdString(), 2, info.serialNumber().toInt());
    }
    // The hub is held weakly: a notice already on its way when this device goes finds nothing to tell.
    m_cablingListener = std::make_shared<const SimAccessories::CablingListener>(
        [hub = std::weak_ptr<Hub>(m_hub), model = m_module->model(), serial = m_module->serial()](
            const std::string& changedModel, int changedSerial) {
            // The listener hears of cabling changes by model and serial, and passes on those of
            // its own module. It compares with captured copies, so it needs nothing from the
            // device itself.
            if (changedModel != model || changedSerial != serial) {
                return;
            }
            if (const std::shared_ptr<Hub> alive = hub.lock()) {
                alive->notify([](IWatcher::IObserver& o) { o.cablingChanged(); });
            }
        });
    bench.accessories().addCablingListener(m_cablingListener);
    // Started last, because tick() uses the module and the hub from its own thread at once.
    m_ticker = std::thread([this] { tick(); });
}

DemoAcmDevice::~DemoAcmDevice()
{
    {
        // The flag is set under the mutex the ticker waits with. Otherwise the wake-up could fall
        // between the ticker's test and its wait, and join() would last until the next one-second
        // timeout.
        const std::lock_guard lock(m_tickMutex);
        m_stopping = true;
    }
    m_tickWake.notify_all();
    m_ticker.join();
}

void DemoAcmDevice::tick()
{
    // The module's temperature, reported every second while connected.
    std::unique_lock lock(m_tickMutex);
    long long count = 0;
    // wait_for gives the predicate's value: false after a full second, which runs one round, and
    // true once the device is stopping, which ends the loop.
    while (!m_tickWake.wait_for(lock, std::chrono::seconds(1), [this] { return m_stopping; })) {
        if (m_state.load() != ConnectionState::Connected) {
            continue;
        }
        // Counts connected seconds only, so the curve pauses while disconnected. The first reading
        // is 25 + 0.2 * sin(0.1), about 25.02, and the range is 24.8 to 25.2.
        ++count;
        const double celsius = 25.0 + 0.2 * std::sin(static_cast<double>(count) / 10.0);
        m_module->setTemperature(celsius);
        // Observers run without the mutex, so a slow one does not keep the destructor from setting
        // the stop flag; join() still waits for a notice in progress.
        lock.unlock();
        try {
            m_hub->notify([celsius](IWatcher::IObserver& o) { o.temperatureChanged(celsius); });
        } catch (const std::bad_alloc&) {
            // No memory for this reading's notice (the program near its memory's end): the
            // reading is dropped, the next one follows a second later.
            utils::AllocationFailures::instance()->report("a calibration module's temperature reading");
        }
        lock.lock();
    }
}

std::unique_ptr<IAcmDevice::IWatcher> DemoAcmDevice::createWatcher()
{
    return m_hub->createWatcher();
}

void DemoAcmDevice::setState(ConnectionState state)
{
    // The exchange returns the old state in one step, so setting the same state again notifies
    // nobody.
    if (m_state.exchange(state) != state) {
        m_hub->notify([state](IWatcher::IObserver& o) { o.connectionStateChanged(state); });
    }
}

// Blocks the caller for 0.1 s times the speed factor, at most 10 s. Any state but Available makes
// it a silent no-op, so callers learn the outcome from the state, not from a return value.
void DemoAcmDevice::connect()
{
    if (m_state.load() != ConnectionState::Available) {
        return;
    }
    setState(ConnectionState::Connecting);
    const double seconds = 0.1 * m_bench.speedFactor();
    if (seconds > 0.0) {
        std::this_thread::sleep_for(std::chrono::duration<double>(std::min(seconds, 10.0)));
    }
    // Without this second look, a module unplugged during the sleep would come back as Connected.
    if (m_state.load() != ConnectionState::Connecting) {
        return; // unplugged meanwhile
    }
    setState(ConnectionState::Connected);
    const std::string model = m_module->model();
    const int serial = m_module->serial();
    const unsigned ports = m_module->portCount();
    // Sent after the Connected state, so an observer hears of the connection first and of the
    // module's identity second.
    m_hub->notify([&](IWatcher::IObserver& o) { o.deviceInfoChanged(model, serial, kRevision, ports); });
}

void DemoAcmDevice::disconnect()
{
    // An attempt still in Connecting is not cancelled here; the call then does nothing.
    if (m_state.load() == ConnectionState::Connected) {
        setState(ConnectionState::Available);
    }
}

// Common entry of the simulated operations. The order matters: the latency passes first, then an
// injected failure wins over a missing connection, so a test gets its chosen code even while
// disconnected. The name must match the text given to failNext() or setLatency() exactly.
template <class T> IAcmDevice::Result<T> DemoAcmDevice::guard(const char* operation) const
{
    int latency = 0;
    std::optional<ErrorCode> failure;
    {
        const std::lock_guard lock(m_mutex);
        if (const auto it = m_latencies.find(operation); it != m_latencies.end()) {
            latency = it->second;
        }
        if (const auto it = m_failures.find(operation); it != m_failures.end()) {
            failure = it->second;
            // A failure is used up by the call that meets it, while a latency stays until it is
            // set anew.
            m_failures.erase(it);
        }
    }
    // Sleeps after the lock is released, so other operations and the setters are not held up by
    // this one's latency.
    if (latency > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(latency));
    }
    if (failure) {
        return std::unexpected(*failure);
    }
    if (m_state.load() != ConnectionState::Connected) {
        return std::unexpected(ErrorCode::NotConnected);
    }
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return T{};
    }
}

IAcmDevice::Result<std::string> DemoAcmDevice::modelName() const
{
    return m_module->model();
}

IAcmDevice::Result<int> DemoAcmDevice::serialNumber() const
{
    return m_module->serial();
}

IAcmDevice::Result<int> DemoAcmDevice::revision() const
{
    return kRevision;
}

IAcmDevice::Result<unsigned> DemoAcmDevice::portCount() const
{
    return m_module->portCount();
}

std::vector<int> DemoAcmDevice::terminatedPorts() const
{
    std::vector<int> ports = m_bench.accessories().moduleMapping(m_module->model(), m_module->serial());
    // Brings the mapping to one entry per module port, with -1 for ports the bench did not list: a
    // mapping {1, 2} on a four-port module becomes {1, 2, -1, -1}.
    ports.resize(m_module->portCount(), -1);
    return ports;
}

IAcmDevice::Result<unsigned> DemoAcmDevice::userCharacterizationCount() const
{
    if (auto r = guard<void>("userCharacterizationCount"); !r) {
        return std::unexpected(r.error());
    }
    return SimAcmModule::kUserSlots;
}

IAcmDevice::Result<acm::CharacterizationData> DemoAcmDevice::characterizationData(std::uint32_t index) const
{
    if (auto r = guard<void>("characterizationData"); !r) {
        return std::unexpected(r.error());
    }
    // Two different refusals: an index that is neither the factory record nor a user slot is
    // UnsupportedCombination, and a valid index without a record is EmptySlot.
    if (index != kFactoryCharacterization && index >= SimAcmModule::kUserSlots) {
        return std::unexpected(ErrorCode::UnsupportedCombination);
    }
    const auto c = m_module->characterization(index);
    if (!c) {
        return std::unexpected(ErrorCode::EmptySlot);
    }
    return sim::characterizationData(*c);
}

IAcmDevice::Result<void> DemoAcmDevice::eraseCharacterization(std::uint32_t index)
{
    if (auto r = guard<void>("eraseCharacterization"); !r) {
        return r;
    }
    if (!m_module->erase(index)) {
        return std::unexpected(ErrorCode::UnsupportedCombination);
    }
    // Observers get empty data for the index, which tells them the record is gone.
    m_hub->notify([index](IWatcher::IObserver& o) { o.characterizationChanged(index, {}); });
    return {};
}

IAcmDevice::Result<std::map<unsigned, std::vector<acm::PortState>>> DemoAcmDevice::portStates() const
{
    if (auto r = guard<void>("portStates"); !r) {
        return std::unexpected(r.error());
    }
    // Reflection states only: thru and check are reached through setPortsState.
    std::map<unsigned, std::vector<acm::PortState>> states;
    for (unsigned p = 0; p < m_module->portCount(); ++p) {
        states[p] = {acm::PortState::Short, acm::PortState::OpenFirst, acm::PortState::OpenSecond,
                     acm::PortState::LoadFirst, acm::PortState::LoadSecond};
    }
    return states;
}

IAcmDevice::Result<acm::PortState> DemoAcmDevice::portState(unsigned port) const
{
    if (auto r = guard<void>("portState"); !r) {
        return std::unexpected(r.error());
    }
    const auto states = m_module->portStates();
    // Ports count from 0, so a four-port module accepts 0 to 3.
    if (port >= states.size()) {
        return std::unexpected(ErrorCode::InvalidPort);
    }
    return states[port];
}

IAcmDevice::Result<void> DemoAcmDevice::setPortState(acm::PortState state, unsigned port)
{
    // Both setPortState() forms end in setPortsState(), so failures and latencies for them are
    // registered under the name "setPortsState".
    return setPortsState(state, std::vector<unsigned>{port});
}

IAcmDevice::Result<void> DemoAcmDevice::setPortState(acm::PortState state, const std::vector<unsigned>& ports)
{
    return setPortsState(state, ports);
}

IAcmDevice::Result<void> DemoAcmDevice::setPortsState(acm::PortState state,
                                                      const std::vector<unsigned>& ports)
{
    if (auto r = guard<void>("setPortsState"); !r) {
        return r;
    }
    if (auto r = m_module->setState(state, ports); !r) {
        return r;
    }
    // Reached only when the module took the new state; a refused one returns above and leaves the
    // accessories as they were.
    m_bench.accessories().refreshModule(*m_module);
    return {};
}

IAcmDevice::Result<bool> DemoAcmDevice::thermocompensationAvailable() const
{
    if (auto r = guard<void>("thermocompensationAvailable"); !r) {
        return std::unexpected(r.error());
    }
    return true;
}

// Gives the data of one standard from a record: one trace for a reflection state, four for a thru
// or check. The checks run in a fixed order, so a bad port is reported before a bad index, and a
// bad index before an empty slot.
IAcmDevice::Result<acm::Standard> DemoAcmDevice::standard(std::uint32_t index, acm::PortState state,
                                                          std::vector<std::uint32_t> ports,
                                                          std::uint32_t thermocompensation) const
{
    if (auto r = guard<void>("standard"); !r) {
        return std::unexpected(r.error());
    }
    if (thermocompensation == 1 && m_module->thermocompensationFailure()) {
        return std::unexpected(ErrorCode::ThermocompensationUnavailable);
    }
    for (const auto port : ports) {
        if (port >= m_module->portCount()) {
            return std::unexpected(ErrorCode::InvalidPort);
        }
    }
    if (index != kFactoryCharacterization && index >= SimAcmModule::kUserSlots) {
        return std::unexpected(ErrorCode::UnsupportedCombination);
    }
    const auto c = m_module->characterization(index);
    if (!c) {
        return std::unexpected(ErrorCode::EmptySlot);
    }
    acm::Standard result;
    result.state = static_cast<std::uint32_t>(state);
    result.ports = ports;
    if (isReflection(state)) {
        // A reflection belongs to a single port; the test also protects the ports[0] below against
        // an empty list.
        if (ports.size() != 1) {
            return std::unexpected(ErrorCode::InvalidPort);
        }
        for (const auto& r : c->reflections) {
            if (r.port == ports[0] && r.portState == state) {
                result.data.push_back(r.data);
                break;
            }
        }
        if (result.data.empty()) {
            return std::unexpected(ErrorCode::ReadFailed);
        }
        if (thermocompensation == 1 && m_module->drift()) {
            // The standards drift with temperature; the data are moved to the module's temperature now.
            const std::complex<double> factor =
                (1.0 + 0.002 * std::complex<double>(0.0, 1.0) * (m_module->temperature() - 25.0)) /
                (1.0 + 0.002 * std::complex<double>(0.0, 1.0) * (c->header.temperature - 25.0));
            for (auto& value : result.data.front()) {
                value *= factor;
            }
        }
        return result;
    }
    if (state != acm::PortState::Thru && state != acm::PortState::Check) {
        return std::unexpected(ErrorCode::UnsupportedState);
    }
    // A transmission needs two different ports; the tests above have already put both in range.
    if (ports.size() != 2 || ports[0] == ports[1]) {
        return std::unexpected(ErrorCode::InvalidPort);
    }
    // Points into the record c, which must therefore live until the traces are copied out.
    const std::map<acm::PortDirection, std::vector<std::complex<double>>>* data = nullptr;
    if (state == acm::PortState::Thru) {
        for (const auto& t : c->thrus) {
            // A thru is stored once per pair, in either order, so ports {2, 0} also find the one
            // stored as 0 and 2.
            if ((t.firstPort == ports[0] && t.secondPort == ports[1]) ||
                (t.firstPort == ports[1] && t.secondPort == ports[0])) {
                data = &t.data;
                break;
            }
        }
    } else {
        // The check data are not stored per pair; whether the wanted ports are covered shows in
        // the direction lookup below.
        data = &c->check;
    }
    if (!data) {
        return std::unexpected(ErrorCode::UnsupportedState);
    }
    const std::uint32_t a = ports[0], b = ports[1];
    // The traces follow the caller's port order, not the stored one. For ports {2, 0} they come
    // out as (2,2), (0,2), (2,0), (0,0). One missing direction fails the whole request, so a
    // result is never partly filled.
    for (const acm::PortDirection d : {acm::PortDirection{a, a}, acm::PortDirection{b, a},
                                       acm::PortDirection{a, b}, acm::PortDirection{b, b}}) {
        const auto it = data->find(d);
        if (it == data->end()) {
            return std::unexpected(ErrorCode::UnsupportedState);
        }
        result.data.push_back(it->second);
    }
    return result;
}

IAcmDevice::Result<bool> DemoAcmDevice::isCheckSupported() const
{
    if (auto r = guard<void>("isCheckSupported"); !r) {
        return std::unexpected(r.error());
    }
    return true;
}

IAcmDevice::Result<std::vector<acm::PortPair>> DemoAcmDevice::checkReflectionPairs() const
{
    if (auto r = guard<void>("checkReflectionPairs"); !r) {
        return std::unexpected(r.error());
    }
    return m_module->checkPairs();
}

IAcmDevice::Result<acm::CharacterizationLimits> DemoAcmDevice::characterizationLimits() const
{
    if (auto r = guard<void>("characterizationLimits"); !r) {
        return std::unexpected(r.error());
    }
    return acm::CharacterizationLimits{m_module->maxPoints(), m_module->maxSegments()};
}

IAcmDevice::Result<double> DemoAcmDevice::temperature() const
{
    if (auto r = guard<void>("temperature"); !r) {
        return std::unexpected(r.error());
    }
    return m_module->temperature();
}

IAcmDevice::Result<void> DemoAcmDevice::writeCharacterization(std::uint32_t slot,
                                                              const acm::Characterization& characterization)
{
    if (auto r = guard<void>("writeCharacterization"); !r) {
        return r;
    }
    // An unacceptable record is refused before the first block, so no progress is reported for it.
    if (auto r = m_module->check(slot, characterization); !r) {
        return r;
    }
    // Sixteen blocks over about a second; the record is stored only once every block is written.
    constexpr std::uint32_t kBlocks = 16;
    // Each block takes 1/16 s times the speed factor, capped at 1 s: a factor of 2 gives 0.125 s a
    // block and 2 s in all.
    const double step = 1.0 / kBlocks * m_bench.speedFactor();
    for (std::uint32_t block = 1; block <= kBlocks; ++block) {
        if (step > 0.0) {
            std::this_thread::sleep_for(std::chrono::duration<double>(std::min(step, 1.0)));
        }
        // An unplug or disconnect during the write ends it here, before store(), so the slot keeps
        // its former record.
        if (m_state.load() != ConnectionState::Connected) {
            return std::unexpected(ErrorCode::NotConnected);
        }
        // Blocks count from 1, so the last notice reads 16 of 16. It comes before the record is
        // stored; characterizationChanged is the sign that the slot holds the new data.
        const acm::WriteProgress progress{slot, kBlocks, block};
        m_hub->notify([&](IWatcher::IObserver& o) { o.writeProgress(progress); });
    }
    m_module->store(slot, characterization);
    const acm::CharacterizationData data = sim::characterizationData(characterization);
    m_hub->notify([&](IWatcher::IObserver& o) { o.characterizationChanged(slot, data); });
    return {};
}

void DemoAcmDevice::failNext(const std::string& operation, ErrorCode code)
{
    const std::lock_guard lock(m_mutex);
    // Holds one pending failure per operation; a second call before it is used replaces the code.
    m_failures[operation] = code;
}

void DemoAcmDevice::setLatency(const std::string& operation, int milliseconds)
{
    const std::lock_guard lock(m_mutex);
    m_latencies[operation] = milliseconds;
}

// Works from any state. A connect or write still sleeping on another thread notices it at its next
// state check.
void DemoAcmDevice::simulateUnplug()
{
    setState(ConnectionState::Unavailable);
}

void DemoAcmDevice::simulatePlug()
{
    if (m_state.load() == ConnectionState::Unavailable) {
        setState(ConnectionState::Available);
    }
}

// Occupied can only be entered from Available and left back to it, so a connected or unplugged
// module is not disturbed.
void DemoAcmDevice::setOccupied(bool occupied)
{
    const ConnectionState current = m_state.load();
    if (occupied && current == ConnectionState::Available) {
        setState(ConnectionState::Occupied);
    } else if (!occupied && current == ConnectionState::Occupied) {
        setState(ConnectionState::Available);
    }
}

} // namespace dud::devices::sim
