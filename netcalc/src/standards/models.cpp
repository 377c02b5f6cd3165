// Reflections and scatterings of the modelled standards.
#include <cmath>
#include <numbers>

#include <netcalc/standards/loadmodels.h>
#include <netcalc/standards/openmodel.h>
#include <netcalc/standards/shortmodel.h>
#include <netcalc/standards/thrumodels.h>

namespace dud::vna::cstd {

namespace {
constexpr std::complex<double> j{0.0, 1.0};
}

OpenModel::OpenModel(std::unique_ptr<CoaxialTract> tract, const ElectricalCapacity& capacity)
    : tract_(std::move(tract))
    , capacity_(capacity)
{
}

std::complex<double> OpenModel::reflection(double frequency, double impedance) const
{
    const double f = frequency;
    const double cp = capacity_.c0 + f * (capacity_.c1 + f * (capacity_.c2 + f * capacity_.c3));
    const std::complex<double> gammaLoad =
        std::exp(-2.0 * j * std::atan(2.0 * std::numbers::pi * f * cp * impedance));
    return offsetReflection(tract_->calculate(f), gammaLoad, impedance);
}

ShortModel::ShortModel(std::unique_ptr<ITract> tract, const Inductance& inductance)
    : tract_(std::move(tract))
    , inductance_(inductance)
{
}

std::complex<double> ShortModel::reflection(double frequency, double impedance) const
{
    const double f = frequency;
    const double ls =
        inductance_.l0 + f * (inductance_.l1 + f * (inductance_.l2 + f * inductance_.l3));
    const std::complex<double> gammaLoad =
        -std::exp(-2.0 * j * std::atan2(2.0 * std::numbers::pi * f * ls, impedance));
    return offsetReflection(tract_->calculate(f), gammaLoad, impedance);
}

LoadArbitraryModel::LoadArbitraryModel(std::unique_ptr<CoaxialTract> tract, double resistance,
                                       double inductance)
    : tract_(std::move(tract))
    , resistance_(resistance)
    , inductance_(inductance)
{
}

std::complex<double> LoadArbitraryModel::reflection(double frequency, double impedance) const
{
    const std::complex<double> zLoad{resistance_, 2.0 * std::numbers::pi * frequency * inductance_};
    const std::complex<double> gammaLoad = (zLoad - impedance) / (zLoad + impedance);
    return offsetReflection(tract_->calculate(frequency), gammaLoad, impedance);
}

ThruModel::ThruModel(std::unique_ptr<ITract> tract)
    : tract_(std::move(tract))
{
}

ScatteringPoint2d ThruModel::scattering(double frequency, double impedance) const
{
    const TractParameters tract = tract_->calculate(frequency);
    const std::complex<double> reflection = offsetReflection(tract, 0.0, impedance);
    const std::complex<double> transmission = offsetTransmission(tract, impedance);
    return {reflection, transmission, transmission, reflection};
}

} // namespace dud::vna::cstd
