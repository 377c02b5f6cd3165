#pragma once
// Transmission normalization of one path.

#include <complex>
#include <span>

#include <dud/utils/segment.h>
#include <netcalc/calibration/errorterms.h>
#include <netcalc/network/idataprovider.h>

namespace dud::vna {

class TransmissionNormalizationCorrection
{
public:
    TransmissionNormalizationCorrection() = default;
    void setTerms(const ErrorTerms* terms) { terms_ = terms; }

    // False (and nothing written) when terms, sizes or the segment do not fit.
    bool apply(int testPort, int activePort, std::span<const std::complex<double>> raw,
               const utils::Segment& segment, std::span<std::complex<double>> output) const;
    bool apply(int testPort, int activePort, std::span<const std::complex<double>> raw,
               std::span<std::complex<double>> output) const;

private:
    bool canApply(int testPort, int activePort, std::span<const std::complex<double>> raw,
                  const utils::Segment& segment, std::span<std::complex<double>> output) const;

    const ErrorTerms* terms_ = nullptr;
};

} // namespace dud::vna
