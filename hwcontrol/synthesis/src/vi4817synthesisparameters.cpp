#include <sdk/vi4817synthesisparameters.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <limits>

namespace sdk {

namespace vi4817 {

namespace {

constexpr double kIfStep = 60e6;

// (t odd ? +g : -g) + floor(t / 2) x 60 MHz.
double imageStep(int t, double g)
{
    return (t % 2 == 1 ? g : -g) + (t / 2) * kIfStep;
}

const std::vector<double>& baseFrequencies()
{
    static const std::vector<double> bases = {2.97e9, 1.98e9, 2.5e9};
    return bases;
}

} // namespace

VcoPlacement placeVco(double x)
{
    if (!(x > 0.0))
        return {};
    int a = 1;
    while (x / a > 7.1e9)
        ++a;
    int b = 1;
    while (b * x < 3.55e9)
        ++b;
    return {b * x / a, a, b};
}

double spurDistance(double r, double g)
{
    double nearest = std::numeric_limits<double>::infinity();
    for (int i = 1; i <= 3; ++i) {
        const double s = imageStep(i, g);
        for (double k : {3.0, 2.0, 1.0 / 3.0, 0.5, 1.0})
            nearest = std::min({nearest, std::fabs(k * r - s), std::fabs(k * r - 2 * s)});
    }
    return nearest;
}

std::vector<ReferenceCandidate> referenceCandidates(const std::vector<double>& bases, const std::vector<double>& guards)
{
    std::vector<ReferenceCandidate> candidates;
    for (double base : bases) {
        for (int d = 22; d <= 32; ++d) {
            const double r = base / d;
            if (r > 95e6 || r < 80e6)
                continue;
            const bool clear = std::all_of(guards.begin(), guards.end(),
                                           [r](double g) { return spurDistance(r, g) > 1e6; });
            if (clear)
                candidates.push_back({r, base, d});
        }
    }
    return candidates;
}

double spurMetric(double a, double b, const std::vector<double>& bases, double limit, double offset)
{
    double metric = std::fabs(b - std::round(b / a) * a);
    metric = std::min(metric, std::fabs(a - std::round(a / b) * b) + (a > limit ? offset : 0.0));
    for (double l : bases)
        metric = std::min(metric, std::fabs(a - (l - 2 * b)));
    if (a < kIfStep)
        for (int i = 1; i <= 7; ++i)
            metric = std::min(metric, std::fabs(i * (a + b) - (kIfStep - b)));
    return metric;
}

ReferenceChoice chooseReference(double rf, double ifq, const std::vector<ReferenceCandidate>& candidates, int mode)
{
    if (!(rf > 0.0))
        return {};
    const VcoPlacement rfVco = placeVco(rf);
    const VcoPlacement loVco = placeVco(rf + ifq);
    // Constant lists: a choice per point allocates nothing.
    static constexpr int kAllSteps[] = {1, 2, 3};
    static constexpr int kFirstStep[] = {1};
    static constexpr double kAllWeights[] = {1.0 / 3.0, 0.5, 1.0, 2.0, 3.0};
    static constexpr double kUnitWeight[] = {1.0};
    const std::span<const int> steps = mode != 0 ? std::span<const int>(kFirstStep) : std::span<const int>(kAllSteps);
    const std::span<const double> weights =
        mode == 2 ? std::span<const double>(kUnitWeight) : std::span<const double>(kAllWeights);
    const auto distance = [&](const VcoPlacement& vco, double r, double c) {
        const double v = vco.vco;
        const double d0 = std::fabs(v - std::round(v / r) * r);
        const double d1 = std::fabs(v - std::floor(v / r) * r);
        const double d2 = std::fabs(v - std::ceil(v / r) * r);
        double best = d0;
        for (int t : steps) {
            const double s = imageStep(t, ifq);
            for (double w : weights) {
                best = std::min({best, std::fabs(w * d2 * vco.divider - c * s),
                                 std::fabs(w * d1 * vco.divider - c * s)});
            }
        }
        return best;
    };
    ReferenceChoice choice;
    bool found = false;
    for (const ReferenceCandidate& candidate : candidates) {
        const double r = candidate.reference;
        const double q1 = rfVco.vco / r;
        const double q2 = loVco.vco / r;
        if (q1 < 36 || q1 > 272 || q2 < 36 || q2 > 272)
            continue;
        const double score = std::min(distance(rfVco, r, 2.0), distance(loVco, r, 1.0));
        if (!found || score > choice.score) {
            choice = {r, score, candidate.base, candidate.divisor};
            found = true;
        }
    }
    return choice;
}

} // namespace vi4817

Vi4817DefaultSynthesisParameters::Vi4817DefaultSynthesisParameters()
    : m_candidates(vi4817::referenceCandidates(vi4817::baseFrequencies(), {12.9e6, 13.2e6}))
{}

std::uint8_t Vi4817DefaultSynthesisParameters::rfPower(double f) const
{
    struct Row
    {
        double from;
        std::uint8_t code;
    };
    static constexpr Row kRows[] = {{1.5e9, 14}, {715e6, 19}, {370e6, 23}, {200e6, 21}, {150e3, 31}};
    for (const Row& row : kRows)
        if (row.from <= f)
            return row.code;
    return 20;
}

double Vi4817DefaultSynthesisParameters::ifFrequency(double f) const
{
    const bool low = f < 5.6e6;
    const double first = low ? 18.6e6 : 12.9e6;
    const double second = low ? 18.5e6 : 13.2e6;
    const double m1 = vi4817::spurMetric(f, first, vi4817::baseFrequencies());
    const double m2 = vi4817::spurMetric(f, second, vi4817::baseFrequencies());
    return m1 > m2 ? first : second;
}

std::uint8_t Vi4817DefaultSynthesisParameters::referenceIndexOf(double quotient)
{
    for (std::size_t i = 0; i < vi4817::kReferenceFrequencies.size(); ++i)
        if (std::fabs(vi4817::kReferenceFrequencies[i] - quotient) < 1e-13)
            return static_cast<std::uint8_t>(i);
    return 3;
}

std::uint8_t Vi4817DefaultSynthesisParameters::referenceIndexFor(double f, double ifq) const
{
    const vi4817::ReferenceChoice choice = vi4817::chooseReference(f, ifq, m_candidates, 0);
    if (choice.divisor == 0)
        return 3;
    return referenceIndexOf(choice.base / choice.divisor);
}

std::optional<std::pair<double, double>> Vi4817DefaultSynthesisParameters::capacitanceRange(int capacitor) const
{
    return capacitor == 0 ? std::pair{30e3, 40e3} : std::pair{10e3, 20e3};
}

std::optional<double> Vi4817DefaultSynthesisParameters::rfFilterFrom(int filter) const
{
    switch (filter) {
    case 0:
        return 1.5e9;
    case 1:
        return 715e6;
    case 2:
        return 150e3;
    default:
        return 370e6;
    }
}

} // namespace sdk
