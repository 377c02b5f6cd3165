#pragma once

#include <memory>

#include <netcalc/standards/definitions.h>
#include <netcalc/standards/tract.h>

namespace dud::vna::cstd {

// A resistance in series with an inductance behind an offset line.
class LoadArbitraryModel : public IOnePortDefinition
{
public:
    LoadArbitraryModel(std::unique_ptr<CoaxialTract> tract, double resistance, double inductance);
    LoadArbitraryModel(LoadArbitraryModel&&) noexcept = default;
    LoadArbitraryModel& operator=(LoadArbitraryModel&&) noexcept = default;

    std::complex<double> reflection(double frequency, double impedance) const override;

    double resistance() const { return resistance_; }
    void setResistance(double value) { resistance_ = value; }
    double inductance() const { return inductance_; }
    void setInductance(double value) { inductance_ = value; }

private:
    std::unique_ptr<CoaxialTract> tract_;
    double resistance_;
    double inductance_;
};

class LoadMatchedModel : public IOnePortDefinition
{
public:
    std::complex<double> reflection(double, double) const override { return {}; }
};

// The measured value of a sliding load comes from the circle fit; its definition is a match.
class LoadSlidingModel : public IOnePortDefinition
{
public:
    std::complex<double> reflection(double, double) const override { return {}; }
};

} // namespace dud::vna::cstd
