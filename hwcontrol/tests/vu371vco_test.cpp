// The zuvi371's VCO calibration: the run against the emulated instrument on the simulated bus (both tables
// from the instrument's readback, the VCO mode left on every way out), the table fill from the collected
// records, and the analyzer object connecting once the calibration is done.
#include "familyroad_fixture.h"

#include <dud/devices/simusb/simvu371vco.h>

#include <sdk/stimulus.h>
#include <sdk/synthesizervu371.h>
#include <sdk/vu371device.h>
#include <sdk/vu371vcocalibrator.h>

using namespace sdk;
using namespace sdk::testing;
namespace vu371vco = dud::devices::simusb::vu371vco;

namespace {

// 2500 points from 7.5 to 15 GHz, both ends included, make 2499 steps of about 3.0012 MHz.
// Multiplying before dividing makes the last point exactly 15 GHz.
double calibrationFrequency(std::size_t i)
{
    return 7.5e9 + static_cast<double>(i) * 7.5e9 / 2499.0;
}

// The tests compare two sides of a run: the tables and mode flag that the synthesizer object
// holds, and the mode and records that the simulated instrument saw. Both must agree however the
// run ends.
class VU371VcoCalibration : public SimFamilyTest
{
protected:
    SynthesizerVU371* synthesizer() const
    {
        return dynamic_cast<VU371VnaUsbDevice&>(*device).vu371Synthesizer();
    }
    // The calibration-mode records that reached the instrument, as their enable bytes.
    std::vector<int> vcoModeRecords() const
    {
        // Mode records are recognised by their first four bytes and kept in log order. A result of
        // {1, 0} therefore proves that the mode was entered once and then left once.
        std::vector<int> enables;
        for (const auto& e : analyzer->log(SimUsbLogEntry::Kind::Record))
            if (e.data[0] == 0xEE && e.data[1] == 0 && e.data[2] == 0xFF && e.data[3] == 0xFF) {
                EXPECT_EQ(e.data[5], 3);
                enables.push_back(e.data[4]);
            }
        return enables;
    }
    std::error_code calibrate()
    {
        // The run needs an attached device but no binding, so tests can start it directly. A
        // default error code, which is false, means success.
        return analyzerThread.run(device->calibrateVco(noting.get()));
    }
};

TEST_F(VU371VcoCalibration, BindingFillsBothTablesFromTheInstrumentsReadback)
{
    attach("zuvi371", 1);
    ::testing::internal::CaptureStderr();
    const auto errors = bind();
    ::testing::internal::GetCapturedStderr();
    // Binding may report errors, but they must be of the memory category. An error of the
    // calibration has another category and fails here.
    for (const auto& error : errors)
        EXPECT_EQ(error.category(), get_vna_memory_category()) << error.message();
    EXPECT_FALSE(synthesizer()->vcoCalibrationMode());
    EXPECT_FALSE(synthesizer()->vcoTablesEmpty());
    EXPECT_FALSE(analyzer->vcoMode());
    EXPECT_EQ(vcoModeRecords(), (std::vector<int>{1, 0}));
    // One sweep of 2500 points fills both tables, since a point's readback carries the values of
    // both VCOs.
    EXPECT_EQ(analyzer->pointRecords(), 2500);

    const VU371VcoTables& tables = synthesizer()->vcoTables();
    ASSERT_EQ(tables.first.size(), 2500u);
    ASSERT_EQ(tables.second.size(), 2500u);
    EXPECT_EQ(tables.first[2499].frequency, 15e9);
    EXPECT_EQ(tables.second[0].frequency, 7.5e9);
    for (std::size_t i = 0; i < 2500; ++i) {
        SCOPED_TRACE(i);
        const double f = calibrationFrequency(i);
        // The frequencies may differ from the formula by rounding, so they are compared within 1
        // mHz. The two tables must agree exactly with each other, as they share the stimulus.
        ASSERT_NEAR(tables.first[i].frequency, f, 1e-3);
        ASSERT_EQ(tables.first[i].frequency, tables.second[i].frequency);
        for (int vco : {1, 2}) {
            // The instrument reads the frequency back from the record's register words (a truncated
            // fraction): compare with the model a hair below the point where a step of the model lies there.
            const auto model = vu371vco::readback(f, vco);
            // Core, capacitor and code must come from the same readback, either at f or 1 Hz
            // lower. Accepting a mixture of the two would let a wrong entry pass at a step.
            const auto below = vu371vco::readback(f - 1.0, vco);
            const VU371VcoTableEntry& entry = vco == 1 ? tables.first[i] : tables.second[i];
            const bool matches = [&](const dud::devices::simusb::SimVcoReadback& r) {
                return entry.vcoIndex == r.core && entry.capIndex == r.capacitor && entry.vcoCode == r.code;
            }(model);
            const bool matchesBelow = entry.vcoIndex == below.core && entry.capIndex == below.capacitor &&
                                      entry.vcoCode == below.code;
            ASSERT_TRUE(matches || matchesBelow) << "vco " << vco << " core " << int(entry.vcoIndex) << " cap "
                                                 << int(entry.capIndex) << " code " << entry.vcoCode;
        }
    }
    // The lookup of the synthesizer now answers from the measured tables.
    EXPECT_EQ(tables.find(false, calibrationFrequency(10)), tables.first[10]);
    // The flag selects the second table. Halfway between points 10 and 11 the answer is the entry
    // of point 10 unchanged, not an interpolated one.
    EXPECT_EQ(tables.find(true, (calibrationFrequency(10) + calibrationFrequency(11)) / 2), tables.second[10]);
}

TEST_F(VU371VcoCalibration, AnUnlockedPointFailsTheRunAppliesNothingAndLeavesVcoMode)
{
    attach("zuvi371", 1);
    // One bad point in the middle of the sweep is enough to fail the whole run.
    analyzer->setUnlockedVcoPoint(1234);
    const std::error_code error = calibrate();
    EXPECT_EQ(error, std::error_code(3, get_vna_category()));
    EXPECT_EQ(error.message(), "The VCO calibration failed");
    EXPECT_TRUE(synthesizer()->vcoTablesEmpty());
    // Point 0 lies well before the faulty point 1234, yet its entry is still blank. The tables are
    // taken over as a whole after a good run, never point by point.
    EXPECT_EQ(synthesizer()->vcoTables().first[0], VU371VcoTableEntry{});
    EXPECT_FALSE(synthesizer()->vcoCalibrationMode());
    // The instrument is taken out of VCO mode although the run failed.
    EXPECT_EQ(vcoModeRecords(), (std::vector<int>{1, 0}));
    EXPECT_FALSE(analyzer->vcoMode());

    // A later run without the fault succeeds and applies its tables.
    analyzer->setUnlockedVcoPoint(-1);
    // The failed run must leave nothing behind that blocks the next one, neither in the
    // synthesizer nor in the instrument.
    EXPECT_FALSE(calibrate());
    EXPECT_FALSE(synthesizer()->vcoTablesEmpty());
    EXPECT_FALSE(analyzer->vcoMode());
}

TEST_F(VU371VcoCalibration, AFailedFirstRequestEndsTheRunWithItsErrorAndKeepsTheTables)
{
    attach("zuvi371", 1);
    // A good run comes first so that there are measured tables to keep. The copy below is compared
    // with them after the failure.
    ASSERT_FALSE(calibrate());
    const VU371VcoTables before = synthesizer()->vcoTables();
    const int points = analyzer->pointRecords();
    analyzer->faults().add({.target = FaultRule::Target::BulkOut, .action = FaultRule::Action::Stall});
    const std::error_code error = calibrate();
    EXPECT_TRUE(error);
    // The transport's own error must come through. Error 3 is kept for a calibration that ran and
    // did not lock.
    EXPECT_NE(error, std::error_code(3, get_vna_category()));
    EXPECT_EQ(analyzer->pointRecords(), points); // no sweep
    EXPECT_EQ(synthesizer()->vcoTables().first, before.first);
    EXPECT_EQ(synthesizer()->vcoTables().second, before.second);
    EXPECT_FALSE(synthesizer()->vcoCalibrationMode());
}

// The grid must match calibrationFrequency(), because the fill takes an entry's frequency from
// this stimulus by point number and not from the record.
LinearStimulus calibrationStimulus()
{
    LinearStimulus::Params params;
    params.points = 2500;
    params.start = 7.5e9;
    params.stop = 15e9;
    return LinearStimulus(params);
}

TEST(VU371VcoTableFill, RecordsFillTheirTableAtTheStimulusFrequency)
{
    const LinearStimulus stimulus = calibrationStimulus();
    const struct
    {
        const char* name;
        std::vector<VcoRecord> records;
        std::error_code result;
        // The entry to inspect after a successful fill, compared in both tables. An empty
        // expectation means that the entry must still have its default value.
        std::size_t index;
        // The order of values differs from the records: an entry is frequency, VCO index,
        // capacitor index, code. In the first case capIndex 9 and vcoIndex 3 therefore appear as
        // 3, 9.
        VU371VcoTableEntry first;
        VU371VcoTableEntry second;
    } cases[] = {
        {"both tables of a point",
         {{.point = 7, .capIndex = 9, .vcoIndex = 3, .vcoCode = 0x155, .status = 2, .table = 1},
          {.point = 7, .capIndex = 11, .vcoIndex = 4, .vcoCode = 0x55, .status = 2, .table = 2}},
         {},
         7,
         {calibrationFrequency(7), 3, 9, 0x155},
         {calibrationFrequency(7), 4, 11, 0x55}},
        {"the last point is 15 GHz",
         {{.point = 2499, .capIndex = 1, .vcoIndex = 7, .vcoCode = 511, .status = 2, .table = 1}},
         {},
         2499,
         {15e9, 7, 1, 511},
         {}},
        {"points outside the tables are dropped",
         {{.point = 2500, .capIndex = 1, .status = 2, .table = 1},
          {.point = -1, .capIndex = 1, .status = 2, .table = 2}},
         {},
         0,
         {},
         {}},
        {"a status other than 2 fails",
         {{.point = 3, .capIndex = 1, .status = 2, .table = 1}, {.point = 3, .capIndex = 1, .status = 1, .table = 2}},
         {3, get_vna_category()},
         0,
         {},
         {}},
        {"status 3 fails too",
         {{.point = 0, .capIndex = 1, .status = 3, .table = 1}},
         {3, get_vna_category()},
         0,
         {},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VU371VcoTables tables;
        EXPECT_EQ(VU371VcoCalibrator::fillTables(c.records, stimulus, tables), c.result);
        // After a failure the tables are not inspected, so nothing is promised about their
        // contents and a caller must not apply them.
        if (c.result)
            continue;
        EXPECT_EQ(tables.first[c.index], c.first);
        EXPECT_EQ(tables.second[c.index], c.second);
        // The size is fixed: index 2500 is one past the end, and its record is dropped instead of
        // making the table grow.
        EXPECT_EQ(tables.first.size(), 2500u);
    }
}

TEST(VU371VcoTableFill, FiveThousandGoodRecordsFillEveryEntry)
{
    const LinearStimulus stimulus = calibrationStimulus();
    std::vector<VcoRecord> records;
    for (int i = 0; i < 2500; ++i) {
        // The two tables get different values, 1 and 2, and their records alternate. A record put
        // into the wrong table would show at once.
        records.push_back({.point = i, .capIndex = 1, .vcoIndex = 1, .vcoCode = 1, .status = 2, .table = 1});
        records.push_back({.point = i, .capIndex = 2, .vcoIndex = 2, .vcoCode = 2, .status = 2, .table = 2});
    }
    VU371VcoTables tables;
    ASSERT_FALSE(VU371VcoCalibrator::fillTables(records, stimulus, tables));
    for (std::size_t i = 0; i < 2500; ++i) {
        ASSERT_DOUBLE_EQ(tables.first[i].frequency, calibrationFrequency(i));
        ASSERT_EQ(tables.first[i].capIndex, 1);
        ASSERT_EQ(tables.second[i].capIndex, 2);
        ASSERT_EQ(tables.second[i].frequency, tables.first[i].frequency);
    }
    EXPECT_EQ(tables.first[2499].frequency, 15e9);
}

// The device side of the VCO mode, against the wire table.
TEST(SimVU371Vco, ReplyAndUnitFrequencyFollowTheWireTable)
{
    const dud::devices::simusb::SimVcoReadback vco1{.core = 5, .capacitor = 7, .code = 0x055, .status = 3};
    const dud::devices::simusb::SimVcoReadback vco2{.core = 1, .capacitor = 0x80, .code = 0x1FF, .status = 2};
    // After the counter, lowest byte first, comes VCO 2 and then VCO 1, three bytes for each. The
    // middle byte holds code bit 8, the core from bit 1 and the status from bit 4: VCO 2 gives 1 +
    // (1 << 1) + (2 << 4) = 0x23, and VCO 1 gives 0 + (5 << 1) + (3 << 4) = 0x3A.
    EXPECT_EQ(vu371vco::reply(0x01020304, vco1, vco2),
              (std::vector<std::uint8_t>{0x04, 0x03, 0x02, 0x01, 0xFF, 0x23, 0x80, 0x55, 0x3A, 0x07, 0, 0, 0, 0, 0, 0,
                                         0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0, 0, 0, 0, 0, 0}));
    // INT 100, FRAC half of 2^32 - 1, reference bit set: 100.5 × 100 MHz.
    const std::uint8_t block[11] = {0x20, 0, 0, 0, 0, 0, 100, 0xFF, 0xFF, 0xFF, 0x7F};
    // The fraction 0x7FFFFFFF is slightly less than one half, which costs a few hundredths of a
    // hertz at most, well within the tolerance of 1 Hz.
    EXPECT_NEAR(vu371vco::unitFrequency(block), 10.05e9, 1.0);
}

class VU371Connects : public FamilyRoad
{
};

TEST_F(VU371Connects, TheAnalyzerConnectsAfterTheVcoCalibration)
{
    FamilyRoad::start("zuvi371", 0, 371);
    vna->connect();
    // Connecting goes on after connect() has returned, so the state is awaited and not read once.
    ASSERT_TRUE(eventually([&] { return vna->state() == IVna::State::Connected; }));
    EXPECT_FALSE(reported({3, get_vna_category()}));
    EXPECT_FALSE(instrument->vcoMode());
    // At least the 2500 calibration points must have arrived. The count is not exact, so further
    // point records do not break the test.
    EXPECT_GE(instrument->pointRecords(), 2500);
    vna->disconnect();
    ASSERT_TRUE(eventually([&] { return vna->state() == IVna::State::Disconnected; }));
}

TEST_F(VU371Connects, AnUnlockedVcoEndsTheConnection)
{
    FamilyRoad::start("zuvi371", 0, 371);
    // The fault is set before connecting, because the calibration runs as a part of the
    // connection.
    instrument->setUnlockedVcoPoint(0);
    vna->connect();
    // The error is awaited before the state, so that a Disconnected from before the attempt cannot
    // pass for its outcome.
    ASSERT_TRUE(eventually([&] { return reported({3, get_vna_category()}); }));
    EXPECT_TRUE(eventually([&] { return vna->state() == IVna::State::Disconnected; }));
    EXPECT_FALSE(instrument->vcoMode());
}

} // namespace
