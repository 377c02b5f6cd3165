// Encoder, step attenuators and trigger control of the simulated analyzer.
#pragma once

#include <dud/devices/controls.h>

#include <atomic>
#include <mutex>

namespace dud::devices::sim {

class SimConnectors;

class SimEncoder : public IEncoder
{
    Q_OBJECT
public:
    using IEncoder::IEncoder;

    bool enabled() const override { return m_enabled.load(); }
    void setEnabled(bool enabled) override;
    int start() const override { return m_start.load(); }
    void setStart(int start) override;
    int step() const override { return m_step.load(); }
    void setStep(int step) override;
    int counter() const override { return m_counter.load(); }
    void reset() override;
    // Moves the counter by the given pulses, and a negative number moves it back. The start and
    // step settings do not enter the sum.
    void advance(int pulses);

private:
    // Each setting is atomic on its own, with no lock joining them, so a reader may see a new
    // start beside an old step.
    std::atomic<bool> m_enabled{false};
    std::atomic<int> m_start{0};
    std::atomic<int> m_step{1};
    std::atomic<int> m_counter{0};
};

class SimAttenuators : public IAttenuatorsControl
{
public:
    explicit SimAttenuators(int portCount);

    std::optional<double> attenuation(int port, Receiver receiver) const override;
    QFuture<void> setAttenuation(int port, Receiver receiver, double dB) override;
    std::map<int, std::map<Receiver, QList<double>>> availableAttenuations() const override;

private:
    // Settings on offer per port and receiver, filled by the constructor and then only read.
    std::map<int, std::map<Receiver, QList<double>>> m_available;
    // Guards m_values alone; mutable so that the const attenuation() can lock it.
    mutable std::mutex m_mutex;
    std::map<int, std::map<Receiver, double>> m_values;
};

class SimTriggerControl : public ITriggerControl
{
public:
    explicit SimTriggerControl(SimConnectors* connectors) : m_connectors(connectors) {}

    void fire(const std::vector<sdk::ITriggerImmediateFunction*>& functions) override;
    bool arm() override;
    void disarm() override { m_armed.store(false); }

    // The arming of the next scan, consumed by that scan.
    bool takeArming() { return m_armed.exchange(false); }
    int pulseCount() const { return m_pulses.load(); }

private:
    // Not owned. It may be null, in which case fire() counts nothing; otherwise it must outlive
    // this object.
    SimConnectors* m_connectors = nullptr;
    // One flag, not a count: arming twice before a scan still arms one scan.
    std::atomic<bool> m_armed{false};
    std::atomic<int> m_pulses{0};
};

} // namespace dud::devices::sim
