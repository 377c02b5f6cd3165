// The one-port measurement of an emulated reflectometer: what is connected at its port (the bench's device
// under test, or an open, short, load or any one-port) seen through the instrument's own error box. The box
// is given as the terms of the raw ratio reflection / reference (directivity Ed, source match Es, reflection
// tracking Er, receiver gains included), so that
//     reflection / reference = Ed + Er G / (1 - Es G)
// for a reflection G at the port; the reference receiver reads the reference gain times the amplitude of the
// source level (10^(dBm / 20)). The terms vary slowly with frequency and differ a little from model to model;
// the factory one-port table the instrument ships with is these terms sampled on a frequency grid.
#pragma once

#include <dud/devices/sim/signalmodel.h>
#include <dud/devices/simusb/reflectfactoryimage.h>

#include <complex>
#include <memory>
#include <mutex>

namespace dud::devices::simusb {

class SimReflectBench
{
public:
    struct Terms
    {
        std::complex<double> directivity;        // Ed
        std::complex<double> sourceMatch;        // Es
        std::complex<double> reflectionTracking; // Er
    };
    struct Readings
    {
        std::complex<double> reference;
        std::complex<double> reflection;
    };

    // `variant` makes the error box of one model differ from another's.
    explicit SimReflectBench(int variant = 0);

    // Any thread. What is connected at the port: the simulation's terminations of port 0 (none listed: the
    // bench's one-port device under test).
    void setSimulation(sim::SimulationSettings settings);
    void setTermination(sim::PortTermination termination);

    Terms errorBox(double frequency) const;
    std::complex<double> referenceGain(double frequency) const;
    // The reflection at the port.
    std::complex<double> deviceUnderTest(double frequency) const;
    // Any thread. The one-port bench at the port (what a power sensor there sees of the source).
    std::shared_ptr<const sim::SignalModel> model() const;
    // The two readings at a frequency for a source level in dBm; with the output off both are zero.
    Readings readings(double frequency, double levelDbm, bool rfOn = true) const;

    // The factory one-port table of this error box: `records` frequencies evenly from `low` to `high` (Hz),
    // corrType {1, 0}; the second term sets and the transmission terms are zero.
    ReflectFactoryImage::OnePortTable factoryTable(double low, double high, int records) const;

private:
    int m_variant;
    mutable std::mutex m_mutex;
    std::shared_ptr<const sim::SignalModel> m_model;
};

} // namespace dud::devices::simusb
