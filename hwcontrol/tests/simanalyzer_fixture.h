// An emulated analyzer on the simulated bus, seen through the service, with the analyzer's own thread.
#pragma once

#include <dud/devices/simusb/simanalyzer.h>
#include <dud/devices/simusb/simusbservice.h>

#include <sdk/errorcategories.h>
#include <sdk/timescale.h>
#include <sdk/vnausbio.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <gtest/gtest.h>

#include "asio_worker.h"
#include "errorcodes.h"
#include "simusb_teardown.h"

#include <future>
#include <thread>

namespace sdk::testing {

using dud::devices::simusb::FaultRule;
using dud::devices::simusb::SimAnalyzer;
using dud::devices::simusb::SimUsbBus;
using dud::devices::simusb::SimUsbLogEntry;
using dud::devices::simusb::SimUsbService;

using dud::test::Worker;

class SimAnalyzerTest : public ::testing::Test
{
protected:
    void SetUp() override { setTimeScale(0.01); }
    void TearDown() override
    {
        releaseOnTheirThreads(analyzerThread, serviceThread, service, [this] { io.reset(); });
        setTimeScale(1.0);
    }

    // Plugs an analyzer in and makes its I/O on the analyzer's thread.
    void attach(std::shared_ptr<SimAnalyzer> a, std::optional<std::uint8_t> out = std::uint8_t(0x06),
                std::optional<std::uint8_t> in = std::uint8_t(0x85), std::uint32_t options = 0)
    {
        if (analyzer) {
            releaseOnTheirThreads(analyzerThread, serviceThread, service, [this] { io.reset(); });
            // Everything on the bus leaves, also an instrument that came back after its firmware.
            for (const auto& function : bus.functions())
                bus.unplug(function);
            bus.sync();
        }
        analyzer = std::move(a);
        bus.plug(analyzer);
        // The instrument has powered up (a new file-memory session among others) before a test looks at it.
        bus.sync();
        service = std::make_unique<SimUsbService>(serviceThread.context, bus);
        device = serviceThread.call([this] { return service->getDevices().front(); });
        io = std::make_unique<VnaUsbIo>(device, out, in, options, analyzerThread.context.get_executor());
    }
    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            bus.sync();
            serviceThread.call([] { return 0; });
            analyzerThread.call([] { return 0; });
        }
    }
    std::size_t controls(std::uint8_t request) const
    {
        std::size_t n = 0;
        for (const auto& e : analyzer->log(SimUsbLogEntry::Kind::Control))
            n += e.request == request;
        return n;
    }

    SimUsbBus bus;
    Worker serviceThread;
    Worker analyzerThread;
    std::unique_ptr<SimUsbService> service;
    std::shared_ptr<SimAnalyzer> analyzer;
    std::shared_ptr<usb::UsbDevice> device;
    std::unique_ptr<VnaUsbIo> io;
};

} // namespace sdk::testing
