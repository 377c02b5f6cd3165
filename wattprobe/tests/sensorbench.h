// A simulated USB bus with the simulated power sensor and a plain instrument, seen by Instrbus.
#pragma once
#include <sdk/visa/discovery.h>

#include <dud/devices/simusb/simpowersensor.h>
#include <dud/devices/simusb/simusbbus.h>
#include <dud/devices/simusb/simusbservice.h>

#include <gtest/gtest.h>

#include <eventually.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

namespace wattprobe_test {

using namespace dud::devices::simusb;

// The constructor points USB discovery at the simulated bus and the destructor undoes it, so the
// factory is in place only while the fixture lives. Neither instrument is on the bus until a test
// calls plug().
struct SensorBench : ::testing::Test
{
    SimUsbBus bus;
    std::shared_ptr<SimPowerSensor> sensor = std::make_shared<SimPowerSensor>();
    std::shared_ptr<SimPowerSensor> meter =
        std::make_shared<SimPowerSensor>(SimPowerSensor::Personality::PlainInstrument);

    SensorBench()
    {
        // Without noise a reading is repeatable, so tests can compare exact values.
        sensor->engine().setNoise(false);
        sdk::visa::setUsbServiceFactory(usbFactory());
    }
    ~SensorBench() override { sdk::visa::resetUsbServiceFactory(); }

    std::function<std::unique_ptr<sdk::usb::UsbService>(asio::io_context&)> usbFactory()
    {
        // The lambda captures this and hands out services tied to bus, so it must not outlive the
        // fixture; the destructor body resets the factory before bus is destroyed.
        return [this](asio::io_context& context) -> std::unique_ptr<sdk::usb::UsbService> {
            return std::make_unique<SimUsbService>(context, bus);
        };
    }
    void plug(const std::shared_ptr<SimPowerSensor>& function)
    {
        bus.plug(function);
        bus.sync();
    }
    void unplug(const std::shared_ptr<SimPowerSensor>& function)
    {
        bus.unplug(function);
        bus.sync();
    }
    // Counts whole entries only: "FREQ" does not match "FREQ 1000000000.000000".
    static int count(const std::vector<std::string>& log, const std::string& entry)
    {
        return static_cast<int>(std::count(log.begin(), log.end(), entry));
    }
};

using dud::test::eventually;

} // namespace wattprobe_test
