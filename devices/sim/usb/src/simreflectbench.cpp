/*
 * Simulates a one-port reflectometer. An error box computed from frequency and variant alone is
 * combined with the reflection of the connected device, taken from a replaceable signal model, to
 * give the reference and test readings. factoryTable() samples the same error box, so correcting
 * the readings with that table leads back to the device. The model is never changed in place:
 * setters swap in a new one under m_mutex.
 */
#include <dud/devices/simusb/simreflectbench.h>

#include <cmath>

namespace dud::devices::simusb {

namespace {

std::complex<double> benchPhasor(double radians)
{
    return std::polar(1.0, radians);
}

// A delay of `seconds` at frequency f.
double benchDelay(double f, double seconds)
{
    return -sim::kTwoPi * f * seconds;
}

} // namespace

SimReflectBench::SimReflectBench(int variant)
    : m_variant(variant), m_model(std::make_shared<const sim::SignalModel>(1))
{}

// Builds the new model before taking the lock, so readers wait only for the pointer swap.
void SimReflectBench::setSimulation(sim::SimulationSettings settings)
{
    auto model = std::make_shared<const sim::SignalModel>(1, std::move(settings));
    std::lock_guard lock(m_mutex);
    m_model = std::move(model);
}

// Copies the current settings, changes the one termination and rebuilds. The lock spans all of it,
// or a setSimulation() in between would be overwritten with old settings.
void SimReflectBench::setTermination(sim::PortTermination termination)
{
    std::lock_guard lock(m_mutex);
    sim::SimulationSettings settings = m_model->settings();
    settings.terminations[0] = std::move(termination);
    m_model = std::make_shared<const sim::SignalModel>(1, std::move(settings));
}

std::shared_ptr<const sim::SignalModel> SimReflectBench::model() const
{
    std::lock_guard lock(m_mutex);
    return m_model;
}

// Must stay free of any other state, as readings() and factoryTable() rely on getting equal terms
// for equal f. Variant 0 at f = 0 gives directivity 0.02, source match 0.07 at -1 rad and tracking
// 0.8 at 0.5 rad.
SimReflectBench::Terms SimReflectBench::errorBox(double f) const
{
    const double g = f / 1e9;
    const double v = m_variant;
    Terms t;
    t.directivity =
        (0.02 + 0.003 * v + 0.004 * std::sin(0.5 * g)) * benchPhasor(benchDelay(f, 0.08e-9) + 0.3 * v);
    t.sourceMatch = (0.06 + 0.01 * std::cos(0.3 * g)) * benchPhasor(benchDelay(f, 0.1e-9) - 1.0 - 0.2 * v);
    t.reflectionTracking = (0.8 - 0.01 * g - 0.02 * v) * benchPhasor(benchDelay(f, 0.12e-9) + 0.5 + 0.1 * v);
    return t;
}

std::complex<double> SimReflectBench::referenceGain(double f) const
{
    const double g = f / 1e9;
    return (0.5 - 0.005 * g) * benchPhasor(benchDelay(f, 0.05e-9));
}

std::complex<double> SimReflectBench::deviceUnderTest(double f) const
{
    return model()->connectedNetwork(f)(0, 0);
}

// The one-port error model, Ed + Er G / (1 - Es G), gives the ratio of test to reference. The
// level scales both readings, so their ratio does not depend on it. With RF off both are zero, and
// a caller must not divide them.
SimReflectBench::Readings SimReflectBench::readings(double f, double levelDbm, bool rfOn) const
{
    if (!rfOn)
        return {};
    const Terms t = errorBox(f);
    const std::complex<double> gamma = deviceUnderTest(f);
    const std::complex<double> ratio =
        t.directivity + t.reflectionTracking * gamma / (1.0 - t.sourceMatch * gamma);
    const std::complex<double> reference = referenceGain(f) * std::pow(10.0, levelDbm / 20.0);
    return {reference, reference * ratio};
}

ReflectFactoryImage::OnePortTable SimReflectBench::factoryTable(double low, double high, int records) const
{
    ReflectFactoryImage::OnePortTable table;
    table.corrType0 = 1;
    table.corrType1 = 0;
    for (int j = 0; j < records; ++j) {
        // Both ends are included: 5 records from 1 to 3 GHz lie 0.5 GHz apart. A single record
        // sits at low, which avoids dividing by zero.
        const double f = records > 1 ? low + (high - low) * j / (records - 1) : low;
        const Terms t = errorBox(f);
        ReflectFactoryImage::OnePortRecord r;
        r.frequencyMHz = f / 1e6;
        r.values[0] = t.reflectionTracking; // Er of set 0
        r.values[2] = t.directivity;        // Ed of set 0
        r.values[4] = t.sourceMatch;        // Es of set 0
        table.records.push_back(r);
    }
    return table;
}

} // namespace dud::devices::simusb
