// The multiport power module's configuration document: one BSON document of every configuration member
// under its own name, keys in ascending byte order. The reader checks the whole document into a temporary
// and replaces the module's configuration only when all of it was read. One writer and one reader serve
// every port count: they see the configuration through its members by reference.
#include <sdk/powermodule.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <iostream>
#include <iterator>
#include <limits>
#include <span>
#include <type_traits>

namespace sdk {

namespace {

using Json = nlohmann::json;

// An empty list is written as null, which documentComplexList reads back as empty. Each value
// becomes a [real, imaginary] pair.
Json complexList(const std::vector<std::complex<double>>& values)
{
    if (values.empty())
        return nullptr;
    Json out = Json::array();
    for (const auto& v : values)
        out.push_back(Json::array({v.real(), v.imag()}));
    return out;
}

// An empty row is written as an empty array, not dropped, so the row index keeps its meaning as
// step or calibration entry after reading.
Json rowsOf(const std::vector<std::vector<double>>& rows)
{
    Json out = Json::array();
    for (const auto& row : rows)
        out.push_back(row);
    return out;
}

// Writes one port under the key names that readPortDocument requires. A key added or renamed on
// one side must change on the other as well, because the reader refuses a port that lacks a key.
// The order of the assignments does not matter, since the JSON object sorts its keys.
Json portDocument(const PowerModulePortData& p)
{
    Json o = Json::object();
    o["powerValid"] = p.powerValid;
    o["powerCalTemper"] = p.powerCalTemper;
    o["termCalTemper"] = p.termCalTemper;
    o["termValid"] = p.termValid;
    o["stepPower"] = rowsOf(p.stepPower);
    o["P1"] = rowsOf(p.P1);
    o["P2"] = rowsOf(p.P2);
    o["P3"] = rowsOf(p.P3);
    o["x01"] = p.x01;
    o["x02"] = p.x02;
    o["x1"] = p.x1;
    o["x2"] = p.x2;
    o["er"] = complexList(p.er);
    o["ed"] = complexList(p.ed);
    o["es"] = complexList(p.es);
    o["et"] = complexList(p.et);
    o["corRValid"] = p.corRValid;
    o["corR"] = p.corR.empty() ? Json::array() : Json(p.corR);
    o["rSens"] = complexList(p.rSens);
    o["tSens"] = complexList(p.tSens);
    return o;
}

// Unlike complexList, this writes an empty list as an empty array, because documentNumbers accepts
// no null.
Json numberList(const std::vector<double>& values)
{
    return values.empty() ? Json::array() : Json(values);
}

// The document's value kinds. Integers take any number and booleans (a fraction truncated toward zero);
// doubles take numbers only; flags booleans only; lists arrays only.
bool documentInteger(const Json& j, std::int64_t& out)
{
    // Booleans are handled first, since the library does not count them as numbers; they become 1
    // or 0.
    if (j.is_boolean()) {
        out = j.get<bool>() ? 1 : 0;
        return true;
    }
    if (j.is_number_unsigned()) {
        out = static_cast<std::int64_t>(j.get<std::uint64_t>());
        return true;
    }
    if (j.is_number_integer()) {
        out = j.get<std::int64_t>();
        return true;
    }
    if (j.is_number_float()) {
        const double v = j.get<double>();
        // The bound lies just below 2^63, about 9.223e18, so the conversion to a 64-bit integer
        // stays defined. NaN and infinity are refused, and -2.7 becomes -2.
        if (!std::isfinite(v) || std::abs(v) > 9.2e18)
            return false;
        out = static_cast<std::int64_t>(std::trunc(v));
        return true;
    }
    return false;
}

// Serves the narrower members through the 64-bit overload, which is the better match for the inner
// call, so the template does not call itself. A value of 65537 read into a 16-bit member becomes
// 1. On failure out keeps its value.
template <typename T> bool documentInteger(const Json& j, T& out)
{
    std::int64_t v = 0;
    if (!documentInteger(j, v))
        return false;
    out = static_cast<T>(v); // 16-bit members keep the low 16 bits
    return true;
}

bool documentDouble(const Json& j, double& out)
{
    if (!j.is_number())
        return false;
    out = j.get<double>();
    return true;
}

// A 0 or 1 in place of a boolean is refused, although documentInteger takes a boolean as a number.
bool documentFlag(const Json& j, bool& out)
{
    if (!j.is_boolean())
        return false;
    out = j.get<bool>();
    return true;
}

// Replaces the content of out. A wrong element stops the reading with the earlier ones already
// stored, so on false the list must be dropped; readConfiguration does this by discarding its
// copy.
bool documentNumbers(const Json& j, std::vector<double>& out)
{
    if (!j.is_array())
        return false;
    out.clear();
    out.reserve(j.size());
    for (const auto& v : j) {
        double d = 0.0;
        if (!documentDouble(v, d))
            return false;
        out.push_back(d);
    }
    return true;
}

bool documentRows(const Json& j, std::vector<std::vector<double>>& out)
{
    if (!j.is_array())
        return false;
    // Sets the row count from the document and discards earlier rows. Rows may differ in length,
    // which the power module's lookups allow for by checking each index or the row size.
    out.assign(j.size(), {});
    for (std::size_t i = 0; i < j.size(); ++i) {
        if (!documentNumbers(j[i], out[i]))
            return false;
    }
    return true;
}

bool documentComplex(const Json& j, std::complex<double>& out)
{
    double re = 0.0;
    double im = 0.0;
    // Elements after the second are ignored, and out is written only when both parts were read.
    if (!j.is_array() || j.size() < 2 || !documentDouble(j[0], re) || !documentDouble(j[1], im))
        return false;
    out = {re, im};
    return true;
}

bool documentComplexList(const Json& j, std::vector<std::complex<double>>& out)
{
    out.clear();
    // Null is the writer's form of an empty list. A missing key looks the same through member, but
    // readPortDocument checks that its keys exist before it gets here.
    if (j.is_null())
        return true;
    if (!j.is_array())
        return false;
    out.resize(j.size());
    for (std::size_t i = 0; i < j.size(); ++i) {
        if (!documentComplex(j[i], out[i]))
            return false;
    }
    return true;
}

bool documentPair(const Json& j, std::array<double, 2>& out)
{
    // The parts are stored one after the other, so a failure in the second leaves the first
    // already replaced.
    return j.is_array() && j.size() >= 2 && documentDouble(j[0], out[0]) && documentDouble(j[1], out[1]);
}

// The member under a key, or null when the key is missing.
const Json& member(const Json& object, const char* key)
{
    // A shared null value lets the function return a reference in either case. Indexing a const
    // JSON object with a missing key is not allowed, so lookups go through here unless the key is
    // known to exist. Most readers refuse null, which turns a missing key into an error.
    static const Json missing;
    const auto it = object.find(key);
    return it == object.end() ? missing : *it;
}

// Reads one port, whose keys must all be present; extra keys are ignored. On false p may be partly
// filled, and the caller drops it.
bool readPortDocument(const Json& o, PowerModulePortData& p)
{
    static constexpr const char* kKeys[] = {"powerValid",
                                            "powerCalTemper",
                                            "termCalTemper",
                                            "termValid",
                                            "stepPower",
                                            "P1",
                                            "P2",
                                            "P3",
                                            "x01",
                                            "x02",
                                            "x1",
                                            "x2",
                                            "er",
                                            "ed",
                                            "es",
                                            "et",
                                            "corRValid",
                                            "corR",
                                            "rSens",
                                            "tSens"};
    if (!o.is_object())
        return false;
    // The presence check comes first because the lookups below use the const index operator, which
    // requires an existing key.
    for (const char* key : kKeys) {
        if (!o.contains(key))
            return false;
    }
    // The rows come from the document as they stand; its counts build nothing (a count is no size to trust).
    p = PowerModulePortData{};
    // The chain stops at the first value of the wrong kind. The row and list lengths are not
    // compared with numSteps, numDAC or the frequency plans; the lookups in the power module check
    // their indexes or sizes instead.
    return documentFlag(o["powerValid"], p.powerValid) &&
           documentInteger(o["powerCalTemper"], p.powerCalTemper) &&
           documentInteger(o["termCalTemper"], p.termCalTemper) &&
           documentFlag(o["termValid"], p.termValid) && documentRows(o["stepPower"], p.stepPower) &&
           documentRows(o["P1"], p.P1) && documentRows(o["P2"], p.P2) && documentRows(o["P3"], p.P3) &&
           documentInteger(o["x01"], p.x01) && documentInteger(o["x02"], p.x02) &&
           documentInteger(o["x1"], p.x1) && documentInteger(o["x2"], p.x2) &&
           documentComplexList(o["er"], p.er) && documentComplexList(o["ed"], p.ed) &&
           documentComplexList(o["es"], p.es) && documentComplexList(o["et"], p.et) &&
           documentFlag(o["corRValid"], p.corRValid) && documentNumbers(o["corR"], p.corR) &&
           documentComplexList(o["rSens"], p.rSens) && documentComplexList(o["tSens"], p.tSens);
}

// Gives one message form and one error code for a member that is missing or of the wrong kind;
// what names the member or group for the log.
std::error_code invalidDocument(const char* what)
{
    std::cerr << "Error: Invalid configuration: " << what << std::endl;
    return std::make_error_code(std::errc::invalid_argument);
}

// The members of a configuration of any port count, by reference: read-only for the writer, writable for
// the reader. The IF-switch table, the one member whose size is the port count's, is a span.
template <bool Writable> struct Members
{
    // The fields are references, so a Members value is valid only while the configuration it was
    // made from exists. With Writable false they are const, and the compiler stops the writer from
    // changing the module.
    template <typename T> using Ref = std::conditional_t<Writable, T&, const T&>;
    using Complex = std::conditional_t<Writable, std::complex<double>, const std::complex<double>>;

    Ref<std::vector<double>> powerFreqPlan;
    Ref<std::vector<double>> termFreqPlan;
    Ref<std::vector<std::int32_t>> DACSteps;
    Ref<std::vector<PowerModulePortData>> ports;
    Ref<std::optional<std::int32_t>> freqAdjust;
    Ref<std::int32_t> numSteps;
    Ref<std::int32_t> numDAC;
    Ref<std::int32_t> DACRef;
    Ref<double> maxFrequency;
    Ref<double> maxPower;
    Ref<std::int32_t> algorithmVersion;
    Ref<std::uint16_t> powerFreqPlanVer;
    Ref<std::uint16_t> termFreqPlanVer;
    Ref<std::uint16_t> termVersion;
    Ref<std::uint16_t> dynCorrCalTemper;
    Ref<std::uint16_t> ifswCalTemper;
    Ref<std::array<double, 2>> slope1V;
    Ref<std::array<double, 2>> slope10V;
    Ref<std::array<double, 2>> zero1V;
    Ref<std::array<double, 2>> zero10V;
    Ref<bool> validVolt;
    Ref<std::array<std::vector<double>, 7>> loP;
    Ref<std::vector<double>> loPFreqPlan;
    Ref<std::int32_t> loPVersion;
    Ref<std::uint32_t> termTableEnd;
    Ref<bool> validDynCorr;
    Ref<bool> validIfswCorr;
    // The span hides the table's size, which depends on the port count, so reader and writer need
    // no template parameter for it and take the length from the span.
    std::span<Complex> ifswCoeff;
};

template <bool Writable, typename Configuration> Members<Writable> membersOf(Configuration& c)
{
    // The values are matched to the fields of Members by position. Neighbours of the same type,
    // such as powerFreqPlan and termFreqPlan or slope1V and slope10V, would swap without a compile
    // error, so a new field must go in the same place in both lists.
    return {c.powerFreqPlan,    c.termFreqPlan,     c.DACSteps,        c.ports,         c.freqAdjust,
            c.numSteps,         c.numDAC,           c.DACRef,          c.maxFrequency,  c.maxPower,
            c.algorithmVersion, c.powerFreqPlanVer, c.termFreqPlanVer, c.termVersion,   c.dynCorrCalTemper,
            c.ifswCalTemper,    c.slope1V,          c.slope10V,        c.zero1V,        c.zero10V,
            c.validVolt,        c.loP,              c.loPFreqPlan,     c.loPVersion,    c.termTableEnd,
            c.validDynCorr,     c.validIfswCorr,    c.ifswCoeff};
}

// Builds the whole document in memory and writes it in one call. The keys have to match those that
// readDocument asks for, as a missing one is refused in nearly every case.
std::error_code writeDocument(const Members<false>& c, std::ostream& out)
{
    Json d = Json::object();
    // The reader refuses 2 and above, so raising this number means raising the reader's limit with
    // it.
    d["version"] = 1;
    d["powerFreqPlan"] = numberList(c.powerFreqPlan);
    d["termFreqPlan"] = numberList(c.termFreqPlan);
    d["DACSteps"] = c.DACSteps.empty() ? Json::array() : Json(c.DACSteps);
    // No ports is written as null. The reader takes null or an empty array as no ports, and
    // otherwise wants exactly one entry for each port of the module.
    if (c.ports.empty()) {
        d["ports"] = nullptr;
    } else {
        Json ports = Json::array();
        for (const auto& p : c.ports)
            ports.push_back(portDocument(p));
        d["ports"] = std::move(ports);
    }
    // Both keys are written even when no value is set, with 0 standing in; the reader looks at
    // value only when has_value is true.
    d["freqAdjust"] = Json{{"has_value", c.freqAdjust.has_value()}, {"value", c.freqAdjust.value_or(0)}};
    d["numSteps"] = c.numSteps;
    d["numDAC"] = c.numDAC;
    d["DACRef"] = c.DACRef;
    d["maxFrequency"] = c.maxFrequency;
    d["maxPower"] = c.maxPower;
    d["algorithmVersion"] = c.algorithmVersion;
    d["powerFreqPlanVer"] = c.powerFreqPlanVer;
    d["termFreqPlanVer"] = c.termFreqPlanVer;
    d["termVersion"] = c.termVersion;
    d["dynCorrCalTemper"] = c.dynCorrCalTemper;
    d["ifswCalTemper"] = c.ifswCalTemper;
    d["slope1V"] = c.slope1V;
    d["slope10V"] = c.slope10V;
    d["zero1V"] = c.zero1V;
    d["zero10V"] = c.zero10V;
    d["validVolt"] = c.validVolt;
    // Each list of the fixed-size array is written, empty ones as empty arrays, so that the
    // position in loP is kept.
    Json loP = Json::array();
    for (const auto& list : c.loP)
        loP.push_back(numberList(list));
    d["loP"] = std::move(loP);
    d["loPFreqPlan"] = numberList(c.loPFreqPlan);
    d["loPVersion"] = c.loPVersion;
    d["termTableEnd"] = c.termTableEnd;
    d["validDynCorr"] = c.validDynCorr;
    d["validIfswCorr"] = c.validIfswCorr;
    // Written as an array of pairs without the null form of complexList, because the reader wants
    // an array with at least as many entries as the table.
    Json ifsw = Json::array();
    for (const auto& v : c.ifswCoeff)
        ifsw.push_back(Json::array({v.real(), v.imag()}));
    d["ifswCoeff"] = std::move(ifsw);

    const std::vector<std::uint8_t> bytes = Json::to_bson(d);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out.good())
        return std::make_error_code(std::errc::io_error);
    return {};
}

// The BSON document of a stream.
std::error_code parseDocument(std::istream& in, Json& d)
{
    std::vector<std::uint8_t> bytes;
    // A stream that has already failed on entry is not read and is reported just below. The
    // iterators take raw bytes up to the end, without skipping whitespace as formatted input
    // would.
    if (!in.fail())
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.fail() || in.bad()) {
        std::cerr << "Error: Input stream failed" << std::endl;
        return std::make_error_code(std::errc::io_error);
    }
    // No data counts as an input error, while bytes that do not parse give invalid_argument, so a
    // caller can tell the two apart.
    if (bytes.empty()) {
        std::cerr << "Error: BSON data is empty" << std::endl;
        return std::make_error_code(std::errc::io_error);
    }
    try {
        // The first flag makes trailing bytes after the document an error; the second makes the
        // parser throw, which is turned into an error code here.
        d = Json::from_bson(bytes, true, true);
    } catch (const Json::exception& e) {
        std::cerr << "Error parsing BSON: " << e.what() << std::endl;
        return std::make_error_code(std::errc::invalid_argument);
    }
    return {};
}

// Reads the document's members into `c`, a copy of the configuration of a module of `portCount` ports.
std::error_code readDocument(const Json& d, const Members<true>& c, std::size_t portCount)
{
    // The version is checked before the other members, so a newer document is reported as such and
    // not as one with a faulty member.
    if (!d.is_object() || !d.contains("version") || !d["version"].is_number()) {
        std::cerr << "Error: Missing or invalid version in configuration" << std::endl;
        return std::make_error_code(std::errc::invalid_argument);
    }
    const double rawVersion = d["version"].get<double>();
    // The number is truncated and held within the int32 range before the cast, since a larger
    // double could not be converted. A version of 1.9 reads as 1 and 3e10 as the largest int32,
    // which is refused as newer.
    const auto version = static_cast<std::int32_t>(
        std::clamp(std::trunc(rawVersion), double(std::numeric_limits<std::int32_t>::min()),
                   double(std::numeric_limits<std::int32_t>::max())));
    if (version >= 2) {
        std::cerr << "Error: Configuration version " << version << " is newer than the supported version "
                  << 1 << std::endl;
        return std::make_error_code(std::errc::not_supported);
    }

    if (!documentNumbers(member(d, "powerFreqPlan"), c.powerFreqPlan))
        return invalidDocument("powerFreqPlan");
    if (!documentNumbers(member(d, "termFreqPlan"), c.termFreqPlan))
        return invalidDocument("termFreqPlan");
    const Json& steps = member(d, "DACSteps");
    if (!steps.is_array())
        return invalidDocument("DACSteps");
    // Sets the size and zeroes the old values, because the vector starts as a copy of the module's
    // present steps.
    c.DACSteps.assign(steps.size(), 0);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (!documentInteger(steps[i], c.DACSteps[i]))
            return invalidDocument("DACSteps");
    }
    std::int32_t numSteps = 0;
    std::int32_t numDAC = 0;
    if (!documentInteger(member(d, "numSteps"), numSteps) || !documentInteger(member(d, "numDAC"), numDAC))
        return invalidDocument("numSteps, numDAC");
    // Clears the ports copied from the module; without this the document's ports would be appended
    // to them.
    c.ports.clear();
    const Json& ports = member(d, "ports");
    if (!ports.is_null()) {
        // A document written for another port count is refused here, unless it has no ports.
        if (!ports.is_array() || (!ports.empty() && ports.size() != portCount))
            return invalidDocument("ports");
        for (const auto& o : ports) {
            PowerModulePortData p;
            if (!readPortDocument(o, p))
                return invalidDocument("ports");
            c.ports.push_back(std::move(p));
        }
    }
    const Json& adjust = member(d, "freqAdjust");
    bool hasAdjust = false;
    if (!adjust.is_object() || !documentFlag(member(adjust, "has_value"), hasAdjust))
        return invalidDocument("freqAdjust");
    // The copied value is removed first, so a document without an adjustment clears one that the
    // module had.
    c.freqAdjust.reset();
    if (hasAdjust) {
        std::int32_t value = 0;
        if (!documentInteger(member(adjust, "value"), value))
            return invalidDocument("freqAdjust");
        c.freqAdjust = value;
    }
    c.numSteps = numSteps;
    c.numDAC = numDAC;
    // These members are checked as a group and reported under one name. The four conditions on
    // 16-bit temperatures and versions keep the low bits of a larger number instead of refusing
    // it.
    if (!documentInteger(member(d, "DACRef"), c.DACRef) ||
        !documentDouble(member(d, "maxFrequency"), c.maxFrequency) ||
        !documentDouble(member(d, "maxPower"), c.maxPower) ||
        !documentInteger(member(d, "algorithmVersion"), c.algorithmVersion) ||
        !documentInteger(member(d, "powerFreqPlanVer"), c.powerFreqPlanVer) ||
        !documentInteger(member(d, "termFreqPlanVer"), c.termFreqPlanVer) ||
        !documentInteger(member(d, "termVersion"), c.termVersion) ||
        !documentInteger(member(d, "dynCorrCalTemper"), c.dynCorrCalTemper) ||
        !documentInteger(member(d, "ifswCalTemper"), c.ifswCalTemper))
        return invalidDocument("device values");
    if (!documentPair(member(d, "slope1V"), c.slope1V) || !documentPair(member(d, "slope10V"), c.slope10V) ||
        !documentPair(member(d, "zero1V"), c.zero1V) || !documentPair(member(d, "zero10V"), c.zero10V) ||
        !documentFlag(member(d, "validVolt"), c.validVolt))
        return invalidDocument("voltage calibration");
    const Json& loP = member(d, "loP");
    // At least as many lists as the array holds are needed; further ones are ignored.
    if (!loP.is_array() || loP.size() < c.loP.size())
        return invalidDocument("loP");
    for (std::size_t i = 0; i < c.loP.size(); ++i) {
        if (!documentNumbers(loP[i], c.loP[i]))
            return invalidDocument("loP");
    }
    if (!documentNumbers(member(d, "loPFreqPlan"), c.loPFreqPlan) ||
        !documentInteger(member(d, "loPVersion"), c.loPVersion) ||
        !documentInteger(member(d, "termTableEnd"), c.termTableEnd) ||
        !documentFlag(member(d, "validDynCorr"), c.validDynCorr) ||
        !documentFlag(member(d, "validIfswCorr"), c.validIfswCorr))
        return invalidDocument("LO power tables, flags");
    // Both spellings of the IF-switch key are read; the writer's own wins where both stand.
    const Json& ifsw = d.contains("ifswCoeff") ? d["ifswCoeff"] : member(d, "ifswCoef");
    // A table shorter than the module's is refused, so no coefficient keeps the value copied from
    // the old configuration; entries beyond it are ignored.
    if (!ifsw.is_array() || ifsw.size() < c.ifswCoeff.size())
        return invalidDocument("ifswCoeff");
    for (std::size_t i = 0; i < c.ifswCoeff.size(); ++i) {
        if (!documentComplex(ifsw[i], c.ifswCoeff[i]))
            return invalidDocument("ifswCoeff");
    }
    return {};
}

} // namespace

template <int N> std::error_code PowerModule<N>::writeConfiguration(std::ostream& out) const
{
    return writeDocument(membersOf<false>(m_config), out);
}

// Reads in three stages, each of which can fail without touching the module: parse the bytes, fill
// a copy, then replace the configuration.
template <int N> std::error_code PowerModule<N>::readConfiguration(std::istream& in)
{
    Json d;
    if (const std::error_code error = parseDocument(in, d))
        return error;
    // The document is read over a copy of the present configuration. Members the reader does not
    // set therefore keep their values, and a failure halfway discards only the copy.
    Configuration c = m_config;
    if (const std::error_code error = readDocument(d, membersOf<true>(c), static_cast<std::size_t>(N)))
        return error;
    m_config = std::move(c);
    // The caches still describe the old tables at this point, so they are rebuilt before the next
    // lookup.
    makeCalibrationCache();
    return {};
}

// The two methods are defined in this source file, so the class instantiations beside the other
// methods do not include them. Each port count therefore needs its own entry here, matching that
// list, or calls to these methods will not link.
#define DUD_POWER_MODULE_DOCUMENT(n)                                                                         \
    template std::error_code PowerModule<n>::writeConfiguration(std::ostream&) const;                        \
    template std::error_code PowerModule<n>::readConfiguration(std::istream&);

DUD_POWER_MODULE_DOCUMENT(2)
DUD_POWER_MODULE_DOCUMENT(4)
DUD_POWER_MODULE_DOCUMENT(6)
DUD_POWER_MODULE_DOCUMENT(8)
DUD_POWER_MODULE_DOCUMENT(10)
DUD_POWER_MODULE_DOCUMENT(12)
DUD_POWER_MODULE_DOCUMENT(14)
DUD_POWER_MODULE_DOCUMENT(16)

} // namespace sdk
