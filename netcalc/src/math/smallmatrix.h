#pragma once
// Dense n x n complex matrices in row-major storage owned by the caller, for the per-point
// arithmetic of the embedding and the impedance conversion: no allocation and no matrix-library
// call per point. Singularity is judged as the matrix library judges it, so results and failures
// match the library path.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

#include <netcalc/math/fuzzy.h>

namespace dud::vna::detail {

using Complex = std::complex<double>;

// Plain complex product: GCC's operator* adds a NaN-recovery branch and a library call.
inline Complex mul(const Complex& a, const Complex& b)
{
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

// 1 / z without the library division call; moduli far from 1 (or 0 and non-finite values) take
// the library's scaled division so nothing overflows or underflows.
inline Complex reciprocal(const Complex& z)
{
    const double modulus2 = z.real() * z.real() + z.imag() * z.imag();
    if (modulus2 > 1e-290 && modulus2 < 1e290)
        return {z.real() / modulus2, -z.imag() / modulus2};
    return 1.0 / z;
}

inline double abs1(const Complex& z)
{
    return std::abs(z.real()) + std::abs(z.imag());
}

// Storage for `count` n x n matrices, allocated once per operation and reused for every point.
class SquareMatrices
{
public:
    SquareMatrices(int n, int count)
        : m_n(std::size_t(n)), m_storage(std::size_t(n) * std::size_t(n) * std::size_t(count))
    {
    }

    Complex* operator[](int index) { return m_storage.data() + std::size_t(index) * m_n * m_n; }

private:
    std::size_t m_n;
    std::vector<Complex> m_storage;
};

inline bool allFinite(const Complex* a, int n)
{
    for (int i = 0; i < n * n; ++i)
        if (!isFinite(a[i]))
            return false;
    return true;
}

// Largest column and row sums of |re| + |im| (within a factor sqrt(2) of the modulus sums,
// which is immaterial against the singularity threshold below).
inline void norms(const Complex* a, int n, double& norm1, double& normInf)
{
    norm1 = 0.0;
    normInf = 0.0;
    for (int r = 0; r < n; ++r) {
        double row = 0.0;
        for (int c = 0; c < n; ++c)
            row += abs1(a[r * n + c]);
        normInf = std::max(normInf, row);
    }
    for (int c = 0; c < n; ++c) {
        double column = 0.0;
        for (int r = 0; r < n; ++r)
            column += abs1(a[r * n + c]);
        norm1 = std::max(norm1, column);
    }
}

// Reciprocal condition numbers below this count as singular (the matrix library's threshold,
// the fourth root of its smallest normal number 1e-300).
inline constexpr double singularRcond = 1e-75;

struct Inversion
{
    bool regular = false;    // false: a zero pivot or a reciprocal condition below singularRcond
    Complex determinant = 0; // valid whenever the elimination completed (0 on a zero pivot)
};

// Inverts the finite matrix `a` (overwritten) into `inverse` by Gauss-Jordan elimination with
// partial pivoting.
inline Inversion invert(Complex* a, Complex* inverse, int n)
{
    double aNorm1 = 0.0, aNormInf = 0.0;
    norms(a, n, aNorm1, aNormInf);
    for (int i = 0; i < n * n; ++i)
        inverse[i] = Complex{};
    for (int i = 0; i < n; ++i)
        inverse[i * n + i] = 1.0;

    Inversion outcome;
    Complex det = 1.0;
    for (int k = 0; k < n; ++k) {
        int pivot = k;
        double best = abs1(a[k * n + k]);
        for (int r = k + 1; r < n; ++r) {
            const double candidate = abs1(a[r * n + k]);
            if (candidate > best) {
                best = candidate;
                pivot = r;
            }
        }
        if (best == 0.0)
            return outcome; // singular, determinant 0
        if (pivot != k) {
            // Columns before k are already eliminated in both rows.
            for (int c = k; c < n; ++c)
                std::swap(a[k * n + c], a[pivot * n + c]);
            for (int c = 0; c < n; ++c)
                std::swap(inverse[k * n + c], inverse[pivot * n + c]);
            det = -det;
        }
        const Complex value = a[k * n + k];
        det = mul(det, value);
        const Complex scale = reciprocal(value);
        Complex* rowA = a + k * n;
        Complex* rowInv = inverse + k * n;
        for (int c = k + 1; c < n; ++c)
            rowA[c] = mul(rowA[c], scale);
        for (int c = 0; c < n; ++c)
            rowInv[c] = mul(rowInv[c], scale);
        for (int r = 0; r < n; ++r) {
            if (r == k)
                continue;
            const Complex factor = a[r * n + k];
            if (factor == Complex{})
                continue;
            Complex* otherA = a + r * n;
            Complex* otherInv = inverse + r * n;
            for (int c = k + 1; c < n; ++c)
                otherA[c] -= mul(factor, rowA[c]);
            for (int c = 0; c < n; ++c)
                otherInv[c] -= mul(factor, rowInv[c]);
        }
    }
    outcome.determinant = det;

    double invNorm1 = 0.0, invNormInf = 0.0;
    norms(inverse, n, invNorm1, invNormInf);
    // rcond = 1 / (|A| |A^-1|) in both norms; written as products so nothing divides by zero.
    outcome.regular = std::isfinite(invNorm1) && std::isfinite(invNormInf) &&
                      aNorm1 * invNorm1 * singularRcond <= 1.0 && aNormInf * invNormInf * singularRcond <= 1.0;
    return outcome;
}

} // namespace dud::vna::detail
