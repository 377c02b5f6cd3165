#pragma once
// Multi-port correction from the ratio readings and the reference readings of the diagonal.

#include <complex>
#include <span>

#include <dud/utils/segment.h>
#include <netcalc/calibration/errorterms.h>
#include <netcalc/network/idataprovider.h>

namespace dud::vna {

class FullMultiPortCorrection
{
public:
    FullMultiPortCorrection() = default;
    void setTerms(const ErrorTerms* terms) { terms_ = terms; }

    // False (and nothing written) when terms, sizes or the segment do not fit.
    bool apply(std::span<const int> ports, const IDataProvider& measured, const IDataProvider& reference,
               const utils::Segment& segment, IDataProvider* output) const;
    bool apply(std::span<const int> ports, const IDataProvider& measured, const IDataProvider& reference,
               IDataProvider* output) const;

private:
    bool canApply(std::span<const int> ports, const IDataProvider& measured, const IDataProvider& reference,
                  const utils::Segment& segment, IDataProvider* output) const;

    const ErrorTerms* terms_ = nullptr;
};

} // namespace dud::vna
