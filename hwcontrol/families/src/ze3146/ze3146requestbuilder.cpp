/*
 * Turns one point of a sweep plan into fixed-layout byte records for the analyzer: a setup record
 * with settling counts and IF bandwidth, and a point record with ports, divider registers and
 * power codes. Free functions do the arithmetic; the class checks the point, gathers its values
 * from the plan and places the results at fixed offsets. The setup record also depends on the
 * previous point, since settling follows from which divider bytes changed. Requests are built in
 * member buffers, so repeating a call overwrites its earlier result.
 */
#include <sdk/abstractsynthesizer.h>
#include <sdk/devicespec.h>
#include <sdk/ipowermodule.h>
#include <sdk/ze3146requestbuilder.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace sdk {

namespace ze3146 {

namespace {

// Band table: range in kHz (both ends inclusive) and the IF-bandwidth ceiling in kHz. Kept as measured,
// including the 552-554 kHz row among the 350 kHz rows and the overlapping rows at 2820-2880 kHz.
struct RequestBandRow
{
    double low;
    double high;
    double ceiling;
};

constexpr RequestBandRow kBandTable[] = {
    {300, 301, 1}, {301, 303.75, 1}, {303.75, 305, 1}, {306, 307, 1}, {307, 308, 1}, {308, 309, 1}, {309, 310, 1},
    {311, 313, 1}, {314, 321, 1}, {324, 326, 1}, {331.8, 332.8, 1}, {332.8, 335, 1}, {335, 336, 1}, {336, 337, 1},
    {338, 339, 1}, {339, 340, 1}, {340, 341, 1}, {343.5, 344.5, 1}, {346.8, 348.8, 1}, {350, 351.3, 1},
    {552, 554, 1}, {355, 356, 1}, {356, 357, 1}, {357.3, 359.8, 1}, {359.8, 361.1, 1}, {361.1, 362.5, 1},
    {375.75, 376.75, 1}, {378, 380, 1}, {382, 398, 1}, {402, 403, 1}, {406.5, 408, 1}, {410, 411, 1}, {414, 416, 1},
    {416, 418, 1}, {419, 421, 1}, {426.5, 428.5, 1}, {434, 448, 1}, {448.5, 451, 1}, {451, 452, 300},
    {452.8, 453, 1}, {453, 455.1, 1}, {455.1, 457.3, 1}, {460, 462, 1}, {468, 470, 1}, {474, 481, 1}, {498, 499, 1},
    {499, 501, 1}, {505, 508, 1}, {517, 527, 1}, {537, 539, 1}, {563.5, 566.5, 300}, {572.9, 596, 1}, {599, 601, 1},
    {606, 609, 1}, {621, 623, 1}, {624, 626, 1}, {631.8, 632.8, 300}, {632.8, 634.5, 1}, {650, 653, 1},
    {664, 665, 1}, {694, 695, 1}, {703, 705, 1}, {711, 714, 1}, {733, 742, 1}, {752, 753, 1}, {770, 780, 1},
    {793, 795, 1}, {802, 812, 1}, {820, 822, 1}, {828, 839, 1}, {852, 857, 1}, {857, 859, 1}, {886, 888, 1},
    {902, 904, 1}, {946, 949, 1}, {975, 979, 1}, {1027, 1037, 100}, {1070, 1080, 10}, {1100, 1110, 10},
    {1180, 1240, 30}, {1325, 1335, 10}, {1355, 1365, 30}, {1420, 1430, 10}, {1460, 1470, 10}, {1515, 1525, 10},
    {1543, 1553, 10}, {1607, 1617, 100}, {1715, 1725, 10}, {1768, 1778, 10}, {1817, 1827, 10}, {1840, 1870, 30},
    {1890, 1900, 10}, {1903, 1922, 50}, {1922, 1938, 10}, {1938, 1963, 50}, {1989, 1999, 10}, {2022, 2032, 10},
    {2060, 2070, 10}, {2120, 2180, 100}, {2317, 2327, 10}, {2330, 2390, 100}, {2390, 2450, 30}, {2450, 2460, 300},
    {2490, 2510, 30}, {2559, 2569, 30}, {2630, 2690, 100}, {2690, 2750, 30}, {2750, 2810, 100}, {2820, 2880, 100},
    {2833, 2843, 10}, {2952, 2972, 50}, {3030, 3050, 30}, {3212, 3232, 30}, {3430, 3450, 10}, {3540, 3560, 30},
    {3790, 3810, 30}, {3960, 4020, 100}, {4289, 4310, 300}, {4505, 4525, 30}, {4770, 4790, 50}, {4964, 5040, 300},
    {5120, 5138, 30}, {5554, 5614, 300}, {5785, 5835, 300}, {7273, 7350, 300}, {7585, 7830, 100}, {8860, 9000, 300},
    {9000, 9090, 30}, {9090, 9150, 30}, {9150, 9275, 100}, {10000, 10215, 100}, {10215, 10292, 30},
    {10292, 10350, 30}, {10350, 10590, 100}, {11300, 11500, 100}, {12790, 13010, 100}, {15393.3, 15563.8, 300},
    {16670, 16870, 300}, {732800, 744900, 300}
};

static_assert(std::size(kBandTable) == 139);

constexpr double kBandLow = 300e3;
constexpr double kBandHigh = 744.9e6;

} // namespace

// Takes frequency and bandwidth in Hz and lowers b to the ceiling of the matching row. A frequency
// outside the table or in a gap between rows, such as 305.5 kHz, keeps b unchanged.
double clampByBandTable(double f, double b)
{
    if (f < kBandLow || f > kBandHigh)
        return b;
    const double k = f / 1000;
    // The first match wins, so row order decides where ranges meet or overlap: 2835 kHz takes 100
    // kHz from the 2820-2880 row before the 10 kHz row is reached. The rows are not sorted
    // throughout, which rules out a binary search.
    for (const RequestBandRow& row : kBandTable) {
        if (k >= row.low && k <= row.high) {
            const double ceiling = row.ceiling * 1000;
            return ceiling < b ? ceiling : b;
        }
    }
    return b;
}

double limitIfBandwidth(double f, double b)
{
    const double r = (f < 1e6 && b > 1000) ? 1000 : b;
    // The permitted share of the frequency doubles at 5.1 MHz: 2 MHz allows 20 kHz, so a request
    // of 30 kHz becomes 20 kHz, while 8 MHz allows 160 kHz.
    if (f < 5.1e6)
        return b > f / 100 ? f / 100 : r;
    if (f < 10e6)
        return b > f / 50 ? f / 50 : r;
    return r;
}

// Packs a bandwidth in Hz as a mantissa in the low byte and a power of ten in the high byte: 30000
// gives e = 3 and m = 30, hence 0x031E. Rounding can lift m to 100, as for 999, which still fits
// the byte.
std::uint16_t encodeMantissaExponent(double b, const DeviceSpec& spec)
{
    double value = std::round(b);
    if (!spec.ifbwValues.empty()) {
        // The largest supported bandwidth not above the request; the smallest one below the list.
        double chosen = spec.ifbwValues.front();
        // The last entry that fits is kept, so the list has to be in ascending order.
        for (double supported : spec.ifbwValues)
            if (supported <= value)
                chosen = supported;
        value = chosen;
    }
    // The negated comparison also catches NaN; log10 below needs a finite positive value. A value
    // of 1 gives e = -1 and m = 10, stored as 0xFF0A.
    if (!(value >= 1) || !std::isfinite(value))
        value = 1;
    const int e = static_cast<int>(std::floor(std::log10(value))) - 1;
    const int m = static_cast<int>(std::round(value / std::pow(10.0, e)));
    return static_cast<std::uint16_t>((e * 256) | m);
}

// Sets 0x80 from index 24 upwards and puts four times the remainder below it: 23 gives 0x5C, 24
// gives 0x80 and 30 gives 0x98. The remainder is at most 31, whose code 124 stays clear of the
// 0x80 bit.
std::uint8_t encodeLevelByte(int index)
{
    // Codes 4y of the 32 table entries.
    static constexpr auto kCodes = [] {
        std::array<std::uint8_t, 32> codes{};
        for (std::size_t y = 0; y < codes.size(); ++y)
            codes[y] = static_cast<std::uint8_t>(4 * y);
        return codes;
    }();
    int x = std::clamp(index, 0, 55);
    std::uint8_t high = 0;
    if (x >= 24) {
        high = 0x80;
        x -= 24;
    }
    return static_cast<std::uint8_t>(high | kCodes[static_cast<std::size_t>(x)]);
}

SamplePosition samplePosition(int ports, const SampleLayout& l, std::int32_t a, std::int32_t b)
{
    // Adds four to a nonzero size and leaves zero alone: 200 counts as 204, 0 as 0.
    auto d4 = [](std::int32_t x) { return x + (x != 0 ? 4 : 0); };
    const std::int32_t d = l.m >= 3 ? 2 * l.t : 0;
    const std::int32_t base = sampleBase(ports) + (l.e != 0 ? 4 : 0);
    std::int32_t position =
        (l.v + 2 * l.e - 3) * (2 * l.t + 4) + 3 * d4(2 * l.t) + d4(d) + base + a * l.s + 2 * l.e;
    if (l.m >= 5)
        position += (2 * l.t + 4) * b;
    return {position, (l.m >= 4 && l.e != 1) ? 2 * l.t : 0};
}

} // namespace ze3146

namespace {

// The 12-byte register records of a point in a port's divider set: source at 0, LO in the second half.
struct RegisterRecords
{
    std::array<std::uint8_t, 12> source{};
    std::array<std::uint8_t, 12> lo{};
};

// A port without dividers, an index out of range or a record shorter than 24 bytes yields zeros
// instead of an error, so lockCount can compare two points without checks of its own.
RegisterRecords recordsOf(const SweepPlan& plan, int port, int point)
{
    RegisterRecords out;
    const auto p = static_cast<std::size_t>(port);
    if (port >= 0 && p < plan.portDividers.size() && plan.portDividers[p] && point >= 0 &&
        point < plan.portDividers[p]->size()) {
        const auto record = plan.portDividers[p]->at(point);
        // The synthesizer's words fill 12 bytes of 16 (LO word at 16); packed records put the LO at 12.
        if (record.size() >= 24) {
            std::memcpy(out.source.data(), record.data(), 12);
            std::memcpy(out.lo.data(), record.data() + record.size() / 2, 12);
        }
    }
    return out;
}

} // namespace

template <int N>
ZE3146RequestBuilder<N>::ZE3146RequestBuilder(const IPowerModule* powerModule, const AbstractSynthesizer* synthesizer,
                                              const DeviceCapabilities* capabilities)
    : StreamRequestBuilder<S4StreamRequest, N>(
          powerModule, capabilities && capabilities->spec ? capabilities->spec->delayResolution : 1e-7),
      m_synthesizer(synthesizer), m_capabilities(capabilities)
{}

// Both per-point requests call this first, because they then index the plan's vectors without
// further checks. The plan pointer is tested before it is dereferenced.
template <int N> void ZE3146RequestBuilder<N>::checkPoint(const PointDescriptor& r) const
{
    auto inside = [](std::int32_t port) { return port >= 0 && port < N; };
    if (!inside(r.sourcePort) || !inside(r.sourceSynthesisPort) || !inside(r.receiverSynthesisPort))
        throw std::out_of_range("A port of the point is outside the ports of the analyzer");
    if (!r.plan || r.plan->portCount < N || r.pointIndex < 0 || r.pointIndex >= r.plan->pointCount())
        throw std::out_of_range("The point is outside the sweep plan");
}

// Converts microseconds to whole settling ticks, rounding down; with a tick of 1e-7 s, 10
// microseconds are about 100 counts. Zero, negative and NaN inputs give 0, and large values
// saturate, since converting an out-of-range double to an integer is undefined.
template <int N> std::uint32_t ZE3146RequestBuilder<N>::counts(double microseconds) const
{
    const double x = (microseconds / 1000000) / this->m_settleTick;
    if (!(x > 0))
        return 0;
    return static_cast<std::uint32_t>(std::min(std::trunc(x), 4294967295.0));
}

// Returns the longest wait among those the tests below call for, not their sum: if lo[5] goes from
// 0 to 2 and lo[7] changes too, the candidates 10, 50 and 30 microseconds give 50. The first point
// of a plan, or one without a previous plan, waits for the longest entry of kLockTimes.
template <int N>
std::uint32_t ZE3146RequestBuilder<N>::lockCount(const PointDescriptor& r,
                                                 const std::optional<PointDescriptor>& q) const
{
    if (r.pointIndex == 0 || !q || !q->plan)
        return counts(*std::ranges::max_element(ze3146::kLockTimes));
    const RegisterRecords now = recordsOf(*r.plan, r.receiverSynthesisPort, r.pointIndex);
    const RegisterRecords before = recordsOf(*q->plan, q->receiverSynthesisPort, q->pointIndex);
    std::uint32_t s = counts(10);
    auto take = [&s, this](double u) { s = std::max(s, counts(u)); };
    auto changedFromOrToZero = [](std::uint8_t x, std::uint8_t y) { return x != y && (x == 0 || y == 0); };
    // Looks at the new point alone, so the 70 microseconds apply even when the previous point had
    // the same bytes.
    if (now.source[10] != 0 || now.lo[10] != 0)
        take(70);
    if (now.source[11] != before.source[11])
        take(0);
    if (changedFromOrToZero(now.source[5], before.source[5]))
        take(50);
    if (changedFromOrToZero(now.lo[5], before.lo[5]))
        take(50);
    if (r.plan->frequency[static_cast<std::size_t>(r.pointIndex)] < 350e6 &&
        (now.lo[6] != before.lo[6] || now.source[6] != before.source[6]))
        take(20);
    if (now.lo[7] != before.lo[7] || now.source[7] != before.source[7])
        take(30);
    return s;
}

// The band ceiling comes first, then the frequency-dependent limit. At 1.03 MHz a request of 300
// kHz is cut to 100 kHz by the table and to 10.3 kHz by the limit; without a list of supported
// values it is encoded as m = 10, e = 3, which is 10 kHz.
template <int N> std::uint16_t ZE3146RequestBuilder<N>::ifCode(const PointDescriptor& r) const
{
    const auto i = static_cast<std::size_t>(r.pointIndex);
    const double f = r.plan->frequency[i];
    const double b = ze3146::limitIfBandwidth(f, ze3146::clampByBandTable(f, r.plan->ifbw[i]));
    static const DeviceSpec kNoSpec{};
    const DeviceSpec& spec = m_capabilities && m_capabilities->spec ? *m_capabilities->spec : kNoSpec;
    return ze3146::encodeMantissaExponent(b, spec);
}

// The plan's delay is in seconds, like the tick, and shares one field with the lock counts.
// checkPoint covers r but not q; a bad port or index in q reads as zeros in recordsOf.
template <int N>
RequestSpan ZE3146RequestBuilder<N>::configurationRequest(const PointDescriptor& r,
                                                          const std::optional<PointDescriptor>& q)
{
    checkPoint(r);
    const double delay = r.plan->delay[static_cast<std::size_t>(r.pointIndex)] / this->m_settleTick;
    const std::uint32_t delayCounts =
        delay > 0 ? static_cast<std::uint32_t>(std::min(std::trunc(delay), 4294967295.0)) : 0;
    RecordBytes& setup = this->m_setup;
    setup.fill(0);
    this->writeCode(setup, 0xFC);
    putLe(setup, 4, lockCount(r, q) + delayCounts, 4);
    setup[8] = static_cast<std::uint8_t>(r.sourcePort);
    putLe(setup, 10, ifCode(r), 2);
    putLe(setup, 12, counts(200), 4);
    return setup;
}

template <int N> RequestSpan ZE3146RequestBuilder<N>::pointRequest(const PointDescriptor& r)
{
    checkPoint(r);
    const SweepPlan& plan = *r.plan;
    const PowerCodes codes = plan.powerCodes[plan.at(r.pointIndex, r.sourcePort)];
    const IPowerModule* module = this->m_powerModule;
    const std::int32_t dac = module ? module->dacCode(codes.dac) : codes.dac;
    const auto i = static_cast<std::uint32_t>(r.pointIndex);
    RecordBytes& point = this->m_point;
    point.fill(0);
    // The index takes the low 24 bits, the source port the next four and the receiver synthesis
    // port the top four: index 5 with ports 2 and 3 gives 0x32000005. Four bits hold ports 0 to
    // 15, enough for N = 16.
    putLe(point, 0,
          (i & 0xFFFFFF) | (std::uint32_t(r.sourcePort & 0xF) << 24) |
              (std::uint32_t(r.receiverSynthesisPort & 0xF) << 28),
          4);
    // LO and source registers are looked up by different ports, so the two can stem from different
    // divider sets.
    const RegisterRecords lo = recordsOf(plan, r.receiverSynthesisPort, r.pointIndex);
    const RegisterRecords source = recordsOf(plan, r.sourceSynthesisPort, r.pointIndex);
    std::memcpy(point.data() + 4, lo.lo.data(), 12);
    std::memcpy(point.data() + 16, source.source.data(), 12);
    putLe(point, 28, static_cast<std::uint32_t>(dac), 2);
    point[30] = ze3146::encodeLevelByte(codes.level);
    return point;
}

template <int N>
RequestSpan ZE3146RequestBuilder<N>::fractionsRequest(std::uint8_t value, double f0, double f1, double f2, double f3)
{
    RecordBytes& record = m_coefficient;
    this->writeCode(record, 0xEF);
    record[4] = value;
    std::size_t at = 8;
    // The record order differs from the argument order: f2, f3, f0 and f1 land at bytes 8, 12, 16
    // and 20, each narrowed to a 4-byte float.
    for (double f : {f2, f3, f0, f1}) {
        const float single = static_cast<float>(f);
        std::memcpy(record.data() + at, &single, 4);
        at += 4;
    }
    return record;
}

// The member definitions live in this source file, so a port count needs a line here before other
// sources can link against it.
template class ZE3146RequestBuilder<4>;
template class ZE3146RequestBuilder<6>;
template class ZE3146RequestBuilder<8>;
template class ZE3146RequestBuilder<10>;
template class ZE3146RequestBuilder<12>;
template class ZE3146RequestBuilder<14>;
template class ZE3146RequestBuilder<16>;

} // namespace sdk
