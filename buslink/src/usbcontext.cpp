/*
 * Runs libusb's event loop on a thread of its own and ties the life of the libusb context to that
 * thread. Jobs posted from elsewhere wait in a queue under a mutex and run on the event thread
 * after a round of event handling. A device reference shares ownership of the context, so the
 * context outlives the references that need it.
 */
#include <sdk/usb/libusbsupport.h>
#include <sdk/usb/usbcontext.h>

#include <iostream>

namespace sdk::usb {

UsbContext::UsbEventHandler::UsbEventHandler(libusb_context* context) : m_context(context)
{
    m_thread = std::thread([this] { run(); });
}

UsbContext::UsbEventHandler::~UsbEventHandler()
{
    stop();
}

void UsbContext::UsbEventHandler::post(std::function<void()> job)
{
    {
        std::lock_guard lock(m_jobsMutex);
        m_jobs.push_back(std::move(job));
    }
    // Wakes libusb_handle_events, which could otherwise block until the next USB event. It follows
    // the push, so the woken round finds the job.
    libusb_interrupt_event_handler(m_context);
}

void UsbContext::UsbEventHandler::run()
{
    while (!m_stopRequested.load()) {
        const int rc = libusb_handle_events(m_context);
        if (rc != 0)
            std::cerr << eventsErrorLine(rc) << '\n';
        std::vector<std::function<void()>> jobs;
        {
            // Takes the whole queue under the lock and runs it outside, so a job may itself post
            // another without deadlock.
            std::lock_guard lock(m_jobsMutex);
            jobs.swap(m_jobs);
        }
        for (auto& job : jobs) {
            try {
                job();
            } catch (...) {
                std::cerr << "USB event thread: a job failed\n";
            }
        }
    }
}

void UsbContext::UsbEventHandler::stop()
{
    // The flag is set before the interrupt, so the woken loop sees it and ends.
    m_stopRequested.exchange(true);
    libusb_interrupt_event_handler(m_context);
    if (m_thread.joinable())
        m_thread.join();
}

UsbContext::UsbContext(libusb_context* context)
    : m_context(context), m_handler(std::make_unique<UsbEventHandler>(context))
{}

UsbContext::~UsbContext()
{
    // Joins the event thread first: its loop uses the context that libusb_exit frees.
    m_handler.reset();
    libusb_exit(m_context);
}

std::shared_ptr<UsbContext> UsbContext::create(libusb_context* context)
{
    return std::shared_ptr<UsbContext>(new UsbContext(context), [](UsbContext* usbContext) {
        if (usbContext->isEventThread()) {
            // The event thread cannot join itself: a thread of its own joins it and frees the context.
            std::thread([usbContext] { delete usbContext; }).detach();
        } else {
            delete usbContext;
        }
    });
}

ScopedLibusbDeviceRef::ScopedLibusbDeviceRef(libusb_device* device, std::shared_ptr<UsbContext> context)
    : m_device(device), m_context(std::move(context))
{}

ScopedLibusbDeviceRef::ScopedLibusbDeviceRef(ScopedLibusbDeviceRef&& other) noexcept
    : m_device(std::exchange(other.m_device, nullptr)), m_context(std::move(other.m_context))
{}

ScopedLibusbDeviceRef& ScopedLibusbDeviceRef::operator=(ScopedLibusbDeviceRef&& other) noexcept
{
    if (this != &other) {
        reset();
        m_device = std::exchange(other.m_device, nullptr);
        m_context = std::move(other.m_context);
    }
    return *this;
}

ScopedLibusbDeviceRef::~ScopedLibusbDeviceRef()
{
    reset();
}

void ScopedLibusbDeviceRef::reset()
{
    // The device is given up while the context is still held, since dropping m_context may run
    // libusb_exit.
    if (m_device)
        libusb_unref_device(m_device);
    m_device = nullptr;
    m_context.reset();
}

} // namespace sdk::usb
