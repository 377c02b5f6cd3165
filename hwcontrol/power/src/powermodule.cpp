/*
 * Turns a requested power at a frequency into two hardware codes, a power step and a DAC value,
 * and builds the error-correction terms of each port. The calibration tables live in one
 * configuration; setting or clearing it rebuilds two caches, the step levels and the DAC curves,
 * which the lookups read by port, entry or step, and frequency column. For a source setting, the
 * steps just below and just above the target are found first, then the remaining gap is solved for
 * a DAC offset at both neighbouring plan frequencies and blended. Corrections take a separate path
 * that interpolates the port rows at each stimulus point and falls back on neutral values where a
 * table is missing or marked invalid.
 */
#include <sdk/dacprofile.h>
#include <sdk/devicespec.h>
#include <sdk/powermodule.h>
#include <sdk/stimulus.h>
#include <sdk/twopointdaccurve.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace sdk {

namespace {

// 10^(dB/10) - 1: the linear excess of a relative power; 0 dB gives 0 (expm1 keeps small excesses exact).
double linearExcess(double db)
{
    // For example, 10 dB gives 9 and -10 dB gives -0.9; very low powers approach -1.
    return std::expm1(db * (std::numbers::ln10 / 10.0));
}

// A cell outside the row reads as 0.0, so short or empty calibration rows act as a 0 dB level
// instead of being read out of bounds.
double valueAt(const std::vector<double>& row, int index)
{
    return index >= 0 && static_cast<std::size_t>(index) < row.size() ? row[static_cast<std::size_t>(index)]
                                                                      : 0.0;
}

double rowValueAt(const std::vector<std::vector<double>>& rows, int row, int index)
{
    return row >= 0 && static_cast<std::size_t>(row) < rows.size()
               ? valueAt(rows[static_cast<std::size_t>(row)], index)
               : 0.0;
}

// Least-squares quadratic through the points; false when the system is singular.
bool fitQuadratic(const std::array<double, 4>& xs, const std::array<double, 4>& ys, double& a, double& b,
                  double& c)
{
    // s[k] collects the sum of x^k and t[k] the sum of y * x^k, the entries of the normal
    // equations laid out below.
    double s[5] = {};
    double t[3] = {};
    for (std::size_t i = 0; i < xs.size(); ++i) {
        double power = 1.0;
        for (int k = 0; k < 5; ++k) {
            s[k] += power;
            if (k < 3)
                t[k] += power * ys[i];
            power *= xs[i];
        }
    }
    // | s4 s3 s2 | |a|   |t2|
    // | s3 s2 s1 | |b| = |t1|
    // | s2 s1 s0 | |c|   |t0|
    auto det3 = [](double m00, double m01, double m02, double m10, double m11, double m12, double m20,
                   double m21, double m22) {
        return m00 * (m11 * m22 - m12 * m21) - m01 * (m10 * m22 - m12 * m20) + m02 * (m10 * m21 - m11 * m20);
    };
    // Cramer's rule: each coefficient is the determinant with its column replaced by t, divided by
    // d. With fewer than three distinct x values the system has no single solution. On false, a, b
    // and c keep the caller's values.
    const double d = det3(s[4], s[3], s[2], s[3], s[2], s[1], s[2], s[1], s[0]);
    if (d == 0.0 || !std::isfinite(d))
        return false;
    a = det3(t[2], s[3], s[2], t[1], s[2], s[1], t[0], s[1], s[0]) / d;
    b = det3(s[4], t[2], s[2], s[3], t[1], s[1], s[2], t[0], s[0]) / d;
    c = det3(s[4], s[3], t[2], s[3], s[2], t[1], s[2], s[1], t[0]) / d;
    return true;
}

// The DAC offset of relative power P from four calibration points (a quadratic fitted in the linear
// measure), piecewise linear where the quadratic gives no root.
double solveFittedDac(double p, const std::array<double, 4>& xs, std::array<double, 4> ps)
{
    const double y = linearExcess(p);
    // ps is a by-value copy, converted in place; both the fit and the piecewise fallback below
    // work on the converted values.
    for (double& v : ps)
        v = linearExcess(v);
    double a = 0.0;
    double b = 0.0;
    double c = 0.0;
    if (fitQuadratic(xs, ps, a, b, c)) {
        // The root solves a*x^2 + b*x = y; the fitted constant c takes no part, so with b > 0 an
        // excess of 0 maps to offset 0. With a = 1, b = 1 and y = 2, d is 9 and the offset is (3 -
        // 1) / 2 = 1, and indeed 1 + 1 = 2.
        const double d = b * b + 4.0 * a * y;
        if (d > 0.0 && a != 0.0)
            return (std::sqrt(d) - b) / (2.0 * a);
    }
    // Segment j runs from point j - 1 to point j, with the points expected in rising order. A y
    // below the first point is extrapolated along the first segment, and one above the third point
    // uses the last segment, also beyond its end.
    std::size_t j = ps.size() - 1;
    for (std::size_t i = 1; i + 1 < ps.size(); ++i) {
        if (y <= ps[i]) {
            j = i;
            break;
        }
    }
    const double span = ps[j] - ps[j - 1];
    // Two points of equal level give no slope to divide by, so the left point's offset is
    // returned.
    return span != 0.0 ? xs[j - 1] + (y - ps[j - 1]) * (xs[j] - xs[j - 1]) / span : xs[j - 1];
}

// Selects the algorithm versions that dacOffset solves with the two-point curves even when a P3
// row exists; the other versions above 4 use the four-point quadratic.
bool isTwoPointVersion(std::int32_t v)
{
    return v == 6 || v == 9 || v == 14;
}

} // namespace

// Sizes the per-port vectors so that portCorrections can write by index. A negative point count is
// taken as 0, and the error terms are not created here, since portCorrections appends them port by
// port.
PowerModuleCorrections::PowerModuleCorrections(int portCount, int pointCount)
{
    const auto n = static_cast<std::size_t>(std::max(pointCount, 0));
    for (int p = 0; p < portCount; ++p) {
        scales.emplace_back(std::vector<double>(n, 0.0), std::vector<std::complex<double>>(n));
        sensitivities.emplace_back(std::vector<std::complex<double>>(n),
                                   std::vector<std::complex<double>>(n));
    }
}

// Creates the outer rows only; each row starts empty. An empty P3 row matters to dacOffset, which
// then works from the two calibration points, while missing cells in the other tables read as 0.0.
PowerModulePortData PowerModulePortData::make(int numDAC, int numSteps)
{
    PowerModulePortData port;
    port.stepPower.resize(static_cast<std::size_t>(std::max(numSteps, 0)));
    port.P1.resize(static_cast<std::size_t>(std::max(numDAC, 0)));
    port.P2.resize(port.P1.size());
    port.P3.resize(port.P1.size());
    return port;
}

// Finds the two neighbouring plan entries by bisection and returns the position between them, 0 at
// lower and 1 at upper. The plan must be in ascending order and not empty; the callers here ask
// for at least two entries. For the plan 100, 200, 300 and frequency 250 it gives lower = 1, upper
// = 2 and 0.5.
double frequencyBracket(double frequency, const std::vector<double>& plan, int& lower, int& upper)
{
    lower = 0;
    upper = static_cast<int>(plan.size()) - 1;
    while (upper - lower > 1) {
        const int mid = (lower + upper) / 2;
        if (frequency >= plan[static_cast<std::size_t>(mid)])
            lower = mid;
        else
            upper = mid;
    }
    const double low = plan[static_cast<std::size_t>(lower)];
    const double high = plan[static_cast<std::size_t>(upper)];
    const double span = high - low;
    // Neighbours this close are not interpolated: the nearer one is taken whole, and a tie goes to
    // the upper one.
    if (span < 2.001)
        return frequency - low < high - frequency ? 0.0 : 1.0;
    // Outside the plan the end segment is extrapolated by at most one segment length on either
    // side. With the last segment 200 to 300, frequency 500 would give 3 and is held at 2.
    return std::clamp((frequency - low) / span, -1.0, 2.0);
}

// Limits the upper side only; a low power passes unchanged and is handled by the step and DAC
// choice.
double clampPowerToDevice(const DeviceSpec& spec, double power)
{
    return std::min(spec.maxPower, power);
}

template <int N>
PowerModule<N>::PowerModule(const DeviceSpec* spec, const DeviceCapabilities* capabilities)
    : m_spec(spec), m_capabilities(capabilities)
{
    // The version must be set before DACRef, which is derived from it. A null spec is allowed and
    // selects version 3; a spec that is given is read again by later calls, so it has to stay
    // alive as long as the module uses it.
    m_config.algorithmVersion = spec ? powerAlgorithmOf(*spec) : 3;
    m_config.DACRef = defaultDacCode(m_config.algorithmVersion);
}

// Drops the tables and their valid flags but keeps scalars such as algorithmVersion, DACRef,
// numSteps and numDAC. The cache is rebuilt last, so no level of the dropped tables can still be
// found in it.
template <int N> void PowerModule<N>::clearConfiguration()
{
    m_config.powerFreqPlan.clear();
    m_config.termFreqPlan.clear();
    m_config.DACSteps.clear();
    m_config.ports.clear();
    m_config.validDynCorr = false;
    m_config.validIfswCorr = false;
    m_config.validVolt = false;
    m_config.termTableEnd = 0;
    makeCalibrationCache();
}

template <int N> void PowerModule<N>::setConfiguration(Configuration config)
{
    // The caches are derived from m_config, so they are rebuilt right after the replacement;
    // otherwise lookups would mix the new plan with the old levels.
    m_config = std::move(config);
    makeCalibrationCache();
}

// The pointer refers into m_config.ports, so it holds only until the configuration is replaced or
// cleared. An index out of range gives null, which the callers here answer with a neutral result.
template <int N> const PowerModulePortData* PowerModule<N>::port(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_config.ports.size())
        return nullptr;
    return &m_config.ports[static_cast<std::size_t>(index)];
}

template <int N> std::int32_t PowerModule<N>::dacCode(std::int32_t dac) const
{
    const std::int32_t limit = m_spec ? static_cast<std::int32_t>(m_spec->auxLimit) : 65535;
    // The value is limited to 0..limit first and then bit-inverted, so the code falls as the DAC
    // value rises: 0 gives ~0 = -1, whose low 16 bits are all ones, and 65535 gives -65536, whose
    // low 16 bits are all zero.
    const std::int32_t c = dac > limit ? limit : dac < 0 ? 0 : dac;
    return ~c;
}

template <int N> std::int32_t PowerModule<N>::levelCode(std::int32_t step) const
{
    return levelCodeFor(m_config.algorithmVersion, step);
}

template <int N> std::int32_t PowerModule<N>::minimumDacCode(std::int32_t algorithm) const
{
    return referenceDacCode(algorithm);
}

// The curves of a cell from its calibration values; the cache holds them for every cell of a loaded table.
template <int N>
DacCellCurves PowerModule<N>::makeDacCurves(const PowerModulePortData& p, int entry, int column) const
{
    const std::int32_t v = m_config.algorithmVersion;
    const double p1 = rowValueAt(p.P1, entry, column);
    const double p2 = rowValueAt(p.P2, entry, column);
    const double p3 = rowValueAt(p.P3, entry, column);
    // The entry must not be negative; one past the step list counts as step 0.
    const int entryStep = static_cast<std::size_t>(entry) < m_config.DACSteps.size()
                              ? m_config.DACSteps[static_cast<std::size_t>(entry)]
                              : 0;
    // Step 0 has its own pair of calibration offsets, x01 and x02; the other steps share x1 and
    // x2.
    const double xa = entryStep != 0 ? p.x1 : p.x01;
    const double xb = entryStep != 0 ? p.x2 : p.x02;
    DacCellCurves curves;
    curves.points = TwoPointDacCurve::through(xa, linearExcess(p1), xb, linearExcess(p2));
    // The second family of curves is counted from the minimum DAC code instead of DACRef: o is the
    // distance between the two, and u = -p3 moves the levels so that the minimum code sits at 0
    // dB. DACRef itself then lies at (o, excess of u). Index 0 serves step 0 and index 1 the other
    // steps.
    const double o = m_config.DACRef - static_cast<double>(minimumDacCode(v));
    const double u = -p3;
    const double gu = linearExcess(u);
    const double gp = linearExcess(p1 + u);
    curves.fromBottom[0] = TwoPointDacCurve::through(o, gu, p.x01 + o, gp);
    curves.fromBottom[1] = TwoPointDacCurve::through(o, gu, p.x1 + o, gp);
    return curves;
}

template <int N> void PowerModule<N>::makeCalibrationCache()
{
    // The sizes go back to 0 together with the vectors, because a size of 0 is what sends
    // dacOffset to the uncached path when this method returns early or skips a table.
    m_dacCurves.clear();
    m_stepLevels.clear();
    m_dacCurveEntries = 0;
    m_stepLevelStride = 0;
    const std::size_t ports = m_config.ports.size();
    const std::size_t columns = m_config.powerFreqPlan.size();
    const std::size_t entries = m_config.DACSteps.size();
    const std::size_t steps = static_cast<std::size_t>(std::max(m_config.numSteps, 0));
    m_dacCurveColumns = columns;
    m_stepLevelColumns = columns;
    // A table too large for the cache (a document can give any sizes) is read cell by cell per point.
    constexpr std::size_t kMaximumCells = std::size_t{1} << 20;
    // sourceCodes needs two plan columns for its bracket and gives the uncalibrated codes
    // otherwise, so there is nothing to cache.
    if (columns < 2 || ports == 0)
        return;
    // A curve cell holds several curves where a level cell holds one number, so its limit is 16
    // times lower: 65536 curve cells against 1048576 levels.
    if (entries != 0 && ports * entries * columns <= kMaximumCells / 16) {
        m_dacCurveEntries = entries;
        m_dacCurves.resize(ports * entries * columns);
        std::size_t at = 0;
        for (const PowerModulePortData& p : m_config.ports)
            for (std::size_t e = 0; e < entries; ++e)
                for (std::size_t k = 0; k < columns; ++k)
                    m_dacCurves[at++] = makeDacCurves(p, static_cast<int>(e), static_cast<int>(k));
    }
    if (steps != 0 && ports * steps * columns <= kMaximumCells) {
        m_stepLevelStride = steps;
        // Cells without a source value keep 0.0, the same value the uncached path in sourceCodes
        // assumes for a short row.
        m_stepLevels.assign(ports * columns * steps, 0.0);
        for (std::size_t p = 0; p < ports; ++p) {
            const auto& rows = m_config.ports[p].stepPower;
            for (std::size_t i = 0; i < steps && i < rows.size(); ++i)
                for (std::size_t k = 0; k < columns && k < rows[i].size(); ++k)
                    m_stepLevels[(p * columns + k) * steps + i] = rows[i][k];
        }
    }
}

// Gives the DAC offset from DACRef that changes the level by offset dB at one calibration entry
// and frequency column. The version and the presence of P3 choose the model. The excess is
// linearExcess(offset), passed in because it is the same for each cell the caller visits; step is
// the requested step, which may lie between calibrated entries.
template <int N>
double PowerModule<N>::dacOffset(int portIndex, const PowerModulePortData& p, int entry, int column,
                                 double offset, double excess, int step) const
{
    const std::int32_t v = m_config.algorithmVersion;
    const bool hasP3 = entry >= 0 && static_cast<std::size_t>(entry) < p.P3.size() &&
                       static_cast<std::size_t>(column) < p.P3[static_cast<std::size_t>(entry)].size();
    // Without a P3 row (one calibrated step) the models fall back on the two calibration points.
    if (v > 4 && !isTwoPointVersion(v) && hasP3) {
        const int entryStep = m_config.DACSteps[static_cast<std::size_t>(entry)];
        const double p1 = rowValueAt(p.P1, entry, column);
        const double p2 = rowValueAt(p.P2, entry, column);
        const double p3 = p.P3[static_cast<std::size_t>(entry)][static_cast<std::size_t>(column)];
        const double xa = entryStep != 0 ? p.x1 : p.x01;
        const double xb = entryStep != 0 ? p.x2 : p.x02;
        const double minimum = minimumDacCode(v);
        // The four points are the minimum code with level p3, DACRef itself with 0 dB, and the two
        // calibration offsets with p1 and p2.
        return solveFittedDac(offset, {minimum - m_config.DACRef, 0.0, xa, xb}, {p3, 0.0, p1, p2});
    }
    const std::size_t e = static_cast<std::size_t>(entry);
    const std::size_t k = static_cast<std::size_t>(column);
    // The order must match the fill loops of makeCalibrationCache: port, then entry, then column.
    // The index is used only after e and k are checked against the cached sizes.
    const std::size_t cell =
        (static_cast<std::size_t>(portIndex) * m_dacCurveEntries + e) * m_dacCurveColumns + k;
    const DacCellCurves* cached =
        e < m_dacCurveEntries && k < m_dacCurveColumns ? &m_dacCurves[cell] : nullptr;
    // Version 4 counts from the minimum code only at or above the last calibrated step; the
    // two-point versions do so for each step.
    const bool fromBottom =
        isTwoPointVersion(v) || (v == 4 && !m_config.DACSteps.empty() && step >= m_config.DACSteps.back());
    const auto solve = [&](const DacCellCurves& curves) {
        if (offset < 0 && fromBottom && hasP3) {
            // A reduction is solved from the minimum code upward and shifted back afterwards. With
            // DACRef 1000, minimum code 400 and p3 = -6, an offset of -3 dB is looked up as +3 dB
            // above the minimum, and o = 600 is subtracted from the result.
            const double o = m_config.DACRef - static_cast<double>(minimumDacCode(v));
            const double u = -p.P3[e][k];
            return curves.fromBottom[step != 0 ? 1 : 0].offsetAt(linearExcess(offset + u)) - o;
        }
        return curves.points.offsetAt(excess);
    };
    if (cached)
        return solve(*cached);
    return solve(makeDacCurves(p, entry, column));
}

// Gives the DAC code that moves the given step by offset dB at the bracketed frequency. Without a
// port or calibrated steps it returns DACRef, that is, no adjustment. DACSteps is expected in
// ascending order.
template <int N>
std::int32_t PowerModule<N>::calibrationPoint(int portIndex, int lower, int upper, double fraction,
                                              double offset, int step) const
{
    const PowerModulePortData* p = port(portIndex);
    const auto& steps = m_config.DACSteps;
    if (!p || steps.empty())
        return m_config.DACRef;
    const int count = static_cast<int>(steps.size());
    // The default covers steps at or above the last calibrated one, which use that entry alone. A
    // step below the first is extrapolated from the first two entries, an exact match uses its own
    // entry, and a step in between gets both neighbours.
    int entry = count - 1;
    int partner = -1;
    if (step < steps[0]) {
        entry = 0;
        partner = count > 1 ? 1 : -1; // one calibrated step is used alone
    } else if (step < steps.back()) {
        for (int i = 0; i + 1 < count; ++i) {
            if (step == steps[static_cast<std::size_t>(i)]) {
                entry = i;
                break;
            }
            if (step > steps[static_cast<std::size_t>(i)] && step < steps[static_cast<std::size_t>(i) + 1]) {
                entry = i;
                partner = i + 1;
                break;
            }
        }
    }
    const double excess = linearExcess(offset);
    auto offsetAt = [&](int column) {
        const int sg = steps[static_cast<std::size_t>(entry)];
        double x = dacOffset(portIndex, *p, entry, column, offset, excess, step);
        if (partner >= 0) {
            const int sf = steps[static_cast<std::size_t>(partner)];
            const double xf = dacOffset(portIndex, *p, partner, column, offset, excess, step);
            // The weight carries a fixed 0.2 step shift: between calibrated steps 0 and 10, step 5
            // is weighted 5.2 / 10 = 0.52. Below the first entry the weight can turn negative, as
            // with steps 4 and 14 and step 2, where it is -0.18.
            x += (step - sg + 0.2) / (sf - sg) * (xf - x);
        }
        return x;
    };
    const double low = offsetAt(lower);
    const double high = offsetAt(upper);
    // The offsets, not the levels, are blended over frequency; fraction may lie outside 0..1 when
    // the frequency is beyond the plan.
    const double x = std::round(low + (high - low) * fraction);
    constexpr double kLimit = 2147483647.0;
    // Converting a double outside the int32 range is undefined, so the value is limited before the
    // cast and again after DACRef is added. A NaN fails x > 0 and ends at the lower limit.
    const double clamped = std::isfinite(x) ? std::clamp(x, -kLimit, kLimit) : (x > 0 ? kLimit : -kLimit);
    return static_cast<std::int32_t>(std::clamp(clamped + m_config.DACRef, -kLimit, kLimit));
}

// Chooses step and DAC in order of preference: the nearer step above if its code stays at or over
// the minimum, the step below if its code stays within its calibrated range, then the smaller
// overshoot of the two, and finally the ends of the DAC range.
template <int N> PowerCodes PowerModule<N>::sourceCodes(int portIndex, double frequency, double power) const
{
    const auto uncalibrated = [this] {
        return PowerCodes{10,
                          static_cast<std::int16_t>(m_spec ? defaultDacCodeOf(*m_spec) : defaultDacCode(3))};
    };
    const PowerModulePortData* p = port(portIndex);
    const auto& plan = m_config.powerFreqPlan;
    if (!p || plan.size() < 2 || !p->powerValid)
        return uncalibrated();
    const double target = m_spec ? clampPowerToDevice(*m_spec, power) : power;
    int lower = 0;
    int upper = 0;
    const double t = frequencyBracket(frequency, plan, lower, upper);

    // L is the step whose level is closest at or below the target, U the closest above; -1 means
    // none. The starting gaps also exclude levels 200 dB or more away. With levels -5, 0 and 5 and
    // target 3 the gaps are 8, 3 and -2, so L = 1 and U = 2. Equal gaps keep the lower index.
    int L = -1;
    double gapL = 200.0;
    int U = -1;
    double gapU = -200.0;
    const int steps = std::min<int>(m_config.numSteps, static_cast<int>(p->stepPower.size()));
    const auto consider = [&](int i, double a, double b) {
        const double value = a + (b - a) * t;
        const double gap = target - value;
        if (gap >= 0) {
            if (gap < gapL) {
                L = i;
                gapL = gap;
            }
        } else if (gap > gapU) {
            U = i;
            gapU = gap;
        }
    };
    const auto lowerAt = static_cast<std::size_t>(lower); // the bracket never gives a negative index
    const auto upperAt = static_cast<std::size_t>(upper);
    if (!m_stepLevels.empty()) {
        // The levels of every step at both plan columns, side by side.
        const std::size_t row = static_cast<std::size_t>(portIndex) * m_stepLevelColumns;
        const double* a = m_stepLevels.data() + (row + lowerAt) * m_stepLevelStride;
        const double* b = m_stepLevels.data() + (row + upperAt) * m_stepLevelStride;
        for (int i = 0; i < steps; ++i)
            consider(i, a[i], b[i]);
    } else {
        for (int i = 0; i < steps; ++i) {
            const auto& row = p->stepPower[static_cast<std::size_t>(i)];
            consider(i, lowerAt < row.size() ? row[lowerAt] : 0.0, upperAt < row.size() ? row[upperAt] : 0.0);
        }
    }
    const auto codes = [](int step, std::int64_t dac) {
        // The DAC value is stored in a signed 16-bit field, so a code above 32767 appears negative
        // with the same bits: 40000 becomes -25536.
        return PowerCodes{static_cast<std::int16_t>(step), static_cast<std::int16_t>(dac)};
    };
    // The code of the higher calibration point for this step; beyond it the curve would be
    // extrapolated.
    const std::int32_t limitL = m_config.DACRef + (L != 0 ? p->x2 : p->x02);
    // Without DAC calibration the step alone sets the power, so the nearer level is taken, and L
    // on a tie.
    if (m_config.numDAC == 0)
        return codes(std::abs(gapL) <= std::abs(gapU) ? L : U, 0);

    const std::int32_t v = m_config.algorithmVersion;
    const std::int32_t m = minimumDacCode(v);
    const auto c = [&](int step, double gap) {
        return calibrationPoint(portIndex, lower, upper, t, gap, step);
    };
    if (U >= 0 && v >= 5 && std::abs(gapL) > std::abs(gapU)) {
        const std::int32_t cU = c(U, gapU);
        if (cU >= m)
            return codes(U, cU);
    }
    std::int32_t cL = 0;
    if (L >= 0) {
        cL = c(L, gapL);
        if (cL <= limitL)
            return codes(L, cL);
    }
    const std::int32_t maximum = m_spec ? maximumDacCode(*m_spec) : 65535;
    if (U >= 0) {
        if (L >= 0) {
            const std::int32_t cU = c(U, gapU);
            const std::int32_t limit = m_spec ? upperDacLimit(v, *m_spec) : maximum;
            if (cU >= 0 && cL <= limit) {
                // Compares how far each code lies from its preferred bound and takes the smaller
                // distance. With m = 1000, cU = 900, limitL = 5000 and cL = 5300 the distances are
                // 100 and 300, so U wins. The codes may be saturated at the int32 limits, hence
                // the 64-bit difference.
                return std::abs(std::int64_t{cU} - m) < std::abs(std::int64_t{cL} - limitL) ? codes(U, cU)
                                                                                            : codes(L, cL);
            }
        }
        const std::int32_t cU = c(U, gapU);
        if (cU >= 0)
            return codes(U, cU);
    }
    if (L >= 0 && cL <= maximum)
        return codes(L, cL);
    // A U that gets this far had a negative code, so DAC 0 is the closest it can reach; an L that
    // does had a code above the maximum and is held there.
    if (U >= 0)
        return codes(U, 0);
    if (L >= 0)
        return codes(L, maximum);
    return uncalibrated();
}

namespace {

// Interpolates a row at a frequency; out is untouched on false. The row may be longer than the
// plan but not shorter, and complex values are blended by real and imaginary part.
template <typename Row>
bool interpolateRow(const Row& row, const std::vector<double>& plan, double frequency,
                    typename Row::value_type& out)
{
    if (plan.size() < 2 || row.size() < plan.size())
        return false;
    int lower = 0;
    int upper = 0;
    const double t = frequencyBracket(frequency, plan, lower, upper);
    const auto a = row[static_cast<std::size_t>(lower)];
    const auto b = row[static_cast<std::size_t>(upper)];
    if constexpr (std::is_same_v<typename Row::value_type, double>)
        out = a + (b - a) * t;
    else
        out = {a.real() + t * (b.real() - a.real()), a.imag() + t * (b.imag() - a.imag())};
    return true;
}

} // namespace

template <int N>
void PowerModule<N>::portTerms(int portIndex, double frequency, std::complex<double>& er,
                               std::complex<double>& ed, std::complex<double>& es) const
{
    er = 1.0;
    ed = 0.0;
    es = 0.0;
    const PowerModulePortData* p = port(portIndex);
    if (!p || !p->termValid)
        return;
    // The three terms are read into temporaries so that they are replaced together; if one row is
    // too short, the port keeps the neutral set 1, 0, 0.
    std::complex<double> r, d, s;
    const auto& plan = m_config.termFreqPlan;
    if (interpolateRow(p->er, plan, frequency, r) && interpolateRow(p->ed, plan, frequency, d) &&
        interpolateRow(p->es, plan, frequency, s)) {
        er = r;
        ed = d;
        es = s;
    }
}

template <int N> double PowerModule<N>::referenceScale(int portIndex, double frequency) const
{
    const PowerModulePortData* p = port(portIndex);
    double c = 0.0;
    if (!p || !p->corRValid || !interpolateRow(p->corR, m_config.powerFreqPlan, frequency, c))
        return 1.0;
    // The correction is in dB of amplitude, hence the 20: a value of 20 gives a factor of 10. The
    // row follows the power plan, unlike the error terms, which follow the term plan.
    return std::pow(10.0, c / 20.0);
}

template <int N> std::complex<double> PowerModule<N>::testFactor(int portIndex, double frequency) const
{
    const PowerModulePortData* self = port(portIndex);
    // Ports work in pairs, and the exclusive or finds the other one: 0 with 1, 2 with 3.
    const PowerModulePortData* partner = port(portIndex ^ 1);
    if (!self || m_config.termFreqPlan.size() < 2)
        return 1.0;
    std::complex<double> value;
    // In this term version the factor is an et value times the scale of the partner port. A
    // two-port module takes et from the partner, a larger one from the port itself. Other versions
    // use the port's own er and its own scale.
    if (m_config.termVersion == 1) {
        if (!partner || !partner->termValid)
            return 1.0;
        if (N == 2) {
            if (!interpolateRow(partner->et, m_config.termFreqPlan, frequency, value))
                return 1.0;
        } else {
            if (!self->termValid || !interpolateRow(self->et, m_config.termFreqPlan, frequency, value))
                return 1.0;
        }
        return referenceScale(portIndex ^ 1, frequency) * value;
    }
    if (!partner || !partner->termValid || !interpolateRow(self->er, m_config.termFreqPlan, frequency, value))
        return 1.0;
    return value * referenceScale(portIndex, frequency);
}

template <int N>
std::complex<double> PowerModule<N>::referenceSensitivity(int portIndex, double frequency) const
{
    const PowerModulePortData* p = port(portIndex);
    std::complex<double> value;
    // The sensitivities share one flag, validDynCorr, and the term frequency plan; a missing row
    // means a factor of 1.
    if (!p || !m_config.validDynCorr || !interpolateRow(p->rSens, m_config.termFreqPlan, frequency, value))
        return 1.0;
    return value;
}

template <int N> std::complex<double> PowerModule<N>::testSensitivity(int portIndex, double frequency) const
{
    const PowerModulePortData* p = port(portIndex);
    std::complex<double> value;
    if (!p || !m_config.validDynCorr || !interpolateRow(p->tSens, m_config.termFreqPlan, frequency, value))
        return 1.0;
    return value;
}

template <int N>
std::complex<double> PowerModule<N>::ifSwitchCoefficient(int block, int row, int column) const
{
    if (block < 0 || block > 1 || row < 0 || row > 2 || column < 0 || column >= 2 * N)
        return 1.0;
    // The table is 2 blocks of 3 rows of 2 * N columns. For N = 2, block 1, row 2, column 3 is at
    // 12 + 8 + 3 = 23, the last of 24 values.
    return m_config.ifswCoeff[static_cast<std::size_t>(block * 6 * N + row * 2 * N + column)];
}

template <int N>
PowerModuleCorrections PowerModule<N>::portCorrections(const IStimulus& stimulus, bool apply) const
{
    const int n = std::max(stimulus.pointCount(), 0);
    PowerModuleCorrections result(N, n);
    for (int p = 0; p < N; ++p) {
        corrections::ErrorTerms terms(N, n);
        std::vector<std::complex<double>> er(static_cast<std::size_t>(n));
        std::vector<std::complex<double>> ed(static_cast<std::size_t>(n));
        std::vector<std::complex<double>> es(static_cast<std::size_t>(n));
        auto& [scale, factor] = result.scales[static_cast<std::size_t>(p)];
        auto& [rSens, tSens] = result.sensitivities[static_cast<std::size_t>(p)];
        for (int k = 0; k < n; ++k) {
            const auto i = static_cast<std::size_t>(k);
            scale[i] = 1.0;
            factor[i] = 1.0;
            rSens[i] = 1.0;
            tSens[i] = 1.0;
            const double f = stimulus.frequency(k);
            // With apply false the factors stay 1, while the port's own error terms are still
            // filled in below.
            if (apply) {
                scale[i] = referenceScale(p, f);
                factor[i] = testFactor(p, f);
                tSens[i] = testSensitivity(p, f);
                rSens[i] = referenceSensitivity(p, f);
            }
            portTerms(p, f, er[i], ed[i], es[i]);
            // Both er and ed are multiplied by factor / scale; es is left as it is. For scale 2
            // and factor 1, both are halved.
            const std::complex<double> w(factor[i].real() / scale[i], factor[i].imag() / scale[i]);
            er[i] *= w;
            ed[i] *= w;
        }
        terms.setEdTerm(p, std::move(ed));
        terms.setErTerm(p, std::move(er));
        terms.setEsTerm(p, std::move(es));
        result.terms.emplace_back(std::move(terms), 0, std::vector<std::int32_t>{p});
    }
    return result;
}

// The member templates are defined in this source file, so a port count needs an entry here before
// other code can link against it.
template class PowerModule<2>;
template class PowerModule<4>;
template class PowerModule<6>;
template class PowerModule<8>;
template class PowerModule<10>;
template class PowerModule<12>;
template class PowerModule<14>;
template class PowerModule<16>;

} // namespace sdk
