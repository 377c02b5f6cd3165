/*
 * Keeps the VCO tables of a synthesizer, loads and stores them as instrument memory blocks, JSON
 * or BSON, and finds divider settings for the frequencies of a sweep. synthesize() rounds each
 * frequency to the resolution grid and calls search(), which tries centres around it; attempt()
 * looks there for a source divider and then for an LO divider that goes with it. Each pair found
 * becomes one record of the result. The search window is set on the synthesizer before each
 * attempt, so searches on one object have to run one after another.
 */
#include <sdk/devicespec.h>
#include <sdk/errorcategories.h>
#include <sdk/legacydivider.h>
#include <sdk/ravuvisynthesizer.h>
#include <sdk/utils/numeric.h>
#include <sdk/vcosynthesizerbase.h>
#include <sdk/vcotableblock.h>
#include <sdk/vnabinarymemory.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <iostream>
#include <iterator>
#include <stdexcept>

namespace sdk {

namespace {

// A point of the document: an object with numbers under "f" and "code".
std::optional<VcoPoint> pointFromJson(const nlohmann::json& element)
{
    if (!element.is_object())
        return std::nullopt;
    const auto f = element.find("f");
    const auto code = element.find("code");
    if (f == element.end() || code == element.end() || !f->is_number() || !code->is_number())
        return std::nullopt;
    return VcoPoint{f->get<double>(), code->get<double>()};
}

} // namespace

// Null gives an empty table, while nullopt stands for malformed input. An object is walked by its
// values just like an array, so a lone point has to be wrapped in an array: the values of {"f": 1,
// "code": 2} are numbers, not points, and give nullopt. One bad element rejects the whole table.
std::optional<std::vector<VcoPoint>> vcoTableFromJson(const nlohmann::json& value)
{
    std::vector<VcoPoint> table;
    if (value.is_null())
        return table;
    if (value.is_array() || value.is_object()) {
        for (const auto& element : value) {
            const auto point = pointFromJson(element);
            if (!point)
                return std::nullopt;
            table.push_back(*point);
        }
        return table;
    }
    const auto point = pointFromJson(value); // a string, number or boolean: one element, never a point
    if (!point)
        return std::nullopt;
    table.push_back(*point);
    return table;
}

nlohmann::json vcoTableToJson(const std::vector<VcoPoint>& table)
{
    // An empty table is written as null, which vcoTableFromJson() reads back as empty.
    if (table.empty())
        return nullptr;
    nlohmann::json array = nlohmann::json::array();
    for (const VcoPoint& p : table)
        array.push_back({{"f", p.f}, {"code", p.code}});
    return array;
}

asio::awaitable<std::expected<std::vector<VcoPoint>, std::error_code>> readVcoTable(IVnaBinaryMemory& memory,
                                                                                      std::uint16_t area)
{
    auto block = co_await readVcoTableBlock(memory, area, 0);
    if (!block)
        co_return std::unexpected(block.error());
    const double start = block->word1();
    const double stop = block->word2();
    const std::size_t n = block->values.size(); // 2..1000
    std::vector<VcoPoint> table(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Spreads the points evenly from start to stop, both included, and scales by 1e6. With
        // start 3000, stop 4000 and 5 values the step is 250, so point 1 lies at 3.25e9. The
        // division needs at least two values.
        table[i].f = (start + (stop - start) / static_cast<double>(n - 1) * static_cast<double>(i)) * 1e6;
        // The block stores codes in tenths: 1234 becomes 123.4.
        table[i].code = block->values[i] / 10.0;
    }
    co_return table;
}

// Without a spec this is 0, which synthesize() rejects.
template <typename Divider> double VcoSynthesizerBase<Divider>::resolution() const
{
    return m_spec ? m_spec->frequencyTolerance : 0.0;
}

// Reads area 0, then 1, then 3 on four-port devices, and stops at the first error. Tables read
// before the error stay replaced, so afterwards new and old ones can stand side by side.
template <typename Divider>
asio::awaitable<std::error_code> VcoSynthesizerBase<Divider>::readTables(IVnaBinaryMemory* memory)
{
    if (!memory)
        co_return makeGeneralErrorCode(6);
    std::error_code result;
    auto lo = co_await readVcoTable(*memory, 0);
    if (lo) {
        vcoTableLo = std::move(*lo);
        auto rf1 = co_await readVcoTable(*memory, 1);
        if (rf1) {
            vcoTableRf1 = std::move(*rf1);
            if (m_spec && m_spec->portCount == 4) {
                auto rf2 = co_await readVcoTable(*memory, 3);
                if (rf2)
                    vcoTableRf2 = std::move(*rf2);
                else
                    result = rf2.error();
            }
        } else {
            result = rf1.error();
        }
    } else {
        result = lo.error();
    }
    co_return result;
}

template <typename Divider> void VcoSynthesizerBase<Divider>::toJson(nlohmann::json& document) const
{
    document["vcoTableLO"] = vcoTableToJson(vcoTableLo);
    document["vcoTableRF1"] = vcoTableToJson(vcoTableRf1);
    // The key is erased, not written as null, so a document that is reused does not keep an
    // earlier RF2 table.
    if (!vcoTableRf2.empty())
        document["vcoTableRF2"] = vcoTableToJson(vcoTableRf2);
    else
        document.erase("vcoTableRF2");
}

// Parses all the tables before it stores the first, so a malformed one leaves the three members
// unchanged. A document that is not an object is accepted and changes nothing.
template <typename Divider> std::error_code VcoSynthesizerBase<Divider>::fromJson(const nlohmann::json& document)
{
    if (!document.is_object())
        return {};
    std::vector<VcoPoint>* tables[] = {&vcoTableLo, &vcoTableRf1, &vcoTableRf2};
    const char* keys[] = {"vcoTableLO", "vcoTableRF1", "vcoTableRF2"};
    // An unset optional means the key was absent and the current table stays; an empty vector
    // means the document clears it.
    std::optional<std::vector<VcoPoint>> read[3];
    for (int i = 0; i < 3; ++i) {
        const auto found = document.find(keys[i]);
        if (found == document.end())
            continue;
        read[i] = vcoTableFromJson(*found);
        if (!read[i])
            return std::make_error_code(std::errc::invalid_argument);
    }
    for (int i = 0; i < 3; ++i)
        if (read[i])
            *tables[i] = std::move(*read[i]);
    return {};
}

template <typename Divider> std::error_code VcoSynthesizerBase<Divider>::writeConfig(std::ostream& out) const
{
    nlohmann::json document = nlohmann::json::object();
    toJson(document);
    const std::vector<std::uint8_t> bytes = nlohmann::json::to_bson(document);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return out.good() ? std::error_code{} : std::make_error_code(std::errc::io_error);
}

template <typename Divider> std::error_code VcoSynthesizerBase<Divider>::readConfig(std::istream& in)
{
    if (!in)
        return std::make_error_code(std::errc::io_error);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad())
        return std::make_error_code(std::errc::io_error);
    nlohmann::json document;
    try {
        // The two flags demand that the whole input is consumed and that parse errors throw, which
        // the handler below relies on.
        document = nlohmann::json::from_bson(bytes, true, true);
    } catch (const nlohmann::json::exception& error) {
        std::cerr << "Error parsing BSON: " << error.what() << '\n';
        return std::make_error_code(std::errc::invalid_argument);
    }
    if (auto error = fromJson(document))
        return error;
    // Reached only after fromJson() has succeeded, so a rejected file does not announce a change.
    tablesChanged();
    return {};
}

namespace {

// Has room for exactly one source and one LO divider.
template <typename Divider> using Record = typename FixedDividers<2 * sizeof(Divider)>::Record;

// Copies both dividers byte by byte, source first. Divider therefore has to be trivially copyable,
// and whoever reads a record depends on this order.
template <typename Divider> Record<Divider> recordOf(const Divider& source, const Divider& lo)
{
    Record<Divider> record{};
    std::memcpy(record.data(), &source, sizeof(Divider));
    std::memcpy(record.data() + sizeof(Divider), &lo, sizeof(Divider));
    return record;
}

// One attempt at centre x with a window below and above.
template <typename Divider>
std::optional<Record<Divider>> attempt(const VcoSynthesizerBase<Divider>& s, double x, double below, double above)
{
    // Without room on either side no attempt is made; if only one side has room, a negative other
    // side counts as 0.
    if (below <= 0 && above <= 0)
        return std::nullopt;
    s.setSearchWindow(std::max(below, 0.0), std::max(above, 0.0));
    // One regular source is tried first, then up to ten alternates. A source without a matching LO
    // divider leads to the next try instead of ending the attempt.
    for (int a = 0; a <= 10; ++a) {
        const std::optional<Divider> source = a == 0 ? s.synthesizeSource(x) : s.synthesizeSourceAlternate(x);
        if (!source)
            continue;
        // The LO is matched to the frequency that the source word really gives, with x as the
        // target.
        const std::optional<Divider> lo = s.synthesizeLo(s.wordFrequency(*source), x);
        if (lo)
            return recordOf(*source, *lo);
    }
    return std::nullopt;
}

// The search around f within [f - lo, f + hi], on the grid r: the centre first, then alternately one step
// further below and above. A side ends at its limit: a try whose window would lie wholly beyond the margin
// towards a neighbour is not made, so that a point never takes a word nearer to its neighbour than half
// their distance.
template <typename Divider>
std::optional<Record<Divider>> search(const VcoSynthesizerBase<Divider>& s, double f, double lo, double hi,
                                      double r)
{
    // Example with r = 10, f = 1000 and margins of 25: the first attempt covers 990..1010. Then
    // follow the windows 980..990, 1010..1020, 970..980 and 1020..1030, and the next centres, 970
    // and 1030, lie beyond the limits 975 and 1025. The limit applies to the centre, so the last
    // window may reach past it by up to one step.
    const double lowLimit = f - lo;
    const double highLimit = f + hi;
    const double low = std::max(lowLimit, f - r);
    const double high = std::min(highLimit, f + r);
    if (auto found = attempt(s, f, f - low, high - f))
        return found;
    bool lowDone = false;
    bool highDone = false;
    // Both centres move outwards by r in each round, so the loop ends only because synthesize()
    // has made sure that r is positive.
    for (long k = 1; !(lowDone && highDone); ++k) {
        const double lowCentre = low - static_cast<double>(k - 1) * r;
        if (!lowDone && lowCentre < lowLimit)
            lowDone = true;
        if (!lowDone) {
            if (auto found = attempt(s, lowCentre, r, 0.0))
                return found;
        }
        const double highCentre = high + static_cast<double>(k - 1) * r;
        if (!highDone && highCentre > highLimit)
            highDone = true;
        if (!highDone) {
            if (auto found = attempt(s, highCentre, 0.0, r))
                return found;
        }
    }
    return std::nullopt;
}

} // namespace

template <typename Divider>
std::unique_ptr<IDividers> VcoSynthesizerBase<Divider>::synthesize(const std::vector<double>& frequencies, bool) const
{
    if (frequencies.empty())
        return nullptr;
    const double r = resolution();
    // A resolution of 0 would keep search() at the same centre forever. Written as !(r > 0), the
    // test catches NaN as well.
    if (!(r > 0) || !std::isfinite(r))
        throw std::invalid_argument("Invalid frequency resolution of the synthesizer");
    for (double f : frequencies)
        if (!std::isfinite(f))
            throw std::invalid_argument("Invalid input: a frequency that is not finite");
    requireSynthesizable(frequencies, positiveFrequencies());
    std::vector<double> f(frequencies.size());
    for (std::size_t i = 0; i < f.size(); ++i)
        f[i] = utils::roundBy(frequencies[i], r);
    const std::size_t n = f.size();
    // No point may move further than 1000 grid steps from its frequency, even without a close
    // neighbour.
    const double w = 1000.0 * r;
    std::vector<Record<Divider>> records(n, Record<Divider>{});
    std::vector<bool> valid(n, true);
    // With both ends less than one step apart the sweep counts as a single frequency: one search
    // serves all points, and its failure throws because no other record could stand in.
    if (std::abs(f.front() - f.back()) < r) {
        const auto found = search(*this, f.front(), w, w, r);
        if (!found)
            throw std::runtime_error("Failed to synthesize port for small range");
        std::fill(records.begin(), records.end(), *found);
        return std::make_unique<FixedDividers<2 * sizeof(Divider)>>(std::move(records), bandCodeFunction());
    }
    // The direction is read from the two ends alone, so the margins below assume that the
    // frequencies run one way.
    const bool descending = f.front() > f.back();
    for (std::size_t j = 0; j < n; ++j) {
        // Neighbour margins: half the distance to the nearest distinct frequency on each side, at most w.
        std::size_t first = j;
        // Points that were rounded to the same frequency are stepped over, since a neighbour at
        // distance 0 would leave no margin. With r = 1 and 100, 110, 110, 150, both points at 110
        // get 5 towards 100 and 20 towards 150.
        while (first > 0 && std::abs(f[first - 1] - f[j]) < r / 2)
            --first;
        std::size_t last = j;
        while (last + 1 < n && std::abs(f[last + 1] - f[j]) < r / 2)
            ++last;
        const double before = first > 0 ? std::min(w, std::abs(f[j] - f[first - 1]) / 2) : w;
        const double after = last + 1 < n ? std::min(w, std::abs(f[j] - f[last + 1]) / 2) : w;
        // In a descending sweep the previous point is the higher one, so the two margins change
        // sides.
        const double below = descending ? after : before;
        const double above = descending ? before : after;
        // A failed search is only marked here; the loop below gives the point a record from a
        // neighbour.
        if (auto found = search(*this, f[j], below, above, r))
            records[j] = *found;
        else
            valid[j] = false;
    }
    // Failed points take the record of the nearest good-or-filled neighbour, below first.
    for (std::size_t i = 0; i < n && n > 1; ++i) {
        if (valid[i])
            continue;
        // Going upwards, record i - 1 is already final, so a row of failed points repeats the last
        // good record: if 1 and 2 fail after a good 0, both get record 0. Point 0 has nothing
        // before it and copies record 1.
        records[i] = i > 0 ? records[i - 1] : records[1];
    }
    return std::make_unique<FixedDividers<2 * sizeof(Divider)>>(std::move(records), bandCodeFunction());
}

// The member definitions are visible only in this source file, so each divider type needs its
// explicit instantiation here; without it, other users of the class would fail to link.
template class VcoSynthesizerBase<RavuviDivider>;
template class VcoSynthesizerBase<LegacyDivider>;

} // namespace sdk
