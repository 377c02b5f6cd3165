#include <sdk/reflectpowermodule.h>
#include <sdk/stimulus.h>

#include <sdk/utils/crc.h>
#include <sdk/utils/numeric.h>

#include <nlohmann/json.hpp>

#include <bit>
#include <cmath>
#include <cstring>
#include <istream>
#include <iterator>
#include <limits>
#include <ostream>

namespace sdk {

namespace {

using Json = nlohmann::json;
using C = std::complex<double>;

static_assert(std::endian::native == std::endian::little, "the stored blocks are read as little-endian words");

template <typename T> T reflectStoredValue(std::span<const std::uint8_t> block, std::size_t at)
{
    T value;
    std::memcpy(&value, block.data() + at, sizeof value);
    return value;
}

template <typename T> void reflectPutValue(std::vector<std::uint8_t>& out, std::size_t at, T value)
{
    std::memcpy(out.data() + at, &value, sizeof value);
}

// Element k of a term array, itself [re, im]; false when the tree does not have that shape.
bool reflectReadTerm(const Json& record, const char* key, std::size_t k, C& out)
{
    const auto it = record.find(key);
    if (it == record.end() || !it->is_array() || it->size() < 2)
        return false;
    const Json& pair = (*it)[k];
    if (!pair.is_array() || pair.size() < 2 || !pair[0].is_number() || !pair[1].is_number())
        return false;
    out = C(pair[0].get<double>(), pair[1].get<double>());
    return true;
}

Json reflectTermPair(C value)
{
    return Json::array({value.real(), value.imag()});
}

// The lower record of the segment that holds (or, outside the table, extrapolates to) f.
std::size_t reflectSegment(const std::vector<double>& freqs, double f)
{
    const std::size_t n = freqs.size();
    if (f < freqs.front())
        return 0;
    if (f > freqs.back())
        return n - 2;
    std::size_t low = 0;
    std::size_t high = n - 1;
    while (high - low > 1) {
        const std::size_t mid = (low + high) / 2;
        if (f > freqs[mid])
            low = mid;
        else
            high = mid;
    }
    return low == n - 1 ? n - 2 : low;
}

} // namespace

C reflectTestFactor(double s, C e)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    const double c = e.real();
    const double d = e.imag();
    if (std::isnan(c) || std::isnan(d))
        return {nan, nan};
    if (std::abs(c) >= std::abs(d)) {
        const double r = d / c;
        const double den = c + d * r;
        if (den == 0.0 || std::isnan(den))
            return {nan, nan};
        return {s / den, -s * r / den};
    }
    const double r = c / d;
    const double den = c * r + d;
    if (den == 0.0 || std::isnan(den))
        return {nan, nan};
    return {s * r / den, -s / den};
}

std::error_code readReflectDocument(std::istream& in, Json& document)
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
    Json read = Json::from_bson(bytes, true, false);
    if (read.is_discarded() || !read.is_object())
        return invalid;
    const auto version = read.find("version");
    if (version == read.end() || !version->is_number())
        return invalid;
    const double v = version->get<double>();
    if (std::isnan(v))
        return invalid;
    if (v >= 2.0)
        return std::make_error_code(std::errc::not_supported);
    document = std::move(read);
    return {};
}

std::error_code writeReflectDocument(std::ostream& out, Json document)
{
    document["version"] = 1;
    try {
        const std::vector<std::uint8_t> bytes = Json::to_bson(document);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    } catch (const std::exception&) {
        return std::make_error_code(std::errc::io_error);
    }
    return out.good() ? std::error_code{} : std::make_error_code(std::errc::io_error);
}

Json ReflectFactoryCalibrationTable::toJson() const
{
    Json tree = Json::object();
    tree["calRange"] = Json::array();
    for (const auto& record : calRange) {
        Json item = Json::object();
        for (const char* key : {"Er", "Ed", "Es", "Et", "Ex"})
            item[key] = Json::array();
        for (std::size_t k = 0; k < 2; ++k) {
            item["Er"].push_back(reflectTermPair(record.Er[k]));
            item["Ed"].push_back(reflectTermPair(record.Ed[k]));
            item["Es"].push_back(reflectTermPair(record.Es[k]));
            item["Et"].push_back(reflectTermPair(record.Et[k]));
            item["Ex"].push_back(reflectTermPair(record.Ex[k]));
        }
        tree["calRange"].push_back(std::move(item));
    }
    tree["sxFreqs"] = Json::array();
    for (double f : sxFreqs)
        tree["sxFreqs"].push_back(f);
    tree["corrType"] = Json::array({corrType[0], corrType[1]});
    return tree;
}

std::error_code ReflectFactoryCalibrationTable::fromJson(const Json& tree)
{
    const auto invalid = std::make_error_code(std::errc::invalid_argument);
    if (!tree.is_object())
        return invalid;
    const auto range = tree.find("calRange");
    const auto freqs = tree.find("sxFreqs");
    const auto types = tree.find("corrType");
    if (range == tree.end() || freqs == tree.end() || types == tree.end() || !range->is_array() ||
        !freqs->is_array() || !types->is_array() || types->size() < 2)
        return invalid;
    ReflectFactoryCalibrationTable read;
    read.calRange.reserve(range->size());
    for (const Json& item : *range) {
        if (!item.is_object())
            return invalid;
        ReflectFactoryCalibrationRecord record;
        for (std::size_t k = 0; k < 2; ++k) {
            if (!reflectReadTerm(item, "Er", k, record.Er[k]) || !reflectReadTerm(item, "Ed", k, record.Ed[k]) ||
                !reflectReadTerm(item, "Es", k, record.Es[k]) || !reflectReadTerm(item, "Et", k, record.Et[k]) ||
                !reflectReadTerm(item, "Ex", k, record.Ex[k]))
                return invalid;
        }
        read.calRange.push_back(record);
    }
    read.sxFreqs.reserve(freqs->size());
    for (const Json& f : *freqs) {
        if (!f.is_number())
            return invalid;
        read.sxFreqs.push_back(f.get<double>());
    }
    for (std::size_t k = 0; k < 2; ++k) {
        const Json& word = (*types)[k];
        if (!word.is_number_integer())
            return invalid;
        const auto value = word.get<std::int64_t>();
        if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
            return invalid;
        read.corrType[k] = static_cast<std::int32_t>(value);
    }
    *this = std::move(read);
    return {};
}

bool ReflectFactoryCalibrationTable::fromStoredBlock(std::span<const std::uint8_t> block)
{
    if (block.size() < kStoredHeaderSize)
        return false;
    const auto count = reflectStoredValue<std::int32_t>(block, 78);
    if (count < 0)
        return false;
    const std::size_t n = static_cast<std::size_t>(count);
    if ((block.size() - kStoredHeaderSize - 4) / kStoredRecordSize < n || block.size() < kStoredHeaderSize + 4)
        return false;
    const std::size_t crcAt = kStoredHeaderSize + kStoredRecordSize * n;
    if (crcAt > std::numeric_limits<std::uint32_t>::max() ||
        !utils::crc::checkCrc32(block.data(), static_cast<std::uint32_t>(crcAt)))
        return false;
    ReflectFactoryCalibrationTable read;
    read.corrType = {reflectStoredValue<std::int32_t>(block, 68), reflectStoredValue<std::int32_t>(block, 72)};
    read.calRange.reserve(n);
    read.sxFreqs.reserve(n);
    for (std::size_t j = 0; j < n; ++j) {
        const std::size_t at = kStoredHeaderSize + kStoredRecordSize * j;
        read.sxFreqs.push_back(reflectStoredValue<double>(block, at) * 1e6);
        C values[8];
        for (std::size_t v = 0; v < 8; ++v)
            values[v] = C(reflectStoredValue<double>(block, at + 8 + 16 * v),
                          reflectStoredValue<double>(block, at + 16 + 16 * v));
        ReflectFactoryCalibrationRecord record;
        record.Er = {values[0], values[1]};
        record.Ed = {values[2], values[3]};
        record.Es = {values[4], values[5]};
        record.Et = {values[6], values[7]};
        read.calRange.push_back(record);
    }
    *this = std::move(read);
    return true;
}

std::vector<std::uint8_t> ReflectFactoryCalibrationTable::toStoredBlock() const
{
    const std::size_t n = std::min(calRange.size(), sxFreqs.size());
    std::vector<std::uint8_t> out(kStoredHeaderSize + kStoredRecordSize * n + 4, 0);
    reflectPutValue(out, 68, corrType[0]);
    reflectPutValue(out, 72, corrType[1]);
    reflectPutValue(out, 78, static_cast<std::int32_t>(n));
    for (std::size_t j = 0; j < n; ++j) {
        const std::size_t at = kStoredHeaderSize + kStoredRecordSize * j;
        reflectPutValue(out, at, sxFreqs[j] / 1e6);
        const auto& r = calRange[j];
        const C values[8] = {r.Er[0], r.Er[1], r.Ed[0], r.Ed[1], r.Es[0], r.Es[1], r.Et[0], r.Et[1]};
        for (std::size_t v = 0; v < 8; ++v) {
            reflectPutValue(out, at + 8 + 16 * v, values[v].real());
            reflectPutValue(out, at + 16 + 16 * v, values[v].imag());
        }
    }
    const std::size_t crcAt = out.size() - 4;
    reflectPutValue(out, crcAt, utils::crc::calculateCrc32(out.data(), static_cast<std::uint32_t>(crcAt)));
    return out;
}

void ReflectFactoryCalibrationTable::terms(double f, C& er, C& ed, C& es) const
{
    er = 1.0;
    ed = 0.0;
    es = 0.0;
    if (!isUsable() || corrType[0] == 0)
        return;
    if (calRange.size() == 1) {
        er = calRange.front().Er[0];
        ed = calRange.front().Ed[0];
        es = calRange.front().Es[0];
        return;
    }
    const std::size_t c = reflectSegment(sxFreqs, f);
    const double span = sxFreqs[c + 1] - sxFreqs[c];
    const double t = std::abs(span) < 1e-13 ? 0.0 : (f - sxFreqs[c]) / span;
    const auto& lower = calRange[c];
    const auto& upper = calRange[c + 1];
    er = utils::complexInterpolate(t, lower.Er[0], upper.Er[0]);
    ed = utils::complexInterpolate(t, lower.Ed[0], upper.Ed[0]);
    es = utils::complexInterpolate(t, lower.Es[0], upper.Es[0]);
}

void ReflectPowerModule::portTerms(int, double frequency, C& er, C& ed, C& es) const
{
    m_factoryCal.terms(frequency, er, ed, es);
}

C ReflectPowerModule::testFactor(int port, double frequency) const
{
    C er;
    C ed;
    C es;
    portTerms(0, frequency, er, ed, es);
    return reflectTestFactor(referenceScale(port, frequency), er);
}

PowerModuleCorrections reflectPortCorrections(const IPowerModule& module, const IStimulus& stimulus, bool apply)
{
    const int n = std::max(stimulus.pointCount(), 0);
    PowerModuleCorrections result(1, n);
    corrections::ErrorTerms terms(1, n);
    const auto size = static_cast<std::size_t>(n);
    std::vector<C> er(size);
    std::vector<C> ed(size);
    std::vector<C> es(size);
    auto& [scale, factor] = result.scales[0];
    auto& [rSens, tSens] = result.sensitivities[0];
    for (std::size_t i = 0; i < size; ++i) {
        const double f = stimulus.frequency(static_cast<int>(i));
        scale[i] = 1.0;
        factor[i] = 1.0;
        rSens[i] = 1.0;
        tSens[i] = 1.0;
        if (apply) {
            scale[i] = module.referenceScale(0, f);
            factor[i] = module.testFactor(0, f);
            tSens[i] = module.testSensitivity(0, f);
            rSens[i] = module.referenceSensitivity(0, f);
        }
        er[i] = 1.0;
        ed[i] = 0.0;
        es[i] = 0.0;
        module.portTerms(0, f, er[i], ed[i], es[i]);
        const C k(factor[i].real() / scale[i], factor[i].imag() / scale[i]);
        er[i] *= k;
        ed[i] *= k;
    }
    terms.setEdTerm(0, std::move(ed));
    terms.setErTerm(0, std::move(er));
    terms.setEsTerm(0, std::move(es));
    result.terms.emplace_back(std::move(terms), 0, std::vector<std::int32_t>{0});
    return result;
}

PowerModuleCorrections ReflectPowerModule::portCorrections(const IStimulus& stimulus, bool apply) const
{
    return reflectPortCorrections(*this, stimulus, apply);
}

} // namespace sdk
