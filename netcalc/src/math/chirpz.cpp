/*
 * Evaluates X[k] = sum of x[n] a^(n + offset) w^(-k (n + offset)) at M points by Bluestein's
 * method: as nk = (n^2 + k^2 - (k - n)^2) / 2, the sum becomes a convolution done with FFTs of one
 * padded length. The plan keeps the transformed filter and reuses it while N, M and w stay the
 * same. The size of the output on entry sets M, so callers size it first.
 */
#include <netcalc/math/chirpz.h>

#include <algorithm>
#include <bit>
#include <stdexcept>

#include <libalglib/fasttransforms.h>

#include <netcalc/math/alglibcommon.h>
#include <netcalc/math/fuzzy.h>

namespace dud::vna {

using alglibcommon::toAlglib;
using alglibcommon::toStd;

void chirpZTransform(const alglib::complex_1d_array& input, QList<std::complex<double>>& output,
                     double offset, std::complex<double> a, std::complex<double> w)
{
    ChirpZPlan plan;
    plan.transform(input, output, offset, a, w);
}

void ChirpZPlan::prepare(qsizetype n, qsizetype m, std::complex<double> w)
{
    if (n == m_n && m == m_m && w == m_w)
        return;
    // From M + N - 1 on, the circular convolution wraps nothing into the M points that are read: N
    // = 5, M = 4 needs 8 and gets 8, while N = 6 needs 9 and gets 16.
    const auto needed = static_cast<std::size_t>(m + n - 1); // at least 1
    const auto l = static_cast<alglib::ae_int_t>(std::bit_ceil(needed));

    // Chirp filter v[k] = w^(k^2/2) for k < M, v[L - k] = w^(k^2/2) for 0 < k < N.
    alglib::complex_1d_array& v = m_filter;
    v.setlength(l);
    {
        std::complex<double> e = 1.0;
        // From k to k + 1 the exponent k^2/2 grows by k + 1/2, so the step starts at w^0.5 and
        // gains a factor w each time.
        const std::complex<double> root = std::pow(w, 0.5);
        std::complex<double> step = root;
        for (qsizetype k = 0; k < m; ++k) {
            v[k] = toAlglib(e);
            e *= step;
            step *= w;
        }
        for (alglib::ae_int_t k = m; k <= l - n; ++k)
            v[k] = alglibcommon::complexZero;
        const double nm1 = double(n - 1);
        // Index L - N + 1 stands for lag -(N - 1). For N = 4 the exponents run 4.5, 2, 0.5, so the
        // first step is w^-2.5, which is 1.5 - N.
        e = std::pow(w, nm1 * nm1 / 2.0);
        step = std::pow(w, 1.5 - double(n));
        for (alglib::ae_int_t k = l - n + 1; k < l; ++k) {
            v[k] = toAlglib(e);
            e *= step;
            step *= w;
        }
    }
    m_fft.forward(v);
    m_work.setlength(l);
    m_length = l;
    m_n = n;
    m_m = m;
    m_w = w;
    ++m_filterBuilds;
}

void ChirpZPlan::transform(const alglib::complex_1d_array& input, QList<std::complex<double>>& output,
                           double offset, std::complex<double> a, std::complex<double> w)
{
    // w is raised to negative powers and used as a divisor below.
    if (isNearZero(w))
        throw std::invalid_argument("Rotation factor cannot be zero.");

    const auto n = static_cast<qsizetype>(input.length());
    const qsizetype m = output.size();
    if (m == 0)
        return;
    if (n == 0) {
        // An empty sum: every output point is zero (and the filter below needs N >= 1).
        output.detach();
        std::fill(output.begin(), output.end(), std::complex<double>{});
        return;
    }
    prepare(n, m, w);
    const alglib::ae_int_t l = m_length;

    // Pre-chirp: y[n] = x[n] a^n w^(-n^2/2), by running products.
    alglib::complex_1d_array& y = m_work;
    {
        std::complex<double> e = 1.0;
        std::complex<double> step = a * std::pow(w, -0.5);
        for (qsizetype i = 0; i < n; ++i) {
            y[i] = toAlglib(toStd(input[i]) * e);
            e *= step;
            step /= w;
        }
        for (alglib::ae_int_t i = n; i < l; ++i)
            y[i] = alglibcommon::complexZero;
    }
    m_fft.forward(y);
    for (alglib::ae_int_t i = 0; i < l; ++i)
        y[i] = y[i] * m_filter[i];
    m_fft.inverse(y);

    // Post-chirp: X[k] = a^offset w^(-k offset - k^2/2) y[k].
    output.detach();
    std::complex<double> e = std::pow(a, offset);
    std::complex<double> step = std::pow(w, -offset - 0.5);
    for (qsizetype k = 0; k < m; ++k) {
        output[k] = e * toStd(y[k]);
        e *= step;
        step /= w;
    }
}

} // namespace dud::vna
