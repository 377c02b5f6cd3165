#include <sdk/devicespec.h>
#include <sdk/errorcategories.h>
#include <sdk/synthesizer9146.h>
#include <sdk/utils/crc.h>
#include <sdk/vnabinarymemory.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>

namespace sdk {

namespace {

constexpr double kFraction48 = 281474976710656.0;
constexpr double kClock = 340'000'000.0;
constexpr double kA1Other = 1'791'538'461.53846;
constexpr double kK2 = 1'792'727'272.7272727;
constexpr double kB1 = 1'794'444'444.4444444;

constexpr VcoPoint kDefaultVcoRows[] = {{6.00e9, 470.2}, {7.00e9, 463.4},  {8.00e9, 443.4},  {9.00e9, 398.3},
                                     {10.0e9, 344.0}, {11.0e9, 306.3}, {12.0e9, 161.6}, {12.01e9, 154.9}};

const std::vector<VcoPoint>& highBandLevels()
{
    static const std::vector<VcoPoint> table{
        {12.0e9, 18350}, {12.5e9, 20971}, {13.0e9, 23593}, {13.5e9, 24903}, {14.0e9, 30146}, {14.5e9, 31457},
        {15.0e9, 34078}, {15.5e9, 36699}, {16.0e9, 38010}, {16.5e9, 44564}, {17.0e9, 45874}, {17.5e9, 51117},
        {18.0e9, 55049}, {18.5e9, 49806}, {19.0e9, 65535}, {19.5e9, 60292}, {20.0e9, 65535}};
    return table;
}

struct MultiplierBreakpoint
{
    double f;
    int m;
};

// The multiplier breakpoints: the rows of the model's table at its start and end, and between them the
// multiplier M from M x 103.5 MHz on. The dither rows near the other boundaries are not part of the model's
// description; a VCO frequency there takes the clean boundary.
std::vector<MultiplierBreakpoint> makeMultiplierBreakpoints()
{
    std::vector<MultiplierBreakpoint> rows{{6'000'000'000.0, 58}, {6'000'217'900.0, 57}, {6'000'447'200.0, 56},
                                 {6'000'805'000.0, 57}, {6'002'879'100.0, 58}};
    for (int m = 59; m <= 115; ++m)
        rows.push_back({m * 103'500'000.0, m});
    rows.push_back({12'007'469'600.0, 116});
    return rows;
}

bool oneOf(const Model& model, std::initializer_list<const char*> codes)
{
    for (const char* code : codes)
        if (Model(code) == model)
            return true;
    return false;
}


} // namespace

const std::vector<VcoPoint>& Synthesizer9146::defaultVcoTable()
{
    static const std::vector<VcoPoint> table =
        sampleTable({std::begin(kDefaultVcoRows), std::end(kDefaultVcoRows)}, 6.00e9, 10e6, 602);
    return table;
}

const std::vector<VcoPoint>& Synthesizer9146::defaultLoPowerTable()
{
    static const std::vector<VcoPoint> table{
        {0, 12000},      {1e9, 16500},  {2e9, 20000},  {3e9, 20000},  {4e9, 12500},  {4.5e9, 15000},
        {5e9, 25000},    {5.5e9, 40000}, {6e9, 55000},  {6e9, 24000},  {7e9, 29000},  {8e9, 33000},
        {9e9, 37000},    {10e9, 40000}, {11e9, 40000}, {12e9, 44000}, {13e9, 47000}, {14e9, 51000},
        {15e9, 51000},   {16e9, 51000}, {17e9, 52000}, {18e9, 53000}, {19e9, 54000}, {20e9, 55000}};
    return table;
}

Synthesizer9146::Synthesizer9146(const DeviceSpec* spec) : RavuviSynthesizer(spec), loPowerCorTable(defaultLoPowerTable())
{
    for (int path = 0; path < 2; ++path) {
        m_firstTable[path] = defaultVcoTable();
        m_secondTable[path] = defaultVcoTable();
    }
    if (spec) {
        m_if = spec->intermediateFrequency;
        m_revision = spec->hardwareRevision;
        m_fourPort = spec->portCount > 2;
        m_upperBandCapable = (oneOf(spec->model, {"hb6814"}) && m_revision >= 1 && m_revision <= 3) ||
                             (oneOf(spec->model, {"hb3167"}) && m_revision == 3);
        m_firstRevisionPair = oneOf(spec->model, {"hb9146", "hb6814"});
        m_secondRevisionTriple = oneOf(spec->model, {"hb9146", "hb6814", "hb1836"});
    }
}

double Synthesizer9146::mixingA(int c) const
{
    if (c == 0)
        return 1.79e9;
    if (m_revision == 1)
        return m_firstRevisionPair ? 1.79e9 : kA1Other;
    if (m_revision == 2)
        return m_secondRevisionTriple ? kK2 : kA1Other;
    return kA1Other;
}

double Synthesizer9146::mixingB(int c) const
{
    if (c == 0 || (m_revision == 1 && m_firstRevisionPair))
        return 1.79125e9;
    return kB1;
}

int Synthesizer9146::multiplier(double vco)
{
    static const std::vector<MultiplierBreakpoint> rows = makeMultiplierBreakpoints();
    int m = rows.front().m;
    for (const MultiplierBreakpoint& row : rows) {
        if (row.f > vco)
            break;
        m = row.m;
    }
    return m;
}

double Synthesizer9146::vcoFrequency(const RavuviDivider& w)
{
    return static_cast<double>(w.tuningWord()) * kClock / kFraction48 * w.bytes[6];
}

double Synthesizer9146::outputFrequency(const RavuviDivider& w, int choice) const
{
    const double x = vcoFrequency(w);
    const int divider = 1 << ((w.bytes[7] >> 5) & 3);
    if (divider == 1)
        return (w.bytes[8] & 0x40) ? 2 * x : x;
    double out = x / divider;
    if (w.bytes[9] & 0x04)
        out -= (w.bytes[9] & 0x80) ? mixingB(choice) : mixingA(choice);
    return out;
}

std::int32_t Synthesizer9146::loPowerCode(double frequency) const
{
    const double v = std::round(interpolate(loPowerCorTable, frequency));
    if (std::isnan(v))
        return 0;
    return static_cast<std::int32_t>(std::clamp(v, 0.0, 65535.0));
}

bool Synthesizer9146::isMixSpur(double x, double k) const
{
    const double d = x - m_if;
    if (m_revision == 3) {
        const double a = mixingA(1);
        return std::abs(d - a) < 250000 || std::abs(d - 2 * a) < 250000 || std::abs(d - 3 * a) < 250000;
    }
    if (m_revision > 3)
        return false;
    if (std::abs(d - 440'512'500.0) < 150000)
        return true;
    for (int i = 1; i <= 3; ++i) {
        if (i < 3 && std::abs(x - k) < 100e6)
            continue;
        for (int e : {-2, -1, 1, 2}) {
            const double s = e * m_if + i * k;
            const double n = std::round(s / x);
            if (std::abs(n) >= 1 && std::abs(n) <= 5) {
                double limit = std::abs(e * 1e6 / n);
                if (x < 3e9)
                    limit *= 2;
                if (std::abs(n * x - s) < limit)
                    return true;
            }
        }
    }
    return false;
}

int Synthesizer9146::vcoCode(const std::vector<VcoPoint>& table, double vco, int m) const
{
    const double k = vco < 10.2e9 ? 13.8275 : 5.551;
    const double y = interpolate(table, vco);
    if (y == 0.0)
        return 31;
    const double value = (k * vcoGain * m / y - 0.2976) / (4.6512 / 31.0);
    if (std::isnan(value))
        return 0;
    const double rounded = std::clamp(std::round(value), -2147483647.0, 2147483647.0);
    return std::clamp(static_cast<int>(rounded), 0, 31);
}

RavuviDivider Synthesizer9146::word(int path, double a, double b) const
{
    const bool lo = path == 1;
    double v = lo ? a + m_if : a;
    const double g = std::abs(v - b) - 100.0 < m_if ? b : v;
    bool ifShift = false;
    if (lo) {
        if (m_revision <= 1) {
            const double s = 500000.0;
            if ((m_if - 500000.0 <= b && b < m_if + s / 2) || (2 * m_if - 1000000.0 <= b && b < 2 * m_if + s)) {
                v += s;
                ifShift = true;
            }
        } else {
            const double s = 850000.0;
            if ((m_if - s / 2 <= b && b < m_if + s / 2) || (2 * m_if - s <= b && b < 2 * m_if + s)) {
                v -= s;
                ifShift = true;
            }
        }
    }
    const double x = m_if + b;
    bool spurFlag = false;
    if (!lo) {
        spurFlag = !isMixSpur(x, mixingB(0));
    } else {
        spurFlag = isMixSpur(x, mixingA(1));
        if (m_revision == 3 && ((2'677'350'000.0 <= x && x < 2'682'350'000.0) ||
                                (2'692'280'000.0 <= x && x < 2'696'950'000.0)))
            spurFlag = true;
    }
    auto filterBand = [](double h) { return h >= 3e9 ? 3 : h >= 2e9 ? 2 : h >= 1.2e9 ? 1 : 0; };
    double vco = v;
    int divider = 1;
    int highBand = 0;
    int band = 0;
    bool mixing = false;
    std::int32_t level = 0;
    if (g >= 12e9) {
        vco = v / 2;
        highBand = 2;
        if (!lo)
            level = static_cast<std::int32_t>(interpolate(highBandLevels(), v));
    } else if (g >= 8.5e9) {
        highBand = 1;
    } else if (g >= 6e9) {
        // VCO = v, divider 1
    } else if (g >= 750e6) {
        divider = g >= 3e9 ? 2 : g >= 1.5e9 ? 4 : 8;
        vco = divider * v;
        band = filterBand(g);
    } else {
        const double k = spurFlag ? mixingB(path) : mixingA(path);
        divider = 4;
        vco = 4 * (v + k);
        mixing = true;
        band = filterBand(g + mixingA(0));
    }
    const int m = multiplier(vco);
    const auto t = static_cast<std::uint64_t>(std::floor(vco / m * kFraction48 / kClock + 0.5));
    const int codeA = vcoCode(m_firstTable[path & 1], vco, m);
    const int codeB = m_fourPort && !lo ? vcoCode(m_secondTable[0], vco, m) : 0;
    const int exponent = divider == 8 ? 3 : divider == 4 ? 2 : divider == 2 ? 1 : 0;
    const bool upper = lo && ((forceLoUpperBand && m_upperBandCapable) || g >= 1e9);
    if (lo)
        level = loPowerCode(g);
    RavuviDivider w;
    for (int i = 0; i < 6; ++i)
        w.bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(t >> (8 * i));
    w.bytes[6] = static_cast<std::uint8_t>(m);
    w.bytes[7] = static_cast<std::uint8_t>((ifShift ? 128 : 0) + exponent * 32 + codeB);
    w.bytes[8] = static_cast<std::uint8_t>((upper ? 128 : 0) + highBand * 32 + codeA);
    w.bytes[9] = static_cast<std::uint8_t>((spurFlag ? 128 : 0) + (vco >= 10.2e9 ? 64 : 0) + (g < 10e6 ? 32 : 0) +
                                           (g < 100e6 ? 16 : 0) + (sharedTimingLaw ? 8 : 0) + (mixing ? 4 : 0) +
                                           band);
    w.bytes[10] = static_cast<std::uint8_t>(level & 0xFF);
    w.bytes[11] = static_cast<std::uint8_t>((level >> 8) & 0xFF);
    return w;
}

double Synthesizer9146::limitIfBandwidth(double w, double f) const
{
    return limitIfBandwidthAround(w, f, m_if, m_revision > 2);
}

void Synthesizer9146::setSearchWindow(double below, double above) const
{
    m_below = below;
    m_above = above;
}

const std::vector<VcoPoint>& Synthesizer9146::settleTable() const
{
    static const std::vector<VcoPoint> shared{{100e6, 0.0},    {200e6, 1.9e-6},  {300e6, 3.9e-6},
                                              {500e6, 7.7e-6},  {1000e6, 1.73e-5}, {1400e6, 2.5e-5},
                                              {2000e6, 2.5e-5}, {2400e6, 2.5e-5},  {6000e6, 3.5e-5}};
    static const std::vector<VcoPoint> own{{100e6, 0.0}, {4200e6, 1.8e-4}, {6000e6, 2.0e-4}};
    return sharedTimingLaw ? shared : own;
}

double Synthesizer9146::ifbwDelay(double b) const
{
    return sharedTimingLaw ? std::log(b / 1.322e9) * -2.05e-7 : std::log(b / 1.735e8) * -5.89e-7;
}

double Synthesizer9146::firstPointSettle(double b) const
{
    return interpolate(settleTable(), 6e9) + fixedSettle() + ifbwDelay(b);
}

double Synthesizer9146::pointSettle(double b, const RavuviDivider& source, const RavuviDivider& lo,
                                    const RavuviDivider& previousSource, const RavuviDivider& previousLo) const
{
    const double loVco = vcoFrequency(lo);
    const double jump =
        std::max(std::abs(loVco - vcoFrequency(previousLo)), std::abs(vcoFrequency(source) - vcoFrequency(previousSource)));
    double t = interpolate(settleTable(), jump);
    const double loOut = outputFrequency(lo, 1);
    if (loOut > 15.48e9 && loOut < 16.16e9 && lo.bytes[6] != previousLo.bytes[6])
        t += 5e-6;
    else if (loVco != vcoFrequency(previousLo) && loVco > 7.74e9 && loVco < 8.08e9)
        t += 5e-6;
    if (jump != 0.0)
        t += fixedSettle() + ifbwDelay(b);
    return t;
}

void Synthesizer9146::tablesChanged()
{
    m_firstTable[1] = vcoTableLo;
    m_firstTable[0] = vcoTableRf1;
    if (m_fourPort)
        m_secondTable[0] = vcoTableRf2;
}

asio::awaitable<std::error_code> Synthesizer9146::readLoPowerTable(IVnaBinaryMemory& memory)
{
    std::array<std::uint8_t, 8> head{};
    if (auto error = co_await memory.readArea(kLoPowerTableArea, kLoPowerTableOffset, head))
        co_return error;
    if (!utils::crc::checkCrc32(head.data(), 4))
        co_return utils::crc::make_error_code(1);
    const auto version = static_cast<std::uint16_t>(head[0] | head[1] << 8);
    const auto count = static_cast<std::uint16_t>(head[2] | head[3] << 8);
    if (version != 1 || count < 1 || count > kLoPowerTableMaxCount)
        co_return makeGeneralErrorCode(2);
    std::vector<std::uint8_t> items(4 * std::size_t{count} + 4);
    if (auto error = co_await memory.readArea(kLoPowerTableArea, kLoPowerTableOffset + 8, items))
        co_return error;
    if (!utils::crc::checkCrc32(items.data(), 4 * std::uint32_t{count}))
        co_return utils::crc::make_error_code(1);
    std::vector<VcoPoint> table(count);
    for (std::size_t i = 0; i < count; ++i) {
        table[i].f = static_cast<double>(items[4 * i] | items[4 * i + 1] << 8) * 1e6;
        table[i].code = static_cast<double>(items[4 * i + 2] | items[4 * i + 3] << 8);
    }
    loPowerCorTable = std::move(table);
    co_return std::error_code{};
}

asio::awaitable<std::error_code> Synthesizer9146::readTables(IVnaBinaryMemory* memory)
{
    if (auto error = co_await RavuviSynthesizer::readTables(memory))
        co_return error;
    tablesChanged();
    co_return co_await readLoPowerTable(*memory);
}

void Synthesizer9146::toJson(nlohmann::json& document) const
{
    RavuviSynthesizer::toJson(document);
    document["loPowerCorTable"] = vcoTableToJson(loPowerCorTable);
}

std::error_code Synthesizer9146::fromJson(const nlohmann::json& document)
{
    std::optional<std::vector<VcoPoint>> table;
    if (document.is_object()) {
        const auto found = document.find("loPowerCorTable");
        if (found != document.end()) {
            table = vcoTableFromJson(*found);
            if (!table)
                return std::make_error_code(std::errc::invalid_argument);
        }
    }
    if (auto error = RavuviSynthesizer::fromJson(document))
        return error;
    if (table)
        loPowerCorTable = std::move(*table);
    return {};
}

} // namespace sdk
