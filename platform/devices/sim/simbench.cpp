/*
 * Keeps the simulated bench settings behind one mutex, with a generation counter beside them.
 * Changes to the settings happen under the lock and the counter rises only afterwards, so a reader
 * that sees the new number also finds the new settings. Port connections go through
 * setTermination, which keeps thru pairs consistent. signalModel works from a copy of the
 * settings, so the lock is not held while the model is built.
 */
#include <dud/devices/sim/simbench.h>

#include <QByteArray>
#include <QString>

namespace dud::devices::sim {

SimBench::SimBench()
{
    // Tests and scripts may slow or speed the simulation without code.
    bool ok = false;
    // An unset or non-numeric variable leaves ok false and keeps the default of 0.25; -1 is
    // numeric and becomes 0 in setSpeedFactor.
    const double speed = qEnvironmentVariable("DUD_SIM_SPEED").toDouble(&ok);
    if (ok) {
        setSpeedFactor(speed);
    }
}

SimulationSettings SimBench::settings() const
{
    const std::lock_guard lock(m_mutex);
    return m_settings;
}

void SimBench::setSettings(SimulationSettings settings)
{
    {
        const std::lock_guard lock(m_mutex);
        m_settings = std::move(settings);
    }
    ++m_generation;
}

void SimBench::setNoiseEnabled(bool enabled)
{
    {
        const std::lock_guard lock(m_mutex);
        m_settings.noiseEnabled = enabled;
    }
    ++m_generation;
}

void SimBench::setSeed(std::uint64_t seed)
{
    {
        const std::lock_guard lock(m_mutex);
        m_settings.seed = seed;
    }
    ++m_generation;
}

void SimBench::setDut(DutKind kind)
{
    {
        const std::lock_guard lock(m_mutex);
        m_settings.dut = kind;
        // Drops the model of an earlier setCustomDut, so it does not linger beside the newly
        // chosen kind.
        m_settings.customDut = {};
    }
    ++m_generation;
}

void SimBench::setCustomDut(NetworkModel model)
{
    {
        const std::lock_guard lock(m_mutex);
        m_settings.customDut = std::move(model);
    }
    ++m_generation;
}

void SimBench::setTermination(int port, PortTermination termination)
{
    {
        const std::lock_guard lock(m_mutex);
        // A port leaving a thru frees its partner, which then sees the DUT again.
        const auto it = m_settings.terminations.find(port);
        if (it != m_settings.terminations.end() && it->second.kind == PortTermination::Kind::Thru) {
            m_settings.terminations.erase(it->second.partner);
        }
        // The DUT is stored as the absence of an entry, which is why connectDutEverywhere can
        // simply clear the map.
        if (termination.kind == PortTermination::Kind::Dut) {
            m_settings.terminations.erase(port);
        } else {
            m_settings.terminations[port] = std::move(termination);
        }
    }
    ++m_generation;
}

void SimBench::connectDut(int port)
{
    setTermination(port, {});
}

void SimBench::connectOpen(int port, ReflectionModel model)
{
    setTermination(port, {PortTermination::Kind::Open, -1, std::move(model), {}});
}

void SimBench::connectShort(int port, ReflectionModel model)
{
    setTermination(port, {PortTermination::Kind::Short, -1, std::move(model), {}});
}

void SimBench::connectLoad(int port, ReflectionModel model)
{
    setTermination(port, {PortTermination::Kind::Load, -1, std::move(model), {}});
}

void SimBench::connectReflection(int port, ReflectionModel model)
{
    setTermination(port, {PortTermination::Kind::Reflection, -1, std::move(model), {}});
}

void SimBench::connectNothing(int port)
{
    setTermination(port, {PortTermination::Kind::Nothing, -1, {}, {}});
}

void SimBench::connectThru(int firstPort, int secondPort, TwoPortModel model)
{
    // Clearing secondPort first also frees its old partner: with a thru 1-2 in place,
    // connectThru(0, 1) erases 2 and 1 here before 0 and 1 are paired.
    setTermination(secondPort, {});
    setTermination(firstPort, {PortTermination::Kind::Thru, secondPort, {}, model});
    {
        // The partner's entry marks it as part of the thru (the network is set from the first port).
        const std::lock_guard lock(m_mutex);
        // The partner looks into the network from the other end, so values 0 and 3 trade places,
        // as do 1 and 2. Without a model the entry stays empty, because a wrapper would have
        // nothing to call.
        m_settings.terminations[secondPort] =
            PortTermination{PortTermination::Kind::Thru,
                            firstPort,
                            {},
                            model ? TwoPortModel([model](double f) {
                                auto s = model(f);
                                return std::array<Complex, 4>{s[3], s[2], s[1], s[0]};
                            })
                                  : TwoPortModel()};
    }
    ++m_generation;
}

void SimBench::connectDutEverywhere()
{
    {
        const std::lock_guard lock(m_mutex);
        m_settings.terminations.clear();
    }
    ++m_generation;
}

SignalModel SimBench::signalModel(int portCount) const
{
    return SignalModel(portCount, settings());
}

} // namespace dud::devices::sim
