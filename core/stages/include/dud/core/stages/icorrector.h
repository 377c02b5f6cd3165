// The corrector of one calibration as the S-parameter correction stage uses it.
#pragma once

#include <dud/utils/segment.h>
#include <netcalc/calibration/errorterms.h>
#include <netcalc/calibration/scanports.h>
#include <netcalc/network/idataprovider.h>

#include <vector>

namespace dud::core {

class ICorrector
{
public:
    // Non-owning views of the corrector's inputs, in this order.
    struct Input
    {
        const vna::IDataProvider* reference = nullptr;
        const vna::IDataProvider* sparameters = nullptr;
        const vna::IDataProvider* test = nullptr;
    };

    virtual ~ICorrector() = default;
    // The error terms adapted to the current stimulus.
    virtual const vna::ErrorTerms& adaptedTerms() const = 0;
    // Writes corrected values of all pairs of correctedPorts() over the segment.
    virtual bool applyCorrection(Input input, const utils::Segment& segment, vna::IDataProvider* output) = 0;
    // (test port, active port) pairs, active port in the outer order.
    virtual std::vector<vna::ScanPorts> correctedPorts() const = 0;
    virtual bool readyForCorrection(int activePort) const = 0;
};

} // namespace dud::core
