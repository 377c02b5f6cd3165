/*
 * Solves a calibration from a thru, a line and one reflect seen by both ports, and extends it to
 * more ports by pairing each with the first one. At each point trlBoxRatios takes Ed and Er/Es of
 * a port from the eigenvectors of line against thru; solvePoint then uses the reflect and the
 * thru's own reflections to split Er/Es into Es and Er. The pair solver stores those one-port
 * terms, and the multiport solver finishes all pairs before its two-port step reads them. Failures
 * come back as CalibrationErrors values.
 */
#include <netcalc/calibration/trlcalibration.h>

#include <algorithm>
#include <array>

#include <netcalc/calibration/fullcalibrations.h>

#include "../math/matrix2.h"
#include "solverguard.h"

namespace dud::calibration {

using namespace detail;
using Complex = std::complex<double>;
using TermList = vna::ErrorTerms::TermList;

namespace {

// Exchanges the two ports, so that trlBoxRatios can solve port 2's box with the formulas it uses
// for port 1.
vna::ScatteringPoint2d reversed(const vna::ScatteringPoint2d& s)
{
    return {s.s22, s.s12, s.s21, s.s11};
}

// What the port's box makes of a reflection behind it, as a fraction of its source match:
// measured = ed + g u / (1 - u) with u = es * reflection.
Complex sourceMatchProduct(Complex measured, const TrlBoxRatios& box)
{
    // Solving the relation above for u gives seen / (g + seen). With g = 2 and u = 0.5 the reading
    // lies 2 above the directivity, and 2 / (2 + 2) returns 0.5.
    const Complex seen = measured - box.directivity;
    return seen / (box.trackingOverMatch + seen);
}

struct PairPoint
{
    ReflectionTerm first;
    ReflectionTerm second;
};

PairPoint solvePoint(const TwoPortData& thru, const TwoPortData& line, const ClassData& reflect1,
                     const ClassData& reflect2, int i)
{
    const auto thruReading = unwrap(thru.switchCorrection(i));
    const auto lineReading = line.switchCorrection(i);
    if (!lineReading)
        raise(LineNotMeasured);
    const TrlBoxRatios box1 = unwrap(trlBoxRatios(thruReading, *lineReading));
    const TrlBoxRatios box2 = unwrap(trlBoxRatios(reversed(thruReading), reversed(*lineReading)));
    const vna::ScatteringPoint2d thruActual = unwrap(thru.actual(i));
    const Complex thruSquared = thruActual.s21 * thruActual.s12;

    // Source match times the reflect: u; source matches of both ports through the thru: w.
    const Complex u1 = sourceMatchProduct(unwrap(reflect1.measured(i)), box1);
    const Complex u2 = sourceMatchProduct(unwrap(reflect2.measured(i)), box2);
    // Through a matched thru each port sees the other's source match, so both products estimate
    // Es1 Es2 S21 S12, and their mean is used.
    const Complex w =
        0.5 * (sourceMatchProduct(thruReading.s11, box1) + sourceMatchProduct(thruReading.s22, box2));
    Complex reflection = std::sqrt(u1 * u2 * thruSquared / w);
    // The same unknown reflect must face both ports; different standards would give wrong terms.
    const Complex expected = unwrap(reflect1.actual(i));
    if (std::abs(expected - unwrap(reflect2.actual(i))) > 1e-9 * std::max(1.0, std::abs(expected)))
        raise(ReflectsDiffer);
    // The square root leaves the sign open. For Es of 0.1 and 0.2, a reflect of -1 and a thru of
    // 1, the quotient is 0.02 / 0.02 = 1 and its root +1; an expected value of -1 turns it round.
    // The declared reflect therefore has to be right only to within a quarter turn.
    if (std::abs(-reflection - expected) < std::abs(reflection - expected))
        reflection = -reflection;
    const Complex es1 = u1 / reflection;
    const Complex es2 = u2 / reflection;
    PairPoint point{{box1.directivity, es1, box1.trackingOverMatch * es1},
                    {box2.directivity, es2, box2.trackingOverMatch * es2}};
    requireFinite(point.first);
    requireFinite(point.second);
    return point;
}

} // namespace

std::expected<TrlBoxRatios, CalibrationErrors> trlBoxRatios(const vna::ScatteringPoint2d& thru,
                                                            const vna::ScatteringPoint2d& line) noexcept
{
    // M = X L T^-1 X^-1 with L T^-1 diagonal: the columns of the box X, (Ed, 1) and
    // (Ed - Er/Es, 1) in ratio form, are the eigenvectors of M.
    using vna::detail::fromScattering;
    using vna::detail::s2t;
    // The far port's box stands at the right end of both readings and cancels in this product,
    // leaving X alone.
    const vna::detail::Matrix2 m = s2t(fromScattering(line)) * s2t(fromScattering(thru)).inverse();
    // Writing out M (x, 1) = eigenvalue (x, 1) and eliminating the eigenvalue gives m10 x^2 + (m11
    // - m00) x - m01 = 0.
    const Complex a = m.m10;
    const Complex b = m.m11 - m.m00;
    const Complex c = -m.m01;
    const Complex root = std::sqrt(b * b - 4.0 * a * c);
    // root is the difference of the eigenvalues; their sum is the trace.
    const Complex trace = m.m00 + m.m11;
    // For a lossless line that turns by phi more than the thru, the eigenvalue difference over the
    // sum is |tan phi|, so the spread falls to 0 near 0 and 180 degrees. The negated comparison
    // below also refuses a NaN spread.
    const double spread = std::abs(root) / std::max(std::abs(trace), std::abs(root));
    if (!vna::isFinite(root) || !vna::isFinite(trace) || !(spread >= minimumLineSeparation))
        return std::unexpected(LineNotUsable);
    // The numerically stable pair of roots of a x^2 + b x + c = 0.
    const Complex q = -0.5 * (std::real(std::conj(b) * root) >= 0.0 ? b + root : b - root);
    // With a = 1, b = 3, c = 2 the root is 1 and q = -2, giving -1 and -2; the directivity becomes
    // -1 and Er/Es = -1 - (-2) = 1.
    const Complex small = c / q;
    const Complex large = q / a;
    // Directivity is taken as the root of smaller magnitude, which assumes |Ed| is below |Ed -
    // Er/Es|.
    const bool ordered = std::abs(small) <= std::abs(large);
    TrlBoxRatios box{ordered ? small : large, {}};
    box.trackingOverMatch = box.directivity - (ordered ? large : small);
    // A port without source match makes m10 zero and Er/Es infinite, which ends here.
    if (!vna::isFinite(box.directivity) || !vna::isFinite(box.trackingOverMatch))
        return std::unexpected(DivisionByZero);
    return box;
}

std::expected<void, CalibrationErrors> calculateTrlOnePortTermsAndFill(int p1, int p2,
                                                                       const CalibrationDataPool& pool,
                                                                       vna::ErrorTerms& terms) noexcept
{
    return runSolver(Q_FUNC_INFO, [&] {
        if (p1 == p2 || p1 < 0 || p2 < 0)
            raise(ThruDataNotMeasured);
        requirePortInTerms(terms, p1);
        requirePortInTerms(terms, p2);
        const int n = pool.pointCount();
        const TwoPortData thru = unwrap(pool.byPorts(p1, p2));
        if (!thru.isBothDirections())
            raise(ThruDataNotMeasured);
        const TwoPortData line = unwrap(pool.linesByPorts(p1, p2));
        if (!line.isBothDirections())
            raise(LineNotMeasured);
        const ClassData reflect1 = unwrap(unwrap(pool.byPort(p1)).reflectClass());
        const ClassData reflect2 = unwrap(unwrap(pool.byPort(p2)).reflectClass());
        std::array<TermList, 6> lists;
        for (TermList& list : lists)
            list.resize(n);
        for (int i = 0; i < n; ++i) {
            const PairPoint point = solvePoint(thru, line, reflect1, reflect2, i);
            lists[0][i] = point.first.ed;
            lists[1][i] = point.first.es;
            lists[2][i] = point.first.er;
            lists[3][i] = point.second.ed;
            lists[4][i] = point.second.es;
            lists[5][i] = point.second.er;
        }
        // Nothing is stored until all points are solved, so a failure at a late point leaves the
        // terms unchanged.
        terms.setEdTerm(p1, std::move(lists[0]));
        terms.setEsTerm(p1, std::move(lists[1]));
        terms.setErTerm(p1, std::move(lists[2]));
        terms.setEdTerm(p2, std::move(lists[3]));
        terms.setEsTerm(p2, std::move(lists[4]));
        terms.setErTerm(p2, std::move(lists[5]));
    });
}

std::expected<vna::ErrorTerms, CalibrationErrors> calculateTRL(int p1, int p2,
                                                               const CalibrationDataPool& pool) noexcept
{
    const std::array<int, 2> ports{p1, p2};
    return calculateMultiportTRL(ports, pool);
}

std::expected<vna::ErrorTerms, CalibrationErrors>
calculateMultiportTRL(std::span<const int> ports, const CalibrationDataPool& pool) noexcept
{
    return runSolver(Q_FUNC_INFO, [&] {
        if (ports.size() < 2 || std::any_of(ports.begin(), ports.end(), [](int p) { return p < 0; }))
            raise(ThruDataNotMeasured);
        vna::ErrorTerms terms(ports, pool.pointCount());
        const int common = ports.front();
        for (const int other : ports.subspan(1)) {
            // Each pair gives the common port's terms again; the last pair's stand.
            unwrap(calculateTrlOnePortTermsAndFill(common, other, pool, terms));
        }
        // This needs its own loop: the last pair above replaces the common port's terms, and
        // two-port terms worked out earlier would not match them.
        for (const int other : ports.subspan(1))
            unwrap(calculateTwoPortTermsAndFill(common, other, pool, terms));
        // For ports 0, 1 and 2 the loops solve 0-1 and 0-2; the pair 1-2 has had no two-port step.
        if (ports.size() > 2) {
            unwrap(calculateAveragedLoadMatchAndFill(ports, terms));
            unwrap(calculateEtSimplifiedAndFill(ports, terms));
        }
        return terms;
    });
}

} // namespace dud::calibration
