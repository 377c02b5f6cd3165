#pragma once
// Enhanced response: full one-port at the driven port, source-match-corrected transmissions.

#include <complex>
#include <span>

#include <dud/utils/segment.h>
#include <netcalc/calibration/errorterms.h>
#include <netcalc/network/idataprovider.h>

namespace dud::vna {

class EnhancedResponseCorrection
{
public:
    EnhancedResponseCorrection() = default;
    void setTerms(const ErrorTerms* terms) { terms_ = terms; }

    // False (and nothing written) when terms, sizes or the segment do not fit.
    bool apply(int port, std::span<const int> ports, const IDataProvider& raw, const utils::Segment& segment,
               IDataProvider* output) const;
    bool apply(int port, std::span<const int> ports, const IDataProvider& raw, IDataProvider* output) const;

private:
    bool canApply(int port, std::span<const int> ports, const IDataProvider& raw,
                  const utils::Segment& segment, IDataProvider* output) const;

    const ErrorTerms* terms_ = nullptr;
};

} // namespace dud::vna
