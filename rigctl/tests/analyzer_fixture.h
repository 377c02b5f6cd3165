// An analyzer object of the SDK over an emulated instrument on the simulated USB bus, connected, with
// the registry filled by the service-control library.
#pragma once

#include <dud/devices/controlregistry.h>
#include <dud/rigctl/servicecontrols.h>
#include <dud/devices/simusb/emulatedmodels.h>
#include <dud/devices/simusb/simanalyzer.h>
#include <dud/devices/simusb/simfamilyanalyzer.h>
#include <dud/devices/simusb/simfyanalyzer.h>
#include <dud/devices/simusb/simqa2857.h>
#include <dud/devices/simusb/simusbbus.h>
#include <dud/devices/simusb/simusbservice.h>
#include <dud/devices/simusb/simvi4817.h>

#include <sdk/devicemanager.h>
#include <sdk/ivna.h>
#include <sdk/model.h>
#include <sdk/timescale.h>

#include <gtest/gtest.h>

#include <eventually.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace rigctl_test {

using dud::test::eventually;

// The emulated instrument of the model's family (the bench's own choice where it emulates the model).
inline std::shared_ptr<dud::devices::simusb::SimUsbFunction>
makeInstrument(const std::string& model, std::uint32_t serial, int revision = 0, bool loader = false)
{
    namespace simusb = dud::devices::simusb;
    if (loader)
        return simusb::SimAnalyzer::create(model.c_str(), serial, simusb::SimAnalyzer::Personality::Loader,
                                           revision);
    if (simusb::isEmulatedAnalyzerModel(model))
        return simusb::createEmulatedAnalyzer(model, serial, revision);
    return simusb::SimFamilyAnalyzer::create(model.c_str(), serial);
}

class SimulatedAnalyzer
{
public:
    explicit SimulatedAnalyzer(const char* model, std::uint32_t serial = 7301)
        : m_model(model), m_serial(serial)
    {
        sdk::setTimeScale(0.01);
        dud::devices::service::servicecontrols::registrate(&registry);
        manager = std::make_unique<sdk::DeviceManager>([this](asio::io_context& context) {
            return std::make_unique<dud::devices::simusb::SimUsbService>(context, bus);
        });
        vna = manager->createVna(sdk::DeviceId{sdk::Model(model), 0, 0});
    }
    ~SimulatedAnalyzer()
    {
        vna.reset();
        manager.reset();
        sdk::setTimeScale(1.0);
    }

    // Plugs a fresh instrument in (of the hardware revision given, 0 for the latest) and connects the
    // analyzer object to it.
    // A loader instrument comes back as the running one after the SDK has given it its firmware.
    bool plugAndConnect(int revision = 0, bool loader = false)
    {
        instrument = makeInstrument(m_model, m_serial, revision, loader);
        bus.plug(instrument);
        if (!eventually([&] { return vna->state() == sdk::IVna::State::Disconnected; })) {
            ADD_FAILURE() << "analyzer state " << int(vna->state());
            return false;
        }
        vna->connect();
        return eventually([&] { return vna->state() == sdk::IVna::State::Connected; });
    }
    // Takes the instrument away; the analyzer object releases its controls.
    bool unplug()
    {
        bus.unplug(instrument);
        return eventually([&] {
            const auto s = vna->state();
            return s != sdk::IVna::State::Connected && s != sdk::IVna::State::Measuring &&
                   s != sdk::IVna::State::Disconnecting;
        });
    }

    dud::devices::ControlRegistry registry;
    dud::devices::simusb::SimUsbBus bus;
    std::unique_ptr<sdk::DeviceManager> manager;
    std::unique_ptr<sdk::IVna> vna;
    std::shared_ptr<dud::devices::simusb::SimUsbFunction> instrument;

private:
    const char* m_model;
    std::uint32_t m_serial;
};

// What the registered factory of `key` makes for the analyzer.
inline std::any makeControl(const dud::devices::ControlRegistry& registry, std::uint64_t key, sdk::IVna* vna)
{
    return registry.entry(key).create(std::any(vna));
}

} // namespace rigctl_test
