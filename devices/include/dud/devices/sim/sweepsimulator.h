// Receiver data of a whole sweep: per-point quantities computed once per stimulus (the unit
// responses at a point's first chunk), then chunks generated with seeded noise and without
// allocation.
#pragma once

#include <dud/devices/sim/signalmodel.h>

#include <sdk/stimulus.h>

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace dud::devices::sim {

// Receiver samples of one chunk, receiver port major: value (port k, point j) at k * count + j.
struct ChunkBuffers
{
    std::vector<Complex> reference;
    std::vector<Complex> test;
    std::vector<Complex> power;
    int count = 0;
};

// The waves at the DUT planes of every port at one point, in square-root watts: a1 incident on
// what is connected there, b1 coming back from it (all zero with RF off).
struct PointWaves
{
    double frequency = 0.0;
    int sourcePort = -1;
    std::vector<Complex> a1;
    std::vector<Complex> b1;
};

class SweepSimulator
{
public:
    // Unit responses are kept for the whole sweep up to this many complex values (each point's
    // solved once, at its first chunk, for every source port); beyond, each chunk solves its
    // points again.
    static constexpr std::size_t kPrecomputeBudget = 4'000'016;

    // `interrupted`, asked between blocks of points, ends the set-up early: the simulator is then
    // not complete and generates nothing.
    SweepSimulator(const SignalModel& model, const sdk::IStimulus& stimulus, std::span<const int> sourcePorts,
                   const std::function<bool()>& interrupted = {});

    bool complete() const { return m_complete; }

    int pointCount() const { return m_points; }
    int portCount() const { return m_ports; }
    double frequency(int point) const { return m_frequency[static_cast<std::size_t>(point)]; }
    // Simulated time one point takes, in seconds (1/IFBW + delay + 10 us).
    double pointTime(int point) const { return m_pointTime[static_cast<std::size_t>(point)]; }
    bool precomputed() const { return !m_unitReference.empty(); }

    // Linear amplitude factors of the step attenuators (1 = 0 dB), per receiver port.
    void setAttenuation(int port, double referenceFactor, double testFactor);
    void setRfOut(bool on) { m_rfOut = on; }
    // User power corrections: dB added to each port's output power at each point (rows of ports
    // without correction may be empty or short; missing values count as 0 dB).
    void setPowerOffsets(const std::vector<std::vector<double>>& offsetsDb);
    // The waves of one point driven from sourcePort, with the generator's amplitude.
    PointWaves pointWaves(int sourcePort, int point);
    // Starts a new noise sequence (each sweep gets its own, reproducibly from the seed).
    void reseed(std::uint64_t sweepIndex);

    // Fills the buffers with points [first, first + count) driven from sourcePort.
    void generate(int sourcePort, int first, int count, ChunkBuffers& out);

private:
    int sourceSlot(int sourcePort) const;
    void unitResponse(int slot, int point, Complex* reference, Complex* test, double* power);
    // unitResponse in two steps: the error boxes and network of a point, then the waves from one
    // source port with them.
    void networkAt(int point);
    void solveAt(int slot, Complex* reference, Complex* test, double* power);
    double normal();

    const SignalModel m_model;
    int m_points = 0;
    int m_ports = 0;
    std::vector<int> m_sourcePorts;
    std::vector<double> m_frequency;
    std::vector<double> m_pointTime;
    std::vector<double> m_noiseSigma;     // per point, per component, in receiver units
    std::vector<double> m_sourceDbm;      // per (point, port): source power without user correction
    std::vector<double> m_amplitude;      // per (point, port): generator wave amplitude, sqrt(W)
    std::vector<Complex> m_unitReference; // per (slot, point, port)
    std::vector<Complex> m_unitTest;
    std::vector<double> m_unitPower;
    std::vector<std::uint8_t> m_unitSolved; // per point: its unit responses are in the lists above
    bool m_complete = false;
    std::vector<double> m_referenceFactor;
    std::vector<double> m_testFactor;
    bool m_rfOut = true;
    std::uint64_t m_rng[4]{};
    // Scratch for on-the-fly solving.
    std::vector<ErrorBox> m_boxes;
    SMatrix m_network;
    SignalModel::Waves m_waves;
    std::vector<Complex> m_solveScratch;
    std::vector<Complex> m_pointReference;
    std::vector<Complex> m_pointTest;
    std::vector<double> m_pointPower;
};

} // namespace dud::devices::sim
