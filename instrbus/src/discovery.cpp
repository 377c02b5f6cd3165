/*
 * Turns the instruments found by the bus host into resource texts, keeps those that match the
 * caller's pattern, and passes factory changes on to the host.
 */
#include <sdk/visa/discovery.h>

#include <sdk/visa/resourcedescriptor.h>

#include "bushost.h"

namespace sdk::visa {

std::expected<std::vector<std::string>, ErrorCode> discoveryDescriptors(std::string pattern)
{
    auto host = detail::BusHost::current();
    // A plain pointer is enough, because `host` keeps the BusHost alive until run() has returned.
    auto listing = [](detail::BusHost* h) -> asio::awaitable<std::vector<std::string>> {
        std::vector<std::string> descriptors;
        for (const auto& instrument : co_await h->instruments())
            descriptors.push_back(
                usbInstrumentDescriptor(0, instrument.vendorId, instrument.productId, instrument.serialNumber));
        co_return descriptors;
    };
    std::vector<std::string> found;
    for (auto& descriptor : host->run(listing(host.get())))
        if (matchesResourcePattern(pattern, descriptor))
            found.push_back(std::move(descriptor));
    return found;
}

void setUsbServiceFactory(UsbServiceFactory factory)
{
    detail::BusHost::replace(std::move(factory));
}

void resetUsbServiceFactory()
{
    // An empty factory makes replace() choose the system's USB.
    detail::BusHost::replace({});
}

} // namespace sdk::visa
