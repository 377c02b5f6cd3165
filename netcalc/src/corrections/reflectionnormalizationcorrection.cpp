/*
 * Corrects the raw values of one port by subtracting the optional ed term and dividing by the er
 * term at each point. The check runs first and the correction repeats it, so a refused call
 * returns false with the output untouched.
 */
#include <netcalc/corrections/reflectionnormalizationcorrection.h>

#include <cmath>

#include <netcalc/math/fuzzy.h>

#include "correctionchecks.h"

namespace dud::vna {

using namespace correction;

// Raw, output and the term set must have equal lengths, since one index addresses them all. A
// missing ed term is accepted, but one that exists must cover the range.
bool ReflectionNormalizationCorrection::canApply(int port, std::span<const Complex> raw,
                                                 const utils::Segment& segment,
                                                 std::span<Complex> output) const
{
    if (!terms_ || !terms_->hasErTerm(port))
        return false;
    const auto length = std::size_t(terms_->length());
    if (output.size() != raw.size() || raw.size() != length || !fits(segment, qsizetype(raw.size())))
        return false;
    const utils::Segment points = resolve(segment, qsizetype(raw.size()));
    return covers(terms_->er(port), points) && (!terms_->hasEdTerm(port) || covers(terms_->ed(port), points));
}

bool ReflectionNormalizationCorrection::apply(int port, std::span<const Complex> raw,
                                              const utils::Segment& segment, std::span<Complex> output) const
{
    if (!canApply(port, raw, segment, output))
        return false;
    const utils::Segment points = resolve(segment, qsizetype(raw.size()));
    const TermList& er = terms_->er(port);
    const TermList* ed = terms_->hasEdTerm(port) ? &terms_->ed(port) : nullptr;
    for (int i = points.begin(); i <= points.end(); ++i) {
        const Complex tracking = er[i];
        // With raw 0.5, ed 0.1 and er 0.5 the result is 0.8. A near-zero er passes the raw value
        // through, without subtracting ed.
        output[i] = isNearZero(tracking) ? raw[i] : (raw[i] - optionalTerm(ed, i)) / tracking;
    }
    return true;
}

bool ReflectionNormalizationCorrection::apply(int port, std::span<const Complex> raw,
                                              std::span<Complex> output) const
{
    return apply(port, raw, utils::Segment(0, int(raw.size())), output);
}

} // namespace dud::vna
