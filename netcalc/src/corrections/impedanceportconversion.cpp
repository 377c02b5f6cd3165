#include <netcalc/corrections/impedanceportconversion.h>

#include <cmath>
#include <limits>
#include <vector>

#include <libalglib/linalg.h>

#include <netcalc/math/alglibcommon.h>
#include <netcalc/math/fuzzy.h>

namespace dud::vna::impedanceportconversion {

namespace {
using Complex = std::complex<double>;
using alglibcommon::toAlglib;
using alglibcommon::toStd;

struct ArgumentMismatch
{
};

enum class Definition
{
    Power,
    Travelling
};

utils::Segment checkedSegment(const IDataProvider& source, const IDataProvider& target,
                              const utils::Segment& points, int portCount, const Selection& parameters)
{
    if (portCount < 1 || portCount > source.portsCount() || portCount > target.portsCount())
        throw ArgumentMismatch{};
    std::size_t shortest = std::numeric_limits<std::size_t>::max();
    for (const auto& [col, rows] : parameters) {
        if (col < 0 || col >= portCount)
            throw ArgumentMismatch{};
        for (const int row : rows) {
            if (row < 0 || row >= portCount)
                throw ArgumentMismatch{};
            shortest = std::min({shortest, source(row, col).size(), target(row, col).size()});
        }
    }
    if (shortest == std::numeric_limits<std::size_t>::max())
        return points; // nothing selected: nothing to do
    const utils::Segment resolved = points.isOpen() ? points.resolved(int(shortest)) : points;
    if (!resolved.isValidFor(int(shortest)))
        throw ArgumentMismatch{};
    return resolved;
}

void multiply(const alglib::complex_2d_array& a, const alglib::complex_2d_array& b,
              alglib::complex_2d_array& result, int n)
{
    alglib::cmatrixgemm(n, n, n, alglibcommon::complexOne, a, 0, 0, 0, b, 0, 0, 0, alglibcommon::complexZero,
                        result, 0, 0, alglib::xdefault);
}

std::expected<void, ImpedanceConversionError> renormalize(Definition definition, const IDataProvider& source,
                                                          IDataProvider& target, const utils::Segment& points,
                                                          int n, const PortImpedances& impedances,
                                                          const Selection& parameters)
{
    try {
        const utils::Segment range = checkedSegment(source, target, points, n, parameters);
        if (parameters.empty())
            return {};
        alglib::complex_2d_array gamma = alglibcommon::create2dArray(n, alglibcommon::complexZero);
        alglib::complex_2d_array a = alglibcommon::createIdentity2dArray(n);
        for (const auto& [port, z] : impedances) {
            if (port < 0 || port >= n)
                continue;
            const Complex current = z.current;
            const Complex wanted = z.target;
            if (definition == Definition::Power) {
                if (isNearZero(std::conj(current) + wanted))
                    continue;
                const Complex g = (wanted - current) / (wanted + std::conj(current));
                if (std::abs(1.0 - g) <= nearZeroLimit)
                    continue;
                gamma(port, port) = toAlglib(g);
                a(port, port) = toAlglib(std::conj(1.0 - g) / std::abs(1.0 - g) *
                                         std::sqrt(std::abs(1.0 - std::norm(g))));
            } else {
                if (isNearZero(current) || std::abs(wanted.real()) <= nearZeroLimit ||
                    isNearZero(current + wanted))
                    continue;
                const Complex g = (wanted - current) / (wanted + current);
                gamma(port, port) = toAlglib(g);
                a(port, port) = toAlglib(std::sqrt(current.real() / wanted.real()) *
                                         std::abs(wanted / current) * 2.0 * current / (current + wanted));
            }
        }
        alglib::complex_2d_array b = a;
        alglibcommon::inverse(b);
        const alglib::complex_2d_array right =
            definition == Definition::Power ? alglibcommon::conjugateTranspose(a) : a;
        const alglib::complex_2d_array shift =
            definition == Definition::Power ? alglibcommon::conjugateTranspose(gamma) : gamma;

        alglib::complex_2d_array s = alglibcommon::create2dArray(n, alglibcommon::complexZero);
        alglib::complex_2d_array difference = alglibcommon::create2dArray(n);
        alglib::complex_2d_array denominator = alglibcommon::create2dArray(n);
        alglib::complex_2d_array work = alglibcommon::create2dArray(n);
        alglib::complex_2d_array result = alglibcommon::create2dArray(n);
        for (int p = range.begin(); p <= range.end(); ++p) {
            for (const auto& [col, rows] : parameters)
                for (const int row : rows)
                    s(row, col) = toAlglib(source(row, col)[p]);
            // R = B (S - Gamma') (I - Gamma S)^-1 A'
            multiply(gamma, s, work, n);
            for (int r = 0; r < n; ++r)
                for (int c = 0; c < n; ++c) {
                    difference(r, c) = s(r, c) - shift(r, c);
                    denominator(r, c) =
                        (r == c ? alglibcommon::complexOne : alglibcommon::complexZero) - work(r, c);
                }
            alglibcommon::inverse(denominator);
            multiply(b, difference, work, n);
            multiply(work, denominator, result, n);
            multiply(result, right, work, n);
            for (const auto& [col, rows] : parameters)
                for (const int row : rows)
                    target(row, col)[p] = toStd(work(row, col));
        }
        return {};
    } catch (const alglib::ap_error&) {
        return std::unexpected(MathError);
    } catch (...) {
        return std::unexpected(OtherError);
    }
}
} // namespace

std::expected<void, ImpedanceConversionError> powerWave(const IDataProvider& source, IDataProvider& target,
                                                        const utils::Segment& points, int portCount,
                                                        const PortImpedances& impedances,
                                                        const Selection& parameters)
{
    return renormalize(Definition::Power, source, target, points, portCount, impedances, parameters);
}

std::expected<void, ImpedanceConversionError>
travellingWave(const IDataProvider& source, IDataProvider& target, const utils::Segment& points,
               int portCount, const PortImpedances& impedances, const Selection& parameters)
{
    return renormalize(Definition::Travelling, source, target, points, portCount, impedances, parameters);
}

} // namespace dud::vna::impedanceportconversion
