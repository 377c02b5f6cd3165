#include <netcalc/calibration/responsecalibrations.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <span>
#include <vector>

#include <netcalc/calibration/errortermarithmetic.h>

#include "solverguard.h"

namespace dud::calibration {

using namespace detail;
using TermList = vna::ErrorTerms::TermList;
using Complex = std::complex<double>;

namespace {
void requireValidPort(int port)
{
    if (port < 0)
        raise(OnePortNotMeasured);
}

// The noise of a difference of two standards' readings over the sweep: what is left when each
// point is foretold from its two neighbours, turning by the local rotation per point that a delay
// gives (the rotation from the products of neighbouring points over four points each side). A
// smooth curve leaves next to nothing; noise leaves six times its variance at each point. The
// median keeps a few rough points from counting. The variance; zero with fewer than three points.
double differenceNoiseVariance(const std::vector<Complex>& difference)
{
    const std::size_t n = difference.size();
    if (n < 3)
        return 0.0;
    constexpr std::size_t window = 4;
    std::vector<Complex> products(n - 1);
    for (std::size_t j = 0; j + 1 < n; ++j)
        products[j] = difference[j + 1] * std::conj(difference[j]);
    // The running sum of the products over [i - window, i + window) around point i.
    Complex turn{};
    std::size_t first = 0, last = 0;
    std::vector<double> left;
    left.reserve(n - 2);
    for (std::size_t i = 1; i + 1 < n; ++i) {
        const std::size_t wantFirst = i > window ? i - window : 0;
        const std::size_t wantLast = std::min(n - 1, i + window);
        for (; last < wantLast; ++last)
            turn += products[last];
        for (; first < wantFirst; ++first)
            turn -= products[first];
        const double size = std::norm(turn);
        const Complex rotation = size > 0.0 ? turn / std::sqrt(size) : Complex(1.0);
        left.push_back(std::norm(difference[i + 1] - 2.0 * rotation * difference[i] +
                                 rotation * rotation * difference[i - 1]));
    }
    const auto middle = left.begin() + std::ptrdiff_t(left.size() / 2);
    std::nth_element(left.begin(), middle, left.end());
    // The median of an exponential spread of mean 6 sigma^2 is 6 sigma^2 ln 2.
    return *middle / (6.0 * std::numbers::ln2);
}

// The least difference in reading that tells two standards apart where the sweep is too short to
// estimate its noise: genuine short, open and load differ by a good part of a unit in reflection,
// standards that measured alike by their noise only.
constexpr double shortSweepFloor = 0.05;

// The longest sweep whose noise is judged from too few points to be trusted alone (three
// curvatures or fewer): its readings are held to the floor as well.
constexpr std::size_t shortSweepPoints = 5;

// Whether the standards of a calibration were told apart: short, open and load, whose terms at a
// point are the Moebius map through the three readings, which needs three distinct points; or the
// two standards of a normalization (open and short, or one of them and a load), whose tracking is
// their difference. Where the noise of a difference of two readings can be estimated (four points
// or more), the two do not determine the terms at a point where they differ by less than three times
// that noise and either by less than a quarter of the largest reading or by less than the floor
// below (genuine standards differ by about their readings' size and by more than the floor; a sweep
// too coarse to follow a long cable makes its curve look like noise, and the second measure keeps
// such standards apart; readings made of a small directivity and a noise as large differ by about
// their own size, and the floor tells them). Over two or three points the noise cannot be estimated,
// and over four or five it is judged from too few points to be sure of it: two readings closer than
// a floor no genuine standards come near do not determine the terms. Readings that are exactly equal
// never do. More than a tenth of the points so (at least one) refuse the solve.
void requireStandardsApart(std::span<const std::vector<Complex>> readings)
{
    const std::size_t n = readings.front().size();
    if (n == 0)
        return;
    const bool noiseJudged = n > 3;
    // Squared magnitudes throughout: the largest reading at each point and over the sweep.
    std::vector<double> scale(n, 0.0);
    double largest = 0.0;
    for (const auto& list : readings)
        for (std::size_t i = 0; i < n; ++i) {
            scale[i] = std::max(scale[i], std::norm(list[i]));
            largest = std::max(largest, scale[i]);
        }
    std::vector<bool> undetermined(n, false);
    std::vector<Complex> difference(n);
    for (std::size_t k = 0; k < readings.size(); ++k)
        for (std::size_t l = k + 1; l < readings.size(); ++l) {
            for (std::size_t i = 0; i < n; ++i)
                difference[i] = readings[k][i] - readings[l][i];
            const double noise =
                noiseJudged ? std::max(differenceNoiseVariance(difference), 1e-26 * largest) : 0.0;
            for (std::size_t i = 0; i < n; ++i) {
                const double apart = std::norm(difference[i]);
                const bool belowFloor = apart < shortSweepFloor * shortSweepFloor;
                const bool alike =
                    (noiseJudged && apart < 9.0 * noise && (apart < scale[i] / 16.0 || belowFloor)) ||
                    (n <= shortSweepPoints && belowFloor);
                if (!(apart > 0.0) || alike)
                    undetermined[i] = true;
            }
        }
    const auto alike = std::count(undetermined.begin(), undetermined.end(), true);
    if (alike > 0 && std::size_t(alike) * 10 >= n)
        raise(StandardsAlike);
}
} // namespace

std::expected<void, CalibrationErrors> calculateFullOnePortAndFill(int port, const CalibrationDataPool& pool,
                                                                   vna::ErrorTerms& terms) noexcept
{
    return runSolver(Q_FUNC_INFO, [&] {
        const int n = pool.pointCount();
        TermList ed(n), er(n), es(n);
        const PortData portData = unwrap(pool.byPort(port));
        const ClassData shorts = unwrap(portData.shortClass());
        const ClassData opens = unwrap(portData.openClass());
        const ClassData loads = unwrap(portData.loadClass());
        requirePortInTerms(terms, port);

        std::vector<CalibrationPair> pairs;
        // The readings of short, open and load where each class has one standard at every point.
        std::array<std::vector<Complex>, 3> readings;
        bool single = true;
        Complex* edOut = ed.data();
        Complex* esOut = es.data();
        Complex* erOut = er.data();
        for (int i = 0; i < n; ++i) {
            const int opensAt = opens.standardsCountAtPoint(i);
            const int shortsAt = shorts.standardsCountAtPoint(i);
            const int loadsAt = loads.standardsCountAtPoint(i);
            ReflectionTerm term;
            if (opensAt > 1 || shortsAt > 1 || loadsAt > 1) {
                single = false;
                pairs.clear();
                for (const ClassData* cls : {&shorts, &opens, &loads}) {
                    for (int k = 0; k < cls->standardsCount(); ++k) {
                        if (!cls->isMeasuredAt(i, k))
                            continue;
                        const auto actual = unwrap(cls->actualWithStandard(i, k));
                        const auto measured = unwrap(cls->measuredWithStandard(i, k));
                        pairs.push_back({measured, actual});
                    }
                }
                term = unwrap(calculateOnePortTerms(pairs));
            } else {
                const auto ms = unwrap(shorts.measured(i));
                const auto mo = unwrap(opens.measured(i));
                const auto ml = unwrap(loads.measured(i));
                const auto as = unwrap(shorts.actual(i));
                const auto ao = unwrap(opens.actual(i));
                const auto al = unwrap(loads.actual(i));
                if (single) {
                    readings[0].push_back(ms);
                    readings[1].push_back(mo);
                    readings[2].push_back(ml);
                }
                term = calculateOnePortTerms(ms, mo, ml, as, ao, al);
            }
            if (!vna::isFinite(term.ed) || !vna::isFinite(term.es) || !vna::isFinite(term.er)) {
                // Two readings that are one and the same make the terms divide by zero.
                if (single &&
                    (readings[0].back() == readings[1].back() || readings[1].back() == readings[2].back() ||
                     readings[0].back() == readings[2].back()))
                    raise(StandardsAlike);
                raise(DivisionByZero);
            }
            edOut[i] = term.ed;
            esOut[i] = term.es;
            erOut[i] = term.er;
        }
        if (single)
            requireStandardsApart(readings);
        terms.setEdTerm(port, std::move(ed));
        terms.setErTerm(port, std::move(er));
        terms.setEsTerm(port, std::move(es));
    });
}

std::expected<vna::ErrorTerms, CalibrationErrors>
calculateReflectionNormalization(int port, const CalibrationDataPool& pool,
                                 ReflectionNormalizationType type) noexcept
{
    return runSolver(Q_FUNC_INFO, [&] {
        requireValidPort(port);
        const int n = pool.pointCount();
        const PortData portData = unwrap(pool.byPort(port));
        const std::array<int, 1> ports{port};
        vna::ErrorTerms terms(ports, n);
        TermList er(n);

        // The readings of the two standards, which must differ by more than their noise.
        std::array<std::vector<Complex>, 2> readings;
        if (type == OpenShort) {
            const ClassData shorts = unwrap(portData.shortClass());
            const ClassData opens = unwrap(portData.openClass());
            for (int i = 0; i < n; ++i) {
                const auto mo = unwrap(opens.measured(i));
                const auto ms = unwrap(shorts.measured(i));
                readings[0].push_back(mo);
                readings[1].push_back(ms);
                const auto nOpen = calculateResponseNormalization(mo, unwrap(opens.actual(i)));
                const auto nShort = calculateResponseNormalization(ms, unwrap(shorts.actual(i)));
                er[i] = (nOpen + nShort) * 0.5;
                requireFinite(er[i]);
            }
            requireStandardsApart(readings);
            terms.setErTerm(port, std::move(er));
            return terms;
        }

        const ClassData standard = unwrap(type == Open ? portData.openClass() : portData.shortClass());
        if (portData.containsLoad()) {
            const ClassData loads = unwrap(portData.loadClass());
            TermList ed(n);
            for (int i = 0; i < n; ++i) {
                const auto m = unwrap(standard.measured(i));
                const auto ml = unwrap(loads.measured(i));
                readings[0].push_back(m);
                readings[1].push_back(ml);
                const auto [d, r] =
                    calculateResponseNormalization(m, unwrap(standard.actual(i)), ml, unwrap(loads.actual(i)));
                requireFinite(d, r);
                ed[i] = d;
                er[i] = r;
            }
            requireStandardsApart(readings);
            terms.setEdTerm(port, std::move(ed));
        } else {
            for (int i = 0; i < n; ++i) {
                er[i] =
                    calculateResponseNormalization(unwrap(standard.measured(i)), unwrap(standard.actual(i)));
                requireFinite(er[i]);
            }
            terms.setEdTerm(port, TermList{}); // no directivity without a load
        }
        terms.setErTerm(port, std::move(er));
        return terms;
    });
}

std::expected<vna::ErrorTerms, CalibrationErrors>
calculateTransmissionNormalization(int receiving, int source, const CalibrationDataPool& pool) noexcept
{
    return runSolver(Q_FUNC_INFO, [&] {
        requireValidPort(receiving);
        requireValidPort(source);
        const int n = pool.pointCount();
        const TwoPortData thru = unwrap(pool.byPorts(source, receiving));
        if (!thru.hasForward() || receiving == source)
            raise(ThruNotMeasured);
        const std::array<int, 2> ports{receiving, source};
        vna::ErrorTerms terms(ports, n);
        TermList et(n);
        for (int i = 0; i < n; ++i) {
            const auto actual = unwrap(thru.actual(i));
            const auto measured = unwrap(thru.measuredS(i));
            et[i] = calculateTransmissionNormalization(measured.s21, actual.s21);
            requireFinite(et[i]);
        }
        terms.setEtTerm(receiving, source, std::move(et));
        return terms;
    });
}

std::expected<vna::ErrorTerms, CalibrationErrors>
calculateEnhancedResponse(int source, std::span<const int> receiving,
                          const CalibrationDataPool& pool) noexcept
{
    return runSolver(Q_FUNC_INFO, [&] {
        requireValidPort(source);
        std::vector<int> ports(receiving.begin(), receiving.end());
        for (const int port : ports)
            requireValidPort(port);
        ports.push_back(source);
        const int n = pool.pointCount();
        vna::ErrorTerms terms(ports, n);
        unwrap(calculateFullOnePortAndFill(source, pool, terms));

        for (const int b : receiving) {
            if (b == source)
                continue; // the source's own reflection terms are already solved
            const TwoPortData thru = unwrap(pool.byPorts(source, b));
            if (!thru.hasForward())
                raise(ThruNotMeasured);
            TermList et(n);
            for (int i = 0; i < n; ++i) {
                const auto actual = unwrap(thru.actual(i));
                const auto measured = unwrap(thru.measuredS(i));
                const auto [ex, t] = calculateTransmissionNormalization(
                    measured.s11, measured.s21, actual.s21, 0.0, reflectionTermAt(terms, source, i));
                requireFinite(t);
                et[i] = t;
            }
            terms.setEtTerm(b, source, std::move(et));
        }
        return terms;
    });
}

} // namespace dud::calibration
