#pragma once
// Reflection normalization (with directivity when a load was measured).

#include <complex>
#include <span>

#include <dud/utils/segment.h>
#include <netcalc/calibration/errorterms.h>
#include <netcalc/network/idataprovider.h>

namespace dud::vna {

class ReflectionNormalizationCorrection
{
public:
    ReflectionNormalizationCorrection() = default;
    void setTerms(const ErrorTerms* terms) { terms_ = terms; }

    // False (and nothing written) when terms, sizes or the segment do not fit.
    bool apply(int port, std::span<const std::complex<double>> raw, const utils::Segment& segment,
               std::span<std::complex<double>> output) const;
    bool apply(int port, std::span<const std::complex<double>> raw,
               std::span<std::complex<double>> output) const;

private:
    bool canApply(int port, std::span<const std::complex<double>> raw, const utils::Segment& segment,
                  std::span<std::complex<double>> output) const;

    const ErrorTerms* terms_ = nullptr;
};

} // namespace dud::vna
