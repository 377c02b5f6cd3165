// The analyzer object over the device manager with an emulated analyzer on the simulated bus (a family analyzer,
// or any other made as `Instrument::create(model, serial, revision)`), and an observer that records what it hears.
#pragma once

#include "simfamily_fixture.h"
#include "vnaroad_fixture.h"

namespace sdk::testing {

template <class Instrument>
class RoadOf : public ObservedVnaTest
{
protected:
    // Plugs the instrument in once the analyzer object listens; waits until it is attached.
    void start(const char* model, int revision, std::uint32_t serial)
    {
        instrument = Instrument::create(model, serial, revision);
        ASSERT_NO_FATAL_FAILURE(startAndPlug(DeviceId{Model(model), 0, static_cast<std::uint8_t>(revision)}, instrument));
    }
    bool reported(std::error_code code) const { return std::ranges::count(recorder.errors(), code) > 0; }
    std::size_t controls(std::uint8_t request) const
    {
        return std::ranges::count_if(instrument->log(SimUsbLogEntry::Kind::Control),
                                     [request](const auto& e) { return e.request == request; });
    }

    std::shared_ptr<Instrument> instrument;
};

using FamilyRoad = RoadOf<SimFamilyAnalyzer>;

} // namespace sdk::testing
