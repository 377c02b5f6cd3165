/*
 * Computes the error terms of a network analyser calibration from measured and actual values, one
 * frequency point at a time. Reflection terms (Ed, Es, Er) come first, since the transmission
 * formulas for Ex, El and Et take them as input. For several ports, missing El lists are filled by
 * averaging, and missing Et lists are then chained through a third port, which needs El and the
 * one-port terms. Most of the point formulas divide without a check, so the callers have to supply
 * standards that differ.
 */
#include <netcalc/calibration/errortermarithmetic.h>

#include <cmath>
#include <numbers>

#include <QDebug>
#include <libalglib/linalg.h>

#include <dud/utils/phase.h>
#include <netcalc/math/alglibcommon.h>
#include <netcalc/math/fuzzy.h>

#include "../math/matrix2.h"

namespace dud::calibration {

using vna::isNearZero;
using vna::detail::Matrix2;

// Solves M = Ed + Er A / (1 - Es A) for three standards. The first two must have nonzero,
// different actual values and different readings; only the third may be a perfect match. With
// actuals -1, 1, 0 and readings -0.9, 1.1, 0.1 the result is Ed = 0.1, Er = 1, Es = 0.
ReflectionTerm calculateOnePortTerms(Complex m1, Complex m2, Complex m3, Complex a1, Complex a2, Complex a3)
{
    Complex ed;
    // A perfect match reflects nothing, so its reading is Ed itself. The general formula gives the
    // same value, since the terms with a3 vanish.
    if (a3 == Complex(0.0, 0.0)) {
        ed = m3;
    } else {
        const Complex num = a1 * a2 * m3 * (m2 - m1) + a1 * a3 * m2 * (m1 - m3) + a2 * a3 * m1 * (m3 - m2);
        const Complex den = a1 * a2 * (m2 - m1) + a1 * a3 * (m1 - m3) + a2 * a3 * (m3 - m2);
        ed = num / den;
    }
    const Complex er = (a2 - a1) * (m1 - ed) * (m2 - ed) / (a1 * a2 * (m2 - m1));
    const Complex es = 1.0 / a2 - er / (m2 - ed);
    return {ed, es, er};
}

// Weighted least squares over four or more standards. Three readings would fix the terms exactly
// and leave nothing to average, so they are refused here.
std::expected<ReflectionTerm, CalibrationErrors>
calculateOnePortTerms(const std::vector<CalibrationPair>& pairs)
{
    const std::size_t n = pairs.size();
    if (n <= 3)
        return std::unexpected(NotEnoughReflectStandards);

    // Rows of U are (1, M*A, -A); W is diagonal, so U^H W U and U^H W y are formed directly.
    // The weights are the method's fixed ones. The sum rewards a reading that stands apart from
    // the others: its distance to each of them, with differences of return loss (|M| - 1)^2
    // counted three times over. The divisor is the usual uncertainty of a reflection reading
    // at |M|: a noise floor (0.0001), residual directivity (0.001), reflection tracking
    // (0.005 |M|) and source match (0.01 |M|^2), so that precise readings count for more.
    std::vector<double> weights(n, 0.0);
    for (std::size_t k = 0; k < n; ++k) {
        const double mk = std::abs(pairs[k].measured);
        double total = 0.0;
        for (std::size_t l = 0; l < n; ++l) {
            const double ml = std::abs(pairs[l].measured);
            const double spread = (mk - 1.0) * (mk - 1.0) - (ml - 1.0) * (ml - 1.0);
            total += std::sqrt(std::norm(pairs[k].measured - pairs[l].measured) + 3.0 * spread * spread);
        }
        // The divisor is 0.0011 at |M| = 0 and 0.0161 at |M| = 1. If all readings are identical,
        // each total is 0, all weights vanish, and the singular matrix is reported below as an
        // error.
        weights[k] = total / (0.0001 + 0.001 + 0.005 * mk + 0.01 * mk * mk);
    }

    Complex normal[3][3] = {};
    Complex rhs[3] = {};
    for (std::size_t k = 0; k < n; ++k) {
        // Multiplying the one-port model out gives M = Ed + (M A) Es - A (Ed Es - Er), which is
        // linear in Ed, Es and the combination Ed Es - Er. This row holds the three factors.
        const Complex u[3] = {1.0, pairs[k].measured * pairs[k].actual, -pairs[k].actual};
        for (int r = 0; r < 3; ++r) {
            const Complex left = std::conj(u[r]) * weights[k];
            for (int c = 0; c < 3; ++c)
                normal[r][c] += left * u[c];
            rhs[r] += left * pairs[k].measured;
        }
    }

    try {
        alglib::complex_2d_array matrix = alglibcommon::create2dArray(3);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                matrix(r, c) = alglibcommon::toAlglib(normal[r][c]);
        alglib::ae_int_t info = 0;
        alglib::matinvreport report;
        // Replaces the matrix by its inverse in place; an info of 1 means success.
        alglib::cmatrixinverse(matrix, info, report, alglib::xdefault);
        if (info != 1)
            return std::unexpected(InternalMathFault); // singular: the standards do not fix the terms
        Complex x[3] = {};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                x[r] += alglibcommon::toStd(matrix(r, c)) * rhs[c];
        // The third unknown is Ed Es - Er, so Er is the product of the first two minus the third.
        return ReflectionTerm{x[0], x[1], x[0] * x[1] - x[2]};
    } catch (const alglib::ap_error& error) {
        qWarning().noquote() << "std::expected<ReflectionTerm, CalibrationErrors> "
                                "dud::calibration::calculateOnePortTerms(const "
                                "std::vector<CalibrationPair>&)"
                             << "\n\terror:" << QString::fromStdString(error.msg);
        return std::unexpected(InternalMathFault);
    }
}

// Finds the one-port terms of the second port from a known two-port between it and a calibrated
// port. In transfer form the measurement is the chain error box 1, actual device, error box 2, so
// removing the first two from the left leaves the second box.
std::expected<ReflectionTerm, CalibrationErrors>
calculateMissingOnePortTerm(const vna::ScatteringPoint2d& measured, const vna::ScatteringPoint2d& actual,
                            const ReflectionTerm& port1)
{
    const Matrix2 tActual = vna::detail::s2t(vna::detail::fromScattering(actual));
    // Only the product of the two tracking paths is known, so the box is written with Er on one
    // path and 1 on the other.
    const Matrix2 tError = vna::detail::s2t({port1.ed, port1.er, 1.0, port1.es});
    const Matrix2 tMeasured = vna::detail::s2t(vna::detail::fromScattering(measured));
    const Complex detActual = tActual.det();
    const Complex detError = tError.det();
    // A singular transfer matrix cannot be inverted: report it instead of NaN terms.
    if (isNearZero(detActual) || isNearZero(detError) || !vna::isFinite(detActual) ||
        !vna::isFinite(detError))
        return std::unexpected(InternalMathFault);
    const Matrix2 x = tActual.inverse() * tError.inverse() * tMeasured;
    // Each quotient is unchanged when x is multiplied by a constant, so the arbitrary split of Er
    // in the first box has no effect on the result.
    return ReflectionTerm{-x.m10 / x.m11, x.m01 / x.m11, x.m00 / x.m11 - x.m01 * x.m10 / (x.m11 * x.m11)};
}

Complex calculateResponseNormalization(Complex m, Complex a)
{
    return m / a;
}

Complex calculateTransmissionNormalization(Complex m21, Complex a21)
{
    return m21 / a21;
}

// Two standards determine directivity and tracking in M = Ed + Er A, with source match left out.
// Actuals 1 and -1 with readings 0.9 and -0.7 give Ed = 0.1 and Er = 0.8. The actuals must differ,
// and a1 must not be zero.
std::tuple<Complex, Complex> calculateResponseNormalization(Complex m1, Complex a1, Complex m2, Complex a2)
{
    const Complex ed = (a1 * m2 - a2 * m1) / (a1 - a2);
    const Complex er = (m1 - ed) / a1;
    return {ed, er};
}

std::tuple<Complex, Complex> calculateTransmissionNormalization(Complex m21, Complex a21, Complex ex)
{
    return {ex, (m21 - ex) / a21};
}

// Refines the plain transmission response: (m11 - Ed) / Er is the wave coming back from the
// device, and Es sends part of it in again. The bracket is the incident wave raised by that share.
// The load match is still ignored.
std::tuple<Complex, Complex> calculateTransmissionNormalization(Complex m11, Complex m21, Complex a21,
                                                                Complex ex, const ReflectionTerm& port1)
{
    const Complex et = (m21 - ex) / (a21 * (1.0 + port1.es * (m11 - port1.ed) / port1.er));
    return {ex, et};
}

// Derives load match and tracking from a known thru. El is solved from the input reflection first,
// because Et needs it to remove the reflections between both ports. For an ideal thru with Es = 0,
// Er = 1 and m11 - Ed = 0.05, El is 0.05.
TransmissionTerm calculateTwoPortTerms(Complex m11, Complex m21, const vna::ScatteringPoint2d& a, Complex ex,
                                       const ReflectionTerm& port1)
{
    const Complex detA = a.s11 * a.s22 - a.s12 * a.s21;
    const Complex d = m11 - port1.ed;
    const Complex el =
        (d * (1.0 - port1.es * a.s11) - port1.er * a.s11) / (d * (a.s22 - port1.es * detA) - port1.er * detA);
    const Complex et =
        (m21 - ex) * ((1.0 - port1.es * a.s11) * (1.0 - el * a.s22) - port1.es * el * a.s12 * a.s21) / a.s21;
    return {ex, el, et};
}

// Removes the effect of the undriven port's termination. The readings t are divided by the
// reference of the driven port, r11 or r22, and multiplied by the inverse of the matrix (1, gr;
// gf, 1). With gf and gr zero, the plain ratios remain. The returned values are S11, S21, S12,
// S22, in that order.
vna::ScatteringPoint2d switchCorrection(const vna::ScatteringPoint2d& r, const vna::ScatteringPoint2d& t)
{
    const Complex gf = r.s21 / r.s11;
    const Complex gr = r.s12 / r.s22;
    const Complex d = 1.0 - gr * gf;
    const Complex t11 = t.s11 / r.s11;
    const Complex t21 = t.s21 / r.s11;
    const Complex t12 = t.s12 / r.s22;
    const Complex t22 = t.s22 / r.s22;
    return {(t11 - t12 * gf) / d, (t21 - t22 * gf) / d, (t12 - t11 * gr) / d, (t22 - t21 * gr) / d};
}

namespace {
// The argument of a value in degrees; 0 only for a value near zero, which has none. A value on
// the imaginary axis keeps its +-90 degrees (taking 0 there would flip the sign choice below
// for a transmission at a quarter turn).
double argumentDegrees(Complex value)
{
    if (isNearZero(value))
        return 0.0;
    return std::arg(value) * 180.0 / std::numbers::pi;
}
} // namespace

// Computes both transmission terms of a thru whose parameters are unknown, relying on it being
// reciprocal: its transfer determinant is then 1, and the determinants of the error boxes and the
// measurement fix the square of the tracking. The square root leaves the sign open, and q supplies
// the expected phase of the thru to settle it.
std::pair<TransmissionTerm, TransmissionTerm>
calculateUnknownThruTerms(const ReflectionTerm& port1, const ReflectionTerm& port2,
                          const vna::ScatteringPoint2d& r, const vna::ScatteringPoint2d& s,
                          const vna::ScatteringPoint2d& switchCorrected, Complex q)
{
    const Complex gf = r.s21 / r.s11;
    const Complex gr = r.s12 / r.s22;
    const Complex uf = 1.0 - gf * port2.ed / s.s21;
    const Complex ur = 1.0 - gr * port1.ed / s.s12;
    const Complex det1 = vna::detail::s2t({port1.ed, port1.er, 1.0, port1.es}).det();
    const Complex det2 = vna::detail::s2t({port2.es, port2.er, 1.0, port2.ed}).det();
    const Complex detThru = vna::detail::s2t(vna::detail::fromScattering(switchCorrected)).det();
    Complex root = std::sqrt(det1 * det2 / (detThru * uf * uf));
    // s21 / root estimates the thru's transmission. Phases of 170 and -175 degrees differ by 345,
    // which wraps to -15, so the root stays; 10 and -175 wrap to -175 and the root is negated.
    const double phi1 = argumentDegrees(s.s21 / root);
    const double phi2 = argumentDegrees(q);
    // The difference wrapped into one turn: phases on both sides of +-180 degrees are close.
    if (std::abs(utils::normalizeDegreePhase(phi1 - phi2)) > 45.0)
        root = -root;
    // The load match is the port's own match plus a share caused by the switch; with gf = 0 it is
    // just Es of port 2. Crosstalk is set to zero.
    const TransmissionTerm forward{0.0, port2.es + gf * port2.er / (s.s21 - gf * port2.ed), root};
    // The reverse tracking divides by the same root, so a change of sign turns both directions
    // together.
    const TransmissionTerm reverse{0.0, port1.es + gr * port1.er / (s.s12 - gr * port1.ed),
                                   port1.er * port2.er / (ur * root * uf)};
    return {forward, reverse};
}

// Averages magnitude and phase separately around the value closest to the mean, leaving out values
// whose phase is 45 degrees or more away from it. Two unit values at 179 and -179 degrees give
// magnitude 1 at 180 degrees, while a plain mean would come out slightly shorter. An empty list
// gives zero.
Complex vectorAverage(const std::vector<Complex>& values)
{
    const std::size_t n = values.size();
    if (n == 0)
        return {};
    if (n == 1)
        return values.front();
    Complex mean{};
    for (const Complex& z : values)
        mean += z;
    mean /= double(n);

    const auto nearlyEqual = [](double a, double b) {
        const double largest = std::max(std::abs(a), std::abs(b));
        const double relative = largest == 0.0 ? 0.0 : std::abs(a - b) / largest;
        return relative <= 1e-18;
    };
    std::size_t anchor = 0;
    double anchorDistance = std::abs(mean - values[0]);
    for (std::size_t k = 1; k < n; ++k) {
        const double distance = std::abs(mean - values[k]);
        if (distance < anchorDistance && !nearlyEqual(distance, anchorDistance)) {
            anchor = k;
            anchorDistance = distance;
        }
    }

    const double m0 = std::abs(values[anchor]);
    const double p0 = std::arg(values[anchor]);
    // The anchor is counted from the start, with a phase offset of zero, and is therefore skipped
    // in the loop.
    int count = 1;
    double phaseSum = 0.0;
    double magnitudeSum = m0;
    for (std::size_t k = 0; k < n; ++k) {
        if (k == anchor)
            continue;
        // Phases are taken relative to the anchor and wrapped, so values on both sides of the 180
        // degree cut do not cancel out.
        const double d = utils::normalizeRadianPhase(std::arg(values[k]) - p0);
        if (std::abs(d) < std::numbers::pi / 4.0) {
            ++count;
            phaseSum += d;
            magnitudeSum += std::abs(values[k]);
        }
    }
    return std::polar(magnitudeSum / count, p0 + phaseSum / count);
}

// Fills the missing load match lists of each port d with the average of those known for the same
// d. At least one has to be known per port, so a single port fails. On failure, ports handled
// earlier keep what was filled in.
std::expected<void, CalibrationErrors> calculateAveragedLoadMatchAndFill(std::span<const int> ports,
                                                                         vna::ErrorTerms& terms)
{
    const int length = terms.length();
    for (const int d : ports) {
        std::vector<const vna::ErrorTerms::TermList*> known;
        for (const int e : ports)
            if (e != d && terms.hasElTerm(d, e))
                known.push_back(&terms.el(d, e));
        if (known.empty())
            return std::unexpected(CannotRestoreEl);
        // A list shorter than the terms' length cannot feed every point.
        for (const auto* list : known)
            if (list->size() < length)
                return std::unexpected(CannotRestoreEl);

        // The pointers in known refer to lists inside terms, so the average is finished before
        // setElTerm() changes terms.
        vna::ErrorTerms::TermList averaged(length);
        std::vector<Complex> values(known.size());
        for (int i = 0; i < length; ++i) {
            for (std::size_t k = 0; k < known.size(); ++k)
                values[k] = (*known[k])[i];
            averaged[i] = vectorAverage(values);
        }
        for (const int e : ports)
            if (e != d && !terms.hasElTerm(d, e))
                terms.setElTerm(d, e, averaged);
    }
    for (const int d : ports)
        for (const int e : ports)
            if (d != e && !terms.hasElTerm(d, e))
                return std::unexpected(CannotRestoreEl);
    return {};
}

namespace {
// Et(i, j) = Et(i, k) Et(k, j) / (Ed(k) (El(k, j) - Es(k)) + Er(k)); false when an input is missing.
bool restoreEtThrough(vna::ErrorTerms& terms, int i, int j, int k)
{
    if (!terms.hasEtTerm(i, k) || !terms.hasEtTerm(k, j) || !terms.hasElTerm(k, j) ||
        !vna::hasAllOnePortTerms(terms, k))
        return false;
    const int length = terms.length();
    const auto& etIk = terms.et(i, k);
    const auto& etKj = terms.et(k, j);
    const auto& elKj = terms.el(k, j);
    const auto& ed = terms.ed(k);
    const auto& es = terms.es(k);
    const auto& er = terms.er(k);
    for (const auto* list : {&etIk, &etKj, &elKj, &ed, &es, &er})
        if (list->size() < length)
            return false;
    // With Ed = 0 and Er = 1 at port k the divisor is 1 and the result is the plain product: 0.5
    // and 0.8 give 0.4.
    vna::ErrorTerms::TermList result(length);
    for (int p = 0; p < length; ++p)
        result[p] = etIk[p] * etKj[p] / (ed[p] * (elKj[p] - es[p]) + er[p]);
    terms.setEtTerm(i, j, std::move(result));
    return true;
}
} // namespace

// Fills missing tracking terms by chaining through a third port. El and the one-port terms of that
// port are inputs, so the load matches have to be filled in before this runs.
std::expected<void, CalibrationErrors> calculateEtSimplifiedAndFill(std::span<const int> ports,
                                                                    vna::ErrorTerms& terms)
{
    // Terms restored in one pass can open routes in the next. With ports 1 to 4 and thrus 1-4, 4-3
    // and 3-2, the pair (1, 2) finds no route at first; (1, 3) is then restored via 4, and the
    // second pass reaches (1, 2) via 3.
    for (;;) {
        bool restored = false;
        bool unresolved = false;
        for (std::size_t a = 0; a < ports.size(); ++a) {
            for (std::size_t b = a + 1; b < ports.size(); ++b) {
                const int d = ports[a];
                const int e = ports[b];
                int via = -1;
                for (const int k : ports) {
                    if (k != d && k != e && terms.hasEtTerm(d, k) && terms.hasEtTerm(k, e)) {
                        via = k;
                        break;
                    }
                }
                if (via < 0) {
                    unresolved = true;
                    continue;
                }
                // Each direction is restored only when its own inputs exist.
                if (!terms.hasEtTerm(d, e) && restoreEtThrough(terms, d, e, via))
                    restored = true;
                if (!terms.hasEtTerm(e, d) && restoreEtThrough(terms, e, d, via))
                    restored = true;
            }
        }
        // Another pass is worthwhile only if this one restored something and some pair had no
        // route. Each repeat thus follows at least one new term, so the loop ends.
        if (!restored || !unresolved)
            break;
    }
    for (const int d : ports)
        for (const int e : ports)
            if (d != e && !terms.hasEtTerm(d, e))
                return std::unexpected(CannotRestoreEt);
    return {};
}

} // namespace dud::calibration

namespace dud::vna {

bool hasAllOnePortTerms(const ErrorTerms& terms, int port)
{
    return terms.hasEdTerm(port) && terms.hasEsTerm(port) && terms.hasErTerm(port);
}

// Per-port terms are required at both ports, and pair terms in both directions. Directivity is
// handled by the default label, and an empty list of types gives true.
bool hasTerms(const ErrorTerms& terms, int a, int b, std::initializer_list<ErrorTerms::TermType> types)
{
    for (const ErrorTerms::TermType type : types) {
        switch (type) {
        case ErrorTerms::Es:
            if (!terms.hasEsTerm(a) || !terms.hasEsTerm(b))
                return false;
            break;
        case ErrorTerms::Er:
            if (!terms.hasErTerm(a) || !terms.hasErTerm(b))
                return false;
            break;
        case ErrorTerms::Ex:
            if (!terms.hasExTerm(a, b) || !terms.hasExTerm(b, a))
                return false;
            break;
        case ErrorTerms::Et:
            if (!terms.hasEtTerm(a, b) || !terms.hasEtTerm(b, a))
                return false;
            break;
        case ErrorTerms::El:
            if (!terms.hasElTerm(a, b) || !terms.hasElTerm(b, a))
                return false;
            break;
        default:
            if (!terms.hasEdTerm(a) || !terms.hasEdTerm(b))
                return false;
            break;
        }
    }
    return true;
}

} // namespace dud::vna
