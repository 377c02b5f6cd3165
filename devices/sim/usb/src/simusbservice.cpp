#include <dud/devices/simusb/simusbservice.h>

#include "awaitedtransfers.h"

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/execution/context.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <asio/query.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>

namespace dud::devices::simusb {

using sdk::usb::TransferResult;
using sdk::usb::TransferStatus;

namespace {

// Starts a transfer on the bus thread; its completion comes back through the awaiting side's executor,
// never inline and never on the bus thread, and the bytes it brought in are copied into `received` there,
// just before the awaiting side resumes. Cancellation through the awaiting operation's slot.
template <typename Token>
auto asyncTransfer(SimUsbBus& bus, std::shared_ptr<SimUsbFunction> function,
                   std::shared_ptr<SimTransfer> transfer, std::span<std::uint8_t> received, Token&& token)
{
    return asio::async_initiate<Token, void(TransferResult)>(
        [&bus, function, transfer, received](auto handler) {
            auto executor = asio::get_associated_executor(handler);
            auto slot = asio::get_associated_cancellation_slot(handler);
            auto& context = asio::query(executor, asio::execution::context);
            // The handler and its claim of work stay with the awaiting context's book, never on the bus: the
            // context destroys them when it goes, and the bus reaches only the book, which then drops the
            // completion.
            auto book = asio::use_service<AwaitedTransfers>(context).book();
            AwaitedTransfers::Resume resume =
                [executor, handler = std::move(handler),
                 work = asio::prefer(executor, asio::execution::outstanding_work.tracked),
                 received](TransferResult result, std::vector<std::uint8_t> bytes) mutable {
                    asio::post(executor, [handler = std::move(handler), work = std::move(work), received,
                                          result, bytes = std::move(bytes)]() mutable {
                        std::copy_n(bytes.begin(), std::min(bytes.size(), received.size()), received.begin());
                        asio::get_associated_cancellation_slot(handler).clear();
                        std::move(handler)(result);
                    });
                };
            const auto id = book->add(resume, transfer);
            if (!id) {
                // The context is going: the transfer never starts, and the handler goes with the context's
                // work.
                resume(TransferResult{0, TransferStatus::NoDevice}, {});
                return;
            }
            if (slot.is_connected()) {
                // The bus may go before the completion it gave the transfer (NoDevice) has reached the
                // awaiting side: a cancellation meanwhile finds nothing to cancel and goes nowhere.
                slot.assign([gate = bus.gate(), function, transfer](asio::cancellation_type) {
                    gate->post([function, transfer] { function->cancelTransfer(transfer); });
                });
            }
            transfer->owner = &context;
            transfer->complete = [book, id = *id,
                                  weak = std::weak_ptr<SimTransfer>(transfer)](TransferResult result) {
                // Called by the transfer itself as it ends on the bus thread, so it is there; it has ended,
                // and the bytes it brought in go back with the result.
                const auto self = weak.lock();
                std::vector<std::uint8_t> bytes;
                if (self && self->kind != SimTransfer::Kind::BulkOut) {
                    bytes = std::move(self->storage);
                    bytes.resize(std::min(bytes.size(), self->transferred));
                    self->buffer = {};
                    self->setup.buffer = {};
                }
                book->complete(id, result, std::move(bytes));
            };
            asio::post(bus.context(), [function, transfer] { function->startTransfer(transfer); });
        },
        token);
}

} // namespace

SimUsbDevice::SimUsbDevice(std::shared_ptr<SimUsbFunction> function, SimUsbBus& bus)
    : UsbDevice(function->identity().vendorId, function->identity().productId, function->identity().bcdDevice,
                function->identity().busNumber, function->identity().portNumber),
      m_function(std::move(function)), m_bus(bus)
{}

asio::awaitable<std::shared_ptr<sdk::usb::UsbDeviceHandle>> SimUsbDevice::open()
{
    m_function->appendLogEntry(SimUsbLogEntry{SimUsbLogEntry::Kind::Open});
    if (!m_function->isAttached() || m_function->refusesOpen())
        co_return nullptr;
    auto handle = std::make_shared<SimUsbDeviceHandle>(getptr(), m_function, m_bus);
    addHandle(handle);
    co_return handle;
}

SimUsbDeviceHandle::SimUsbDeviceHandle(std::shared_ptr<sdk::usb::UsbDevice> device,
                                       std::shared_ptr<SimUsbFunction> function, SimUsbBus& bus)
    : UsbDeviceHandle(std::move(device)), m_function(std::move(function)), m_bus(bus)
{}

SimUsbDeviceHandle::~SimUsbDeviceHandle()
{
    close();
}

asio::awaitable<bool> SimUsbDeviceHandle::claimInterface(std::int32_t interfaceNumber)
{
    if (isClosed())
        co_return false;
    if (m_claimed.contains(interfaceNumber))
        co_return true;
    m_function->appendLogEntry(SimUsbLogEntry{SimUsbLogEntry::Kind::Claim});
    if (m_function->refusesClaim() || interfaceNumber != 0)
        co_return false;
    m_claimed.insert(interfaceNumber);
    co_return true;
}

asio::awaitable<bool> SimUsbDeviceHandle::releaseInterface(std::int32_t interfaceNumber)
{
    if (!m_claimed.contains(interfaceNumber))
        co_return true;
    if (isClosed())
        co_return false;
    m_claimed.erase(interfaceNumber);
    co_return true;
}

asio::awaitable<bool> SimUsbDeviceHandle::resetDevice()
{
    co_return m_function->isAttached();
}

asio::awaitable<TransferResult> SimUsbDeviceHandle::controlTransfer(const sdk::usb::ControlRequest& request,
                                                                    std::uint32_t timeoutMs)
{
    if (isClosed())
        co_return TransferResult{0, TransferStatus::NoDevice};
    if (!sdk::usb::controlDataLength(request))
        co_return TransferResult{0, TransferStatus::Error};
    auto transfer = std::make_shared<SimTransfer>(m_bus.context());
    transfer->kind = SimTransfer::Kind::Control;
    transfer->setup = request;
    if (request.direction == 1) {
        transfer->storage.assign(request.data.begin(), request.data.end());
        transfer->setup.data = transfer->storage;
        transfer->setup.buffer = {};
    } else {
        transfer->storage.resize(request.buffer.size());
        transfer->buffer = transfer->storage;
        transfer->setup.buffer = transfer->buffer;
    }
    transfer->timeoutMs = timeoutMs;
    co_return co_await submit(std::move(transfer),
                              request.direction == 1 ? std::span<std::uint8_t>{} : request.buffer);
}

asio::awaitable<TransferResult> SimUsbDeviceHandle::transfer(std::int32_t direction, std::int32_t endpoint,
                                                             std::span<std::uint8_t> buffer,
                                                             std::uint32_t timeoutMs,
                                                             std::int32_t zeroLengthPacket)
{
    if (isClosed())
        co_return TransferResult{0, TransferStatus::NoDevice};
    if (buffer.size() > sdk::usb::kMaxTransferLength)
        co_return TransferResult{0, TransferStatus::Error};
    const auto& identity = m_function->identity();
    const std::uint8_t address = static_cast<std::uint8_t>((direction == 0 ? 0x80 : 0) | (endpoint & 0xFF));
    if (address != (direction == 0 ? identity.inEndpoint : identity.outEndpoint) || address == 0)
        co_return TransferResult{0, TransferStatus::Stall}; // no such endpoint: the request is refused
    if (zeroLengthPacket == 1 && direction == 1)
        m_function->appendLogEntry(SimUsbLogEntry{SimUsbLogEntry::Kind::ZeroPacketWrite});
    auto transfer = std::make_shared<SimTransfer>(m_bus.context());
    transfer->kind = direction == 0 ? SimTransfer::Kind::BulkIn : SimTransfer::Kind::BulkOut;
    if (direction == 0)
        transfer->storage.resize(buffer.size());
    else
        transfer->storage.assign(buffer.begin(), buffer.end());
    transfer->buffer = transfer->storage;
    transfer->timeoutMs = timeoutMs;
    co_return co_await submit(std::move(transfer), direction == 0 ? buffer : std::span<std::uint8_t>{});
}

asio::awaitable<std::optional<std::pair<std::uint8_t, std::uint8_t>>>
SimUsbDeviceHandle::activeConfigDescriptor()
{
    if (isClosed())
        co_return std::nullopt;
    m_function->appendLogEntry(SimUsbLogEntry{SimUsbLogEntry::Kind::ConfigAsked});
    const auto& identity = m_function->identity();
    if (identity.outEndpoint == 0 || identity.inEndpoint == 0)
        co_return std::nullopt;
    co_return std::make_pair(identity.outEndpoint, identity.inEndpoint);
}

asio::awaitable<TransferResult> SimUsbDeviceHandle::submit(std::shared_ptr<SimTransfer> transfer,
                                                           std::span<std::uint8_t> received)
{
    co_return co_await asyncTransfer(m_bus, m_function, std::move(transfer), received, asio::use_awaitable);
}

SimUsbService::SimUsbService(asio::io_context& ioContext, SimUsbBus& bus) : UsbService(ioContext), m_bus(bus)
{
    for (const auto& function : m_bus.attach(this))
        addFunction(function, false);
}

SimUsbService::~SimUsbService()
{
    *m_alive = false;
    m_bus.detach(this);
    // The transfers still awaited on this context end now with NoDevice, as the devices go with their
    // service: their awaiting sides resume and hear of it. (Transfers awaited on a context that goes
    // are dropped with it by that context, whichever service they went through.) The transfers posted
    // before are started first, as the bus runs its jobs in order.
    const void* owner = static_cast<asio::execution_context*>(&ioContext());
    asio::post(m_bus.context(), [served = m_served, owner] {
        for (const auto& function : served)
            function->failAllOf(owner, TransferStatus::NoDevice);
    });
    m_bus.sync();
    notifyWillDestroyUsbService();
}

void SimUsbService::functionPlugged(std::shared_ptr<SimUsbFunction> function)
{
    asio::post(ioContext(), [this, alive = std::weak_ptr<bool>(m_alive), function] {
        if (auto a = alive.lock(); a && *a)
            addFunction(function, true);
    });
}

void SimUsbService::functionUnplugged(std::shared_ptr<SimUsbFunction> function)
{
    asio::post(ioContext(), [this, alive = std::weak_ptr<bool>(m_alive), function] {
        auto a = alive.lock();
        if (!a || !*a)
            return;
        const auto found = m_byFunction.find(function.get());
        if (found == m_byFunction.end())
            return;
        auto device = found->second;
        m_byFunction.erase(found);
        devices().erase(device->guid());
        notifyDeviceRemoved(device);
        disconnectDevice(*device);
    });
}

void SimUsbService::addFunction(const std::shared_ptr<SimUsbFunction>& function, bool announce)
{
    if (!sdk::usb::isListedDeviceClass(function->identity().deviceClass))
        return;
    // Listed when the service was made, and announced afterwards: one device only.
    if (m_byFunction.contains(function.get()))
        return;
    auto device = std::make_shared<SimUsbDevice>(function, m_bus);
    m_byFunction[function.get()] = device;
    if (std::find(m_served.begin(), m_served.end(), function) == m_served.end())
        m_served.push_back(function);
    devices()[device->guid()] = device;
    if (announce)
        notifyDeviceAdded(device);
}

} // namespace dud::devices::simusb
