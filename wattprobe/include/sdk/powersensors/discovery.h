// Finding devices: sources that scan and report arrivals and losses through their watcher, and the
// discovery that merges the sources into one list without repeats, with its own observers. Everything
// runs on the library's I/O thread.
#pragma once
#include <sdk/powersensors/ipowersensor.h>
#include <sdk/powersensors/observerlist.h>

#include <asio/io_context.hpp>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sdk::powersensors {

// Sources find devices and announce them by id through a watcher, and the discovery template
// subscribes to each source's watcher and keeps one list of what is currently present. An arrival
// travels from the source's watcher to the discovery, which drops ids it already holds, stores the
// device and then tells its own observers. A loss carries just the id, and the discovery turns it
// back into the full stored device before passing it on. The list has no lock, so calls must stay
// on one thread.
struct PowerSensorDiscoveryInfo
{
    std::string model;
    std::string serialNumber;
    std::string manufacturer;
    SensorKind kind = SensorKind::RS_NRPxx;
};

template <typename Info, typename Sensor> class IDiscoverySource
{
public:
    struct DiscoveredDevice
    {
        Info info;
        // The identity used for merging and for reporting losses; two devices with equal ids count
        // as one, whatever their info says.
        std::string id;
        // Makes the sensor on demand and hands its ownership to the caller; the discovery stores
        // and copies this function but does not call it.
        std::function<std::unique_ptr<Sensor>()> create;
    };
    class IWatcher
    {
    public:
        class IObserver
        {
        public:
            virtual ~IObserver() = default;
            virtual void onDeviceLost(std::string id) = 0;
            virtual void onDeviceDetected(DiscoveredDevice device) = 0;
        };
        virtual ~IWatcher() = default;
        virtual void addObserver(IObserver* observer) = 0;
        virtual void removeObserver(IObserver* observer) = 0;
    };
    // The plain watcher every source uses.
    class WatcherImpl : public IWatcher
    {
    public:
        void addObserver(typename IWatcher::IObserver* observer) override { m_observers.add(observer); }
        void removeObserver(typename IWatcher::IObserver* observer) override { m_observers.remove(observer); }
        template <typename F> void notify(F&& f) const { m_observers.notify(std::forward<F>(f)); }

    private:
        ObserverList<typename IWatcher::IObserver> m_observers;
    };

    virtual ~IDiscoverySource() = default;
    // Weak, so holders must lock it for each use and cope with a null result.
    virtual std::weak_ptr<IWatcher> watcher() = 0;
    virtual void start() = 0;
};

template <typename Info, typename Sensor>
class DeviceDiscovery : public IDiscoverySource<Info, Sensor>::IWatcher::IObserver
{
public:
    using Source = IDiscoverySource<Info, Sensor>;
    using DiscoveredDevice = typename Source::DiscoveredDevice;
    class IObserver
    {
    public:
        virtual ~IObserver() = default;
        virtual void onDeviceDetected(DiscoveredDevice device) = 0;
        virtual void onDeviceLost(DiscoveredDevice device) = 0;
    };

    explicit DeviceDiscovery(asio::io_context& context) : m_context(context) {}
    // The sources are shared and may outlive this object, so it unsubscribes from each watcher
    // that still exists.
    ~DeviceDiscovery() override
    {
        for (const auto& source : m_sources)
            if (auto watcher = source->watcher().lock())
                watcher->removeObserver(this);
    }
    DeviceDiscovery(const DeviceDiscovery&) = delete;
    DeviceDiscovery& operator=(const DeviceDiscovery&) = delete;

    void addObserver(IObserver* observer) { m_observers.add(observer); }
    void removeObserver(IObserver* observer) { m_observers.remove(observer); }
    // A reference to the live list: a later arrival or loss changes it and can invalidate
    // iterators into it.
    const std::vector<DiscoveredDevice>& devices() const { return m_devices; }

    void addSource(std::shared_ptr<Source> source)
    {
        // Subscribes before start(), so that devices reported during the start itself are not
        // missed.
        if (auto watcher = source->watcher().lock())
            watcher->addObserver(this);
        m_sources.push_back(source);
        source->start();
    }

    void onDeviceDetected(DiscoveredDevice device) override
    {
        // The first report of an id wins: if two sources announce "a", the list keeps the first
        // one's info and create function, and observers hear of it once.
        if (std::any_of(m_devices.begin(), m_devices.end(), [&](const auto& d) { return d.id == device.id; }))
            return;
        m_devices.push_back(device);
        m_observers.notify([&](IObserver* o) { o->onDeviceDetected(device); });
    }

    void onDeviceLost(std::string id) override
    {
        const auto found = std::find_if(m_devices.begin(), m_devices.end(), [&](const auto& d) { return d.id == id; });
        if (found == m_devices.end())
            return;
        // Copied because erasing destroys the entry, while observers still need the whole device;
        // they are told after the erase, so devices() no longer lists it.
        const DiscoveredDevice lost = *found;
        m_devices.erase(found);
        m_observers.notify([&](IObserver* o) { o->onDeviceLost(lost); });
    }

private:
    asio::io_context& m_context;
    std::vector<std::shared_ptr<Source>> m_sources;
    std::vector<DiscoveredDevice> m_devices;
    ObserverList<IObserver> m_observers;
};

} // namespace sdk::powersensors
