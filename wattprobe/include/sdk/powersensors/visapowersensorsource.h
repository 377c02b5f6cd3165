// The discovery source that finds power sensors among the USB instruments: lists the instrument
// resources at every trigger, identifies new ones by their identity, recognises the sensor family from
// the model text, and reports sensors with a factory for their sensor object.
#pragma once
#include <sdk/powersensors/discovery.h>
#include <sdk/powersensors/triggers.h>
#include <sdk/visa/ieee.h>

#include <asio/awaitable.hpp>

#include <chrono>
#include <optional>
#include <unordered_set>

namespace sdk::powersensors {

using PowerSensorSource = IDiscoverySource<PowerSensorDiscoveryInfo, IPowerSensor>;

class VisaPowerSensorSource : public PowerSensorSource,
                              public std::enable_shared_from_this<VisaPowerSensorSource>,
                              public ITrigger::IWatcher::IObserver
{
public:
    using WatcherImpl = PowerSensorSource::WatcherImpl;
    using DiscoveredDevice = PowerSensorSource::DiscoveredDevice;

    // `step` and `limit` pace the identity retries of an instrument that is not ready (2 s and 20 s).
    explicit VisaPowerSensorSource(asio::io_context& context,
                                   std::chrono::steady_clock::duration step = std::chrono::seconds(2),
                                   std::chrono::steady_clock::duration limit = std::chrono::seconds(20));
    ~VisaPowerSensorSource() override;
    VisaPowerSensorSource(const VisaPowerSensorSource&) = delete;
    VisaPowerSensorSource& operator=(const VisaPowerSensorSource&) = delete;

    std::weak_ptr<PowerSensorSource::IWatcher> watcher() override { return m_watcher; }
    void start() override { onTriggered(); }
    void addTrigger(ITrigger& trigger);
    void onTriggered() override;

    // Whether a scan runs now (I/O thread).
    bool scanning() const { return m_scanning; }

    static std::optional<SensorKind> sensorKindFromModel(const std::string& model);
    static std::optional<PowerSensorInfo> makePowerSensorInfo(const sdk::visa::IEEE::IdnFields& fields);
    static std::optional<DiscoveredDevice> makeDiscoveredDevice(std::string descriptor, const PowerSensorInfo& info);
    static bool containsAny(const std::string& text, const std::vector<std::string>& patterns);

private:
    struct ScanEnd;
    void startScan();
    asio::awaitable<void> scan();
    asio::awaitable<std::optional<DiscoveredDevice>> identify(std::string descriptor);
    asio::awaitable<std::optional<sdk::visa::IEEE::IdnFields>> queryIdentity(sdk::visa::VisaSession& session);
    asio::awaitable<void> sleepAtMost(std::chrono::steady_clock::time_point deadline);
    asio::awaitable<void> sleepFor(std::chrono::steady_clock::duration duration);

    std::shared_ptr<WatcherImpl> m_watcher = std::make_shared<WatcherImpl>();
    asio::io_context& m_context;
    std::vector<std::weak_ptr<ITrigger::IWatcher>> m_triggers;
    std::unordered_set<std::string> m_knownDescriptors;
    bool m_scanning = false;
    bool m_rescanRequested = false;
    std::chrono::steady_clock::duration m_step;
    std::chrono::steady_clock::duration m_limit;
};

} // namespace sdk::powersensors
