#include <netcalc/corrections/embedding.h>

#include <limits>

#include <libalglib/linalg.h>

#include <netcalc/math/alglibcommon.h>
#include <netcalc/math/fuzzy.h>

namespace dud::vna::embedding {

namespace {
using Complex = std::complex<double>;
using alglibcommon::toAlglib;
using alglibcommon::toStd;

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

void requireRegular(const alglib::complex_2d_array& m)
{
    // Non-finite elements (a zero fixture transmission) make the determinant non-finite too;
    // ALGLIB would reject them with an error of its own.
    for (alglib::ae_int_t r = 0; r < m.rows(); ++r)
        for (alglib::ae_int_t c = 0; c < m.cols(); ++c)
            if (!isFinite(toStd(m(r, c))))
                throw Failure{SingularMatrix};
    const Complex det = toStd(alglib::cmatrixdet(m, alglib::xdefault));
    if (!isFinite(det) || isNearZero(det))
        throw Failure{SingularMatrix};
}

void invert(alglib::complex_2d_array& m)
{
    alglib::ae_int_t info = 0;
    alglib::matinvreport report;
    alglib::cmatrixinverse(m, info, report, alglib::xdefault);
    if (info != 1)
        throw Failure{SingularMatrix};
}

void gemm(int n, const alglib::complex_2d_array& a, const alglib::complex_2d_array& b,
          alglib::complex_2d_array& result)
{
    alglib::cmatrixgemm(n, n, n, alglibcommon::complexOne, a, 0, 0, 0, b, 0, 0, 0, alglibcommon::complexZero,
                        result, 0, 0, alglib::xdefault);
}
} // namespace

std::expected<void, EmbeddingError>
performEmbeddingOperation(const IDataProvider& source, IDataProvider& target, const utils::Segment& points,
                          const std::unordered_map<int, const IDataProvider*>& fixtures, int portCount,
                          const std::map<int, std::set<int>>& parameters, Type type)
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
        if (type != Embedding && type != Deembedding)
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

        using alglibcommon::create2dArray;
        alglib::complex_2d_array t11 = create2dArray(n, alglibcommon::complexZero);
        alglib::complex_2d_array t12 = t11, t21 = t11, t22 = t11, s = t11;
        alglib::complex_2d_array m = create2dArray(n), left = create2dArray(n), product = create2dArray(n);
        alglib::complex_2d_array result = create2dArray(n);

        for (int p = range.begin(); p <= range.end(); ++p) {
            for (int k = 0; k < n; ++k) {
                const IDataProvider* x = portFixtures[std::size_t(k)];
                if (!x) {
                    t11(k, k) = alglibcommon::complexOne;
                    t12(k, k) = alglibcommon::complexZero;
                    t21(k, k) = alglibcommon::complexZero;
                    t22(k, k) = alglibcommon::complexOne;
                    continue;
                }
                const Complex x11 = (*x)(0, 0)[p], x12 = (*x)(0, 1)[p], x21 = (*x)(1, 0)[p],
                              x22 = (*x)(1, 1)[p];
                t22(k, k) = toAlglib(1.0 / x21);
                t21(k, k) = toAlglib(-x22 / x21);
                t12(k, k) = toAlglib(x11 / x21);
                t11(k, k) = toAlglib(x12 - x22 * x11 / x21);
            }
            for (const auto& [col, rows] : parameters)
                for (const int row : rows)
                    s(row, col) = toAlglib(source(row, col)[p]);

            if (type == Embedding) {
                // R = (T12 + T11 S) (T22 + T21 S)^-1
                gemm(n, t21, s, product);
                for (int r = 0; r < n; ++r)
                    for (int c = 0; c < n; ++c)
                        m(r, c) = t22(r, c) + product(r, c);
                gemm(n, t11, s, product);
                for (int r = 0; r < n; ++r)
                    for (int c = 0; c < n; ++c)
                        left(r, c) = t12(r, c) + product(r, c);
                requireRegular(m);
                invert(m);
                gemm(n, left, m, result);
            } else {
                // R = (S T21 - T11)^-1 (T12 - S T22)
                gemm(n, s, t21, product);
                for (int r = 0; r < n; ++r)
                    for (int c = 0; c < n; ++c)
                        m(r, c) = product(r, c) - t11(r, c);
                gemm(n, s, t22, product);
                for (int r = 0; r < n; ++r)
                    for (int c = 0; c < n; ++c)
                        left(r, c) = t12(r, c) - product(r, c);
                requireRegular(m);
                invert(m);
                gemm(n, m, left, result);
            }
            for (const auto& [col, rows] : parameters)
                for (const int row : rows)
                    target(row, col)[p] = toStd(result(row, col));
        }
        return {};
    } catch (const Failure& failure) {
        zeroSelected(target, parameters, range);
        return std::unexpected(failure.error);
    } catch (const alglib::ap_error&) {
        zeroSelected(target, parameters, range);
        return std::unexpected(MathError);
    }
}

} // namespace dud::vna::embedding
