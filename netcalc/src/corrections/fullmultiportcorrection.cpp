/*
 * Corrects the S-matrix of two or more ports point by point: it fills two n by n matrices, a and
 * b, from measured values, reference values and error terms, then computes s as a times the
 * inverse of b. canApply runs first, so rejected input returns false with nothing written. After
 * that apply returns true even if some points could not be solved; those points hold zeros and a
 * warning is logged.
 */
#include <netcalc/corrections/fullmultiportcorrection.h>

#include <cmath>

#include <vector>

#include <QDebug>
#include <libalglib/linalg.h>

#include <netcalc/math/alglibcommon.h>

#include <netcalc/math/fuzzy.h>

#include "correctionchecks.h"

namespace dud::vna {

using namespace correction;

bool FullMultiPortCorrection::canApply(std::span<const int> ports, const IDataProvider& measured,
                                       const IDataProvider& reference, const utils::Segment& segment,
                                       IDataProvider* output) const
{
    if (!terms_ || !output || ports.size() < 2)
        return false;
    // The reference must fit for all port pairs, just like the measured data, although apply reads
    // only its diagonal.
    if (!providerFits(measured, ports, segment) || !providerFits(reference, ports, segment) ||
        !providerFits(*output, ports, segment))
        return false;
    const utils::Segment points = resolve(segment, qsizetype(measured(ports.front(), ports.back()).size()));
    for (const int i : ports) {
        if (!hasCoveringOnePortTerms(*terms_, i, points))
            return false;
        // The loops visit both orders of a pair, so the terms for (i, j) and for (j, i) are each
        // required.
        for (const int j : ports)
            if (i != j && !hasCoveringPairTerms(*terms_, i, j, points))
                return false;
    }
    return true;
}

bool FullMultiPortCorrection::apply(std::span<const int> ports, const IDataProvider& measured,
                                    const IDataProvider& reference, const utils::Segment& segment,
                                    IDataProvider* output) const
{
    if (!canApply(ports, measured, reference, segment, output))
        return false;
    const int n = int(ports.size());
    const utils::Segment points = resolve(segment, qsizetype(measured(ports.front(), ports.back()).size()));
    alglib::complex_2d_array a = alglibcommon::create2dArray(n);
    alglib::complex_2d_array b = alglibcommon::create2dArray(n);
    alglib::complex_2d_array s = alglibcommon::create2dArray(n);
    // Clears the whole matrix of one point, so that a failed point does not keep what the output
    // held before.
    const auto writeZeros = [&](int point) {
        for (const int pi : ports)
            for (const int pj : ports)
                (*output)(pi, pj)[point] = Complex{};
    };
    for (int point = points.begin(); point <= points.end(); ++point) {
        for (int i = 0; i < n; ++i) {
            // i and j are matrix positions, pi and pj are port numbers: with ports {2, 5}, port 5
            // sits in row and column 1.
            const int pi = ports[i];
            for (int j = 0; j < n; ++j) {
                const int pj = ports[j];
                const Complex m = measured(pi, pj)[point];
                if (i == j) {
                    const Complex r = reference(pi, pi)[point];
                    // With m 0.6, r 1, ed 0.1, er 0.5 and es 0.2, aii is (0.6 - 0.1) / 0.5 = 1 and
                    // the diagonal entry of b is 1 + 0.2 * 1 = 1.2.
                    const Complex aii = (m - r * terms_->ed(pi)[point]) / terms_->er(pi)[point];
                    a(i, i) = alglibcommon::toAlglib(aii);
                    b(i, i) = alglibcommon::toAlglib(r + terms_->es(pi)[point] * aii);
                } else {
                    const Complex et = terms_->et(pi, pj)[point];
                    a(i, j) = alglibcommon::toAlglib(m / et);
                    b(i, j) = alglibcommon::toAlglib(m * terms_->el(pi, pj)[point] / et);
                }
            }
        }
        try {
            alglib::ae_int_t info = 0;
            alglib::matinvreport report;
            // The inverse replaces b in place, so b has to be refilled for each point, as the
            // loops above do.
            alglib::cmatrixinverse(b, n, info, report, alglib::xdefault);
            if (info != 1) {
                // A singular matrix has no correction at this point.
                qWarning().noquote() << "FullMultiPortCorrection: singular matrix";
                writeZeros(point);
                continue;
            }
            // The operation codes 0 leave both factors untransposed, and the zero beta discards
            // what s held from the previous point.
            alglib::cmatrixgemm(n, n, n, alglibcommon::complexOne, a, 0, 0, 0, b, 0, 0, 0,
                                alglibcommon::complexZero, s, 0, 0, alglib::xdefault);
        } catch (const alglib::ap_error& error) {
            // Catching inside the loop confines an ALGLIB exception to its own point; the
            // remaining points are still corrected.
            qWarning().noquote() << "FullMultiPortCorrection: " + QString::fromStdString(error.msg);
            writeZeros(point);
            continue;
        }
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                (*output)(ports[i], ports[j])[point] = alglibcommon::toStd(s(i, j));
    }
    return true;
}

bool FullMultiPortCorrection::apply(std::span<const int> ports, const IDataProvider& measured,
                                    const IDataProvider& reference, IDataProvider* output) const
{
    // These checks must come first, because the length is read through front() and back(), which
    // are undefined on an empty span.
    if (ports.size() < 2 || !validPort(measured, ports.front()) || !validPort(measured, ports.back()))
        return false;
    return apply(ports, measured, reference,
                 utils::Segment(0, int(measured(ports.front(), ports.back()).size())), output);
}

} // namespace dud::vna
