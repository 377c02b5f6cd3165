// The analyzer object over the device manager with an emulated family analyzer on the simulated bus, and an
// observer that records what it hears.
#pragma once

#include "simfamily_fixture.h"
#include "vnaroad_fixture.h"

namespace sdk::testing {

class FamilyRoad : public ManagerTest
{
protected:
    void TearDown() override
    {
        if (vna)
            vna->removeObserver(&recorder);
        vna.reset();
        manager.reset();
        ManagerTest::TearDown();
    }
    // Plugs the instrument in once the analyzer object listens; waits until it is attached.
    void start(const char* model, int revision, std::uint32_t serial)
    {
        instrument = SimFamilyAnalyzer::create(model, serial, revision);
        manager = startManager();
        vna = manager->createVna(DeviceId{Model(model), 0, static_cast<std::uint8_t>(revision)});
        ASSERT_TRUE(vna);
        vna->addObserver(&recorder);
        bus.plug(instrument);
        ASSERT_TRUE(eventually([&] { return vna->state() == IVna::State::Disconnected; }));
    }
    bool reported(std::error_code code) const { return std::ranges::count(recorder.errors(), code) > 0; }
    std::size_t controls(std::uint8_t request) const
    {
        return std::ranges::count_if(instrument->log(SimUsbLogEntry::Kind::Control),
                                     [request](const auto& e) { return e.request == request; });
    }

    std::shared_ptr<SimFamilyAnalyzer> instrument;
    std::unique_ptr<DeviceManager> manager;
    std::unique_ptr<IVna> vna;
    VnaRecorder recorder;
};

} // namespace sdk::testing
