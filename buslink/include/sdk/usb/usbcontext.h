// A shared libusb context with the thread that runs libusb's event handling, and counted device references.
#pragma once

#include <libusb.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace sdk::usb {

class UsbContext : public std::enable_shared_from_this<UsbContext>
{
public:
    class UsbEventHandler
    {
    public:
        explicit UsbEventHandler(libusb_context* context);
        ~UsbEventHandler();
        UsbEventHandler(const UsbEventHandler&) = delete;
        UsbEventHandler& operator=(const UsbEventHandler&) = delete;

        bool isEventThread() const { return std::this_thread::get_id() == m_thread.get_id(); }
        void post(std::function<void()> job);

    private:
        void run();
        void stop();

        std::atomic<bool> m_stopRequested{false};
        libusb_context* m_context;
        std::mutex m_jobsMutex;
        std::vector<std::function<void()>> m_jobs;
        std::thread m_thread;
    };

    // Takes over the libusb context (libusb_exit at the end) and starts the event thread. The last
    // reference may be dropped on the event thread itself: destruction then moves to a thread of its own.
    static std::shared_ptr<UsbContext> create(libusb_context* context);

    std::shared_ptr<UsbContext> getptr() { return shared_from_this(); }
    libusb_context* context() const { return m_context; }
    bool isEventThread() const { return m_handler->isEventThread(); }
    // Runs a job on the event thread after its current round of event handling.
    void runOnEventThread(std::function<void()> job) { m_handler->post(std::move(job)); }

    ~UsbContext();

private:
    explicit UsbContext(libusb_context* context);

    libusb_context* m_context;
    std::unique_ptr<UsbEventHandler> m_handler;
};

// One libusb reference to a device, together with a share of the context.
class ScopedLibusbDeviceRef
{
public:
    ScopedLibusbDeviceRef() = default;
    // Takes over one reference the caller already holds.
    ScopedLibusbDeviceRef(libusb_device* device, std::shared_ptr<UsbContext> context);
    ScopedLibusbDeviceRef(ScopedLibusbDeviceRef&& other) noexcept;
    ScopedLibusbDeviceRef& operator=(ScopedLibusbDeviceRef&& other) noexcept;
    ScopedLibusbDeviceRef(const ScopedLibusbDeviceRef&) = delete;
    ScopedLibusbDeviceRef& operator=(const ScopedLibusbDeviceRef&) = delete;
    ~ScopedLibusbDeviceRef();

    libusb_device* get() const { return m_device; }
    const std::shared_ptr<UsbContext>& context() const { return m_context; }

private:
    void reset();

    libusb_device* m_device = nullptr;
    std::shared_ptr<UsbContext> m_context;
};

} // namespace sdk::usb
