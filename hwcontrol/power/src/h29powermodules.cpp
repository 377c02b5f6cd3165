#include <sdk/devicespec.h>
#include <sdk/errorcategories.h>
#include <sdk/h29powermodules.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <type_traits>

namespace sdk {

namespace {

using Json = nlohmann::json;

// The segment (i − 1, i) of a table of at least two entries that holds f, or the first or last one outside
// the table, and the position t in it (t = 0 for a segment of zero width).
struct H29Segment
{
    std::size_t upper = 1;
    double t = 0;
};

template <typename Table> H29Segment h29SegmentOf(const Table& table, double f)
{
    const std::size_t n = table.size();
    std::size_t i = 1;
    while (i < n - 1 && !(table[i].frequency > f))
        ++i;
    const double span = table[i].frequency - table[i - 1].frequency;
    const double t = span == 0.0 || std::isnan(span) ? 0.0 : (f - table[i - 1].frequency) / span;
    return {i, t};
}

double h29Lerp(double t, double a, double b)
{
    return a + t * (b - a);
}

// The amplitude ratio of the interpolated power to the interpolated reference level.
double h29ReferenceScale(double t, double refA, double refB, double powerA, double powerB)
{
    const double d = h29Lerp(t, refA, refB) - h29Lerp(t, powerA, powerB);
    return 1.0 / std::pow(10.0, d / 20.0);
}

bool h29Number(const Json& object, const char* key, double& out)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number())
        return false;
    out = it->get<double>();
    return true;
}

template <std::size_t N> bool h29Numbers(const Json& object, const char* key, std::array<double, N>& out)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_array() || it->size() != N)
        return false;
    for (std::size_t k = 0; k < N; ++k) {
        if (!(*it)[k].is_number())
            return false;
        out[k] = (*it)[k].get<double>();
    }
    return true;
}

template <typename Word, std::size_t N> bool h29Words(const Json& object, const char* key, std::array<Word, N>& out)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_array() || it->size() != N)
        return false;
    for (std::size_t k = 0; k < N; ++k) {
        const Json& v = (*it)[k];
        double value = 0;
        if (v.is_number_integer())
            value = static_cast<double>(v.get<std::int64_t>());
        else if (v.is_number_float())
            value = v.get<double>();
        else
            return false;
        if (!(value >= 0) || value > std::numeric_limits<Word>::max() || value != std::floor(value))
            return false;
        out[k] = static_cast<Word>(value);
    }
    return true;
}

template <std::size_t N> Json h29Array(const std::array<double, N>& values)
{
    Json out = Json::array();
    for (double v : values)
        out.push_back(v);
    return out;
}

template <typename Word, std::size_t N> Json h29WordArray(const std::array<Word, N>& values)
{
    Json out = Json::array();
    for (Word v : values)
        out.push_back(static_cast<std::uint32_t>(v));
    return out;
}

Json h29PointJson(const H29v2PowerCalPoint& p)
{
    return Json{{"frequency", p.frequency},
                {"power", p.power},
                {"refLevel", p.refLevel},
                {"attenuator", h29WordArray(p.attenuator)}};
}

Json h29PointJson(const WD29PowerCalPoint& p)
{
    return Json{{"frequency", p.frequency},
                {"power", p.power},
                {"refLevel", p.refLevel},
                {"attenuator", h29Array(p.attenuator)},
                {"attenuator10dB", p.attenuator10dB}};
}

Json h29PointJson(const H625PowerItem& p)
{
    return Json{{"frequency", p.frequency},
                {"power", h29Array(p.power)},
                {"refLevel", h29Array(p.refLevel)},
                {"dac", h29WordArray(p.dac)}};
}

bool h29ReadPoint(const Json& o, H29v2PowerCalPoint& p)
{
    return o.is_object() && h29Number(o, "frequency", p.frequency) && h29Number(o, "power", p.power) &&
           h29Number(o, "refLevel", p.refLevel) && h29Words(o, "attenuator", p.attenuator);
}

bool h29ReadPoint(const Json& o, WD29PowerCalPoint& p)
{
    return o.is_object() && h29Number(o, "frequency", p.frequency) && h29Number(o, "power", p.power) &&
           h29Number(o, "refLevel", p.refLevel) && h29Numbers(o, "attenuator", p.attenuator) &&
           h29Number(o, "attenuator10dB", p.attenuator10dB);
}

bool h29ReadPoint(const Json& o, H625PowerItem& p)
{
    return o.is_object() && h29Number(o, "frequency", p.frequency) && h29Numbers(o, "power", p.power) &&
           h29Numbers(o, "refLevel", p.refLevel) && h29Words(o, "dac", p.dac);
}

// The document's tables, read whole before any of them replaces the module's.
template <typename Point> struct H29DocumentTables
{
    ReflectFactoryCalibrationTable factoryCal;
    ReflectFactoryCalibrationTable factoryCalLowPower;
    std::vector<Point> powerCal;
};

template <typename Point> std::error_code h29ReadDocument(std::istream& in, H29DocumentTables<Point>& tables)
{
    const auto ioError = std::make_error_code(std::errc::io_error);
    const auto invalid = std::make_error_code(std::errc::invalid_argument);
    if (in.fail())
        return ioError;
    std::vector<std::uint8_t> bytes;
    try {
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::exception&) {
        return ioError;
    }
    if (in.fail() || bytes.empty())
        return ioError;
    const Json document = Json::from_bson(bytes, true, false);
    if (document.is_discarded() || !document.is_object())
        return invalid;
    const auto version = document.find("version");
    if (version == document.end() || !version->is_number())
        return invalid;
    const double v = version->get<double>();
    if (std::isnan(v))
        return invalid;
    if (v >= 2.0)
        return std::make_error_code(std::errc::not_supported);
    const auto factory = document.find("factoryCal");
    const auto lowPower = document.find("factoryCalLowPower");
    if (factory == document.end() || lowPower == document.end())
        return invalid;
    if (auto ec = tables.factoryCal.fromJson(*factory))
        return ec;
    if (auto ec = tables.factoryCalLowPower.fromJson(*lowPower))
        return ec;
    const auto points = document.find("powerCal");
    if (points != document.end() && !points->is_null()) {
        if (!points->is_array())
            return invalid;
        tables.powerCal.reserve(points->size());
        for (const Json& item : *points) {
            Point p;
            if (!h29ReadPoint(item, p))
                return invalid;
            tables.powerCal.push_back(p);
        }
    }
    return in.good() || in.eof() ? std::error_code{} : ioError;
}

template <typename Point>
std::error_code h29WriteDocument(std::ostream& out, const ReflectFactoryCalibrationTable& factoryCal,
                                 const ReflectFactoryCalibrationTable& lowPower, const std::vector<Point>& points,
                                 bool emptyAsNull)
{
    Json list = emptyAsNull && points.empty() ? Json(nullptr) : Json::array();
    for (const auto& p : points)
        list.push_back(h29PointJson(p));
    const Json document{{"version", 1},
                        {"factoryCal", factoryCal.toJson()},
                        {"factoryCalLowPower", lowPower.toJson()},
                        {"powerCal", std::move(list)}};
    try {
        const std::vector<std::uint8_t> bytes = Json::to_bson(document);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    } catch (const std::exception&) {
        return std::make_error_code(std::errc::io_error);
    }
    return out.good() ? std::error_code{} : std::make_error_code(std::errc::io_error);
}

// The revision-2 attenuator code: of the 64 combinations of the six steps, the one whose total attenuation is
// nearest the excess power (the fewest and lowest steps on a tie: the smaller combination number), returned
// with the 10 dB step's bit inverted. No excess, or an excess that is not a number, gives no step (32).
std::uint8_t h29CombinationCode(double excess, const std::array<double, 5>& steps, double step10dB)
{
    if (!(excess > 0))
        return 0x20;
    int best = 0;
    double bestDistance = std::abs(excess);
    for (int j = 1; j < 64; ++j) {
        double total = (j & 0x20) ? step10dB : 0.0;
        for (int b = 0; b < 5; ++b)
            if (j & (1 << b))
                total += steps[static_cast<std::size_t>(b)];
        const double distance = std::abs(total - excess);
        if (distance < bestDistance) {
            best = j;
            bestDistance = distance;
        }
    }
    return static_cast<std::uint8_t>(best ^ 0x20);
}

} // namespace

asio::awaitable<std::error_code> H29FamilyPowerModuleBase::readCalibration(IVnaBinaryMemory*)
{
    co_return makeGeneralErrorCode(5);
}

template <typename Point, typename Header>
PowerCodes H29ReflectPowerModule<Point, Header>::sourceCodes(int, double f, double power) const
{
    if constexpr (std::is_same_v<Point, H29v2PowerCalPoint>) {
        if (m_powerCal.size() < 2)
            return {};
        const auto s = h29SegmentOf(m_powerCal, f);
        const auto& lower = m_powerCal[s.upper - 1];
        const auto& upper = m_powerCal[s.upper];
        const double needed = (lower.power + upper.power) / 2.0 - power;
        std::int16_t code = 0;
        if (needed < 0.25)
            code = 0x80;
        else if (!(needed <= 40.0)) // above 40 dB, or not a number: the most attenuation
            code = 0x7F;
        else {
            const auto k = static_cast<std::size_t>(std::clamp(std::round(4.0 * needed) - 1.0, 0.0, 159.0));
            const auto& chosen = f > (lower.frequency + upper.frequency) / 2.0 ? upper : lower;
            code = chosen.attenuator[k];
        }
        return {code, 0};
    } else {
        const bool firstRevision =
            m_spec ? m_spec->hardwareRevision == 1 : std::is_same_v<Header, H17Header>;
        if (firstRevision)
            return {static_cast<std::int16_t>(std::abs(power + 35.0) <= 1e-13 ? 0x3F : 0x20), 0};
        if (m_powerCal.size() < 2)
            return {0x20, 0};
        const auto s = h29SegmentOf(m_powerCal, f);
        const auto& a = m_powerCal[s.upper - 1];
        const auto& b = m_powerCal[s.upper];
        std::array<double, 5> steps{};
        for (std::size_t k = 0; k < 5; ++k)
            steps[k] = h29Lerp(s.t, a.attenuator[k], b.attenuator[k]);
        const double excess = h29Lerp(s.t, a.power, b.power) - power;
        return {h29CombinationCode(excess, steps, h29Lerp(s.t, a.attenuator10dB, b.attenuator10dB)), 0};
    }
}

template <typename Point, typename Header>
double H29ReflectPowerModule<Point, Header>::referenceScale(int, double f) const
{
    if (m_powerCal.size() < 2)
        return 1.0;
    const auto s = h29SegmentOf(m_powerCal, f);
    const auto& a = m_powerCal[s.upper - 1];
    const auto& b = m_powerCal[s.upper];
    return h29ReferenceScale(s.t, a.refLevel, b.refLevel, a.power, b.power);
}

template <typename Point, typename Header>
std::error_code H29ReflectPowerModule<Point, Header>::writeConfiguration(std::ostream& out) const
{
    return h29WriteDocument(out, m_factoryCal, m_factoryCalLowPower, m_powerCal, false);
}

template <typename Point, typename Header>
std::error_code H29ReflectPowerModule<Point, Header>::readConfiguration(std::istream& in)
{
    H29DocumentTables<Point> tables;
    if (auto ec = h29ReadDocument(in, tables))
        return ec;
    m_factoryCal = std::move(tables.factoryCal);
    m_factoryCalLowPower = std::move(tables.factoryCalLowPower);
    m_powerCal = std::move(tables.powerCal);
    return {};
}

template <typename Item>
std::int32_t H625ReflectPowerModule<Item>::fitDacCode(double power, std::array<std::pair<std::int32_t, double>, 3> pairs)
{
    const std::int32_t c0 = pairs[0].first;
    const std::int32_t c1 = pairs[1].first;
    const std::int32_t c2 = pairs[2].first;
    if (c0 == c1 || c1 == c2 || c0 == c2)
        return c0;
    std::array<double, 3> p{pairs[0].second, pairs[1].second, pairs[2].second};
    std::sort(p.begin(), p.end());
    const double yMax = std::pow(10.0, p[2] / 10.0);
    const double yMid = std::pow(10.0, p[1] / 10.0);
    const double yMin = std::pow(10.0, p[0] / 10.0);
    const double yT = std::pow(10.0, power / 10.0);
    const double r = (yMin - yMax) / (c2 - c0);
    const double m = (yMid - yMax) / (c1 - c0);
    const double t = (r - m) / (c2 - c1);
    const double v = r - t * (c2 - c0);
    const double w = v * v + 4.0 * t * (yT - yMax);
    // The root (−v − √w) / (2t) of t·s² + v·s − (yT − yMax); for v ≤ 0 in the equal form −2(yT − yMax) /
    // (−v + √w), which keeps its digits when the settings lie almost on a straight line (t near 0).
    const double excess = yT - yMax;
    double s = 0;
    if (w >= 0) {
        const double root = std::sqrt(w);
        if (v <= 0 && -v + root != 0.0)
            s = -2.0 * excess / (-v + root);
        else if (t != 0.0)
            s = (-v - root) / (2.0 * t);
        else
            s = excess / r;
    } else {
        s = excess / r;
    }
    // Settings of equal power, or a target that is not a number, leave no slope to follow: the first code.
    if (!std::isfinite(s))
        return c0;
    return static_cast<std::int32_t>(std::clamp(c0 + std::round(s), -1e9, 1e9));
}

template <typename Item>
PowerCodes H625ReflectPowerModule<Item>::sourceCodes(int, double f, double power) const
{
    if (m_powerCal.size() < 2)
        return {};
    const auto s = h29SegmentOf(m_powerCal, f);
    const auto& lower = m_powerCal[s.upper - 1];
    const auto& upper = m_powerCal[s.upper];
    std::size_t g = 1;
    double best = std::min(std::abs(upper.power[1] - power), 100.0);
    for (std::size_t k = 2; k <= 24; ++k) {
        const double distance = std::abs(upper.power[k] - power);
        if (distance < best) {
            best = distance;
            g = k;
        }
    }
    const auto fit = [&](const Item& item) {
        return fitDacCode(power, {std::pair<std::int32_t, double>{item.dac[g - 1], item.power[g - 1]},
                                  {item.dac[g], item.power[g]},
                                  {item.dac[g + 1], item.power[g + 1]}});
    };
    const double v = std::lerp(static_cast<double>(fit(lower)), static_cast<double>(fit(upper)), s.t);
    const double clamped = std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 4095.0);
    return {0, static_cast<std::int16_t>(clamped)};
}

template <typename Item> double H625ReflectPowerModule<Item>::referenceScale(int, double f) const
{
    if (m_powerCal.size() < 2)
        return 1.0;
    const auto s = h29SegmentOf(m_powerCal, f);
    const auto& a = m_powerCal[s.upper - 1];
    const auto& b = m_powerCal[s.upper];
    return h29ReferenceScale(s.t, a.refLevel[0], b.refLevel[0], a.power[0], b.power[0]);
}

template <typename Item> std::error_code H625ReflectPowerModule<Item>::writeConfiguration(std::ostream& out) const
{
    return h29WriteDocument(out, m_factoryCal, m_factoryCalLowPower, m_powerCal, true);
}

template <typename Item> std::error_code H625ReflectPowerModule<Item>::readConfiguration(std::istream& in)
{
    H29DocumentTables<Item> tables;
    if (auto ec = h29ReadDocument(in, tables))
        return ec;
    m_factoryCal = std::move(tables.factoryCal);
    m_factoryCalLowPower = std::move(tables.factoryCalLowPower);
    m_powerCal = std::move(tables.powerCal);
    return {};
}

template class H29ReflectPowerModule<WD29PowerCalPoint, H17Header>;
template class H29ReflectPowerModule<WD29PowerCalPoint, H29Header>;
template class H29ReflectPowerModule<H29v2PowerCalPoint, H29Header>;
template class H625ReflectPowerModule<H625PowerItem>;

} // namespace sdk
