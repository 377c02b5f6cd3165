/*
 * Works out the scattering parameters of an adapter from short, open and load readings taken
 * through it, and moves a port's error terms to the adapter's far side. Each public function runs
 * adapterForER or adapterForFN inside runSolver; both call characterizeAdapter first and then
 * cascade the adapter into the transmission and one-port terms. The readings yield only the
 * product of the two transmissions, so the adapter is taken as reciprocal and the sign of the root
 * is chosen separately. That sign reaches the transmission terms but cancels in the one-port
 * terms.
 */
#include <netcalc/calibration/adapterremoval.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include <dud/utils/phase.h>
#include <netcalc/calibration/errortermarithmetic.h>
#include <netcalc/calibration/unknownthrucalibration.h>
#include <netcalc/math/fuzzy.h>

#include "solverguard.h"

namespace dud::calibration {

using namespace detail;
using Complex = std::complex<double>;
using TermList = vna::ErrorTerms::TermList;

namespace {

struct SignChoice
{
    // Seconds; zero takes the sign from the fitted phase line instead.
    double delay;
    // Hertz; zero means a line without dispersion.
    double cutoffFrequency;
};

// Measured value corrected with one-port terms; a zero denominator leaves it unchanged.
Complex correctOnePort(Complex m, const ReflectionTerm& term)
{
    // Solves m = ed + er*a / (1 - es*a) for a. With ed = 0.1, er = 0.9, es = 0.1 and m = 1.1 the
    // denominator is 0.9 + 0.1 * 1.0 = 1.0, so a = 1.0.
    const Complex den = term.er + term.es * (m - term.ed);
    if (vna::isNearZero(den))
        return m;
    return (m - term.ed) / den;
}

// The sign of each transmission value from an expected delay, or from the line through the
// unwrapped phase when the delay is zero. False when the cutoff lies above the sweep.
bool chooseAdapterTransmissionSign(TermList& s21, const vna::IFrequencyPoints& frequencies, double delay,
                                   double cutoff)
{
    const int n = int(s21.size());
    if (n == 0)
        return true;
    // Testing the first point covers the sweep when frequencies ascend; below the cutoff the
    // square root taken next would have a negative argument.
    if (cutoff > frequencies.at(0))
        return false;
    // Factor on the phase of a waveguide, 1 without a cutoff. At twice the cutoff it is sqrt(1 -
    // 0.25) = 0.866.
    std::vector<double> dispersion(n, 1.0);
    if (cutoff != 0.0)
        for (int i = 0; i < n; ++i)
            dispersion[i] = std::sqrt(1.0 - (cutoff / frequencies.at(i)) * (cutoff / frequencies.at(i)));

    constexpr double pi = std::numbers::pi;
    if (delay != 0.0) {
        for (int i = 0; i < n; ++i) {
            const double expected = -2.0 * pi * frequencies.at(i) * delay * dispersion[i];
            const double phase = std::arg(s21[i]);
            // Negation turns the phase by pi, so the root or its negative is kept, whichever lies
            // nearer the expected phase. For 0.1 ns at 1 GHz that is -36 degrees; a root at 144
            // degrees is 180 away and gets negated.
            if (std::abs(utils::normalizePhase(expected - phase, 2.0 * pi)) >
                std::abs(utils::normalizePhase(expected - phase + pi, 2.0 * pi)))
                s21[i] = -s21[i];
        }
        return true;
    }
    // The fit needs two distinct frequencies, otherwise its denominator vanishes; the roots then
    // stay as they came.
    if (n < 2 || vna::fuzzyCompare(frequencies.at(0), frequencies.at(n - 1)))
        return true;

    std::vector<double> phases(n);
    phases[0] = std::arg(s21[0]);
    // Steps are reduced modulo pi, not 2 pi, so an arbitrary sign flip between neighbours drops
    // out: from 170 to -20 degrees the step of -190 counts as -10, giving 160. This holds while
    // the true phase moves less than a quarter turn per point.
    for (int i = 1; i < n; ++i)
        phases[i] = phases[i - 1] + utils::normalizePhase(std::arg(s21[i]) - std::arg(s21[i - 1]), pi);
    // The phase of a line of delay tau is -2 pi tau f g: a straight line over f g whose intercept
    // is the phase at zero delay. (Dividing the phase by g instead would turn the unwrap's
    // multiple of pi into an error that changes with frequency.)
    double sumF = 0.0, sumPhi = 0.0, sumFPhi = 0.0, sumFF = 0.0;
    for (int i = 0; i < n; ++i) {
        const double f = frequencies.at(i) * dispersion[i];
        const double phi = phases[i];
        sumF += f;
        sumPhi += phi;
        sumFPhi += f * phi;
        sumFF += f * f;
    }
    const double slope = (sumPhi * sumF - n * sumFPhi) / (sumF * sumF - n * sumFF);
    const double intercept = (sumPhi - slope * sumF) / n;
    const double theta = utils::normalizePhase(intercept, 2.0 * pi);
    // A line of no length has phase zero, so an intercept nearer pi means the whole chain started
    // on the wrong root. An intercept of 170 degrees therefore adds 180 to every point.
    const double offset = std::abs(theta) < pi / 2.0 ? 0.0 : pi;
    for (int i = 0; i < n; ++i)
        s21[i] = std::polar(std::abs(s21[i]), phases[i] + offset);
    return true;
}

// Treats the adapter as the error box of a second one-port calibration. Readings corrected with
// the port's own terms go in, and the solved ed, es and er are the adapter's s11, s22 and s21 *
// s12. The terms must have as many points as the pool.
AdapterScatteringParams characterizeAdapter(int port, const vna::ErrorTerms& terms,
                                            const CalibrationDataPool& pool, std::optional<SignChoice> sign)
{
    const int n = pool.pointCount();
    AdapterScatteringParams adapter{TermList(n), TermList(n), TermList(n), TermList(n)};
    const PortData portData = unwrap(pool.byPort(port));
    const ClassData shorts = unwrap(portData.shortClass());
    const ClassData opens = unwrap(portData.openClass());
    const ClassData loads = unwrap(portData.loadClass());
    if (terms.length() != n)
        raise(MissingTerms);
    requirePortInTerms(terms, port);
    requireOnePortTerms(terms, port, n);
    for (int i = 0; i < n; ++i) {
        const ReflectionTerm near = reflectionTermAt(terms, port, i);
        const Complex cs = correctOnePort(unwrap(shorts.measured(i)), near);
        const Complex co = correctOnePort(unwrap(opens.measured(i)), near);
        const Complex cl = correctOnePort(unwrap(loads.measured(i)), near);
        const ReflectionTerm far = calculateOnePortTerms(cs, co, cl, unwrap(shorts.actual(i)),
                                                         unwrap(opens.actual(i)), unwrap(loads.actual(i)));
        requireFinite(far);
        adapter.s11[i] = far.ed;
        adapter.s22[i] = far.es;
        // std::sqrt returns the root with the non-negative real part, so the sign may jump between
        // points until it is settled after the loop.
        adapter.s21[i] = std::sqrt(far.er);
    }
    if (!sign)
        makeRootsContinuous(adapter.s21);
    else if (!chooseAdapterTransmissionSign(adapter.s21, pool.frequencies(), sign->delay,
                                            sign->cutoffFrequency))
        raise(InternalMathFault);
    // Copied only once the sign is settled, so both directions agree and their product stays er.
    adapter.s12 = adapter.s21;
    return adapter;
}

// Raises on a near-zero value, which would otherwise put huge or infinite numbers into the new
// terms.
Complex checkedDenominator(Complex value)
{
    if (vna::isNearZero(value))
        raise(DivisionByZero);
    return value;
}

// The adapted port's one-port terms seen through the adapter.
void cascadeAdapterOnePortTerms(int port, const vna::ErrorTerms& terms,
                                const AdapterScatteringParams& adapter, vna::ErrorTerms& result)
{
    const int n = terms.length();
    TermList ed(n), er(n), es(n);
    for (int i = 0; i < n; ++i) {
        const ReflectionTerm term = reflectionTermAt(terms, port, i);
        // Accounts for the wave bouncing between the adapter and the port's source match. With ed
        // = 0, er = 1, es = 0.2, s11 = s22 = 0.1 and s21 * s12 = 0.81, d is 0.98 and the new terms
        // are ed = 0.102, er = 0.843, es = 0.265.
        const Complex d = checkedDenominator(1.0 - adapter.s11[i] * term.es);
        const Complex transmission = adapter.s21[i] * adapter.s12[i];
        ed[i] = term.ed + adapter.s11[i] * term.er / d;
        // d enters squared because the wave meets this mismatch on the way out and again on the
        // way back.
        er[i] = term.er * transmission / (d * d);
        es[i] = adapter.s22[i] + term.es * transmission / d;
    }
    result.setEdTerm(port, std::move(ed));
    result.setErTerm(port, std::move(er));
    result.setEsTerm(port, std::move(es));
}

// Lets the loops index up to terms.length(); a longer list passes.
void requirePairTerm(const vna::ErrorTerms& terms, bool present, const TermList& list)
{
    if (!present || list.size() < terms.length())
        raise(MissingTerms);
}

// Fills a new set of terms instead of a copy: the adapted port's one-port terms and, for each
// other listed port b, the (b, port) transmission and isolation.
std::pair<vna::ErrorTerms, AdapterScatteringParams> adapterForER(int port, std::span<const int> ports,
                                                                 const vna::ErrorTerms& terms,
                                                                 const CalibrationDataPool& pool,
                                                                 std::optional<SignChoice> sign)
{
    if (ports.size() < 2)
        raise(AdapterNeedsTwoPorts);
    if (std::find(ports.begin(), ports.end(), port) == ports.end())
        raise(AdaptedPortNotInList);
    AdapterScatteringParams adapter = characterizeAdapter(port, terms, pool, sign);
    const int n = terms.length();
    vna::ErrorTerms result(terms.portCount(), n);
    for (const int b : ports) {
        if (b == port)
            continue;
        requirePortInTerms(terms, b);
        requirePairTerm(terms, terms.hasEtTerm(b, port), terms.et(b, port));
        const TermList& et = terms.et(b, port);
        // Present at every point, because characterizeAdapter has already required this port's
        // one-port terms.
        const TermList& es = terms.es(port);
        TermList adapted(n);
        for (int i = 0; i < n; ++i)
            adapted[i] = et[i] * adapter.s21[i] / checkedDenominator(1.0 - adapter.s11[i] * es[i]);
        result.setEtTerm(b, port, std::move(adapted));
    }
    cascadeAdapterOnePortTerms(port, terms, adapter, result);
    // Isolation does not pass through the adapter's correction and is carried over unchanged where
    // it exists.
    for (const int b : ports)
        if (b != port && terms.hasExTerm(b, port))
            result.setExTerm(b, port, terms.ex(b, port));
    return {std::move(result), std::move(adapter)};
}

// Starts from a copy, so terms between two other ports are kept. A single listed port is accepted,
// and then only its one-port terms change.
std::pair<vna::ErrorTerms, AdapterScatteringParams> adapterForFN(int port, std::span<const int> ports,
                                                                 const vna::ErrorTerms& terms,
                                                                 const CalibrationDataPool& pool,
                                                                 std::optional<SignChoice> sign)
{
    if (std::find(ports.begin(), ports.end(), port) == ports.end())
        raise(AdaptedPortNotInList);
    AdapterScatteringParams adapter = characterizeAdapter(port, terms, pool, sign);
    const int n = terms.length();
    vna::ErrorTerms result = terms;
    if (ports.size() > 1) {
        for (const int c : ports) {
            if (c == port)
                continue;
            requirePortInTerms(terms, c);
            requirePairTerm(terms, terms.hasElTerm(port, c), terms.el(port, c));
            requirePairTerm(terms, terms.hasEtTerm(port, c), terms.et(port, c));
            requirePairTerm(terms, terms.hasEtTerm(c, port), terms.et(c, port));
            const TermList& es = terms.es(port);
            const TermList& elPC = terms.el(port, c);
            const TermList& etPC = terms.et(port, c);
            const TermList& etCP = terms.et(c, port);
            TermList newEtPC(n), newElPC(n), newEtCP(n);
            for (int i = 0; i < n; ++i) {
                // The adapter faces the port's load match while c drives and its source match
                // while the port drives, hence two denominators.
                const Complex d1 = checkedDenominator(1.0 - adapter.s11[i] * elPC[i]);
                const Complex d2 = checkedDenominator(1.0 - adapter.s11[i] * es[i]);
                // s21 serves this inward direction too, since s12 equals it.
                newEtPC[i] = adapter.s21[i] * etPC[i] / d1;
                newElPC[i] = adapter.s22[i] + adapter.s21[i] * adapter.s12[i] * elPC[i] / d1;
                newEtCP[i] = etCP[i] * adapter.s21[i] / d2;
            }
            result.setEtTerm(port, c, std::move(newEtPC));
            result.setElTerm(port, c, std::move(newElPC));
            result.setEtTerm(c, port, std::move(newEtCP));
        }
    }
    cascadeAdapterOnePortTerms(port, terms, adapter, result);
    return {std::move(result), std::move(adapter)};
}

} // namespace

AdapterResult calculateAdapterRemovalInsertForER(int adaptedPort, std::span<const int> ports,
                                                 const vna::ErrorTerms& terms,
                                                 const CalibrationDataPool& pool) noexcept
{
    // An exception leaving a noexcept function would end the program, so all the work happens
    // inside runSolver.
    return runSolver(Q_FUNC_INFO,
                     [&] { return adapterForER(adaptedPort, ports, terms, pool, std::nullopt); });
}

AdapterResult calculateAdapterRemovalInsertForER(int adaptedPort, std::span<const int> ports,
                                                 const vna::ErrorTerms& terms,
                                                 const CalibrationDataPool& pool, double delay,
                                                 double cutoffFrequency) noexcept
{
    return runSolver(Q_FUNC_INFO, [&] {
        // Passing a delay of zero differs from the overload without one: it selects the phase-line
        // fit, not makeRootsContinuous.
        return adapterForER(adaptedPort, ports, terms, pool, SignChoice{delay, cutoffFrequency});
    });
}

AdapterResult calculateAdapterRemovalInsertForFN(int adaptedPort, std::span<const int> ports,
                                                 const vna::ErrorTerms& terms,
                                                 const CalibrationDataPool& pool) noexcept
{
    return runSolver(Q_FUNC_INFO,
                     [&] { return adapterForFN(adaptedPort, ports, terms, pool, std::nullopt); });
}

AdapterResult calculateAdapterRemovalInsertForFN(int adaptedPort, std::span<const int> ports,
                                                 const vna::ErrorTerms& terms,
                                                 const CalibrationDataPool& pool, double delay,
                                                 double cutoffFrequency) noexcept
{
    return runSolver(Q_FUNC_INFO, [&] {
        return adapterForFN(adaptedPort, ports, terms, pool, SignChoice{delay, cutoffFrequency});
    });
}

} // namespace dud::calibration
