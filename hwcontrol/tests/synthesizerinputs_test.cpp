// What the synthesizer of every family makes of the frequencies of a list, on the analyzer of the family
// emulated on the simulated bus: bound as the program binds it, so that each synthesizer holds the VCO tables
// and settings that its instrument's memory gave it.
#include "modelrecords.h"

#include <dud/devices/simusb/emulatedmodels.h>
#include <dud/devices/simusb/simusbbus.h>
#include <dud/devices/simusb/simusbservice.h>

#include <sdk/abstractsynthesizer.h>
#include <sdk/idevicebinder.h>
#include <sdk/ivnadevice.h>
#include <sdk/ivnaio.h>
#include <sdk/timescale.h>
#include <sdk/vnadevicefactory.h>

#include <gtest/gtest.h>

#include "asio_worker.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace sdk;
using namespace sdk::testing;

namespace {

struct Family
{
    const char* synthesizer;
    const char* model;
    double good;
};

void PrintTo(const Family& family, std::ostream* out)
{
    *out << family.synthesizer << " (" << family.model << ")";
}

class EverySynthesizer : public ::testing::TestWithParam<Family>
{
protected:
    void SetUp() override { setTimeScale(0.01); }
    void TearDown() override
    {
        analyzerThread.call([this] {
            binder.reset();
            device.reset();
            io.reset();
            return 0;
        });
        serviceThread.call([this] {
            service.reset();
            return 0;
        });
        setTimeScale(1.0);
    }
    void bindInstrument(const char* model)
    {
        spec = &latestModelRecord(model);
        instrument = dud::devices::simusb::createEmulatedAnalyzer(model, 4242);
        bus.plug(instrument);
        service = std::make_unique<dud::devices::simusb::SimUsbService>(serviceThread.context, bus);
        usbDevice = serviceThread.call([this] { return service->getDevices().front(); });
        analyzerThread.call([this] {
            io = vnaDeviceFactory().createIo(usbDevice, spec, analyzerThread.context.get_executor());
            device = vnaDeviceFactory().createDevice(spec, analyzerThread.context.get_executor());
            device->setIo(io.get());
            binder = device->createBinder(io.get());
            return 0;
        });
        ::testing::internal::CaptureStderr();
        bindErrors = analyzerThread.run(binder->bind());
        ::testing::internal::GetCapturedStderr();
    }
    // The synthesizer's answer to a list: the number of settings it made, or the text it refused the list with.
    std::string answer(const std::vector<double>& frequencies)
    {
        return analyzerThread.call([&]() -> std::string {
            try {
                const auto settings = device->synthesizer()->synthesize(frequencies, false);
                if (!settings)
                    return "none";
                std::string bytes;
                for (int i = 0; i < settings->size(); ++i) {
                    int sum = 0;
                    for (auto b : settings->at(i))
                        sum += b;
                    bytes += std::to_string(sum) + " ";
                }
                return "made " + std::to_string(settings->size()) + ": " + bytes;
            } catch (const std::exception& error) {
                return std::string("refused: ") + error.what();
            }
        });
    }

    const DeviceSpec* spec = nullptr;
    dud::devices::simusb::SimUsbBus bus;
    dud::test::Worker serviceThread;
    dud::test::Worker analyzerThread;
    std::unique_ptr<dud::devices::simusb::SimUsbService> service;
    std::shared_ptr<dud::devices::simusb::SimUsbFunction> instrument;
    std::shared_ptr<usb::UsbDevice> usbDevice;
    std::unique_ptr<IVnaIO> io;
    std::unique_ptr<IVnaDevice> device;
    std::unique_ptr<IDeviceBinder> binder;
    std::vector<std::error_code> bindErrors;
};

TEST_P(EverySynthesizer, Probe)
{
    const Family& family = GetParam();
    bindInstrument(family.model);
    for (auto e : bindErrors)
        std::cout << "bind error " << e.message() << "\n";
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (double f : {family.good, nan, inf, -inf, 0.0, -1e6, 1.0, 1e3, 1e4, 5e4, 1e5, 1e6, 1e7, 2e7, 5e7, 30e9, 60e9, 1e11, 1e13}) {
        std::cout << family.model << " " << f << " -> " << answer({f}).substr(0, 120) << "\n";
    }
    std::cout << family.model << " list -> " << answer({1e3, family.good, 1e13}).substr(0, 120) << "\n";
    std::cout << family.model << " lowlist -> " << answer({1e3, 2e3, 3e3}).substr(0, 120) << "\n";
    std::cout << family.model << " highlist -> " << answer({1e13, 2e13, 3e13}).substr(0, 120) << "\n";
}

INSTANTIATE_TEST_SUITE_P(
    Families, EverySynthesizer,
    ::testing::Values(Family{"6382", "hb6382", 1e9}, Family{"9146", "hb9146", 1e9}, Family{"93822", "hb9382", 1e9},
                      Family{"5471", "tyc5471", 1e9}, 
                      Family{"3146", "lof3146_8", 1e9}, Family{"H29", "zek29", 1e9}, Family{"H703", "zek703", 1e9},
                      Family{"H625", "zek625", 1e9}, Family{"Wd73", "zuvi73", 5e8}, Family{"VU371", "zuvi371", 1e9},
                      Family{"Vi4817", "vi4817", 1e9}, Family{"QA2857", "qa2857", 1e9}, Family{"FY", "gok3168", 1e9},
                      Family{"Olp", "olp7364", 1e9}),
    [](const auto& info) { return std::string(info.param.model); });

} // namespace
