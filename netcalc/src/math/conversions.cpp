/*
 * Turns S-parameters into impedances and admittances for reflection, series and shunt
 * measurements. In the reflection and series cases the impedance is computed first and inverted;
 * in the shunt case the admittance comes first. Inputs that would divide by zero are mostly caught
 * beforehand and give 0 or NaN, depending on the function.
 */
#include <netcalc/math/conversions.h>

#include <limits>

#include <netcalc/math/fuzzy.h>

namespace dud::vna::conversions {

namespace {
using Complex = std::complex<double>;
const Complex notANumber{std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};

Complex seriesFormula(Complex s21, Complex a, Complex b)
{
    if (isNearZero(s21))
        return {};
    // With a = b = 50 and s21 = 0.5 this is 200 - 100 = 100.
    return 2.0 * std::sqrt(a * b) / s21 - (a + b);
}

Complex invertOrZero(Complex z)
{
    return isNearZero(z) ? Complex{} : 1.0 / z;
}
} // namespace

Complex calculateConjugate(Complex z)
{
    return std::conj(z);
}

Complex calculateInverseParameter(Complex z)
{
    return isNearZero(z) ? notANumber : 1.0 / z;
}

Complex calculateReflectionImpedance(Complex s, Complex z0)
{
    // An s near 1 gives 0 here, which calculateReflectionAdmittance passes on as 0.
    if (isNearZero(1.0 - s))
        return {};
    return z0 * (1.0 + s) / (1.0 - s);
}

Complex calculateReflectionAdmittance(Complex s, Complex z0)
{
    return invertOrZero(calculateReflectionImpedance(s, z0));
}

Complex calculateTransmissionImpedance(Complex s21, Complex z1, Complex z2)
{
    return seriesFormula(s21, z1, z2);
}

Complex calculateTransmissionAdmittance(Complex s21, Complex z1, Complex z2)
{
    return invertOrZero(calculateTransmissionImpedance(s21, z1, z2));
}

Complex calculateTransmissionShuntAdmittance(Complex s21, Complex z1, Complex z2)
{
    if (isNearZero(z1) || isNearZero(z2))
        return notANumber;
    // The series formula on reciprocals: 50 and 50 with s21 = 0.5 give 0.08 - 0.04 = 0.04.
    return seriesFormula(s21, 1.0 / z1, 1.0 / z2);
}

Complex calculateTransmissionShuntImpedance(Complex s21, Complex z1, Complex z2)
{
    return 1.0 / calculateTransmissionShuntAdmittance(s21, z1, z2);
}

} // namespace dud::vna::conversions
