#pragma once
// Chirp-Z transform (Bluestein): the z-transform of a series on a spiral contour.

#include <complex>

#include <QList>
#include <libalglib/ap.h>
#include <netcalc/math/fftplan.h>

namespace dud::vna {

// Fills the output.size() elements of output with
//   X[k] = sum_n input[n] * a^(n + offset) * w^(-k (n + offset)),
// using three FFTs of a power-of-two length. w is the rotation factor between output points,
// a the start factor and offset the index of the first input sample.
// Throws std::invalid_argument("Rotation factor cannot be zero.") when w is zero.
void chirpZTransform(const alglib::complex_1d_array& input, QList<std::complex<double>>& output,
                     double offset, std::complex<double> a, std::complex<double> w);

// The same transform, keeping what depends only on the sizes and on w (the chirp filter's
// spectrum and the work buffer) for the next transform of the same shape: one FFT pair per call
// instead of three FFTs and two allocations.
class ChirpZPlan
{
public:
    void transform(const alglib::complex_1d_array& input, QList<std::complex<double>>& output, double offset,
                   std::complex<double> a, std::complex<double> w);
    // How often the filter was built (for the tests).
    int filterBuilds() const { return m_filterBuilds; }
    // Whether it holds a filter and an FFT plan: made by its first transform.
    bool prepared() const { return m_fft.prepared(); }

private:
    void prepare(qsizetype n, qsizetype m, std::complex<double> w);

    qsizetype m_n = -1;
    qsizetype m_m = -1;
    std::complex<double> m_w;
    alglib::ae_int_t m_length = 0;
    alglib::complex_1d_array m_filter;
    alglib::complex_1d_array m_work;
    FftPlan m_fft;
    int m_filterBuilds = 0;
};

} // namespace dud::vna
