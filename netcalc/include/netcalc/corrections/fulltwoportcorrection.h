#pragma once
// Twelve-term correction of one port pair.

#include <complex>
#include <span>

#include <dud/utils/segment.h>
#include <netcalc/calibration/errorterms.h>
#include <netcalc/network/idataprovider.h>

namespace dud::vna {

class FullTwoPortCorrection
{
public:
    FullTwoPortCorrection() = default;
    void setTerms(const ErrorTerms* terms) { terms_ = terms; }

    // False (and nothing written) when terms, sizes or the segment do not fit.
    bool apply(int a, int b, const IDataProvider& raw, const utils::Segment& segment,
               IDataProvider* output) const;
    bool apply(int a, int b, const IDataProvider& raw, IDataProvider* output) const;

private:
    bool canApply(int a, int b, const IDataProvider& raw, const utils::Segment& segment,
                  IDataProvider* output) const;

    const ErrorTerms* terms_ = nullptr;
};

} // namespace dud::vna
