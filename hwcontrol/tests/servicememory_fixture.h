// For the memory service controls: an emulated analyzer on the simulated bus with its device object, made
// by the device factory on the analyzer's thread, and the callbacks of the asynchronous operations waited
// for.
#pragma once

#include "servicecompletion.h"
#include "simanalyzer_fixture.h"

#include <sdk/ivnadevice.h>
#include <sdk/vnadevicefactory.h>

#include <memory>

namespace sdk::testing {

class ServiceMemoryTest : public SimAnalyzerTest
{
protected:
    void TearDown() override
    {
        analyzerThread.call([this] {
            device.reset();
            return 0;
        });
        SimAnalyzerTest::TearDown();
    }

    // Plugs the instrument in and builds its device object over its I/O.
    void attachDevice(std::shared_ptr<SimAnalyzer> instrument)
    {
        if (device) {
            analyzerThread.call([this] {
                device.reset();
                return 0;
            });
        }
        attach(std::move(instrument));
        analyzerThread.call([this] {
            device =
                vnaDeviceFactory().createDevice(&analyzer->spec(), analyzerThread.context.get_executor());
            device->setIo(io.get());
            return 0;
        });
    }
    // The device's control of that key, as the class the test expects.
    template <typename Control> std::shared_ptr<Control> control(Key key)
    {
        return analyzerThread.call([this, key] {
            return std::dynamic_pointer_cast<Control>(device->requestControl(key, io.get()));
        });
    }
    // The control requests of this code that reached the instrument.
    std::vector<SimUsbLogEntry> controlLog(std::uint8_t request) const
    {
        std::vector<SimUsbLogEntry> entries;
        for (const auto& e : analyzer->log(SimUsbLogEntry::Kind::Control))
            if (e.request == request)
                entries.push_back(e);
        return entries;
    }
    std::vector<std::uint8_t> stored(std::uint32_t address, std::size_t size) const
    {
        std::vector<std::uint8_t> bytes(size);
        analyzer->memory().read(address, bytes);
        return bytes;
    }

    std::unique_ptr<IVnaDevice> device;
};

} // namespace sdk::testing
