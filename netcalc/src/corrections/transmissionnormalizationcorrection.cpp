/*
 * Corrects raw values for a pair of test and active port by subtracting the optional ex term and
 * dividing by the et term at each point. Applying starts with the same check callers can make
 * beforehand, and writes nothing if it fails.
 */
#include <netcalc/corrections/transmissionnormalizationcorrection.h>

#include <cmath>

#include <netcalc/math/fuzzy.h>

#include "correctionchecks.h"

namespace dud::vna {

using namespace correction;

// The et term is required and must cover the resolved range; ex only has to if it exists. The port
// order matters: (1, 2) and (2, 1) are separate lookups.
bool TransmissionNormalizationCorrection::canApply(int testPort, int activePort, std::span<const Complex> raw,
                                                   const utils::Segment& segment,
                                                   std::span<Complex> output) const
{
    if (!terms_ || !terms_->hasEtTerm(testPort, activePort))
        return false;
    const auto length = std::size_t(terms_->length());
    if (output.size() != raw.size() || raw.size() != length || !fits(segment, qsizetype(raw.size())))
        return false;
    const utils::Segment points = resolve(segment, qsizetype(raw.size()));
    return covers(terms_->et(testPort, activePort), points) &&
           (!terms_->hasExTerm(testPort, activePort) || covers(terms_->ex(testPort, activePort), points));
}

bool TransmissionNormalizationCorrection::apply(int testPort, int activePort, std::span<const Complex> raw,
                                                const utils::Segment& segment,
                                                std::span<Complex> output) const
{
    if (!canApply(testPort, activePort, raw, segment, output))
        return false;
    const utils::Segment points = resolve(segment, qsizetype(raw.size()));
    const TermList& et = terms_->et(testPort, activePort);
    const TermList* ex = isolation(*terms_, testPort, activePort);
    for (int i = points.begin(); i <= points.end(); ++i) {
        const Complex tracking = et[i];
        // With raw 0.45, ex 0.05 and et 0.8 the result is 0.5. Where et is near zero the raw value
        // is kept whole, so ex is not subtracted either. Points outside the range keep their
        // previous output.
        output[i] = isNearZero(tracking) ? raw[i] : (raw[i] - optionalTerm(ex, i)) / tracking;
    }
    return true;
}

bool TransmissionNormalizationCorrection::apply(int testPort, int activePort, std::span<const Complex> raw,
                                                std::span<Complex> output) const
{
    return apply(testPort, activePort, raw, utils::Segment(0, int(raw.size())), output);
}

} // namespace dud::vna
