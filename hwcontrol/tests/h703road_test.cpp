// The zek703 on the simulated bus: the binding calibrates the seven VCO bands from the instrument's band
// model and hands them to the synthesizer; the analyzer connects and sweeps its points; a stimulus the model
// cannot sweep fails the sweep instead of measuring another one.
#include "familyroad_fixture.h"
#include "h703storedbands.h"

#include <dud/devices/simusb/simh703vco.h>

#include <sdk/ivnameasure.h>
#include <sdk/stimulus.h>
#include <sdk/synthesizerh703.h>

#include <cmath>
#include <cstring>

using namespace sdk;
using namespace sdk::testing;
namespace h703vco = dud::devices::simusb::h703vco;

namespace {

class H703VcoBinding : public SimFamilyTest
{
protected:
    const SynthesizerH703& synthesizer() const { return dynamic_cast<const SynthesizerH703&>(*device->synthesizer()); }
    std::vector<int> selectorRecords() const
    {
        std::vector<int> values;
        for (const auto& e : analyzer->log(SimUsbLogEntry::Kind::Record))
            if (e.data[0] == 0xFA && e.data[1] == 0xFF)
                values.push_back(e.data[2]);
        return values;
    }
};

TEST_F(H703VcoBinding, BindingMeasuresTheBandsAndAdjustsTheirBounds)
{
    attach("zek703", 1);
    analyzer->setTemperature(25.0f);
    const auto errors = bind();
    for (const auto& error : errors)
        EXPECT_EQ(error.category(), get_vna_memory_category()) << error.message();
    EXPECT_EQ(selectorRecords(), (std::vector<int>{1, 0}));
    EXPECT_FALSE(analyzer->vcoMode());
    EXPECT_FALSE(synthesizer().calibrationMode());

    const H703VcoCalibration& c = synthesizer().calibration();
    int points = 0;
    for (int k = 0; k < 7; ++k) {
        SCOPED_TRACE(k);
        const H703VcoBand& band = c.band(k);
        points += band.points;
        // Every grid point carries the instrument's readback of its band.
        for (int i = 0; i < band.points; ++i) {
            const double x = c.pointFrequency(k, i);
            const auto r = h703vco::readback(k + 1, x);
            const auto at = static_cast<std::size_t>(i);
            ASSERT_EQ(band.vcoValid[at], r.status == 2) << x;
            if (r.status != 2)
                continue;
            // The instrument reads the frequency back from the record's words: allow the model's step.
            ASSERT_NEAR(band.vcoCapctrl[at], r.capacitor, 1) << x;
            ASSERT_NEAR(band.vcoDaciset[at], r.dac, 1) << x;
        }
    }
    EXPECT_EQ(analyzer->pointRecords(), points);
    // The outer bounds: the first usable point of band 1, the last of band 7.
    EXPECT_EQ(c.band(0).boundsMin, 7.35e9);
    EXPECT_EQ(c.band(6).boundsMax, 15.15e9);
    // Each crossover lies where the two bands' capacitor codes sum closest to 191.
    for (int n = 1; n < 7; ++n) {
        SCOPED_TRACE(n);
        const double x = c.band(n - 1).boundsMax;
        EXPECT_EQ(c.band(n).boundsMin, x);
        EXPECT_NE(x, H703VcoCalibration().band(n - 1).boundsMax);
        const int sum = h703vco::readback(n, x).capacitor + h703vco::readback(n + 1, x).capacitor;
        EXPECT_LE(std::abs(sum - 191), 4) << x;
    }
    // The point records of a sweep now use the measured codes.
    const auto record = synthesizer().synthesizePoint(10e9);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->source.capCode, c.capCodeAt(10e9, 0));
}

TEST_F(H703VcoBinding, AFailedBandSweepAppliesNothingAndLeavesVcoMode)
{
    attach("zek703", 1);
    // The second write of the run (the first band's sweep) stalls.
    analyzer->faults().add({.target = FaultRule::Target::BulkOut,
                            .when = FaultRule::When::Nth,
                            .n = 2,
                            .action = FaultRule::Action::Stall});
    const std::error_code error = analyzerThread.run(device->calibrateVco(noting.get()));
    EXPECT_TRUE(error);
    EXPECT_EQ(synthesizer().calibration(), H703VcoCalibration());
    EXPECT_FALSE(synthesizer().calibrationMode());
    EXPECT_FALSE(analyzer->vcoMode());
    EXPECT_EQ(selectorRecords().back(), 0);
}

TEST_F(H703VcoBinding, StoredBandsAreReadWhenTheBindingDoesNotCalibrate)
{
    H703VcoCalibration stored;
    stored.setBoundsMax(2, 10.7e9);
    stored.setBoundsMin(3, 10.7e9);
    stored.setCapCode(stored.pointFrequency(2, 50), 2, 42);
    stored.setValid(stored.pointFrequency(2, 50), 2, true);
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged);
        restart();
        attach("zek703", 2); // no temperature: no VCO calibration
        const std::uint32_t a = 0x20000 - 0x1000, b = 0xFFB; // block at a + b + 5 = 0x20000
        const std::uint8_t header[8] = {std::uint8_t(a), std::uint8_t(a >> 8), std::uint8_t(a >> 16), 0,
                                        std::uint8_t(b), std::uint8_t(b >> 8), 0, 0};
        analyzer->memory().write(0x1009 + 44, header);
        std::vector<std::uint8_t> block{0xAA, 0, 0, 0, 0, 0};
        const auto bands = storedVcoBands(stored);
        const auto length = static_cast<std::uint32_t>(6 + bands.size());
        std::memcpy(block.data() + 2, &length, 4);
        block.insert(block.end(), bands.begin(), bands.end());
        analyzer->memory().writeCrcBlock(0x20000, block, damaged);
        ::testing::internal::CaptureStderr();
        const auto errors = bind();
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::ranges::count(errors, memoryError(2)), damaged ? 1 : 0);
        EXPECT_EQ(synthesizer().calibration(), damaged ? H703VcoCalibration() : stored);
        EXPECT_TRUE(selectorRecords().empty());
    }
}

// Without a temperature the binding does not calibrate: the synthesizer keeps the bands the instrument
// ships in its VCO block, those of its band model; a damaged block is reported and leaves the defaults.
TEST_F(H703VcoBinding, TheShippedBandsAreReadWhenTheBindingDoesNotCalibrate)
{
    struct Case
    {
        const char* name;
        std::uint32_t offset; // from the block's start; 0: undamaged
    };
    constexpr std::uint32_t kLength = 6 + 7 * 1332;
    for (const Case& c : {Case{"intact", 0}, Case{"payload", 6 + 1332 * 3 + 40 + 17}, Case{"crc", kLength + 3}}) {
        SCOPED_TRACE(c.name);
        restart();
        attach("zek703", 2);
        if (c.offset) {
            const std::uint32_t at = analyzer->defaultFactoryImage()->vcoBlockAddress() + c.offset;
            std::uint8_t byte[1] = {};
            analyzer->memory().read(at, byte);
            byte[0] ^= 0x10;
            analyzer->memory().write(at, byte);
        }
        ::testing::internal::CaptureStderr();
        const auto errors = bind();
        ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(selectorRecords().empty());
        const H703VcoCalibration& tables = synthesizer().calibration();
        if (c.offset) {
            EXPECT_EQ(std::ranges::count(errors, memoryError(2)), 1);
            EXPECT_EQ(tables, H703VcoCalibration());
            continue;
        }
        EXPECT_EQ(std::ranges::count(errors, memoryError(2)), 0);
        EXPECT_NE(tables, H703VcoCalibration());
        for (int k = 0; k < 7; ++k) {
            SCOPED_TRACE(k);
            const H703VcoBand& band = tables.band(k);
            const auto model = h703vco::band(k + 1);
            EXPECT_EQ(band.vcoSel, k + 1);
            EXPECT_EQ(band.freqMin, model.low);
            EXPECT_EQ(band.freqMax, model.high);
            EXPECT_EQ(band.points, static_cast<int>(std::lround((model.high - model.low) / 5e6)) + 1);
            // The crossovers lie inside both neighbours; the outer bounds are the model's edges.
            EXPECT_EQ(band.boundsMin, k == 0 ? model.low : tables.band(k - 1).boundsMax);
            if (k < 6) {
                EXPECT_GT(band.boundsMax, h703vco::band(k + 2).low);
                EXPECT_LT(band.boundsMax, model.high);
            } else {
                EXPECT_EQ(band.boundsMax, model.high);
            }
            for (int i = 0; i < band.points; ++i) {
                const auto r = h703vco::readback(k + 1, tables.pointFrequency(k, i));
                const auto at = static_cast<std::size_t>(i);
                ASSERT_TRUE(band.vcoValid[at]) << i;
                ASSERT_EQ(band.vcoCapctrl[at], r.capacitor) << i;
                ASSERT_EQ(band.vcoDaciset[at], r.dac) << i;
            }
        }
        // A sweep's point records take the shipped codes.
        const auto record = synthesizer().synthesizePoint(10e9);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->source.capCode, tables.capCodeAt(10e9, 0));
        EXPECT_EQ(tables.bandFor(10e9, 0), 3);
    }
}

class H703Road : public FamilyRoad
{
protected:
    IStandardVnaMeasure* sweepMeasure(double power, int points = 11)
    {
        IStandardVnaMeasure* measure = makePort1ReflectionMeasure(*vna, points, 1e9, 12e9, power);
        EXPECT_TRUE(measure);
        return measure;
    }
};

TEST_F(H703Road, ConnectsAfterTheVcoCalibrationAndSweepsItsPoints)
{
    start("zek703", 1, 703);
    instrument->setTemperature(25.0f);
    instrument->setPointReadings({2.0f, 0.0f}, {0.5f, -0.5f});
    vna->connect();
    ASSERT_TRUE(eventually([&] { return vna->state() == IVna::State::Connected; }));
    rawReadings(*vna);
    EXPECT_FALSE(instrument->vcoMode());
    for (double power : {3.0, -20.0}) {
        SCOPED_TRACE(power);
        IStandardVnaMeasure* measure = sweepMeasure(power);
        ASSERT_TRUE(measure);
        SweepEnd end;
        vna->startMeasure(measure, end.callback());
        ASSERT_TRUE(end.ended());
        EXPECT_FALSE(end.code()) << end.code().message();
        ASSERT_TRUE(measure->result());
        ASSERT_EQ(measure->result()->pointCount(), 11);
        for (int i = 0; i < 11; ++i)
            EXPECT_NEAR(std::abs(measure->result()->sParameter(0, 0, i) - std::complex<double>(0.25, -0.25)), 0,
                        1e-6)
                << i;
    }
}

TEST_F(H703Road, APowerThatIsNotOneOfTheModelsLevelsFailsTheSweep)
{
    start("zek703", 1, 703);
    instrument->setTemperature(25.0f);
    vna->connect();
    ASSERT_TRUE(eventually([&] { return vna->state() == IVna::State::Connected; }));
    ::testing::internal::CaptureStderr();
    IStandardVnaMeasure* measure = sweepMeasure(-10.0, 21);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(measure);
    EXPECT_NE(err.find("refused"), std::string::npos);
    const int before = instrument->pointRecords();
    SweepEnd end;
    vna->startMeasure(measure, end.callback());
    ASSERT_TRUE(end.ended());
    EXPECT_EQ(end.code(), std::make_error_code(std::errc::invalid_argument));
    // Nothing was swept (the one point record of the RF-output request may still arrive after connecting).
    EXPECT_LE(instrument->pointRecords() - before, 1);
    EXPECT_TRUE(eventually([&] { return vna->state() == IVna::State::Connected; })); // the connection stands
    // A usable stimulus again: the sweep runs with its own points.
    IStandardVnaMeasure* again = sweepMeasure(3.0, 21);
    SweepEnd second;
    vna->startMeasure(again, second.callback());
    ASSERT_TRUE(second.ended());
    EXPECT_FALSE(second.code()) << second.code().message();
    ASSERT_TRUE(again->result());
    EXPECT_EQ(again->result()->pointCount(), 21);
}

} // namespace
