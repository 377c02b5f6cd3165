// The Pelvar and ZE3146 analyzers on the whole road: the device manager recognises the emulated instrument,
// the analyzer object binds it (with its VCO calibration) and a sweep returns the S-parameters of the bench's
// device under test through its error boxes at the planned frequencies.
#include "vnaroad_fixture.h"

#include <dud/devices/simusb/simlegacyanalyzer.h>

#include <sdk/ivnameasure.h>
#include <sdk/stimulus.h>

using namespace sdk;
using namespace sdk::testing;
using dud::devices::simusb::SimLegacyAnalyzer;
using dud::devices::simusb::SimVcoModel;

struct LegacyRoadCase
{
    const char* model;
    int sourcePort;
    int receiverPort;
    double start;
    double stop;
};

class LegacyVnaRoad : public ObservedVnaTest, public ::testing::WithParamInterface<LegacyRoadCase>
{
protected:

    // Test of receiver port r over reference of source port s, as the bench gives them at f through the
    // instrument's own error boxes (the bench's with short cables).
    std::complex<double> benchRatio(double f, int r, int s) const
    {
        std::vector<sim::ErrorBox> boxes;
        sim::SMatrix network;
        sim::SignalModel::Waves waves;
        std::vector<std::complex<double>> scratch;
        model->errorBoxes(f, boxes, sim::Cables::Short);
        model->connectedNetwork(f, network);
        model->solve(s, boxes, network, waves, scratch);
        const auto ur = static_cast<std::size_t>(r);
        const auto us = static_cast<std::size_t>(s);
        return (boxes[ur].testGain * waves.b0[ur]) / (boxes[us].referenceGain * waves.a0[us]);
    }

    std::shared_ptr<SimLegacyAnalyzer> instrument;
    std::shared_ptr<const sim::SignalModel> model;
};

TEST_P(LegacyVnaRoad, SweepReturnsTheBenchThroughItsErrorBoxes)
{
    const LegacyRoadCase& c = GetParam();
    instrument = SimLegacyAnalyzer::create(c.model, 0x2468);
    model = std::make_shared<const sim::SignalModel>(static_cast<int>(instrument->spec().portCount));
    instrument->setSignalModel(model);
    ASSERT_NO_FATAL_FAILURE(startAndPlug(DeviceId{Model(c.model), 0, 0}, instrument));
    vna->connect();
    ASSERT_TRUE(eventually([&] { return vna->state() == IVna::State::Connected; }, std::chrono::seconds(30)));
    EXPECT_TRUE(instrument->started());
    EXPECT_FALSE(instrument->vcoMode());
    EXPECT_EQ(instrument->vcoModeRequests(), 3); // table 0, table 1, off

    auto* measure = dynamic_cast<IStandardVnaMeasure*>(vna->measureFactory()->create("VNA.StandardMeasure"));
    ASSERT_TRUE(measure);
    LinearStimulus::Params params;
    params.points = 21;
    params.start = c.start;
    params.stop = c.stop;
    params.ifbw = 1000;
    measure->setStimulus(std::make_unique<LinearStimulus>(params));
    PortsMeasMap measures;
    measures[ScanPorts(std::uint8_t(c.sourcePort), std::uint8_t(c.sourcePort))] = MeasSourceFrequency;
    measures[ScanPorts(std::uint8_t(c.receiverPort), std::uint8_t(c.sourcePort))] = MeasSourceFrequency;
    measure->setMeasures(measures);
    measure->measures();
    instrument->clearDecodedPoints();
    SweepEnd end;
    vna->startMeasure(measure, end.callback());
    ASSERT_TRUE(end.ended());
    EXPECT_FALSE(end.code()) << end.code().message();

    // The instrument measured at the frequencies its words gave, each within a hertz of the plan, with the
    // cores and capacitor indices of the tables measured at bind: the ones its VCO model reports there.
    const auto stimulus = measure->stimulus();
    int data = 0;
    int vcoChecks = 0;
    for (const auto& p : instrument->decodedPoints()) {
        if (p.vcoMode || !p.sourceFrequency || p.point >= 21)
            continue;
        ++data;
        EXPECT_NEAR(*p.sourceFrequency, stimulus->frequency(static_cast<int>(p.point)), 1.0) << p.point;
        for (std::size_t o = 0; o < 2; ++o) {
            const double v = p.vcoFrequency[o];
            if (v < SimVcoModel::kFirstEdge + 20e6 || v > SimVcoModel::lowerEdge(8) - 20e6)
                continue;
            EXPECT_NEAR(p.capIndex[o], instrument->vcoModel(0).capIndex(p.core[o], v), 2.0) << p.point << " " << v;
            ++vcoChecks;
        }
    }
    EXPECT_GE(data, 21);
    EXPECT_GT(vcoChecks, 0);

    const IStandardVnaMeasureResult* result = measure->result();
    ASSERT_TRUE(result);
    ASSERT_EQ(result->pointCount(), 21);
    for (int r : {c.sourcePort, c.receiverPort}) {
        for (int i = 0; i < 21; ++i) {
            SCOPED_TRACE(::testing::Message() << "S" << r + 1 << c.sourcePort + 1 << " point " << i);
            const auto want = benchRatio(stimulus->frequency(i), r, c.sourcePort);
            const auto got = result->sParameter(r, c.sourcePort, i);
            EXPECT_LE(std::abs(got - want), 1e-4 * std::abs(want) + 1e-9) << got << " " << want;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Models, LegacyVnaRoad,
                         ::testing::Values(LegacyRoadCase{"hb9382", 0, 1, 100e6, 3e9},
                                           LegacyRoadCase{"tyc5471", 1, 0, 100e6, 5e9},
                                           LegacyRoadCase{"tyc7293", 0, 1, 100e6, 7e9},
                                           LegacyRoadCase{"lof3146_4", 0, 1, 100e6, 6e9},
                                           LegacyRoadCase{"lof3146_16", 5, 12, 100e6, 8e9}),
                         [](const auto& info) { return std::string(info.param.model); });
