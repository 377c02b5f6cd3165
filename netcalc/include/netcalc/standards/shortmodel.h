/*
 * Describes a short standard by an inductance polynomial and an offset line, and offers it as a
 * one-port definition. Coefficients can be read together or changed one at a time.
 */
#pragma once

#include <memory>

#include <netcalc/standards/definitions.h>
#include <netcalc/standards/tract.h>

namespace dud::vna::cstd {

// Residual inductance polynomial, henry per power of hertz.
struct Inductance
{
    // The index is the power of frequency: l0 in H, l1 in H/Hz, l3 in H/Hz^3.
    double l0 = 0.0;
    double l1 = 0.0;
    double l2 = 0.0;
    double l3 = 0.0;
};

class ShortModel : public IOnePortDefinition
{
public:
    ShortModel(std::unique_ptr<ITract> tract, const Inductance& inductance);
    ShortModel(ShortModel&&) noexcept = default;
    ShortModel& operator=(ShortModel&&) noexcept = default;

    std::complex<double> reflection(double frequency, double impedance) const override;

    double l0() const { return inductance_.l0; }
    double l1() const { return inductance_.l1; }
    double l2() const { return inductance_.l2; }
    double l3() const { return inductance_.l3; }
    void setL0(double value) { inductance_.l0 = value; }
    void setL1(double value) { inductance_.l1 = value; }
    void setL2(double value) { inductance_.l2 = value; }
    void setL3(double value) { inductance_.l3 = value; }
    const Inductance& inductance() const { return inductance_; }

private:
    // Held through the interface, so a coaxial or a waveguide line fits; a moved-from model has
    // none.
    std::unique_ptr<ITract> tract_;
    Inductance inductance_;
};

} // namespace dud::vna::cstd
