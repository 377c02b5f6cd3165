#include <sdk/devicespec.h>
#include <sdk/qa2857synthesizer.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace sdk {

double qa2857PllFrequency(const QA2857PllSetting& s, double reference)
{
    if (s.r == 0 || s.mod == 0)
        return 0.0;
    return (s.intPart + static_cast<double>(s.frac) / s.mod) * reference / s.r;
}

QA2857MultiplierBase::QA2857MultiplierBase(double minDenominator, double maxDenominator, double maxRatio,
                                           double minRatio)
{
    const double lo = std::max(1.0, std::floor(minDenominator));
    const double hi = std::floor(maxDenominator);
    if (!(lo <= hi) || hi > 65535.0 || !(minRatio > 0.0) || !(maxRatio >= minRatio))
        return;
    m_entries.reserve(static_cast<std::size_t>(std::max(0.0, (hi * maxRatio - hi * minRatio) * (hi - lo))));
    for (auto e = static_cast<std::uint32_t>(lo); e <= static_cast<std::uint32_t>(hi); ++e) {
        const auto top = static_cast<std::int64_t>(std::floor(maxRatio * e));
        const auto bottom = static_cast<std::int64_t>(std::ceil(minRatio * e));
        for (std::int64_t g = top; g >= bottom; --g) {
            const double ratio = static_cast<double>(g) / e;
            if (ratio > maxRatio)
                continue;
            if (ratio < minRatio)
                break;
            m_entries.push_back({ratio, static_cast<std::uint32_t>(g), e});
        }
    }
    // By ratio, of equal ratios the smaller denominator first: the order a stable sort of the enumeration
    // (denominators ascending) gives, without its buffer.
    std::sort(m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) {
        return a.ratio < b.ratio || (a.ratio == b.ratio && a.denominator < b.denominator);
    });
    const auto last = std::unique(m_entries.begin(), m_entries.end(),
                                  [](const Entry& kept, const Entry& next) { return !(next.ratio > kept.ratio); });
    m_entries.erase(last, m_entries.end());
    m_entries.shrink_to_fit();
}

QA2857AddressBase::QA2857AddressBase(std::shared_ptr<const QA2857MultiplierBase> multipliers, double pfd)
    : m_multipliers(std::move(multipliers)), m_pfd(pfd)
{
    const auto& t = m_multipliers->entries();
    const std::size_t n = t.size();
    if (n < 2)
        return;
    double sum = 0.0;
    for (std::size_t i = 1; i < n; ++i)
        sum += (t[i].ratio - t[i - 1].ratio) * pfd;
    m_width = 2.0 * sum / static_cast<double>(n - 1);
    std::size_t count = 0;
    for (double width = 0.0; width < pfd; width += m_width)
        ++count;
    m_buckets.assign(count, Bucket{});
    for (std::size_t j = 0; j < n; ++j) {
        const auto k = static_cast<std::size_t>(t[j].ratio * pfd / m_width);
        if (k >= m_buckets.size())
            continue;
        m_buckets[k].last = static_cast<std::int32_t>(j);
        ++m_buckets[k].count;
    }
}

namespace {

constexpr int kQa2857Slices = 512;
constexpr int kQa2857Attempts = 7;

// The spur checks of one channel: the high and low PLL frequencies and the IF, in Hz.
bool qa2857ChannelSpur(double c, double h, double ifq)
{
    for (int i = 2; i <= 5; ++i)
        for (int j = i + 1; j <= 6; ++j)
            if (std::fabs(i * c - j * h) < 0.5e6)
                return true;
    const double out = c - h;
    for (int i = 1; i <= 19; ++i) {
        for (int j = 1; j <= 19; ++j) {
            if (i == j)
                continue;
            const double d = std::fabs(i * c - j * h) - out;
            double threshold = 0.5e6;
            if (i > 10 && j > 10)
                threshold = 0.2e6;
            else if (i > 2 && j > 2)
                threshold = 0.4e6;
            if (std::fabs(ifq + d) < threshold || std::fabs(d - ifq) < threshold ||
                std::fabs(2 * ifq + d) < threshold || std::fabs(d - 2 * ifq) < threshold ||
                std::fabs(d) < threshold)
                return true;
        }
    }
    const int i = 1;
    for (int j = 1; j <= 5; ++j) {
        const double threshold = 0.03e6 * i / j;
        for (int k = 1; k <= 5; ++k) {
            if (std::fabs(out - (i * h - k * ifq) / j) < threshold ||
                std::fabs(out - (k * ifq + i * h) / j) < threshold || std::fabs(out - i * h / j) < threshold)
                return true;
        }
    }
    return false;
}

struct Qa2857Found
{
    QA2857PllSetting low;
    QA2857PllSetting high;
};

// The search state of one channel (source or LO).
class Qa2857Channel
{
public:
    Qa2857Channel(const QA2857AddressBase& tables, std::int32_t r, double ifq, bool lateRevision)
        : m_tables(tables), m_r(std::clamp(r, 1, 15)), m_if(ifq), m_lateRevision(lateRevision)
    {}

    double position(double a, double b) const
    {
        if (m_lateRevision) {
            b += 1.8e9;
            if (a >= 1.4e9)
                b -= a - 1.4e9;
        } else if (a < 1.0975e9) {
            b += 2.3e9;
            if (a >= 6e8)
                b -= a - 6e8;
        } else {
            b += 1.6e9;
        }
        return b;
    }

    bool search(double a, double b, bool retry, double tolerance, Qa2857Found& result)
    {
        const auto& t = m_tables.multipliers().entries();
        const double pfd = m_tables.pfd();
        if (t.size() < 2 || !(pfd > 0.0))
            return false;
        m_target = a;
        m_tolerance = tolerance;
        m_e = std::round(position(a, b) / pfd);
        m_windowStart = (m_e + t.front().ratio) * pfd;
        m_windowEnd = (m_e + t.back().ratio) * pfd;
        const double fr = std::fmod(a, pfd) / pfd;
        const bool uAllowed = !(fr > 0.56);
        const bool vAllowed = !(fr < 0.44);
        if (retry) {
            if (m_lastList == 1)
                m_used1.set(static_cast<std::size_t>(m_lastSlice));
            else if (m_lastList == 2)
                m_used2.set(static_cast<std::size_t>(m_lastSlice));
        } else {
            m_used1.reset();
            m_used2.reset();
        }
        const int n = static_cast<int>(t.size());
        const int k = n / kQa2857Slices + 1;
        m_best = pfd;
        m_recorded = false;
        const double u = std::floor((m_e * pfd + a) / pfd);
        const double v = std::floor((m_e * pfd + a + pfd) / pfd);
        for (int i = 0; i <= k; ++i) {
            if (uAllowed) {
                m_int1 = u;
                for (int s = kQa2857Slices - 1; s >= 1; --s) {
                    if (m_used1.test(static_cast<std::size_t>(s)))
                        continue;
                    if (test(s * k + i))
                        return accept(s, 1, result);
                }
            }
            if (vAllowed) {
                m_int1 = v;
                for (int s = 0; s <= kQa2857Slices - 2; ++s) {
                    if (m_used2.test(static_cast<std::size_t>(s)))
                        continue;
                    if (test(i + s * k))
                        return accept(s, 2, result);
                }
            }
        }
        if (m_recorded)
            result = settings();
        return false;
    }

private:
    bool test(int j)
    {
        const auto& t = m_tables.multipliers().entries();
        if (j < 0 || j >= static_cast<int>(t.size()))
            return false;
        const double pfd = m_tables.pfd();
        const double c = (m_int1 + t[static_cast<std::size_t>(j)].ratio) * pfd;
        if (!(m_target + m_windowStart <= c && c <= m_target + m_windowEnd))
            return false;
        const double offset = (c - m_e * pfd - m_target) / m_tables.bucketWidth();
        if (!(offset >= 0.0) || offset >= static_cast<double>(m_tables.buckets().size()))
            return false;
        const auto& bucket = m_tables.buckets()[static_cast<std::size_t>(offset)];
        for (std::uint32_t step = 0; step < bucket.count; ++step) {
            const int m = bucket.last - static_cast<int>(step);
            if (m < 0)
                break;
            const double h = (m_e + t[static_cast<std::size_t>(m)].ratio) * pfd;
            const double error = std::fabs(c - h - m_target);
            if (error <= m_tolerance) {
                record(j, m);
                if (!qa2857ChannelSpur(c, h, m_if))
                    return true;
            }
            if (error < m_best) {
                m_best = error;
                record(j, m);
            }
        }
        return false;
    }

    void record(int high, int low)
    {
        const auto& t = m_tables.multipliers().entries();
        m_high = t[static_cast<std::size_t>(high)];
        m_low = t[static_cast<std::size_t>(low)];
        m_recordedInt1 = m_int1;
        m_recorded = true;
    }

    Qa2857Found settings() const
    {
        return {{m_r, static_cast<std::int32_t>(m_e), static_cast<std::int32_t>(m_low.numerator),
                 static_cast<std::int32_t>(m_low.denominator)},
                {m_r, static_cast<std::int32_t>(m_recordedInt1), static_cast<std::int32_t>(m_high.numerator),
                 static_cast<std::int32_t>(m_high.denominator)}};
    }

    bool accept(int slice, int list, Qa2857Found& result)
    {
        m_lastSlice = slice;
        m_lastList = list;
        result = settings();
        return true;
    }

    const QA2857AddressBase& m_tables;
    std::int32_t m_r;
    double m_if;
    bool m_lateRevision;
    double m_target = 0.0;
    double m_tolerance = 0.0;
    double m_e = 0.0;
    double m_windowStart = 0.0;
    double m_windowEnd = 0.0;
    double m_int1 = 0.0;
    double m_best = 0.0;
    bool m_recorded = false;
    double m_recordedInt1 = 0.0;
    QA2857MultiplierBase::Entry m_high{};
    QA2857MultiplierBase::Entry m_low{};
    int m_lastSlice = 0;
    int m_lastList = 0;
    std::bitset<kQa2857Slices> m_used1;
    std::bitset<kQa2857Slices> m_used2;
};

bool qa2857LateRevision(std::int32_t revision)
{
    return revision == 4 || revision == 5;
}

// The fraction and address tables are immutable: every synthesizer with the default reference shares them.
std::shared_ptr<const QA2857AddressBase> qa2857DefaultTables(double pfd)
{
    static std::mutex mutex;
    static std::weak_ptr<const QA2857AddressBase> shared;
    std::lock_guard lock(mutex);
    if (auto tables = shared.lock(); tables && tables->pfd() == pfd)
        return tables;
    auto multipliers = std::make_shared<const QA2857MultiplierBase>(3095, 4095, 0.78, 0.22);
    auto tables = std::make_shared<const QA2857AddressBase>(std::move(multipliers), pfd);
    shared = tables;
    return tables;
}

} // namespace

QA2857Synthesizer::QA2857Synthesizer(const DeviceSpec* spec) : m_spec(spec)
{
    m_revision = spec ? spec->hardwareRevision : 0;
    if (qa2857LateRevision(m_revision))
        m_offsetBases = {130e6, 0.0, 0.0, 0.0};
    else
        m_offsetBases = {20e6, 20e6, 0.0, 0.0};
    m_tables = qa2857DefaultTables(m_referenceFrequency / m_referenceDivider);
}

double QA2857Synthesizer::lowPllPosition(double target, double offsetBase) const
{
    return Qa2857Channel(*m_tables, m_referenceDivider, m_ifFrequency, qa2857LateRevision(m_revision))
        .position(target, offsetBase);
}

bool QA2857Synthesizer::crossSpurCheck(double sourceHigh, double sourceLow, double loHigh, double loLow)
{
    const double s1 = sourceHigh / 1e6;
    const double s0 = sourceLow / 1e6;
    const double l1 = loHigh / 1e6;
    const double l0 = loLow / 1e6;
    for (int i = 1; i <= 4; ++i) {
        for (int j = 1; j <= 7; ++j) {
            if (i == j && i != 1)
                continue;
            const double g = std::fabs(i * s1 - j * s0);
            if (g > 2200.0)
                continue;
            for (int k = 1; k <= 4; ++k) {
                for (int l = 1; l <= 7; ++l) {
                    if (k == l && k != 1)
                        continue;
                    if (i == 1 && j == 1 && k == 1 && l == 1)
                        continue;
                    const double d = std::fabs(k * l1 - l * l0) - g;
                    if (std::fabs(std::fabs(d) - 5.0 - 0.037) < 0.03)
                        return true;
                }
            }
        }
    }
    return false;
}

std::optional<QA2857DividerRecord> QA2857Synthesizer::dividerRecord(double x) const
{
    const bool late = qa2857LateRevision(m_revision);
    Qa2857Channel source(*m_tables, m_referenceDivider, m_ifFrequency, late);
    Qa2857Channel lo(*m_tables, m_referenceDivider, m_ifFrequency, late);
    const auto sourceBase = [&](double target) {
        if (late)
            return (269.3e6 < target && target < 274e6) || (317e6 < target && target < 319.3e6) ? 100e6
                                                                                              : m_offsetBases[0];
        return target <= 6e8 ? m_offsetBases[0] : m_offsetBases[1];
    };
    const auto loBase = [&](double target) {
        if (late)
            return m_offsetBases[0];
        return target <= 6e8 ? m_offsetBases[2] : m_offsetBases[3];
    };
    // The record of one target: up to seven source settings, each with up to seven LO settings.
    const auto recordFor = [&](double target, double tolerance) -> std::optional<QA2857DividerRecord> {
        Qa2857Found src;
        for (int sourceAttempt = 0; sourceAttempt < kQa2857Attempts; ++sourceAttempt) {
            if (!source.search(target, sourceBase(target), sourceAttempt > 0, tolerance, src))
                return std::nullopt;
            const double sourceLow = qa2857PllFrequency(src.low, m_referenceFrequency);
            const double sourceHigh = qa2857PllFrequency(src.high, m_referenceFrequency);
            const double loTarget = m_ifFrequency + sourceHigh - sourceLow;
            Qa2857Found local;
            for (int loAttempt = 0; loAttempt < kQa2857Attempts; ++loAttempt) {
                if (!lo.search(loTarget, loBase(loTarget), loAttempt > 0, m_toleranceStep, local))
                    return std::nullopt;
                if (!crossSpurCheck(sourceHigh, sourceLow, qa2857PllFrequency(local.high, m_referenceFrequency),
                                    qa2857PllFrequency(local.low, m_referenceFrequency)))
                    return QA2857DividerRecord{src.low, src.high, local.low, local.high};
            }
        }
        return std::nullopt;
    };
    for (int b = 0; b < kMaxRetunes; ++b) {
        const double tolerance = m_toleranceStep * (b + 1);
        if (auto record = recordFor(x + m_toleranceStep * b, tolerance))
            return record;
        // At b = 0 both targets are the same.
        if (b > 0) {
            if (auto record = recordFor(x - m_toleranceStep * b, tolerance))
                return record;
        }
    }
    return std::nullopt;
}

std::unique_ptr<IDividers> QA2857Synthesizer::synthesize(const std::vector<double>& frequencies, bool) const
{
    requireSynthesizable(frequencies, positiveFrequencies());
    std::vector<QA2857DividerRecord> records;
    records.reserve(frequencies.size());
    for (double f : frequencies) {
        auto record = dividerRecord(f);
        if (!record)
            throw std::range_error("frequency not synthesizable: " + std::to_string(f) + " Hz");
        records.push_back(*record);
    }
    return std::make_unique<QA2857Dividers>(std::move(records));
}

std::uint16_t QA2857Synthesizer::lowBandWord(const QA2857PllSetting& s, std::uint32_t base)
{
    static constexpr double kBounds[8] = {1.5e9, 1.6e9, 1.7e9, 1.8e9, 1.9e9, 2.0e9, 2.1e9, 2.2e9};
    static constexpr std::uint32_t kCodes[9] = {4, 5, 5, 5, 5, 5, 5, 5, 6};
    const double f = qa2857PllFrequency(s);
    std::size_t row = 0;
    while (row < 8 && !(f < kBounds[row]))
        ++row;
    return static_cast<std::uint16_t>((base & 0x3E1Fu) | ((kCodes[row] & 0xFu) << 5));
}

std::uint16_t QA2857Synthesizer::highBandWord(const QA2857PllSetting& s, std::uint32_t base)
{
    static constexpr double kBounds[5] = {2.4e9, 2.5e9, 2.6e9, 2.7e9, 2.8e9};
    static constexpr std::uint32_t kCodes[6] = {2, 3, 3, 3, 4, 5};
    const double f = qa2857PllFrequency(s);
    std::size_t row = 0;
    while (row < 5 && !(f < kBounds[row]))
        ++row;
    return static_cast<std::uint16_t>((base & 0x3E1Fu) | ((kCodes[row] & 0xFu) << 5));
}

} // namespace sdk
