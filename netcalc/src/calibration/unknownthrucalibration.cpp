#include <netcalc/calibration/unknownthrucalibration.h>

#include <cmath>
#include <numbers>

#include <dud/utils/phase.h>
#include <netcalc/calibration/errortermarithmetic.h>
#include <netcalc/calibration/responsecalibrations.h>
#include <netcalc/math/fuzzy.h>

#include "solverguard.h"

namespace dud::calibration {

using namespace detail;
using TermList = vna::ErrorTerms::TermList;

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
    // The continuous roots' phase, unwrapped, and its least-squares line over frequency.
    double phase = std::arg(roots[0]);
    double sumF = 0.0, sumPhi = 0.0, sumFPhi = 0.0, sumFF = 0.0;
    for (int i = 0; i < n; ++i) {
        if (i > 0)
            phase += utils::normalizeRadianPhase(std::arg(roots[i]) - std::arg(roots[i - 1]));
        const double f = frequencies.at(i);
        sumF += f;
        sumPhi += phase;
        sumFPhi += f * phase;
        sumFF += f * f;
    }
    const double spread = double(n) * sumFF - sumF * sumF;
    if (!(spread > 0.0) || vna::fuzzyCompare(frequencies.at(0), frequencies.at(n - 1)))
        return;
    const double slope = (double(n) * sumFPhi - sumF * sumPhi) / spread;
    // A thru's transmission has no phase at zero frequency: the fitted delay predicts the phase
    // at the first point. Within a quarter turn of zero the principal root stands.
    const double predicted = slope * frequencies.at(0);
    if (!std::isfinite(predicted) || std::abs(predicted) <= std::numbers::pi / 2.0)
        return;
    const double first = std::arg(roots[0]);
    if (std::abs(utils::normalizeRadianPhase(first - predicted)) >
        std::abs(utils::normalizeRadianPhase(first + std::numbers::pi - predicted)))
        for (auto& root : roots)
            root = -root;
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
