#include <netcalc/calibration/unknownthrucalibration.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

#include <dud/utils/phase.h>
#include <netcalc/calibration/errortermarithmetic.h>
#include <netcalc/calibration/responsecalibrations.h>
#include <netcalc/math/fuzzy.h>

#include "../math/matrix2.h"
#include "solverguard.h"

namespace dud::calibration {

using namespace detail;
using TermList = vna::ErrorTerms::TermList;

namespace {

constexpr double pi = std::numbers::pi;
using Complex = std::complex<double>;

// The least-squares fit of the phase over a constant and the given columns: the fitted phase
// where every column is zero (the intercept), the intercept's variance per unit variance of the
// phase noise, and the residual sum of squares. Empty where the columns do not tell the
// intercept apart (fewer points than unknowns, or a column that the others make up).
struct InterceptFit
{
    double intercept;
    double varianceFactor;
    double residual;
    // With ripple columns: the ripple's amplitude, and how far the intercept may lie off for what
    // the columns leave out of it (see fitIntercept).
    double rippleAmplitude = 0.0;
    double rippleBias = 0.0;
    // The sum of the intercept's weights of the points, in magnitude: how far it moves at most for
    // each radian every point's phase may move. Zero where not found.
    double weightSum = 0.0;
};

// What the ripple columns may leave out at a point, per square of the ripple's amplitude A: the
// ripple's own harmonics (the second, of twice its frequency, is A^2 / 2 and the later ones far
// less) and the error of the smoothed phase its columns are made of (off by the ripple at most, so
// each column by 2 A, which the fitted amplitude A turns into 2 A^2): 2.5 in all. The lines are
// judged first with a margin above that bound, then at the bound where the first refuses: each
// allowance rules lines in and out by its own range and samples that range's edges, and each
// tells the sign only where every line it keeps tells it clearly.
constexpr double rippleAllowances[] = {3.0, 2.5};

// The least-squares fit of target over the columns, by modified Gram-Schmidt with each column
// orthogonalized twice (X = Q R): Q, R (m by m, by rows), the coefficients and what Q does not
// reach of the target. Empty where there are fewer values than columns, or a column is made up of
// the others.
struct QrFit
{
    std::vector<std::vector<double>> q;
    std::vector<double> r;
    std::vector<double> coefficients;
    std::vector<double> rest;
};

std::optional<QrFit> fitByQr(const std::vector<double>& target, const std::vector<const std::vector<double>*>& columns)
{
    const std::size_t n = target.size(), m = columns.size();
    if (n < m)
        return std::nullopt;
    QrFit fit{std::vector<std::vector<double>>(m), std::vector<double>(m * m, 0.0), std::vector<double>(m, 0.0),
              target};
    auto& q = fit.q;
    auto& r = fit.r;
    for (std::size_t j = 0; j < m; ++j) {
        q[j] = *columns[j];
        double original = 0.0;
        for (const double v : q[j])
            original += v * v;
        for (int pass = 0; pass < 2; ++pass)
            for (std::size_t k = 0; k < j; ++k) {
                double dot = 0.0;
                for (std::size_t i = 0; i < n; ++i)
                    dot += q[k][i] * q[j][i];
                for (std::size_t i = 0; i < n; ++i)
                    q[j][i] -= dot * q[k][i];
                r[k * m + j] += dot;
            }
        double norm = 0.0;
        for (const double v : q[j])
            norm += v * v;
        norm = std::sqrt(norm);
        if (!(norm > 1e-13 * std::sqrt(original)))
            return std::nullopt;
        for (double& v : q[j])
            v /= norm;
        r[j * m + j] = norm;
    }
    // Coefficients from R c = Q^T target; the rest is what Q does not reach.
    std::vector<double> projection(m, 0.0);
    for (int pass = 0; pass < 2; ++pass)
        for (std::size_t k = 0; k < m; ++k) {
            double dot = 0.0;
            for (std::size_t i = 0; i < n; ++i)
                dot += q[k][i] * fit.rest[i];
            for (std::size_t i = 0; i < n; ++i)
                fit.rest[i] -= dot * q[k][i];
            projection[k] += dot;
        }
    for (std::size_t k = m; k-- > 0;) {
        double sum = projection[k];
        for (std::size_t j = k + 1; j < m; ++j)
            sum -= r[k * m + j] * fit.coefficients[j];
        fit.coefficients[k] = sum / r[k * m + k];
    }
    return fit;
}

// With ripple (the last two columns, from rippleColumns), the intercept's bias from what they leave
// out, at most leftOut times the square of the ripple's amplitude at each point, weighed by
// the intercept's weights of the points.
std::optional<InterceptFit> fitIntercept(const std::vector<double>& phase,
                                         const std::vector<std::vector<double>>& columns, bool ripple = false,
                                         double leftOut = rippleAllowances[0])
{
    const std::size_t n = phase.size();
    const std::size_t m = columns.size() + 1;
    const std::vector<double> constant(n, 1.0);
    std::vector<const std::vector<double>*> all{&constant};
    for (const std::vector<double>& column : columns)
        all.push_back(&column);
    const std::optional<QrFit> fit = fitByQr(phase, all);
    if (!fit)
        return std::nullopt;
    const auto& q = fit->q;
    const auto& r = fit->r;
    const auto& coefficient = fit->coefficients;
    const auto& rest = fit->rest;
    // The intercept's variance factor is the first row of R^-1 squared: solve R^T y = e0.
    std::vector<double> y(m, 0.0);
    for (std::size_t k = 0; k < m; ++k) {
        double sum = k == 0 ? 1.0 : 0.0;
        for (std::size_t j = 0; j < k; ++j)
            sum -= r[j * m + k] * y[j];
        y[k] = sum / r[k * m + k];
    }
    double varianceFactor = 0.0;
    for (const double v : y)
        varianceFactor += v * v;
    double residual = 0.0;
    for (const double v : rest)
        residual += v * v;
    double rippleBias = 0.0, amplitude = 0.0;
    double weights = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        double w = 0.0;
        for (std::size_t k = 0; k < m; ++k)
            w += q[k][i] * y[k];
        weights += std::abs(w);
    }
    if (ripple && m >= 3) {
        amplitude = std::hypot(coefficient[m - 2], coefficient[m - 1]);
        rippleBias = leftOut * amplitude * amplitude * weights;
    }
    return InterceptFit{coefficient[0], varianceFactor, residual, amplitude, rippleBias, weights};
}

// fitIntercept over a constant, columns that stay from fit to fit (the ripple's two, or one line's)
// and one line column that changes: the constant and the columns that stay are made orthonormal,
// and the phase projected on them, once; each fit then orthogonalizes its line column alone. With
// ripple, the columns that stay are the ripple's, as fitIntercept takes them.
class OneColumnFit
{
public:
    OneColumnFit(const std::vector<double>& phase, const std::vector<std::vector<double>>& staying,
                 bool ripple)
        : n_(phase.size()), m_(staying.size() + 2), ripple_(ripple), q_(m_ - 1), rest_(phase)
    {
        if (n_ < m_ || m_ > maxUnknowns || (ripple && staying.size() != 2))
            return;
        for (std::size_t j = 0; j + 1 < m_; ++j) {
            q_[j] = j == 0 ? std::vector<double>(n_, 1.0) : staying[j - 1];
            if (!orthonormalize(q_[j], j, r_))
                return;
        }
        for (int pass = 0; pass < 2; ++pass)
            for (std::size_t k = 0; k + 1 < m_; ++k) {
                const double d = dot(q_[k], rest_);
                subtract(rest_, d, q_[k]);
                projection_[k] += d;
            }
        line_.resize(n_);
        valid_ = true;
    }

    // The fit with this line column (of n values) last, allowing leftOut for the ripple as
    // fitIntercept does.
    std::optional<InterceptFit> operator()(const std::vector<double>& column, double leftOut)
    {
        if (!valid_)
            return std::nullopt;
        const std::size_t last = m_ - 1;
        Square r = r_;
        line_ = column;
        if (!orthonormalize(line_, last, r))
            return std::nullopt;
        // What the staying columns leave of the phase, projected on the line's direction twice.
        std::array<double, maxUnknowns> projection = projection_;
        const double first = dot(line_, rest_);
        double second = 0.0;
        for (std::size_t i = 0; i < n_; ++i)
            second += line_[i] * (rest_[i] - first * line_[i]);
        projection[last] = first + second;
        double residual = 0.0;
        for (std::size_t i = 0; i < n_; ++i) {
            const double v = rest_[i] - projection[last] * line_[i];
            residual += v * v;
        }
        std::array<double, maxUnknowns> coefficient{};
        for (std::size_t k = m_; k-- > 0;) {
            double sum = projection[k];
            for (std::size_t j = k + 1; j < m_; ++j)
                sum -= r[k][j] * coefficient[j];
            coefficient[k] = sum / r[k][k];
        }
        std::array<double, maxUnknowns> y{};
        double varianceFactor = 0.0;
        for (std::size_t k = 0; k < m_; ++k) {
            double sum = k == 0 ? 1.0 : 0.0;
            for (std::size_t j = 0; j < k; ++j)
                sum -= r[j][k] * y[j];
            y[k] = sum / r[k][k];
            varianceFactor += y[k] * y[k];
        }
        if (!ripple_)
            return InterceptFit{coefficient[0], varianceFactor, residual};
        double weights = 0.0;
        for (std::size_t i = 0; i < n_; ++i) {
            double w = line_[i] * y[last];
            for (std::size_t k = 0; k < last; ++k)
                w += q_[k][i] * y[k];
            weights += std::abs(w);
        }
        const double amplitude = std::hypot(coefficient[1], coefficient[2]);
        return InterceptFit{coefficient[0], varianceFactor, residual, amplitude,
                            leftOut * amplitude * amplitude * weights};
    }

private:
    static constexpr std::size_t maxUnknowns = 4;
    using Square = std::array<std::array<double, maxUnknowns>, maxUnknowns>;

    static double dot(const std::vector<double>& a, const std::vector<double>& b)
    {
        double sum = 0.0;
        for (std::size_t i = 0; i < a.size(); ++i)
            sum += a[i] * b[i];
        return sum;
    }
    // Column j of Q R: v taken twice off the first j columns of Q and scaled to length one; false
    // where the earlier columns make it up.
    bool orthonormalize(std::vector<double>& v, std::size_t j, Square& r) const
    {
        const double original = dot(v, v);
        for (int pass = 0; pass < 2; ++pass)
            for (std::size_t k = 0; k < j; ++k) {
                const double d = dot(q_[k], v);
                subtract(v, d, q_[k]);
                r[k][j] += d;
            }
        const double norm = std::sqrt(dot(v, v));
        if (!(norm > 1e-13 * std::sqrt(original)))
            return false;
        for (double& x : v)
            x /= norm;
        r[j][j] = norm;
        return true;
    }
    static void subtract(std::vector<double>& a, double factor, const std::vector<double>& b)
    {
        for (std::size_t i = 0; i < a.size(); ++i)
            a[i] -= factor * b[i];
    }

    std::size_t n_, m_;
    bool ripple_;
    bool valid_ = false;
    std::vector<std::vector<double>> q_;
    Square r_{};
    std::array<double, maxUnknowns> projection_{};
    std::vector<double> rest_, line_;
};

// The columns of a thru made of lines of these cutoffs: sqrt(f^2 - fc^2) each, scaled to the
// last frequency.
std::vector<std::vector<double>> lineColumns(const std::vector<double>& f, const std::vector<double>& cutoffs)
{
    std::vector<std::vector<double>> columns;
    const double scale = f.back();
    for (const double cutoff : cutoffs) {
        std::vector<double> column(f.size());
        for (std::size_t i = 0; i < f.size(); ++i)
            column[i] = std::sqrt(std::max(f[i] * f[i] - cutoff * cutoff, 0.0)) / scale;
        columns.push_back(std::move(column));
    }
    return columns;
}

// The phase smoothed by its least-squares polynomial over frequency (of degree five at most, and
// below the number of points less one): the noise of each point is averaged out, what bends slowly
// is kept.
std::vector<double> smoothedPhase(const std::vector<double>& phase, const std::vector<double>& f)
{
    const std::size_t n = phase.size();
    const std::size_t degree = std::min<std::size_t>(5, n > 2 ? n - 2 : 0);
    const double middle = (f.front() + f.back()) / 2.0, half = (f.back() - f.front()) / 2.0;
    std::vector<std::vector<double>> basis;
    std::vector<double> smooth(n, 0.0);
    for (std::size_t k = 0; k <= degree; ++k) {
        std::vector<double> column(n);
        for (std::size_t i = 0; i < n; ++i)
            column[i] = std::pow((f[i] - middle) / half, double(k));
        for (int pass = 0; pass < 2; ++pass)
            for (const auto& q : basis) {
                double dot = 0.0;
                for (std::size_t i = 0; i < n; ++i)
                    dot += q[i] * column[i];
                for (std::size_t i = 0; i < n; ++i)
                    column[i] -= dot * q[i];
            }
        double norm = 0.0;
        for (const double v : column)
            norm += v * v;
        if (!(norm > 1e-20))
            break;
        norm = std::sqrt(norm);
        double dot = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            column[i] /= norm;
            dot += column[i] * phase[i];
        }
        for (std::size_t i = 0; i < n; ++i)
            smooth[i] += dot * column[i];
        basis.push_back(std::move(column));
    }
    return smooth;
}

// The ripple a thru whose ends reflect puts on its own phase: the wave that runs to and fro between
// its ends turns twice as fast as the thru's phase, so the ripple is a cosine and a sine of twice
// the phase (the offset of the intercept does not change them). The phase is taken smoothed: the
// noise of single points in these columns would move the intercept where they nearly make up the
// others.
std::vector<std::vector<double>> rippleColumns(const std::vector<double>& phase, const std::vector<double>& f)
{
    const std::vector<double> smooth = smoothedPhase(phase, f);
    std::vector<double> cosine(phase.size()), sine(phase.size());
    for (std::size_t i = 0; i < phase.size(); ++i) {
        cosine[i] = std::cos(2.0 * smooth[i]);
        sine[i] = std::sin(2.0 * smooth[i]);
    }
    return {std::move(cosine), std::move(sine)};
}

// The means of two equally long series and the sums of their centred products: what a
// least-squares straight line of y over x is made of.
struct CentredSums
{
    double meanX = 0.0, meanY = 0.0;
    double sxx = 0.0, sxy = 0.0, syy = 0.0;
};

CentredSums centredSums(const std::vector<double>& x, const std::vector<double>& y)
{
    CentredSums sums;
    const std::size_t n = x.size();
    for (std::size_t i = 0; i < n; ++i) {
        sums.meanX += x[i];
        sums.meanY += y[i];
    }
    sums.meanX /= double(n);
    sums.meanY /= double(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double dx = x[i] - sums.meanX, dy = y[i] - sums.meanY;
        sums.sxx += dx * dx;
        sums.sxy += dx * dy;
        sums.syy += dy * dy;
    }
    return sums;
}

// The same fit over one kind of line (one cutoff), in closed form over centred sums: the
// columns need not be built.
std::optional<InterceptFit> fitOneLine(const std::vector<double>& phase, const std::vector<double>& f,
                                       double cutoff)
{
    const std::size_t n = phase.size();
    if (n < 2)
        return std::nullopt;
    const double scale = f.back();
    // The column is made once: the square roots are most of the work.
    std::vector<double> column(n);
    for (std::size_t i = 0; i < n; ++i)
        column[i] = std::sqrt(std::max(f[i] * f[i] - cutoff * cutoff, 0.0)) / scale;
    const auto [meanX, meanY, sxx, sxy, syy] = centredSums(column, phase);
    if (!(sxx > 1e-26 * std::max(meanX * meanX, 1e-300) * double(n)))
        return std::nullopt;
    const double slope = sxy / sxx;
    // The intercept meanY - slope meanX weighs each point by 1 / n - meanX (x - meanX) / sxx.
    double weights = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        weights += std::abs(1.0 / double(n) - meanX * (column[i] - meanX) / sxx);
    return InterceptFit{meanY - slope * meanX, 1.0 / double(n) + meanX * meanX / sxx,
                        std::max(syy - slope * sxy, 0.0), 0.0, 0.0, weights};
}

// What one line's fit says of the first root: the multiple of a half turn nearest its intercept
// (odd: the roots are turned), and whether it is clearly nearer than a multiple of the other
// parity: with room for the intercept's uncertainty, or, with no noise left to judge it by,
// within an eighth of a turn.
struct HalfTurns
{
    bool clear;
    bool odd;
};

HalfTurns halfTurnsOf(const InterceptFit& fit, double sigma, bool noiseJudged, double confidence,
                      double bias = 0.0)
{
    const double k = std::round(fit.intercept / pi);
    const double distance = std::abs(fit.intercept - k * pi);
    const double spread = confidence * sigma * std::sqrt(fit.varianceFactor) + fit.rippleBias + bias;
    const bool clear = noiseJudged ? distance + spread < pi / 2.0 : distance + spread < pi / 4.0;
    return {clear && std::isfinite(spread), std::fmod(std::abs(k), 2.0) == 1.0};
}

// The reflection of a thru's ends below which they are matched: their ripple stays far below what
// could bend the phase as a line of the other sign.
constexpr double matchedEnds = 0.02;

// A multiple of the phase's size below which its misfit is rounding.
constexpr double roundingFloor = 1e-11;

} // namespace

std::expected<vna::ErrorTerms, CalibrationErrors> calculateSOLR(std::span<const int> ports,
                                                                const CalibrationDataPool& pool) noexcept
{
    return runSolver(Q_FUNC_INFO, [&] {
        if (ports.empty() || std::any_of(ports.begin(), ports.end(), [](int p) { return p < 0; }))
            raise(OnePortNotMeasured);
        vna::ErrorTerms terms(ports, pool.pointCount());
        for (const int port : ports)
            unwrap(calculateFullOnePortAndFill(port, pool, terms));
        for (std::size_t k = 0; k + 1 < ports.size(); ++k)
            unwrap(solveUnknownThru(ports[k], ports[k + 1], pool, terms));
        return terms;
    });
}

QList<std::complex<double>> unknownThruTransmissionRoot(const QList<std::complex<double>>& ed,
                                                        const QList<std::complex<double>>& er,
                                                        const QList<std::complex<double>>& es,
                                                        const QList<std::complex<double>>& x,
                                                        const QList<std::complex<double>>& y)
{
    const qsizetype n = std::min({ed.size(), er.size(), es.size(), x.size(), y.size()});
    QList<std::complex<double>> roots(n);
    for (qsizetype i = 0; i < n; ++i) {
        const std::complex<double> z = 1.0 - es[i] * (ed[i] - x[i]) / er[i];
        roots[i] = std::sqrt(y[i] * z * z / er[i]);
    }
    return roots;
}

void makeRootsContinuous(QList<std::complex<double>>& roots)
{
    if (roots.isEmpty())
        return;
    double previousArgument = std::arg(roots[0]);
    double phase = 2.0 * previousArgument;
    for (qsizetype i = 0; i < roots.size(); ++i) {
        const double argument = std::arg(roots[i]);
        if (i > 0)
            phase += utils::normalizeRadianPhase(2.0 * argument - 2.0 * previousArgument);
        previousArgument = argument;
        roots[i] = std::polar(std::abs(roots[i]), phase / 2.0);
    }
}

namespace {

// Solves the first `used` equations of a small system whose right-hand side stands in its last column,
// by Gaussian elimination with partial pivoting, into x's first `used` entries; false where singular.
template <typename T, std::size_t N>
bool solveAugmented(std::array<std::array<T, N + 1>, N>& a, std::size_t used, std::array<T, N>& x)
{
    for (std::size_t c = 0; c < used; ++c) {
        std::size_t pivot = c;
        for (std::size_t r = c + 1; r < used; ++r)
            if (std::abs(a[r][c]) > std::abs(a[pivot][c]))
                pivot = r;
        std::swap(a[c], a[pivot]);
        if (!(std::abs(a[c][c]) > 0.0))
            return false;
        for (std::size_t r = c + 1; r < used; ++r) {
            const T factor = a[r][c] / a[c][c];
            for (std::size_t l = c; l <= N; ++l)
                a[r][l] -= factor * a[c][l];
        }
    }
    for (std::size_t k = used; k-- > 0;) {
        T sum = a[k][N];
        for (std::size_t l = k + 1; l < used; ++l)
            sum -= a[k][l] * x[l];
        x[k] = sum / a[k][k];
    }
    return true;
}

// Damped Gauss-Newton steps from p over `residuals` weighed residuals, damped only while a step does
// not lessen the misfit; a parameter not free stays where it is, and keepBounds holds each step within
// the model's bounds. misfit(q, r) gives the squared sum and fills r; jacobianOf(p, r, jacobian) fills
// the residuals' derivatives at p, whose residuals are r. The least misfit reached.
template <std::size_t N, typename Misfit, typename Jacobian, typename Bounds>
double leastSquaresRefine(std::array<double, N>& p, std::size_t residuals, int iterations,
                          const std::array<bool, N>& free, const Misfit& misfit, const Jacobian& jacobianOf,
                          const Bounds& keepBounds)
{
    keepBounds(p);
    std::vector<double> r(residuals), shifted(residuals);
    std::vector<std::array<double, N>> jacobian(residuals);
    double current = misfit(p, r);
    double damping = 0.0;
    for (int iteration = 0; iteration < iterations && std::isfinite(current); ++iteration) {
        jacobianOf(p, r, jacobian);
        std::array<std::array<double, N>, N> normal{};
        std::array<double, N> gradient{};
        for (std::size_t i = 0; i < residuals; ++i)
            for (std::size_t k = 0; k < N; ++k) {
                gradient[k] += jacobian[i][k] * r[i];
                for (std::size_t l = k; l < N; ++l)
                    normal[k][l] += jacobian[i][k] * jacobian[i][l];
            }
        bool improved = false, settled = false;
        for (int attempt = 0; attempt < 16 && !improved; ++attempt) {
            std::array<std::array<double, N + 1>, N> system{};
            for (std::size_t k = 0; k < N; ++k) {
                for (std::size_t l = 0; l < N; ++l)
                    system[k][l] = normal[std::min(k, l)][std::max(k, l)];
                system[k][k] = free[k] ? normal[k][k] * (1.0 + damping) + 1e-12 : 1.0;
                system[k][N] = free[k] ? -gradient[k] : 0.0;
            }
            std::array<double, N> delta{};
            if (!solveAugmented(system, N, delta) ||
                !std::all_of(delta.begin(), delta.end(), [](double v) { return std::isfinite(v); })) {
                damping = std::max(damping * 10.0, 1e-6);
                continue;
            }
            std::array<double, N> q = p;
            for (std::size_t k = 0; k < N; ++k)
                q[k] += delta[k];
            keepBounds(q);
            const double next = misfit(q, shifted);
            if (next < current) {
                settled = damping == 0.0 && current - next <= 1e-10 * current;
                p = q;
                current = next;
                r.swap(shifted);
                damping = damping > 1e-6 ? damping / 10.0 : 0.0;
                improved = true;
            } else {
                damping = std::max(damping * 10.0, 1e-6);
            }
        }
        if (!improved || settled)
            break;
    }
    return current;
}

std::expected<void, CalibrationErrors> chooseSign(QList<std::complex<double>>& roots,
                                                  const vna::IFrequencyPoints& frequencies,
                                                  const ThruMedium& medium, bool endsReflect,
                                                  double allowance, bool linePairs = false,
                                                  double rippleBound = 0.0)
{
    const int n = int(std::min<qsizetype>(roots.size(), frequencies.size()));
    if (n < 2)
        return {};
    if (vna::fuzzyCompare(frequencies.at(0), frequencies.at(n - 1)))
        return {};
    // The continuous roots' phase, unwrapped, over frequency; only where every line of the thru
    // carries a wave (above the highest cutoff).
    const double highestCutoff = medium.isKnown() ? medium.cutoffs.back() : 0.0;
    std::vector<double> phases, f;
    double phase = std::arg(roots[0]);
    double largest = 1.0;
    for (int i = 0; i < n; ++i) {
        if (i > 0)
            phase += utils::normalizeRadianPhase(std::arg(roots[i]) - std::arg(roots[i - 1]));
        largest = std::max(largest, std::abs(phase));
        if (frequencies.at(i) > highestCutoff * (1.0 + 1e-9)) {
            phases.push_back(phase);
            f.push_back(frequencies.at(i));
        }
    }
    const std::size_t count = phases.size();
    if (count < 2 || !std::isfinite(phase) || !(f.back() > f.front()))
        return std::unexpected(ThruSignAmbiguous);
    const auto turn = [&] {
        for (auto& root : roots)
            root = -root;
    };
    const double floor = roundingFloor * largest;

    if (medium.isKnown()) {
        // A thru's transmission has no phase where its lines start to carry a wave: the fit of
        // the known kinds of line to the phase meets the phase axis at a whole number of half
        // turns; an odd number turns the roots, an even one keeps them. The noise left by the fit
        // judges how clearly it tells, with a wider margin where few points are left over.
        // Where the thru holds lines of two kinds, how long each is comes from how the phase bends,
        // and so does the ripple of ends that reflect: the fit takes the ripple in as well, so that
        // the ripple cannot pass for a length of the other line.
        const bool oneLine = medium.cutoffs.size() == 1;
        std::optional<InterceptFit> fit;
        std::size_t unknowns = 2;
        if (oneLine) {
            fit = fitOneLine(phases, f, medium.cutoffs.front());
        } else {
            auto columns = lineColumns(f, medium.cutoffs);
            if (endsReflect)
                for (auto& column : rippleColumns(phases, f))
                    columns.push_back(std::move(column));
            unknowns = columns.size() + 1;
            if (count >= unknowns)
                fit = fitIntercept(phases, columns, endsReflect, allowance);
        }
        if (!fit)
            return std::unexpected(ThruSignAmbiguous);
        const std::size_t freedom = count - unknowns;
        const bool judged = freedom > 0;
        const double sigma = judged ? std::max(std::sqrt(fit->residual / double(freedom)), floor) : floor;
        const double confidence = 5.0 + 20.0 / double(std::max<std::size_t>(freedom, 1));
        // Ends that reflect a little move every point's phase by up to rippleBound, unfitted.
        const HalfTurns halfTurns = halfTurnsOf(*fit, sigma, judged, confidence, rippleBound * fit->weightSum);
        if (!halfTurns.clear)
            return std::unexpected(ThruSignAmbiguous);
        if (halfTurns.odd)
            turn();
        return {};
    }

    // The thru's lines are not known: every line, coaxial or a waveguide of any cutoff below the
    // first point, that fits the phase within its noise must tell the same half turns (with
    // linePairs, every pair of a coaxial line and such a waveguide, which holds each single line
    // too). The cutoffs are tried over a grid of (fc / f0)^2, the best refined between its
    // neighbours, and the edges of each range of cutoffs that fit are found, so that the
    // intercepts at both ends of every such range are judged.
    struct Sample
    {
        double at; // (fc / f0)^2
        InterceptFit fit;
    };
    // The ripple of ends that reflect bends the phase as a waveguide's dispersion does: each line
    // is fitted with the ripple, so that no ripple passes for a line of the other sign.
    // A thru whose ends are matched has no ripple: its lines are fitted alone.
    if (endsReflect && count < 6)
        return std::unexpected(ThruSignAmbiguous);
    // The columns that stay over the cutoffs tried: the ripple's two, or a pair's coaxial line.
    std::optional<OneColumnFit> staying;
    if (linePairs)
        staying.emplace(phases, lineColumns(f, {0.0}), false);
    else if (endsReflect)
        staying.emplace(phases, rippleColumns(phases, f), true);
    std::vector<double> column(count);
    const auto fitAt = [&](double at) {
        const double cutoff = f.front() * std::sqrt(at);
        if (!staying)
            return fitOneLine(phases, f, cutoff);
        for (std::size_t i = 0; i < count; ++i)
            column[i] = std::sqrt(std::max(f[i] * f[i] - cutoff * cutoff, 0.0)) / f.back();
        return (*staying)(column, allowance);
    };
    constexpr int cutoffSteps = 48;
    constexpr double highest = 0.98;
    std::vector<Sample> samples;
    for (int step = 0; step <= cutoffSteps; ++step) {
        const double at = highest * double(step) / cutoffSteps;
        if (const auto fit = fitAt(at))
            samples.push_back({at, *fit});
    }
    if (samples.empty())
        return std::unexpected(ThruSignAmbiguous);
    const auto byResidual = [](const Sample& a, const Sample& b) { return a.fit.residual < b.fit.residual; };
    {
        // Golden-section search between the best grid point's neighbours.
        const auto best = std::min_element(samples.begin(), samples.end(), byResidual);
        double low = best == samples.begin() ? best->at : std::prev(best)->at;
        double high = std::next(best) == samples.end() ? best->at : std::next(best)->at;
        const double ratio = (std::sqrt(5.0) - 1.0) / 2.0;
        for (int iteration = 0; iteration < 40 && high - low > 1e-12; ++iteration) {
            const double left = high - ratio * (high - low), right = low + ratio * (high - low);
            const auto leftFit = fitAt(left), rightFit = fitAt(right);
            if (!leftFit || !rightFit)
                break;
            if (leftFit->residual < rightFit->residual)
                high = right;
            else
                low = left;
        }
        if (const auto refined = fitAt((low + high) / 2.0))
            samples.push_back({(low + high) / 2.0, *refined});
    }
    std::sort(samples.begin(), samples.end(), [](const Sample& a, const Sample& b) { return a.at < b.at; });
    const auto best = std::min_element(samples.begin(), samples.end(), byResidual);
    const double bestResidual = best->fit.residual;
    // The coefficients (two, and two of the ripple) and the cutoff fitted; lines whose misfit
    // exceeds the best one's by more than sixteen times the noise variance (four deviations) are
    // ruled out.
    const std::size_t fitted = linePairs ? 4 : endsReflect ? 5 : 3;
    const bool judged = count > fitted;
    const double sigma = judged ? std::max(std::sqrt(bestResidual / double(count - fitted)), floor) : floor;
    // What the ripple columns leave out misfits the truth as well: twice that much at each point
    // is allowed beyond the noise.
    const double leftOut = 2.0 * allowance * best->fit.rippleAmplitude * best->fit.rippleAmplitude;
    // Ends that reflect a little ripple the phase by up to rippleBound at each point, unfitted: the
    // truth's line may misfit that much more.
    const double plausible = bestResidual + 16.0 * sigma * sigma + double(count) * leftOut * leftOut +
                             double(count) * rippleBound * rippleBound;
    // The samples that fit, each with the range of neighbouring cutoffs that fit it belongs to.
    std::vector<Sample> fitting;
    std::vector<int> ranges;
    int range = -1;
    for (std::size_t k = 0; k < samples.size(); ++k) {
        if (samples[k].fit.residual > plausible)
            continue;
        if (k == 0 || samples[k - 1].fit.residual > plausible)
            ++range;
        fitting.push_back(samples[k]);
        // Where a neighbour does not fit, the edge of the range lies between them.
        for (const std::size_t other : {k - 1, k + 1}) {
            if (other >= samples.size() || samples[other].fit.residual <= plausible)
                continue;
            Sample inside = samples[k];
            double outside = samples[other].at;
            for (int iteration = 0; iteration < 40; ++iteration) {
                const double middle = (inside.at + outside) / 2.0;
                const auto fit = fitAt(middle);
                if (!fit)
                    break;
                if (fit->residual <= plausible)
                    inside = {middle, *fit};
                else
                    outside = middle;
            }
            fitting.push_back(inside);
        }
        ranges.resize(fitting.size(), range);
    }
    const double confidence = 5.0 + 20.0 / double(judged ? count - fitted : 1);
    std::optional<bool> odd;
    // Over a range of cutoffs that fit, the intercept moves continuously with the cutoff: where it
    // runs from one multiple of a half turn to another, it passes the one between, of the other
    // parity, and a line of that sign fits as well. Within a range every sample must be nearest
    // the same multiple.
    std::optional<double> multiple;
    for (std::size_t k = 0; k < fitting.size(); ++k) {
        const Sample& sample = fitting[k];
        const HalfTurns halfTurns = halfTurnsOf(sample.fit, sigma, judged, confidence);
        if (!halfTurns.clear || (odd && *odd != halfTurns.odd))
            return std::unexpected(ThruSignAmbiguous);
        const double nearest = std::round(sample.fit.intercept / pi);
        if (k > 0 && ranges[k] == ranges[k - 1] && multiple && *multiple != nearest)
            return std::unexpected(ThruSignAmbiguous);
        multiple = nearest;
        odd = halfTurns.odd;
    }
    if (!odd)
        return std::unexpected(ThruSignAmbiguous);
    if (*odd)
        turn();
    return {};
}

// The thru's own transmission with the ripple of its ends divided out. Any reciprocal thru is,
// point by point, a step of reflection g1, a line of transmission T and a step of reflection g2:
// with u = T^2 and p = g1 g2, its scattering matrix S has
//   S11 = (g1 - g2 u) / D,  S22 = (g2 - g1 u) / D,  det S = (p - u) / D,  D = 1 - p u,
//   S21 = sqrt((1 - g1^2) (1 - g2^2)) T / D,
// and S21 (1 - p^2) / (1 - p det S) is T up to the steps' constant transmission: the ripple 1 / D
// is gone. None of S11, S22, det S or p changes with the sign of S21, so neither does the divisor.
// p follows from the same relations: u = (p - det S) / (1 - p det S), D = (1 - p^2) / (1 - p det S)
// and D^2 (S11 + u S22) (S22 + u S11) = p (1 - u^2)^2; the ends' reflections change slowly with
// frequency, so p is fitted as a polynomial of degree two at most (a constant over a narrow band), by least
// squares of the last relation (which weighs each point by how well it tells p), again and again from p = 0
// until it settles. The divisors 1 - p det S per point, with what they tell of p; empty where the readings do
// not give p.
struct Ripple
{
    std::vector<Complex> divisors;
    // The largest |p| over the sweep.
    double largest;
    // The readings fit such steps a million times closer than their scatter from point to point
    // would let them by chance: they are steps around a line beyond doubt.
    bool beyondNoise;
};

std::optional<Ripple> rippleDivisors(const std::vector<Complex>& s11, const std::vector<Complex>& s22,
                                     const std::vector<Complex>& det,
                                     const vna::IFrequencyPoints& frequencies)
{
    const std::size_t n = det.size();
    if (n < 2)
        return std::nullopt;
    // Over a tenth of the frequency or less the ends' reflections hardly change: p is constant there.
    // A polynomial would fit the readings of ends that reflect without rippling as well as steps.
    const double fractional = (frequencies.at(int(n - 1)) - frequencies.at(0)) / frequencies.at(int(n - 1));
    const std::size_t terms = std::min<std::size_t>(fractional < 0.1 ? 1 : 3, n - 1);
    const double middle = (frequencies.at(0) + frequencies.at(int(n - 1))) / 2.0;
    const double half = (frequencies.at(int(n - 1)) - frequencies.at(0)) / 2.0;
    if (!(half > 0.0))
        return std::nullopt;
    std::array<Complex, 3> coefficient{};
    std::vector<Complex> p(n, 0.0);
    for (int iteration = 0; iteration < 40; ++iteration) {
        const std::array<Complex, 3> previous = coefficient;
        std::array<std::array<Complex, 4>, 3> normal{};
        for (std::size_t i = 0; i < n; ++i) {
            const Complex den = 1.0 - p[i] * det[i];
            const Complex u = (p[i] - det[i]) / den;
            const Complex d = (1.0 - p[i] * p[i]) / den;
            const Complex a = (1.0 - u * u) * (1.0 - u * u);
            const Complex rhs = d * d * (s11[i] + u * s22[i]) * (s22[i] + u * s11[i]);
            const double x = (frequencies.at(int(i)) - middle) / half;
            std::array<Complex, 3> row{a, a * x, a * x * x};
            for (std::size_t k = 0; k < terms; ++k) {
                for (std::size_t l = 0; l < terms; ++l)
                    normal[k][l] += std::conj(row[k]) * row[l];
                normal[k][3] += std::conj(row[k]) * rhs;
            }
        }
        if (!solveAugmented(normal, terms, coefficient))
            return std::nullopt;
        for (std::size_t i = 0; i < n; ++i) {
            const double x = (frequencies.at(int(i)) - middle) / half;
            p[i] = coefficient[0] + (terms > 1 ? coefficient[1] * x : 0.0) +
                   (terms > 2 ? coefficient[2] * x * x : 0.0);
        }
        double change = 0.0;
        for (std::size_t k = 0; k < terms; ++k)
            change = std::max(change, std::abs(coefficient[k] - previous[k]));
        if (change <= 1e-15)
            break;
    }
    // The thru must be such steps around a line: the relation that gave p holds at every point
    // within a tenth of p (the misfit and p each weighed as the fit weighs them), and within what
    // the readings' noise leaves of it. A thru whose ends reflect without rippling its transmission
    // is not, and its ripple is not divided out: over a band in which its line turns little, a p
    // of steps may fit it nearly, and dividing by it would bend the line.
    // The noise of the thru's S11 and S22, from their second differences (which a smooth reading
    // leaves near zero), a variance per reading; det S takes that of its three products.
    double noise = 0.0;
    for (std::size_t i = 1; i + 1 < n; ++i)
        noise += std::norm(s11[i - 1] - 2.0 * s11[i] + s11[i + 1]) +
                 std::norm(s22[i - 1] - 2.0 * s22[i] + s22[i + 1]);
    noise = n > 2 ? noise / (12.0 * double(n - 2)) : 0.0;
    const auto relation = [](Complex q, Complex a, Complex b, Complex dt) {
        const Complex den = 1.0 - q * dt;
        const Complex u = (q - dt) / den;
        const Complex d = (1.0 - q * q) / den;
        return d * d * (a + u * b) * (b + u * a) - (1.0 - u * u) * (1.0 - u * u) * q;
    };
    double misfit = 0.0, size = 0.0, expected = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const Complex r = relation(p[i], s11[i], s22[i], det[i]);
        const Complex u = (p[i] - det[i]) / (1.0 - p[i] * det[i]);
        misfit += std::norm(r);
        size += std::norm((1.0 - u * u) * (1.0 - u * u) * p[i]);
        // How far the noise moves the relation: its derivatives by each reading, as differences.
        constexpr double h = 1e-7;
        const double transmission = std::abs(s11[i] * s22[i] - det[i]);
        expected += noise * (std::norm((relation(p[i], s11[i] + h, s22[i], det[i]) - r) / h) +
                             std::norm((relation(p[i], s11[i], s22[i] + h, det[i]) - r) / h) +
                             std::norm((relation(p[i], s11[i], s22[i], det[i] + h) - r) / h) *
                                 (std::norm(s11[i]) + std::norm(s22[i]) + 4.0 * transmission));
    }
    if (!(misfit <= 0.01 * size) || !(misfit <= 16.0 * expected + 1e-16 * size))
        return std::nullopt;
    Ripple ripple{std::vector<Complex>(n), 0.0, misfit <= 1e-6 * expected};
    for (std::size_t i = 0; i < n; ++i) {
        ripple.divisors[i] = 1.0 - p[i] * det[i];
        ripple.largest = std::max(ripple.largest, std::abs(p[i]));
        if (!std::isfinite(ripple.divisors[i].real()) || !std::isfinite(ripple.divisors[i].imag()) ||
            !(std::abs(p[i]) < 0.5))
            return std::nullopt;
    }
    return ripple;
}

// The thru's line, of the sign of the roots, as far as the analyzer goes: each root is the thru's
// S21 over (1 - Es S22)^2 (Es the second port's source match, S22 the thru's), times the analyzer's
// tracking; that factor is taken out.
QList<Complex> matchedLine(const QList<Complex>& roots, const QList<Complex>& es,
                           const std::vector<Complex>& s22)
{
    QList<Complex> line(roots.size());
    for (qsizetype i = 0; i < roots.size(); ++i) {
        const Complex match = 1.0 - es[i] * s22[std::size_t(i)];
        line[i] = roots[i] * match * match;
    }
    return line;
}

// The thru's line as matchedLine gives it, with the ripple of the thru's ends divided out as
// rippleDivisors finds it, and what rippleDivisors tells of that ripple. Empty where it is not found.
struct ThruLine
{
    QList<Complex> line;
    double largestP;
    bool beyondNoise;
};

std::optional<ThruLine> thruLine(const QList<Complex>& roots, const QList<Complex>& es,
                                 const std::vector<Complex>& s11, const std::vector<Complex>& s22,
                                 const std::vector<Complex>& det, const vna::IFrequencyPoints& frequencies)
{
    const auto ripple = rippleDivisors(s11, s22, det, frequencies);
    if (!ripple)
        return std::nullopt;
    QList<Complex> line = matchedLine(roots, es, s22);
    for (qsizetype i = 0; i < line.size(); ++i)
        line[i] /= ripple->divisors[std::size_t(i)];
    return ThruLine{std::move(line), ripple->largest, ripple->beyondNoise};
}

// How far the thru's line turns, in radians, from where it starts to carry a wave (the cutoff) to
// the last point: the roots' phase over the sweep, unwrapped, drawn back along the medium's line.
double lineTurn(const QList<Complex>& roots, const vna::IFrequencyPoints& frequencies, double cutoff)
{
    const int n = int(std::min<qsizetype>(roots.size(), frequencies.size()));
    int first = -1;
    double phase = 0.0, turned = 0.0;
    for (int i = 0; i < n; ++i) {
        if (!(frequencies.at(i) > cutoff * (1.0 + 1e-9)))
            continue;
        if (first >= 0)
            turned += utils::normalizeRadianPhase(std::arg(roots[i]) - std::arg(roots[i - 1]));
        else
            first = i;
        phase = turned;
    }
    if (first < 0 || first == n - 1)
        return 0.0;
    const auto along = [&](int i) {
        const double f = frequencies.at(i);
        return std::sqrt(std::max(f * f - cutoff * cutoff, 0.0));
    };
    const double span = along(n - 1) - along(first);
    return span > 0.0 ? std::abs(phase) * along(n - 1) / span : 0.0;
}

// Whether a line of the roots' sign must be turned, as chooseSign tells it of that line over the
// medium's one kind of line; empty where it cannot tell.
std::optional<bool> turnOfLine(QList<Complex> line, const vna::IFrequencyPoints& frequencies,
                               const ThruMedium& medium)
{
    if (line.isEmpty())
        return std::nullopt;
    const Complex first = line.front();
    if (!chooseSign(line, frequencies, medium, false, rippleAllowances[0]))
        return std::nullopt;
    return line.front() != first;
}

// The least-squares fit of target over all the columns: the coefficients and the residual sum of
// squares. Empty where a column is made up of the others.
struct ColumnFit
{
    std::vector<double> coefficients;
    double residual;
};

std::optional<ColumnFit> fitColumns(const std::vector<double>& target,
                                    const std::vector<const std::vector<double>*>& columns)
{
    const std::optional<QrFit> qr = fitByQr(target, columns);
    if (!qr)
        return std::nullopt;
    ColumnFit fit{qr->coefficients, 0.0};
    for (const double v : qr->rest)
        fit.residual += v * v;
    return fit;
}

// The fit of a phase over a constant (where one is given) and lines whose phase falls with
// frequency, as the phase of every line of a thru does: the least residual of the fits over each
// subset of the lines whose coefficients are none above zero (the best fit under that bound has
// each line either free or left out), with its constant. Empty where no subset fits.
struct FallingFit
{
    double residual;
    double constant;
};

std::optional<FallingFit> fitFallingLines(const std::vector<double>& phase,
                                          const std::vector<double>* constant,
                                          const std::vector<const std::vector<double>*>& lines)
{
    std::optional<FallingFit> best;
    const std::size_t subsets = std::size_t(1) << lines.size();
    std::vector<const std::vector<double>*> columns;
    for (std::size_t subset = 0; subset < subsets; ++subset) {
        columns.clear();
        if (constant)
            columns.push_back(constant);
        for (std::size_t k = 0; k < lines.size(); ++k)
            if ((subset >> k) & 1U)
                columns.push_back(lines[k]);
        FallingFit fit{0.0, 0.0};
        if (columns.empty()) {
            for (const double v : phase)
                fit.residual += v * v;
        } else {
            const auto fitted = fitColumns(phase, columns);
            if (!fitted)
                continue;
            const std::size_t first = constant ? 1 : 0;
            if (std::any_of(fitted->coefficients.begin() + std::ptrdiff_t(first), fitted->coefficients.end(),
                            [](double c) { return c > 0.0; }))
                continue;
            fit = {fitted->residual, constant ? fitted->coefficients.front() : 0.0};
        }
        if (!best || fit.residual < best->residual)
            best = fit;
    }
    return best;
}

// How much worse, in units of the noise variance, the best fit of one sign must be than the best
// of the other before turnByLikelihood rules that sign out.
constexpr double likelihoodMargin = 36.0;

// Whether the thru's line (of the roots' sign) must be turned, judged by the likelihood of either
// sign over the kinds of line the medium tells. A thru's phase falls with frequency along each of
// its lines and is a whole number of half turns where they start to carry a wave (even: the roots'
// sign, odd: turned). The phase is fitted with the constant fixed at each such number near where it
// falls when free, and every line bound to fall: the best fit of an even number against the best of
// an odd one. The sign whose best fit misfits the phase by more than likelihoodMargin noise
// variances beyond the other's is ruled out, where the other fits within the noise; the noise is
// what the best free fit leaves. Empty where neither is ruled out, and where the medium is not
// told: over lines of any cutoff, what the ripple's division leaves may pass for a line of the
// other sign by far more than the noise.
std::optional<bool> turnByLikelihood(const QList<Complex>& line, const vna::IFrequencyPoints& frequencies,
                                     const ThruMedium& medium)
{
    const int n = int(std::min<qsizetype>(line.size(), frequencies.size()));
    if (n < 2 || !medium.isKnown())
        return std::nullopt;
    const double highestCutoff = medium.cutoffs.back();
    std::vector<double> phase, f;
    double unwrapped = std::arg(line[0]);
    double largest = 1.0;
    for (int i = 0; i < n; ++i) {
        if (i > 0)
            unwrapped += utils::normalizeRadianPhase(std::arg(line[i]) - std::arg(line[i - 1]));
        largest = std::max(largest, std::abs(unwrapped));
        if (frequencies.at(i) > highestCutoff * (1.0 + 1e-9)) {
            phase.push_back(unwrapped);
            f.push_back(frequencies.at(i));
        }
    }
    const std::size_t count = phase.size();
    // The constant and the lines' coefficients are fitted; some points must be left over to judge
    // the noise by.
    const std::size_t unknowns = 1 + medium.cutoffs.size();
    if (count < unknowns + 4 || !std::isfinite(unwrapped) || !(f.back() > f.front()))
        return std::nullopt;
    const std::vector<double> ones(count, 1.0);
    const std::vector<std::vector<double>> columns = lineColumns(f, medium.cutoffs);
    std::vector<const std::vector<double>*> lines;
    for (const auto& column : columns)
        lines.push_back(&column);
    const auto free = fitFallingLines(phase, &ones, lines);
    if (!free)
        return std::nullopt;
    // The misfit is convex in the constant: the best of each parity is one of the two multiples of
    // that parity around the free constant.
    constexpr double infinity = std::numeric_limits<double>::infinity();
    std::array<double, 2> byParity{infinity, infinity};
    std::vector<double> shifted(count);
    const double m = std::floor(free->constant / pi);
    for (double k = m - 1.0; k <= m + 2.0; k += 1.0) {
        for (std::size_t i = 0; i < count; ++i)
            shifted[i] = phase[i] - k * pi;
        if (const auto fixed = fitFallingLines(shifted, nullptr, lines)) {
            double& best = byParity[std::fmod(std::abs(k), 2.0) == 1.0 ? 1 : 0];
            best = std::min(best, fixed->residual);
        }
    }
    const double floor = roundingFloor * largest;
    const double variance = std::max(free->residual / double(count - unknowns), floor * floor);
    const bool odd = byParity[1] < byParity[0];
    const double better = byParity[odd ? 1 : 0], worse = byParity[odd ? 0 : 1];
    if (!(better <= free->residual + 16.0 * variance) || !(worse - better > likelihoodMargin * variance))
        return std::nullopt;
    return odd;
}

// The largest reflection of a thru's ends for which turnByDelay holds: the steps' own transmission
// and what is left of their ripple turn the line's phase by far less than its margin.
constexpr double delayJudgedEnds = 0.35;

// Whether the thru's line (of the roots' sign) must be turned, judged by its delay. Each of a thru's
// lines, coaxial or a waveguide of any cutoff, delays its wave at least as long over a band as its
// phase says it has been delayed at the band's start: its group delay is no less than its phase
// delay, which grows with frequency. So the phase delay at the first point, in turns of the first
// frequency, lies between nothing and that frequency times the group delay over the sweep, the
// slope of the phase's least-squares straight line (an average of the group delay over the band),
// with room for its noise. Where that range holds whole turns of one sign of the phase and none of
// the other (half a turn apart), that sign holds; an eighth of a turn is left at either end for
// what the steps at the thru's ends turn. Empty where both signs, or neither, fall within it.
std::optional<bool> turnByDelay(const QList<Complex>& line, const vna::IFrequencyPoints& frequencies,
                                const ThruMedium& medium)
{
    const int n = int(std::min<qsizetype>(line.size(), frequencies.size()));
    const double highestCutoff = medium.isKnown() ? medium.cutoffs.back() : 0.0;
    std::vector<double> phase, f;
    double unwrapped = n > 0 ? std::arg(line[0]) : 0.0;
    for (int i = 0; i < n; ++i) {
        if (i > 0)
            unwrapped += utils::normalizeRadianPhase(std::arg(line[i]) - std::arg(line[i - 1]));
        if (frequencies.at(i) > highestCutoff * (1.0 + 1e-9)) {
            phase.push_back(unwrapped);
            f.push_back(frequencies.at(i));
        }
    }
    const std::size_t count = phase.size();
    if (count < 6 || !std::isfinite(unwrapped) || !(f.back() > f.front()))
        return std::nullopt;
    const auto [meanF, meanPhase, sff, sfp, spp] = centredSums(f, phase);
    if (!(sff > 0.0))
        return std::nullopt;
    const double slope = sfp / sff;
    const std::size_t freedom = count - 2;
    const double sigma = std::sqrt(std::max(spp - slope * sfp, 0.0) / double(freedom));
    const double confidence = 5.0 + 20.0 / double(freedom);
    // The group delay's bound in turns per hertz, and the phase delay at the first point in turns
    // (of the roots' sign; the turned sign is half a turn on), from the straight line there.
    const double delay = (-slope + confidence * sigma / std::sqrt(sff)) / (2.0 * pi);
    if (!(delay > 0.0))
        return std::nullopt;
    const double first = -(meanPhase + slope * (f.front() - meanF)) / (2.0 * pi);
    const double firstSpread = confidence * sigma * std::sqrt(1.0 / double(count) +
                                                               (f.front() - meanF) * (f.front() - meanF) / sff) /
                               (2.0 * pi);
    constexpr double margin = 0.125;
    const double low = -margin - firstSpread, high = f.front() * delay + margin + firstSpread;
    // Half turns k / 2 from the phase delay of the roots' sign: even k keeps it, odd k turns it.
    const double lowest = std::ceil(2.0 * (low - first)), highest = std::floor(2.0 * (high - first));
    if (!(highest >= lowest) || highest - lowest >= 1.0)
        return std::nullopt;
    return std::fmod(std::abs(lowest), 2.0) == 1.0;
}

// The steps of the two ends that best explain a thru's S11 and S22 (S11 = g1 - u g2 and S22 = g2 - u g1 to
// first order in the steps) for a line whose round trip at point i is u(i); none where they are not
// determined or would step by as much as the wave they pass.
template <typename RoundTrip>
std::optional<std::pair<Complex, Complex>> endsAround(const std::vector<Complex>& s11, const std::vector<Complex>& s22,
                                                      std::size_t n, const RoundTrip& u)
{
    Complex a11 = 0.0, a12 = 0.0, a22 = 0.0, b1 = 0.0, b2 = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const Complex v = u(i);
        a11 += 1.0 + std::norm(v);
        a12 += -std::conj(v) - v;
        a22 += std::norm(v) + 1.0;
        b1 += s11[i] - std::conj(v) * s22[i];
        b2 += -std::conj(v) * s11[i] + s22[i];
    }
    const Complex det = a11 * a22 - std::conj(a12) * a12;
    if (!(std::abs(det) > 1e-12 * std::abs(a11 * a22)))
        return std::nullopt;
    const Complex g1 = (a22 * b1 - a12 * b2) / det, g2 = (a11 * b2 - std::conj(a12) * b1) / det;
    if (!(std::abs(g1) < 0.9 && std::abs(g2) < 0.9))
        return std::nullopt;
    return std::pair{g1, g2};
}

// The thru judged on its readings themselves: its S11, S22 and transmission (the roots' line, of
// either sign) against those of a thru of steps g1 and g2 (constant over the sweep) around one
// line of the kind told, of a loss that changes linearly with frequency x (-1 to 1 over the sweep):
//   S11 = (g1 - g2 u) / D,  S22 = (g2 - g1 u) / D,  S21 = sqrt((1 - g1^2) (1 - g2^2)) T / D,
//   u = T^2,  D = 1 - g1 g2 u,  T = (a0 + a1 x) exp(-j 2 pi tau sqrt(f^2 - fc^2)),  tau >= 0.
// The ripple the ends put on the transmission is bound by what they reflect: it cannot bend the
// line as freely as a ripple fitted to the phase alone. The misfits are weighed by each reading's
// noise (from its third differences, which a smooth reading leaves near zero). Each sign is fitted
// by Gauss-Newton steps (damped only where they do not lessen the misfit) from the line that fits
// its phase at each of the whole numbers of turns around the intercept, with the steps that fit
// the reflections for that line.
class OneLineReadingsFit
{
public:
    OneLineReadingsFit(const std::vector<Complex>& s11, const std::vector<Complex>& s22,
                       const std::vector<Complex>& s21, const std::vector<double>& f, double cutoff)
        : s11_(s11), s22_(s22), s21_(s21), n_(f.size()), middle_((f.front() + f.back()) / 2.0),
          half_((f.back() - f.front()) / 2.0), x_(f.size()), column_(f.size())
    {
        // The line's phase per turn of its delay at the last frequency.
        for (std::size_t i = 0; i < n_; ++i) {
            x_[i] = (f[i] - middle_) / half_;
            column_[i] = 2.0 * pi * std::sqrt(std::max(f[i] * f[i] - cutoff * cutoff, 0.0)) / f.back();
        }
        weights_ = {noiseOf(s11), noiseOf(s22), noiseOf(s21)};
        for (double& w : weights_)
            w = w > 0.0 ? 1.0 / std::sqrt(w) : 0.0;
    }

    bool valid() const
    {
        return n_ >= 12 && half_ > 0.0 &&
               std::all_of(weights_.begin(), weights_.end(), [](double w) { return w > 0.0 && std::isfinite(w); });
    }
    // The number of complex misfits, one of each reading at every point: the misfit a thru that
    // explains the readings leaves, in noise variances.
    std::size_t residualCount() const { return 3 * n_; }

    // The least misfit (in noise variances) of a thru whose transmission is the roots' line times
    // sign, and that misfit in variances of the noise alone: each reading's third differences hold,
    // besides twenty times its noise variance, what its own change puts there, which the best thru's
    // readings tell (the faster a reading turns, the more). Where that is half the estimate or more,
    // the second is infinite.
    struct Least
    {
        double misfit = std::numeric_limits<double>::infinity();
        double noiseAlone = std::numeric_limits<double>::infinity();
    };
    Least best(double sign) const
    {
        Least least;
        Parameters bestP{};
        for (Parameters p : starts(sign)) {
            const double m = refine(p, sign);
            if (m < least.misfit)
                least.misfit = m, bestP = p;
        }
        if (!std::isfinite(least.misfit))
            return least;
        std::vector<double> r(residualCount() * 2);
        misfit(bestP, sign, &r);
        std::array<std::vector<Complex>, 3> model;
        for (auto& list : model)
            list.resize(n_);
        const Complex g1{bestP[0], bestP[1]}, g2{bestP[2], bestP[3]};
        const Complex steps = std::sqrt((1.0 - g1 * g1) * (1.0 - g2 * g2));
        for (std::size_t i = 0; i < n_; ++i) {
            const Complex t = (bestP[4] + bestP[5] * x_[i]) * std::polar(1.0, -bestP[6] * column_[i]);
            const Complex u = t * t;
            const Complex d = 1.0 - g1 * g2 * u;
            model[0][i] = (g1 - g2 * u) / d;
            model[1][i] = (g2 - g1 * u) / d;
            model[2][i] = steps * t / d;
        }
        double noiseAlone = 0.0;
        for (std::size_t l = 0; l < 3; ++l) {
            double part = 0.0;
            for (std::size_t i = 0; i < n_; ++i)
                part += r[6 * i + 2 * l] * r[6 * i + 2 * l] + r[6 * i + 2 * l + 1] * r[6 * i + 2 * l + 1];
            // The estimate, and what the thru's own change puts into it.
            const double estimate = 1.0 / (weights_[l] * weights_[l]);
            const double change = noiseOf(model[l]);
            if (!(change < estimate / 2.0))
                return least;
            noiseAlone += part * estimate / (estimate - change);
        }
        least.noiseAlone = noiseAlone;
        return least;
    }

private:
    // g1 and g2 (real, imaginary), a0, a1, and the delay in turns at the last frequency.
    static constexpr std::size_t parameterCount = 7;
    using Parameters = std::array<double, parameterCount>;

    static double noiseOf(const std::vector<Complex>& x)
    {
        double sum = 0.0;
        for (std::size_t i = 0; i + 3 < x.size(); ++i)
            sum += std::norm(x[i + 3] - 3.0 * x[i + 2] + 3.0 * x[i + 1] - x[i]);
        return x.size() > 3 ? sum / (20.0 * double(x.size() - 3)) : 0.0;
    }

    double misfit(const Parameters& p, double sign, std::vector<double>* residuals = nullptr) const
    {
        const Complex g1{p[0], p[1]}, g2{p[2], p[3]};
        const Complex steps = std::sqrt((1.0 - g1 * g1) * (1.0 - g2 * g2));
        double sum = 0.0;
        for (std::size_t i = 0; i < n_; ++i) {
            const Complex t = (p[4] + p[5] * x_[i]) * std::polar(1.0, -p[6] * column_[i]);
            const Complex u = t * t;
            const Complex d = 1.0 - g1 * g2 * u;
            const std::array<Complex, 3> r{((g1 - g2 * u) / d - s11_[i]) * weights_[0],
                                           ((g2 - g1 * u) / d - s22_[i]) * weights_[1],
                                           (steps * t / d - sign * s21_[i]) * weights_[2]};
            for (std::size_t l = 0; l < 3; ++l) {
                sum += std::norm(r[l]);
                if (residuals) {
                    (*residuals)[6 * i + 2 * l] = r[l].real();
                    (*residuals)[6 * i + 2 * l + 1] = r[l].imag();
                }
            }
        }
        return std::isfinite(sum) ? sum : std::numeric_limits<double>::infinity();
    }

    // The line that fits the phase of the line of that sign, with the intercept each whole number
    // of turns within wholeTurnsAround of the one that fits it freely, each delay at least zero,
    // with the steps that fit the reflections for it: S11 = g1 - g2 u, S22 = g2 - g1 u to first
    // order, by least squares.
    std::vector<Parameters> starts(double sign) const
    {
        std::vector<double> phase(n_);
        double unwrapped = std::arg(sign * s21_[0]);
        double magnitude = 0.0;
        for (std::size_t i = 0; i < n_; ++i) {
            if (i > 0)
                unwrapped += utils::normalizeRadianPhase(std::arg(s21_[i]) - std::arg(s21_[i - 1]));
            phase[i] = unwrapped;
            magnitude += std::abs(s21_[i]);
        }
        magnitude /= double(n_);
        const auto free = fitIntercept(phase, {column_});
        if (!free || !std::isfinite(free->intercept))
            return {};
        double sc = 0.0, scc = 0.0, scp = 0.0;
        for (std::size_t i = 0; i < n_; ++i)
            sc += column_[i], scc += column_[i] * column_[i], scp += column_[i] * phase[i];
        if (!(scc > 0.0))
            return {};
        std::vector<Parameters> chosen;
        const double around = std::round(free->intercept / (2.0 * pi));
        for (double m = around - wholeTurnsAround; m <= around + wholeTurnsAround; m += 1.0) {
            // phase = 2 pi m - t column.
            const double t = (2.0 * pi * m * sc - scp) / scc;
            if (!(t >= 0.0) || !std::isfinite(t))
                continue;
            Parameters q{};
            q[4] = magnitude;
            q[6] = t;
            const auto ends = endsAround(s11_, s22_, n_, [&](std::size_t i) {
                return std::polar(magnitude * magnitude, -2.0 * t * column_[i]);
            });
            if (ends)
                q[0] = ends->first.real(), q[1] = ends->first.imag(), q[2] = ends->second.real(),
                q[3] = ends->second.imag();
            chosen.push_back(q);
        }
        return chosen;
    }

    // Gauss-Newton steps from p, the delay kept at least zero, damped only while they do not lessen
    // the misfit; the least misfit reached.
    double refine(Parameters& p, double sign) const
    {
        std::array<bool, parameterCount> free{};
        free.fill(true);
        const auto jacobianOf = [&](const Parameters& at, const std::vector<double>& r,
                                    std::vector<std::array<double, parameterCount>>& jacobian) {
            std::vector<double> shifted(r.size());
            for (std::size_t k = 0; k < parameterCount; ++k) {
                Parameters q = at;
                q[k] += 1e-7 * std::max(1.0, std::abs(at[k]));
                misfit(q, sign, &shifted);
                const double step = q[k] - at[k];
                for (std::size_t i = 0; i < r.size(); ++i)
                    jacobian[i][k] = (shifted[i] - r[i]) / step;
            }
        };
        return leastSquaresRefine(
            p, residualCount() * 2, 60, free,
            [&](const Parameters& q, std::vector<double>& r) { return misfit(q, sign, &r); }, jacobianOf,
            [](Parameters& q) { q[6] = std::max(q[6], 0.0); });
    }

    // How many whole turns either side of the free intercept the fits start from.
    static constexpr double wholeTurnsAround = 3.0;
    const std::vector<Complex>& s11_;
    const std::vector<Complex>& s22_;
    const std::vector<Complex>& s21_;
    std::size_t n_;
    double middle_, half_;
    std::vector<double> x_, column_;
    std::array<double, 3> weights_{};
};

// How much worse, in noise variances, the best thru of one sign must fit the readings than the
// best of the other, and than the noise allows, before turnByReadings rules that sign out.
constexpr double readingsMargin = 36.0;

// The most the roots' line may turn from point to point, in radians, for the readings' third
// differences to give their noise as it is (turnByReadingsOverLines fits no faster line).
constexpr double maxTurnPerPoint = 0.05;

// Whether the roots must be turned, told one kind of line, judged by how well thrus of either sign
// fit the readings (see OneLineReadingsFit): the sign whose best thru misfits by more than
// readingsMargin noise variances beyond the other's, and beyond what the noise allows, is ruled
// out where the other's explains the readings within their noise (six deviations of the misfit's
// spread; of a line that turns faster than maxTurnPerPoint from point to point, the noise that the
// readings' own change puts into their third differences taken out). Empty where neither is ruled
// out, and where that change makes up half their third differences or more.
std::optional<bool> turnByReadings(const QList<Complex>& line, const std::vector<Complex>& s11,
                                   const std::vector<Complex>& s22, const vna::IFrequencyPoints& frequencies,
                                   const ThruMedium& medium)
{
    const std::size_t n = std::size_t(std::min<qsizetype>(line.size(), frequencies.size()));
    if (medium.cutoffs.size() != 1 || n < 12 || s11.size() < n || s22.size() < n)
        return std::nullopt;
    const double cutoff = medium.cutoffs.front();
    std::vector<double> f(n);
    std::vector<Complex> s21(n);
    bool slow = true;
    for (std::size_t i = 0; i < n; ++i) {
        f[i] = frequencies.at(int(i));
        s21[i] = line[qsizetype(i)];
        if (!(f[i] > cutoff * (1.0 + 1e-9)) || (i > 0 && !(f[i] > f[i - 1])))
            return std::nullopt;
        if (i > 0 && std::abs(utils::normalizeRadianPhase(std::arg(s21[i]) - std::arg(s21[i - 1]))) > maxTurnPerPoint)
            slow = false;
    }
    const OneLineReadingsFit fit(s11, s22, s21, f, cutoff);
    if (!fit.valid())
        return std::nullopt;
    const auto kept = fit.best(1.0), turned = fit.best(-1.0);
    const double expected = double(fit.residualCount());
    const auto& better = kept.misfit <= turned.misfit ? kept : turned;
    const double worse = std::max(kept.misfit, turned.misfit);
    const double withinNoise = expected + 6.0 * std::sqrt(expected) + 10.0;
    // The better thru must explain the readings within their noise. Where the line turns by more
    // than maxTurnPerPoint between neighbouring points, the readings' own change (the line's, and
    // the steps' reflections', which turn with twice its phase) swells the noise their third
    // differences give, and with it what the noise would let pass: it is judged by the noise alone.
    if (!((slow ? better.misfit : better.noiseAlone) <= withinNoise) || !(worse - better.misfit > readingsMargin) ||
        !(worse > withinNoise + readingsMargin))
        return std::nullopt;
    return turned.misfit < kept.misfit;
}

// The thru judged on its readings themselves where its lines are two (a coaxial and a waveguide
// section, the waveguide's cutoff told or free below the sweep): its S11, S22 and transmission
// against those of a thru of steps g1 and g2 (constant over the sweep) around such a pair of lines,
//   T = (a0 + a1 x) exp(j (c - 2 pi (tc f + tw sqrt(f^2 - fc^2)) / fl)),  a0 > 0, tc, tw >= 0,
// as OneLineReadingsFit has it, with the phase c where the lines start to carry a wave: a whole
// number of half turns, even for the roots' sign, odd for the other. Two delays and a cutoff trade
// off along a long valley, so the cutoff is not fitted freely: it is profiled over a grid of
// (fc / f0)^2, made finer wherever the free phase c moves by more than an eighth of a turn between
// neighbours, and at each cutoff the rest (ends, loss, delays) is fitted by Gauss-Newton steps,
// first with c free, then with c held at each of the nearest multiples of a half turn of either
// parity, from the free fit's delays moved to keep its phase or from the delays that fit the phase
// alone. The least misfit of each parity is refined over the cutoffs between its neighbours, and
// checked over the grid shifted by half its step before it decides.
class LinesReadingsFit
{
public:
    // The readings, the transmission of the roots' sign, over these frequencies.
    LinesReadingsFit(const std::vector<Complex>& s11, const std::vector<Complex>& s22,
                     const std::vector<Complex>& s21, const std::vector<double>& f)
        : s11_(s11), s22_(s22), s21_(s21), f_(f), n_(f.size())
    {
        const double middle = (f.front() + f.back()) / 2.0;
        const double half = (f.back() - f.front()) / 2.0;
        x_.resize(n_);
        coaxial_.resize(n_);
        for (std::size_t i = 0; i < n_; ++i) {
            x_[i] = half > 0.0 ? (f[i] - middle) / half : 0.0;
            coaxial_[i] = 2.0 * pi * f[i] / f.back();
        }
        weights_ = {noiseOf(s11), noiseOf(s22), noiseOf(s21)};
        for (double& w : weights_)
            w = w > 0.0 ? 1.0 / std::sqrt(w) : 0.0;
        // The unwrapped phase of the transmission, from the first point's principal value.
        phase_.resize(n_);
        double unwrapped = std::arg(s21[0]);
        for (std::size_t i = 0; i < n_; ++i) {
            if (i > 0)
                unwrapped += utils::normalizeRadianPhase(std::arg(s21[i]) - std::arg(s21[i - 1]));
            phase_[i] = unwrapped;
        }
        // The profile is fitted over at most profilePoints points spread over the sweep.
        const std::size_t stride = std::max<std::size_t>(1, (n_ + profilePoints - 1) / profilePoints);
        for (std::size_t i = 0; i < n_; i += stride)
            sparse_.push_back(i);
        if (sparse_.back() != n_ - 1)
            sparse_.push_back(n_ - 1);
        all_.resize(n_);
        for (std::size_t i = 0; i < n_; ++i)
            all_[i] = i;
    }

    bool valid() const
    {
        return n_ >= 12 && f_.back() > f_.front() &&
               std::all_of(weights_.begin(), weights_.end(),
                           [](double w) { return w > 0.0 && std::isfinite(w); });
    }
    std::size_t residualCount() const { return 3 * n_; }

    // The least misfit over all points of a thru of each parity of half turns (even: the roots'
    // sign), over the cutoffs given (one told) or, given none, over any below the sweep. Empty
    // where the free phase cannot be followed over the cutoffs.
    // Told none, the grid's cutoffs are shifted by shift (a fraction of its step), which puts them
    // between those of another grid's.
    std::optional<std::array<double, 2>> best(std::optional<double> toldCutoff, double shift = 0.0) const
    {
        struct Point
        {
            double at;     // (fc / f0)^2
            Parameters p;  // the free fit
            double misfit; // of the free fit
        };
        std::vector<Point> points;
        const double f0 = f_.front();
        const auto cutoffOf = [&](double at) { return f0 * std::sqrt(at); };
        const auto freeAt = [&](double at, const Parameters* from) -> std::optional<Point> {
            Shape shape = shapeOf(cutoffOf(at), toldCutoff.has_value() || at > 0.0);
            Parameters p = from ? *from : start(shape);
            const double misfit = refine(p, shape, sparse_, false);
            if (!std::isfinite(misfit))
                return std::nullopt;
            return Point{at, p, misfit};
        };
        if (toldCutoff) {
            const double at = (*toldCutoff / f0) * (*toldCutoff / f0);
            const auto point = freeAt(at, nullptr);
            if (!point)
                return std::nullopt;
            points.push_back(*point);
        } else {
            for (int step = 0; step <= cutoffSteps; ++step) {
                if (shift > 0.0 && step == cutoffSteps)
                    break;
                const double at = highestAt * (double(step) + shift) / cutoffSteps;
                const auto point = freeAt(at, points.empty() ? nullptr : &points.back().p);
                // A fresh start as well: the neighbour's fit may lead into another valley.
                const auto fresh = freeAt(at, nullptr);
                if (!point && !fresh)
                    return std::nullopt;
                points.push_back(!point || (fresh && fresh->misfit < point->misfit) ? *fresh : *point);
            }
            // Finer where the free phase moves by more than an eighth of a turn between neighbours.
            for (std::size_t k = 0; k + 1 < points.size();) {
                if (std::abs(points[k + 1].p[phaseIndex] - points[k].p[phaseIndex]) <= pi / 4.0) {
                    ++k;
                    continue;
                }
                if (points[k + 1].at - points[k].at < highestAt / double(cutoffSteps) / 256.0)
                    return std::nullopt;
                const double at = (points[k].at + points[k + 1].at) / 2.0;
                const auto point = freeAt(at, &points[k].p);
                if (!point)
                    return std::nullopt;
                points.insert(points.begin() + std::ptrdiff_t(k + 1), *point);
            }
        }
        // Where no thru of these lines fits the readings near their noise, neither sign is told.
        {
            const double expected = 3.0 * double(sparse_.size());
            double least = std::numeric_limits<double>::infinity();
            for (const Point& point : points)
                least = std::min(least, point.misfit);
            if (!(least <= 2.0 * (expected + 6.0 * std::sqrt(expected) + 10.0)))
                return std::nullopt;
        }
        // Per parity, the least misfit over the multiples near each cutoff's free phase.
        struct Candidate
        {
            double misfit;
            std::size_t point;
            double multiple;
            Parameters p;
        };
        // A fit with the phase held misfits no less than the free one at its cutoff: the cutoffs are
        // taken from the best free fit on, and a parity's fits are left out at cutoffs whose free fit
        // already misfits more than the parity's fits kept for refining.
        std::array<std::vector<Candidate>, 2> candidates;
        std::vector<std::size_t> order(points.size());
        for (std::size_t k = 0; k < order.size(); ++k)
            order[k] = k;
        std::sort(order.begin(), order.end(),
                  [&](std::size_t a, std::size_t b) { return points[a].misfit < points[b].misfit; });
        const auto kept = [&](std::size_t parity) {
            auto& list = candidates[parity];
            std::sort(list.begin(), list.end(),
                      [](const Candidate& a, const Candidate& b) { return a.misfit < b.misfit; });
            return list.size() < refinedCandidates ? std::numeric_limits<double>::infinity()
                                                   : list[refinedCandidates - 1].misfit;
        };
        for (const std::size_t k : order) {
            const Shape shape = shapeOf(cutoffOf(points[k].at), toldCutoff.has_value() || points[k].at > 0.0);
            const double low = std::floor(points[k].p[phaseIndex] / pi);
            for (double m = low - 1.0; m <= low + 2.0; m += 1.0) {
                if (!(points[k].misfit < kept(std::fmod(std::abs(m), 2.0) == 1.0 ? 1 : 0)))
                    continue;
                Parameters p = heldStart(shape, m * pi, points[k].p);
                const double misfit = refine(p, shape, sparse_, true);
                candidates[std::fmod(std::abs(m), 2.0) == 1.0 ? 1 : 0].push_back({misfit, k, m, p});
            }
        }
        std::array<double, 2> least{std::numeric_limits<double>::infinity(),
                                    std::numeric_limits<double>::infinity()};
        for (std::size_t parity = 0; parity < 2; ++parity) {
            auto& list = candidates[parity];
            std::sort(list.begin(), list.end(),
                      [](const Candidate& a, const Candidate& b) { return a.misfit < b.misfit; });
            for (std::size_t c = 0; c < std::min<std::size_t>(list.size(), refinedCandidates); ++c) {
                Candidate candidate = list[c];
                double at = points[candidate.point].at;
                if (!toldCutoff) {
                    // Over the cutoffs between the neighbours, the phase held at the multiple.
                    double lowAt = candidate.point > 0 ? points[candidate.point - 1].at : at;
                    double highAt = candidate.point + 1 < points.size() ? points[candidate.point + 1].at : at;
                    const auto heldAt = [&](double a, Parameters& p) {
                        const Shape shape = shapeOf(cutoffOf(a), a > 0.0);
                        return refine(p, shape, sparse_, true);
                    };
                    const double ratio = (std::sqrt(5.0) - 1.0) / 2.0;
                    for (int iteration = 0; iteration < 16 && highAt - lowAt > 1e-9; ++iteration) {
                        const double left = highAt - ratio * (highAt - lowAt),
                                     right = lowAt + ratio * (highAt - lowAt);
                        Parameters pl = candidate.p, pr = candidate.p;
                        const double ml = heldAt(left, pl), mr = heldAt(right, pr);
                        if (ml < mr)
                            highAt = right;
                        else
                            lowAt = left;
                        const double better = std::min(ml, mr);
                        if (better < candidate.misfit) {
                            candidate.misfit = better;
                            candidate.p = ml < mr ? pl : pr;
                            at = ml < mr ? left : right;
                        }
                    }
                }
                const Shape shape = shapeOf(cutoffOf(at), toldCutoff.has_value() || at > 0.0);
                Parameters p = candidate.p;
                least[parity] = std::min(least[parity], refine(p, shape, all_, true));
            }
        }
        return least;
    }

private:
    // g1 and g2 (real, imaginary), a0, a1, the delays of the coaxial and the waveguide line in turns
    // at the last frequency, and the phase c.
    static constexpr std::size_t parameterCount = 9;
    static constexpr std::size_t phaseIndex = 8;
    using Parameters = std::array<double, parameterCount>;
    static constexpr std::size_t profilePoints = 100;
    static constexpr int cutoffSteps = 48;
    static constexpr double highestAt = 0.98;
    static constexpr std::size_t refinedCandidates = 2;

    struct Shape
    {
        std::vector<double> waveguide; // the waveguide line's phase per turn of its delay
        bool twoLines;
    };

    Shape shapeOf(double cutoff, bool twoLines) const
    {
        Shape shape{std::vector<double>(n_), twoLines};
        for (std::size_t i = 0; i < n_; ++i)
            shape.waveguide[i] =
                2.0 * pi * std::sqrt(std::max(f_[i] * f_[i] - cutoff * cutoff, 0.0)) / f_.back();
        return shape;
    }

    static double noiseOf(const std::vector<Complex>& x)
    {
        double sum = 0.0;
        for (std::size_t i = 0; i + 3 < x.size(); ++i)
            sum += std::norm(x[i + 3] - 3.0 * x[i + 2] + 3.0 * x[i + 1] - x[i]);
        return x.size() > 3 ? sum / (20.0 * double(x.size() - 3)) : 0.0;
    }

    double misfit(const Parameters& p, const Shape& shape, const std::vector<std::size_t>& at,
                  std::vector<double>* residuals = nullptr) const
    {
        const Complex g1{p[0], p[1]}, g2{p[2], p[3]};
        const Complex steps = std::sqrt((1.0 - g1 * g1) * (1.0 - g2 * g2));
        double sum = 0.0;
        for (std::size_t k = 0; k < at.size(); ++k) {
            const std::size_t i = at[k];
            const double turned =
                p[8] - p[6] * coaxial_[i] - (shape.twoLines ? p[7] * shape.waveguide[i] : 0.0);
            const Complex t = (p[4] + p[5] * x_[i]) * std::polar(1.0, turned);
            const Complex u = t * t;
            const Complex d = 1.0 - g1 * g2 * u;
            const std::array<Complex, 3> r{((g1 - g2 * u) / d - s11_[i]) * weights_[0],
                                           ((g2 - g1 * u) / d - s22_[i]) * weights_[1],
                                           (steps * t / d - s21_[i]) * weights_[2]};
            for (std::size_t l = 0; l < 3; ++l) {
                sum += std::norm(r[l]);
                if (residuals) {
                    (*residuals)[6 * k + 2 * l] = r[l].real();
                    (*residuals)[6 * k + 2 * l + 1] = r[l].imag();
                }
            }
        }
        return std::isfinite(sum) ? sum : std::numeric_limits<double>::infinity();
    }

    // The derivatives of the weighed residuals (real and imaginary parts, as misfit lists them) by
    // each parameter, in closed form: the readings are holomorphic in g1, g2 and T.
    void jacobianOf(const Parameters& p, const Shape& shape, const std::vector<std::size_t>& at,
                    std::vector<std::array<double, parameterCount>>& jacobian) const
    {
        const Complex j{0.0, 1.0};
        const Complex g1{p[0], p[1]}, g2{p[2], p[3]};
        const Complex steps = std::sqrt((1.0 - g1 * g1) * (1.0 - g2 * g2));
        const Complex dSteps1 = -g1 * (1.0 - g2 * g2) / steps, dSteps2 = -g2 * (1.0 - g1 * g1) / steps;
        for (std::size_t k = 0; k < at.size(); ++k) {
            const std::size_t i = at[k];
            const double turned =
                p[8] - p[6] * coaxial_[i] - (shape.twoLines ? p[7] * shape.waveguide[i] : 0.0);
            const Complex e = std::polar(1.0, turned);
            const Complex t = (p[4] + p[5] * x_[i]) * e;
            const Complex u = t * t;
            const Complex d = 1.0 - g1 * g2 * u;
            const Complex d2 = d * d;
            const Complex n1 = g1 - g2 * u, n2 = g2 - g1 * u;
            // By g1, g2 and t, each reading.
            const std::array<std::array<Complex, 3>, 3> by{{
                {(d + g2 * u * n1) / d2, (-u * d + g2 * u * n2) / d2,
                 t * (dSteps1 * d + steps * g2 * u) / d2},
                {(-u * d + g1 * u * n1) / d2, (d + g1 * u * n2) / d2,
                 t * (dSteps2 * d + steps * g1 * u) / d2},
                {2.0 * t * (-g2 * d + g1 * g2 * n1) / d2, 2.0 * t * (-g1 * d + g1 * g2 * n2) / d2,
                 steps * (d + 2.0 * g1 * g2 * u) / d2},
            }};
            // t by a0, a1, the delays and c.
            const std::array<Complex, 5> tBy{e, x_[i] * e, -j * t * coaxial_[i],
                                             shape.twoLines ? -j * t * shape.waveguide[i] : Complex(0.0),
                                             j * t};
            for (std::size_t l = 0; l < 3; ++l) {
                const double w = weights_[l];
                const std::array<Complex, parameterCount> column{
                    by[0][l],          j * by[0][l],      by[1][l],
                    j * by[1][l],      by[2][l] * tBy[0], by[2][l] * tBy[1],
                    by[2][l] * tBy[2], by[2][l] * tBy[3], by[2][l] * tBy[4]};
                for (std::size_t q = 0; q < parameterCount; ++q) {
                    jacobian[6 * k + 2 * l][q] = w * column[q].real();
                    jacobian[6 * k + 2 * l + 1][q] = w * column[q].imag();
                }
            }
        }
    }

    // The start of a fit with c held: the free fit from, its delays moved to keep its phase at the
    // middle of the sweep (the coaxial line's, or the waveguide's, as far as each stays at least
    // zero), or the delays that fit the phase with c held; whichever misfits least.
    Parameters heldStart(const Shape& shape, double held, const Parameters& from) const
    {
        std::vector<Parameters> starts{linearHeldStart(shape, held, from)};
        const std::size_t middle = n_ / 2;
        const double shift = held - from[phaseIndex];
        for (const std::size_t k : {std::size_t(6), std::size_t(7)}) {
            if (k == 7 && !shape.twoLines)
                continue;
            const double column = k == 6 ? coaxial_[middle] : shape.waveguide[middle];
            if (!(column > 0.0))
                continue;
            Parameters q = from;
            q[phaseIndex] = held;
            q[k] += shift / column;
            if (q[k] >= 0.0)
                starts.push_back(q);
        }
        std::size_t best = 0;
        double least = std::numeric_limits<double>::infinity();
        for (std::size_t k = 0; k < starts.size(); ++k) {
            const double m = misfit(starts[k], shape, sparse_);
            if (m < least)
                least = m, best = k;
        }
        return starts[best];
    }

    // The delays that fit the phase with c held, at least zero, least squares; the rest as in from.
    Parameters linearHeldStart(const Shape& shape, double held, const Parameters& from) const
    {
        Parameters q = from;
        q[phaseIndex] = held;
        std::vector<double> target(n_), coaxial(n_), waveguide(n_);
        for (std::size_t i = 0; i < n_; ++i)
            target[i] = held - phase_[i];
        double bestResidual = std::numeric_limits<double>::infinity();
        const auto consider = [&](bool withCoaxial, bool withWaveguide) {
            std::vector<const std::vector<double>*> columns;
            if (withCoaxial)
                columns.push_back(&coaxial_);
            if (withWaveguide)
                columns.push_back(&shape.waveguide);
            const auto fit = fitColumns(target, columns);
            if (!fit || !(fit->residual < bestResidual))
                return;
            const double tc = withCoaxial ? fit->coefficients.front() : 0.0;
            const double tw = withWaveguide ? fit->coefficients.back() : 0.0;
            if (tc < 0.0 || tw < 0.0)
                return;
            bestResidual = fit->residual;
            q[6] = tc, q[7] = tw;
        };
        consider(true, false);
        if (shape.twoLines) {
            consider(false, true);
            consider(true, true);
        }
        if (!std::isfinite(bestResidual))
            q[6] = q[7] = 0.0;
        return q;
    }

    // The line that fits the phase with c free and the delays at least zero, with the steps that
    // fit the reflections for it (to first order, as OneLineReadingsFit starts).
    Parameters start(const Shape& shape) const
    {
        Parameters q{};
        double magnitude = 0.0;
        for (const Complex v : s21_)
            magnitude += std::abs(v);
        q[4] = magnitude / double(n_);
        // phase = c - tc coaxial - tw waveguide, least squares with tc, tw >= 0.
        const std::vector<double> ones(n_, 1.0);
        std::vector<double> minusCoaxial(n_), minusWaveguide(n_);
        for (std::size_t i = 0; i < n_; ++i) {
            minusCoaxial[i] = -coaxial_[i];
            minusWaveguide[i] = -shape.waveguide[i];
        }
        double bestResidual = std::numeric_limits<double>::infinity();
        const auto consider = [&](bool coaxial, bool waveguide) {
            std::vector<const std::vector<double>*> columns{&ones};
            if (coaxial)
                columns.push_back(&minusCoaxial);
            if (waveguide)
                columns.push_back(&minusWaveguide);
            const auto fit = fitColumns(phase_, columns);
            if (!fit || !(fit->residual < bestResidual))
                return;
            const double tc = coaxial ? fit->coefficients[1] : 0.0;
            const double tw = waveguide ? fit->coefficients.back() : 0.0;
            if (tc < 0.0 || tw < 0.0)
                return;
            bestResidual = fit->residual;
            q[6] = tc, q[7] = tw, q[8] = fit->coefficients[0];
        };
        consider(true, false);
        if (shape.twoLines) {
            consider(false, true);
            consider(true, true);
        }
        const auto ends = endsAround(s11_, s22_, n_, [&](std::size_t i) {
            return std::polar(q[4] * q[4], 2.0 * (q[8] - q[6] * coaxial_[i] - q[7] * shape.waveguide[i]));
        });
        if (ends)
            q[0] = ends->first.real(), q[1] = ends->first.imag(), q[2] = ends->second.real(),
            q[3] = ends->second.imag();
        return q;
    }

    // Gauss-Newton steps from p over the points given, damped only while they do not lessen the
    // misfit, the delays kept at least zero and a0 above zero, the phase held where asked; the
    // least misfit reached.
    double refine(Parameters& p, const Shape& shape, const std::vector<std::size_t>& at, bool phaseHeld) const
    {
        std::array<bool, parameterCount> free{};
        free.fill(true);
        free[7] = shape.twoLines;
        free[phaseIndex] = !phaseHeld;
        const double current = leastSquaresRefine(
            p, at.size() * 6, 80, free,
            [&](const Parameters& q, std::vector<double>& r) { return misfit(q, shape, at, &r); },
            [&](const Parameters& q, const std::vector<double>&,
                std::vector<std::array<double, parameterCount>>& jacobian) {
                jacobianOf(q, shape, at, jacobian);
            },
            [&](Parameters& q) {
                q[6] = std::max(q[6], 0.0);
                q[7] = shape.twoLines ? std::max(q[7], 0.0) : 0.0;
                q[4] = std::max(q[4], 1e-6);
            });
        // Ends that step by as much as the wave they pass are no thru's.
        if (std::hypot(p[0], p[1]) >= 0.9 || std::hypot(p[2], p[3]) >= 0.9)
            return std::numeric_limits<double>::infinity();
        return current;
    }

    const std::vector<Complex>& s11_;
    const std::vector<Complex>& s22_;
    const std::vector<Complex>& s21_;
    const std::vector<double>& f_;
    std::size_t n_;
    std::vector<double> x_, coaxial_, phase_;
    std::vector<std::size_t> sparse_, all_;
    std::array<double, 3> weights_{};
};

// Whether the roots must be turned, told two kinds of line or none, judged by how well thrus of
// either sign fit the readings (see LinesReadingsFit), as turnByReadings judges one kind of line.
std::optional<bool> turnByReadingsOverLines(const QList<Complex>& line, const std::vector<Complex>& s11,
                                            const std::vector<Complex>& s22,
                                            const vna::IFrequencyPoints& frequencies,
                                            const ThruMedium& medium)
{
    const std::size_t n = std::size_t(std::min<qsizetype>(line.size(), frequencies.size()));
    if (medium.cutoffs.size() == 1 || n < 12 || s11.size() < n || s22.size() < n)
        return std::nullopt;
    std::optional<double> cutoff;
    if (medium.isKnown()) {
        if (medium.cutoffs.size() != 2 || medium.cutoffs.front() != 0.0)
            return std::nullopt;
        cutoff = medium.cutoffs.back();
    }
    std::vector<double> f(n);
    std::vector<Complex> s21(n);
    for (std::size_t i = 0; i < n; ++i) {
        f[i] = frequencies.at(int(i));
        s21[i] = line[qsizetype(i)];
        if (!(f[i] > cutoff.value_or(0.0) * (1.0 + 1e-9)) || (i > 0 && !(f[i] > f[i - 1])))
            return std::nullopt;
        if (i > 0 &&
            std::abs(utils::normalizeRadianPhase(std::arg(s21[i]) - std::arg(s21[i - 1]))) > maxTurnPerPoint)
            return std::nullopt;
    }
    const LinesReadingsFit fit(s11, s22, s21, f);
    if (!fit.valid())
        return std::nullopt;
    const double expected = double(fit.residualCount());
    const double withinNoise = expected + 6.0 * std::sqrt(expected) + 10.0;
    const auto decided = [&](const std::array<double, 2>& least) -> std::optional<bool> {
        const double kept = least[0], turned = least[1];
        const double better = std::min(kept, turned), worse = std::max(kept, turned);
        if (!(better <= withinNoise) || !(worse - better > readingsMargin) ||
            !(worse > withinNoise + readingsMargin))
            return std::nullopt;
        return turned < kept;
    };
    const auto least = fit.best(cutoff);
    if (!least)
        return std::nullopt;
    const auto turn = decided(*least);
    if (!turn || cutoff)
        return turn;
    // Told none, the profile over the cutoffs must have settled: over a grid of half the step (the
    // cutoffs between those fitted), each sign's least misfit must still decide the same.
    const auto between = fit.best(cutoff, 0.5);
    if (!between)
        return std::nullopt;
    const auto finer = decided({std::min((*least)[0], (*between)[0]), std::min((*least)[1], (*between)[1])});
    if (finer != turn)
        return std::nullopt;
    return turn;
}
} // namespace

std::expected<void, CalibrationErrors> chooseFirstRootFromPhaseSlope(QList<std::complex<double>>& roots,
                                                                     const vna::IFrequencyPoints& frequencies,
                                                                     const ThruMedium& medium,
                                                                     bool endsReflect)
{
    // Only fits of ripple over two kinds of line, or lines of unknown kind, make an allowance.
    const bool allowed = endsReflect && medium.cutoffs.size() != 1;
    std::expected<void, CalibrationErrors> chosen;
    for (const double allowance : rippleAllowances) {
        chosen = chooseSign(roots, frequencies, medium, endsReflect, allowance);
        if (chosen || !allowed)
            break;
    }
    return chosen;
}

std::expected<void, CalibrationErrors> solveUnknownThru(int a, int b, const CalibrationDataPool& pool,
                                                        vna::ErrorTerms& terms) noexcept
{
    return runSolver(Q_FUNC_INFO, [&] {
        const int n = pool.pointCount();
        TermList x(n), y(n);
        const TwoPortData thru = unwrap(pool.byPorts(a, b));
        if (a == b)
            raise(ThruDataNotMeasured);
        requirePortInTerms(terms, a);
        requirePortInTerms(terms, b);
        const vna::ScatteringPoint2d idealThru{0.0, 1.0, 1.0, 0.0};
        for (int i = 0; i < n; ++i) {
            const auto corrected = unwrap(thru.switchCorrection(i));
            requireOnePortTerms(terms, a, n);
            const ReflectionTerm seen =
                unwrap(calculateMissingOnePortTerm(corrected, idealThru, reflectionTermAt(terms, a, i)));
            x[i] = seen.ed;
            y[i] = seen.er;
        }
        requireOnePortTerms(terms, b, n);
        QList<std::complex<double>> roots =
            unknownThruTransmissionRoot(terms.ed(b), terms.er(b), terms.es(b), x, y);
        makeRootsContinuous(roots);
        // How much the thru's ends reflect: its S11 and S22 do not depend on the sign of its
        // transmission, nor on how each port's tracking splits between its two ways.
        double reflection = 0.0;
        std::vector<Complex> s11(n, 0.0), s22(n, 0.0), det(n, 0.0);
        for (int i = 0; i < n; ++i) {
            const ReflectionTerm termA = reflectionTermAt(terms, a, i);
            const ReflectionTerm termB = reflectionTermAt(terms, b, i);
            const vna::detail::Matrix2 boxA = vna::detail::s2t({termA.ed, termA.er, 1.0, termA.es});
            const vna::detail::Matrix2 boxB = vna::detail::s2t({termB.es, termB.er, 1.0, termB.ed});
            const vna::detail::Matrix2 measured =
                vna::detail::s2t(vna::detail::fromScattering(unwrap(thru.switchCorrection(i))));
            if (vna::isNearZero(boxA.det()) || vna::isNearZero(boxB.det()))
                continue;
            const vna::detail::Matrix2 s = vna::detail::t2s(boxA.inverse() * measured * boxB.inverse());
            reflection = std::max({reflection, std::abs(s.m00), std::abs(s.m11)});
            s11[i] = s.m00;
            s22[i] = s.m11;
            det[i] = s.m00 * s.m11 - s.m01 * s.m10;
        }
        const ThruMedium medium = pool.unknownThruMedium(a, b);
        // Ends that reflect alike around a line of nearly whole half waves over the sweep cancel
        // each other's reflection, yet ripple the thru's transmission as much: told two kinds of
        // line or none, where the readings are steps around a line beyond their noise, with a
        // product of the ends' reflections above that of matched ends, the ends reflect.
        bool endsReflect = !(reflection <= matchedEnds);
        if (!endsReflect && medium.cutoffs.size() != 1) {
            const auto ripple = rippleDivisors(s11, s22, det, pool.frequencies());
            endsReflect = ripple && ripple->beyondNoise && ripple->largest > matchedEnds * matchedEnds;
        }
        // Matched ends leave the roots' phase a line of the kinds told, or of any kind. Told two
        // kinds or none, ends that reflect ripple that phase: the thru's own phase (the second
        // port's match taken out, which turns with the thru's S22 and not with its line) is fitted
        // with its ripple and an allowance for it, and the thru's line, with the ripple divided
        // out, is fitted without ripple, over the kinds of line told or, told none, over every line
        // and every pair of a coaxial and a waveguide line (the thru may hold both), all of which
        // that fit must agree. Each decides where the other cannot tell; where they disagree, the
        // sign is not told.
        const auto byThruLine = [&](QList<Complex>& chosenRoots) -> std::expected<void, CalibrationErrors> {
            auto found = thruLine(chosenRoots, terms.es(b), s11, s22, det, pool.frequencies());
            if (!found)
                return std::unexpected(ThruSignAmbiguous);
            QList<Complex>& line = found->line;
            const Complex first = line.front();
            auto chosen =
                chooseSign(line, pool.frequencies(), medium, false, rippleAllowances[0], !medium.isKnown());
            if (chosen && line.front() != first)
                for (auto& root : chosenRoots)
                    root = -root;
            return chosen;
        };
        std::expected<void, CalibrationErrors> chosen = std::unexpected(ThruSignAmbiguous);
        // Ends as good as matched still ripple the phase a little, by up to the product of their
        // reflections, each no more than the largest the thru shows (or that of the steps the
        // readings fit): over a narrow band, a long line's extrapolation magnifies even that, and a
        // line of the other sign that bends with it must not be ruled out.
        // Told the kinds of line, the bound moves the intercept, point by point, and the ends'
        // reflection is taken as its root mean square over the sweep less the noise's, so that
        // noise alone does not make it.
        double rippleBound = 0.0, knownRippleBound = 0.0;
        if (!endsReflect) {
            // The mean square of each end's reflection less that of the noise, which the second
            // differences of a smooth reading give (each holds six times its variance).
            double typical = 0.0;
            for (const auto* list : {&s11, &s22}) {
                const std::vector<Complex>& r = *list;
                double square = 0.0, noise = 0.0;
                for (std::size_t i = 0; i < r.size(); ++i) {
                    square += std::norm(r[i]);
                    if (i >= 1 && i + 1 < r.size())
                        noise += std::norm(r[i - 1] - 2.0 * r[i] + r[i + 1]);
                }
                if (r.size() > 2)
                    typical = std::max(typical, square / double(r.size()) - noise / (6.0 * double(r.size() - 2)));
            }
            typical = std::sqrt(std::max(typical, 0.0));
            rippleBound = reflection * reflection;
            knownRippleBound = typical * typical;
            if (const auto ripple = rippleDivisors(s11, s22, det, pool.frequencies())) {
                rippleBound = std::max(rippleBound, ripple->largest);
                knownRippleBound = std::max(knownRippleBound, ripple->largest);
            }
            if (medium.isKnown())
                rippleBound = knownRippleBound;
        }
        if (!endsReflect && medium.cutoffs.size() == 1) {
            chosen = chooseSign(roots, pool.frequencies(), medium, false, rippleAllowances[0], false, rippleBound);
        } else if (!endsReflect) {
            // Matched ends, lines of two kinds or of any kind: the fits tell a line from a bent one
            // to the readings' noise, and the second port's match, little as it bends the roots'
            // phase, could rule the thru's own line out; it is taken out.
            QList<Complex> matched = matchedLine(roots, terms.es(b), s22);
            const Complex first = matched.front();
            chosen = chooseSign(matched, pool.frequencies(), medium, false, rippleAllowances[0],
                                false, rippleBound);
            if (chosen && matched.front() != first)
                for (auto& root : roots)
                    root = -root;
        } else if (medium.cutoffs.size() == 1) {
            // Told one kind of line, ends that reflect: over a narrow band the ripple may bend the
            // roots' phase as a line of the other sign would, and pass the fit. The thru's line,
            // with the ripple divided out, decides where the thru is steps around a line; else the
            // roots' phase, else the line with the second port's match taken out. The roots'
            // phase, and that line where no ripple was divided out, must not tell otherwise; where
            // they do, or none tells, lines of the kind told may still fit the thru's line far
            // better with one sign than with the other.
            const auto byRoots = turnOfLine(roots, pool.frequencies(), medium);
            const auto line = thruLine(roots, terms.es(b), s11, s22, det, pool.frequencies());
            std::optional<bool> byLine;
            if (line)
                byLine = turnOfLine(line->line, pool.frequencies(), medium);
            const auto byMatched =
                turnOfLine(matchedLine(roots, terms.es(b), s22), pool.frequencies(), medium);
            std::optional<bool> turn = byLine ? byLine : byRoots ? byRoots : byMatched;
            // The roots' phase holds the second port's match as well, which the thru's S22 turns:
            // where it decides, the line with that match taken out must not tell otherwise.
            bool contradicted = !byLine && byRoots && byMatched && *byMatched != *byRoots;
            if (byLine && byRoots && *byLine != *byRoots && !line->beyondNoise) {
                // Where they disagree, the line decides if the readings are steps around a line
                // beyond doubt. Else the ripple of steps of that p must be too weak to move the
                // intercept of a phase by a sixteenth of a turn: the ripple's slope is at most
                // 2 |p| times the line's, over the line's whole turn. Then the line with the second
                // port's match taken out decides, or, where it cannot tell, the roots' phase, if
                // that match, (1 - Es S22)^2 with S22 turning twice as fast as the line, could not
                // move it that far either: its slope is at most 4 |Es S22| times the line's.
                const double turned = lineTurn(roots, pool.frequencies(), medium.cutoffs.front());
                double match = 0.0;
                for (int i = 0; i < n; ++i)
                    match = std::max(match, std::abs(terms.es(b)[i] * s22[std::size_t(i)]));
                const double stepsBias = 2.0 * line->largestP * turned;
                const double matchBias = 4.0 * match * turned;
                if (stepsBias < pi / 8.0 && byMatched)
                    turn = byMatched;
                else if (stepsBias + matchBias < pi / 8.0)
                    turn = byRoots;
                else
                    contradicted = true;
            }
            if (!byLine && !byMatched && byRoots) {
                // The roots' phase alone tells: it holds the ripple of the ends, not divided out,
                // and the second port's match, whose taking out leaves the sign untold. Each
                // must be too weak to move its intercept by a sixteenth of a turn: ends that
                // reflect no more than the thru shows ripple it with a p of at most the square
                // of that.
                const double turned = lineTurn(roots, pool.frequencies(), medium.cutoffs.front());
                double match = 0.0;
                for (int i = 0; i < n; ++i)
                    match = std::max(match, std::abs(terms.es(b)[i] * s22[std::size_t(i)]));
                if (!(2.0 * reflection * reflection * turned + 4.0 * match * turned < pi / 8.0))
                    contradicted = true;
            }
            if ((!turn || contradicted) && line) {
                // Neither decides: the thru's line with the ripple divided out may fit a line of
                // the kind told far better with one sign than with the other.
                if (const auto likely = turnByLikelihood(line->line, pool.frequencies(), medium)) {
                    turn = likely;
                    contradicted = false;
                }
            }
            if (!turn || contradicted) {
                // Nor does that: thrus of either sign may fit the readings themselves far apart.
                if (const auto byReadings =
                        turnByReadings(matchedLine(roots, terms.es(b), s22), s11, s22, pool.frequencies(), medium)) {
                    turn = byReadings;
                    contradicted = false;
                }
            }
            if (turn && !contradicted) {
                if (*turn)
                    for (auto& root : roots)
                        root = -root;
                chosen = {};
            }
        } else {
            QList<Complex> viaLine = roots, viaRoots = roots;
            const auto line = byThruLine(viaLine);
            // The roots' phase with the second port's match taken out: the thru's own, ripple and all.
            QList<Complex> matched = matchedLine(roots, terms.es(b), s22);
            const Complex first = matched.front();
            chosen = chooseFirstRootFromPhaseSlope(matched, pool.frequencies(), medium, true);
            if (chosen && matched.front() != first)
                for (auto& root : viaRoots)
                    root = -root;
            if (chosen && line && viaLine.front() != viaRoots.front()) {
                chosen = std::unexpected(ThruSignAmbiguous);
            } else if (chosen) {
                roots = std::move(viaRoots);
            } else if (line) {
                roots = std::move(viaLine);
                chosen = {};
            } else if (const auto found = thruLine(roots, terms.es(b), s11, s22, det, pool.frequencies())) {
                // Neither tells the sign clearly: told its kinds of line, the thru's line with the
                // ripple divided out may still fit lines that fall with frequency far better with
                // one sign than with the other.
                auto turn = turnByLikelihood(found->line, pool.frequencies(), medium);
                // Else, with ends that reflect little enough, the line's delay may leave room for
                // one sign only.
                if (!turn && reflection <= delayJudgedEnds)
                    turn = turnByDelay(found->line, pool.frequencies(), medium);
                if (turn) {
                    if (*turn)
                        for (auto& root : roots)
                            root = -root;
                    chosen = {};
                }
            } else if (reflection <= delayJudgedEnds) {
                // Ends that do not ripple the thru's transmission as steps would: its line is the
                // roots' phase with the second port's match taken out.
                if (const auto turn = turnByDelay(matchedLine(roots, terms.es(b), s22), pool.frequencies(), medium)) {
                    if (*turn)
                        for (auto& root : roots)
                            root = -root;
                    chosen = {};
                }
            }
        }
        if (!chosen && medium.cutoffs.size() != 1) {
            // Told two kinds of line or none, where nothing above tells: thrus of either sign may
            // fit the readings themselves far apart.
            if (const auto turn = turnByReadingsOverLines(matchedLine(roots, terms.es(b), s22), s11, s22,
                                                          pool.frequencies(), medium)) {
                if (*turn)
                    for (auto& root : roots)
                        root = -root;
                chosen = {};
            }
        }
        unwrap(std::move(chosen));

        TermList etBA(n), elBA(n), etAB(n), elAB(n);
        for (int i = 0; i < n; ++i) {
            const ReflectionTerm termA = reflectionTermAt(terms, a, i);
            const ReflectionTerm termB = reflectionTermAt(terms, b, i);
            const auto corrected = unwrap(thru.switchCorrection(i));
            const auto measured = unwrap(thru.measuredS(i));
            const auto reference = unwrap(thru.measuredR(i));
            const auto [forward, reverse] =
                calculateUnknownThruTerms(termA, termB, reference, measured, corrected, roots[i]);
            requireFinite(forward);
            requireFinite(reverse);
            etBA[i] = forward.et;
            elBA[i] = forward.el;
            etAB[i] = reverse.et;
            elAB[i] = reverse.el;
        }
        terms.setEtTerm(b, a, std::move(etBA));
        terms.setElTerm(b, a, std::move(elBA));
        terms.setEtTerm(a, b, std::move(etAB));
        terms.setElTerm(a, b, std::move(elAB));
    });
}

} // namespace dud::calibration
