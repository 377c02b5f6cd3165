// An emulated analyzer alone on a simulated USB bus, opened and claimed through the bus's USB service as the
// SDK opens it: the tests write its request records and read its replies at the wire.
#pragma once

#include <dud/devices/simusb/simusbbus.h>
#include <dud/devices/simusb/simusbservice.h>

#include <gtest/gtest.h>

#include "asio_worker.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace dud::devices::simusb::test {

using Bytes = std::vector<std::uint8_t>;

template <class Analyzer>
struct AnalyzerBench
{
    SimUsbBus bus;
    dud::test::Worker serviceThread;
    dud::test::Worker userThread;
    std::unique_ptr<SimUsbService> service;
    std::shared_ptr<Analyzer> analyzer;
    std::shared_ptr<sdk::usb::UsbDeviceHandle> handle;

    explicit AnalyzerBench(const char* model) : analyzer(Analyzer::create(model, 77))
    {
        bus.plug(analyzer);
        bus.sync();
        service = std::make_unique<SimUsbService>(serviceThread.context, bus);
        auto devices = serviceThread.call([this] { return service->getDevices(); });
        handle = userThread.run(devices.at(0)->open());
        userThread.run(handle->claimInterface(0));
    }
    ~AnalyzerBench()
    {
        handle->close();
        serviceThread.call([this] {
            service.reset();
            return 0;
        });
    }
    AnalyzerBench(const AnalyzerBench&) = delete;
    AnalyzerBench& operator=(const AnalyzerBench&) = delete;

    // One request record on the analyzer's OUT endpoint, handled before this returns.
    void write(Bytes bytes)
    {
        const auto result = userThread.run(handle->transfer(1, analyzer->identity().outEndpoint, bytes, 500, 0));
        ASSERT_EQ(result.status, sdk::usb::TransferStatus::Completed);
        analyzer->sync();
    }
    // One reply from the IN endpoint; empty when none came.
    Bytes read(std::size_t size)
    {
        Bytes buffer(size, 0);
        const auto result = userThread.run(handle->transfer(0, analyzer->identity().inEndpoint, buffer, 200, 0));
        buffer.resize(result.status == sdk::usb::TransferStatus::Completed ? result.transferred : 0);
        return buffer;
    }
};

} // namespace dud::devices::simusb::test
