/*
 * Solves error terms from reflection standards on one port and from one-way thrus between ports.
 * The full one-port solver fills an ErrorTerms supplied by its caller and is the base for the
 * enhanced response here and for larger calibrations; the other functions create and return their
 * own. All work point by point, collect values in local lists and store them only after the checks
 * pass. Where two or three single standards are compared, their readings are also gathered over
 * all points, because finite terms alone do not show that the standards were really different.
 */
#include <netcalc/calibration/responsecalibrations.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <vector>

#include <netcalc/calibration/errortermarithmetic.h>

#include "solverguard.h"
#include "standardsapart.h"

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
} // namespace

// Solves ed, es and er of one port from its short, open and load, all of which must be available.
// The terms object must already have a slot for the port, and it stays unchanged if anything
// fails.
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
        // Turns false at the first point where a class has several standards and never turns back.
        // From then on readings are no longer collected, so the lists cover all points only while
        // this holds.
        bool single = true;
        Complex* edOut = ed.data();
        Complex* esOut = es.data();
        Complex* erOut = er.data();
        for (int i = 0; i < n; ++i) {
            const int opensAt = opens.standardsCountAtPoint(i);
            const int shortsAt = shorts.standardsCountAtPoint(i);
            const int loadsAt = loads.standardsCountAtPoint(i);
            ReflectionTerm term;
            // The choice is made per point. With one short, one open and three loads measured at a
            // point, five pairs go to the general solver; with no more than one of each, the
            // direct three-standard formula is used.
            if (opensAt > 1 || shortsAt > 1 || loadsAt > 1) {
                single = false;
                pairs.clear();
                for (const ClassData* cls : {&shorts, &opens, &loads}) {
                    for (int k = 0; k < cls->standardsCount(); ++k) {
                        // The loop runs over all standards of the class, and some may have no data
                        // at this point, so these are left out of the pairs.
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
            // Checked by hand instead of with requireFinite, so that identical standards can be
            // told apart from other causes of a division by zero.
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
        // Nearly equal readings can still give finite terms, so they are judged here over the
        // whole sweep. This stands before the setters so that rejected standards store nothing.
        if (single)
            requireStandardsApart(readings);
        terms.setEdTerm(port, std::move(ed));
        terms.setErTerm(port, std::move(er));
        terms.setEsTerm(port, std::move(es));
    });
}

// Computes a simple reflection correction. OpenShort averages the tracking of two standards and
// uses no load; the other types use one standard, plus the load for directivity when there is one.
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
                // The mean of both results: 0.9 from the open and 1.1 from the short give 1.0.
                // Only er is stored on this path.
                er[i] = (nOpen + nShort) * 0.5;
                requireFinite(er[i]);
            }
            requireStandardsApart(readings);
            terms.setErTerm(port, std::move(er));
            return terms;
        }

        // Any type other than Open that gets this far uses the short.
        const ClassData standard = unwrap(type == Open ? portData.openClass() : portData.shortClass());
        // With a load there are two readings per point, enough to solve both directivity and
        // tracking. The load must then differ from the chosen standard, which is why both are
        // collected.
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
            // One standard leaves nothing to compare it with, so only the finite check applies.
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

// Solves transmission tracking in one direction, from source to receiving, and needs no reflection
// standards.
std::expected<vna::ErrorTerms, CalibrationErrors>
calculateTransmissionNormalization(int receiving, int source, const CalibrationDataPool& pool) noexcept
{
    return runSolver(Q_FUNC_INFO, [&] {
        requireValidPort(receiving);
        requireValidPort(source);
        const int n = pool.pointCount();
        // Source is passed first, so the forward direction and s21 run from source to receiving.
        const TwoPortData thru = unwrap(pool.byPorts(source, receiving));
        if (!thru.hasForward() || receiving == source)
            raise(ThruNotMeasured);
        const std::array<int, 2> ports{receiving, source};
        vna::ErrorTerms terms(ports, n);
        TermList et(n);
        for (int i = 0; i < n; ++i) {
            const auto actual = unwrap(thru.actual(i));
            const auto measured = unwrap(thru.measuredS(i));
            // Calls the overload that takes two complex values for a single point, not this
            // function again.
            et[i] = calculateTransmissionNormalization(measured.s21, actual.s21);
            requireFinite(et[i]);
        }
        // Filed with the receiving port as test port and the source as active port.
        terms.setEtTerm(receiving, source, std::move(et));
        return terms;
    });
}

// Combines a full one-port solution at the source with a one-way thru to each receiving port.
// Receiving ports need no reflection standards and get no reflection terms; with an empty list
// only the source is solved.
std::expected<vna::ErrorTerms, CalibrationErrors>
calculateEnhancedResponse(int source, std::span<const int> receiving,
                          const CalibrationDataPool& pool) noexcept
{
    return runSolver(Q_FUNC_INFO, [&] {
        requireValidPort(source);
        std::vector<int> ports(receiving.begin(), receiving.end());
        for (const int port : ports)
            requireValidPort(port);
        // The source is added so that the terms object has a slot for it even when its number is
        // the largest.
        ports.push_back(source);
        const int n = pool.pointCount();
        vna::ErrorTerms terms(ports, n);
        // Must come before the loop, which reads the source's terms at every point. It has stored
        // all three lists with n values, so they can be indexed without another check.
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
                // The source's reflection terms enter the tracking here, unlike in the plain
                // normalization. Isolation is passed as 0, and the returned ex is not stored.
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
