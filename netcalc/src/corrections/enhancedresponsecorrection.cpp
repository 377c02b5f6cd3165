/*
 * Corrects the data of one driven port: its reflection through a one-port correction, and the
 * transmission to each other listed port through a simpler scaling. The same canApply that callers
 * can ask beforehand runs at the start of apply, so a false result leaves the output untouched.
 * The reflection has to be finished before the transmissions, because each of them uses the
 * corrected reflection at the same point.
 */
#include <netcalc/corrections/enhancedresponsecorrection.h>

#include <cmath>

#include <netcalc/math/fuzzy.h>

#include "correctionchecks.h"

namespace dud::vna {

using namespace correction;

bool EnhancedResponseCorrection::canApply(int port, std::span<const int> ports, const IDataProvider& raw,
                                          const utils::Segment& segment, IDataProvider* output) const
{
    if (!terms_ || !output || !validPort(raw, port) || !validPort(*output, port))
        return false;
    // One index addresses raw data, terms and output alike, so the lengths must be equal, not
    // merely long enough for the segment.
    const qsizetype length = terms_->length();
    const qsizetype reflectionSize = qsizetype(raw(port, port).size());
    if (reflectionSize != length || qsizetype(std::as_const(*output)(port, port).size()) != length ||
        !fits(segment, reflectionSize))
        return false;
    const utils::Segment points = resolve(segment, reflectionSize);
    if (!hasCoveringOnePortTerms(*terms_, port, points))
        return false;
    for (const int c : ports) {
        // The list may contain port itself; its reflection was checked above, so it is skipped
        // here and in apply.
        if (c == port)
            continue;
        // A missing ex term is accepted, but one that exists has to cover the points.
        if (!validPort(raw, c) || !validPort(*output, c) || !terms_->hasEtTerm(c, port) ||
            !covers(terms_->et(c, port), points) ||
            (terms_->hasExTerm(c, port) && !covers(terms_->ex(c, port), points)))
            return false;
        const qsizetype rawSize = qsizetype(raw(c, port).size());
        if (rawSize != length || qsizetype(std::as_const(*output)(c, port).size()) != length ||
            !fits(segment, rawSize))
            return false;
    }
    return true;
}

bool EnhancedResponseCorrection::apply(int port, std::span<const int> ports, const IDataProvider& raw,
                                       const utils::Segment& segment, IDataProvider* output) const
{
    if (!canApply(port, ports, raw, segment, output))
        return false;
    const utils::Segment points = resolve(segment, qsizetype(raw(port, port).size()));
    const Complex* ed = terms_->ed(port).constData();
    const Complex* es = terms_->es(port).constData();
    const Complex* er = terms_->er(port).constData();
    const auto rawReflection = raw(port, port);
    const auto reflection = (*output)(port, port);
    for (int i = points.begin(); i <= points.end(); ++i)
        reflection[i] = correctOnePort(rawReflection[i], ed[i], er[i], es[i]);

    for (const int c : ports) {
        if (c == port)
            continue;
        const TermList& et = terms_->et(c, port);
        const TermList* ex = isolation(*terms_, c, port);
        const auto rawTransmission = raw(c, port);
        const auto transmission = (*output)(c, port);
        for (int i = points.begin(); i <= points.end(); ++i) {
            const Complex tracking = et[i];
            // Dividing by a tracking value near zero would blow up the result, so the raw value
            // passes through, without the ex subtraction.
            if (isNearZero(tracking)) {
                transmission[i] = rawTransmission[i];
                continue;
            }
            // With raw 0.5, an ex contribution of 0, tracking 1, corrected reflection 0.2 and es
            // 0.1, this gives 0.5 * (1 - 0.02) = 0.49.
            transmission[i] =
                (rawTransmission[i] - optionalTerm(ex, i)) / tracking * (1.0 - reflection[i] * es[i]);
        }
    }
    return true;
}

bool EnhancedResponseCorrection::apply(int port, std::span<const int> ports, const IDataProvider& raw,
                                       IDataProvider* output) const
{
    if (!validPort(raw, port))
        return false;
    return apply(port, ports, raw, utils::Segment(0, int(raw(port, port).size())), output);
}

} // namespace dud::vna
