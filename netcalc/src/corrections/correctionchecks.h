#pragma once
// Checks and small formulas shared by the corrections: segment coverage of term lists and data,
// optional terms, the one-port correction of one reading.

#include <netcalc/calibration/errorterms.h>
#include <netcalc/network/idataprovider.h>

#include <complex>
#include <span>

#include <dud/utils/segment.h>

namespace dud::vna::correction {

using Complex = std::complex<double>;
using TermList = ErrorTerms::TermList;

// An open segment reaches to the end of the data.
inline utils::Segment resolve(const utils::Segment& segment, qsizetype size)
{
    return segment.isOpen() ? segment.resolved(int(size)) : segment;
}

inline bool fits(const utils::Segment& segment, qsizetype size)
{
    return segment.isValidFor(int(size));
}

// Term lists are stored without a length check; a correction reads only lists that cover the
// points it corrects.
inline bool covers(const TermList& list, const utils::Segment& segment)
{
    return list.size() > segment.end();
}

inline Complex optionalTerm(const TermList* list, int i)
{
    return list ? (*list)[i] : Complex{};
}

inline Complex correctOnePort(Complex m, Complex ed, Complex er, Complex es)
{
    const Complex den = (m - ed) * es + er;
    if (isNearZero(den))
        return m;
    return (m - ed) / den;
}

inline bool validPort(const IDataProvider& provider, int port)
{
    return port >= 0 && port < provider.portsCount();
}

// Every listed port valid and the segment fitting every ordered pair, the diagonal included.
inline bool providerFits(const IDataProvider& provider, std::span<const int> ports,
                         const utils::Segment& segment)
{
    if (!segment.isValid())
        return false;
    for (const int port : ports)
        if (!validPort(provider, port))
            return false;
    for (const int i : ports)
        for (const int j : ports)
            if (!fits(resolve(segment, provider(i, j).size()), provider(i, j).size()))
                return false;
    return true;
}

inline bool hasCoveringOnePortTerms(const ErrorTerms& terms, int port, const utils::Segment& segment)
{
    return terms.hasEdTerm(port) && terms.hasEsTerm(port) && terms.hasErTerm(port) &&
           covers(terms.ed(port), segment) && covers(terms.es(port), segment) &&
           covers(terms.er(port), segment);
}

inline bool hasCoveringPairTerms(const ErrorTerms& terms, int test, int active, const utils::Segment& segment)
{
    return terms.hasEtTerm(test, active) && terms.hasElTerm(test, active) &&
           covers(terms.et(test, active), segment) && covers(terms.el(test, active), segment) &&
           (!terms.hasExTerm(test, active) || covers(terms.ex(test, active), segment));
}

inline const TermList* isolation(const ErrorTerms& terms, int test, int active)
{
    return terms.hasExTerm(test, active) ? &terms.ex(test, active) : nullptr;
}

} // namespace dud::vna::correction
