// The binder of most analyzer models and the shared steps of every binder.
#pragma once

#include <sdk/idevicebinder.h>
#include <sdk/vnabinarymemory.h>

#include <memory>

namespace sdk {

class IConnectors;
class IVnaDevice;
class IVnaIO;

// Every reference input switched off, then every connector record written once.
asio::awaitable<std::error_code> bindConnectorFunctions(IConnectors* connectors, IVnaIO* io);

// Cleans the streams, writes the connector records, switches the RF output off, reads the module data,
// sends the frequency adjustment, starts the instrument 5000 ms after the RF-output write and waits 1200 ms
// (scaled by the SDK time scale), then the option request and the HDR request.
class CommonDeviceBinder : public IDeviceBinder
{
public:
    CommonDeviceBinder(IVnaDevice* device, IVnaIO* io);
    ~CommonDeviceBinder() override;

    asio::awaitable<std::vector<std::error_code>> bind() override;
    // Writes the RF-output request with the output off.
    asio::awaitable<std::error_code> resetControl() override;

    static constexpr std::int64_t kPauseAfterModeMs = 10;
    static constexpr std::int64_t kStartMarkMs = 5000;
    static constexpr std::int64_t kPauseAfterStartMs = 1200;

private:
    asio::awaitable<std::error_code> writeRequest(std::span<const std::uint8_t> request);

    IVnaDevice* m_device;
    IVnaIO* m_io;
    std::unique_ptr<VnaBinaryMemory> m_memory;
};

} // namespace sdk
