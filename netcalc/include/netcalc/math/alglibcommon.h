#pragma once
// Complex-matrix helpers over ALGLIB, shared by the calibration arithmetic, the multi-port
// correction, the embedding and port-impedance conversions and the core's time domain.

#include <complex>
#include <initializer_list>

#include <libalglib/ap.h>

namespace dud::alglibcommon {

extern const alglib::complex complexZero;
extern const alglib::complex complexOne;
extern const alglib::complex imaginaryUnit;

alglib::complex toAlglib(const std::complex<double>& value);
std::complex<double> toStd(const alglib::complex& value);

// Sized with ALGLIB's setlength: the elements are left as ALGLIB leaves them.
alglib::complex_2d_array create2dArray(int n);
alglib::complex_2d_array create2dArray(int rows, int cols);
alglib::complex_2d_array create2dArray(int n, const alglib::complex& value);
alglib::complex_2d_array createIdentity2dArray(int n);

// One row per inner list; 0 x 0 when there is no row or the rows differ in length.
alglib::complex_2d_array matrix(std::initializer_list<std::initializer_list<std::complex<double>>> rows);

alglib::complex_2d_array conjugateTranspose(const alglib::complex_2d_array& a);
alglib::complex determinant(const alglib::complex_2d_array& a);
// Replaces a by its inverse; ALGLIB's report is not examined.
void inverse(alglib::complex_2d_array& a);
alglib::complex_2d_array multiply(const alglib::complex_2d_array& a, const alglib::complex_2d_array& b);
alglib::complex_2d_array multiply(const alglib::complex_2d_array& a, const alglib::complex& c);
// Element-wise; 0 x 0 when the dimensions differ.
alglib::complex_2d_array sum(const alglib::complex_2d_array& a, const alglib::complex_2d_array& b);
alglib::complex_2d_array subtract(const alglib::complex_2d_array& a, const alglib::complex_2d_array& b);
alglib::complex sqrt(const alglib::complex& value);

} // namespace dud::alglibcommon
