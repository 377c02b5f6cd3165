/*
 * Puts a calibration standard virtually onto a simulated analyzer so that a sweep reads the
 * standard's modelled response. The model is evaluated at the swept frequencies up front and
 * handed to the bench as an interpolating function, and the returned handle takes the standard off
 * again when it is withdrawn or destroyed. An analyzer without a simulation bench gives no handle,
 * and the measurement then simply runs on what is connected.
 */
#include <dud/core/calibrationworkflow/simulatedstandards.h>

#include <dud/core/calkits/connectorspecification.h>
#include <dud/devices/sim/simbench.h>
#include <dud/devices/vnabase.h>
#include <netcalc/network/ifrequencypoints.h>

#include <QPointer>

#include <algorithm>
#include <array>
#include <complex>
#include <utility>

namespace dud::core {

namespace {

using devices::sim::PortTermination;

// Values of a standard at the swept frequencies, interpolated linearly in between and held at
// the ends.
template <class Value>
class SampledStandard
{
public:
    template <class Evaluate>
    SampledStandard(const vna::IFrequencyPoints& frequencies, Evaluate evaluate)
    {
        // Evaluating everything here means that neither the frequency list nor the standard's
        // definition is needed once the constructor returns.
        for (int i = 0; i < frequencies.size(); ++i)
            m_samples.emplace_back(frequencies.at(i), evaluate(frequencies.at(i)));
        // The binary search in operator() relies on ascending frequencies.
        std::ranges::sort(m_samples, {}, &std::pair<double, Value>::first);
    }

    Value operator()(double frequency) const
    {
        // Finds the first sample not below the frequency. At least one sample must exist, or the
        // dereferences below would be invalid; presentOnSimulatedAnalyzer turns away empty sweeps
        // for that reason.
        const auto above = std::ranges::lower_bound(m_samples, frequency, {}, &std::pair<double, Value>::first);
        if (above == m_samples.begin())
            return above->second;
        if (above == m_samples.end())
            return std::prev(above)->second;
        const auto& [f0, v0] = *std::prev(above);
        const auto& [f1, v1] = *above;
        // Between samples at 1 GHz and 3 GHz, 1.5 GHz gives t = 0.25, a quarter of the way from v0
        // to v1.
        const double t = f1 > f0 ? (frequency - f0) / (f1 - f0) : 1.0;
        return interpolate(v0, v1, t);
    }

private:
    static std::complex<double> interpolate(std::complex<double> a, std::complex<double> b, double t)
    {
        return a + (b - a) * t;
    }
    static std::array<std::complex<double>, 4> interpolate(const std::array<std::complex<double>, 4>& a,
                                                           const std::array<std::complex<double>, 4>& b, double t)
    {
        std::array<std::complex<double>, 4> result;
        for (std::size_t k = 0; k < result.size(); ++k)
            result[k] = interpolate(a[k], b[k], t);
        return result;
    }

    std::vector<std::pair<double, Value>> m_samples;
};

class BenchPresentation : public StandardPresentation
{
public:
    explicit BenchPresentation(devices::VnaBase* vna) : m_vna(vna) {}
    ~BenchPresentation() override { withdraw(); }
    void withdraw() override
    {
        if (m_vna)
            if (devices::sim::SimBench* bench = m_vna->simulationBench())
                bench->withdrawStandards();
        // Clearing the pointer makes a second call, such as the one from the destructor, do
        // nothing. The QPointer also covers an analyzer deleted before the handle.
        m_vna.clear();
    }

private:
    QPointer<devices::VnaBase> m_vna;
};

PortTermination::Kind benchKind(calibration::ClassType classType)
{
    switch (classType) {
    case calibration::ClassType::Open:
        return PortTermination::Kind::Open;
    case calibration::ClassType::Short:
        return PortTermination::Kind::Short;
    case calibration::ClassType::Load:
        return PortTermination::Kind::Load;
    default:
        return PortTermination::Kind::Reflection;
    }
}

} // namespace

double benchImpedanceFor(const IConnectorSpecification* connector)
{
    // Only waveguide connectors bring their own impedance; other media, and a missing connector,
    // use the bench's system value.
    if (connector && connector->media() == ConnectorEnums::MediaType::Waveguide)
        return connector->impedance();
    return benchSystemImpedance;
}

std::unique_ptr<StandardPresentation> presentOnSimulatedAnalyzer(devices::VnaBase* vna,
                                                                 const MeasuredStandard& standard,
                                                                 const vna::IFrequencyPoints* frequencies)
{
    devices::sim::SimBench* simulated = vna ? vna->simulationBench() : nullptr;
    if (!simulated || !frequencies || frequencies->size() == 0)
        return nullptr;
    devices::sim::SimBench& bench = *simulated;
    // The number of ports has to match the kind of standard, and a two-port standard needs two
    // different ports; anything else gets no presentation.
    if (standard.reflection && standard.ports.size() == 1) {
        const vna::cstd::IOnePortDefinition* definition = standard.reflection;
        const double z = standard.impedance;
        bench.presentStandard(standard.ports[0], benchKind(standard.classType),
                              SampledStandard<std::complex<double>>(*frequencies, [definition, z](double f) {
                                  return definition->reflection(f, z);
                              }));
    } else if (standard.twoPort && standard.ports.size() == 2 && standard.ports[0] != standard.ports[1]) {
        const vna::cstd::ITwoPortDefinition* definition = standard.twoPort;
        const double z = standard.impedance;
        bench.presentThru(
            standard.ports[0], standard.ports[1],
            SampledStandard<std::array<std::complex<double>, 4>>(*frequencies, [definition, z](double f) {
                const vna::ScatteringPoint2d s = definition->scattering(f, z);
                // Column order: both responses to driving the first port, then both for the
                // second.
                return std::array<std::complex<double>, 4>{s.s11, s.s21, s.s12, s.s22};
            }));
    } else {
        return nullptr;
    }
    return std::make_unique<BenchPresentation>(vna);
}

} // namespace dud::core
