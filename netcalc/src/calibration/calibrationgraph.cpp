/*
 * Models the ports as vertices and the measured thrus as edges, to find how a port without
 * one-port data can be reached from one that has it. The vertices are created first, then the data
 * pool marks measured ports and adds edges weighted by thru type. A path query runs Dijkstra from
 * the missing port, picks the cheapest measured port and follows the predecessors back.
 */
#include <netcalc/calibration/calibrationgraph.h>

#include <limits>

#include <boost/graph/connected_components.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>

#include <netcalc/calibration/calibrationdatapool.h>

namespace dud::calibration {

namespace {
// A route over fewer than 1000 defined thrus is preferred to one unknown thru.
constexpr int definedThruWeight = 1;
// Three defined thrus cost 3 and a single unknown one costs 1000, so the unknown one is crossed
// when no reasonable detour exists.
constexpr int unknownThruWeight = 1000;
} // namespace

// Vertices are added in the order of the ports, and the loops below count them from 0, so a vertex
// also serves as an index into the distance and predecessor vectors.
CalibrationGraph::CalibrationGraph(std::span<const int> ports)
{
    for (const int port : ports)
        boost::add_vertex(VertexData{port, false, false}, graph_);
}

CalibrationGraph::CalibrationGraph(std::span<const int> ports, const CalibrationDataPool& pool)
    : CalibrationGraph(ports)
{
    parseCalibrationData(pool);
}

// A port counts as measured as soon as the pool holds a one-port record for it, whether or not the
// sweep is covered.
void CalibrationGraph::parseCalibrationData(const CalibrationDataPool& pool)
{
    for (const int port : pool.onePortMeasures())
        setOnePortMeasured(port);

    const auto pairs = pool.twoPortMeasures();
    const auto samePair = [](const std::pair<int, int>& a, const std::pair<int, int>& b) {
        return a == b || (a.first == b.second && a.second == b.first);
    };
    // The pool lists a thru once per direction. An entry that mirrors the one just before it is
    // skipped: (2, 1) followed by (1, 2) adds one edge.
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        if (k > 0 && samePair(pairs[k], pairs[k - 1]))
            continue;
        const auto [x, y] = pairs[k];
        const auto thru = pool.byPorts(x, y);
        const bool unknown = thru && thru->isUnknownThru();
        addMeasuredThru(x, y, unknown ? ThruType::Unknown : ThruType::Defined);
    }
}

bool CalibrationGraph::containsPort(int port) const
{
    return findVertexForPortIndex(port).has_value();
}

std::optional<CalibrationGraph::Vertex> CalibrationGraph::findVertexForPortIndex(int port) const
{
    for (Vertex v = 0; v < boost::num_vertices(graph_); ++v)
        if (graph_[v].port == port)
            return v;
    return std::nullopt;
}

// Thrus that lead to a port outside this graph are ignored, so the pool may hold more ports than
// the calibration uses.
void CalibrationGraph::addMeasuredThru(int port1, int port2, ThruType type)
{
    const auto a = findVertexForPortIndex(port1);
    const auto b = findVertexForPortIndex(port2);
    if (!a || !b)
        return;
    const bool unknown = type == ThruType::Unknown;
    boost::add_edge(*a, *b, EdgeData{unknown, unknown ? unknownThruWeight : definedThruWeight}, graph_);
}

void CalibrationGraph::setOnePortMeasured(int port)
{
    if (const auto v = findVertexForPortIndex(port))
        graph_[*v].measured = true;
}

void CalibrationGraph::setOnePortCalibrated(int port)
{
    if (const auto v = findVertexForPortIndex(port))
        graph_[*v].calibrated = true;
}

void CalibrationGraph::resetOnePort(int port)
{
    if (const auto v = findVertexForPortIndex(port)) {
        graph_[*v].measured = false;
        graph_[*v].calibrated = false;
    }
}

std::vector<int> CalibrationGraph::measuredPorts() const
{
    std::vector<int> ports;
    for (Vertex v = 0; v < boost::num_vertices(graph_); ++v)
        if (graph_[v].measured)
            ports.push_back(graph_[v].port);
    return ports;
}

std::vector<int> CalibrationGraph::missingPorts() const
{
    std::vector<int> ports;
    for (Vertex v = 0; v < boost::num_vertices(graph_); ++v)
        if (!graph_[v].measured)
            ports.push_back(graph_[v].port);
    return ports;
}

// Defined and unknown thrus connect alike here. A single port counts as connected, an empty graph
// does not.
bool CalibrationGraph::isConnected() const
{
    const auto count = boost::num_vertices(graph_);
    if (count == 0)
        return false;
    std::vector<int> component(count);
    return boost::connected_components(graph_, component.data()) == 1;
}

// Returns the predecessor and the distance of each vertex as seen from start. An unreachable
// vertex keeps the largest int as distance and itself as predecessor, and the callers test for
// both.
std::pair<std::vector<CalibrationGraph::Vertex>, std::vector<int>>
CalibrationGraph::walkOverGraphFrom(Vertex start) const
{
    const auto count = boost::num_vertices(graph_);
    std::vector<Vertex> predecessors(count);
    for (Vertex v = 0; v < count; ++v)
        predecessors[v] = v;
    std::vector<int> distances(count, std::numeric_limits<int>::max());
    const auto weights = boost::get(&EdgeData::weight, graph_);
    boost::dijkstra_shortest_paths(graph_, start,
                                   boost::weight_map(weights)
                                       .predecessor_map(boost::make_iterator_property_map(
                                           predecessors.begin(), boost::get(boost::vertex_index, graph_)))
                                       .distance_map(boost::make_iterator_property_map(
                                           distances.begin(), boost::get(boost::vertex_index, graph_)))
                                       .distance_inf(std::numeric_limits<int>::max())
                                       .distance_zero(0));
    return {std::move(predecessors), std::move(distances)};
}

// Returns the vertex count when no port is measured. On equal distances the earlier vertex wins.
// The result may still be unreachable, so its distance has to be checked as well.
CalibrationGraph::Vertex
CalibrationGraph::findClosestMeasuredVertexTo(Vertex, const std::vector<int>& distances) const
{
    const auto count = boost::num_vertices(graph_);
    Vertex best = count;
    for (Vertex v = 0; v < count; ++v) {
        if (!graph_[v].measured)
            continue;
        if (best == count || distances[v] < distances[best])
            best = v;
    }
    return best;
}

// Predecessors lead back towards the start of the search, so the path begins at chosen and ends at
// from. For thrus 1-2 and 2-3 with port 1 measured and a search from 3, it is 1, 2, 3.
std::vector<CalibrationGraph::Vertex>
CalibrationGraph::buildPath(Vertex from, Vertex chosen, const std::vector<Vertex>& predecessors) const
{
    std::vector<Vertex> path;
    Vertex current = chosen;
    // A vertex that is its own predecessor (other than the start) is unreachable: stop there.
    while (current != from) {
        path.push_back(current);
        const Vertex next = predecessors[current];
        if (next == current)
            return {};
        current = next;
    }
    path.push_back(from);
    return path;
}

// Restoring a port needs thrus with known parameters, so one unknown thru on the way rules the
// path out. A path of a single vertex has no edges and passes.
bool CalibrationGraph::isPathValidForRestorationMissingPort(const std::vector<Vertex>& path) const
{
    if (path.empty())
        return false;
    for (std::size_t k = 0; k + 1 < path.size(); ++k) {
        const auto [edge, found] = boost::edge(path[k], path[k + 1], graph_);
        if (!found || graph_[edge].unknownThru)
            return false;
    }
    return true;
}

// Returns the ports from the measured end to the requested one. The result is empty if the port is
// not in the graph, is measured already or cannot be reached. The path may cross an unknown thru;
// isPathValidForRestorationMissingPort() tests for that separately.
std::vector<int> CalibrationGraph::findPathFromMeasuredPortToPort(int port) const
{
    const auto v = findVertexForPortIndex(port);
    if (!v || graph_[*v].measured)
        return {};
    const auto [predecessors, distances] = walkOverGraphFrom(*v);
    const Vertex chosen = findClosestMeasuredVertexTo(*v, distances);
    if (chosen == boost::num_vertices(graph_) || distances[chosen] == std::numeric_limits<int>::max())
        return {};
    const std::vector<Vertex> path = buildPath(*v, chosen, predecessors);
    std::vector<int> ports;
    ports.reserve(path.size());
    for (const Vertex vertex : path)
        ports.push_back(graph_[vertex].port);
    return ports;
}

} // namespace dud::calibration
