/*
 * Holds the settings and counters that stand in for analyzer hardware, with no device behind them.
 * Encoder and trigger state sits in atomics, while attenuator values sit in a map under a mutex. A
 * change of an encoder setting is announced by a signal, and an attenuator request is checked
 * against a fixed table and answered with a future that is already complete.
 */
#include "simcontrols.h"

#include "simconnectors.h"

#include <dud/utils/futures.h>

#include <stdexcept>

namespace dud::devices::sim {

void SimEncoder::setEnabled(bool enabled)
{
    // The exchange returns the old value, so storing and comparing are one atomic step, and
    // setting the same value again emits nothing.
    if (m_enabled.exchange(enabled) != enabled) {
        emit enabledChanged();
    }
}

void SimEncoder::setStart(int start)
{
    if (m_start.exchange(start) != start) {
        emit startChanged();
    }
}

void SimEncoder::setStep(int step)
{
    if (m_step.exchange(step) != step) {
        emit stepChanged();
    }
}

void SimEncoder::reset()
{
    m_counter.store(0);
    // Emitted even if the counter was already 0, unlike the setters.
    emit counterChanged(0);
}

// A step of 1 from 2147483647 gives -2147483648.
void SimEncoder::advance(int pulses)
{
    // Wraps like a 32-bit hardware counter instead of overflowing.
    const auto next =
        static_cast<int>(static_cast<unsigned>(m_counter.load()) + static_cast<unsigned>(pulses));
    m_counter.store(next);
    emit counterChanged(next);
}

SimAttenuators::SimAttenuators(int portCount)
{
    for (int port = 0; port < portCount; ++port) {
        m_available[port][Receiver::Test] = {0.0, 10.0, 20.0, 30.0};
        m_values[port][Receiver::Test] = 0.0;
    }
    // With two ports, port 0 gets both receivers and port 1 only Test.
    if (portCount > 0) {
        m_available[0][Receiver::Reference] = {0.0, 10.0};
        m_values[0][Receiver::Reference] = 0.0;
    }
}

std::optional<double> SimAttenuators::attenuation(int port, Receiver receiver) const
{
    const std::lock_guard lock(m_mutex);
    const auto portIt = m_values.find(port);
    if (portIt == m_values.end()) {
        return std::nullopt;
    }
    const auto it = portIt->second.find(receiver);
    if (it == portIt->second.end()) {
        return std::nullopt;
    }
    return it->second;
}

QFuture<void> SimAttenuators::setAttenuation(int port, Receiver receiver, double dB)
{
    // Read without the lock because the table does not change after construction.
    const auto portIt = m_available.find(port);
    if (portIt == m_available.end() || !portIt->second.contains(receiver)) {
        return utils::exceptionalFuture<void>(
            std::invalid_argument("No attenuator at that port and receiver"));
    }
    // The match is exact: 10.0 passes, 10.5 is refused.
    if (!portIt->second.at(receiver).contains(dB)) {
        return utils::exceptionalFuture<void>(std::invalid_argument("The attenuator has no such setting"));
    }
    {
        const std::lock_guard lock(m_mutex);
        m_values[port][receiver] = dB;
    }
    return utils::readyFuture();
}

std::map<int, std::map<IAttenuatorsControl::Receiver, QList<double>>>
SimAttenuators::availableAttenuations() const
{
    return m_available;
}

void SimTriggerControl::fire(const std::vector<sdk::ITriggerImmediateFunction*>& functions)
{
    for (const auto* function : functions) {
        if (function && m_connectors && m_connectors->canPulse(function)) {
            ++m_pulses;
        }
    }
}

bool SimTriggerControl::arm()
{
    m_armed.store(true);
    return true;
}

} // namespace dud::devices::sim

#include "moc_simcontrols.cpp"
