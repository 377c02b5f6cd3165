/*
 * Finds USB power sensors and tells observers when one appears or goes. A trigger starts a scan, a
 * coroutine on the given context that compares the listed descriptors with the known ones, reports
 * the losses, then identifies each new descriptor and reports those whose model belongs to a known
 * family. Only one scan runs at a time, and triggers arriving meanwhile are folded into one more.
 * The scan flags and the known set have no lock, so triggers and the context must not run
 * concurrently. The source must be held by a shared_ptr.
 */
#include <sdk/powersensors/visapowersensorsource.h>

#include <sdk/powersensors/visapowersensor.h>
#include <sdk/visa/discovery.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <iostream>

namespace sdk::powersensors {

namespace {

struct Family
{
    const char* pattern;
    SensorKind kind;
};

// Tested in this order; the first pattern found in the model text decides.
constexpr Family kFamilies[] = {
    {"NRP", SensorKind::RS_NRPxx},
    {"U20", SensorKind::Keysight_U20xx},
    {"U848", SensorKind::Keysight_U848x},
};

} // namespace

VisaPowerSensorSource::VisaPowerSensorSource(asio::io_context& context, std::chrono::steady_clock::duration step,
                                             std::chrono::steady_clock::duration limit)
    : m_context(context), m_step(step), m_limit(limit)
{}

VisaPowerSensorSource::~VisaPowerSensorSource()
{
    // Triggers are held weakly, so one that has already gone is simply passed over.
    for (const auto& trigger : m_triggers)
        if (auto watcher = trigger.lock())
            watcher->removeObserver(this);
}

void VisaPowerSensorSource::addTrigger(ITrigger& trigger)
{
    m_triggers.push_back(trigger.watcher());
    if (auto watcher = m_triggers.back().lock())
        watcher->addObserver(this);
}

// During a scan only a flag is set, so three triggers in that time lead to one further scan, not
// three.
void VisaPowerSensorSource::onTriggered()
{
    if (m_scanning) {
        m_rescanRequested = true;
        return;
    }
    startScan();
}

void VisaPowerSensorSource::startScan()
{
    // Set before the coroutine is spawned, so a trigger that comes before its first step already
    // counts as arriving during a scan.
    m_scanning = true;
    m_rescanRequested = false;
    auto self = shared_from_this();
    // The lambda's copy of the pointer keeps the source alive until the scan has ended.
    asio::co_spawn(m_context, [self]() -> asio::awaitable<void> { co_await self->scan(); }, asio::detached);
}

// Whatever ends a scan, an exception too, leaves the flag reset and honours a rescan asked meanwhile.
struct VisaPowerSensorSource::ScanEnd
{
    VisaPowerSensorSource* source;
    ~ScanEnd()
    {
        source->m_scanning = false;
        // A frame destroyed with its stopped context starts nothing.
        if (source->m_rescanRequested && !source->m_context.stopped()) {
            // A destructor is noexcept by default, so an exception leaving it would terminate the
            // program.
            try {
                source->startScan();
            } catch (const std::exception& e) {
                std::cerr << "Power-sensor rescan not started: " << e.what() << '\n';
            }
        }
    }
};

asio::awaitable<void> VisaPowerSensorSource::scan()
{
    // Declared outside the try block, so it is destroyed after the handler below has run as well
    // as after a normal end.
    ScanEnd end{this};
    try {
        const auto listed = sdk::visa::discoveryDescriptors("USB?*INSTR");
        // A listing that fails counts as an empty one: the known descriptors are then reported
        // lost.
        const std::vector<std::string> descriptors = listed ? *listed : std::vector<std::string>{};
        const std::unordered_set<std::string> present(descriptors.begin(), descriptors.end());
        // Collected first because erasing from the set while looping over it would invalidate the
        // iterator. The copies also keep the text valid for the observers after the erase.
        std::vector<std::string> lost;
        for (const auto& known : m_knownDescriptors)
            if (!present.contains(known))
                lost.push_back(known);
        std::vector<std::string> fresh;
        for (const auto& descriptor : descriptors)
            if (!m_knownDescriptors.contains(descriptor))
                fresh.push_back(descriptor);
        for (const auto& descriptor : lost) {
            m_knownDescriptors.erase(descriptor);
            m_watcher->notify([&](PowerSensorSource::IWatcher::IObserver* o) { o->onDeviceLost(descriptor); });
        }
        for (const auto& descriptor : fresh) {
            // The scan can be suspended here while other handlers run, onTriggered() among them.
            auto device = co_await identify(descriptor);
            if (!device)
                continue; // asked again by the next scan
            // Recorded before observers are told: if one throws, the sensor still counts as known,
            // and its removal is reported by a later scan.
            m_knownDescriptors.insert(descriptor);
            m_watcher->notify([&](PowerSensorSource::IWatcher::IObserver* o) { o->onDeviceDetected(*device); });
        }
    } catch (const std::exception& e) {
        std::cerr << "Power-sensor scan ended early: " << e.what() << '\n';
    }
}

// Takes the descriptor by value, so the text lives in the coroutine's frame across suspensions.
asio::awaitable<std::optional<VisaPowerSensorSource::DiscoveredDevice>>
VisaPowerSensorSource::identify(std::string descriptor)
{
    sdk::visa::VisaSession session;
    if (!session.open(descriptor))
        co_return std::nullopt;
    const auto fields = co_await queryIdentity(session);
    if (!fields)
        co_return std::nullopt;
    const auto info = makePowerSensorInfo(*fields);
    if (!info)
        co_return std::nullopt;
    co_return makeDiscoveredDevice(std::move(descriptor), *info);
}

// Asks for the identity until the instrument answers or the limit has passed. Only NotReady leads
// to another try; any other failure, or an error in the status, gives up at once. With a step of
// 20 ms and a limit of 200 ms that makes about ten tries at most. A limit of zero asks nothing.
asio::awaitable<std::optional<sdk::visa::IEEE::IdnFields>>
VisaPowerSensorSource::queryIdentity(sdk::visa::VisaSession& session)
{
    const auto deadline = std::chrono::steady_clock::now() + m_limit;
    while (std::chrono::steady_clock::now() < deadline) {
        (void)sdk::visa::IEEE::clearStatus(session);
        const auto identity = sdk::visa::IEEE::idn(session);
        if (!identity && identity.error() == sdk::visa::ErrorCode::NotReady) {
            (void)session.clear();
            co_await sleepAtMost(deadline);
            continue;
        }
        const auto errors = sdk::visa::IEEE::hasErrors(session);
        if (errors && !*errors && identity)
            co_return *identity;
        co_return std::nullopt;
    }
    co_return std::nullopt;
}

asio::awaitable<void> VisaPowerSensorSource::sleepAtMost(std::chrono::steady_clock::time_point deadline)
{
    const auto now = std::chrono::steady_clock::now();
    if (deadline <= now)
        co_return;
    // The last pause is cut to the time left: with a step of 20 ms and 15 ms to go it lasts 15 ms.
    co_await sleepFor(std::min(deadline - now, m_step));
}

asio::awaitable<void> VisaPowerSensorSource::sleepFor(std::chrono::steady_clock::duration duration)
{
    asio::steady_timer timer(co_await asio::this_coro::executor);
    const auto now = asio::steady_timer::clock_type::now();
    const auto d = std::chrono::duration_cast<asio::steady_timer::clock_type::duration>(duration);
    // Saturates at the clock's last instant, since now + d could otherwise overflow.
    timer.expires_at(d > asio::steady_timer::clock_type::time_point::max() - now
                         ? asio::steady_timer::clock_type::time_point::max()
                         : now + d);
    co_await timer.async_wait(asio::use_awaitable);
}

bool VisaPowerSensorSource::containsAny(const std::string& text, const std::vector<std::string>& patterns)
{
    return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& p) {
        // std::string::find finds an empty pattern in any text, so it is excluded explicitly.
        return !p.empty() && p.size() <= text.size() && text.find(p) != std::string::npos;
    });
}

std::optional<SensorKind> VisaPowerSensorSource::sensorKindFromModel(const std::string& model)
{
    for (const Family& family : kFamilies)
        if (containsAny(model, {family.pattern}))
            return family.kind;
    return std::nullopt;
}

std::optional<PowerSensorInfo> VisaPowerSensorSource::makePowerSensorInfo(const sdk::visa::IEEE::IdnFields& fields)
{
    const auto kind = sensorKindFromModel(fields.model);
    if (!kind)
        return std::nullopt;
    return PowerSensorInfo{*kind, fields.model, fields.serialNumber, fields.manufacturer};
}

std::optional<VisaPowerSensorSource::DiscoveredDevice>
VisaPowerSensorSource::makeDiscoveredDevice(std::string descriptor, const PowerSensorInfo& info)
{
    DiscoveredDevice device;
    device.info = PowerSensorDiscoveryInfo{info.model, info.serialNumber, info.manufacturer, info.kind};
    device.id = descriptor;
    // Captures copies, so the factory works after the scan that made it has ended. Sensors of the
    // other families are reported too, but their factory returns null, which a caller must expect.
    device.create = [descriptor, info]() -> std::unique_ptr<IPowerSensor> {
        if (info.kind != SensorKind::RS_NRPxx)
            return nullptr;
        return std::make_unique<VisaPowerSensor>(info, descriptor);
    };
    return device;
}

} // namespace sdk::powersensors
