/*
 * Calibrates ports joined by thrus whose properties need not be known in advance, given a one-port
 * calibration of each port. The one-port terms come first, because solveUnknownThru reads them for
 * both ends of a pair. It finds a transmission root per point and smooths its phase, then corrects
 * the thru's reading with both boxes so that ThruSignRule can settle the sign that a square root
 * leaves open. With the sign known, the Et and El terms of both directions are stored.
 */
#include <netcalc/calibration/unknownthrucalibration.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include <dud/utils/phase.h>
#include <netcalc/calibration/errortermarithmetic.h>
#include <netcalc/calibration/responsecalibrations.h>
#include <netcalc/calibration/thrusignrule.h>
#include <netcalc/math/fuzzy.h>

#include "../math/matrix2.h"
#include "solverguard.h"

namespace dud::calibration {

using namespace detail;
using TermList = vna::ErrorTerms::TermList;
using Complex = std::complex<double>;

std::expected<vna::ErrorTerms, CalibrationErrors> calculateSOLR(std::span<const int> ports,
                                                                const CalibrationDataPool& pool) noexcept
{
    return runSolver(Q_FUNC_INFO, [&] {
        if (ports.empty() || std::any_of(ports.begin(), ports.end(), [](int p) { return p < 0; }))
            raise(OnePortNotMeasured);
        vna::ErrorTerms terms(ports, pool.pointCount());
        for (const int port : ports)
            unwrap(calculateFullOnePortAndFill(port, pool, terms));
        // Ports are solved as a chain of neighbours: 0, 1, 2 needs thrus 0-1 and 1-2, and the pair
        // 0-2 gets no terms here. A single port has no neighbour and keeps its one-port terms
        // alone.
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
    // The shortest list sets the length, so lists of unequal size cannot be read past their end.
    const qsizetype n = std::min({ed.size(), er.size(), es.size(), x.size(), y.size()});
    QList<std::complex<double>> roots(n);
    for (qsizetype i = 0; i < n; ++i) {
        const std::complex<double> z = 1.0 - es[i] * (ed[i] - x[i]) / er[i];
        roots[i] = std::sqrt(y[i] * z * z / er[i]);
    }
    // Each value is the principal root, which lies in the right half-plane, so its sign can jump
    // between neighbouring points.
    return roots;
}

void makeRootsContinuous(QList<std::complex<double>>& roots)
{
    if (roots.isEmpty())
        return;
    double previousArgument = std::arg(roots[0]);
    // The phase is tracked at twice its value. A change of sign is a half turn of the root but a
    // full turn when doubled, so wrapping removes it.
    double phase = 2.0 * previousArgument;
    for (qsizetype i = 0; i < roots.size(); ++i) {
        const double argument = std::arg(roots[i]);
        if (i > 0)
            phase += utils::normalizeRadianPhase(2.0 * argument - 2.0 * previousArgument);
        // This keeps the principal argument, not the rebuilt one. For arguments of 80 and -80
        // degrees the doubled step is -320, wrapped to 40; the phase goes from 160 to 200, and the
        // second root comes out at 100 degrees, which is -80 turned by half a turn. The root must
        // turn by less than 90 degrees per point for this to hold, and the sign of the whole run
        // still follows the first root.
        previousArgument = argument;
        roots[i] = std::polar(std::abs(roots[i]), phase / 2.0);
    }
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
        // Posing as an ideal thru moves the real one into port b's box, so x and y below are b's
        // terms with the thru included. Their difference from b's own terms is what reveals the
        // thru.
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
        QList<std::complex<double>> roots = unknownThruTransmissionRoot(terms.ed(b), terms.er(b), terms.es(b), x, y);
        makeRootsContinuous(roots);

        // The thru itself, corrected with boxes that put each port's whole tracking on one way (Er
        // one way, 1 the other): its S11, S22 and S21 S12 are the thru's own whatever the tracking's
        // split.
        ThruReadings readings;
        readings.frequencies.resize(std::size_t(n));
        readings.product.resize(std::size_t(n));
        readings.s11.resize(std::size_t(n));
        readings.s22.resize(std::size_t(n));
        for (int i = 0; i < n; ++i) {
            const auto k = std::size_t(i);
            const ReflectionTerm termA = reflectionTermAt(terms, a, i);
            const ReflectionTerm termB = reflectionTermAt(terms, b, i);
            const vna::detail::Matrix2 boxA = vna::detail::s2t({termA.ed, termA.er, 1.0, termA.es});
            // Box B is written from the thru outwards, so its source match stands first and its
            // directivity last, the mirror image of box A.
            const vna::detail::Matrix2 boxB = vna::detail::s2t({termB.es, termB.er, 1.0, termB.ed});
            const vna::detail::Matrix2 measured =
                vna::detail::s2t(vna::detail::fromScattering(unwrap(thru.switchCorrection(i))));
            if (vna::isNearZero(boxA.det()) || vna::isNearZero(boxB.det()))
                raise(DivisionByZero);
            // In transfer form the reading is A times thru times B, so A must be taken off from
            // the left and B from the right; matrix products do not commute.
            const vna::detail::Matrix2 s = vna::detail::t2s(boxA.inverse() * measured * boxB.inverse());
            readings.frequencies[k] = pool.frequencies().at(i);
            readings.s11[k] = s.m00;
            readings.s22[k] = s.m11;
            readings.product[k] = s.m10 * s.m01;
        }
        // The rule sees the whole sweep at once, which is why the readings are gathered in a loop
        // of their own before any term is worked out.
        const auto transmission = ThruSignRule::transmission(readings, pool.unknownThruMedium(a, b));
        if (!transmission) {
            const ThruSignRefusal& refusal = transmission.error();
            if (refusal.error == ThruTurnsTooFast)
                qWarning().nospace() << "The unknown thru between ports " << a + 1 << " and " << b + 1 << " turns "
                                     << qRound(refusal.turnPerPoint) << " degrees between neighbouring points; "
                                     << refusal.pointsNeeded << " points or more over the same band follow it";
            raise(refusal.error);
        }

        TermList etBA(n), elBA(n), etAB(n), elAB(n);
        for (int i = 0; i < n; ++i) {
            const ReflectionTerm termA = reflectionTermAt(terms, a, i);
            const ReflectionTerm termB = reflectionTermAt(terms, b, i);
            const auto corrected = unwrap(thru.switchCorrection(i));
            const auto measured = unwrap(thru.measuredS(i));
            const auto reference = unwrap(thru.measuredR(i));
            auto [forward, reverse] = calculateUnknownThruTerms(termA, termB, reference, measured, corrected, roots[i]);
            // Et takes the sign of the transmission the rule proved: the thru's S21 is the reading's
            // over Et, up to the ports' matches, which turn it by far less than a quarter turn.
            if (std::real(measured.s21 / forward.et * std::conj((*transmission)[std::size_t(i)])) < 0.0) {
                // A negative real part means the two values are more than a quarter turn apart:
                // with a proven transmission of 1, a quotient of -0.9 flips the sign. Both
                // directions were built from the same root, so their Et change sign together; El
                // is left as it is.
                forward.et = -forward.et;
                reverse.et = -reverse.et;
            }
            requireFinite(forward);
            requireFinite(reverse);
            etBA[i] = forward.et;
            elBA[i] = forward.el;
            etAB[i] = reverse.et;
            elAB[i] = reverse.el;
        }
        // The first index is the receiving port and the second the driven one. The lists are
        // stored after the last point has passed its checks, so a failing pair writes none of
        // them.
        terms.setEtTerm(b, a, std::move(etBA));
        terms.setElTerm(b, a, std::move(elBA));
        terms.setEtTerm(a, b, std::move(etAB));
        terms.setElTerm(a, b, std::move(elAB));
    });
}

} // namespace dud::calibration
