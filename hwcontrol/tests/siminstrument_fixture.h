// An emulated instrument of any kind on the simulated bus, with the analyzer's own thread, the I/O the device
// factory makes for it and the device object the factory builds for its model record. `Base` is the GoogleTest
// fixture to derive from (a parameterised one too).
#pragma once

#include <dud/devices/simusb/simusbbus.h>
#include <dud/devices/simusb/simusbservice.h>

#include <sdk/idevicebinder.h>
#include <sdk/ivnadevice.h>
#include <sdk/ivnaio.h>
#include <sdk/timescale.h>
#include <sdk/vnadevicefactory.h>

#include <gtest/gtest.h>

#include "asio_worker.h"
#include "simusb_teardown.h"

#include <memory>
#include <system_error>
#include <vector>

namespace sdk::testing {

template <class Instrument, class Base = ::testing::Test>
class SimInstrumentTest : public Base
{
protected:
    void SetUp() override { setTimeScale(0.01); }
    void TearDown() override
    {
        releaseOnTheirThreads(analyzerThread, serviceThread, service, [this] {
            binder.reset();
            device.reset();
            io.reset();
        });
        setTimeScale(1.0);
    }

    // Plugs the instrument in, makes its I/O through the factory and its device object on the analyzer's
    // thread.
    void attach(std::shared_ptr<Instrument> plugged)
    {
        const DeviceSpec* spec = &plugged->spec();
        attach(std::move(plugged), spec);
    }
    // The same for an instrument that hands no model record of its own.
    void attach(std::shared_ptr<Instrument> plugged, const DeviceSpec* spec)
    {
        instrument = std::move(plugged);
        bus.plug(instrument);
        service = std::make_unique<dud::devices::simusb::SimUsbService>(serviceThread.context, bus);
        usbDevice = serviceThread.call([this] { return service->getDevices().front(); });
        analyzerThread.call([this, spec] {
            io = vnaDeviceFactory().createIo(usbDevice, spec, analyzerThread.context.get_executor());
            device = vnaDeviceFactory().createDevice(spec, analyzerThread.context.get_executor());
            device->setIo(io.get());
            return 0;
        });
    }
    std::vector<std::error_code> bind()
    {
        analyzerThread.call([this] {
            binder = device->createBinder(io.get());
            return 0;
        });
        return analyzerThread.run(binder->bind());
    }

    dud::devices::simusb::SimUsbBus bus;
    dud::test::Worker serviceThread;
    dud::test::Worker analyzerThread;
    std::unique_ptr<dud::devices::simusb::SimUsbService> service;
    std::shared_ptr<Instrument> instrument;
    std::shared_ptr<usb::UsbDevice> usbDevice;
    std::unique_ptr<IVnaIO> io;
    std::unique_ptr<IVnaDevice> device;
    std::unique_ptr<IDeviceBinder> binder;
};

} // namespace sdk::testing
