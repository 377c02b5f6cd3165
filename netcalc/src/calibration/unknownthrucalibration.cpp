#include <netcalc/calibration/unknownthrucalibration.h>

#include <cmath>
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
// (psi + m pi)^2 lies closest to such a line. Empty with fewer than three points or where no m
// fits a line of a cutoff below the sweep.
struct DispersiveFit
{
    int offset;           // m
    double cutoffSquared; // fc^2 / f0^2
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
    double bestResidual = 0.0;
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
        if (!best || residual < bestResidual) {
            best = DispersiveFit{m, cutoffSquared / x.front()};
            bestResidual = residual;
        }
    }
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

void chooseFirstRootFromPhaseSlope(QList<std::complex<double>>& roots,
                                   const vna::IFrequencyPoints& frequencies)
{
    const int n = int(std::min<qsizetype>(roots.size(), frequencies.size()));
    if (n < 2)
        return;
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
        return;
    const auto turn = [&] {
        for (auto& root : roots)
            root = -root;
    };
    // A waveguide thru: the phase follows a line with its cutoff clearly inside the lower part of
    // the sweep (above 0.6 of the first frequency), where a straight-line delay would misplace
    // the first point's phase; the fitted half turns decide.
    if (const auto fit = fitDispersiveLine(phases, f); fit && fit->cutoffSquared > 0.36) {
        if (fit->offset % 2 != 0)
            turn();
        return;
    }
    // A coaxial thru: the least-squares line of the phase over frequency; the thru's transmission
    // has no phase at zero frequency, so the fitted delay predicts the phase at the first point.
    double sumF = 0.0, sumPhi = 0.0, sumFPhi = 0.0, sumFF = 0.0;
    for (int i = 0; i < n; ++i) {
        sumF += f[std::size_t(i)];
        sumPhi += phases[std::size_t(i)];
        sumFPhi += f[std::size_t(i)] * phases[std::size_t(i)];
        sumFF += f[std::size_t(i)] * f[std::size_t(i)];
    }
    const double spread = double(n) * sumFF - sumF * sumF;
    if (!(spread > 0.0))
        return;
    const double slope = (double(n) * sumFPhi - sumF * sumPhi) / spread;
    // Within a quarter turn of zero the principal root stands.
    const double predicted = slope * f.front();
    if (!std::isfinite(predicted) || std::abs(predicted) <= std::numbers::pi / 2.0)
        return;
    const double first = std::arg(roots[0]);
    if (std::abs(utils::normalizeRadianPhase(first - predicted)) >
        std::abs(utils::normalizeRadianPhase(first + std::numbers::pi - predicted)))
        turn();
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
        chooseFirstRootFromPhaseSlope(roots, pool.frequencies());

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
