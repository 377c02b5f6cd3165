#include <netcalc/calibration/unknownthrucalibration.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

#include <dud/utils/phase.h>
#include <netcalc/calibration/errortermarithmetic.h>
#include <netcalc/calibration/responsecalibrations.h>
#include <netcalc/math/fuzzy.h>

#include "solverguard.h"

namespace dud::calibration {

using namespace detail;
using TermList = vna::ErrorTerms::TermList;

namespace {

// The phase of a line, coaxial or waveguide above its cutoff fc, is -2 pi tau sqrt(f^2 - fc^2): its
// square is a straight line over f^2 with a cutoff 0 <= fc < f0. The continuous phase psi is
// the true one but for a multiple m of a half turn; among the m within reach, the one whose
// (psi + m pi)^2 lies closest to such a line. An even m keeps the roots, an odd one turns them,
// so the best misfit of the other parity tells how clearly the line decides. Empty with fewer
// than three points or where no m fits a line of a cutoff below the sweep.
struct DispersiveFit
{
    int offset;               // m
    double cutoffSquared;     // fc^2 / f0^2
    double residual;          // rms misfit of that line, relative to the mean square phase
    double oppositeResidual;  // the best misfit of an m of the other parity; infinite when none fits
};

std::optional<DispersiveFit> fitDispersiveLine(const std::vector<double>& phase, const std::vector<double>& f)
{
    const std::size_t n = phase.size();
    if (n < 3 || !(f.back() > f.front()) || !(f.front() > 0.0))
        return std::nullopt;
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = (f[i] / f.back()) * (f[i] / f.back());
    double meanX = 0.0;
    for (const double v : x)
        meanX += v;
    meanX /= double(n);
    double sxx = 0.0;
    for (const double v : x)
        sxx += (v - meanX) * (v - meanX);
    if (!(sxx > 0.0))
        return std::nullopt;
    // A line's phase at the first point lies between zero (just above cutoff) and the value a
    // dispersion-free line of the same phase change gives; a half turn more either way is tried.
    constexpr double pi = std::numbers::pi;
    const double change = phase.back() - phase.front();
    const double straight = change * f.front() / (f.back() - f.front());
    const double low = std::min(0.0, straight) - pi, high = std::max(0.0, straight) + pi;
    const int first = int(std::ceil((low - phase.front()) / pi));
    const int last = int(std::floor((high - phase.front()) / pi));
    std::optional<DispersiveFit> best;
    double bestOfParity[2] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
    std::vector<double> y(n);
    for (int m = first; m <= last; ++m) {
        double meanY = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            y[i] = (phase[i] + m * pi) * (phase[i] + m * pi);
            meanY += y[i];
        }
        meanY /= double(n);
        double sxy = 0.0;
        for (std::size_t i = 0; i < n; ++i)
            sxy += (x[i] - meanX) * (y[i] - meanY);
        const double slope = sxy / sxx;
        const double intercept = meanY - slope * meanX;
        if (!(slope > 0.0) || !(meanY > 0.0))
            continue;
        const double cutoffSquared = -intercept / slope;
        if (cutoffSquared < -0.25 * x.front() || cutoffSquared >= x.front())
            continue;
        double residual = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const double e = intercept + slope * x[i] - y[i];
            residual += e * e;
        }
        residual = std::sqrt(residual / double(n)) / meanY;
        double& ofParity = bestOfParity[m % 2 != 0 ? 1 : 0];
        ofParity = std::min(ofParity, residual);
        if (!best || residual < best->residual)
            best = DispersiveFit{m, cutoffSquared / x.front(), residual, 0.0};
    }
    if (best)
        best->oppositeResidual = bestOfParity[best->offset % 2 != 0 ? 0 : 1];
    return best;
}

} // namespace

std::expected<vna::ErrorTerms, CalibrationErrors> calculateSOLR(std::span<const int> ports,
                                                                const CalibrationDataPool& pool) noexcept
{
    return runSolver(Q_FUNC_INFO, [&] {
        if (ports.empty() || std::any_of(ports.begin(), ports.end(), [](int p) { return p < 0; }))
            raise(OnePortNotMeasured);
        vna::ErrorTerms terms(ports, pool.pointCount());
        for (const int port : ports)
            unwrap(calculateFullOnePortAndFill(port, pool, terms));
        for (std::size_t k = 0; k + 1 < ports.size(); ++k)
            unwrap(solveUnknownThru(ports[k], ports[k + 1], pool, terms));
        return terms;
    });
}

QList<std::complex<double>> unknownThruTransmissionRoot(const QList<std::complex<double>>& ed,
                                                        const QList<std::complex<double>>& er,
                                                        const QList<std::complex<double>>& es,
                                                        const QList<std::complex<double>>& x,
                                                        const QList<std::complex<double>>& y)
{
    const qsizetype n = std::min({ed.size(), er.size(), es.size(), x.size(), y.size()});
    QList<std::complex<double>> roots(n);
    for (qsizetype i = 0; i < n; ++i) {
        const std::complex<double> z = 1.0 - es[i] * (ed[i] - x[i]) / er[i];
        roots[i] = std::sqrt(y[i] * z * z / er[i]);
    }
    return roots;
}

void makeRootsContinuous(QList<std::complex<double>>& roots)
{
    if (roots.isEmpty())
        return;
    double previousArgument = std::arg(roots[0]);
    double phase = 2.0 * previousArgument;
    for (qsizetype i = 0; i < roots.size(); ++i) {
        const double argument = std::arg(roots[i]);
        if (i > 0)
            phase += utils::normalizeRadianPhase(2.0 * argument - 2.0 * previousArgument);
        previousArgument = argument;
        roots[i] = std::polar(std::abs(roots[i]), phase / 2.0);
    }
}

std::expected<void, CalibrationErrors> chooseFirstRootFromPhaseSlope(QList<std::complex<double>>& roots,
                                                                     const vna::IFrequencyPoints& frequencies)
{
    constexpr double pi = std::numbers::pi;
    const int n = int(std::min<qsizetype>(roots.size(), frequencies.size()));
    if (n < 2)
        return {};
    // The continuous roots' phase, unwrapped, over frequency.
    std::vector<double> phases(static_cast<std::size_t>(n)), f(static_cast<std::size_t>(n));
    double phase = std::arg(roots[0]);
    for (int i = 0; i < n; ++i) {
        if (i > 0)
            phase += utils::normalizeRadianPhase(std::arg(roots[i]) - std::arg(roots[i - 1]));
        phases[std::size_t(i)] = phase;
        f[std::size_t(i)] = frequencies.at(i);
    }
    if (vna::fuzzyCompare(f.front(), f.back()))
        return {};
    const auto turn = [&] {
        for (auto& root : roots)
            root = -root;
    };
    // The least-squares line of the phase over frequency; a thru's transmission has no phase at
    // zero frequency (a coaxial line) or at its cutoff (a waveguide line), so the fitted delay
    // predicts the phase at the first point of a coaxial line, and that of a waveguide line lies
    // between zero and the prediction (the slope of sqrt(f^2 - fc^2) is at least 1 everywhere).
    double sumF = 0.0, sumPhi = 0.0, sumFPhi = 0.0, sumFF = 0.0;
    for (int i = 0; i < n; ++i) {
        sumF += f[std::size_t(i)];
        sumPhi += phases[std::size_t(i)];
        sumFPhi += f[std::size_t(i)] * phases[std::size_t(i)];
        sumFF += f[std::size_t(i)] * f[std::size_t(i)];
    }
    const double spread = double(n) * sumFF - sumF * sumF;
    const double predicted = spread > 0.0 ? (double(n) * sumFPhi - sumF * sumPhi) / spread * f.front() : 0.0;
    if (!std::isfinite(predicted))
        return std::unexpected(ThruSignAmbiguous);
    // Well within a quarter turn of zero, the first point's phase is that of the principal
    // root for either kind of line.
    if (std::abs(predicted) <= 0.4 * pi)
        return {};
    // Otherwise the half turns of the line (coaxial or waveguide) that fits the phase best
    // decide, when every line of the other choice misfits clearly more: by more than 25 times
    // the best line's own misfit per point over the sweep (noise and ripple alike would make
    // the two fit alike), or beyond what rounding leaves.
    const auto fit = fitDispersiveLine(phases, f);
    if (!fit) {
        // Two points show no line's bend: either choice fits some line.
        if (n < 3)
            return std::unexpected(ThruSignAmbiguous);
        // No line of a cutoff below the sweep fits (a coaxial line from near zero frequency,
        // where the fitted cutoff strays past the first point's): the root nearer the predicted
        // phase, when the two lie clearly apart from it.
        const double first = std::arg(roots[0]);
        const double keptDistance = std::abs(utils::normalizeRadianPhase(first - predicted));
        const double turnedDistance = std::abs(utils::normalizeRadianPhase(first + pi - predicted));
        if (std::abs(keptDistance - turnedDistance) <= pi / 8.0)
            return std::unexpected(ThruSignAmbiguous);
        if (keptDistance > turnedDistance)
            turn();
        return {};
    }
    constexpr double roundingFloor = 1e-9, clearExcess = 25.0;
    const double misfit = std::max(fit->residual, roundingFloor);
    const double excess =
        double(n - 2) * (fit->oppositeResidual * fit->oppositeResidual - misfit * misfit) / (misfit * misfit);
    if (!(excess > clearExcess))
        return std::unexpected(ThruSignAmbiguous);
    const bool fitTurns = fit->offset % 2 != 0;
    if (fitTurns)
        turn();
    return {};
}

std::expected<void, CalibrationErrors> solveUnknownThru(int a, int b, const CalibrationDataPool& pool,
                                                        vna::ErrorTerms& terms) noexcept
{
    return runSolver(Q_FUNC_INFO, [&] {
        const int n = pool.pointCount();
        TermList x(n), y(n);
        const TwoPortData thru = unwrap(pool.byPorts(a, b));
        if (a == b)
            raise(ThruDataNotMeasured);
        requirePortInTerms(terms, a);
        requirePortInTerms(terms, b);
        const vna::ScatteringPoint2d idealThru{0.0, 1.0, 1.0, 0.0};
        for (int i = 0; i < n; ++i) {
            const auto corrected = unwrap(thru.switchCorrection(i));
            requireOnePortTerms(terms, a, n);
            const ReflectionTerm seen =
                unwrap(calculateMissingOnePortTerm(corrected, idealThru, reflectionTermAt(terms, a, i)));
            x[i] = seen.ed;
            y[i] = seen.er;
        }
        requireOnePortTerms(terms, b, n);
        QList<std::complex<double>> roots =
            unknownThruTransmissionRoot(terms.ed(b), terms.er(b), terms.es(b), x, y);
        makeRootsContinuous(roots);
        unwrap(chooseFirstRootFromPhaseSlope(roots, pool.frequencies()));

        TermList etBA(n), elBA(n), etAB(n), elAB(n);
        for (int i = 0; i < n; ++i) {
            const ReflectionTerm termA = reflectionTermAt(terms, a, i);
            const ReflectionTerm termB = reflectionTermAt(terms, b, i);
            const auto corrected = unwrap(thru.switchCorrection(i));
            const auto measured = unwrap(thru.measuredS(i));
            const auto reference = unwrap(thru.measuredR(i));
            const auto [forward, reverse] =
                calculateUnknownThruTerms(termA, termB, reference, measured, corrected, roots[i]);
            requireFinite(forward);
            requireFinite(reverse);
            etBA[i] = forward.et;
            elBA[i] = forward.el;
            etAB[i] = reverse.et;
            elAB[i] = reverse.el;
        }
        terms.setEtTerm(b, a, std::move(etBA));
        terms.setElTerm(b, a, std::move(elBA));
        terms.setEtTerm(a, b, std::move(etAB));
        terms.setElTerm(a, b, std::move(elAB));
    });
}

} // namespace dud::calibration
