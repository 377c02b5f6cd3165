// The Pelvar and ZE3146 analyzers bound on the simulated bus through their real device objects: the bind runs
// the VCO calibration over VCO-mode sweeps that the emulated instrument answers from its VCO model, hands
// the measured tables to the synthesizer and starts the stream; the points of a later sweep carry capacitor
// indices interpolated from those tables; an instrument whose core never settles makes the bind fail.
#include <dud/devices/simusb/simlegacyanalyzer.h>
#include <dud/devices/simusb/simusbbus.h>
#include <dud/devices/simusb/simusbservice.h>

#include <sdk/devicespec.h>
#include <sdk/errorcategories.h>
#include <sdk/ivnadevice.h>
#include <sdk/ivnaio.h>
#include <sdk/legacysynthesizer.h>
#include <sdk/stimulus.h>
#include <sdk/synthesizer3146.h>
#include <sdk/timescale.h>
#include <sdk/vcocalibrator.h>
#include <sdk/vcomeasure.h>
#include <sdk/vnadevicefactory.h>
#include <sdk/vnausbdevice.h>

#include <gtest/gtest.h>

#include "siminstrument_fixture.h"

#include <cmath>
#include <set>
#include <string>
#include <vector>

using namespace sdk;
using dud::devices::simusb::SimLegacyAnalyzer;
using dud::devices::simusb::SimUsbBus;
using dud::devices::simusb::SimUsbLogEntry;
using dud::devices::simusb::SimUsbService;
using dud::devices::simusb::SimVcoModel;

struct LegacyModel
{
    const char* model;
    int revision;
};

class LegacyRoad : public sdk::testing::SimInstrumentTest<SimLegacyAnalyzer, ::testing::TestWithParam<LegacyModel>>
{
protected:
    IVcoCalibrationApplicable* calibrationFace() const
    {
        auto* usb = dynamic_cast<VnaUsbDevice*>(device.get());
        return usb ? dynamic_cast<IVcoCalibrationApplicable*>(usb->synthesizer()) : nullptr;
    }
    // One sweep through the device's streamer in the mode the instrument is in (VCO status records).
    std::error_code vcoSweep(double start, double stop, int points)
    {
        return analyzerThread.run([this, start, stop, points]() -> asio::awaitable<std::error_code> {
            VcoMeasure measure(device.get(), io.get());
            LinearStimulus::Params params;
            params.points = points;
            params.start = start;
            params.stop = stop;
            params.ifbw = 10000;
            const std::error_code error = co_await measure.measure(LinearStimulus(params));
            co_return error;
        }());
    }

};

namespace {

// Which calibration sweep a decoded point belonged to: its oscillator and forced core.
int oscillatorOf(const SimLegacyAnalyzer::DecodedPoint& p)
{
    return p.table == 0 ? 0 : 1;
}

} // namespace

TEST_P(LegacyRoad, BindCalibratesTheVcosAndStartsTheStream)
{
    attach(SimLegacyAnalyzer::create(GetParam().model, 5151, GetParam().revision));
    const std::vector<std::error_code> errors = bind();
    for (const std::error_code& e : errors)
        EXPECT_NE(e.category().name(), std::string("vna")) << e.message();
    EXPECT_TRUE(std::ranges::none_of(errors, [](const std::error_code& e) {
        return e == makeVcoCalibrationError() || e == std::error_code(2, get_vna_memory_category());
    })) << errors.size();
    EXPECT_TRUE(instrument->started());
    EXPECT_FALSE(instrument->vcoMode());
    IVcoCalibrationApplicable* face = calibrationFace();
    ASSERT_TRUE(face);
    EXPECT_FALSE(face->calibrationMode());

    // The VCO-mode requests: table 0, table 1, then off with table 0.
    std::vector<std::vector<std::uint8_t>> modes;
    const bool s2 = instrument->isS2();
    for (const auto& e : instrument->log(SimUsbLogEntry::Kind::Record)) {
        const bool vcoMode = s2 ? (e.data[0] == 0xEE && e.data[1] == 0xFF)
                                : (e.data[0] == 0xEE && e.data[1] == 0xFF && e.data[2] == 0xFF && e.data[3] == 0xFF);
        if (vcoMode)
            modes.emplace_back(e.data.begin() + (s2 ? 2 : 4), e.data.begin() + (s2 ? 4 : 6));
    }
    EXPECT_EQ(modes, (std::vector<std::vector<std::uint8_t>>{{1, 0}, {1, 1}, {0, 0}}));

    // Every calibration point forced its core and the instrument answered from the model; seven cores a table.
    const auto points = instrument->decodedPoints();
    std::array<std::set<int>, 2> cores;
    for (const auto& p : points) {
        ASSERT_TRUE(p.vcoMode);
        const int o = oscillatorOf(p);
        cores[static_cast<std::size_t>(o)].insert(p.core[static_cast<std::size_t>(o)]);
        EXPECT_EQ(p.capIndex[static_cast<std::size_t>(o)], 0);
    }
    EXPECT_EQ(cores[0], (std::set<int>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(cores[1], (std::set<int>{1, 2, 3, 4, 5, 6, 7}));

    // A later sweep's words carry the measured cores and capacitor indices: each point's source VCO runs on
    // the core that covers it, with the index the instrument reports there (within the interpolation's
    // rounding).
    instrument->clearDecodedPoints();
    ASSERT_FALSE(vcoSweep(3.6e9, 7.9e9, 301));
    const auto swept = instrument->decodedPoints();
    ASSERT_EQ(swept.size(), 301u);
    const SimVcoModel& model = instrument->vcoModel(0);
    int checked = 0;
    for (const auto& p : swept) {
        SCOPED_TRACE(p.point);
        EXPECT_FALSE(p.vcoMode);
        for (std::size_t o = 0; o < 2; ++o) {
            const double v = p.vcoFrequency[o];
            if (v < SimVcoModel::kFirstEdge + 20e6 || v > SimVcoModel::lowerEdge(8) - 20e6)
                continue;
            const int core = p.core[o];
            EXPECT_TRUE(core == SimVcoModel::coreAt(v) || core == SimVcoModel::coreAt(v) + 1) << v << " " << core;
            EXPECT_NEAR(p.capIndex[o], model.capIndex(core, v), 2.0) << v;
            ++checked;
        }
    }
    EXPECT_GT(checked, 500); // both words of nearly every point
}

// Each way a core can misbehave ends the bind with the calibrator's error, leaves the synthesizer out of
// calibration mode and the instrument out of VCO mode, and sweeps no further table or core.
TEST_P(LegacyRoad, AMisbehavingCoreFailsTheBind)
{
    struct Case
    {
        const char* what;
        int oscillator;
        int core;
        SimVcoModel::CoreFault fault;
        std::set<int> sourceCores; // swept on table 0
        std::set<int> loCores;     // swept on table 1
        int sourceCoreOneSweeps;
    } cases[] = {
        {"third source core never falls below 4", 0, 3, SimVcoModel::CoreFault::NeverFall, {1, 2, 3}, {}, 1},
        {"second LO core rises by more than 5", 1, 2, SimVcoModel::CoreFault::Rise, {1, 2, 3, 4, 5, 6, 7}, {1, 2}, 1},
        {"first source core starts out of range at all eight starts", 0, 1, SimVcoModel::CoreFault::StartOutOfRange,
         {1}, {}, 8},
    };
    std::uint32_t serial = 5152;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (instrument) {
            TearDown();
            bus.unplug(instrument);
            bus.sync();
            SetUp();
        }
        auto instrument = SimLegacyAnalyzer::create(GetParam().model, serial++, GetParam().revision);
        instrument->setCoreFault(c.oscillator, c.core, c.fault);
        attach(instrument);
        const std::vector<std::error_code> errors = bind();
        EXPECT_EQ(errors, std::vector<std::error_code>{makeVcoCalibrationError()});
        IVcoCalibrationApplicable* face = calibrationFace();
        ASSERT_TRUE(face);
        EXPECT_FALSE(face->calibrationMode());
        EXPECT_FALSE(instrument->vcoMode());
        EXPECT_FALSE(instrument->started());
        std::array<std::set<int>, 2> cores;
        int sourceCoreOne = 0; // sweeps of source core 1: their first points
        for (const auto& p : instrument->decodedPoints()) {
            const int o = oscillatorOf(p);
            const int core = p.core[static_cast<std::size_t>(o)];
            cores[static_cast<std::size_t>(o)].insert(core);
            if (o == 0 && core == 1 && p.point == 0)
                ++sourceCoreOne;
        }
        EXPECT_EQ(cores[0], c.sourceCores);
        EXPECT_EQ(cores[1], c.loCores);
        EXPECT_EQ(sourceCoreOne, c.sourceCoreOneSweeps);
    }
}

INSTANTIATE_TEST_SUITE_P(Models, LegacyRoad,
                         ::testing::Values(LegacyModel{"lof3146_4", 0}, LegacyModel{"lof3146_16", 0},
                                           LegacyModel{"hb9382", 0}, LegacyModel{"tyc5471", 0},
                                           LegacyModel{"tyc7293", 0}),
                         [](const auto& info) { return std::string(info.param.model); });

// The calibration's rules on the instrument's own answers: the emulated instrument reports scripted capacitor
// indices (by sweep and point) instead of its VCO model's, and the bind follows them.
class ScriptedVco : public LegacyRoad
{
};

TEST_P(ScriptedVco, CalibrationFollowsTheReportedIndices)
{
    using Script = SimLegacyAnalyzer::CapScript;
    struct Case
    {
        const char* name;
        Script script;
        bool success;
        int sweeps;
        double firstFrequency;  // of table 0 on success
        std::size_t pointsPerCore; // on success
    };
    const std::vector<Case> cases{
        {"FirstCode121Passes", [](int, std::uint32_t p) { return std::uint8_t(p == 0 ? 121 : 2); }, true, 14, 3.55e9, 2},
        {"FirstCode182Passes", [](int, std::uint32_t p) { return std::uint8_t(p == 0 ? 182 : 2); }, true, 14, 3.55e9, 2},
        {"FirstCode120FailsAllEightStarts", [](int, std::uint32_t p) { return std::uint8_t(p == 0 ? 120 : 2); },
         false, 8, 0, 0},
        {"FirstCode183FailsAllEightStarts", [](int, std::uint32_t p) { return std::uint8_t(p == 0 ? 183 : 2); },
         false, 8, 0, 0},
        {"FallBelowFourEndsTheCoreAtPointTwo",
         [](int, std::uint32_t p) { return std::uint8_t(p == 0 ? 150 : p == 1 ? 140 : 3); }, true, 14, 3.55e9, 3},
        {"RiseOfSixFails", [](int, std::uint32_t p) { return std::uint8_t(p == 0 ? 150 : p == 1 ? 156 : 3); }, false,
         1, 0, 0},
        {"RiseOfFiveContinues", [](int, std::uint32_t p) { return std::uint8_t(p == 0 ? 150 : p == 1 ? 155 : 3); },
         true, 14, 3.55e9, 3},
        {"NeverFalls", [](int, std::uint32_t) { return std::uint8_t(150); }, false, 1, 0, 0},
        {"CoreOneAtTheThirdStart",
         [](int s, std::uint32_t p) { return std::uint8_t(p == 0 ? (s < 2 ? 100 : 150) : 2); }, true, 16, 3.53e9, 2},
    };
    std::uint32_t serial = 6000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (instrument) {
            TearDown();
            bus.unplug(instrument);
            bus.sync();
            SetUp();
        }
        auto instrument = SimLegacyAnalyzer::create(GetParam().model, serial++, GetParam().revision);
        instrument->setCapScript(c.script);
        attach(instrument);
        const std::vector<std::error_code> errors = bind();
        const bool failedByCalibration = std::ranges::count(errors, makeVcoCalibrationError()) > 0;
        EXPECT_EQ(!failedByCalibration, c.success);
        EXPECT_EQ(instrument->vcoSweeps(), c.sweeps);
        EXPECT_FALSE(instrument->vcoMode());
        IVcoCalibrationApplicable* face = calibrationFace();
        ASSERT_TRUE(face);
        EXPECT_FALSE(face->calibrationMode());
        auto* ze = dynamic_cast<Synthesizer3146*>(face);
        if (!c.success || !ze)
            continue;
        // The ZE3146 synthesizer holds what was measured: seven cores a table, each starting where the one
        // before ended; the LO table one intermediate frequency above the swept frequencies.
        const auto& source = ze->vcoTables().at(0);
        const auto& lo = ze->vcoTables().at(1);
        ASSERT_EQ(source.size(), 7 * c.pointsPerCore);
        ASSERT_EQ(lo.size(), 7 * c.pointsPerCore);
        EXPECT_DOUBLE_EQ(source.front().frequency, c.firstFrequency);
        EXPECT_DOUBLE_EQ(lo.front().frequency, 3.55e9 + 1290000.0);
        for (std::size_t core = 1; core < 7; ++core) {
            const VcoTableEntry& last = source[core * c.pointsPerCore - 1];
            const VcoTableEntry& next = source[core * c.pointsPerCore];
            EXPECT_EQ(last.vcoIndex, core);
            EXPECT_EQ(next.vcoIndex, core + 1);
            EXPECT_DOUBLE_EQ(next.frequency, last.frequency);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Models, ScriptedVco,
                         ::testing::Values(LegacyModel{"lof3146_4", 0}, LegacyModel{"hb9382", 0}),
                         [](const auto& info) { return std::string(info.param.model); });
