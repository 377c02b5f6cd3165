// The FY-type analyzers on the whole road: the device manager recognises the emulated instrument, the
// analyzer object binds it through the family's device object, and the standard measurement sweeps it.
#include "familyroad_fixture.h"

#include <dud/devices/simusb/simfyanalyzer.h>

#include <sdk/ivnameasure.h>
#include <sdk/stimulus.h>

using namespace sdk;
using namespace sdk::testing;
using dud::devices::simusb::SimFyAnalyzer;

namespace {

using FyManagerRoad = RoadOf<SimFyAnalyzer>;

// Each model connects, sweeps 201 points of its range and returns the reflection of the simulated device
// under test through its error boxes at the planned frequencies, times the port's reflection tracking that the
// factory gains put on the test receiver (the factory correction's terms carry it as well); disconnecting
// detaches the instrument.
TEST_F(FyManagerRoad, ConnectsAndSweeps)
{
    const struct
    {
        const char* model;
        int revision;
    } models[] = {{"gok3168", 1}, {"kesh7364", 2}, {"olp7364", 1}, {"tav8623", 1}, {"jom4817", 2}};
    for (const auto& m : models) {
        SCOPED_TRACE(m.model);
        start(m.model, m.revision, 4242);
        EXPECT_EQ(vna->deviceId().serialNumber, 4242u);
        vna->connect();
        ASSERT_TRUE(eventually([&] { return vna->state() == IVna::State::Connected; }));
        EXPECT_EQ(instrument->attachState(), 2);
        EXPECT_TRUE(instrument->started());

        // Inside the model's range.
        const double startFrequency = instrument->spec().minFrequency * 1.5;
        const double stopFrequency = instrument->spec().maxFrequency * 0.9;
        auto* measure = makePort1ReflectionMeasure(*vna, 201, startFrequency, stopFrequency);
        ASSERT_TRUE(measure);
        SweepEnd end;
        const int before = instrument->dataRecords();
        vna->startMeasure(measure, end.callback());
        ASSERT_TRUE(end.ended());
        EXPECT_FALSE(end.code()) << end.code().message();
        ASSERT_TRUE(measure->result());
        ASSERT_EQ(measure->result()->pointCount(), 201);
        EXPECT_GE(instrument->dataRecords() - before, 201);
        dud::devices::sim::SignalModel model(static_cast<int>(instrument->spec().portCount));
        for (int i : {0, 100, 200}) {
            const double f = startFrequency + (stopFrequency - startFrequency) * i / 200;
            const auto waves = model.solve(0, f);
            const auto box = model.errorBox(0, f);
            const std::complex<double> s11 = box.testGain * waves.b0[0] / (box.referenceGain * waves.a0[0]) *
                                             model.receiverTerms(0, 0, f).reflectionTracking;
            EXPECT_NEAR(std::abs(measure->result()->sParameter(0, 0, i) - s11), 0, 1e-3)
                << i << " " << measure->result()->sParameter(0, 0, i) << " " << s11;
        }
        vna->disconnect();
        ASSERT_TRUE(eventually([&] { return vna->state() == IVna::State::Disconnected; }));
        EXPECT_TRUE(eventually([&] { return instrument->attachState() == 1; }));
        vna->removeObserver(&recorder);
        vna.reset();
        manager.reset();
        bus.unplug(instrument);
    }
}

} // namespace
