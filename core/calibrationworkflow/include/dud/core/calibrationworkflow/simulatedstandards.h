// On a simulated analyzer (a demo analyzer, or one on the bench's simulated USB bus) the standards a
// calibration measures are those of the kit it uses:
// while a standard is measured, the simulation bench presents the kit's definition of it at the
// ports (offsets, loss, capacitance and inductance coefficients), so the calibration corrects the
// simulated device under test exactly. Real analyzers measure what is connected; nothing happens.
// The bench is a 50-ohm system: a coaxial standard is presented as that system sees it, whatever
// impedance the calibration refers to; a waveguide standard is referred to its guide's own wave
// impedance, which the bench's ports then stand for (the adapters to the guide belong to the
// error boxes), so the guide's dispersive offsets and thrus reach the ports as the kit defines them.
#pragma once

#include <netcalc/calibration/calibrationerrors.h>
#include <netcalc/standards/definitions.h>

#include <memory>
#include <vector>

namespace dud::vna {
class IFrequencyPoints;
}

namespace dud::devices {
class VnaBase;
}

namespace dud::core {

class IConnectorSpecification;

// The impedance of the bench's ports.
inline constexpr double benchSystemImpedance = 50.0;

// The standard a measure step measures and where: a one-port at ports[0], or a two-port whose
// port 1 faces ports[0] and port 2 ports[1].
struct MeasuredStandard
{
    calibration::ClassType classType = calibration::ClassType::Open;
    std::vector<int> ports;
    const vna::cstd::IOnePortDefinition* reflection = nullptr;
    const vna::cstd::ITwoPortDefinition* twoPort = nullptr;
    // The impedance the definition is evaluated at (see benchImpedanceFor).
    double impedance = benchSystemImpedance;
};

// The impedance the bench presents a standard of that connector at: the guide's own wave impedance
// for a waveguide connector, the bench's 50 ohms for any other (or none).
double benchImpedanceFor(const IConnectorSpecification* connector);

// A presented standard: withdrawn by withdraw() or at the latest when destroyed.
class StandardPresentation
{
public:
    virtual ~StandardPresentation() = default;
    virtual void withdraw() = 0;
};

// Presents the standard on the bench of a simulated analyzer, evaluated at the frequencies the
// channel sweeps (the kit may go before the sweep ends: the bench keeps values, not the kit);
// null for a real analyzer, no analyzer or a standard without a definition.
std::unique_ptr<StandardPresentation> presentOnSimulatedAnalyzer(devices::VnaBase* vna,
                                                                 const MeasuredStandard& standard,
                                                                 const vna::IFrequencyPoints* frequencies);

} // namespace dud::core
