#pragma once
// Full one-port correction of one port's reflection readings.

#include <complex>
#include <span>

#include <dud/utils/segment.h>
#include <netcalc/calibration/errorterms.h>
#include <netcalc/network/idataprovider.h>

namespace dud::vna {

class FullOnePortCorrection
{
public:
    FullOnePortCorrection() = default;
    void setTerms(const ErrorTerms* terms) { terms_ = terms; }

    // False (and nothing written) when terms, sizes or the segment do not fit.
    bool apply(int port, std::span<const std::complex<double>> raw, const utils::Segment& segment,
               std::span<std::complex<double>> output) const;

private:
    bool canApply(int port, std::span<const std::complex<double>> raw, const utils::Segment& segment,
                  std::span<std::complex<double>> output) const;

    const ErrorTerms* terms_ = nullptr;
};

} // namespace dud::vna
