/*
 * Converts 2 x 2 scattering matrices to transfer matrices and back in closed form. The two
 * functions undo each other up to rounding, unless a divisor was exactly 0 and had to be replaced:
 * s12 = s21 = 0.5 with s11 = s22 = 0 gives {{0.5, 0}, {0, 2}}, and that leads back.
 */
#include <netcalc/math/matrixconversion.h>

#include <netcalc/math/alglibcommon.h>

namespace dud::vna {

using alglibcommon::toAlglib;
using alglibcommon::toStd;

alglib::complex_2d_array matrixS2T(const alglib::complex_2d_array& s)
{
    const std::complex<double> s11 = toStd(s(0, 0));
    const std::complex<double> s12 = toStd(s(0, 1));
    std::complex<double> s21 = toStd(s(1, 0));
    const std::complex<double> s22 = toStd(s(1, 1));
    if (s21 == std::complex<double>(0.0, 0.0))
        s21 = 1e-9;
    // Formed after the substitution, so all four elements describe the same matrix.
    const std::complex<double> det = s11 * s22 - s12 * s21;
    return alglibcommon::matrix({{-det / s21, s11 / s21}, {-s22 / s21, 1.0 / s21}});
}

alglib::complex_2d_array matrixT2S(const alglib::complex_2d_array& t)
{
    const std::complex<double> t11 = toStd(t(0, 0));
    const std::complex<double> t12 = toStd(t(0, 1));
    const std::complex<double> t21 = toStd(t(1, 0));
    std::complex<double> t22 = toStd(t(1, 1));
    if (t22 == std::complex<double>(0.0, 0.0))
        t22 = 1e-9;
    const std::complex<double> det = t11 * t22 - t12 * t21;
    return alglibcommon::matrix({{t12 / t22, det / t22}, {1.0 / t22, -t21 / t22}});
}

} // namespace dud::vna
