/*
 * Fits a circle to paired x and y samples in two independent ways. Both fits shift the points to
 * their mean, work on sums of the shifted coordinates and add the mean back to the centre at the
 * end. The first reduces the task to a linear 3x3 system, the second finds a root of a cubic by
 * Newton's method and derives the centre from it. Fewer than three points, spans of unequal length
 * or points on one line give no circle: NaN fields from the first, an empty optional from the
 * second.
 */
#include <dud/utils/circlefit.h>

#include <cmath>
#include <limits>

namespace dud::utils {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Solves a 3x3 system by Cramer's rule; false when singular.
bool solve3(const double m[3][3], const double b[3], double out[3])
{
    const auto det = [](const double a[3][3]) {
        return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0])
               + a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    };
    const double d = det(m);
    // Only an exact zero or a non-finite determinant is refused; a nearly singular system is still
    // solved.
    if (d == 0.0 || !std::isfinite(d))
        return false;
    for (int c = 0; c < 3; ++c) {
        double t[3][3];
        // t is m with column c replaced by the right-hand side, as Cramer's rule needs for unknown
        // c.
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                t[r][k] = k == c ? b[r] : m[r][k];
        out[c] = det(t) / d;
    }
    return true;
}

} // namespace

CircleFitResult circleFitByKasa(std::span<const double> x, std::span<const double> y)
{
    const std::size_t n = x.size();
    if (n < 3 || y.size() != n)
        return {nan, nan, nan};
    // Centre the data first for numerical stability.
    double mx = 0.0, my = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        mx += x[i];
        my += y[i];
    }
    mx /= static_cast<double>(n);
    my /= static_cast<double>(n);
    // Least squares of u² + v² + D u + E v + F = 0.
    double m[3][3] = {};
    // The normal equations: m sums the products of each row {u, v, 1} with itself, and b takes the
    // negated z because u² + v² moves to the right-hand side.
    double b[3] = {};
    for (std::size_t i = 0; i < n; ++i) {
        const double u = x[i] - mx, v = y[i] - my, z = u * u + v * v;
        const double row[3] = {u, v, 1.0};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c)
                m[r][c] += row[r] * row[c];
            b[r] -= row[r] * z;
        }
    }
    double s[3];
    if (!solve3(m, b, s))
        return {nan, nan, nan};
    // Completing the square gives the centre (-D/2, -E/2) and the squared radius cu² + cv² - F.
    // For the corners (0,0), (2,0), (0,2), (2,2) the mean is (1,1), z is 2 for each point and s is
    // {0, 0, -2}, so the centre is (1,1) and the radius √2.
    const double cu = -s[0] / 2.0, cv = -s[1] / 2.0;
    const double r2 = cu * cu + cv * cv - s[2];
    return {cu + mx, cv + my, r2 >= 0.0 ? std::sqrt(r2) : nan};
}

std::optional<CircleFitResult> circleFitByTaubin(std::span<const double> x, std::span<const double> y)
{
    const std::size_t n = x.size();
    if (n < 3 || y.size() != n)
        return std::nullopt;
    double meanX = 0.0, meanY = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        meanX += x[i];
        meanY += y[i];
    }
    meanX /= static_cast<double>(n);
    meanY /= static_cast<double>(n);

    double mxx = 0, myy = 0, mxy = 0, mxz = 0, myz = 0, mzz = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double xi = x[i] - meanX, yi = y[i] - meanY, zi = xi * xi + yi * yi;
        mxy += xi * yi;
        mxx += xi * xi;
        myy += yi * yi;
        mxz += xi * zi;
        myz += yi * zi;
        mzz += zi * zi;
    }
    const double dn = static_cast<double>(n);
    // Means instead of sums, so the coefficients below do not grow with the number of points.
    mxx /= dn, myy /= dn, mxy /= dn, mxz /= dn, myz /= dn, mzz /= dn;

    const double mz = mxx + myy;
    const double covXY = mxx * myy - mxy * mxy;
    const double varZ = mzz - mz * mz;
    const double a3 = 4.0 * mz;
    const double a2 = -3.0 * mz * mz - mzz;
    const double a1 = varZ * mz + 4.0 * covXY * mz - mxz * mxz - myz * myz;
    const double a0 = mxz * (mxz * myy - myz * mxy) + myz * (myz * mxx - mxz * mxy) - varZ * covXY;
    const double a22 = a2 + a2, a33 = 3.0 * a3;

    // Newton's method on the characteristic polynomial, from x = 0.
    double root = 0.0, value = a0;
    for (int iter = 0; iter < 99; ++iter) {
        // The derivative of the cubic: a22 and a33 hold 2·a2 and 3·a3.
        const double slope = a1 + root * (a22 + a33 * root);
        const double next = root - value / slope;
        // A zero slope makes next infinite or NaN; the last good root is then kept.
        if (next == root || !std::isfinite(next))
            break;
        const double nextValue = a0 + next * (a1 + next * (a2 + next * a3));
        // A step that does not bring the polynomial nearer to zero ends the search before it is
        // taken.
        if (std::abs(nextValue) >= std::abs(value))
            break;
        root = next;
        value = nextValue;
    }

    // For points on one line, such as (-1,0), (0,0), (1,0), covXY and the root are both 0, so det
    // is 0 and there is no fit.
    const double det = root * root - root * mz + covXY;
    if (det == 0.0 || !std::isfinite(det))
        return std::nullopt;
    const double cx = (mxz * (myy - root) - myz * mxy) / det / 2.0;
    const double cy = (myz * (mxx - root) - mxz * mxy) / det / 2.0;
    const double r = std::sqrt(cx * cx + cy * cy + mz);
    if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(r))
        return std::nullopt;
    return CircleFitResult{cx + meanX, cy + meanY, r};
}

} // namespace dud::utils
