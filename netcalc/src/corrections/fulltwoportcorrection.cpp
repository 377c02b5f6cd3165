/*
 * Corrects all four S-parameters of a port pair at once, since each result depends on all four
 * measured values. canApply checks the input, then apply gathers raw pointers to data, terms and
 * results in one struct and hands it to a range loop. That loop takes two points at a time in
 * vector registers and falls back to a scalar path for an odd last point or a zero tracking term.
 * Both paths share one formula template, and both turn NaN results into 0.
 */
#include <netcalc/corrections/fulltwoportcorrection.h>

#include <cmath>

#include <netcalc/math/fuzzy.h>

#include "correctionchecks.h"

namespace dud::vna {

using namespace correction;

namespace {

// The suffix gives the receiving port first and the driven port second, so myx is the transmission
// from x to y. All pointers are indexed by the same point number.
struct TwoPortArrays
{
    const Complex *mxx, *myy, *myx, *mxy;
    const Complex *edx, *edy, *exyx, *exxy; // isolation lists may be absent
    const Complex *erx, *ery, *esx, *esy, *etyx, *etxy, *elyx, *elxy;
    Complex *sxx, *syx, *sxy, *syy;
};

// A NaN in either part clears the whole value; infinities pass through unchanged.
Complex clean(Complex value)
{
    return std::isnan(value.real()) || std::isnan(value.imag()) ? Complex{} : value;
}

// Two complex values (two points) in packed registers.
typedef double Packed __attribute__((vector_size(16)));
// Real and imaginary parts are kept in separate registers, so the arithmetic below runs on both
// points without shuffling lanes.
struct ComplexPair
{
    Packed re;
    Packed im;
};

// Forced inlining puts these helpers into each processor-specific clone of correctTwoPortRange,
// where they are compiled for that clone's instruction set.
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
// Multiplies the conjugate by 1 / |a|^2. A zero lane gives 0 * infinity, which is NaN, and
// correctTwoPortPair later masks that to 0.
inline __attribute__((always_inline)) ComplexPair reciprocal(ComplexPair a)
{
    const Packed inverseNorm = 1.0 / (a.re * a.re + a.im * a.im);
    return {a.re * inverseNorm, -a.im * inverseNorm};
}
// Scalar counterpart, so that twoPortFormula can call reciprocal for either type.
inline __attribute__((always_inline)) Complex reciprocal(Complex a)
{
    return 1.0 / a;
}

// Regroups two neighbouring values by part: 1+2i and 3+4i become re {1, 3} and im {2, 4}. Element
// i + 1 must exist.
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
    // Example with a 0.5, c 1, b and d 0, etyx 2, the other tracking terms 1, esx 0.2 and the
    // other match terms 0: sourceX is 1.1, sourceYT is 2 and inverseD is 1 / 2.2. Then sxx is 0.5
    // * 2 / 2.2 = 0.4545 and syx is 1 / 2.2 = 0.4545, the same as (c / etyx) / 1.1 in the plain
    // form.
    const T transmissions = etyx * etxy;
    const T sourceX = erx + a * esx;
    const T sourceYT = (ery + b * esy) * transmissions;
    const T crossing = c * d * (erx * ery);
    const T crossingYX = crossing * elyx;
    const T crossingXY = crossing * elxy;
    const T inverseD = reciprocal(sourceX * sourceYT - crossingYX * elxy);
    sxx = (a * sourceYT - crossingYX) * inverseD;
    syy = (b * sourceX * transmissions - crossingXY) * inverseD;
    // The factor etyx is left out here because it cancels against the division of c by etyx; sxy
    // leaves out etxy for the same reason.
    syx = (c * inverseD) * (ery + b * (esy - elyx)) * (erx * etxy);
    sxy = (d * inverseD) * (erx + a * (esx - elxy)) * (ery * etyx);
}

inline __attribute__((always_inline)) void correctTwoPortPoint(const TwoPortArrays& p, int i)
{
    const Complex zero{};
    const Complex a = p.mxx[i] - p.edx[i];
    const Complex b = p.myy[i] - p.edy[i];
    const Complex c = p.myx[i] - (p.exyx ? p.exyx[i] : zero);
    const Complex d = p.mxy[i] - (p.exxy ? p.exxy[i] : zero);
    // The multiplied-through form is equivalent to the plain one only while this product is
    // nonzero. A NaN product also compares unequal to zero and takes this branch.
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
    // Common denominator of the four results; twoPortFormula computes the same quantity multiplied
    // by the four tracking terms.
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
    // One vanishing lane rejects the pair. The caller then runs both points through the scalar
    // form, which repeats the test for each, so the other point still gets the shared formula.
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
    // The order must match the result arguments of twoPortFormula above: sxx, syx, sxy, syy.
    Complex* out[4] = {p.sxx, p.syx, p.sxy, p.syy};
    for (int k = 0; k < 4; ++k) {
        // NaN lanes become 0, without a branch per value.
        typedef long long Mask __attribute__((vector_size(16)));
        // NaN is the one value unequal to itself, so a lane keeps all its bits only if both parts
        // are numbers. With re NaN and im 0.3 the mask is 0 and both parts become 0.
        const Mask keep = (s[k].re == s[k].re) & (s[k].im == s[k].im);
        const Packed re = (Packed)((Mask)s[k].re & keep);
        const Packed im = (Packed)((Mask)s[k].im & keep);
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
    // last is inclusive: for 0 to 4 the pairs are (0, 1) and (2, 3), and point 4 is left for the
    // second loop.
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
    // Equal ports are refused, as the formulas need two distinct reflections and a transmission in
    // each direction.
    if (!terms_ || !output || a == b)
        return false;
    const int pair[2] = {a, b};
    if (!providerFits(raw, pair, segment) || !providerFits(*output, pair, segment))
        return false;
    const utils::Segment points = resolve(segment, qsizetype(raw(a, b).size()));
    // The pair terms are direction dependent, so both (a, b) and (b, a) must cover the points.
    return hasCoveringOnePortTerms(*terms_, a, points) && hasCoveringOnePortTerms(*terms_, b, points) &&
           hasCoveringPairTerms(*terms_, a, b, points) && hasCoveringPairTerms(*terms_, b, a, points);
}

bool FullTwoPortCorrection::apply(int a, int b, const IDataProvider& raw, const utils::Segment& segment,
                                  IDataProvider* output) const
{
    if (!canApply(a, b, raw, segment, output))
        return false;
    // Sorting the ports makes the result independent of argument order: (3, 1) and (1, 3) both
    // give x = 1 and y = 3.
    const int x = std::min(a, b);
    const int y = std::max(a, b);
    const utils::Segment points = resolve(segment, qsizetype(raw(x, y).size()));
    const Complex *edx = terms_->ed(x).constData(), *esx = terms_->es(x).constData(),
                  *erx = terms_->er(x).constData();
    const Complex *edy = terms_->ed(y).constData(), *esy = terms_->es(y).constData(),
                  *ery = terms_->er(y).constData();
    const Complex *etyx = terms_->et(y, x).constData(), *etxy = terms_->et(x, y).constData();
    const Complex *elyx = terms_->el(y, x).constData(), *elxy = terms_->el(x, y).constData();
    // A null list means there is no term to subtract, and the null is handed on through the
    // struct.
    const TermList* exyx = isolation(*terms_, y, x);
    const TermList* exxy = isolation(*terms_, x, y);
    const auto mxx = raw(x, x), myx = raw(y, x), mxy = raw(x, y), myy = raw(y, y);
    const auto sxx = (*output)(x, x), syx = (*output)(y, x), sxy = (*output)(x, y), syy = (*output)(y, y);
    // The initialisers are positional and many share one type, so a swapped pair would still
    // compile; keep them in the order of the struct's fields.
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
    // Both ports are checked before raw(a, b) is read for its length, which happens ahead of
    // canApply.
    if (!validPort(raw, a) || !validPort(raw, b))
        return false;
    return apply(a, b, raw, utils::Segment(0, int(raw(a, b).size())), output);
}

} // namespace dud::vna
