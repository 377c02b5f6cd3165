// Planning a sweep with what the planner keeps between calls: a plan rebuilt in place equals a new one, the
// power module's codes follow every change of its calibration (set, read from a document, cleared), and the
// VCO table lookup that starts where even spacing puts a frequency gives the values of the plain search.
#include <sdk/calibrationplans.h>
#include <sdk/devicespec.h>
#include <sdk/devicespecregistry.h>
#include <sdk/powermodule.h>
#include <sdk/stimulus.h>
#include <sdk/sweepplan.h>
#include <sdk/synthesizer6382.h>
#include <sdk/vcopoint.h>
#include <sdk/vnaproperties.h>

#include <gtest/gtest.h>

#include "ravuvi_power_calibration.h"

#include <bit>
#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace sdk;

namespace {

// It throws because gtest's ASSERT macros need a function returning void and the reference has no
// null to return; gtest reports the exception as a failure of the calling test.
const DeviceSpec& planningSpec(const char* model)
{
    const DeviceSpec* s = deviceSpecRegistry().findByModelAndRevision(Model(model), 2);
    if (!s)
        throw std::runtime_error(std::string("no record of ") + model);
    return *s;
}

// A calibration of two ports over plan 1: level steps `spacing` dB apart, DAC steps {0, 16}.
PowerModuleConfiguration<2> planningCalibration(const DeviceSpec& spec, int algorithm, double spacing,
                                                double p1)
{
    return dud::test::ravuviTwoPortCalibration({}, spec, algorithm, spacing, p1);
}

// The codes of both ports over a grid of frequencies and powers.
std::vector<PowerCodes> codeGrid(const IPowerModule& module)
{
    std::vector<PowerCodes> codes;
    // 35 frequencies, 55 powers and 2 ports give 3850 codes. The port runs fastest and the
    // frequency slowest, so equal positions in two grids belong to the same request and whole
    // vectors can be compared.
    for (double f = 150e3; f < 9e9; f *= 1.37)
        for (double power = -32; power <= 6; power += 0.7)
            for (int port = 0; port < 2; ++port)
                codes.push_back(module.sourceCodes(port, f, power));
    return codes;
}

// The expected codes come from a module that has held no other calibration; every changed module
// has to match them exactly, with no tolerance.
TEST(PowerCodesOfAChangedCalibration, AreThoseOfAModuleMadeWithIt)
{
    const DeviceSpec& spec = planningSpec("hb6382");
    PowerModule<2> made(&spec);
    made.setConfiguration(planningCalibration(spec, 4, 0.9, 0.7));
    const std::vector<PowerCodes> expected = codeGrid(made);

    // Set over another calibration.
    PowerModule<2> changed(&spec);
    changed.setConfiguration(planningCalibration(spec, 9, 1.0, 0.41));
    // Asking for codes here makes the module work with the first calibration before it is
    // replaced, so anything it kept from these calls and failed to drop would show up in the next
    // grid.
    const std::vector<PowerCodes> before = codeGrid(changed);
    ASSERT_NE(before, expected); // the two calibrations differ where the test looks
    changed.setConfiguration(planningCalibration(spec, 4, 0.9, 0.7));
    EXPECT_EQ(codeGrid(changed), expected);

    // Read from the document over another calibration.
    PowerModule<2> read(&spec);
    read.setConfiguration(planningCalibration(spec, 9, 1.0, 0.41));
    std::stringstream document;
    // Both calls return a value that tests true on failure. The document comes from `made`, so
    // writing and reading must keep the calibration exactly enough to give identical codes.
    ASSERT_FALSE(made.writeConfiguration(document));
    ASSERT_FALSE(read.readConfiguration(document));
    EXPECT_EQ(codeGrid(read), expected);

    // Cleared: the uncalibrated codes of a fresh module.
    read.clearConfiguration();
    // The grid just computed from the read calibration must leave no trace after clearing.
    EXPECT_EQ(codeGrid(read), codeGrid(PowerModule<2>(&spec)));
}

TEST(AscendingTableLookup, GivesThePlainSearchsValues)
{
    const std::vector<VcoPoint> even = Synthesizer6382::defaultVcoTable();
    // Uneven spacing puts the first guess in the wrong interval. Four even intervals between 1 and
    // 6 GHz would be 1.25 GHz wide, so 2.55 GHz gives (2.55 - 1) / 1.25 = 1.24, interval 1, while
    // it really lies in interval 2, between 2.5 and 2.6 GHz.
    const std::vector<VcoPoint> uneven{{1e9, 3.0}, {1.1e9, 5.0}, {2.5e9, -1.0}, {2.6e9, 7.5}, {6e9, 2.0}};
    // Three entries share 2 GHz, so the lookup must pick the same one of 2, 9 and 4 as the plain
    // search, both at the step and right beside it.
    const std::vector<VcoPoint> steps{{1e9, 1.0}, {2e9, 2.0}, {2e9, 9.0}, {2e9, 4.0}, {3e9, 5.0}};
    const std::vector<VcoPoint> two{{1e9, 1.0}, {3e9, 5.0}};
    const std::vector<VcoPoint> one{{2e9, 7.0}};
    // First and last frequency are equal: the table spans zero, and an even spacing derived from
    // it would be zero too.
    const std::vector<VcoPoint> flat{{2e9, 1.0}, {2e9, 3.0}};
    const std::vector<const std::vector<VcoPoint>*> tables{&even, &uneven, &steps, &two, &one, &flat};
    std::vector<double> xs{0.0, -1.0, std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (const auto* table : tables) {
        for (const VcoPoint& p : *table) {
            xs.push_back(p.f);
            // The neighbouring doubles on either side of each entry catch a lookup that lands one
            // interval off at a boundary.
            xs.push_back(std::nextafter(p.f, 0.0));
            xs.push_back(std::nextafter(p.f, 1e12));
        }
    }
    // The run starts below and ends above the hand-written tables, so values beyond both ends are
    // compared as well.
    for (double x = 0.9e9; x < 6.2e9; x += 1.234567e6)
        xs.push_back(x);
    for (std::size_t t = 0; t < tables.size(); ++t) {
        SCOPED_TRACE(t);
        // Ascending includes equal neighbours, as `steps` and `flat` have them.
        ASSERT_TRUE(isAscending(*tables[t]));
        for (const double x : xs) {
            SCOPED_TRACE(x);
            // Comparing bits lets a NaN result match an identical NaN, which == would reject, and
            // tells 0.0 from -0.0, which == would not.
            EXPECT_EQ(std::bit_cast<std::uint64_t>(interpolateAscending(*tables[t], x)),
                      std::bit_cast<std::uint64_t>(interpolate(*tables[t], x)));
        }
    }
    EXPECT_EQ(interpolateAscending({}, 1e9), 0.0);
    EXPECT_FALSE(isAscending({{2e9, 1.0}, {1e9, 2.0}}));
}

struct PlanInPlaceCase
{
    const char* name;
    int ports;
    int points;
    double start;
    bool offsets; // frequency offsets on
};

// A failed ASSERT leaves only this function, so the caller goes on to its next case.
void expectSamePlan(const SweepPlan& a, const SweepPlan& b)
{
    EXPECT_EQ(a.portCount, b.portCount);
    EXPECT_EQ(a.frequency, b.frequency);
    EXPECT_EQ(a.delay, b.delay);
    EXPECT_EQ(a.ifbw, b.ifbw);
    EXPECT_EQ(a.portFrequency, b.portFrequency);
    EXPECT_EQ(a.portPower, b.portPower);
    EXPECT_EQ(a.powerCodes, b.powerCodes);
    // The loop indexes both lists by the same port, so a size mismatch has to stop here.
    ASSERT_EQ(a.portDividers.size(), b.portDividers.size());
    for (std::size_t p = 0; p < a.portDividers.size(); ++p) {
        SCOPED_TRACE(p);
        // A port's entry may be null; it must then be null in both plans, and the comparison moves
        // on to the next port.
        ASSERT_EQ(bool(a.portDividers[p]), bool(b.portDividers[p]));
        if (!a.portDividers[p])
            continue;
        // Ports without their own list share port 0's settings in both.
        EXPECT_EQ(a.portDividers[p] == a.portDividers[0], b.portDividers[p] == b.portDividers[0]);
        ASSERT_EQ(a.portDividers[p]->size(), b.portDividers[p]->size());
        for (int i = 0; i < a.portDividers[p]->size(); ++i) {
            const auto x = a.portDividers[p]->at(i);
            const auto y = b.portDividers[p]->at(i);
            ASSERT_TRUE(std::equal(x.begin(), x.end(), y.begin(), y.end())) << i;
        }
    }
}

TEST(SweepPlanInPlace, EqualsANewPlanWhateverItHeldBefore)
{
    const DeviceSpec& spec = planningSpec("hb6382");
    const Synthesizer6382 synthesizer(&spec);
    PowerModule<2> module(&spec);
    module.setConfiguration(planningCalibration(spec, 9, 1.0, 0.41));
    VnaProperties properties;
    properties.minPower = -30;
    properties.maxPower = 10;
    // The order matters, as each case overwrites what the previous one left. Points times ports go
    // 602, 34, 2092, 202, 0, 0, 602: the plan shrinks, grows, empties and finally returns to its
    // first shape.
    const PlanInPlaceCase cases[] = {
        {"two ports", 2, 301, 100e3, false},
        {"fewer points", 2, 17, 2e9, false},
        {"more points and ports", 4, 523, 1e6, false},
        {"frequency offsets", 2, 101, 50e6, true},
        {"no ports", 0, 11, 1e9, false},
        {"no points", 2, 0, 1e9, false},
        {"two ports again", 2, 301, 100e3, false},
    };
    // Declared outside the loop so that its contents carry over from case to case.
    SweepPlan reused;
    for (const PlanInPlaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        LinearStimulus::Params params;
        params.points = c.points;
        params.start = c.start;
        params.stop = spec.maxFrequency;
        params.power = -7.3;
        params.ifbw = 1000;
        const LinearStimulus stimulus(params);
        Fom fom(c.ports, spec.minFrequency, spec.maxFrequency);
        fom.setEnable(c.offsets);
        // The lists hold two entries and one, so they are shorter than most sweeps, longer than
        // the one without points, and absent for ports 2 and 3 of the four-port case.
        const std::vector<std::vector<double>> offsets{{-3.0, 2.5}, {1.0}};
        const SweepPlan made =
            buildSweepPlan(c.ports, stimulus, fom, &synthesizer, &module, properties, offsets);
        buildSweepPlan(reused, c.ports, stimulus, fom, &synthesizer, &module, properties, offsets);
        expectSamePlan(reused, made);
    }
}

} // namespace
