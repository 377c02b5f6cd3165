// Calibration graph: measured and missing ports, connectivity and restoration paths.

#include <gtest/gtest.h>

#include <netcalc/calibration/calibrationdatapool.h>
#include <netcalc/calibration/calibrationgraph.h>
#include <netcalc/standards/loadmodels.h>
#include <netcalc/standards/thrumodels.h>

#include "synthetic.h"

namespace {

using dud::calibration::CalibrationGraph;
using Thru = CalibrationGraph::ThruType;

// A thru between two ports. An end may name a port that is not in the graph's list, as the row
// with the thru from 1 to 5 does.
struct Edge
{
    int a;
    int b;
    Thru type;
};

// One table row: the graph is built from ports, marked and linked, then asked for its connectivity
// and for the path to target. An expected path holds both ends, starting at the measured port, and
// is empty when there is no path or the target is itself measured.
struct GraphCase
{
    const char* name;
    std::vector<int> ports;
    std::vector<int> measured;
    std::vector<Edge> thrus;
    bool connected;
    int target;
    std::vector<int> path;
};

TEST(CalibrationGraph, PathsAndConnectivity)
{
    // In the tie row ports 3 and 2 are both one thru from port 1, and 3 wins because it is listed
    // first, although the thru to 2 is added earlier. In the detour row two defined thrus beat one
    // direct unknown thru, yet the next row shows that an unknown thru is used when nothing else
    // leads to the target.
    const GraphCase cases[] = {
        {"chain from one end",
         {1, 2, 3},
         {1},
         {{1, 2, Thru::Defined}, {2, 3, Thru::Defined}},
         true,
         3,
         {1, 2, 3}},
        {"nearest of two",
         {1, 2, 3, 4},
         {1, 4},
         {{1, 2, Thru::Defined}, {2, 3, Thru::Defined}, {3, 4, Thru::Defined}},
         true,
         3,
         {4, 3}},
        {"nearest of two, other side",
         {1, 2, 3, 4},
         {1, 4},
         {{1, 2, Thru::Defined}, {2, 3, Thru::Defined}, {3, 4, Thru::Defined}},
         true,
         2,
         {1, 2}},
        {"tie goes to the first listed",
         {3, 1, 2},
         {3, 2},
         {{1, 2, Thru::Defined}, {1, 3, Thru::Defined}},
         true,
         1,
         {3, 1}},
        {"detour over defined thrus",
         {1, 2, 3},
         {1},
         {{1, 3, Thru::Unknown}, {1, 2, Thru::Defined}, {2, 3, Thru::Defined}},
         true,
         3,
         {1, 2, 3}},
        {"only an unknown thru", {1, 2}, {1}, {{1, 2, Thru::Unknown}}, true, 2, {1, 2}},
        {"thru to a port outside the list", {1, 2}, {1}, {{1, 5, Thru::Defined}}, false, 2, {}},
        {"measured target", {1, 2}, {1, 2}, {{1, 2, Thru::Defined}}, true, 1, {}},
        {"unknown target", {1, 2}, {1}, {{1, 2, Thru::Defined}}, true, 9, {}},
        {"unreachable measured port", {1, 2, 3}, {1}, {{2, 3, Thru::Defined}}, false, 3, {}},
    };
    for (const GraphCase& c : cases) {
        SCOPED_TRACE(c.name);
        CalibrationGraph graph(c.ports);
        for (const int p : c.measured)
            graph.setOnePortMeasured(p);
        for (const Edge& e : c.thrus)
            graph.addMeasuredThru(e.a, e.b, e.type);
        EXPECT_EQ(graph.isConnected(), c.connected);
        EXPECT_EQ(graph.findPathFromMeasuredPortToPort(c.target), c.path);
    }
}

TEST(CalibrationGraph, MeasuredAndMissingPorts)
{
    const std::vector<int> ports{1, 2, 3};
    CalibrationGraph graph(ports);
    // A graph without ports counts as unconnected.
    EXPECT_FALSE(CalibrationGraph(std::vector<int>{}).isConnected());
    graph.setOnePortMeasured(1);
    graph.setOnePortMeasured(7); // no vertex: no effect
    EXPECT_EQ(graph.measuredPorts(), std::vector<int>{1});
    EXPECT_EQ(graph.missingPorts(), (std::vector<int>{2, 3}));
    // Port 1 goes back to its place in port order, ahead of 2 and 3.
    graph.resetOnePort(1);
    EXPECT_EQ(graph.missingPorts(), (std::vector<int>{1, 2, 3}));
    CalibrationGraph copy = graph;
    copy.setOnePortCalibrated(2);
    // Marking a port calibrated does not take it off the missing list, so all three remain.
    EXPECT_EQ(copy.missingPorts().size(), 3u);
}

TEST(CalibrationGraph, ReadsThePool)
{
    using namespace dud;
    calibration::CalibrationDataPool pool;
    // Three frequencies, hence three values in every list and segments of length 3.
    pool.setFrequencies(std::make_shared<test::Frequencies>(test::linearFrequencies(1e9, 2e9, 3)));
    pool.setImpedanceProvider(std::make_unique<test::FixedImpedance>());
    vna::cstd::LoadMatchedModel load;
    vna::cstd::FlushThruDefinition thru;
    pool.setOnePortStandard(0, calibration::ClassType::Load, &load, utils::Segment(0, 3),
                            test::ComplexList(3));
    calibration::ReadingGrid grid(2, 2);
    for (auto& cell : grid)
        cell = test::ComplexList(3, 1.0);
    // The pool is given the grid by move, so a copy goes there and grid stays usable for the three
    // readings of the unknown thru.
    auto copy = grid;
    pool.setTwoPortStandard(0, 1, &thru, utils::Segment(0, 3), std::move(copy));
    auto t = grid, r = grid, s = grid;
    pool.setUnknownThruStandard(1, 2, std::move(t), std::move(r), std::move(s));
    const std::vector<int> ports{0, 1, 2, 3};
    CalibrationGraph graph(ports, pool);
    EXPECT_EQ(graph.measuredPorts(), std::vector<int>{0});
    EXPECT_FALSE(graph.isConnected()); // port 3 has no thru
    // The path crosses the thru 0 to 1 and the unknown thru 1 to 2, so both kinds of pool entry
    // must become edges.
    EXPECT_EQ(graph.findPathFromMeasuredPortToPort(2), (std::vector<int>{0, 1, 2}));
}

} // namespace
