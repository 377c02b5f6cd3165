/*
 * Keeps the masks of supported, available and active factory corrections, and passes changes on to
 * the device and the observers. Public calls run their work on the executor through onExecutor(),
 * so the masks, pointers and observer list are handled there. A switch goes through
 * switchCorrection(), while setAvailableMask() recomputes the active set when availability
 * changes. The HDR correction also needs a request written to the instrument, which a coroutine
 * sends.
 */
#include <sdk/factorycorrectioncontrol.h>
#include <sdk/hdrthresholdprovider.h>
#include <sdk/invokeandwait.h>
#include <sdk/ivnaio.h>
#include <sdk/streamrequestbuilder.h>
#include <sdk/vnausbdevice.h>

#include <asio/co_spawn.hpp>

#include <algorithm>
#include <bit>
#include <iostream>

namespace sdk {

namespace {

bool singleBit(CorrectionFlag flag)
{
    // Zero and combined masks fail: 0x0004 passes, 0x0000 and 0x0006 do not.
    return std::has_single_bit(std::uint16_t(flag));
}

} // namespace

FactoryCorrectionControlImpl::FactoryCorrectionControlImpl(asio::any_io_executor executor,
                                                           VnaUsbDevice* device, CorrectionFlag supported)
    : m_executor(std::move(executor)), m_device(device), m_supported(supported)
{}

template <typename F> auto FactoryCorrectionControlImpl::onExecutor(F f) const
{
    return invokeAndWait(m_executor, std::move(f));
}

bool FactoryCorrectionControlImpl::isAvailable() const
{
    return onExecutor([this] { return m_io != nullptr && m_device != nullptr; });
}

CorrectionFlag FactoryCorrectionControlImpl::supportedCorrections() const
{
    return onExecutor([this] { return m_supported; });
}

CorrectionFlag FactoryCorrectionControlImpl::availableCorrections() const
{
    return onExecutor([this] { return m_available; });
}

CorrectionFlag FactoryCorrectionControlImpl::activeCorrections() const
{
    return onExecutor([this] { return m_active; });
}

CorrectionFlag FactoryCorrectionControlImpl::switchableCorrections() const
{
    // Based on what is supported, not on what is available now, so enabling one of these flags can
    // still be refused.
    return onExecutor([this] { return m_supported & ~CorrectionFlag(kNeverSwitchable); });
}

void FactoryCorrectionControlImpl::setCorrectionEnabled(CorrectionFlag flag, bool on)
{
    if (!singleBit(flag))
        return;
    onExecutor([this, flag, on] { switchCorrection(flag, on); });
}

void FactoryCorrectionControlImpl::addObserver(IObserver* observer)
{
    onExecutor([this, observer] { m_observers.push_back(observer); });
}

void FactoryCorrectionControlImpl::removeObserver(IObserver* observer)
{
    onExecutor([this, observer] { std::erase(m_observers, observer); });
}

void FactoryCorrectionControlImpl::attachIo(IVnaIO* io)
{
    onExecutor([this, io] { m_io = io; });
}

void FactoryCorrectionControlImpl::detachDevice()
{
    onExecutor([this] { m_device = nullptr; });
}

void FactoryCorrectionControlImpl::switchCorrection(CorrectionFlag flag, bool on)
{
    if (any(flag & CorrectionFlag(kNeverSwitchable)))
        return;
    // Availability matters only for switching on; switching off is allowed without it.
    if (on && !any(m_available & flag))
        return;
    // With 0x0005 active, switching 0x0002 on gives 0x0007, and switching 0x0004 off gives 0x0001.
    const CorrectionFlag mask = on ? (m_active | flag) : (m_active & ~flag);
    // Stopping here avoids a repeated device request and a notification without a change.
    if (mask == m_active)
        return;
    m_active = mask;
    if (flag == CorrectionFlag::HighDynamicRange) {
        // The new state is passed by value, so the request matches this switch even if another
        // follows. Observers are notified without waiting for the write.
        asio::co_spawn(m_executor, sendHdrRequest(on), [](std::exception_ptr error) {
            if (error)
                std::cerr << "Failed to send the HDR request" << std::endl;
        });
    }
    if (flag == CorrectionFlag::Family && m_device)
        m_device->setPowerModuleMode(any(m_active & CorrectionFlag::Family) ? 1 : 0);
    notifyChanged(flag, on);
}

void FactoryCorrectionControlImpl::notifyChanged(CorrectionFlag flag, bool on)
{
    // Since the loop runs over the copy, an observer removed during the round is still called in
    // it and must stay alive until the round ends.
    const auto observers = m_observers; // an observer may remove itself
    for (auto* observer : observers)
        observer->correctionChanged(flag, on);
}

void FactoryCorrectionControlImpl::setAvailableMask(CorrectionFlag mask)
{
    onExecutor([this, mask] {
        const CorrectionFlag old = m_active;
        m_available = mask;
        // The active set can only shrink here, so a correction that becomes available stays off
        // until switched on. For ordinary flags, available 0x0007, supported 0x0003 and active
        // 0x0006 leave 0x0002.
        m_active = m_available & m_supported & m_active & ~CorrectionFlag(kNeverSwitchable);
        if (m_device)
            m_device->setPowerModuleMode(any(m_active & CorrectionFlag::Family) ? 1 : 0);
        const auto observers = m_observers;
        // Observers learn of the new availability and the reset before the individual changes, and
        // by then both masks are already updated.
        for (auto* observer : observers) {
            observer->correctionsAvailabilityChanged();
            observer->correctionsReset();
        }
        // XOR leaves the bits that differ: 0x0006 before and 0x0002 after give 0x0004, reported
        // once as off. No HDR request is sent from this path.
        const std::uint16_t changed = std::uint16_t(old) ^ std::uint16_t(m_active);
        for (int bit = 0; bit < 16; ++bit) {
            const auto flag = CorrectionFlag(std::uint16_t(1u << bit));
            if (changed & std::uint16_t(flag))
                notifyChanged(flag, any(m_active & flag));
        }
    });
}

asio::awaitable<void> FactoryCorrectionControlImpl::sendHdrRequest()
{
    // Reads the active mask when the coroutine body runs, so it has to run on the executor like
    // the other users of the mask.
    co_await sendHdrRequest(any(m_active & CorrectionFlag::HighDynamicRange));
}

asio::awaitable<void> FactoryCorrectionControlImpl::sendHdrRequest(bool enabled)
{
    // A missing io, device, provider, builder or HDR availability ends the coroutine quietly,
    // without an error.
    if (!m_io || !m_device)
        co_return;
    if (!any(m_available & CorrectionFlag::HighDynamicRange))
        co_return;
    IHdrThresholdProvider* provider = m_device->hdrThresholdProvider();
    IStreamRequestBuilder* builder = m_device->requestBuilder();
    if (!provider || !builder)
        co_return;
    // A copy: the builder's block is valid only until its next request.
    const auto block = builder->hdrRequest(enabled, provider->thresholds());
    const std::vector<std::uint8_t> request(block.begin(), block.end());
    if (request.empty())
        co_return;
    const auto result = co_await m_io->write(request);
    if (result.error)
        std::cerr << "Failed to send the HDR request: " << result.error.message() << std::endl;
}

} // namespace sdk
