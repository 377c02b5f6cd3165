#pragma once
// Chirp-Z transform (Bluestein): the z-transform of a series on a spiral contour.

#include <complex>

#include <QList>
#include <libalglib/ap.h>

namespace dud::vna {

// Fills the output.size() elements of output with
//   X[k] = sum_n input[n] * a^(n + offset) * w^(-k (n + offset)),
// using three FFTs of a power-of-two length. w is the rotation factor between output points,
// a the start factor and offset the index of the first input sample.
// Throws std::invalid_argument("Rotation factor cannot be zero.") when w is zero.
void chirpZTransform(const alglib::complex_1d_array& input, QList<std::complex<double>>& output,
                     double offset, std::complex<double> a, std::complex<double> w);

} // namespace dud::vna
