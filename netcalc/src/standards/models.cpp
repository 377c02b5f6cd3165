// Reflections and scatterings of the modelled standards.
#include <cmath>
#include <numbers>

#include <netcalc/standards/loadmodels.h>
#include <netcalc/standards/openmodel.h>
#include <netcalc/standards/shortmodel.h>
#include <netcalc/standards/thrumodels.h>

namespace dud::vna::cstd {

OpenModel::OpenModel(std::unique_ptr<CoaxialTract> tract, const ElectricalCapacity& capacity)
    : tract_(std::move(tract)), capacity_(capacity)
{}

// Computes the reflection of the capacitance alone, then lets offsetReflection carry it through
// the line in front. The tract is dereferenced unchecked, so the constructor must be given a
// non-null one; the other models need the same.
std::complex<double> OpenModel::reflection(double frequency, double impedance) const
{
    const double f = frequency;
    // Nested form of c0 + c1 f + c2 f² + c3 f³, with f unscaled, so the coefficients must fit the
    // unit of frequency.
    const double cp = capacity_.c0 + f * (capacity_.c1 + f * (capacity_.c2 + f * capacity_.c3));
    // exp(-2j atan(x)) = (1 - jx)^2 / (1 + x^2), without trigonometry.
    const double x = 2.0 * std::numbers::pi * f * cp * impedance;
    const std::complex<double> half{1.0, -x};
    // The magnitude stays 1, as the capacitance loses no power: x = 0 gives 1, and x = 1 gives (1
    // - j)² / 2 = -j.
    const std::complex<double> gammaLoad = half * half / (1.0 + x * x);
    return offsetReflection(tract_->calculate(f), gammaLoad, impedance);
}

ShortModel::ShortModel(std::unique_ptr<ITract> tract, const Inductance& inductance)
    : tract_(std::move(tract)), inductance_(inductance)
{}

std::complex<double> ShortModel::reflection(double frequency, double impedance) const
{
    const double f = frequency;
    const double ls = inductance_.l0 + f * (inductance_.l1 + f * (inductance_.l2 + f * inductance_.l3));
    // -exp(-2j atan2(y, z)) = -(z - jy)^2 / (z^2 + y^2), without trigonometry.
    const double y = 2.0 * std::numbers::pi * f * ls;
    const std::complex<double> half{impedance, -y};
    // Zero inductance gives -1, the ideal short. With impedance and y both 50, it is -(50 - 50j)²
    // / 5000 = j.
    const std::complex<double> gammaLoad = -half * half / (impedance * impedance + y * y);
    return offsetReflection(tract_->calculate(f), gammaLoad, impedance);
}

LoadArbitraryModel::LoadArbitraryModel(std::unique_ptr<CoaxialTract> tract, double resistance,
                                       double inductance)
    : tract_(std::move(tract)), resistance_(resistance), inductance_(inductance)
{}

std::complex<double> LoadArbitraryModel::reflection(double frequency, double impedance) const
{
    // Resistance and inductance in series, so the imaginary part grows in proportion to frequency.
    const std::complex<double> zLoad{resistance_, 2.0 * std::numbers::pi * frequency * inductance_};
    // The load is matched, with reflection 0, only when zLoad equals the reference impedance: 50
    // against 50 gives 0, 100 against 50 gives 1/3.
    const std::complex<double> gammaLoad = (zLoad - impedance) / (zLoad + impedance);
    return offsetReflection(tract_->calculate(frequency), gammaLoad, impedance);
}

ThruModel::ThruModel(std::unique_ptr<ITract> tract) : tract_(std::move(tract)) {}

ScatteringPoint2d ThruModel::scattering(double frequency, double impedance) const
{
    // Offset reflection with a matched termination and offset transmission share rho and
    // T = exp(-(alpha + j beta)), E = T^2.
    const TractParameters tract = tract_->calculate(frequency);
    const std::complex<double> rho = (tract.impedance - impedance) / (tract.impedance + impedance);
    const std::complex<double> t = exponential(-tract.attenuation, -tract.phaseShift);
    // t is one pass along the line and e a there-and-back pass, whose repeats between the two ends
    // give the shared denominator.
    const std::complex<double> e = t * t;
    const std::complex<double> rho2 = rho * rho;
    const std::complex<double> reflection = rho * (1.0 - e) / (1.0 - rho2 * e);
    const std::complex<double> transmission = (1.0 - rho2) * t / (1.0 - rho2 * e);
    // The line looks the same from both ends, so one reflection and one transmission fill all four
    // entries. When the line impedance equals the reference, rho is 0 and they reduce to 0 and t.
    return {reflection, transmission, transmission, reflection};
}

} // namespace dud::vna::cstd
