#pragma once
// Two-port scattering (S) to transfer (T) matrices and back.

#include <libalglib/ap.h>

namespace dud::vna {

// T = [[-det S / S21, S11 / S21], [-S22 / S21, 1 / S21]]; an S21 of exactly 0 counts as 1e-9.
alglib::complex_2d_array matrixS2T(const alglib::complex_2d_array& s);
// S = [[T12 / T22, det T / T22], [1 / T22, -T21 / T22]]; a T22 of exactly 0 counts as 1e-9.
alglib::complex_2d_array matrixT2S(const alglib::complex_2d_array& t);

} // namespace dud::vna
