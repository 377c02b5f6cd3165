#include <netcalc/corrections/embedding.h>

#include <cmath>
#include <limits>
#include <optional>

#include <vector>

#include <netcalc/math/fuzzy.h>

#include "../math/smallmatrix.h"

namespace dud::vna::embedding {

namespace {
using Complex = std::complex<double>;
using detail::mul;

struct Failure
{
    EmbeddingError error;
};

// The points every selected span (and every fixture span) can serve.
std::optional<utils::Segment> usableSegment(const utils::Segment& points, std::size_t size)
{
    const utils::Segment resolved = points.isOpen() ? points.resolved(int(size)) : points;
    if (!resolved.isValidFor(int(size)))
        return std::nullopt;
    return resolved;
}

bool selectionFits(const IDataProvider& provider, const std::map<int, std::set<int>>& parameters,
                   int portCount, const utils::Segment& points)
{
    if (portCount > provider.portsCount())
        return false;
    for (const auto& [col, rows] : parameters) {
        if (col < 0 || col >= portCount)
            return false;
        for (const int row : rows)
            if (row < 0 || row >= portCount || !usableSegment(points, provider(row, col).size()))
                return false;
    }
    return true;
}

bool fixtureFits(const IDataProvider* fixture, const utils::Segment& points)
{
    if (!fixture || fixture->portsCount() < 2)
        return false;
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c)
            if (!usableSegment(points, (*fixture)(r, c).size()))
                return false;
    return true;
}

void zeroSelected(IDataProvider& target, const std::map<int, std::set<int>>& parameters,
                  const utils::Segment& points)
{
    for (const auto& [col, rows] : parameters)
        for (const int row : rows) {
            const auto values = target(row, col);
            for (int p = points.begin(); p <= points.end(); ++p)
                values[p] = Complex{};
        }
}

// One selected parameter with its source and target values.
struct Entry
{
    int row;
    int col;
    const Complex* source;
    Complex* target;
};

// A fixture's S-parameter spans, or none for a port without a fixture.
struct FixtureSpans
{
    bool present = false;
    const Complex* x11 = nullptr;
    const Complex* x12 = nullptr;
    const Complex* x21 = nullptr;
    const Complex* x22 = nullptr;
};

// Singularity is judged by conditioning, not by the determinant, which shrinks with every port
// and every decibel of fixture loss while the matrix stays regular: a matrix counts as singular
// when its reciprocal condition number 1 / (|M| |M^-1|) (1-norms) is within a small multiple of
// the rounding error, where its inverse carries no correct digit.
bool wellConditioned(double norm1, const Complex* inverse, int n)
{
    double inverseNorm1 = 0.0, inverseNormInf = 0.0;
    detail::norms(inverse, n, inverseNorm1, inverseNormInf);
    const double threshold = 64.0 * n * std::numeric_limits<double>::epsilon();
    return std::isfinite(inverseNorm1) && norm1 * inverseNorm1 * threshold < 1.0;
}

// The diagonal entries of the fixture T-matrix blocks at one point.
struct TBlocks
{
    Complex t11, t12, t21, t22;
};

TBlocks transferBlocks(const Complex& x11, const Complex& x12, const Complex& x21, const Complex& x22)
{
    const Complex reciprocal = detail::reciprocal(x21);
    TBlocks b;
    b.t22 = reciprocal;
    b.t21 = -mul(x22, reciprocal);
    b.t12 = mul(x11, reciprocal);
    b.t11 = x12 - mul(mul(x22, x11), reciprocal);
    return b;
}
} // namespace

bool toTransferBlocks(const IDataProvider& fixture, IDataProvider& blocks)
{
    if (fixture.portsCount() < 2 || blocks.portsCount() < 2)
        return false;
    const std::size_t size = fixture(0, 0).size();
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c)
            if (fixture(r, c).size() != size || blocks(r, c).size() != size)
                return false;
    const Complex *x11 = fixture(0, 0).data(), *x12 = fixture(0, 1).data(), *x21 = fixture(1, 0).data(),
                  *x22 = fixture(1, 1).data();
    Complex *t11 = blocks(0, 0).data(), *t12 = blocks(0, 1).data(), *t21 = blocks(1, 0).data(),
            *t22 = blocks(1, 1).data();
    for (std::size_t p = 0; p < size; ++p) {
        const TBlocks b = transferBlocks(x11[p], x12[p], x21[p], x22[p]);
        t11[p] = b.t11;
        t12[p] = b.t12;
        t21[p] = b.t21;
        t22[p] = b.t22;
    }
    return true;
}

std::expected<void, EmbeddingError>
performEmbeddingOperation(const IDataProvider& source, IDataProvider& target, const utils::Segment& points,
                          const std::unordered_map<int, const IDataProvider*>& fixtures, int portCount,
                          const std::map<int, std::set<int>>& parameters, Type type, FixtureData fixtureData)
{
    const int n = portCount;
    // The segment is resolved against the shortest selected target span.
    std::size_t shortest = std::numeric_limits<std::size_t>::max();
    for (const auto& [col, rows] : parameters)
        for (const int row : rows)
            if (col >= 0 && row >= 0 && row < target.portsCount() && col < target.portsCount())
                shortest = std::min(shortest, target(row, col).size());
    const auto segment =
        usableSegment(points, shortest == std::numeric_limits<std::size_t>::max() ? 0 : shortest);
    if (n < 1 || !segment || !selectionFits(target, parameters, n, *segment))
        return std::unexpected(MathError); // nothing can be written safely
    const utils::Segment range = *segment;

    try {
        if ((type != Embedding && type != Deembedding) ||
            (fixtureData != FixtureData::SParameters && fixtureData != FixtureData::TransferBlocks))
            throw Failure{InvalidType};
        if (!selectionFits(source, parameters, n, range))
            throw Failure{MathError};
        std::vector<const IDataProvider*> portFixtures(std::size_t(n), nullptr);
        for (const auto& [port, fixture] : fixtures) {
            if (port < 0 || port >= n)
                continue;
            if (!fixtureFits(fixture, range))
                throw Failure{MathError};
            portFixtures[std::size_t(port)] = fixture;
        }

        std::vector<FixtureSpans> fixtureSpans(static_cast<std::size_t>(n));
        for (int k = 0; k < n; ++k)
            if (const IDataProvider* x = portFixtures[std::size_t(k)])
                fixtureSpans[std::size_t(k)] = {true, (*x)(0, 0).data(), (*x)(0, 1).data(), (*x)(1, 0).data(),
                                                (*x)(1, 1).data()};
        std::vector<Entry> entries;
        for (const auto& [col, rows] : parameters)
            for (const int row : rows)
                entries.push_back({row, col, source(row, col).data(), target(row, col).data()});

        // Every fixture T-matrix block is diagonal (one two-port per port), so the sums and
        // products with S reduce to row or column scalings; only the inversion is a full one.
        std::vector<TBlocks> t(static_cast<std::size_t>(n));
        detail::SquareMatrices work(n, 4);
        Complex* s = work[0]; // unselected parameters stay zero
        Complex* m = work[1];
        Complex* left = work[2];
        Complex* inverse = work[3];
        for (int i = 0; i < n * n; ++i)
            s[i] = Complex{};

        for (int p = range.begin(); p <= range.end(); ++p) {
            for (int k = 0; k < n; ++k) {
                const FixtureSpans& x = fixtureSpans[std::size_t(k)];
                TBlocks& b = t[std::size_t(k)];
                if (!x.present) {
                    b = {1.0, 0.0, 0.0, 1.0};
                    continue;
                }
                // Prepared blocks sit where the S-parameters would: (0,0) T11 ... (1,1) T22.
                if (fixtureData == FixtureData::TransferBlocks)
                    b = {x.x11[p], x.x12[p], x.x21[p], x.x22[p]};
                else
                    b = transferBlocks(x.x11[p], x.x12[p], x.x21[p], x.x22[p]);
            }
            for (const Entry& e : entries)
                s[e.row * n + e.col] = e.source[p];

            if (type == Embedding) {
                // R = (T12 + T11 S) (T22 + T21 S)^-1
                for (int r = 0; r < n; ++r) {
                    const TBlocks& b = t[std::size_t(r)];
                    for (int c = 0; c < n; ++c) {
                        m[r * n + c] = mul(b.t21, s[r * n + c]);
                        left[r * n + c] = mul(b.t11, s[r * n + c]);
                    }
                    m[r * n + r] += b.t22;
                    left[r * n + r] += b.t12;
                }
            } else {
                // R = (S T21 - T11)^-1 (T12 - S T22)
                for (int r = 0; r < n; ++r) {
                    for (int c = 0; c < n; ++c) {
                        const TBlocks& b = t[std::size_t(c)];
                        m[r * n + c] = mul(s[r * n + c], b.t21);
                        left[r * n + c] = -mul(s[r * n + c], b.t22);
                    }
                    m[r * n + r] -= t[std::size_t(r)].t11;
                    left[r * n + r] += t[std::size_t(r)].t12;
                }
            }
            // Non-finite elements (a zero fixture transmission) make the determinant non-finite.
            if (!detail::allFinite(m, n))
                throw Failure{SingularMatrix};
            double mNorm1 = 0.0, mNormInf = 0.0;
            detail::norms(m, n, mNorm1, mNormInf);
            const detail::Inversion inversion = detail::invert(m, inverse, n);
            if (!inversion.regular || !wellConditioned(mNorm1, inverse, n))
                throw Failure{SingularMatrix};

            for (const Entry& e : entries) {
                Complex sum{};
                if (type == Embedding)
                    for (int k = 0; k < n; ++k)
                        sum += mul(left[e.row * n + k], inverse[k * n + e.col]);
                else
                    for (int k = 0; k < n; ++k)
                        sum += mul(inverse[e.row * n + k], left[k * n + e.col]);
                e.target[p] = sum;
            }
        }
        return {};
    } catch (const Failure& failure) {
        zeroSelected(target, parameters, range);
        return std::unexpected(failure.error);
    }
}

} // namespace dud::vna::embedding
