// The bench of the simulation: what is connected at each analyzer port, noise, seed and speed.
#pragma once

#include <dud/devices/sim/signalmodel.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include <QByteArray>
#include <QString>

namespace dud::devices::sim {

class SimBench
{
public:
    // Reads the file named by DUD_SIM_CONFIG when it is set (see loadConfiguration).
    SimBench();

    // Applies a JSON bench description: {"speed": 0.5, "seed": 7, "noise": false,
    // "dut": "filter_and_line" | "line" | "attenuator", "proceed_timeout_ms": 30000,
    // "ports": {"0": "open" | "short" | "load" | "nothing" | "dut" | "thru:1"}}.
    // Returns an error text for an unreadable file or value; valid entries before it stay applied.
    QString loadConfiguration(const QByteArray& json);

    // Sweep time scale: 1 = real time of the points, IF bandwidths and delays; 0 = as fast as possible.
    double speedFactor() const { return m_speedFactor.load(); }
    void setSpeedFactor(double factor) { m_speedFactor.store(factor < 0 ? 0.0 : factor); }

    // How long a step-by-step point may wait for the next-point handshake, in milliseconds.
    int proceedTimeoutMs() const { return m_proceedTimeoutMs.load(); }
    void setProceedTimeoutMs(int ms) { m_proceedTimeoutMs.store(ms); }

    SimulationSettings settings() const;
    void setSettings(SimulationSettings settings);
    void setNoiseEnabled(bool enabled);
    void setSeed(std::uint64_t seed);
    void setDut(DutKind kind);
    void setCustomDut(NetworkModel model);

    void connectDut(int port);
    void connectOpen(int port, ReflectionModel model = {});
    void connectShort(int port, ReflectionModel model = {});
    void connectLoad(int port, ReflectionModel model = {});
    void connectReflection(int port, ReflectionModel model);
    void connectNothing(int port);
    void connectThru(int firstPort, int secondPort, TwoPortModel model = {});
    void connectDutEverywhere();

    // The signal model the analyzers of that port count see now.
    SignalModel signalModel(int portCount) const;
    // Grows with every change, so cached sweeps are rebuilt.
    std::uint64_t generation() const { return m_generation.load(); }

private:
    void setTermination(int port, PortTermination termination);

    mutable std::mutex m_mutex;
    SimulationSettings m_settings;
    std::atomic<double> m_speedFactor{0.25};
    std::atomic<int> m_proceedTimeoutMs{30000};
    std::atomic<std::uint64_t> m_generation{1};
};

} // namespace dud::devices::sim
