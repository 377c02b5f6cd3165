#pragma once
// Which ports of a multiport calibration have one-port standards and which pairs are joined by a
// measured thru; finds the chain of thrus over which a port's one-port terms are restored.

#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <boost/graph/adjacency_list.hpp>

namespace dud::calibration {

class CalibrationDataPool;

class CalibrationGraph
{
public:
    enum class ThruType
    {
        Unknown = 0,
        Defined = 1
    };

    explicit CalibrationGraph(std::span<const int> ports);
    CalibrationGraph(std::span<const int> ports, const CalibrationDataPool& pool);

    void addMeasuredThru(int port1, int port2, ThruType type);
    void setOnePortMeasured(int port);
    void setOnePortCalibrated(int port);
    void resetOnePort(int port);

    std::vector<int> measuredPorts() const;
    std::vector<int> missingPorts() const;
    bool isConnected() const;
    // From the nearest measured port to the given port, both included; empty when the port is
    // unknown, measured itself, or no measured port can be reached from it.
    std::vector<int> findPathFromMeasuredPortToPort(int port) const;

private:
    struct VertexData
    {
        int port = 0;
        bool measured = false;
        bool calibrated = false;
    };
    struct EdgeData
    {
        bool unknownThru = false;
        int weight = 1;
    };
    using Graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS, VertexData, EdgeData>;
    using Vertex = Graph::vertex_descriptor;

    void parseCalibrationData(const CalibrationDataPool& pool);
    bool containsPort(int port) const;
    std::optional<Vertex> findVertexForPortIndex(int port) const;
    std::pair<std::vector<Vertex>, std::vector<int>> walkOverGraphFrom(Vertex start) const;
    Vertex findClosestMeasuredVertexTo(Vertex start, const std::vector<int>& distances) const;
    std::vector<Vertex> buildPath(Vertex from, Vertex chosen, const std::vector<Vertex>& predecessors) const;
    bool isPathValidForRestorationMissingPort(const std::vector<Vertex>& path) const;

    Graph graph_;
};

} // namespace dud::calibration
