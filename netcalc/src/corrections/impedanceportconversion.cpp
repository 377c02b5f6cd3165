/*
 * Converts S-parameters from one set of port reference impedances to another, point by point,
 * under the power-wave or the travelling-wave definition. The impedances reduce to a few terms per
 * port that hold for every point. The direct path combines those terms with the selected source
 * values through one matrix inversion per point and writes the selected target values. The cascade
 * path packs the same terms into per-port maps, so that several corrections can be composed before
 * one solve. Failures inside are thrown as private types and leave the direct path as error codes.
 */
#include <netcalc/corrections/impedanceportconversion.h>
#include <netcalc/corrections/portcascade.h>

#include <cmath>
#include <limits>
#include <vector>

#include <netcalc/math/fuzzy.h>

#include "../math/smallmatrix.h"

namespace dud::vna::impedanceportconversion {

namespace {
using Complex = std::complex<double>;

// Thrown when ports, selection or range do not fit the data; the catch-all in renormalize turns it
// into OtherError.
struct ArgumentMismatch
{
};

enum class Definition
{
    Power,
    Travelling
};

// Returns the inclusive point range to process. The limit is the shortest selected column in
// source or target: with 201 source points and 101 target points, an open range is resolved
// against 101. Unselected columns do not limit it.
utils::Segment checkedSegment(const IDataProvider& source, const IDataProvider& target,
                              const utils::Segment& points, int portCount, const Selection& parameters)
{
    if (portCount < 1 || portCount > source.portsCount() || portCount > target.portsCount())
        throw ArgumentMismatch{};
    // The maximum doubles as a marker: it survives only if no row was visited.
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

// The matrix library rejects a matrix with non-finite elements.
struct NonFinite
{
};

// One selected parameter with its source and target values.
struct Entry
{
    int row;
    int col;
    // Column starts looked up once and indexed by point, so the columns must not be reallocated
    // while the point loop runs.
    const Complex* source;
    Complex* target;
};

// Gamma and A are diagonal, so is B = A^-1: the terms of R = B (S - Gamma') (I - Gamma S)^-1 A'
// per port.
struct PortTerms
{
    std::vector<Complex> gamma;
    std::vector<Complex> a;
    std::vector<Complex> b;     // A^-1 as the matrix library gives it: all zero for a singular A
    std::vector<Complex> right; // A', the conjugate of A for power waves
    std::vector<Complex> shift; // Gamma', the conjugate of Gamma for power waves
};

// Ports without an entry, or whose formulas would divide by almost zero, keep Gamma = 0 and A = 1
// and so get no impedance change of their own. Entries for ports outside 0 to n - 1 are ignored.
PortTerms portTerms(Definition definition, int n, const PortImpedances& impedances)
{
    PortTerms terms;
    std::vector<Complex>& gamma = terms.gamma;
    std::vector<Complex>& a = terms.a;
    gamma.assign(std::size_t(n), Complex{});
    a.assign(std::size_t(n), Complex{1.0});
    for (const auto& [port, z] : impedances) {
        if (port < 0 || port >= n)
            continue;
        const Complex current = z.current;
        const Complex wanted = z.target;
        if (definition == Definition::Power) {
            if (isNearZero(std::conj(current) + wanted))
                continue;
            const Complex g = (wanted - current) / (wanted + std::conj(current));
            // 1 - g equals 2 Re(current) / (wanted + conj(current)), so a purely reactive current
            // impedance would make the phase factor below 0 / 0.
            if (std::abs(1.0 - g) <= nearZeroLimit)
                continue;
            gamma[std::size_t(port)] = g;
            // The quotient only contributes a phase. norm is the squared magnitude and exceeds 1
            // when the two resistances have opposite signs; abs keeps the root real. For 50 to 75
            // ohms, g = 25 / 125 = 0.2 and A = sqrt(0.96) = 0.98.
            a[std::size_t(port)] =
                std::conj(1.0 - g) / std::abs(1.0 - g) * std::sqrt(std::abs(1.0 - std::norm(g)));
        } else {
            if (isNearZero(current) || std::abs(wanted.real()) <= nearZeroLimit ||
                isNearZero(current + wanted))
                continue;
            const Complex g = (wanted - current) / (wanted + current);
            gamma[std::size_t(port)] = g;
            // For positive real impedances this matches the power-wave A: 50 to 75 ohms gives
            // 0.8165 * 1.5 * 0.8 = 0.98. Real parts of opposite sign give a NaN root, which the
            // finite check below turns into NonFinite.
            a[std::size_t(port)] = std::sqrt(current.real() / wanted.real()) * std::abs(wanted / current) *
                                   2.0 * current / (current + wanted);
        }
    }

    detail::SquareMatrices work(n, 2);
    Complex* diagonal = work[0];
    Complex* inverse = work[1];
    terms.b.assign(std::size_t(n), Complex{});
    for (int i = 0; i < n * n; ++i)
        diagonal[i] = Complex{};
    for (int i = 0; i < n; ++i)
        diagonal[i * n + i] = a[std::size_t(i)];
    if (!detail::allFinite(diagonal, n))
        throw NonFinite{};
    // One port with A = 0 makes the whole matrix singular, so b stays zero for every port, not
    // just for that one.
    if (detail::invert(diagonal, inverse, n).regular)
        for (int i = 0; i < n; ++i)
            terms.b[std::size_t(i)] = inverse[i * n + i];
    terms.right = a;
    terms.shift = gamma;
    if (definition == Definition::Power) {
        for (Complex& value : terms.right)
            value = std::conj(value);
        for (Complex& value : terms.shift)
            value = std::conj(value);
    }
    return terms;
}

// Points are written as they are solved: after a MathError at a later point, the target already
// holds the converted values of the earlier ones.
std::expected<void, ImpedanceConversionError> renormalize(Definition definition, const IDataProvider& source,
                                                          IDataProvider& target, const utils::Segment& points,
                                                          int n, const PortImpedances& impedances,
                                                          const Selection& parameters)
{
    try {
        const utils::Segment range = checkedSegment(source, target, points, n, parameters);
        // Tested after checkedSegment, so a bad port count is reported even for an empty
        // selection.
        if (parameters.empty())
            return {};
        // Only (I - Gamma S) needs a full inversion.
        const PortTerms terms = portTerms(definition, n, impedances);
        const std::vector<Complex>&gamma = terms.gamma, &b = terms.b, &right = terms.right,
              &shift = terms.shift;

        detail::SquareMatrices work(n, 3);
        Complex* s = work[0]; // unselected parameters stay zero
        Complex* denominator = work[1];
        Complex* inverse = work[2];

        std::vector<Entry> entries;
        for (const auto& [col, rows] : parameters)
            for (const int row : rows)
                entries.push_back({row, col, source(row, col).data(), target(row, col).data()});
        for (int i = 0; i < n * n; ++i)
            s[i] = Complex{};

        for (int p = range.begin(); p <= range.end(); ++p) {
            // The point's inputs are all copied into s before any of its outputs is written, so
            // the result does not depend on source and target being separate storage.
            for (const Entry& e : entries)
                s[e.row * n + e.col] = e.source[p];
            // R = B (S - Gamma') (I - Gamma S)^-1 A'
            for (int r = 0; r < n; ++r) {
                // Gamma is diagonal, so row r of Gamma S is just row r of S times gamma[r]; no
                // full matrix product is needed.
                const Complex g = gamma[std::size_t(r)];
                for (int c = 0; c < n; ++c)
                    denominator[r * n + c] = -detail::mul(g, s[r * n + c]);
                denominator[r * n + r] += 1.0;
            }
            if (!detail::allFinite(denominator, n))
                throw NonFinite{};
            // A singular denominator counts as a zero inverse, hence a zero result.
            const bool regular = detail::invert(denominator, inverse, n).regular;
            for (const Entry& e : entries) {
                // Element (row, col) of (S - Gamma') times the inverse: a row of S against a
                // column of the inverse, less the single term that the diagonal Gamma'
                // contributes.
                Complex sum{};
                if (regular) {
                    const Complex* row = s + e.row * n;
                    for (int k = 0; k < n; ++k)
                        sum += detail::mul(row[k], inverse[k * n + e.col]);
                    sum -= detail::mul(shift[std::size_t(e.row)], inverse[e.row * n + e.col]);
                }
                // One port, 50 to 75 ohms, S = 0: the inverse is 1, sum is -0.2, and b and right
                // cancel, giving -0.2 = (50 - 75) / (50 + 75).
                e.target[p] = detail::mul(detail::mul(b[std::size_t(e.row)], sum), right[std::size_t(e.col)]);
            }
        }
        return {};
    } catch (const NonFinite&) {
        return std::unexpected(MathError);
    } catch (...) {
        return std::unexpected(OtherError);
    }
}
// Yields one map per port, valid at any point. applyPortMaps reads n maps for each point, so the
// set has to be laid out per point before it goes there.
std::optional<std::vector<portcascade::PortMap>> portMaps(Definition definition, int n,
                                                          const PortImpedances& impedances)
{
    if (n < 1)
        return std::nullopt;
    try {
        const PortTerms terms = portTerms(definition, n, impedances);
        // R = B (S - Gamma') (A'^-1 (I - Gamma S))^-1: A = B, B = -B Gamma', C = -A'^-1 Gamma,
        // D = A'^-1 per port.
        std::vector<portcascade::PortMap> maps(static_cast<std::size_t>(n));
        for (std::size_t k = 0; k < maps.size(); ++k) {
            // A zero right has no reciprocal, and a zero b would give a map with zero determinant,
            // which portcascade::inverse rejects.
            if (terms.b[k] == Complex{} || terms.right[k] == Complex{})
                return std::nullopt;
            // For 50 to 75 ohms the map is {1.0206, -0.2041, -0.2041, 1.0206}; at S = 0 it gives B
            // / D = -0.2, as the direct path does.
            const Complex d = detail::reciprocal(terms.right[k]);
            maps[k] = {terms.b[k], -detail::mul(terms.b[k], terms.shift[k]), -detail::mul(d, terms.gamma[k]),
                       d};
        }
        return maps;
    } catch (const NonFinite&) {
        return std::nullopt;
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

namespace dud::vna::portcascade {

std::optional<std::vector<PortMap>> powerWaveMaps(int portCount,
                                                  const impedanceportconversion::PortImpedances& impedances)
{
    return impedanceportconversion::portMaps(impedanceportconversion::Definition::Power, portCount,
                                             impedances);
}

std::optional<std::vector<PortMap>>
travellingWaveMaps(int portCount, const impedanceportconversion::PortImpedances& impedances)
{
    return impedanceportconversion::portMaps(impedanceportconversion::Definition::Travelling, portCount,
                                             impedances);
}

} // namespace dud::vna::portcascade
