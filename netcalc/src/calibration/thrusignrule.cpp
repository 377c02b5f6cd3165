#include <netcalc/calibration/thrusignrule.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

namespace dud::calibration {

namespace {

constexpr double pi = std::numbers::pi;
using Complex = std::complex<double>;
using Column = std::vector<double>;

// The least-squares fit of a phase over a constant and line columns, by modified Gram-Schmidt
// with each column orthogonalized twice: the coefficients (the constant first), the weights that
// make each coefficient of the phase (coefficient j = sum_i weights[j][i] phase[i]) and the
// residual.
struct LineFit
{
    std::vector<double> coefficients;
    std::vector<Column> weights;
    Column residual;
    double squares = 0.0;
};

std::optional<LineFit> fitLines(const Column& phase, const std::vector<Column>& lines, double collinear = 1e-20)
{
    const std::size_t n = phase.size();
    const std::size_t m = lines.size() + 1;
    if (n < m + 1)
        return std::nullopt;
    std::vector<Column> q(m);
    q[0].assign(n, 1.0);
    for (std::size_t k = 1; k < m; ++k)
        q[k] = lines[k - 1];
    std::vector<std::vector<double>> r(m, std::vector<double>(m, 0.0));
    for (std::size_t k = 0; k < m; ++k) {
        double size = 0.0;
        for (const double v : q[k])
            size += v * v;
        for (int pass = 0; pass < 2; ++pass)
            for (std::size_t j = 0; j < k; ++j) {
                double dot = 0.0;
                for (std::size_t i = 0; i < n; ++i)
                    dot += q[j][i] * q[k][i];
                r[j][k] += dot;
                for (std::size_t i = 0; i < n; ++i)
                    q[k][i] -= dot * q[j][i];
            }
        double norm = 0.0;
        for (const double v : q[k])
            norm += v * v;
        // A column the others make up (to rounding, or to the share given) does not tell its
        // coefficient.
        if (!(norm > collinear * size))
            return std::nullopt;
        norm = std::sqrt(norm);
        r[k][k] = norm;
        for (double& v : q[k])
            v /= norm;
    }
    // R's inverse, by back substitution, then weights = R^-1 Q^T.
    std::vector<std::vector<double>> inverse(m, std::vector<double>(m, 0.0));
    for (std::size_t c = 0; c < m; ++c)
        for (std::size_t row = c + 1; row-- > 0;) {
            double sum = row == c ? 1.0 : 0.0;
            for (std::size_t k = row + 1; k <= c; ++k)
                sum -= r[row][k] * inverse[k][c];
            inverse[row][c] = sum / r[row][row];
        }
    LineFit fit;
    fit.weights.assign(m, Column(n, 0.0));
    fit.coefficients.assign(m, 0.0);
    for (std::size_t j = 0; j < m; ++j)
        for (std::size_t k = j; k < m; ++k)
            for (std::size_t i = 0; i < n; ++i)
                fit.weights[j][i] += inverse[j][k] * q[k][i];
    for (std::size_t j = 0; j < m; ++j)
        for (std::size_t i = 0; i < n; ++i)
            fit.coefficients[j] += fit.weights[j][i] * phase[i];
    fit.residual.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        double model = fit.coefficients[0];
        for (std::size_t k = 1; k < m; ++k)
            model += fit.coefficients[k] * lines[k - 1][i];
        fit.residual[i] = phase[i] - model;
        fit.squares += fit.residual[i] * fit.residual[i];
    }
    return fit;
}

double normOf(const Column& values)
{
    double sum = 0.0;
    for (const double v : values)
        sum += v * v;
    return std::sqrt(sum);
}

// What a fit's columns leave of another column: its constant coefficient (how much of the column
// the fit's constant takes up), the rest and its sum of squares.
struct Left
{
    double constant = 0.0;
    double squares = 0.0;
    Column rest;
};

Left leftOf(const LineFit& fit, const std::vector<Column>& lines, const Column& column)
{
    const std::size_t n = column.size();
    std::vector<double> coefficients(fit.weights.size(), 0.0);
    for (std::size_t j = 0; j < fit.weights.size(); ++j)
        for (std::size_t i = 0; i < n; ++i)
            coefficients[j] += fit.weights[j][i] * column[i];
    Left left{coefficients[0], 0.0, Column(n)};
    for (std::size_t i = 0; i < n; ++i) {
        double model = coefficients[0];
        for (std::size_t k = 1; k < coefficients.size(); ++k)
            model += coefficients[k] * lines[k - 1][i];
        left.rest[i] = column[i] - model;
        left.squares += left.rest[i] * left.rest[i];
    }
    return left;
}

// The most a fit's columns leave of Im(p u) over all p of modulus one: the largest singular value
// of what they leave of the columns Re u and Im u.
double mostLeftOfTurning(const LineFit& fit, const std::vector<Column>& lines, const std::vector<Complex>& unit)
{
    Column re(unit.size()), im(unit.size());
    for (std::size_t i = 0; i < unit.size(); ++i) {
        re[i] = unit[i].real();
        im[i] = unit[i].imag();
    }
    const Left a = leftOf(fit, lines, re), b = leftOf(fit, lines, im);
    double cross = 0.0;
    for (std::size_t i = 0; i < unit.size(); ++i)
        cross += a.rest[i] * b.rest[i];
    const double mean = (a.squares + b.squares) / 2.0, half = (a.squares - b.squares) / 2.0;
    return std::sqrt(mean + std::sqrt(half * half + cross * cross));
}

// The deviation of a phase's noise from its third differences, which a smooth phase leaves near
// zero (each holds twenty times the noise's variance), raised to the most it may be: the
// differences' squares, correlated over neighbours, weigh as a chi-square of about q / 2.3 degrees
// of freedom, of which the variance may lie five deviations above its estimate.
double noiseOf(const Column& phase, double floor)
{
    const std::size_t n = phase.size();
    if (n < 4)
        return std::numeric_limits<double>::infinity();
    double sum = 0.0;
    for (std::size_t i = 0; i + 3 < n; ++i) {
        const double d = phase[i + 3] - 3.0 * phase[i + 2] + 3.0 * phase[i + 1] - phase[i];
        sum += d * d;
    }
    const double q = double(n - 3);
    const double variance = sum / (20.0 * q);
    return std::max(std::sqrt(variance * (1.0 + 5.0 * std::sqrt(2.0 * 2.3 / q))), floor);
}

// What the thru's ends may reflect, each at most, from its S11 and S22. A thru is, point by point, an
// end (outer reflection a1, inner b1, transmission t1), a line of round trip u = T^2 and an end (b2,
// a2, t2): S11 = a1 + t1^2 b2 u / (1 - b1 b2 u), and S22 the same with the ends exchanged. To first
// order in the ripple b1 b2, S11 is a1 + t1^2 b2 u: a least-squares fit of S11 over 1 and u (u from
// the product's phase), each with a part that changes linearly over the sweep (ends change slowly
// with frequency), gives a1 and t1^2 b2 along the sweep. Each end reflects at most the larger of its
// outer reflection and its inner one (|t|^2 = 1 - |a|^2 for ends that lose little), where each
// estimate is taken at its largest over the sweep, raised by five of its deviations (from what the
// fit leaves, which holds the noise and the ripple's higher orders) and by three times that residual.
// Where u does not turn enough over the sweep to tell the two apart, the ends are taken not to cancel
// each other over the whole sweep (see endsBound).
//
// The same fits tell the ripple itself. At each point S11 - a1 = k11 u with k11 = t1^2 b2 (u_true /
// u) / (1 - p u_true), S22 - a2 = k22 u likewise (u = P / |P| the product's unit, u_true the line's
// round trip, p = b1 b2), and the product is P = t1^2 t2^2 u_true / (1 - p u_true)^2; so
// k11 k22 u / |P| = k11 k22 u^2 / P = p u_true exactly, and the ripple 2 Im(z) + Im(z^2) + ... in
// the product's phase (z = p u_true) is read off S11 and S22 rather than bound. The fits take k11
// and k22 as lines over the sweep: what moves them is the noise (five deviations) and what the
// first order leaves of the reading beyond its noise (three times it). The point-to-point part of
// each k, k p* u_true* u / |u| to first order, turns with nothing but the ripple's own phase and
// is taken up by a1's columns; what stays is of the second order, at most 3 p^2 / (1 - p) of k,
// so z is off by at most 6 p^2 / (1 - p) of it beyond what moves the fits.
struct EndsBound
{
    double first = 0.95, second = 0.95;
    // The ripple's first order read off S11 and S22, where u turns enough to tell it.
    bool rippleTold = false;
    std::array<Complex, 2> through11{}, through22{}; // k at the first and the last frequency
    double error11 = 0.0, error22 = 0.0;             // what moves each k at most
};

// What one reading tells of its thru's ends, as above.
struct Reflections
{
    double outer = 0.0, inner = 0.0;  // the largest outer and inner reflection
    std::array<Complex, 2> through{}; // k at the first and the last frequency
    double error = 0.0;               // what moves k at most
};

std::optional<Reflections> reflectionsOf(const std::vector<Complex>& s, const std::vector<Complex>& unit,
                                         const std::vector<double>& f)
{
    const std::size_t n = s.size();
    constexpr std::size_t m = 4;
    if (n < 2 * m)
        return std::nullopt;
    const double low = f.front(), span = f.back() - f.front();
    std::vector<std::array<Complex, m>> rows(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double x = (f[i] - low) / span;
        rows[i] = {1.0, x, unit[i], x * unit[i]};
    }
    // Normal equations, with their inverse for the estimates' spread.
    std::array<std::array<Complex, 2 * m>, m> a{};
    std::array<Complex, m> b{};
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t r = 0; r < m; ++r) {
            for (std::size_t c = 0; c < m; ++c)
                a[r][c] += std::conj(rows[i][r]) * rows[i][c];
            b[r] += std::conj(rows[i][r]) * s[i];
        }
    double scale = 0.0;
    for (std::size_t r = 0; r < m; ++r) {
        a[r][m + r] = 1.0;
        scale = std::max(scale, std::abs(a[r][r]));
    }
    std::array<std::size_t, m> order{0, 1, 2, 3};
    for (std::size_t c = 0; c < m; ++c) {
        std::size_t pivot = c;
        for (std::size_t r = c + 1; r < m; ++r)
            if (std::abs(a[r][c]) > std::abs(a[pivot][c]))
                pivot = r;
        if (!(std::abs(a[pivot][c]) > 1e-10 * scale))
            return std::nullopt;
        std::swap(a[c], a[pivot]);
        std::swap(b[c], b[pivot]);
        std::swap(order[c], order[pivot]);
        for (std::size_t r = 0; r < m; ++r) {
            if (r == c)
                continue;
            const Complex factor = a[r][c] / a[c][c];
            for (std::size_t k = 0; k < 2 * m; ++k)
                a[r][k] -= factor * a[c][k];
            b[r] -= factor * b[c];
        }
    }
    std::array<Complex, m> x{};
    std::array<std::array<Complex, m>, m> inverse{};
    for (std::size_t r = 0; r < m; ++r) {
        x[r] = b[r] / a[r][r];
        for (std::size_t c = 0; c < m; ++c)
            inverse[r][c] = a[r][m + c] / a[r][r];
    }
    double squares = 0.0;
    Column leftReal(n), leftImaginary(n);
    for (std::size_t i = 0; i < n; ++i) {
        Complex model{};
        for (std::size_t k = 0; k < m; ++k)
            model += rows[i][k] * x[k];
        squares += std::norm(s[i] - model);
        leftReal[i] = (s[i] - model).real();
        leftImaginary[i] = (s[i] - model).imag();
    }
    const double residual = std::sqrt(squares / double(n - m));
    // What the fit leaves beyond the noise (judged from its third differences at the most it may
    // be): what the first order does not make up of the reading, which moves k as much.
    const double noise = std::hypot(noiseOf(leftReal, 0.0), noiseOf(leftImaginary, 0.0));
    const double mismatch = std::sqrt(std::max(residual * residual - noise * noise, 0.0));
    // Each estimate at both ends of the sweep, where a line in x is largest, with its spread there.
    Reflections reflections;
    double& outer = reflections.outer;
    double& inner = reflections.inner;
    for (const double at : {0.0, 1.0}) {
        const auto spreadOf = [&](std::size_t first) {
            const std::array<double, 2> e{1.0, at};
            Complex v{};
            for (std::size_t r = 0; r < 2; ++r)
                for (std::size_t c = 0; c < 2; ++c)
                    v += e[r] * inverse[first + r][first + c] * e[c];
            return std::sqrt(std::abs(v));
        };
        const double margin = 3.0 * residual;
        outer = std::max(outer, std::abs(x[0] + at * x[1]) + 5.0 * residual * spreadOf(0) + margin);
        inner = std::max(inner, std::abs(x[2] + at * x[3]) + 5.0 * residual * spreadOf(2) + margin);
        reflections.through[at > 0.0 ? 1 : 0] = x[2] + at * x[3];
        reflections.error = std::max(reflections.error, 5.0 * residual * spreadOf(2) + 3.0 * mismatch);
    }
    return reflections;
}

EndsBound endsBound(const std::vector<Complex>& unit, const ThruReadings& readings)
{
    constexpr double largest = 0.95;
    // How far u turns over the sweep.
    double turned = 0.0, least = 0.0, most = 0.0;
    for (std::size_t i = 1; i < unit.size(); ++i) {
        turned += std::arg(unit[i] / unit[i - 1]);
        least = std::min(least, turned);
        most = std::max(most, turned);
    }
    const auto first = reflectionsOf(readings.s11, unit, readings.frequencies);
    const auto second = reflectionsOf(readings.s22, unit, readings.frequencies);
    if (!first || !second || most - least < 1.0) {
        // u turning less than a radian, too little to tell an end from the other's reflection
        // through the line: the
        // ends are taken not to cancel each other over the whole sweep, each reflecting at most
        // twice the most its S11 or S22 shows.
        double s11 = 0.0, s22 = 0.0;
        for (std::size_t i = 0; i < unit.size(); ++i) {
            s11 = std::max(s11, std::abs(readings.s11[i]));
            s22 = std::max(s22, std::abs(readings.s22[i]));
        }
        return {std::min(2.0 * s11, largest), std::min(2.0 * s22, largest)};
    }
    // S11's second term is t1^2 b2: the second end's inner reflection over 1 - a1^2.
    const double a1 = std::min(first->outer, largest), a2 = std::min(second->outer, largest);
    const double b2 = first->inner / (1.0 - a1 * a1), b1 = second->inner / (1.0 - a2 * a2);
    return {std::min(std::max(a1, b1), largest), std::min(std::max(a2, b2), largest), true, first->through,
            second->through, first->error, second->error};
}

// One medium judged: the constant of the product's phase as half turns of the transmission (h,
// radians), its budget, and what else the fit says.
struct Judgement
{
    bool fits = false;          // misfit within budget and the constant within its budget of m pi
    bool negativeDelay = false; // a line of negative delay: the product wrapped
    bool sampled = true;        // turn per point and residual steps within their budgets
    double intercept = 0.0;     // h
    double budget = 0.0;        // U
    long halfTurns = 0;         // m
    double turn = 0.0;          // the largest turn of the fitted transmission between points
    double meanTurn = 0.0;      // its mean
    double squares = 0.0;       // the fit's residual sum of squares
    std::vector<double> cutoffs; // the medium's
};

class Judge
{
public:
    Judge(const ThruReadings& readings, const Column& phase)
        : f_(readings.frequencies), phase_(phase), n_(phase.size())
    {
        unit_.resize(n_);
        double largest = 1.0;
        for (std::size_t i = 0; i < n_; ++i) {
            unit_[i] = readings.product[i] / std::abs(readings.product[i]);
            largest = std::max(largest, std::abs(phase[i]));
        }
        floor_ = 1e-12 * largest;
        ends_ = endsBound(unit_, readings);
        const double p = ends_.first * ends_.second;
        ripple_ = p;
        // The ripple read off S11 and S22 where it can be (see EndsBound): its first two orders
        // 2 Im(z) + Im(z^2), z = p u_true read as k11 k22 u / |P|. Where z is off by d at most, they
        // are off by 2 d + d (2 p + d) at most; d holds what moves k11 and k22 (smooth over the
        // sweep, so weighed through the fit as the constant's bias is) and the second order the
        // reading leaves out (6 p^2 |z| / (1 - p), at most that at every point).
        if (ends_.rippleTold) {
            const double low = f_.front(), span = f_.back() - f_.front();
            const double q = std::min(p, 0.5);
            rippleTold_.assign(n_, 0.0);
            for (std::size_t i = 0; i < n_; ++i) {
                const double t = (f_[i] - low) / span;
                const Complex k11 = ends_.through11[0] + t * (ends_.through11[1] - ends_.through11[0]);
                const Complex k22 = ends_.through22[0] + t * (ends_.through22[1] - ends_.through22[0]);
                const double size = std::abs(readings.product[i]);
                const Complex z = k11 * k22 * unit_[i] / size;
                rippleTold_[i] = 2.0 * z.imag() + (z * z).imag();
                const double moved = ((std::abs(k11) + ends_.error11) * (std::abs(k22) + ends_.error22) -
                                      std::abs(k11) * std::abs(k22)) /
                                     size;
                const double left = std::abs(z) * 6.0 * q * q / (1.0 - q);
                const double d = moved + left;
                const double scale = 2.0 + 2.0 * q + d;
                rippleMoved_ = std::max(rippleMoved_, moved * scale);
                rippleLeft_ = std::max(rippleLeft_, left * scale);
            }
        }
        // The round trip u differs from the product's phase by twice the ripple and the steps'
        // own phase.
        const double drift = 2.0 * std::asin(std::min(p, 1.0)) + ends_.first * ends_.first +
                             ends_.second * ends_.second;
        secondOrder_ = p * drift + p * p / (1.0 - p);
        // The ends' own phase, drawn back to where the lines start: a shunt susceptance of
        // reflection G turns the phase by asin G, whose tangent meets the axis G / sqrt(1 - G^2) -
        // asin G away; the steps' transmission sqrt(1 - g^2) turns by half of asin |g|^2.
        const auto own = [](double g) {
            return g / std::sqrt(1.0 - g * g) - std::asin(g) + 0.5 * std::asin(g * g);
        };
        endsOwn_ = own(ends_.first) + own(ends_.second);
        const auto bend = [](double g) { return g / std::sqrt(1.0 - g * g) - std::asin(g); };
        endsBend_ = bend(ends_.first) + bend(ends_.second);
        // A line that loses by its conductors' skin effect turns its phase beyond its delay by as
        // many radians as it loses nepers (its resistance and its conductors' inner reactance grow
        // alike with the square root of the frequency), which no medium's columns hold; a
        // dielectric's loss turns it only in the second order. The product's phase may so hold -c
        // sqrt(f / f_last), c no more than what the thru dissipates at any point, scaled to the
        // last frequency. Of the power a reciprocal thru takes in at a port, 1 - |S11|^2, it
        // passes on |S21|^2; a line of loss 2 a l between lossless ends of reflection B passes
        // e^(-2 a l) (1 - B) / (1 - B e^(-4 a l)) of it, never more than e^(-2 a l), so
        // D = -ln|P| + ln(1 - |S11|^2) / 2 + ln(1 - |S22|^2) / 2 is at least the product's loss
        // 2 a l, whatever the ends reflect (and nothing on a thru that loses nothing); D is taken
        // five deviations of its own noise over.
        skin_.resize(n_);
        Column dissipated(n_);
        for (std::size_t i = 0; i < n_; ++i) {
            skin_[i] = std::sqrt(f_[i] / f_.back());
            const double taken = std::max((1.0 - std::norm(readings.s11[i])) * (1.0 - std::norm(readings.s22[i])),
                                          std::numeric_limits<double>::min());
            dissipated[i] = -std::log(std::abs(readings.product[i])) + 0.5 * std::log(taken);
        }
        const double raised = 5.0 * noiseOf(dissipated, 1e-12);
        skinLoss_ = std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < n_; ++i)
            skinLoss_ = std::min(skinLoss_, std::max(dissipated[i] + raised, 0.0) / skin_[i]);
    }

    // The columns of lines of these cutoffs (0: coaxial), scaled to the last frequency; empty where
    // a point lies at or below a cutoff.
    std::optional<std::vector<Column>> columns(const std::vector<double>& cutoffs) const
    {
        std::vector<Column> lines;
        const double scale = f_.back();
        for (const double cutoff : cutoffs) {
            Column c(n_);
            for (std::size_t i = 0; i < n_; ++i) {
                const double g = f_[i] * f_[i] - cutoff * cutoff;
                if (!(g > 0.0))
                    return std::nullopt;
                c[i] = std::sqrt(g) / scale;
            }
            lines.push_back(std::move(c));
        }
        return lines;
    }

    std::optional<Judgement> operator()(const std::vector<double>& cutoffs) const
    {
        const auto lines = columns(cutoffs);
        if (!lines)
            return std::nullopt;
        const auto fit = fitLines(phase_, *lines);
        if (!fit)
            return std::nullopt;
        const std::size_t m = lines->size() + 1;
        const double sigma = noiseOf(fit->residual, floor_);
        Judgement j;
        // Each coefficient's budget: its noise and the ripple's bias, the ripple's first order
        // Im(p u) at each point weighed by the coefficient's weights (the product's phase holds it
        // twice) and its higher orders at their largest.
        const auto bias = [&](std::size_t k) {
            Complex weighed{};
            double absolute = 0.0;
            for (std::size_t i = 0; i < n_; ++i) {
                weighed += fit->weights[k][i] * unit_[i];
                absolute += std::abs(fit->weights[k][i]);
            }
            return 2.0 * (ripple_ * std::abs(weighed) + secondOrder_ * absolute);
        };
        const auto spread = [&](std::size_t k) { return ThruSignRule::signCoverage * sigma * normOf(fit->weights[k]); };
        j.intercept = fit->coefficients[0] / 2.0;
        j.squares = fit->squares;
        // A waveguide's columns draw the ends' own phase, which grows with the frequency itself
        // (asin G at most each), back to the cutoff rather than to zero: it stays there by up to
        // the cutoff over the first frequency of it.
        const double highestCutoff = *std::max_element(cutoffs.begin(), cutoffs.end());
        const double ownAtCutoff = (std::asin(ends_.first) + std::asin(ends_.second)) * highestCutoff / f_.front();
        const Left skin = leftOf(*fit, *lines, skin_);
        j.budget = (spread(0) + bias(0) + skinLoss_ * std::abs(skin.constant)) / 2.0 + endsOwn_ + ownAtCutoff;
        j.halfTurns = std::lround(j.intercept / pi);
        const double off = std::abs(j.intercept - double(j.halfTurns) * pi);
        // A line's coefficient is minus 4 pi its delay: above zero by more than its budget, the
        // delay is negative.
        for (std::size_t k = 1; k < m; ++k)
            if (fit->coefficients[k] > spread(k) + bias(k))
                j.negativeDelay = true;
        // Lines of nearly the same column tell their delays apart poorly, their sum well: the
        // fitted phase must fall from the first point to the last, to within the budget of that
        // fall (its weights those of the coefficients times their columns' rise over the sweep).
        {
            Column rise(n_, 0.0);
            double fall = 0.0;
            for (std::size_t k = 1; k < m; ++k) {
                const double change = (*lines)[k - 1][n_ - 1] - (*lines)[k - 1][0];
                fall -= fit->coefficients[k] * change;
                for (std::size_t i = 0; i < n_; ++i)
                    rise[i] += fit->weights[k][i] * change;
            }
            Complex weighed{};
            double absolute = 0.0;
            for (std::size_t i = 0; i < n_; ++i) {
                weighed += rise[i] * unit_[i];
                absolute += std::abs(rise[i]);
            }
            const double fallBudget = ThruSignRule::signCoverage * sigma * normOf(rise) +
                                      2.0 * (ripple_ * std::abs(weighed) + secondOrder_ * absolute);
            if (fall < -fallBudget)
                j.negativeDelay = true;
        }
        // The misfit the readings allow, as a bound on the residual's norm: the sum of the norms
        // of what the medium's columns leave of each part of the product's phase that they do not
        // hold (the triangle inequality), beside the medium's own phase.
        //  - The noise: its chi-square five deviations over.
        //  - The ripple's first order 2 Im(p u): the columns' residual maker applied to it, at
        //    most 2 |p| times the largest singular value of what they leave of Re u and Im u (p
        //    taken as slowly changing as the constant's bias takes it). A ripple that turns
        //    little over the sweep is mostly taken up by the constant and the lines and leaves
        //    little misfit; one that turns often leaves about |p| sqrt(2 n).
        //  - The ripple's higher orders and u's drift: at their largest, 2 secondOrder_, at every
        //    point.
        //  - Or, where S11 and S22 tell the ripple (see EndsBound) and that is tighter: the misfit
        //    of the phase less its first two orders so read, against what the reading may be off
        //    (what moves the fits of S11 and S22 weighed as the first order above, the second
        //    order it leaves out at every point) and the ripple's third order at every point.
        //  - The ends' own phase, up to asin G each and growing with the frequency: what the
        //    columns leave of the frequency itself (nothing over a coaxial line's columns), and of
        //    its bend, taken as a cube of the frequency (as the fit with the ripple takes them).
        //    The constant part of the ends' own phase is the constant's, and leaves no misfit.
        //  - The skin effect's turn: the most of it the columns leave.
        const double freedom = double(n_ - m);
        Column x(n_), cube(n_);
        for (std::size_t i = 0; i < n_; ++i) {
            x[i] = f_[i] / f_.back();
            cube[i] = x[i] * x[i] * x[i];
        }
        const double own = 2.0 * (std::asin(ends_.first) + std::asin(ends_.second));
        // Where S11 and S22 tell the ripple's first two orders and that bounds it more tightly,
        // what the columns leave of them is taken from the misfit, and only what they may be off
        // stays in the allowance, with the ripple's third order at every point.
        const double turning = mostLeftOfTurning(*fit, *lines, unit_);
        double misfit = fit->squares;
        double rippleNorm = 2.0 * ripple_ * turning + 2.0 * secondOrder_ * std::sqrt(double(n_));
        if (!rippleTold_.empty()) {
            const double third = 2.0 * 2.0 * ripple_ * ripple_ * ripple_ / (1.0 - std::min(ripple_, 0.5));
            const double toldNorm = rippleMoved_ * turning + (rippleLeft_ + third) * std::sqrt(double(n_));
            if (toldNorm < rippleNorm) {
                const Left told = leftOf(*fit, *lines, rippleTold_);
                misfit = 0.0;
                for (std::size_t i = 0; i < n_; ++i)
                    misfit += std::pow(fit->residual[i] - told.rest[i], 2);
                rippleNorm = toldNorm;
            }
        }
        const double allowedNorm =
            std::sqrt(freedom * sigma * sigma * (1.0 + 5.0 * std::sqrt(2.0 / freedom))) + rippleNorm +
            own * std::sqrt(leftOf(*fit, *lines, x).squares) +
            2.0 * endsBend_ * std::sqrt(leftOf(*fit, *lines, cube).squares) + skinLoss_ * std::sqrt(skin.squares);
        const double allowed = allowedNorm * allowedNorm;
        j.fits = misfit <= allowed && off <= j.budget && !j.negativeDelay;
        j.cutoffs = cutoffs;
        // The fitted transmission's turn between neighbours (half the product's), and how far the
        // product's phase moves beyond it.
        double total = 0.0;
        for (std::size_t i = 0; i + 1 < n_; ++i) {
            double step = 0.0;
            for (std::size_t k = 1; k < m; ++k)
                step -= fit->coefficients[k] * ((*lines)[k - 1][i + 1] - (*lines)[k - 1][i]) / 2.0;
            j.turn = std::max(j.turn, std::abs(step));
            total += step;
            if (std::abs(fit->residual[i + 1] - fit->residual[i]) > ThruSignRule::maxResidualStep)
                j.sampled = false;
        }
        j.meanTurn = total / double(n_ - 1);
        if (j.turn > ThruSignRule::maxTurnPerPoint)
            j.sampled = false;
        return j;
    }

    // Whether a medium that fits also fits with the ripple itself (see rippleFitAgrees).
    bool rippleAgrees(const Judgement& j) const
    {
        const auto lines = columns(j.cutoffs);
        if (!lines)
            return false;
        const auto fit = fitLines(phase_, *lines);
        if (!fit)
            return false;
        const double highestCutoff = *std::max_element(j.cutoffs.begin(), j.cutoffs.end());
        const double ownAtCutoff = (std::asin(ends_.first) + std::asin(ends_.second)) * highestCutoff / f_.front();
        return rippleFitAgrees(*lines, fittedPhase(*fit), fit->squares, j, ownAtCutoff);
    }

private:
    Column fittedPhase(const LineFit& fit) const
    {
        Column fitted(n_);
        for (std::size_t i = 0; i < n_; ++i)
            fitted[i] = phase_[i] - fit.residual[i];
        return fitted;
    }

    // The same medium fitted with the ripple itself: its first two orders, Im(p u) and Im((p u)^2) / 2
    // at each point, as more columns (the real and imaginary parts of u and u^2, u taken from the
    // medium's fitted phase so that the columns hold none of the readings' noise, with p changing
    // slowly over the sweep; the steps' own phase, which turns p, is taken into its coefficient).
    // What is left is the noise, the ripple's third order, and what the columns do not make up of
    // the ends' own phase (up to asin G each, growing with the frequency; over a coaxial line's
    // columns nothing, over a waveguide's the part the columns leave of the frequency itself) and of
    // its bend (a shunt susceptance turns the phase by atan y, y = G / sqrt(1 - G^2) growing with the
    // frequency: less than y - atan y each, taken as a cube of the frequency). A medium whose fit
    // leaves more, or whose constant, so fitted, lies off the whole number of half turns judged
    // without ripple by more than its own budget, does not fit. Where these columns cannot be told
    // from the lines' (u turns too little over the sweep), or the points are too few to judge the
    // noise beside them, this says nothing.
    bool rippleFitAgrees(const std::vector<Column>& lines, const Column& fitted, double withoutRipple,
                         const Judgement& j, double ownAtCutoff) const
    {
        std::vector<Column> columns = lines;
        Column re(n_), im(n_), re2(n_), im2(n_), x(n_), cube(n_);
        for (std::size_t i = 0; i < n_; ++i) {
            const Complex u = std::polar(1.0, fitted[i]);
            const Complex u2 = u * u;
            re[i] = u.real();
            im[i] = u.imag();
            re2[i] = u2.real();
            im2[i] = u2.imag();
            x[i] = f_[i] / f_.back();
            cube[i] = x[i] * x[i] * x[i];
        }
        // The ends' reflections, and with them p, change over the sweep: the first order's
        // coefficient may change as a parabola of the frequency, the second's as a line.
        const double low = f_.front(), span = f_.back() - f_.front();
        for (const int power : {1, 2})
            for (const Column* c : {&re, &im}) {
                Column scaled(n_);
                for (std::size_t i = 0; i < n_; ++i)
                    scaled[i] = (*c)[i] * std::pow((f_[i] - low) / span, power);
                columns.push_back(std::move(scaled));
            }
        for (const Column* c : {&re2, &im2}) {
            Column scaled(n_);
            for (std::size_t i = 0; i < n_; ++i)
                scaled[i] = (*c)[i] * (f_[i] - low) / span;
            columns.push_back(std::move(scaled));
        }
        for (Column* c : {&re, &im, &re2, &im2})
            columns.push_back(std::move(*c));
        // With fewer points left over than columns, the noise judged from what the fit leaves is
        // too loosely known to rule the medium out: this says nothing.
        const std::size_t m = columns.size() + 1;
        if (n_ < 2 * m)
            return true;
        // Columns that the others make up to a millionth of their size tell nothing here.
        constexpr double collinear = 1e-12;
        const auto fit = fitLines(phase_, columns, collinear);
        if (!fit || fit->squares > withoutRipple)
            return true;
        const Left ownLeft = leftOf(*fit, columns, x), bendLeft = leftOf(*fit, columns, cube);
        const Left skin = leftOf(*fit, columns, skin_);
        const double sigma = noiseOf(fit->residual, floor_);
        const double freedom = double(n_ - m);
        const double p = ripple_;
        const double third = 2.0 * 2.0 * p * p * p / (1.0 - p);
        const double own = 2.0 * (std::asin(ends_.first) + std::asin(ends_.second));
        const double bend = 2.0 * endsBend_;
        const double allowed =
            std::pow(std::sqrt(freedom * sigma * sigma * (1.0 + 5.0 * std::sqrt(2.0 / freedom)) +
                               double(n_) * third * third + own * own * ownLeft.squares +
                               bend * bend * bendLeft.squares) +
                         skinLoss_ * std::sqrt(skin.squares),
                     2);
        if (fit->squares > allowed)
            return false;
        double absolute = 0.0;
        for (const double w : fit->weights[0])
            absolute += std::abs(w);
        const double budget = (ThruSignRule::signCoverage * sigma * normOf(fit->weights[0]) + third * absolute +
                               skinLoss_ * std::abs(skin.constant)) /
                                  2.0 +
                              endsOwn_ + ownAtCutoff;
        return std::abs(fit->coefficients[0] / 2.0 - double(j.halfTurns) * pi) <= budget;
    }

    const std::vector<double>& f_;
    const Column& phase_;
    std::size_t n_;
    std::vector<Complex> unit_;
    Column rippleTold_;        // the ripple's first two orders read off S11 and S22; empty where they cannot be
    double rippleMoved_ = 0.0; // the most they may be off at a point by what moves S11's and S22's fits
    double rippleLeft_ = 0.0;  // and by the orders the reading leaves out
    double floor_ = 0.0;
    EndsBound ends_;
    double ripple_ = 0.0, secondOrder_ = 0.0, endsOwn_ = 0.0, endsBend_ = 0.0;
    Column skin_;          // sqrt(f / f_last)
    double skinLoss_ = 0.0; // the most the skin effect can turn the product's phase at the last frequency
};

// The refusal of a sweep too coarse for the thru: the turn per point found (a wrapped product's
// negative turn is the thru's turn less a half turn) and the points that would sample it.
ThruSignRefusal tooFast(const Judgement& j, std::size_t points)
{
    double turn = j.negativeDelay || j.meanTurn < 0.0 ? pi + std::min(j.meanTurn, 0.0) : j.turn;
    turn = std::max(turn, ThruSignRule::maxTurnPerPoint);
    const double needed = std::ceil(double(points - 1) * turn / ThruSignRule::maxTurnPerPoint) + 1.0;
    return {ThruTurnsTooFast, turn * 180.0 / pi,
            int(std::min(needed, double(std::numeric_limits<int>::max())))};
}

} // namespace

std::expected<std::vector<std::complex<double>>, ThruSignRefusal>
ThruSignRule::transmission(const ThruReadings& readings, const ThruMedium& medium)
{
    const std::size_t n = readings.frequencies.size();
    if (n < std::size_t(fewestPoints) || readings.product.size() != n || readings.s11.size() != n ||
        readings.s22.size() != n)
        return std::unexpected(ThruSignRefusal{ThruSignAmbiguous});
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(readings.frequencies[i]) || !(std::abs(readings.product[i]) > 0.0) ||
            !std::isfinite(std::abs(readings.product[i])) || !std::isfinite(std::abs(readings.s11[i])) ||
            !std::isfinite(std::abs(readings.s22[i])))
            return std::unexpected(ThruSignRefusal{ThruSignAmbiguous});
        if (i > 0 && !(readings.frequencies[i] > readings.frequencies[i - 1]))
            return std::unexpected(ThruSignRefusal{ThruSignAmbiguous});
    }
    // The product's phase followed from point to point.
    Column phase(n);
    phase[0] = std::arg(readings.product[0]);
    for (std::size_t i = 1; i < n; ++i)
        phase[i] = phase[i - 1] + std::remainder(std::arg(readings.product[i]) - std::arg(readings.product[i - 1]),
                                                 2.0 * pi);
    const Judge judge(readings, phase);

    // The media judged: the one told; an adapter's two lines and each of them alone (either section
    // may be short); told nothing, a coaxial line, a waveguide of any cutoff up to 99 % of the first
    // frequency and an adapter of both, over a grid of (fc / f0)^2 made finer wherever the constant
    // moves by more than an eighth of a turn between neighbours.
    std::vector<Judgement> judged;
    bool anyApplies = false;
    const auto add = [&](const std::vector<double>& cutoffs) -> std::optional<Judgement> {
        auto j = judge(cutoffs);
        if (j) {
            anyApplies = true;
            judged.push_back(*j);
        }
        return j;
    };
    const bool told = medium.isKnown();
    if (told) {
        add(medium.cutoffs);
        if (medium.cutoffs.size() > 1)
            for (const double cutoff : medium.cutoffs)
                add({cutoff});
    } else {
        const double first = readings.frequencies.front();
        add({0.0});
        constexpr int steps = 48;
        constexpr double highest = 0.98;
        for (const bool withCoaxial : {false, true}) {
            const auto cutoffsAt = [&](double at) {
                const double cutoff = first * std::sqrt(at);
                return withCoaxial ? std::vector<double>{0.0, cutoff} : std::vector<double>{cutoff};
            };
            // The grid, then every gap next to a medium that fits, where the constant moves by more
            // than half the smaller budget (within a thousandth of a radian and half the sign's
            // budget), is halved, so that no medium between them that would tell the
            // other sign is passed over; where that takes too long, the sign is not told.
            std::vector<std::pair<double, Judgement>> samples;
            for (int k = withCoaxial ? 1 : 0; k <= steps; ++k) {
                const double at = highest * double(k) / steps;
                if (const auto j = add(cutoffsAt(at)))
                    samples.push_back({at, *j});
            }
            std::vector<std::pair<std::pair<double, Judgement>, std::pair<double, Judgement>>> gaps;
            for (std::size_t k = 0; k + 1 < samples.size(); ++k)
                gaps.push_back({samples[k], samples[k + 1]});
            // Enough to follow a constant that moves over many half turns between the grid's
            // ends; beyond it the sign is not told.
            constexpr int maxEvaluations = 512;
            int evaluations = 0;
            bool unresolved = false;
            while (!gaps.empty()) {
                const auto [low, high] = gaps.back();
                gaps.pop_back();
                // Neither end fitting, a medium between them may still fit where its constant
                // meets a whole number of half turns within its budget: the gap is passed over only
                // where the constants between its ends, widened by the larger budget, reach none.
                if (!low.second.fits && !high.second.fits) {
                    const double reach = std::max(low.second.budget, high.second.budget);
                    const double below = std::min(low.second.intercept, high.second.intercept) - reach;
                    const double above = std::max(low.second.intercept, high.second.intercept) + reach;
                    if (std::floor(above / pi) < std::ceil(below / pi))
                        continue;
                }
                const double close = std::clamp(0.5 * std::min(low.second.budget, high.second.budget), 1e-3,
                                                signBudget / 2.0);
                if (std::abs(low.second.intercept - high.second.intercept) <= close)
                    continue;
                if (high.first - low.first < 1e-9 || ++evaluations > maxEvaluations) {
                    unresolved = true;
                    break;
                }
                const double middle = (low.first + high.first) / 2.0;
                const auto j = add(cutoffsAt(middle));
                if (!j)
                    continue;
                gaps.push_back({low, {middle, *j}});
                gaps.push_back({{middle, *j}, high});
            }
            if (unresolved)
                judged.push_back({true, false, true, 0.0, 2.0 * pi, 0, 0.0, 0.0});
            // The cutoff that fits best, between the best sample's neighbours by golden sections.
            if (!samples.empty()) {
                std::size_t best = 0;
                for (std::size_t k = 1; k < samples.size(); ++k)
                    if (samples[k].second.squares < samples[best].second.squares)
                        best = k;
                double low = samples[best > 0 ? best - 1 : 0].first;
                double high = samples[std::min(best + 1, samples.size() - 1)].first;
                const double ratio = (std::sqrt(5.0) - 1.0) / 2.0;
                for (int iteration = 0; iteration < 40 && high - low > 1e-12; ++iteration) {
                    const double left = high - ratio * (high - low), right = low + ratio * (high - low);
                    const auto a = add(cutoffsAt(left)), b = add(cutoffsAt(right));
                    if (!a || !b)
                        break;
                    if (a->squares < b->squares)
                        high = right;
                    else
                        low = left;
                }
            }
        }
    }
    if (!anyApplies)
        return std::unexpected(ThruSignRefusal{told ? ThruMediumMisfit : ThruSignAmbiguous});

    // The media that fit the readings; where none does, why.
    std::vector<const Judgement*> fitting;
    for (const Judgement& j : judged)
        if (j.fits)
            fitting.push_back(&j);
    if (fitting.empty()) {
        // The first medium (the one told, or a coaxial line) wrapped: the thru turns faster than the
        // sweep follows.
        const Judgement& first = judged.front();
        if (first.negativeDelay || !first.sampled)
            return std::unexpected(tooFast(first, n));
        return std::unexpected(ThruSignRefusal{told ? ThruMediumMisfit : ThruSignAmbiguous});
    }
    for (const Judgement* j : fitting)
        if (!j->sampled)
            return std::unexpected(tooFast(*j, n));
    for (const Judgement* j : fitting)
        if (j->budget > signBudget)
            return std::unexpected(ThruSignRefusal{ThruSignAmbiguous});
    // The media that fit must fit with the ripple itself as well; those that do must all give one
    // sign, and at least one must. The fit with the ripple only ever rules media out, so where those
    // that fit without it agree, the first that passes it (best fits first) settles it.
    std::sort(fitting.begin(), fitting.end(),
              [](const Judgement* a, const Judgement* b) { return a->squares < b->squares; });
    const bool agree = std::all_of(fitting.begin(), fitting.end(), [&](const Judgement* j) {
        return (j->halfTurns & 1) == (fitting.front()->halfTurns & 1);
    });
    std::optional<long> parity;
    for (const Judgement* j : fitting) {
        if (!judge.rippleAgrees(*j))
            continue;
        if (parity && *parity != (j->halfTurns & 1))
            return std::unexpected(ThruSignRefusal{ThruSignAmbiguous});
        parity = j->halfTurns & 1;
        if (agree)
            break;
    }
    if (!parity)
        return std::unexpected(ThruSignRefusal{told ? ThruMediumMisfit : ThruSignAmbiguous});

    std::vector<Complex> transmission(n);
    const double sign = *parity ? -1.0 : 1.0;
    for (std::size_t i = 0; i < n; ++i)
        transmission[i] = sign * std::polar(std::sqrt(std::abs(readings.product[i])), phase[i] / 2.0);
    return transmission;
}

} // namespace dud::calibration
