/*
 * Describes an open standard by a capacitance polynomial and a coaxial offset line, and offers it
 * as a one-port definition. Coefficients can be changed one at a time after construction.
 */
#pragma once

#include <memory>

#include <netcalc/standards/definitions.h>
#include <netcalc/standards/tract.h>

namespace dud::vna::cstd {

// Fringing capacitance polynomial, farad per power of hertz.
struct ElectricalCapacity
{
    // The index is the power of frequency: c0 in F, c1 in F/Hz, c3 in F/Hz^3.
    double c0 = 0.0;
    double c1 = 0.0;
    double c2 = 0.0;
    double c3 = 0.0;
};

class OpenModel : public IOnePortDefinition
{
public:
    OpenModel(std::unique_ptr<CoaxialTract> tract, const ElectricalCapacity& capacity);
    OpenModel(OpenModel&&) noexcept = default;
    OpenModel& operator=(OpenModel&&) noexcept = default;

    std::complex<double> reflection(double frequency, double impedance) const override;

    double c0() const { return capacity_.c0; }
    double c1() const { return capacity_.c1; }
    double c2() const { return capacity_.c2; }
    double c3() const { return capacity_.c3; }
    void setC0(double value) { capacity_.c0 = value; }
    void setC1(double value) { capacity_.c1 = value; }
    void setC2(double value) { capacity_.c2 = value; }
    void setC3(double value) { capacity_.c3 = value; }

private:
    // Owned here, which makes the model movable but not copyable; a moved-from model has no line.
    std::unique_ptr<CoaxialTract> tract_;
    ElectricalCapacity capacity_;
};

} // namespace dud::vna::cstd
