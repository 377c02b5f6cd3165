// The configuration document of the ZE3146 synthesizer: {"version": 1, "rf": word, "lo": word, "vcoTables":
// {"<id>": [{"frequency", "vcoIndex", "capIndex"}, ...] or null} or null, "vcoCalibration", "vcoIndex",
// "refIndex", "ifIndex", "sampleRateIndex"} as BSON. A read builds everything aside and commits it whole.
#include <sdk/synthesizer3146.h>

#include <nlohmann/json.hpp>

#include <cctype>
#include <climits>
#include <cmath>
#include <iterator>
#include <string>

namespace sdk {

namespace {

using json = nlohmann::json;

// A field of width 4 goes through fraction() and setFraction(), and its offset is not used; the
// others are single bytes at their offset.
struct WordField3146
{
    const char* key;
    std::size_t offset;
    int width; // bytes
};

// Writer and reader share this list, and the reader requires each field: a field added here makes
// documents saved without it unreadable.
constexpr WordField3146 kWordFields3146[] = {
    {"FRAC", 0, 4},
    {"INT", Synthesizer3146::kInt, 1},
    {"rangeIndex", Synthesizer3146::kRangeIndex, 1},
    {"dividerCode", Synthesizer3146::kDividerCode, 1},
    {"vcoIndex", Synthesizer3146::kVcoIndex, 1},
    {"capIndex", Synthesizer3146::kCapIndex, 1},
    {"powerCode", Synthesizer3146::kPowerCode, 1},
    {"tArm", Synthesizer3146::kTArm, 1},
    {"refOrIfIndex", Synthesizer3146::kRefOrIfIndex, 1},
};

json wordToJson3146(const LegacyDivider& word)
{
    json out = json::object();
    for (const WordField3146& field : kWordFields3146)
        out[field.key] = field.width == 4 ? word.fraction() : std::uint32_t(word.bytes[field.offset]);
    return out;
}

// An unsigned number of at most `maximum`: booleans, integers and floating-point numbers (truncated toward
// zero); anything else, a missing member or a value beyond the field is refused.
std::optional<std::uint64_t> unsignedOf3146(const json& value, std::uint64_t maximum)
{
    // A boolean skips the check against the maximum, which holds as long as callers allow at least
    // 1.
    if (value.is_boolean())
        return value.get<bool>() ? 1u : 0u;
    // This test has to come before the next one, because is_number_integer() is also true for
    // unsigned numbers, and a large one would turn negative as int64.
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        return v <= maximum ? std::optional(v) : std::nullopt;
    }
    if (value.is_number_integer()) {
        const auto v = value.get<std::int64_t>();
        return v >= 0 && static_cast<std::uint64_t>(v) <= maximum ? std::optional(std::uint64_t(v)) : std::nullopt;
    }
    if (value.is_number_float()) {
        // Truncation comes before the range check, so 255.9 fits a byte as 255 and -0.5 counts as
        // 0, while -1.0 is refused.
        const double v = std::trunc(value.get<double>());
        return std::isfinite(v) && v >= 0 && v <= static_cast<double>(maximum)
                   ? std::optional(static_cast<std::uint64_t>(v))
                   : std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::uint8_t> byteMember3146(const json& object, const char* key)
{
    const auto found = object.find(key);
    // A missing member and an unusable value look the same to the caller; readConfig refuses the
    // document for either.
    if (found == object.end())
        return std::nullopt;
    const auto v = unsignedOf3146(*found, 0xFF);
    return v ? std::optional(static_cast<std::uint8_t>(*v)) : std::nullopt;
}

std::optional<LegacyDivider> wordFromJson3146(const json& document, const char* key)
{
    const auto found = document.find(key);
    if (found == document.end() || !found->is_object())
        return std::nullopt;
    LegacyDivider word;
    for (const WordField3146& field : kWordFields3146) {
        const auto member = found->find(field.key);
        // A word is taken complete or not at all: one missing or unusable field drops it, while
        // members with other names are ignored.
        if (member == found->end())
            return std::nullopt;
        const auto v = unsignedOf3146(*member, field.width == 4 ? 0xFFFFFFFFu : 0xFFu);
        if (!v)
            return std::nullopt;
        if (field.width == 4)
            word.setFraction(static_cast<std::uint32_t>(*v));
        else
            word.bytes[field.offset] = static_cast<std::uint8_t>(*v);
    }
    return word;
}

// The table id of a key as a string-to-int conversion reads it (white space, a sign, then digits up to the
// first other character), cut to 8 bits; none without digits or beyond the int range.
std::optional<std::uint8_t> tableIdOf3146(const std::string& key)
{
    std::size_t at = 0;
    while (at < key.size() && std::isspace(static_cast<unsigned char>(key[at])))
        ++at;
    bool negative = false;
    if (at < key.size() && (key[at] == '+' || key[at] == '-'))
        negative = key[at++] == '-';
    long long value = 0;
    bool digits = false;
    for (; at < key.size() && std::isdigit(static_cast<unsigned char>(key[at])); ++at) {
        digits = true;
        value = value * 10 + (key[at] - '0');
        // The limit is one above INT_MAX because the sign is applied later and -2147483648 is a
        // valid int. Stopping here also keeps a long run of digits from overflowing the sum.
        if (value > static_cast<long long>(INT_MAX) + 1)
            return std::nullopt;
    }
    if (!digits)
        return std::nullopt;
    if (negative)
        value = -value;
    // Refuses 2147483648 without a minus sign, which the looser limit in the loop let through.
    if (value > INT_MAX || value < INT_MIN)
        return std::nullopt;
    // The cut wraps: "-1" becomes 255 and "257" becomes 1, while " 12x" is simply 12.
    return static_cast<std::uint8_t>(static_cast<unsigned>(static_cast<int>(value)) & 0xFF);
}

std::optional<VcoTableEntry> entryFromJson3146(const json& element)
{
    if (!element.is_object())
        return std::nullopt;
    const auto frequency = element.find("frequency");
    // A frequency that is no finite number has no place in a table searched by frequency.
    if (frequency == element.end() || !frequency->is_number() || !std::isfinite(frequency->get<double>()))
        return std::nullopt;
    const auto vco = byteMember3146(element, "vcoIndex");
    const auto cap = byteMember3146(element, "capIndex");
    if (!vco || !cap)
        return std::nullopt;
    return VcoTableEntry{frequency->get<double>(), *vco, *cap};
}

std::optional<Synthesizer3146::TableMap> tablesFromJson3146(const json& document)
{
    Synthesizer3146::TableMap tables;
    const auto found = document.find("vcoTables");
    // No tables is a valid state and gives an empty map; nullopt is kept for malformed input,
    // which makes readConfig refuse the document.
    if (found == document.end() || found->is_null())
        return tables;
    if (!found->is_object())
        return std::nullopt;
    for (const auto& [key, value] : found->items()) {
        const auto id = tableIdOf3146(key);
        if (!id)
            return std::nullopt;
        std::vector<VcoTableEntry> entries;
        auto take = [&entries](const json& element) {
            const auto entry = entryFromJson3146(element);
            if (entry)
                entries.push_back(*entry);
            return entry.has_value();
        };
        // An array or object offers each of its values as an entry, and member names inside an
        // object play no part. Null leaves the list empty, which is how writeConfig stores a table
        // without entries. Any other value goes to take() and is refused there, since an entry
        // must be an object.
        if (value.is_array() || value.is_object()) {
            for (const json& element : value)
                if (!take(element))
                    return std::nullopt;
        } else if (!value.is_null() && !take(value)) {
            return std::nullopt;
        }
        // Keys that cut to the same id replace each other. The JSON object iterates in string
        // order, so of "1" and "257" the entries of "257" remain.
        tables[*id] = std::move(entries);
    }
    return tables;
}

} // namespace

std::error_code Synthesizer3146::writeConfig(std::ostream& out) const
{
    json document = json::object();
    document["version"] = 1;
    document["rf"] = wordToJson3146(m_rf);
    document["lo"] = wordToJson3146(m_lo);
    if (m_tables.empty()) {
        document["vcoTables"] = nullptr;
    } else {
        json tables = json::object();
        for (const auto& [id, entries] : m_tables) {
            // The list starts as null and the first push_back turns it into an array, so a table
            // without entries is written as null and its id survives the round trip.
            json list = nullptr;
            for (const VcoTableEntry& e : entries)
                list.push_back(json{{"frequency", e.frequency},
                                    {"vcoIndex", std::uint32_t(e.vcoIndex)},
                                    {"capIndex", std::uint32_t(e.capIndex)}});
            tables[std::to_string(id)] = std::move(list);
        }
        document["vcoTables"] = std::move(tables);
    }
    document["vcoCalibration"] = m_calibrationMode;
    document["vcoIndex"] = std::uint32_t(m_forcedVcoIndex);
    document["refIndex"] = std::uint32_t(m_settings.refIndex);
    document["ifIndex"] = std::uint32_t(m_settings.ifIndex);
    document["sampleRateIndex"] = std::uint32_t(m_settings.sampleRateIndex);
    // The document is encoded in memory first, so the stream receives it in a single write.
    const std::vector<std::uint8_t> bytes = json::to_bson(document);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A stream that had already failed before the call is reported here as well.
    return out.good() ? std::error_code{} : std::make_error_code(std::errc::io_error);
}

std::error_code Synthesizer3146::readConfig(std::istream& in)
{
    if (!in)
        return std::make_error_code(std::errc::io_error);
    // Reads to the end of the stream, so nothing else can follow the configuration in it.
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad())
        return std::make_error_code(std::errc::io_error);
    json document;
    try {
        // The first flag is strict parsing, which refuses bytes left over after the document; the
        // second makes errors arrive as exceptions for the handler below.
        document = json::from_bson(bytes, true, true);
    } catch (const json::exception&) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    if (!document.is_object())
        return std::make_error_code(std::errc::invalid_argument);
    const auto version = document.find("version");
    // JSON numbers compare by value, so a version stored as 1.0 passes, while true or "1" does
    // not.
    if (version == document.end() || *version != json(1))
        return std::make_error_code(std::errc::not_supported);

    // Everything is parsed into locals up to the joint check below, so a refused document leaves
    // the synthesizer as it was.
    const auto rf = wordFromJson3146(document, "rf");
    const auto lo = wordFromJson3146(document, "lo");
    auto tables = tablesFromJson3146(document);
    // This member must be a real boolean; a 0 or 1 is refused, although the byte members accept
    // booleans as numbers.
    const auto calibration = document.find("vcoCalibration");
    const auto forced = byteMember3146(document, "vcoIndex");
    const auto refIndex = byteMember3146(document, "refIndex");
    const auto ifIndex = byteMember3146(document, "ifIndex");
    const auto sampleRateIndex = byteMember3146(document, "sampleRateIndex");
    if (!rf || !lo || !tables || calibration == document.end() || !calibration->is_boolean() || !forced ||
        !refIndex || !ifIndex || !sampleRateIndex)
        return std::make_error_code(std::errc::invalid_argument);

    // Restoring both words matters beyond display: the next synthesizeSource compares against them
    // and may carry over the restored LO divider.
    m_rf = *rf;
    m_lo = *lo;
    m_tables = std::move(*tables);
    // lookup reads the derived codes and not m_tables, so they have to follow the tables just
    // moved in.
    rebuildCodeTables();
    // Set directly and not through setCalibrationMode, which would clear the tables just loaded
    // and reset the forced VCO index.
    m_calibrationMode = calibration->get<bool>();
    m_forcedVcoIndex = *forced;
    m_settings = {*refIndex, *ifIndex, *sampleRateIndex};
    return {};
}

} // namespace sdk
