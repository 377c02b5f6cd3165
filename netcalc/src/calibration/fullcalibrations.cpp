/*
 * Builds complete sets of error terms for two or more ports from the measured standards in the
 * pool. Reflection terms come first, either solved from a port's own standards or carried over a
 * thru from a port that already has them; transmission terms are then solved pair by pair and read
 * those reflection terms. Each function runs inside runSolver, and the nested solvers do too, so
 * an inner failure is unwrapped, raised again and logged once more at each level. The functions
 * that return ErrorTerms fill a local object, so a failure hands back only the error.
 */
#include <netcalc/calibration/fullcalibrations.h>

#include <algorithm>
#include <array>
#include <vector>

#include <netcalc/calibration/calibrationgraph.h>
#include <netcalc/calibration/errortermarithmetic.h>
#include <netcalc/calibration/responsecalibrations.h>
#include <netcalc/calibration/unknownthrucalibration.h>

#include "solverguard.h"

namespace dud::calibration {

using namespace detail;
using TermList = vna::ErrorTerms::TermList;
using Complex = std::complex<double>;

namespace {
// An empty list or a negative port is reported as OnePortNotMeasured. This has to run before
// ErrorTerms is built from the ports, since that constructor dereferences the largest port and
// sizes its storage from it.
void requireValidPorts(std::span<const int> ports)
{
    if (ports.empty() || std::any_of(ports.begin(), ports.end(), [](int p) { return p < 0; }))
        raise(OnePortNotMeasured);
}
} // namespace

// Solves load match and tracking in both directions between p1 and p2. The reflection terms of
// both ports must already be in terms, and the thru must have been measured in both directions.
std::expected<void, CalibrationErrors>
calculateTwoPortTermsAndFill(int p1, int p2, const CalibrationDataPool& pool, vna::ErrorTerms& terms) noexcept
{
    return runSolver(Q_FUNC_INFO, [&] {
        const int n = pool.pointCount();
        // Isolation is 0 in both directions: the thru data carries no isolation measurement.
        TermList ex21(n), el21(n), et21(n), ex12, el12(n), et12(n);
        const TwoPortData thru = unwrap(pool.byPorts(p1, p2));
        if (!thru.isBothDirections())
            raise(ThruDataNotMeasured);
        requirePortInTerms(terms, p1);
        requirePortInTerms(terms, p2);
        if (p1 == p2)
            raise(ThruDataNotMeasured);
        // Raw pointers are taken once before the loop, so the lists must not be resized or copied
        // until it ends. Slots 0 and 3 are null because the isolation lists keep their initial
        // values.
        Complex* out[6] = {nullptr, el21.data(), et21.data(), nullptr, el12.data(), et12.data()};
        for (int i = 0; i < n; ++i) {
            const auto measured = unwrap(thru.measuredS(i));
            const auto actual = unwrap(thru.actual(i));
            // One check is enough because terms does not change during the loop. It comes after
            // the first point is read, so a data error there is reported ahead of MissingTerms.
            if (i == 0) {
                requireOnePortTerms(terms, p1, n);
                requireOnePortTerms(terms, p2, n);
            }
            const TransmissionTerm forward = calculateTwoPortTerms(measured.s11, measured.s21, actual, 0.0,
                                                                   reflectionTermAt(terms, p1, i));
            const vna::ScatteringPoint2d reversed{actual.s22, actual.s12, actual.s21, actual.s11};
            // The reverse direction reuses the forward formula with p2 driving: measured.s22 and
            // measured.s12 take the places of s11 and s21, and p2's reflection terms replace p1's.
            const TransmissionTerm reverse = calculateTwoPortTerms(measured.s22, measured.s12, reversed, 0.0,
                                                                   reflectionTermAt(terms, p2, i));
            requireFinite(forward);
            requireFinite(reverse);
            out[1][i] = forward.el;
            out[2][i] = forward.et;
            out[4][i] = reverse.el;
            out[5][i] = reverse.et;
        }
        // Both isolation lists are zeros: one shared list serves both directions.
        ex12 = ex21;
        // Nothing is stored until every point has passed, so a failure leaves terms as it was. The
        // receiving port comes first: with p1 = 0 and p2 = 1, the forward terms go to (1, 0) and
        // the reverse ones to (0, 1).
        terms.setExTerm(p2, p1, std::move(ex21));
        terms.setEtTerm(p2, p1, std::move(et21));
        terms.setElTerm(p2, p1, std::move(el21));
        terms.setExTerm(p1, p2, std::move(ex12));
        terms.setEtTerm(p1, p2, std::move(et12));
        terms.setElTerm(p1, p2, std::move(el12));
    });
}

std::expected<vna::ErrorTerms, CalibrationErrors>
calculateFullTwoPort(int p1, int p2, const CalibrationDataPool& pool) noexcept
{
    return runSolver(Q_FUNC_INFO, [&] {
        const std::array<int, 2> ports{p1, p2};
        requireValidPorts(ports);
        vna::ErrorTerms terms(ports, pool.pointCount());
        unwrap(calculateFullOnePortAndFill(p1, pool, terms));
        unwrap(calculateFullOnePortAndFill(p2, pool, terms));
        // Must follow both one-port solutions, whose terms it reads.
        unwrap(calculateTwoPortTermsAndFill(p1, p2, pool, terms));
        return terms;
    });
}

std::expected<vna::ErrorTerms, CalibrationErrors> calculateFullNPort(std::span<const int> ports,
                                                                     const CalibrationDataPool& pool) noexcept
{
    return runSolver(Q_FUNC_INFO, [&] {
        requireValidPorts(ports);
        vna::ErrorTerms terms(ports, pool.pointCount());
        for (const int port : ports)
            unwrap(calculateFullOnePortAndFill(port, pool, terms));
        // Visits each unordered pair once, since one call fills both directions: three ports give
        // the pairs 0-1, 0-2 and 1-2 by index. Every pair needs a thru here, and a port listed
        // twice ends in an error because a pair must have two different ports.
        for (std::size_t i = 0; i < ports.size(); ++i)
            for (std::size_t j = i + 1; j < ports.size(); ++j)
                unwrap(calculateTwoPortTermsAndFill(ports[i], ports[j], pool, terms));
        return terms;
    });
}

// Derives the reflection terms of missingPort from those of knownPort and the thru between them,
// so missingPort needs no standards of its own. The terms of knownPort must already be present.
std::expected<void, CalibrationErrors> restoreOnePortTermsThroughThru(int knownPort, int missingPort,
                                                                      const CalibrationDataPool& pool,
                                                                      vna::ErrorTerms& terms) noexcept
{
    return runSolver(Q_FUNC_INFO, [&] {
        const int n = pool.pointCount();
        const TwoPortData thru = unwrap(pool.byPorts(knownPort, missingPort));
        requirePortInTerms(terms, missingPort);
        TermList ed(n), er(n), es(n);
        for (int i = 0; i < n; ++i) {
            const auto measured = unwrap(thru.switchCorrection(i));
            const auto actual = unwrap(thru.actual(i));
            requireOnePortTerms(terms, knownPort, n);
            const ReflectionTerm term =
                unwrap(calculateMissingOnePortTerm(measured, actual, reflectionTermAt(terms, knownPort, i)));
            requireFinite(term);
            ed[i] = term.ed;
            es[i] = term.es;
            er[i] = term.er;
        }
        terms.setEdTerm(missingPort, std::move(ed));
        terms.setErTerm(missingPort, std::move(er));
        terms.setEsTerm(missingPort, std::move(es));
    });
}

std::expected<vna::ErrorTerms, CalibrationErrors> calculateQuickSolt(int calibratedPort,
                                                                     std::span<const int> otherPorts,
                                                                     const CalibrationDataPool& pool) noexcept
{
    return runSolver(Q_FUNC_INFO, [&] {
        std::vector<int> ports(otherPorts.begin(), otherPorts.end());
        // The calibrated port goes last: with port 0 calibrated and others {1, 2} the list is {1,
        // 2, 0}. The pair loop then also covers 1-2, so a thru is needed there as well as at the
        // calibrated port.
        ports.push_back(calibratedPort);
        requireValidPorts(ports);
        vna::ErrorTerms terms(ports, pool.pointCount());
        unwrap(calculateFullOnePortAndFill(calibratedPort, pool, terms));
        for (const int port : otherPorts)
            unwrap(restoreOnePortTermsThroughThru(calibratedPort, port, pool, terms));
        for (std::size_t i = 0; i < ports.size(); ++i)
            for (std::size_t j = i + 1; j < ports.size(); ++j)
                unwrap(calculateTwoPortTermsAndFill(ports[i], ports[j], pool, terms));
        return terms;
    });
}

// Accepts an incomplete set of thrus, as long as they connect the ports. Ports without their own
// standards are reached over chains of thrus.
std::expected<vna::ErrorTerms, CalibrationErrors>
calculateFullMultiport(std::span<const int> ports, const CalibrationDataPool& pool) noexcept
{
    return runSolver(Q_FUNC_INFO, [&] {
        CalibrationGraph graph(ports, pool);
        if (!graph.isConnected())
            raise(NotAllThruMeasured);
        requireValidPorts(ports);
        vna::ErrorTerms terms(ports, pool.pointCount());

        for (const int port : graph.measuredPorts()) {
            unwrap(calculateFullOnePortAndFill(port, pool, terms));
            graph.setOnePortCalibrated(port);
        }
        for (const int port : graph.missingPorts()) {
            const std::vector<int> path = graph.findPathFromMeasuredPortToPort(port);
            // Walks outward from a port with terms, so x is solved before y needs it. For the path
            // {0, 2, 3}, port 2 is restored from 0 and then port 3 from 2. Writing k + 1 on the
            // left avoids unsigned underflow, so an empty path does nothing.
            for (std::size_t k = 0; k + 1 < path.size(); ++k) {
                const int x = path[k];
                const int y = path[k + 1];
                // Paths can overlap, and a port restored on an earlier path keeps its terms.
                if (vna::hasAllOnePortTerms(terms, y))
                    continue;
                unwrap(restoreOnePortTermsThroughThru(x, y, pool, terms));
                graph.setOnePortCalibrated(y);
            }
        }
        for (std::size_t i = 0; i < ports.size(); ++i) {
            for (std::size_t j = i + 1; j < ports.size(); ++j) {
                // The result is tested rather than unwrapped, so a pair whose thru cannot be
                // obtained is skipped instead of failing the whole calibration.
                const auto thru = pool.byPorts(ports[i], ports[j]);
                if (!thru)
                    continue;
                if (thru->isUnknownThru())
                    unwrap(solveUnknownThru(ports[i], ports[j], pool, terms));
                else
                    unwrap(calculateTwoPortTermsAndFill(ports[i], ports[j], pool, terms));
            }
        }
        // These last two steps receive no measured data, only the ports and the terms, so they
        // must come after the loops that fill them.
        unwrap(calculateAveragedLoadMatchAndFill(ports, terms));
        unwrap(calculateEtSimplifiedAndFill(ports, terms));
        return terms;
    });
}

} // namespace dud::calibration
