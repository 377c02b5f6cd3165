/*
 * Carries the layer's blocking module calls over to the SDK's callback-driven module object. Most
 * operations start through answerOf or completionOf, which wait for the callback and turn an SDK
 * error into the layer's code; identity, state and properties are asked of the module object
 * directly. In the other direction the relay receives the module's notifications and passes them
 * to watchers through a shared hub. connect() depends on that path: it waits until the relay has
 * noted that a module is bound.
 */
#include "usbacmdevice.h"

#include "sdkanswer.h"
#include "simobservers.h"

#include <dud/devices/sim/simaccessories.h>
#include <dud/utils/leapseconds.h>

#include <sdk/errorcategories.h>

#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <optional>

namespace dud::devices {

class UsbAcmDevice::Hub : public sim::ObserverHub<IWatcher, IWatcher::IObserver>
{
};

namespace {

using ErrorCode = IAcmDevice::ErrorCode;
template <class T> using Result = IAcmDevice::Result<T>;

// A write stores every block of a characterization page by page: it may take far longer than a read.
constexpr std::chrono::minutes kWriteTimeout{5};

// Busy counts as Connected, so a running operation neither fails the calls that demand a
// connection nor looks like a lost one. The return after the switch covers a value outside the
// enumeration.
IAcmDevice::ConnectionState connectionStateOf(sdk::IAcm::State state)
{
    switch (state) {
    case sdk::IAcm::State::Detached:
        return IAcmDevice::ConnectionState::Unavailable;
    case sdk::IAcm::State::Attached:
        return IAcmDevice::ConnectionState::Available;
    case sdk::IAcm::State::Connecting:
        return IAcmDevice::ConnectionState::Connecting;
    case sdk::IAcm::State::Connected:
    case sdk::IAcm::State::Busy:
        return IAcmDevice::ConnectionState::Connected;
    }
    return IAcmDevice::ConnectionState::Unavailable;
}

// Starts an SDK operation whose callback gets (value, error) and waits for its answer.
template <class T, class Start>
Result<T> answerOf(Start start, std::chrono::steady_clock::duration timeout = UsbAcmDevice::kAnswerTimeout)
{
    // An empty answer means the timeout ran out. It is reported as ReadFailed whatever the
    // operation was, so a write that gives no answer in time ends with that code as well.
    auto answer = awaitSdkAnswer<T>(std::move(start), timeout);
    if (!answer) {
        qWarning("Calibration module: no answer from the module");
        return std::unexpected(ErrorCode::ReadFailed);
    }
    auto& [value, error] = *answer;
    if (error)
        return std::unexpected(UsbAcmDevice::errorCode(error));
    return std::move(value);
}

// The same for an operation whose callback gets only an error.
template <class Start>
Result<void> completionOf(Start start, std::chrono::steady_clock::duration timeout = UsbAcmDevice::kAnswerTimeout)
{
    auto answer = answerOf<bool>(
        [&](auto callback) { start([callback](std::error_code error) { callback(true, error); }); }, timeout);
    if (!answer)
        return std::unexpected(answer.error());
    return {};
}

// The cast needs both enumerations to number the states alike; portState() and portStates() cast
// the other way on the same condition.
sdk::AcmPortState sdkState(acm::PortState state)
{
    return static_cast<sdk::AcmPortState>(state);
}

} // namespace

// Hands the SDK module's notifications to the layer's watchers (on the module's device thread).
class UsbAcmDevice::Relay : public sdk::IAcm::Observer
{
public:
    Relay(UsbAcmDevice& device) : m_device(device) {}

    // The order matters: m_bound is set first, then a waiting connect() is woken, and watchers
    // hear of it last. SDK states that map to the same layer state are told once: Connected, Busy,
    // Connected gives a single notification.
    void stateChanged(sdk::IAcm::State state) override
    {
        const ConnectionState mapped = connectionStateOf(state);
        {
            // m_bound is atomic, yet it is changed under the mutex: otherwise the change could
            // fall between connect()'s test of the condition and its sleep, and the wake-up would
            // be lost.
            const std::lock_guard lock(m_device.m_stateMutex);
            m_device.m_bound = mapped != ConnectionState::Unavailable;
        }
        m_device.m_stateChanged.notify_all();
        if (m_last.exchange(mapped) != mapped)
            m_device.m_hub->notify([mapped](IWatcher::IObserver& o) { o.connectionStateChanged(mapped); });
    }
    void errorOccurred(std::error_code error) override
    {
        const std::string message = error.message();
        qWarning("Calibration module %s: %s", m_device.modelName().value_or(std::string()).c_str(),
                 message.c_str());
        m_device.m_hub->notify([&message](IWatcher::IObserver& o) { o.errorOccurred(message); });
    }
    void propertiesChanged(const sdk::AcmProperties& properties) override
    {
        const unsigned count = properties.userCharacterizationCount;
        m_device.m_hub->notify([count](IWatcher::IObserver& o) { o.userCharacterizationCountChanged(count); });
    }
    void temperatureChanged(double celsius) override
    {
        m_device.m_hub->notify([celsius](IWatcher::IObserver& o) { o.temperatureChanged(celsius); });
    }

private:
    UsbAcmDevice& m_device;
    std::atomic<ConnectionState> m_last{ConnectionState::Unavailable};
};

// Takes ownership of the module object. The relay is registered in the body, when hub, mutex and
// condition variable exist, since a notification may arrive as soon as it listens.
UsbAcmDevice::UsbAcmDevice(std::unique_ptr<sdk::IAcm> acm, std::function<std::vector<int>()> terminatedPorts)
    : m_acm(std::move(acm)), m_terminatedPorts(std::move(terminatedPorts)), m_hub(std::make_shared<Hub>()),
      m_relay(std::make_unique<Relay>(*this))
{
    m_acm->addObserver(m_relay.get());
    // Asked after registering, not before: a module that binds between the two steps would
    // otherwise go unnoticed, and connect() would wait out its full timeout.
    if (connectionState() != ConnectionState::Unavailable) {
        const std::lock_guard lock(m_stateMutex);
        m_bound = true; // bound before the relay listened
    }
}

// Stops the notifications, then destroys the module object while relay and hub still exist. Left
// to the reverse order of the members, relay and hub would go first and the module last.
UsbAcmDevice::~UsbAcmDevice()
{
    m_acm->removeObserver(m_relay.get());
    m_acm.reset();
}

IAcmDevice::ErrorCode UsbAcmDevice::errorCode(std::error_code error)
{
    // Numbers mean something only within their category: a 5 from the transport is not
    // NotConnected.
    if (error.category() != sdk::get_acm_category())
        return ErrorCode::ReadFailed; // the transport's: the module did not answer as it should
    switch (error.value()) {
    case 1:
        return ErrorCode::InvalidPort;
    case 2:
    case 3:
        return ErrorCode::UnsupportedState;
    case 4:
    case 10:
        return ErrorCode::UnsupportedCombination;
    case 5:
        return ErrorCode::NotConnected;
    case 6:
        return ErrorCode::Canceled;
    case 7:
        return ErrorCode::WriteTimeout;
    case 8:
        return ErrorCode::VerificationFailed;
    case 9:
        return ErrorCode::InvalidPointCount;
    case 11:
        return ErrorCode::EmptySlot; // an erased or damaged record fails its check sum
    default:
        return ErrorCode::Unknown;
    }
}

acm::CharacterizationData UsbAcmDevice::describe(const sdk::AcmCharacterizationInfo& info)
{
    acm::CharacterizationData data;
    // 0 stays 0 instead of being converted as a time. Otherwise the division by 10000 turns 100 ns
    // units into milliseconds: 10000000 becomes 1000 ms. writeCharacterization() does the reverse.
    data.dateTime = info.time == 0 ? 0 : utils::LeapSeconds::unixMsToUtcTicks(info.time / 10000);
    data.temperature = info.temperature;
    data.analyzer = info.analyzerName;
    data.location = info.locationName;
    data.operatorName = info.operatorName;
    std::vector<std::uint8_t> ports;
    for (const auto& [port, connector] : info.connectors)
        ports.push_back(port);
    std::ranges::sort(ports);
    for (const std::uint8_t port : ports) {
        const sdk::AcmPortConnector& connector = info.connectors.at(port);
        data.connectors.push_back({port,
                                   sim::connectorTypeText(static_cast<acm::Connector::Type>(connector.connectorType)),
                                   static_cast<acm::Connector::Gender>(connector.gender), connector.name});
    }
    for (const sdk::AcmFrequencySegment& segment : info.segments) {
        // Without the clamp a negative count would wrap: -1 would become 4294967295.
        data.segments.push_back({segment.startFrequency, segment.stopFrequency,
                                 static_cast<std::uint32_t>(std::max(segment.pointsCount, 0))});
    }
    // std::ranges::min and max need a non-empty range; without segments both limits keep their
    // defaults. Segments of 1 to 3 GHz and 2 to 8 GHz give 1 and 8 GHz.
    if (!info.segments.empty()) {
        data.minFrequency = std::ranges::min(info.segments, {}, &sdk::AcmFrequencySegment::startFrequency)
                                .startFrequency;
        data.maxFrequency =
            std::ranges::max(info.segments, {}, &sdk::AcmFrequencySegment::stopFrequency).stopFrequency;
    }
    data.points = static_cast<std::uint32_t>(std::max(info.pointsCount(), 0));
    return data;
}

// One index space covers both kinds: the reserved kFactoryCharacterization selects the factory
// data, another number is passed on unchanged as the user slot.
sdk::AcmCharacterizationSelector UsbAcmDevice::selector(std::uint32_t index)
{
    if (index == kFactoryCharacterization)
        return sdk::AcmFactoryData{};
    return sdk::AcmUserData{index};
}

std::unique_ptr<IAcmDevice::IWatcher> UsbAcmDevice::createWatcher()
{
    return m_hub->createWatcher();
}

// Returns nothing: a failure shows only in the log and in connectionState(). Watchers get
// deviceInfoChanged after a successful connection, before the factory data is read.
void UsbAcmDevice::connect()
{
    {
        // A module object made for a module just found binds it first.
        std::unique_lock lock(m_stateMutex);
        // Goes on at once if m_bound is already set, otherwise sleeps until the relay signals or
        // 30 s pass. A timeout needs no handling of its own because the state test below catches
        // it.
        m_stateChanged.wait_for(lock, kAnswerTimeout, [this] { return m_bound.load(); });
    }
    if (connectionState() != ConnectionState::Available)
        return;
    if (const auto done = completionOf([&](auto callback) { m_acm->connect(std::move(callback)); }); !done) {
        qWarning("Calibration module: the connection failed: %s", make_error_code(done.error()).message().c_str());
        return;
    }
    const std::string model = modelName().value_or(std::string());
    const int serial = serialNumber().value_or(0);
    const int hardware = revision().value_or(0);
    const unsigned ports = portCount().value_or(0);
    m_hub->notify([&](IWatcher::IObserver& o) { o.deviceInfoChanged(model, serial, hardware, ports); });
    // The data itself is not kept: the read shows early whether the factory characterization is
    // readable, and a failure is logged without closing the connection.
    if (const auto factory = characterizationData(kFactoryCharacterization); !factory) {
        qWarning("Calibration module %s %d: the factory characterization cannot be read: %s", model.c_str(),
                 serial, make_error_code(factory.error()).message().c_str());
    }
}

void UsbAcmDevice::disconnect()
{
    m_acm->disconnect();
}

IAcmDevice::ConnectionState UsbAcmDevice::connectionState() const
{
    return connectionStateOf(m_acm->state());
}

IAcmDevice::Result<std::string> UsbAcmDevice::modelName() const
{
    return std::string(m_acm->deviceId().model);
}

IAcmDevice::Result<int> UsbAcmDevice::serialNumber() const
{
    return static_cast<int>(m_acm->deviceId().serialNumber);
}

IAcmDevice::Result<int> UsbAcmDevice::revision() const
{
    return static_cast<int>(m_acm->deviceId().hardwareRevision);
}

IAcmDevice::Result<unsigned> UsbAcmDevice::portCount() const
{
    return m_acm->portCount();
}

IAcmDevice::Result<unsigned> UsbAcmDevice::userCharacterizationCount() const
{
    if (connectionState() != ConnectionState::Connected)
        return std::unexpected(ErrorCode::NotConnected);
    return m_acm->properties().userCharacterizationCount;
}

IAcmDevice::Result<acm::CharacterizationData> UsbAcmDevice::characterizationData(std::uint32_t index) const
{
    auto info = answerOf<sdk::AcmCharacterizationInfo>(
        [&](auto callback) { m_acm->characterizationInfo(selector(index), std::move(callback)); });
    if (!info)
        return std::unexpected(info.error());
    return describe(*info);
}

IAcmDevice::Result<void> UsbAcmDevice::eraseCharacterization(std::uint32_t index)
{
    if (index == kFactoryCharacterization)
        return std::unexpected(ErrorCode::UnsupportedCombination);
    auto done = completionOf(
        [&](auto callback) { m_acm->eraseCharacterization(sdk::AcmUserData{index}, std::move(callback)); },
        kWriteTimeout);
    // An empty description tells watchers that the slot holds nothing now; after a failure they
    // hear nothing.
    if (done)
        m_hub->notify([index](IWatcher::IObserver& o) { o.characterizationChanged(index, {}); });
    return done;
}

IAcmDevice::Result<std::map<unsigned, std::vector<acm::PortState>>> UsbAcmDevice::portStates() const
{
    if (connectionState() != ConnectionState::Connected)
        return std::unexpected(ErrorCode::NotConnected);
    // The reflection states a port can take alone: thru and check are reached through setPortsState.
    std::map<unsigned, std::vector<acm::PortState>> states;
    const sdk::AcmProperties properties = m_acm->properties();
    for (unsigned port = 0; port < m_acm->portCount(); ++port) {
        // Indexing creates the entry, so each port appears in the result, with an empty list if
        // the module names no states for it.
        std::vector<acm::PortState>& list = states[port];
        if (const auto it = properties.settableStates.find(static_cast<std::uint8_t>(port));
            it != properties.settableStates.end()) {
            for (const sdk::AcmPortState state : it->second) {
                const auto mapped = static_cast<acm::PortState>(state);
                if (acm::isReflection(mapped))
                    list.push_back(mapped);
            }
        }
    }
    return states;
}

IAcmDevice::Result<acm::PortState> UsbAcmDevice::portState(unsigned port) const
{
    auto state = answerOf<sdk::AcmPortState>(
        [&](auto callback) { m_acm->portState(static_cast<std::uint8_t>(port), std::move(callback)); });
    if (!state)
        return std::unexpected(state.error());
    return static_cast<acm::PortState>(*state);
}

IAcmDevice::Result<void> UsbAcmDevice::setPortState(acm::PortState state, unsigned port)
{
    return setPortsState(state, std::vector<unsigned>{port});
}

IAcmDevice::Result<void> UsbAcmDevice::setPortState(acm::PortState state, const std::vector<unsigned>& ports)
{
    return setPortsState(state, ports);
}

// Chooses the SDK call by state: thru takes exactly two different ports, check takes none, and a
// reflection goes to one port or to several in one combined switch.
IAcmDevice::Result<void> UsbAcmDevice::setPortsState(acm::PortState state, const std::vector<unsigned>& ports)
{
    const unsigned count = m_acm->portCount();
    // On a four-port module 0 to 3 pass and 4 is refused. The test comes before the casts to
    // std::uint8_t, which would turn 256 into 0.
    if (std::ranges::any_of(ports, [count](unsigned port) { return port >= count; }))
        return std::unexpected(ErrorCode::InvalidPort);
    if (state == acm::PortState::Thru) {
        if (ports.size() != 2 || ports[0] == ports[1])
            return std::unexpected(ErrorCode::InvalidPort);
        return completionOf([&](auto callback) {
            m_acm->setThru(static_cast<std::uint8_t>(ports[0]), static_cast<std::uint8_t>(ports[1]),
                           std::move(callback));
        });
    }
    // Ports given for the check are range-tested above but select nothing, as the SDK's call takes
    // no ports.
    if (state == acm::PortState::Check)
        return completionOf([&](auto callback) { m_acm->setCheck(std::move(callback)); });
    if (!acm::isReflection(state))
        return std::unexpected(ErrorCode::UnsupportedState);
    if (ports.size() == 1) {
        return completionOf([&](auto callback) {
            m_acm->setState(static_cast<std::uint8_t>(ports[0]), sdkState(state), std::move(callback));
        });
    }
    // A map holds each port once, so a list such as {1, 1, 2} sets two ports. They go out in one
    // call rather than port by port.
    std::map<std::uint8_t, sdk::AcmPortState> states;
    for (const unsigned port : ports)
        states[static_cast<std::uint8_t>(port)] = sdkState(state);
    return completionOf([&](auto callback) { m_acm->setComplexState(states, std::move(callback)); });
}

IAcmDevice::Result<bool> UsbAcmDevice::thermocompensationAvailable() const
{
    return answerOf<bool>([&](auto callback) { m_acm->isThermocompensationAvailable(std::move(callback)); });
}

// Returns a standard as a list of curves: one for a reflection, four in a fixed order for thru or
// check. The ports must fit the state: one for a reflection, two different ones otherwise.
IAcmDevice::Result<acm::Standard> UsbAcmDevice::standard(std::uint32_t index, acm::PortState state,
                                                         std::vector<std::uint32_t> ports,
                                                         std::uint32_t thermocompensation) const
{
    const unsigned count = m_acm->portCount();
    if (std::ranges::any_of(ports, [count](std::uint32_t port) { return port >= count; }))
        return std::unexpected(ErrorCode::InvalidPort);
    // Only 1 asks for compensated data; 0 and other numbers give the stored data.
    const auto mode = thermocompensation == 1 ? sdk::IAcm::StdMode::Thermocompensated : sdk::IAcm::StdMode::Stored;
    acm::Standard result;
    result.state = static_cast<std::uint32_t>(state);
    result.ports = ports;
    if (acm::isReflection(state)) {
        if (ports.size() != 1)
            return std::unexpected(ErrorCode::InvalidPort);
        auto points = answerOf<sdk::AcmPoints>([&](auto callback) {
            m_acm->reflectStd(selector(index), static_cast<std::uint8_t>(ports[0]), sdkState(state), mode,
                              std::move(callback));
        });
        if (!points)
            return std::unexpected(points.error());
        result.data.push_back(std::move(*points));
        return result;
    }
    if (state != acm::PortState::Thru && state != acm::PortState::Check)
        return std::unexpected(ErrorCode::UnsupportedState);
    if (ports.size() != 2 || ports[0] == ports[1])
        return std::unexpected(ErrorCode::InvalidPort);
    const auto a = static_cast<std::uint8_t>(ports[0]);
    const auto b = static_cast<std::uint8_t>(ports[1]);
    // The check is fetched without ports: a and b then serve only to pick the pair's directions
    // from the set below.
    auto set = state == acm::PortState::Thru
                   ? answerOf<sdk::AcmStandardSet>([&](auto callback) {
                         m_acm->thruStd(selector(index), a, b, mode, std::move(callback));
                     })
                   : answerOf<sdk::AcmStandardSet>(
                         [&](auto callback) { m_acm->checkStd(selector(index), mode, std::move(callback)); });
    if (!set)
        return std::unexpected(set.error());
    // A thru's directions count within the pair (0 the first port); the check's are module ports.
    const std::uint8_t first = state == acm::PortState::Thru ? 0 : a;
    const std::uint8_t second = state == acm::PortState::Thru ? 1 : b;
    // Each pair is receive, then source. For ports 2 and 3 a thru looks up 0/0, 1/0, 0/1, 1/1 and
    // the check 2/2, 3/2, 2/3, 3/3; the result keeps this order.
    for (const auto& [receive, source] : {std::pair{first, first}, std::pair{second, first},
                                          std::pair{first, second}, std::pair{second, second}}) {
        const auto it = set->find(sdk::PortDirection(receive, source));
        // A missing direction fails the whole call, so a caller that gets thru or check data gets
        // four entries.
        if (it == set->end())
            return std::unexpected(ErrorCode::UnsupportedState);
        result.data.push_back(it->second);
    }
    return result;
}

IAcmDevice::Result<bool> UsbAcmDevice::isCheckSupported() const
{
    if (connectionState() != ConnectionState::Connected)
        return std::unexpected(ErrorCode::NotConnected);
    // The switch codes the module lists: one of them puts its ports into the check path.
    return std::ranges::any_of(m_acm->complexStates(), [](const auto& combination) {
        return std::ranges::any_of(combination, [](const auto& entry) { return entry.second == sdk::AcmPortState::Check; });
    });
}

IAcmDevice::Result<std::vector<acm::PortPair>> UsbAcmDevice::checkReflectionPairs() const
{
    auto supported = isCheckSupported();
    if (!supported)
        return std::unexpected(supported.error());
    std::vector<acm::PortPair> pairs;
    if (*supported) {
        // Neighbours form a pair: four ports give {0, 1} and {2, 3}, three give only {0, 1}.
        // Comparing port + 1 with the count, instead of port with count - 1, avoids the unsigned
        // wrap for a count of 0.
        for (std::uint32_t port = 0; port + 1 < m_acm->portCount(); port += 2)
            pairs.push_back({port, port + 1});
    }
    return pairs;
}

IAcmDevice::Result<acm::CharacterizationLimits> UsbAcmDevice::characterizationLimits() const
{
    if (connectionState() != ConnectionState::Connected)
        return std::unexpected(ErrorCode::NotConnected);
    const sdk::AcmProperties properties = m_acm->properties();
    return acm::CharacterizationLimits{properties.maxPointsCount, properties.maxSegmentsCount};
}

IAcmDevice::Result<double> UsbAcmDevice::temperature() const
{
    return answerOf<double>([&](auto callback) { m_acm->currentTemperature(std::move(callback)); });
}

// Copies the characterization into the SDK's form, stores it in a user slot and reads the
// description back for the watchers. The reading back has its own timeout on top of the five
// minutes for the write.
IAcmDevice::Result<void> UsbAcmDevice::writeCharacterization(std::uint32_t slot,
                                                             const acm::Characterization& characterization)
{
    sdk::AcmCharacterization data;
    const acm::CharacterizationHeader& header = characterization.header;
    // The reverse of describe(): 0 stays 0, and milliseconds times 10000 give the SDK's 100 ns
    // units, so anything finer than a millisecond is lost.
    data.info.time = header.time == 0 ? 0 : utils::LeapSeconds::utcTicksToUnixMs(header.time) * 10000;
    data.info.temperature = header.temperature;
    data.info.analyzerName = header.analyzerName;
    data.info.locationName = header.locationName;
    data.info.operatorName = header.operatorName;
    for (const auto& [port, connector] : header.connectors) {
        data.info.connectors[static_cast<std::uint8_t>(port)] = {
            static_cast<sdk::AcmConnectorType>(connector.type), static_cast<sdk::AcmConnectorGender>(connector.gender),
            connector.adapter};
    }
    for (const acm::Segment& segment : header.segments)
        data.info.segments.push_back({static_cast<std::int32_t>(segment.points), segment.start, segment.stop});
    for (const acm::ReflectionStandard& reflection : characterization.reflections)
        data.reflections.push_back(
            {static_cast<std::uint8_t>(reflection.port), sdkState(reflection.portState), reflection.data});
    for (const acm::ThruStandard& thru : characterization.thrus) {
        sdk::AcmThruStandard standard{static_cast<std::uint8_t>(thru.firstPort),
                                      static_cast<std::uint8_t>(thru.secondPort),
                                      {}};
        for (const auto& [direction, points] : thru.data) {
            // A thru numbers its directions within the pair: for ports 2 and 3, receive 3 and
            // source 2 become 1/0. standard() looks them up the same way, while the check below
            // keeps module port numbers.
            const auto within = [&](std::uint32_t port) { return std::uint8_t(port == thru.firstPort ? 0 : 1); };
            standard.points[sdk::PortDirection(within(direction.receivePort), within(direction.sourcePort))] =
                points;
        }
        data.thrus.push_back(std::move(standard));
    }
    for (const auto& [direction, points] : characterization.check) {
        data.checks[sdk::PortDirection(static_cast<std::uint8_t>(direction.receivePort),
                                       static_cast<std::uint8_t>(direction.sourcePort))] = points;
    }
    // The progress callback may still be called after the wait here has timed out. It therefore
    // shares ownership of the hub and copies the slot, and uses nothing of this object.
    const std::shared_ptr<Hub> hub = m_hub;
    auto done = completionOf(
        [&](auto callback) {
            m_acm->writeCharacterization(
                sdk::AcmUserData{slot}, std::move(data),
                [hub, slot](unsigned done, unsigned total) {
                    const acm::WriteProgress progress{slot, total, done};
                    hub->notify([&](IWatcher::IObserver& o) { o.writeProgress(progress); });
                },
                std::move(callback));
        },
        kWriteTimeout);
    if (!done)
        return done;
    // The write has succeeded by now: if reading back fails, watchers get no
    // characterizationChanged, but the caller still gets success.
    if (auto written = characterizationData(slot)) {
        const acm::CharacterizationData description = *written;
        m_hub->notify([&](IWatcher::IObserver& o) { o.characterizationChanged(slot, description); });
    }
    return {};
}

} // namespace dud::devices
