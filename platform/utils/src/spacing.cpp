#include <dud/utils/spacing.h>

#include <cmath>

namespace dud::utils {

std::vector<double> linspace(double start, double stop, int n)
{
    std::vector<double> values;
    if (n <= 0)
        return values;
    values.resize(static_cast<std::size_t>(n));
    double* out = values.data();
    if (n == 1) {
        out[0] = start;
        return values;
    }
    const double step = (stop - start) / (n - 1);
    // The index counted as a double (exact as an integer up to 2^53): the same values as
    // start + i * step, without an integer conversion per point. Four counters, so that the
    // points do not wait for one another's addition.
    const int last = n - 1;
    int i = 0;
    double i0 = 0.0, i1 = 1.0, i2 = 2.0, i3 = 3.0;
    for (; i + 4 <= last; i += 4, i0 += 4.0, i1 += 4.0, i2 += 4.0, i3 += 4.0) {
        out[i] = start + i0 * step;
        out[i + 1] = start + i1 * step;
        out[i + 2] = start + i2 * step;
        out[i + 3] = start + i3 * step;
    }
    for (; i < last; ++i, i0 += 1.0)
        out[i] = start + i0 * step;
    out[last] = stop; // exact end, no accumulated error
    return values;
}

std::vector<double> logspace(double start, double stop, int n)
{
    std::vector<double> values;
    if (n <= 0 || !(start > 0.0) || !(stop > 0.0))
        return values;
    values.reserve(static_cast<std::size_t>(n));
    if (n == 1) {
        values.push_back(start);
        return values;
    }
    const double a = std::log10(start);
    const double step = (std::log10(stop) - a) / (n - 1);
    values.push_back(start);
    for (int i = 1; i < n - 1; ++i)
        values.push_back(std::pow(10.0, a + i * step));
    values.push_back(stop);
    return values;
}

} // namespace dud::utils
