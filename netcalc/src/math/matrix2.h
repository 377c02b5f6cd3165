#pragma once
// Closed-form 2x2 complex matrices for the per-point arithmetic (no allocation, no library call).

#include <complex>

#include <netcalc/calibration/scatteringpoint2d.h>

namespace dud::vna::detail {

struct Matrix2
{
    std::complex<double> m00, m01, m10, m11;

    std::complex<double> det() const { return m00 * m11 - m01 * m10; }

    Matrix2 operator*(const Matrix2& b) const
    {
        return {m00 * b.m00 + m01 * b.m10, m00 * b.m01 + m01 * b.m11, m10 * b.m00 + m11 * b.m10,
                m10 * b.m01 + m11 * b.m11};
    }

    // Caller checks that det() is usable.
    Matrix2 inverse() const
    {
        const std::complex<double> d = det();
        return {m11 / d, -m01 / d, -m10 / d, m00 / d};
    }
};

inline Matrix2 fromScattering(const ScatteringPoint2d& s)
{
    return {s.s11, s.s12, s.s21, s.s22};
}

// S to T as the library defines it; an S21 of exactly 0 counts as 1e-9.
inline Matrix2 s2t(const Matrix2& s)
{
    std::complex<double> s21 = s.m10;
    if (s21 == std::complex<double>(0.0, 0.0))
        s21 = 1e-9;
    const std::complex<double> det = s.m00 * s.m11 - s.m01 * s21;
    return {-det / s21, s.m00 / s21, -s.m11 / s21, 1.0 / s21};
}

inline Matrix2 t2s(const Matrix2& t)
{
    std::complex<double> t22 = t.m11;
    if (t22 == std::complex<double>(0.0, 0.0))
        t22 = 1e-9;
    const std::complex<double> det = t.m00 * t22 - t.m01 * t.m10;
    return {t.m01 / t22, det / t22, 1.0 / t22, -t.m10 / t22};
}

} // namespace dud::vna::detail
