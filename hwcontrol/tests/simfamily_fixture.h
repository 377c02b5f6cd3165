// An emulated family analyzer on the simulated bus with the analyzer's own thread, its I/O made by the
// device factory, and the device object the factory builds for its model record.
#pragma once

#include <dud/devices/simusb/simfamilyanalyzer.h>
#include <dud/devices/simusb/simusbbus.h>
#include <dud/devices/simusb/simusbservice.h>

#include <sdk/devicespec.h>
#include <sdk/errorcategories.h>
#include <sdk/ivnadevice.h>
#include <sdk/ivnaio.h>
#include <sdk/timescale.h>
#include <sdk/vnadevicefactory.h>

#include <gtest/gtest.h>

#include "asio_worker.h"
#include "errorcodes.h"
#include "simusb_teardown.h"

#include <string>
#include <vector>

namespace sdk::testing {

using dud::devices::simusb::FaultRule;
using dud::devices::simusb::SimFamilyAnalyzer;
using dud::devices::simusb::SimUsbBus;
using dud::devices::simusb::SimUsbLogEntry;
using dud::devices::simusb::SimUsbService;

// Forwards to the analyzer's I/O and notes what the device object does with it, in order: "read", "write
// <record code>", "control <request>".
class NotingIo : public IVnaIO
{
public:
    explicit NotingIo(IVnaIO* io) : m_io(io) {}
    asio::awaitable<std::error_code> resetStream(std::uint16_t tag) override
    {
        co_return co_await m_io->resetStream(tag);
    }
    asio::awaitable<TransferResult> write(std::span<const std::uint8_t> data) override
    {
        char code[16] = "write";
        if (data.size() >= 2)
            std::snprintf(code, sizeof code, "write 0x%02X%02X", data[1], data[0]);
        notes.push_back(code);
        co_return co_await m_io->write(data);
    }
    asio::awaitable<TransferResult> read(std::span<std::uint8_t> buffer) override
    {
        notes.push_back("read");
        if (failReads)
            co_return TransferResult{*failReads, 0};
        co_return co_await m_io->read(buffer);
    }
    asio::awaitable<std::error_code> controlRequest(const ControlRequest& request) override
    {
        char code[24];
        std::snprintf(code, sizeof code, "control 0x%02X", request.request);
        notes.push_back(code);
        if (request.request == 0x0F && failReadsAfterCommand)
            failReads = failReadsAfterCommand;
        co_return co_await m_io->controlRequest(request);
    }
    asio::awaitable<std::error_code> open() override { co_return co_await m_io->open(); }
    asio::awaitable<void> close() override { co_await m_io->close(); }
    void setEventHandler(std::function<void(Event)> handler) override
    {
        m_io->setEventHandler(std::move(handler));
    }

    std::size_t count(const std::string& note) const { return std::ranges::count(notes, note); }
    // The notes after the first one equal to `from`.
    std::vector<std::string> after(const std::string& from) const
    {
        auto found = std::ranges::find(notes, from);
        return found == notes.end() ? std::vector<std::string>{}
                                    : std::vector<std::string>(found + 1, notes.end());
    }

    std::vector<std::string> notes;
    std::optional<std::error_code> failReads;
    std::optional<std::error_code> failReadsAfterCommand;

private:
    IVnaIO* m_io;
};

class SimFamilyTest : public ::testing::Test
{
protected:
    void SetUp() override { setTimeScale(0.01); }
    void TearDown() override
    {
        releaseOnTheirThreads(analyzerThread, serviceThread, service, [this] {
            binder.reset();
            device.reset();
            noting.reset();
            io.reset();
        });
        setTimeScale(1.0);
    }

    // Another instrument next: everything on the bus leaves.
    void restart()
    {
        TearDown();
        for (const auto& function : bus.functions())
            bus.unplug(function);
        bus.sync();
        SetUp();
    }

    // Plugs the instrument in, makes its I/O through the factory and its device object on the analyzer's
    // thread.
    void attach(std::shared_ptr<SimFamilyAnalyzer> a)
    {
        analyzer = std::move(a);
        bus.plug(analyzer);
        service = std::make_unique<SimUsbService>(serviceThread.context, bus);
        usbDevice = serviceThread.call([this] { return service->getDevices().front(); });
        analyzerThread.call([this] {
            io = vnaDeviceFactory().createIo(usbDevice, &analyzer->spec(),
                                             analyzerThread.context.get_executor());
            noting = std::make_unique<NotingIo>(io.get());
            device =
                vnaDeviceFactory().createDevice(&analyzer->spec(), analyzerThread.context.get_executor());
            device->setIo(noting.get());
            return 0;
        });
    }
    void attach(const char* model, int revision, std::uint32_t serial = 4242)
    {
        attach(SimFamilyAnalyzer::create(model, serial, revision));
    }
    std::vector<std::error_code> bind()
    {
        analyzerThread.call([this] {
            binder = device->createBinder(noting.get());
            return 0;
        });
        return analyzerThread.run(binder->bind());
    }
    std::error_code resetControl()
    {
        analyzerThread.call([this] {
            binder = device->createBinder(noting.get());
            return 0;
        });
        return analyzerThread.run(binder->resetControl());
    }
    // The device object's control under `key` for `forIo`, asked for on the analyzer's thread, as a
    // `Control`: null where it has none, or none of that kind.
    template <class Control> std::shared_ptr<Control> controlOf(Key key, IVnaIO* forIo)
    {
        return analyzerThread.call(
            [&] { return std::dynamic_pointer_cast<Control>(device->requestControl(key, forIo)); });
    }
    // The control requests that reached the instrument with this code, as wValue.
    std::vector<int> controlValues(std::uint8_t request) const
    {
        std::vector<int> values;
        for (const auto& e : analyzer->log(SimUsbLogEntry::Kind::Control))
            if (e.request == request)
                values.push_back(e.value);
        return values;
    }
    // The addresses of the binary memory reads (request 0x03): bits 31-16 in wValue, bits 15-0 in wIndex.
    std::vector<std::uint32_t> memoryReadAddresses() const
    {
        std::vector<std::uint32_t> addresses;
        for (const auto& e : analyzer->log(SimUsbLogEntry::Kind::Control))
            if (e.request == 0x03)
                addresses.push_back(std::uint32_t(e.value) << 16 | e.index);
        return addresses;
    }
    // The request-record codes that reached the instrument, in order.
    std::vector<std::uint32_t> records(int width = 2) const
    {
        std::vector<std::uint32_t> codes;
        for (const auto& e : analyzer->log(SimUsbLogEntry::Kind::Record)) {
            std::uint32_t code = 0;
            for (int i = 0; i < width; ++i)
                code |= std::uint32_t(e.data[static_cast<std::size_t>(i)]) << (8 * i);
            codes.push_back(code);
        }
        return codes;
    }

    SimUsbBus bus;
    dud::test::Worker serviceThread;
    dud::test::Worker analyzerThread;
    std::unique_ptr<SimUsbService> service;
    std::shared_ptr<SimFamilyAnalyzer> analyzer;
    std::shared_ptr<usb::UsbDevice> usbDevice;
    std::unique_ptr<IVnaIO> io;
    std::unique_ptr<NotingIo> noting;
    std::unique_ptr<IVnaDevice> device;
    std::unique_ptr<IDeviceBinder> binder;
};

} // namespace sdk::testing
