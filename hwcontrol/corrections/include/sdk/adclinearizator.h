// The ADC linearizator of an analyzer: linearization tables stored in the instrument as versioned blocks.
// Their layout comes with the factory corrections; until then the read is refused (general error 5),
// never reported as done, and there is no configuration to write.
#pragma once

#include <sdk/devicetraits.h>

#include <asio/awaitable.hpp>

#include <ostream>
#include <system_error>

namespace sdk {

class IVnaBinaryMemory;

class AdcLinearizator
{
public:
    explicit AdcLinearizator(const DeviceCapabilities& capabilities) : m_capabilities(&capabilities) {}
    asio::awaitable<std::error_code> readConfig(IVnaBinaryMemory* memory);
    std::error_code writeConfiguration(std::ostream& out) const;

private:
    const DeviceCapabilities* m_capabilities;
};

} // namespace sdk
