/*
 * Corrects the reflection of a single port by passing each point of the resolved segment through
 * correctOnePort with that port's ed, er and es terms, once canApply has accepted the input.
 */
#include <netcalc/corrections/fulloneportcorrection.h>

#include <cmath>

#include <netcalc/math/fuzzy.h>

#include "correctionchecks.h"

namespace dud::vna {

using namespace correction;

bool FullOnePortCorrection::canApply(int port, std::span<const Complex> raw, const utils::Segment& segment,
                                     std::span<Complex> output) const
{
    if (!terms_ || !terms_->hasEdTerm(port) || !terms_->hasEsTerm(port) || !terms_->hasErTerm(port))
        return false;
    const auto length = std::size_t(terms_->length());
    // Raw data, output and terms share one index, so their lengths must agree even when the
    // segment is shorter.
    if (output.size() != raw.size() || raw.size() != length || !fits(segment, qsizetype(raw.size())))
        return false;
    return hasCoveringOnePortTerms(*terms_, port, resolve(segment, qsizetype(raw.size())));
}

bool FullOnePortCorrection::apply(int port, std::span<const Complex> raw, const utils::Segment& segment,
                                  std::span<Complex> output) const
{
    if (!canApply(port, raw, segment, output))
        return false;
    const utils::Segment points = resolve(segment, qsizetype(raw.size()));
    const Complex* ed = terms_->ed(port).constData();
    const Complex* es = terms_->es(port).constData();
    const Complex* er = terms_->er(port).constData();
    // Each result depends only on values at its own index, and points outside the segment keep
    // their old output.
    for (int i = points.begin(); i <= points.end(); ++i)
        output[i] = correctOnePort(raw[i], ed[i], er[i], es[i]);
    return true;
}

} // namespace dud::vna
