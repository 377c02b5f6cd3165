// The six corrections that turn raw readings into error-corrected S-parameters.
// Complex division without the library call: a zero or non-finite divisor still gives NaN.
#pragma GCC optimize("cx-limited-range")
#include <netcalc/corrections/enhancedresponsecorrection.h>
#include <netcalc/corrections/fullmultiportcorrection.h>
#include <netcalc/corrections/fulloneportcorrection.h>
#include <netcalc/corrections/fulltwoportcorrection.h>
#include <netcalc/corrections/reflectionnormalizationcorrection.h>
#include <netcalc/corrections/transmissionnormalizationcorrection.h>

#include <cmath>
#include <vector>

#include <QDebug>
#include <libalglib/linalg.h>

#include <netcalc/math/alglibcommon.h>
#include <netcalc/math/fuzzy.h>

namespace dud::vna {

namespace {
using Complex = std::complex<double>;
using TermList = ErrorTerms::TermList;

// An open segment reaches to the end of the data.
utils::Segment resolve(const utils::Segment& segment, qsizetype size)
{
    // A closed segment passes unchanged even when it is too long, so callers still have to test it
    // with fits or covers.
    return segment.isOpen() ? segment.resolved(int(size)) : segment;
}

bool fits(const utils::Segment& segment, qsizetype size)
{
    return segment.isValidFor(int(size));
}

// Term lists are stored without a length check; a correction reads only lists that cover the
// points it corrects.
bool covers(const TermList& list, const utils::Segment& segment)
{
    // The end of a segment is itself corrected, so a list must be longer than that index: a
    // segment ending at 100 needs at least 101 values.
    return list.size() > segment.end();
}

Complex optionalTerm(const TermList* list, int i)
{
    // A list that is absent counts as zero, so subtracting it leaves the reading unchanged.
    return list ? (*list)[i] : Complex{};
}

// Inverts m = ed + er g / (1 - es g) for the reflection g. With ed = 0.1, er = 1, es = 0.5 and m =
// 0.6, den is 0.5 * 0.5 + 1 = 1.25 and the result 0.4; going back, 0.1 + 0.4 / 0.8 = 0.6. Where
// the divisor vanishes the raw reading is returned.
Complex correctOnePort(Complex m, Complex ed, Complex er, Complex es)
{
    const Complex den = (m - ed) * es + er;
    if (isNearZero(den))
        return m;
    return (m - ed) / den;
}

bool validPort(const IDataProvider& provider, int port)
{
    return port >= 0 && port < provider.portsCount();
}

// Every listed port valid and the segment fitting every ordered pair, the diagonal included.
bool providerFits(const IDataProvider& provider, std::span<const int> ports, const utils::Segment& segment)
{
    if (!segment.isValid())
        return false;
    for (const int port : ports)
        if (!validPort(provider, port))
            return false;
    // An open segment is resolved against each trace's own length, while a closed one has to fit
    // them all.
    for (const int i : ports)
        for (const int j : ports)
            if (!fits(resolve(segment, provider(i, j).size()), provider(i, j).size()))
                return false;
    return true;
}

bool hasCoveringOnePortTerms(const ErrorTerms& terms, int port, const utils::Segment& segment)
{
    return terms.hasEdTerm(port) && terms.hasEsTerm(port) && terms.hasErTerm(port) &&
           covers(terms.ed(port), segment) && covers(terms.es(port), segment) &&
           covers(terms.er(port), segment);
}

// Et and El are required. Isolation may be missing, but a list that exists and is too short
// refuses the correction instead of counting as zero.
bool hasCoveringPairTerms(const ErrorTerms& terms, int test, int active, const utils::Segment& segment)
{
    return terms.hasEtTerm(test, active) && terms.hasElTerm(test, active) &&
           covers(terms.et(test, active), segment) && covers(terms.el(test, active), segment) &&
           (!terms.hasExTerm(test, active) || covers(terms.ex(test, active), segment));
}

// The pointer refers to the list held by terms, so it must not be kept after terms changes. Null
// stands for no isolation, as optionalTerm expects.
const TermList* isolation(const ErrorTerms& terms, int test, int active)
{
    return terms.hasExTerm(test, active) ? &terms.ex(test, active) : nullptr;
}
} // namespace

// ---- Full one-port ----

bool FullOnePortCorrection::canApply(int port, std::span<const Complex> raw, const utils::Segment& segment,
                                     std::span<Complex> output) const
{
    if (!terms_ || !terms_->hasEdTerm(port) || !terms_->hasEsTerm(port) || !terms_->hasErTerm(port))
        return false;
    // Raw data and output both have to span the whole calibrated sweep. The segment only picks
    // points inside it, and one index then serves terms, input and output alike.
    const auto length = std::size_t(terms_->length());
    if (output.size() != raw.size() || raw.size() != length || !fits(segment, qsizetype(raw.size())))
        return false;
    return hasCoveringOnePortTerms(*terms_, port, resolve(segment, qsizetype(raw.size())));
}

// Checks again through canApply, so a refusal leaves the output untouched, and so do points
// outside the segment on success. Each point is read before it is written at the same index, so
// raw and output may be the same memory.
bool FullOnePortCorrection::apply(int port, std::span<const Complex> raw, const utils::Segment& segment,
                                  std::span<Complex> output) const
{
    if (!canApply(port, raw, segment, output))
        return false;
    const utils::Segment points = resolve(segment, qsizetype(raw.size()));
    const Complex* ed = terms_->ed(port).constData();
    const Complex* es = terms_->es(port).constData();
    const Complex* er = terms_->er(port).constData();
    for (int i = points.begin(); i <= points.end(); ++i)
        output[i] = correctOnePort(raw[i], ed[i], er[i], es[i]);
    return true;
}

// ---- Reflection normalization ----

bool ReflectionNormalizationCorrection::canApply(int port, std::span<const Complex> raw,
                                                 const utils::Segment& segment,
                                                 std::span<Complex> output) const
{
    // Er is the one term that must exist here; Es is not looked at, so reflections between port
    // and device remain in the result.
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
        // Without usable tracking the raw value passes through whole, with no directivity taken
        // off. Otherwise 0.5 with Ed = 0.1 and Er = 0.8 gives 0.4 / 0.8 = 0.5.
        output[i] = isNearZero(tracking) ? raw[i] : (raw[i] - optionalTerm(ed, i)) / tracking;
    }
    return true;
}

bool ReflectionNormalizationCorrection::apply(int port, std::span<const Complex> raw,
                                              std::span<Complex> output) const
{
    return apply(port, raw, utils::Segment(0, int(raw.size())), output);
}

// ---- Transmission normalization ----

bool TransmissionNormalizationCorrection::canApply(int testPort, int activePort, std::span<const Complex> raw,
                                                   const utils::Segment& segment,
                                                   std::span<Complex> output) const
{
    // Only the direction from activePort to testPort is needed; terms of the opposite direction
    // play no part.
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
        // The same rule as for reflections: isolation comes off before the division, and a
        // vanishing tracking term hands the raw value on.
        output[i] = isNearZero(tracking) ? raw[i] : (raw[i] - optionalTerm(ex, i)) / tracking;
    }
    return true;
}

bool TransmissionNormalizationCorrection::apply(int testPort, int activePort, std::span<const Complex> raw,
                                                std::span<Complex> output) const
{
    return apply(testPort, activePort, raw, utils::Segment(0, int(raw.size())), output);
}

// ---- Enhanced response ----

bool EnhancedResponseCorrection::canApply(int port, std::span<const int> ports, const IDataProvider& raw,
                                          const utils::Segment& segment, IDataProvider* output) const
{
    // Checks the driven port's reflection and every transmission away from it before anything is
    // written, so that apply cannot stop halfway with part of the output corrected.
    if (!terms_ || !output || !validPort(raw, port) || !validPort(*output, port))
        return false;
    const qsizetype length = terms_->length();
    const qsizetype reflectionSize = qsizetype(raw(port, port).size());
    if (reflectionSize != length || qsizetype(std::as_const(*output)(port, port).size()) != length ||
        !fits(segment, reflectionSize))
        return false;
    const utils::Segment points = resolve(segment, reflectionSize);
    if (!hasCoveringOnePortTerms(*terms_, port, points))
        return false;
    for (const int c : ports) {
        // The driven port may stand in the list or not. Its reflection is corrected in either
        // case, and it has no transmission to itself.
        if (c == port)
            continue;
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
    // The corrected reflection is kept in the output and read again by the transmission loop
    // below, so this loop has to finish first.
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
            if (isNearZero(tracking)) {
                transmission[i] = rawTransmission[i];
                continue;
            }
            // The device's reflection, sent back by the source match, changes the wave that really
            // drives it; the last factor takes this out. A reading of 0.4 with Et = 0.8, no
            // isolation, a reflection of 0.5 and Es = 0.2 gives 0.5 * 0.9 = 0.45. El is not used,
            // so the receiving port's own mismatch stays in the result.
            transmission[i] =
                (rawTransmission[i] - optionalTerm(ex, i)) / tracking * (1.0 - reflection[i] * es[i]);
        }
    }
    return true;
}

bool EnhancedResponseCorrection::apply(int port, std::span<const int> ports, const IDataProvider& raw,
                                       IDataProvider* output) const
{
    // The port has to be checked before its trace is asked for its size in the call below.
    if (!validPort(raw, port))
        return false;
    return apply(port, ports, raw, utils::Segment(0, int(raw(port, port).size())), output);
}

// ---- Full two-port ----

namespace {

// Bare pointers to everything the two-port loops need, indexed by sweep point. In the two-letter
// endings the first letter is the receiving port and the second the driven one. Nothing is owned,
// so the sources must live until the loop is done.
struct TwoPortArrays
{
    const Complex *mxx, *myy, *myx, *mxy;
    const Complex *edx, *edy, *exyx, *exxy; // isolation lists may be absent
    const Complex *erx, *ery, *esx, *esy, *etyx, *etxy, *elyx, *elxy;
    Complex *sxx, *syx, *sxy, *syy;
};

// One NaN part clears the whole value, so no half-valid number is written; infinities pass
// unchanged.
Complex clean(Complex value)
{
    return std::isnan(value.real()) || std::isnan(value.imag()) ? Complex{} : value;
}

// Two complex values (two points) in packed registers.
typedef double Packed __attribute__((vector_size(16)));
// Real and imaginary parts are held apart, with lane 0 for point i and lane 1 for point i + 1.
// Complex products then work lane by lane without shuffling.
struct ComplexPair
{
    Packed re;
    Packed im;
};

// The forced inlining of these helpers matters: inside correctTwoPortRange they are built for the
// processor of each clone, where an ordinary call would land in code made for the baseline.
inline __attribute__((always_inline)) ComplexPair operator+(ComplexPair a, ComplexPair b)
{
    return {a.re + b.re, a.im + b.im};
}
inline __attribute__((always_inline)) ComplexPair operator-(ComplexPair a, ComplexPair b)
{
    return {a.re - b.re, a.im - b.im};
}
inline __attribute__((always_inline)) ComplexPair operator*(ComplexPair a, ComplexPair b)
{
    return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}
inline __attribute__((always_inline)) ComplexPair reciprocal(ComplexPair a)
{
    // The conjugate over the squared magnitude: 3 + 4i gives 0.12 - 0.16i. A zero lane becomes
    // infinity times zero, a NaN that is cleared before storing, and it does not disturb the other
    // lane.
    const Packed inverseNorm = 1.0 / (a.re * a.re + a.im * a.im);
    return {a.re * inverseNorm, -a.im * inverseNorm};
}
// Gives the scalar type the same function name, so twoPortFormula compiles for both.
inline __attribute__((always_inline)) Complex reciprocal(Complex a)
{
    return 1.0 / a;
}

// Reads p[i] and p[i + 1], so the caller must make sure that the second point exists.
inline __attribute__((always_inline)) ComplexPair load(const Complex* p, int i)
{
    return {Packed{p[i].real(), p[i + 1].real()}, Packed{p[i].imag(), p[i + 1].imag()}};
}

// The correction multiplied through by Erx Ery Etyx Etxy, so that one division serves all four
// results; T is Complex or ComplexPair.
template <typename T>
inline __attribute__((always_inline)) void twoPortFormula(T a, T b, T c, T d, T erx, T ery, T esx, T esy,
                                                          T etyx, T etxy, T elyx, T elxy, T& sxx, T& syx,
                                                          T& sxy, T& syy)
{
    // Each product here is a term of the plain formulas in correctTwoPortPoint with its divisors
    // multiplied away. For a = 0.4, Erx = 0.8, Ery = 0.5, an Et product of 0.5 and all matches
    // zero, sourceX is 0.8, sourceYT 0.25 and inverseD 5, so sxx is 0.4 * 0.25 * 5 = 0.5, which is
    // a / Erx.
    const T transmissions = etyx * etxy;
    const T sourceX = erx + a * esx;
    const T sourceYT = (ery + b * esy) * transmissions;
    const T crossing = c * d * (erx * ery);
    const T crossingYX = crossing * elyx;
    const T crossingXY = crossing * elxy;
    const T inverseD = reciprocal(sourceX * sourceYT - crossingYX * elxy);
    sxx = (a * sourceYT - crossingYX) * inverseD;
    syy = (b * sourceX * transmissions - crossingXY) * inverseD;
    // The transmission numerators hold only the tracking factors their own division has not used
    // up: syx was divided by Etyx, so Erx, Ery and Etxy remain, with Ery inside the bracket.
    syx = (c * inverseD) * (ery + b * (esy - elyx)) * (erx * etxy);
    sxy = (d * inverseD) * (erx + a * (esx - elxy)) * (ery * etyx);
}

inline __attribute__((always_inline)) void correctTwoPortPoint(const TwoPortArrays& p, int i)
{
    // All four readings are taken into locals before the first result is stored, so the output may
    // overwrite the raw data. Keep that order when changing this function.
    const Complex zero{};
    const Complex a = p.mxx[i] - p.edx[i];
    const Complex b = p.myy[i] - p.edy[i];
    const Complex c = p.myx[i] - (p.exyx ? p.exyx[i] : zero);
    const Complex d = p.mxy[i] - (p.exxy ? p.exxy[i] : zero);
    // Tests the product, not the single terms, so tiny terms whose product underflows to zero also
    // take the slower path, where each is divided on its own.
    if (p.erx[i] * p.ery[i] * p.etyx[i] * p.etxy[i] != zero) {
        Complex sxx, syx, sxy, syy;
        twoPortFormula(a, b, c, d, p.erx[i], p.ery[i], p.esx[i], p.esy[i], p.etyx[i], p.etxy[i], p.elyx[i],
                       p.elxy[i], sxx, syx, sxy, syy);
        p.sxx[i] = clean(sxx);
        p.syx[i] = clean(syx);
        p.sxy[i] = clean(sxy);
        p.syy[i] = clean(syy);
        return;
    }
    // A zero tracking term: the plain formulas, whose NaN results become 0.
    const Complex nxx = a / p.erx[i];
    const Complex nyy = b / p.ery[i];
    const Complex nyx = c / p.etyx[i];
    const Complex nxy = d / p.etxy[i];
    const Complex crossing = nyx * nxy;
    // Every result below is divided by dd, and all four normalized readings enter it. A single
    // zero tracking term therefore clears all four S-parameters of this point, not only the one it
    // belongs to.
    const Complex dd = (1.0 + nxx * p.esx[i]) * (1.0 + nyy * p.esy[i]) - crossing * p.elyx[i] * p.elxy[i];
    p.sxx[i] = clean((nxx * (1.0 + nyy * p.esy[i]) - crossing * p.elyx[i]) / dd);
    p.syx[i] = clean(nyx * (1.0 + nyy * (p.esy[i] - p.elyx[i])) / dd);
    p.sxy[i] = clean(nxy * (1.0 + nxx * (p.esx[i] - p.elxy[i])) / dd);
    p.syy[i] = clean((nyy * (1.0 + nxx * p.esx[i]) - crossing * p.elxy[i]) / dd);
}

// Points i and i + 1 together; false (nothing written) when a tracking term vanishes there.
inline __attribute__((always_inline)) bool correctTwoPortPair(const TwoPortArrays& p, int i)
{
    const ComplexPair erx = load(p.erx, i), ery = load(p.ery, i), etyx = load(p.etyx, i),
                      etxy = load(p.etxy, i);
    const ComplexPair product = erx * ery * etyx * etxy;
    // One vanishing lane sends both points back to the caller, since the packed formula cannot
    // skip a lane. A NaN product is not equal to zero and goes on; its results are cleared at the
    // end.
    if ((product.re[0] == 0.0 && product.im[0] == 0.0) || (product.re[1] == 0.0 && product.im[1] == 0.0))
        return false;
    const ComplexPair a = load(p.mxx, i) - load(p.edx, i);
    const ComplexPair b = load(p.myy, i) - load(p.edy, i);
    ComplexPair c = load(p.myx, i);
    if (p.exyx)
        c = c - load(p.exyx, i);
    ComplexPair d = load(p.mxy, i);
    if (p.exxy)
        d = d - load(p.exxy, i);
    ComplexPair s[4];
    twoPortFormula(a, b, c, d, erx, ery, load(p.esx, i), load(p.esy, i), etyx, etxy, load(p.elyx, i),
                   load(p.elxy, i), s[0], s[1], s[2], s[3]);
    Complex* out[4] = {p.sxx, p.syx, p.sxy, p.syy};
    for (int k = 0; k < 4; ++k) {
        // NaN lanes become 0, without a branch per value.
        typedef long long Mask __attribute__((vector_size(16)));
        // NaN is not equal to itself, so a lane of keep is all ones only if both its real and
        // imaginary parts are numbers. The bitwise AND then keeps the value or turns it into zero,
        // the same rule as clean.
        const Mask keep = (s[k].re == s[k].re) & (s[k].im == s[k].im);
        const Packed re = (Packed)((Mask)s[k].re & keep);
        const Packed im = (Packed)((Mask)s[k].im & keep);
        // Stored only after s holds all results, so correcting in place works here as it does in
        // the scalar form.
        out[k][i] = Complex(re[0], im[0]);
        out[k][i + 1] = Complex(re[1], im[1]);
    }
    return true;
}

// Two points at a time in packed registers; the odd one, and points whose tracking terms vanish,
// go through the scalar form. Built for the baseline and for processors with AVX2 and FMA.
__attribute__((target_clones("arch=x86-64-v3", "default"))) void
correctTwoPortRange(const TwoPortArrays& arrays, int first, int last)
{
    // last is included. For points 0 to 4 the pairs are 0-1 and 2-3, and point 4 goes through the
    // scalar loop, as does a segment of one point.
    int i = first;
    for (; i + 1 <= last; i += 2)
        if (!correctTwoPortPair(arrays, i))
            for (int k = i; k < i + 2; ++k)
                correctTwoPortPoint(arrays, k);
    for (; i <= last; ++i)
        correctTwoPortPoint(arrays, i);
}

} // namespace

bool FullTwoPortCorrection::canApply(int a, int b, const IDataProvider& raw, const utils::Segment& segment,
                                     IDataProvider* output) const
{
    // Equal ports are refused because the solution needs two distinct one-port term sets and both
    // transmissions.
    if (!terms_ || !output || a == b)
        return false;
    const int pair[2] = {a, b};
    if (!providerFits(raw, pair, segment) || !providerFits(*output, pair, segment))
        return false;
    const utils::Segment points = resolve(segment, qsizetype(raw(a, b).size()));
    // Both directions need their terms even if one S-parameter is wanted: Et and El of each
    // direction enter the common divisor.
    return hasCoveringOnePortTerms(*terms_, a, points) && hasCoveringOnePortTerms(*terms_, b, points) &&
           hasCoveringPairTerms(*terms_, a, b, points) && hasCoveringPairTerms(*terms_, b, a, points);
}

bool FullTwoPortCorrection::apply(int a, int b, const IDataProvider& raw, const utils::Segment& segment,
                                  IDataProvider* output) const
{
    if (!canApply(a, b, raw, segment, output))
        return false;
    // Roles follow the port numbers, not the argument order, so apply(1, 2) and apply(2, 1) do the
    // same work and write the same values.
    const int x = std::min(a, b);
    const int y = std::max(a, b);
    const utils::Segment points = resolve(segment, qsizetype(raw(x, y).size()));
    const Complex *edx = terms_->ed(x).constData(), *esx = terms_->es(x).constData(),
                  *erx = terms_->er(x).constData();
    const Complex *edy = terms_->ed(y).constData(), *esy = terms_->es(y).constData(),
                  *ery = terms_->er(y).constData();
    const Complex *etyx = terms_->et(y, x).constData(), *etxy = terms_->et(x, y).constData();
    const Complex *elyx = terms_->el(y, x).constData(), *elxy = terms_->el(x, y).constData();
    const TermList* exyx = isolation(*terms_, y, x);
    const TermList* exxy = isolation(*terms_, x, y);
    // The struct below keeps only pointers taken from these objects, which stay in scope until
    // correctTwoPortRange returns.
    const auto mxx = raw(x, x), myx = raw(y, x), mxy = raw(x, y), myy = raw(y, y);
    const auto sxx = (*output)(x, x), syx = (*output)(y, x), sxy = (*output)(x, y), syy = (*output)(y, y);
    // Filled by position, in the order TwoPortArrays declares its members. The input pointers
    // share one type, so two of them exchanged would compile and give wrong results without any
    // message.
    const TwoPortArrays arrays{mxx.data(),
                               myy.data(),
                               myx.data(),
                               mxy.data(),
                               edx,
                               edy,
                               exyx ? exyx->constData() : nullptr,
                               exxy ? exxy->constData() : nullptr,
                               erx,
                               ery,
                               esx,
                               esy,
                               etyx,
                               etxy,
                               elyx,
                               elxy,
                               sxx.data(),
                               syx.data(),
                               sxy.data(),
                               syy.data()};
    correctTwoPortRange(arrays, points.begin(), points.end());
    return true;
}

bool FullTwoPortCorrection::apply(int a, int b, const IDataProvider& raw, IDataProvider* output) const
{
    // Both ports have to be valid before raw(a, b) is asked for its size.
    if (!validPort(raw, a) || !validPort(raw, b))
        return false;
    return apply(a, b, raw, utils::Segment(0, int(raw(a, b).size())), output);
}

// ---- Full multi-port ----

bool FullMultiPortCorrection::canApply(std::span<const int> ports, const IDataProvider& measured,
                                       const IDataProvider& reference, const utils::Segment& segment,
                                       IDataProvider* output) const
{
    // Tests the number of ports first, because the calls to front and back below need a list that
    // is not empty.
    if (!terms_ || !output || ports.size() < 2)
        return false;
    if (!providerFits(measured, ports, segment) || !providerFits(reference, ports, segment) ||
        !providerFits(*output, ports, segment))
        return false;
    const utils::Segment points = resolve(segment, qsizetype(measured(ports.front(), ports.back()).size()));
    for (const int i : ports) {
        if (!hasCoveringOnePortTerms(*terms_, i, points))
            return false;
        // Terms are needed for every ordered pair: three ports take three one-port sets and six
        // transmission sets.
        for (const int j : ports)
            if (i != j && !hasCoveringPairTerms(*terms_, i, j, points))
                return false;
    }
    return true;
}

bool FullMultiPortCorrection::apply(std::span<const int> ports, const IDataProvider& measured,
                                    const IDataProvider& reference, const utils::Segment& segment,
                                    IDataProvider* output) const
{
    if (!canApply(ports, measured, reference, segment, output))
        return false;
    const int n = int(ports.size());
    const utils::Segment points = resolve(segment, qsizetype(measured(ports.front(), ports.back()).size()));
    // The matrices are allocated once for the sweep. Each point fills every element of a and b
    // again, which matters because the inversion below overwrites b.
    alglib::complex_2d_array a = alglibcommon::create2dArray(n);
    alglib::complex_2d_array b = alglibcommon::create2dArray(n);
    alglib::complex_2d_array s = alglibcommon::create2dArray(n);
    // Clears the whole block of S-parameters at one point, since a failed solve leaves none of
    // them usable.
    const auto writeZeros = [&](int point) {
        for (const int pi : ports)
            for (const int pj : ports)
                (*output)(pi, pj)[point] = Complex{};
    };
    for (int point = points.begin(); point <= points.end(); ++point) {
        for (int i = 0; i < n; ++i) {
            const int pi = ports[i];
            for (int j = 0; j < n; ++j) {
                const int pj = ports[j];
                const Complex m = measured(pi, pj)[point];
                if (i == j) {
                    const Complex r = reference(pi, pi)[point];
                    // Column j describes the sweep with port j driven: a holds the waves leaving
                    // the device and b the waves entering it. On the diagonal, r = 1, m = 0.6, Ed
                    // = 0.1, Er = 1 and Es = 0.5 give a = 0.5 and b = 1 + 0.25 = 1.25; a lone port
                    // would come out as 0.5 / 1.25 = 0.4, as in correctOnePort.
                    const Complex aii = (m - r * terms_->ed(pi)[point]) / terms_->er(pi)[point];
                    a(i, i) = alglibcommon::toAlglib(aii);
                    b(i, i) = alglibcommon::toAlglib(r + terms_->es(pi)[point] * aii);
                } else {
                    // At a receiving port the leaving wave is the reading over Et, and the load
                    // match sends the share El of it back into the device. The reference enters on
                    // the diagonal alone.
                    const Complex et = terms_->et(pi, pj)[point];
                    a(i, j) = alglibcommon::toAlglib(m / et);
                    b(i, j) = alglibcommon::toAlglib(m * terms_->el(pi, pj)[point] / et);
                }
            }
        }
        try {
            alglib::ae_int_t info = 0;
            alglib::matinvreport report;
            // Replaces b by its inverse and reports success as info = 1.
            alglib::cmatrixinverse(b, n, info, report, alglib::xdefault);
            if (info != 1) {
                // A singular matrix has no correction at this point.
                qWarning().noquote() << "FullMultiPortCorrection: singular matrix";
                writeZeros(point);
                continue;
            }
            // Since a = S b for all drives together, S is a times the inverse of b, in that order.
            // The factors one and zero make the product replace the old content of s.
            alglib::cmatrixgemm(n, n, n, alglibcommon::complexOne, a, 0, 0, 0, b, 0, 0, 0,
                                alglibcommon::complexZero, s, 0, 0, alglib::xdefault);
        } catch (const alglib::ap_error& error) {
            // ALGLIB throws for input it rejects, such as a matrix with NaN from a zero tracking
            // term. The point is cleared like a singular one and the sweep goes on, so apply still
            // returns true; the zeros and the warning are the only signs.
            qWarning().noquote() << "FullMultiPortCorrection: " + QString::fromStdString(error.msg);
            writeZeros(point);
            continue;
        }
        // The output is written after all readings of this point were used, so measured and output
        // may share their data.
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                (*output)(ports[i], ports[j])[point] = alglibcommon::toStd(s(i, j));
    }
    return true;
}

bool FullMultiPortCorrection::apply(std::span<const int> ports, const IDataProvider& measured,
                                    const IDataProvider& reference, IDataProvider* output) const
{
    // The size test has to come first, as front and back may not be called on an empty list, and
    // both ports must be valid before their trace is measured.
    if (ports.size() < 2 || !validPort(measured, ports.front()) || !validPort(measured, ports.back()))
        return false;
    return apply(ports, measured, reference,
                 utils::Segment(0, int(measured(ports.front(), ports.back()).size())), output);
}

} // namespace dud::vna
