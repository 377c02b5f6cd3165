#include <netcalc/corrections/portcascade.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include <netcalc/math/fuzzy.h>

#include "../math/smallmatrix.h"

namespace dud::vna::portcascade {

namespace {
using Complex = std::complex<double>;
using detail::mul;

// Pivots this much smaller than the largest one mean the one-step solution may lose digits the
// corrections applied one by one keep: the caller then applies them one by one.
constexpr double pivotRatioLimit = 1e-6;

// R = X Y^-1 by Gauss-Jordan column operations on Y stacked over X: right-multiplying both by
// the same eliminations turns Y into I and X into R, with no separate inverse and product.
// y and x are n x n row-major (overwritten; x holds R on success); factors has n entries.
bool solveRight(Complex* y, Complex* x, Complex* factors, int n)
{
    double smallest = std::numeric_limits<double>::infinity(), largest = 0.0;
    for (int k = 0; k < n; ++k) {
        Complex* rowK = y + k * n;
        int pivot = k;
        double best = detail::abs1(rowK[k]);
        for (int c = k + 1; c < n; ++c) {
            const double candidate = detail::abs1(rowK[c]);
            if (candidate > best) {
                best = candidate;
                pivot = c;
            }
        }
        if (!(best > 0.0) || !std::isfinite(best))
            return false;
        smallest = std::min(smallest, best);
        largest = std::max(largest, best);
        if (pivot != k) {
            // Rows above k are unit rows already: zero in both columns.
            for (int r = k; r < n; ++r)
                std::swap(y[r * n + k], y[r * n + pivot]);
            for (int r = 0; r < n; ++r)
                std::swap(x[r * n + k], x[r * n + pivot]);
        }
        const Complex scale = detail::reciprocal(rowK[k]);
        for (int r = k + 1; r < n; ++r)
            y[r * n + k] = mul(y[r * n + k], scale);
        for (int r = 0; r < n; ++r)
            x[r * n + k] = mul(x[r * n + k], scale);
        // Column c -= factor_c column k, for every c but k (factor zero there).
        for (int c = 0; c < n; ++c)
            factors[c] = rowK[c];
        factors[k] = Complex{};
        // Rows up to k of Y are not read again.
        for (int r = k + 1; r < n; ++r) {
            Complex* row = y + r * n;
            const Complex pivotEntry = row[k];
            for (int c = 0; c < n; ++c)
                row[c] -= mul(pivotEntry, factors[c]);
        }
        for (int r = 0; r < n; ++r) {
            Complex* row = x + r * n;
            const Complex pivotEntry = row[k];
            for (int c = 0; c < n; ++c)
                row[c] -= mul(pivotEntry, factors[c]);
        }
    }
    return smallest >= pivotRatioLimit * largest;
}
} // namespace

PortMap compose(const PortMap& outer, const PortMap& inner)
{
    return {mul(outer.a, inner.a) + mul(outer.b, inner.c), mul(outer.a, inner.b) + mul(outer.b, inner.d),
            mul(outer.c, inner.a) + mul(outer.d, inner.c), mul(outer.c, inner.b) + mul(outer.d, inner.d)};
}

std::optional<PortMap> inverse(const PortMap& map)
{
    const Complex determinant = mul(map.a, map.d) - mul(map.b, map.c);
    if (!isFinite(determinant) || determinant == Complex{})
        return std::nullopt;
    const Complex r = detail::reciprocal(determinant);
    return PortMap{mul(map.d, r), -mul(map.b, r), -mul(map.c, r), mul(map.a, r)};
}

std::expected<void, Failure> applyPortMaps(const IDataProvider& source, IDataProvider& target,
                                           const utils::Segment& points, std::span<const PortMap> maps,
                                           int portCount)
{
    const int n = portCount;
    if (n < 1 || n > source.portsCount() || n > target.portsCount())
        return std::unexpected(Failure{points.begin(), true});
    std::size_t shortest = maps.size() / std::size_t(n);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            shortest = std::min({shortest, source(r, c).size(), target(r, c).size()});
    const utils::Segment range = points.isOpen() ? points.resolved(int(shortest)) : points;
    if (!range.isValidFor(int(shortest)))
        return std::unexpected(Failure{points.begin(), true});

    std::vector<const Complex*> from(std::size_t(n) * std::size_t(n));
    std::vector<Complex*> to(from.size());
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            from[std::size_t(r * n + c)] = source(r, c).data();
            to[std::size_t(r * n + c)] = target(r, c).data();
        }
    detail::SquareMatrices work(n, 2);
    Complex* y = work[0];
    Complex* x = work[1];
    std::vector<Complex> factors(static_cast<std::size_t>(n));
    const std::size_t nn = std::size_t(n) * std::size_t(n);
    for (int p = range.begin(); p <= range.end(); ++p) {
        const PortMap* map = maps.data() + std::size_t(p) * std::size_t(n);
        // Y = C S + D and X = A S + B: row r scaled by port r's entries.
        for (int r = 0; r < n; ++r) {
            const PortMap& m = map[r];
            for (int c = 0; c < n; ++c) {
                const Complex s = from[std::size_t(r * n + c)][p];
                y[r * n + c] = mul(m.c, s);
                x[r * n + c] = mul(m.a, s);
            }
            y[r * n + r] += m.d;
            x[r * n + r] += m.b;
        }
        if (!detail::allFinite(y, n) || !detail::allFinite(x, n) || !solveRight(y, x, factors.data(), n))
            return std::unexpected(Failure{p, false});
        for (std::size_t i = 0; i < nn; ++i)
            to[i][p] = x[i];
    }
    return {};
}

} // namespace dud::vna::portcascade
