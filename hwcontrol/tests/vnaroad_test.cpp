// The whole road, end to end: the device manager over the simulated bus, the analyzer object, the standard
// measurement and the emulated instrument that measures the bench's device under test.
#include "factorypowerimages.h"
#include "vnaroad_fixture.h"

#include <sdk/errorcategories.h>
#include <sdk/ivnadevice.h>
#include <sdk/servicecontrols.h>
#include <sdk/standardvnameasure.h>

#include <cmath>

using namespace sdk;
using namespace sdk::testing;

namespace {

class Road : public VnaRoadTest, public ::testing::WithParamInterface<const char*>
{
};

// A model at one hardware revision with the algorithm version and DAC reference its factory
// image carries: the model's own default version, whose level-code layout the instrument decodes.
struct LevelCase
{
    const char* model;
    int revision;
    std::uint16_t algorithmVersion;
    std::uint16_t dacReference;
};

void PrintTo(const LevelCase& c, std::ostream* os)
{
    *os << c.model << " r" << c.revision << " v" << c.algorithmVersion;
}

class SourceLevel : public VnaRoadTest, public ::testing::WithParamInterface<LevelCase>
{
};

// With the factory power image in its memory, binding loads the power tables, and a sweep at -10 dBm
// reaches the instrument with the level step and DAC code that its tables turn into -10 dBm; without the
// image the codes are the uncalibrated defaults and give no level.
TEST_P(SourceLevel, ASweepAtMinusTenDbmReachesTheReceiverAtMinusTenDbm)
{
    const LevelCase c = GetParam();
    prepareImage = [c](SimAnalyzer& a) {
        ravuviPowerImage(a.spec(), static_cast<int>(a.spec().portCount), 30, 0.0, c.algorithmVersion,
                         c.dacReference)
            .writeTo(a.memory(), a.area(2));
    };
    start(c.model, false, c.revision);
    ASSERT_EQ(instrument->spec().hardwareRevision, c.revision);
    connect();
    measure = makeMeasure(11);
    ASSERT_TRUE(measure);
    ASSERT_EQ(sweep(measure), std::error_code());
    const auto level = instrument->received().sourceLevel;
    ASSERT_TRUE(level);
    EXPECT_NEAR(*level, -10.0, 0.01); // the table's steps are 1 dB apart and exact at -10 dBm
    ASSERT_TRUE(measure->result());
    EXPECT_EQ(measure->result()->pointCount(), 11);
}

INSTANTIATE_TEST_SUITE_P(Ravuvi, SourceLevel,
                         ::testing::Values(LevelCase{"hb6382", 4, 9, 16384}, LevelCase{"hb3725", 2, 9, 16384},
                                           LevelCase{"hb3725", 4, 3, 1024}, LevelCase{"hb9146", 3, 7, 16384}, LevelCase{"hb9146", 4, 3, 1024},
                                           LevelCase{"hb7513", 3, 7, 16384}, LevelCase{"hb7513", 4, 3, 1024}));

// The S-parameters of every port pair equal the raw ratios of the same bench through the instrument's own error
// boxes (the bench's with short cables), the
// instrument hears one point record per point and path with setup records only where they change and the
// stop record last; a second sweep with nothing changed keeps the result and sends the same bytes.
TEST_P(Road, SweepEqualsTheDirectSimulationOfTheBench)
{
    start(GetParam());
    EXPECT_EQ(recorder.states(),
              (std::vector<IVna::State>{IVna::State::Attaching, IVna::State::Disconnected}));
    connect();
    measure = makeMeasure();
    ASSERT_TRUE(measure);
    MeasureRecorder heard;
    measure->addObserver(&heard);
    recorder.clear();

    const std::size_t from = recordCount();
    ASSERT_EQ(sweep(measure), std::error_code());
    EXPECT_EQ(recorder.states(), (std::vector<IVna::State>{IVna::State::Measuring, IVna::State::Connected}));
    EXPECT_EQ(heard.results.load(), 1);
    EXPECT_GE(heard.updates.load(), 1);

    const IStandardVnaMeasureResult* result = measure->result();
    ASSERT_TRUE(result);
    ASSERT_EQ(result->pointCount(), 51);
    ASSERT_EQ(result->portCount(), ports);
    const auto stimulus = measure->stimulus();
    for (int s = 0; s < ports; ++s) {
        for (int r = 0; r < ports; ++r) {
            const auto expected = directRatios(*stimulus, r, s);
            for (int i = 0; i < result->pointCount(); ++i) {
                SCOPED_TRACE(::testing::Message() << "S" << r + 1 << s + 1 << " point " << i);
                const auto got = result->sParameter(r, s, i);
                const auto want = expected[static_cast<std::size_t>(i)];
                ASSERT_LE(std::abs(got - want), 2e-6 * std::abs(want) + 1e-12);
            }
        }
        EXPECT_EQ(result->lastPoints().at(s), 50);
    }
    EXPECT_TRUE(result->sweepLastPoints().empty());

    const auto sent = records(from);
    std::size_t points = 0;
    std::size_t setups = 0;
    std::vector<std::uint8_t> lastSetup;
    for (const auto& r : sent) {
        if (isPointRecord(r)) {
            ++points;
        } else if ((controlCode(r) & 0xFF) == 0xFC) {
            ++setups;
            // A point-setup record goes out only where it changed.
            EXPECT_NE(r, lastSetup);
            lastSetup = r;
        }
    }
    EXPECT_EQ(points, static_cast<std::size_t>(ports * 51));
    // At least one per path (the source port is in the record), the first point's settle differs from the
    // following ones', and a record at most per point.
    EXPECT_GE(setups, static_cast<std::size_t>(2 * ports));
    EXPECT_LE(setups, points);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(controlCode(sent.front()) & 0xFF, 0xFCu);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(controlCode(sent.back()) & 0xFF, 0xFFu);
    EXPECT_EQ(instrument->ignoredRecords(), 0u);

    const std::size_t second = recordCount();
    ASSERT_EQ(sweep(measure), std::error_code());
    EXPECT_EQ(heard.results.load(), 1); // the same result object
    EXPECT_EQ(measure->result(), result);
    EXPECT_EQ(records(second), sent);
    measure->removeObserver(&heard);
}

// With the bench's noise on, the readings stay within the noise of the device under test seen through the
// instrument's error boxes.
TEST_P(Road, NoisySweepStaysWithinTheNoise)
{
    start(GetParam(), true);
    connect();
    measure = makeMeasure(31);
    ASSERT_EQ(sweep(measure), std::error_code());
    const IStandardVnaMeasureResult* result = measure->result();
    ASSERT_TRUE(result);
    sim::SimulationSettings quiet = instrument->signalModel()->settings();
    quiet.noiseEnabled = false;
    const auto stimulus = measure->stimulus();
    const sim::SignalModel model(ports, quiet);
    // The instrument measures through error boxes of its own: the bench's with short cables.
    for (int s = 0; s < ports; ++s) {
        for (int r = 0; r < ports; ++r) {
            for (int i = 0; i < 31; ++i) {
                const double f = stimulus->frequency(i);
                std::vector<sim::ErrorBox> boxes;
                sim::SMatrix network;
                sim::SignalModel::Waves waves;
                std::vector<std::complex<double>> scratch;
                model.errorBoxes(f, boxes, sim::Cables::Short);
                model.connectedNetwork(f, network);
                model.solve(s, boxes, network, waves, scratch);
                const auto want = boxes[static_cast<std::size_t>(r)].testGain * waves.b0[static_cast<std::size_t>(r)] /
                                  (boxes[static_cast<std::size_t>(s)].referenceGain * waves.a0[static_cast<std::size_t>(s)]);
                const auto got = result->sParameter(r, s, i);
                ASSERT_LE(std::abs(got - want), 2e-3 * std::abs(want) + 1e-4) << r << s << " " << i;
                ASSERT_NE(got, want); // the noise is there
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Models, Road, ::testing::Values("hb6382", "hb3725", "hb9146", "hb7513"));

} // namespace
