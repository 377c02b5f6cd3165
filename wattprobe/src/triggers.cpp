/*
 * Turns USB plug events and the firings of other triggers into firings that observers can
 * subscribe to. The hub observes the USB service and passes each arrival and each removal to a
 * subtrigger of its own. An echo trigger subscribes to a source and answers its firing with a
 * series of delayed ones, one timer wait at a time.
 */
#include <sdk/powersensors/triggers.h>

namespace sdk::powersensors {

UsbHotPlugTriggerHub::UsbHotPlugTriggerHub(sdk::usb::UsbService* service)
    : m_arrival(std::make_unique<Subtrigger>()), m_removal(std::make_unique<Subtrigger>()), m_service(service)
{
    if (m_service)
        m_service->addObserver(this);
}

UsbHotPlugTriggerHub::~UsbHotPlugTriggerHub()
{
    if (m_service)
        m_service->removeObserver(this);
    m_removal.reset();
    m_arrival.reset();
}

void UsbHotPlugTriggerHub::deviceAdded(std::shared_ptr<sdk::usb::UsbDevice>)
{
    m_arrival->fire();
}

void UsbHotPlugTriggerHub::deviceRemoved(std::shared_ptr<sdk::usb::UsbDevice>)
{
    m_removal->fire();
}

// Forgetting the service here keeps the destructor from calling removeObserver() on a destroyed
// object.
void UsbHotPlugTriggerHub::willDestroyUsbService()
{
    m_service = nullptr;
}

EchoTrigger::EchoTrigger(asio::io_context& context, ITrigger& source, std::chrono::milliseconds period,
                         std::uint64_t count)
    : m_source(source.watcher()), m_period(period), m_echoCount(count), m_timer(context)
{
    if (auto watcher = m_source.lock())
        watcher->addObserver(this);
}

EchoTrigger::~EchoTrigger()
{
    if (auto watcher = m_source.lock())
        watcher->removeObserver(this);
    m_timer.cancel();
}

void EchoTrigger::onTriggered()
{
    // A firing in mid-series starts the count over instead of adding to it.
    m_remaining = m_echoCount;
    m_timer.cancel();
    scheduleNext();
}

void EchoTrigger::scheduleNext()
{
    if (m_remaining == 0)
        return;
    using Clock = asio::steady_timer::clock_type;
    const auto now = Clock::now();
    const auto step = std::chrono::duration_cast<Clock::duration>(m_period);
    // The sum saturates at the clock's range.
    const auto expiry = step > Clock::time_point::max() - now ? Clock::time_point::max() : now + step;
    m_timer.expires_at(expiry);
    // The pending wait shares ownership of the trigger, so an EchoTrigger must be held by a
    // shared_ptr.
    m_timer.async_wait([self = shared_from_this()](const asio::error_code& error) {
        if (error == asio::error::operation_aborted)
            return;
        self->m_watcher->fire();
        if (self->m_remaining > 0)
            --self->m_remaining;
        self->scheduleNext();
    });
}

} // namespace sdk::powersensors
