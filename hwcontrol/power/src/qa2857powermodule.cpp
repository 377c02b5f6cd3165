/*
 * Turns a requested frequency and power into a level step and a DAC code, and supplies the
 * reference scale and the error terms for one-path corrections. All of this is computed from two
 * lists, power records and terms by frequency, which are filled from the binary memory or from a
 * BSON document. A loader decodes a list completely before it replaces the old one. Queries
 * without usable data give neutral results instead of errors: default codes, a scale of 1, and
 * terms of 1, 0 and 0. The searches expect both lists in ascending order of frequency, and nothing
 * here sorts them.
 */
#include <sdk/devicespec.h>
#include <sdk/errorcategories.h>
#include <sdk/ivnaio.h>
#include <sdk/memoryblocks.h>
#include <sdk/onepathcorrections.h>
#include <sdk/qa2857powermodule.h>
#include <sdk/qa2857synthesizer.h>
#include <sdk/utils/crc.h>
#include <sdk/utils/numeric.h>
#include <sdk/vnabinarymemory.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <iterator>

namespace sdk {

namespace {

// Each entry is the DAC code belonging to the same column of a power record's rows. The codes must
// differ from each other, since solveDacCode divides by their differences.
constexpr std::array<int, 11> kQa2857DacLate = {450, 560, 710, 800, 890, 990, 1120, 1260, 1450, 2000, 2900};
constexpr std::array<int, 11> kQa2857DacEarly = {450, 500, 560, 630, 710, 800, 890, 990, 1120, 1260, 1450};
// Translates a row of a power record into the level step that is returned: row 1 gives 4, row 2
// gives 1.
constexpr std::array<std::int16_t, 8> kQa2857LevelSteps = {0, 4, 1, 5, 2, 6, 3, 7};

// Copies the bytes because fields may lie at unaligned offsets, such as the doubles from byte 5 of
// the header. The value is taken in the host's byte order, while qa2857Int always assembles
// little-endian.
template <typename T> T qa2857Read(const std::uint8_t* at)
{
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// The result is signed, so FF FF FF FF gives -1; readCalibration refuses negative sizes and
// counts.
std::int32_t qa2857Int(const std::uint8_t* at)
{
    return static_cast<std::int32_t>(std::uint32_t(at[0]) | (std::uint32_t(at[1]) << 8) |
                                     (std::uint32_t(at[2]) << 16) | (std::uint32_t(at[3]) << 24));
}

nlohmann::json qa2857Complex(std::complex<double> z)
{
    return nlohmann::json::array({z.real(), z.imag()});
}

// Throws unless it gets exactly two numbers; readConfiguration catches this and reports an invalid
// argument.
std::complex<double> qa2857ComplexOf(const nlohmann::json& pair)
{
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_number() || !pair[1].is_number())
        throw std::invalid_argument("complex");
    return {pair[0].get<double>(), pair[1].get<double>()};
}

} // namespace

// Either pointer may be null: without a spec the revision counts as 0, and without a synthesizer
// no offset bases are passed on.
QA2857PowerModule::QA2857PowerModule(const DeviceSpec* spec, QA2857Synthesizer* synthesizer)
    : m_spec(spec), m_synthesizer(synthesizer)
{}

const std::array<int, 11>& QA2857PowerModule::dacTable() const
{
    const std::int32_t revision = m_spec ? m_spec->hardwareRevision : 0;
    return revision == 3 || revision == 5 ? kQa2857DacLate : kQa2857DacEarly;
}

// Moves frequencies between 1.095 and 1.1 GHz to 1 Hz outside the nearer edge: 1.096 GHz becomes
// 1094999999 Hz and 1.098 GHz becomes 1100000001 Hz. Both power queries apply it before they look
// up records, so they use the same pair; the term lookups do not.
double QA2857PowerModule::nudgeFrequency(double f)
{
    if (f >= 1.0975e9 && f < 1.1e9)
        return 1100000001.0;
    if (f > 1.095e9 && f < 1.0975e9)
        return 1094999999.0;
    return f;
}

// Sets i to the upper record of the pair to interpolate between, so that i - 1 is valid too. With
// records at 1, 2, 3 and 4 GHz, 2.5 GHz gives 2. Frequencies outside the list get the first or
// last pair: 0.5 GHz gives 1 and 9 GHz gives 3. With fewer than two records it returns false and
// leaves i alone.
bool QA2857PowerModule::recordPair(double f, std::size_t& i) const
{
    const std::size_t n = m_powerCal.size();
    if (n < 2)
        return false;
    i = n - 1;
    for (std::size_t k = 1; k + 1 < n; ++k) {
        if (m_powerCal[k].frequency > f) {
            i = k;
            break;
        }
    }
    return true;
}

// Lays a parabola through three points of code and voltage, measured from the first point, and
// solves it for the wanted voltage. With codes 0, 100 and 200, voltages 1, 2 and 5 and a target of
// 2: w = 0.02, a2 = 0.0001 and a1 = 0, so d = 0.02 / 0.0002 = 100.
std::int32_t QA2857PowerModule::solveDacCode(std::array<double, 3> x, std::array<double, 3> p, double power)
{
    // The curve is fitted in voltage, not in dB: 0 gives 1 and 20 gives 10.
    const auto volts = [](double dbm) { return std::pow(10.0, dbm / 20.0); };
    const double v0 = volts(p[0]);
    const double t = volts(power) - v0;
    const double w = (volts(p[2]) - v0) / (x[2] - x[0]);
    const double a2 = (w - (volts(p[1]) - v0) / (x[1] - x[0])) / (x[2] - x[1]);
    const double a1 = w - a2 * (x[2] - x[0]);
    const double discriminant = 4 * a2 * t + a1 * a1;
    // Without a positive discriminant the straight line through the outer two points is used.
    const double d = discriminant > 0 ? (std::sqrt(discriminant) - a1) / (2 * a2) : t / w;
    const double code = x[0] + d;
    // Written as a negated comparison so that NaN also returns 0 here and never reaches the
    // integer cast.
    if (!(code >= 0.0))
        return 0;
    return static_cast<std::int32_t>(std::round(std::min(code, 4095.0)));
}

// Picks a row and three columns from the upper record, solves both records for the DAC code with
// them, then interpolates between the two codes by frequency. The port is ignored.
PowerCodes QA2857PowerModule::sourceCodes(int, double frequency, double power) const
{
    const double f = nudgeFrequency(frequency);
    std::size_t i = 0;
    if (!recordPair(f, i))
        return {};
    const QA2857PowerCalRecord& upper = m_powerCal[i];
    const QA2857PowerCalRecord& lower = m_powerCal[i - 1];
    // The row is the one whose column 5 lies nearest to the wanted power. The comparison is
    // strict, so a tie keeps the earlier row, and row 0 stays if none comes within 100.
    std::size_t row = 0;
    double best = std::min(100.0, std::fabs(upper.points[0][5] - power));
    for (std::size_t r = 1; r < 8; ++r) {
        if (std::fabs(upper.points[r][5] - power) < best) {
            best = std::fabs(upper.points[r][5] - power);
            row = r;
        }
    }
    // Column 0 is left out of the search and column 10 is moved back to 9, so that k - 1 and k + 1
    // both exist. When column 10 is nearest, columns 8, 9 and 10 are used.
    std::size_t k = 1;
    best = 100.0;
    for (std::size_t c = 1; c <= 10; ++c) {
        if (std::fabs(upper.points[row][c] - power) < best) {
            best = std::fabs(upper.points[row][c] - power);
            k = c;
        }
    }
    if (k == 10)
        k = 9;
    const auto& table = dacTable();
    const std::array<double, 3> codes = {double(table[k - 1]), double(table[k]), double(table[k + 1])};
    // Both records are solved with the same row and columns. Choosing them anew for the lower
    // record could blend codes that belong to different level steps.
    const auto codeOf = [&](const QA2857PowerCalRecord& record) {
        return solveDacCode(codes, {record.points[row][k - 1], record.points[row][k], record.points[row][k + 1]},
                            power);
    };
    const double f0 = std::round(double(lower.frequency));
    const double f1 = std::round(double(upper.frequency));
    // Outside the record range s falls below 0 or above 1 and the codes are extrapolated, hence
    // the clamp at the end. Codes 1000 and 1101 with s = 0.5 give 1050.5, cut to 1050.
    const double s = f1 != f0 ? (f - f0) / (f1 - f0) : 0.0;
    const double dac = std::trunc(std::lerp(double(codeOf(lower)), double(codeOf(upper)), s));
    return {kQa2857LevelSteps[row], static_cast<std::int16_t>(std::clamp(dac, 0.0, 4095.0))};
}

// Interpolates both levels in dB and turns their difference into a voltage ratio: a power of -10
// and a reference level of 10 give 1 / 10^(20 / 20) = 0.1. Outside the record range it
// extrapolates.
double QA2857PowerModule::referenceScale(int, double frequency) const
{
    const double f = nudgeFrequency(frequency);
    std::size_t i = 0;
    if (!recordPair(f, i))
        return 1.0;
    const QA2857PowerCalRecord& a = m_powerCal[i - 1];
    const QA2857PowerCalRecord& b = m_powerCal[i];
    const double span = double(b.frequency) - double(a.frequency);
    const double s = span != 0.0 ? (f - a.frequency) / span : 0.0;
    const double power = a.power + s * (b.power - a.power);
    const double ref = a.refLevel + s * (b.refLevel - a.refLevel);
    return 1.0 / std::pow(10.0, (ref - power) / 20.0);
}

// Must hold before interpolate is called, which uses one index for the frequencies and the terms
// and needs at least one entry.
bool QA2857PowerModule::termsValid() const
{
    const std::size_t n = m_termFrequencies.size();
    return n > 0 && m_er.size() == n && m_ed.size() == n && m_es.size() == n && m_et.size() == n;
}

// Accepts lists of any length; whether they match is decided by termsValid at each use.
void QA2857PowerModule::setTerms(std::vector<double> frequencies, std::vector<std::complex<double>> er,
                                 std::vector<std::complex<double>> ed, std::vector<std::complex<double>> es,
                                 std::vector<std::complex<double>> et)
{
    m_termFrequencies = std::move(frequencies);
    m_er = std::move(er);
    m_ed = std::move(ed);
    m_es = std::move(es);
    m_et = std::move(et);
}

// Outside the frequency range the first or last term is returned unchanged, unlike the power
// queries, which extrapolate. The frequencies must be ascending for the binary search.
std::complex<double> QA2857PowerModule::interpolate(const std::vector<std::complex<double>>& terms, double f) const
{
    const auto found = std::lower_bound(m_termFrequencies.begin(), m_termFrequencies.end(), f);
    if (found == m_termFrequencies.end())
        return terms.back();
    const auto i = static_cast<std::size_t>(std::distance(m_termFrequencies.begin(), found));
    // Testing i for 0 also protects the access to i - 1 below.
    if (std::fabs(*found - f) < 1e-13 || i == 0)
        return terms[i];
    const double f0 = m_termFrequencies[i - 1];
    const double f1 = m_termFrequencies[i];
    const double s = std::fabs(f1 - f0) < 1e-13 ? 0.0 : (f - f0) / (f1 - f0);
    return utils::complexInterpolate(s, terms[i - 1], terms[i]);
}

// The outputs are set to neutral values first, so a caller without valid terms still gets defined
// ones. The same terms serve every port number.
void QA2857PowerModule::portTerms(int, double f, std::complex<double>& er, std::complex<double>& ed,
                                  std::complex<double>& es) const
{
    er = 1.0;
    ed = 0.0;
    es = 0.0;
    if (!termsValid())
        return;
    er = interpolate(m_er, f);
    ed = interpolate(m_ed, f);
    es = interpolate(m_es, f);
}

void QA2857PowerModule::auxiliaryTerm(int, int, double f, std::complex<double>& out) const
{
    out = termsValid() ? interpolate(m_et, f) : std::complex<double>(1.0);
}

// Port 0 uses er and port 1 uses et, both times the reference scale; any other port gets plain 1
// without the scale.
std::complex<double> QA2857PowerModule::testFactor(int port, double f) const
{
    const double c = referenceScale(port, f);
    if (port == 0) {
        std::complex<double> er, ed, es;
        portTerms(0, f, er, ed, es);
        return c * er;
    }
    if (port == 1) {
        std::complex<double> et;
        auxiliaryTerm(0, 1, f, et);
        return c * et;
    }
    return 1.0;
}

PowerModuleCorrections QA2857PowerModule::portCorrections(const IStimulus& stimulus, bool apply) const
{
    return onePathCorrections(*this, stimulus, apply);
}

// Reads the header, checks its addresses, then reads header and blocks again as one region under a
// common CRC. Each block has a check of its own as well: one that fails it is skipped, the list
// already held stays, and the method still returns success.
asio::awaitable<std::error_code> QA2857PowerModule::readCalibration(IVnaBinaryMemory* memory)
{
    if (!memory)
        co_return makeGeneralErrorCode(2);
    std::array<std::uint8_t, kHeaderSize> header{};
    if (const auto error = co_await memory->read(kHeaderAddress, header, nullptr))
        co_return error;
    // Address and size of the terms block, then address and size of the power block.
    const std::int32_t termsAddress = qa2857Int(header.data() + 37);
    const std::int32_t termsSize = qa2857Int(header.data() + 41);
    const std::int32_t powerAddress = qa2857Int(header.data() + 45);
    const std::int32_t powerSize = qa2857Int(header.data() + 49);
    if (header[0] != 0x55 || termsAddress != kTermsAddress)
        co_return makeGeneralErrorCode(2);
    const std::int32_t revision = m_spec ? m_spec->hardwareRevision : 0;
    // This happens before the region is read and checked, so an error return further down leaves
    // the new offset bases set.
    if (m_synthesizer && revision >= 1 && revision <= 3) {
        m_synthesizer->setOffsetBases({qa2857Read<double>(header.data() + 5), qa2857Read<double>(header.data() + 13),
                                       qa2857Read<double>(header.data() + 21),
                                       qa2857Read<double>(header.data() + 29)});
    }
    // Both blocks lie in the region after the header, within the memory, and do not overlap.
    const std::int64_t memorySize = revision == 3 || revision == 5 ? 0x80000 : 0x40000;
    // The sums are done in 64 bits because two 32-bit header values could overflow. The terms
    // block must come first, so the end of the power block is also the end of the region.
    const std::int64_t regionEnd = std::int64_t(powerAddress) + powerSize;
    const std::int64_t termsEnd = std::int64_t(termsAddress) + termsSize;
    if (termsSize < 0 || powerSize < 0 || powerAddress < termsEnd || regionEnd > memorySize)
        co_return makeGeneralErrorCode(2);
    const auto region = co_await readCrcProtectedRegion(
        memory, MemoryRegion{kHeaderAddress, static_cast<std::uint32_t>(regionEnd - kHeaderAddress)}, nullptr);
    if (!region)
        co_return region.error();
    const std::uint8_t* base = region->data();
    const std::size_t regionSize = region->size();

    // A block whose count would pass the block (and its CRC) is refused like a failed check.
    const auto countFits = [](std::int64_t head, std::int64_t count, std::int64_t record, std::int64_t size) {
        // Room for the CRC is included: 36 + 4 bytes plus ten records allow a count of up to 10.
        // If the size is smaller than head and CRC, the quotient is zero or negative and no
        // positive count passes.
        return count > 0 && count <= (size - head - 4) / record;
    };
    // The region starts at the header, so memory addresses become offsets by subtracting the
    // header's address.
    const std::size_t powerAt = static_cast<std::size_t>(powerAddress) - kHeaderAddress;
    // The count occupies bytes 32 to 35, so the block must have at least 36 bytes before it is
    // read.
    if (powerSize > 35 && powerAt + static_cast<std::size_t>(powerSize) <= regionSize) {
        const std::uint8_t* block = base + powerAt;
        const std::int32_t count = qa2857Int(block + 32);
        if (countFits(36, count, kPowerRecordSize, powerSize) &&
            utils::crc::checkCrc32(block, static_cast<std::uint32_t>(36 + kPowerRecordSize * count))) {
            std::vector<QA2857PowerCalRecord> records(static_cast<std::size_t>(count));
            for (std::size_t r = 0; r < records.size(); ++r) {
                const std::uint8_t* at = block + 36 + kPowerRecordSize * r;
                // MHz in memory, Hz in the record. The 8 by 11 points follow at byte 12, row by
                // row: row 2, column 3 is at 12 + 4 * 25 = 112.
                records[r].frequency = qa2857Read<float>(at) * 1e6f;
                records[r].power = qa2857Read<float>(at + 4);
                records[r].refLevel = qa2857Read<float>(at + 8);
                for (std::size_t row = 0; row < 8; ++row)
                    for (std::size_t k = 0; k < 11; ++k)
                        records[r].points[row][k] = qa2857Read<float>(at + 12 + 4 * (row * 11 + k));
            }
            m_powerCal = std::move(records);
        }
    }
    const std::size_t termsAt = static_cast<std::size_t>(termsAddress) - kHeaderAddress;
    // Here the count ends at byte 81, hence the different minimum size.
    if (termsSize > 81 && termsAt + static_cast<std::size_t>(termsSize) <= regionSize) {
        const std::uint8_t* block = base + termsAt;
        const std::int32_t count = qa2857Int(block + 78);
        if (countFits(82, count, kTermsRecordSize, termsSize) &&
            utils::crc::checkCrc32(block, static_cast<std::uint32_t>(82 + kTermsRecordSize * count))) {
            std::vector<double> frequencies;
            std::vector<std::complex<double>> er, ed, es, et;
            for (std::int32_t r = 0; r < count; ++r) {
                const std::uint8_t* at = block + 82 + kTermsRecordSize * static_cast<std::size_t>(r);
                // Each term has 32 bytes, room for two complex values. Er, Ed and Es are taken
                // from the first, Et from the second, 16 bytes further on.
                const auto complexAt = [at](std::size_t offset) {
                    return std::complex<double>(qa2857Read<double>(at + offset), qa2857Read<double>(at + offset + 8));
                };
                frequencies.push_back(qa2857Read<double>(at) * 1e6);
                er.push_back(complexAt(8));
                ed.push_back(complexAt(40));
                es.push_back(complexAt(72));
                et.push_back(complexAt(104 + 16));
            }
            setTerms(std::move(frequencies), std::move(er), std::move(ed), std::move(es), std::move(et));
        }
    }
    co_return std::error_code{};
}

// Writes the two lists in the form that readConfiguration expects. Lists that do not match in
// length are written as an empty factoryCal array.
std::error_code QA2857PowerModule::writeConfiguration(std::ostream& out) const
{
    nlohmann::json document;
    document["version"] = 1u;
    document["factoryCal"] = nlohmann::json::array();
    for (std::size_t i = 0; i < m_termFrequencies.size() && termsValid(); ++i) {
        // Each term is a pair of complex values with the unused place filled by 1 or 0; Et sits in
        // the second place, where the reader looks for it. The JSON library makes an object of
        // such a list only if each inner pair starts with a string, so the number pairs stay
        // arrays.
        document["factoryCal"].push_back(
            {{"Frequency", m_termFrequencies[i]},
             {"Er", {qa2857Complex(m_er[i]), qa2857Complex(1.0)}},
             {"Ed", {qa2857Complex(m_ed[i]), qa2857Complex(0.0)}},
             {"Es", {qa2857Complex(m_es[i]), qa2857Complex(0.0)}},
             {"Et", {qa2857Complex(1.0), qa2857Complex(m_et[i])}}});
    }
    document["powerCal"] = nlohmann::json::array();
    for (const QA2857PowerCalRecord& record : m_powerCal) {
        nlohmann::json points = nlohmann::json::array();
        for (const auto& row : record.points)
            points.push_back(row);
        document["powerCal"].push_back({{"Frequency", record.frequency},
                                        {"Power", record.power},
                                        {"RefLevel", record.refLevel},
                                        {"Points", points}});
    }
    const std::vector<std::uint8_t> bytes = nlohmann::json::to_bson(document);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return out.good() ? std::error_code{} : std::make_error_code(std::errc::io_error);
}

std::error_code QA2857PowerModule::readConfiguration(std::istream& in)
{
    // Stream buffer iterators are needed for binary data, since formatted ones would skip bytes
    // that look like white space.
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (bytes.empty()) {
        std::cerr << "Error: BSON data is empty" << std::endl;
        return std::make_error_code(std::errc::invalid_argument);
    }
    // Parse errors, missing keys, wrong types and the exceptions thrown below all end in the one
    // handler, which reports an invalid argument.
    try {
        const nlohmann::json document = nlohmann::json::from_bson(bytes);
        const auto version = document.find("version");
        // Compared as a number, so both an integer 1 and a floating-point 1.0 are accepted.
        if (version == document.end() || !version->is_number() || version->get<double>() != 1.0) {
            std::cerr << "Error: Missing or invalid version in configuration" << std::endl;
            return std::make_error_code(std::errc::invalid_argument);
        }
        // Read into new lists: the module changes only when the whole document is read.
        std::vector<double> frequencies;
        std::vector<std::complex<double>> er, ed, es, et;
        for (const auto& entry : document.at("factoryCal")) {
            frequencies.push_back(entry.at("Frequency").get<double>());
            er.push_back(qa2857ComplexOf(entry.at("Er").at(0)));
            ed.push_back(qa2857ComplexOf(entry.at("Ed").at(0)));
            es.push_back(qa2857ComplexOf(entry.at("Es").at(0)));
            et.push_back(qa2857ComplexOf(entry.at("Et").at(1)));
        }
        std::vector<QA2857PowerCalRecord> records;
        for (const auto& entry : document.at("powerCal")) {
            QA2857PowerCalRecord record;
            record.frequency = entry.at("Frequency").get<float>();
            record.power = entry.at("Power").get<float>();
            record.refLevel = entry.at("RefLevel").get<float>();
            const auto& points = entry.at("Points");
            // Exactly 8 rows of 11 values are required, so every element the power queries may
            // index has been filled.
            if (!points.is_array() || points.size() != 8)
                throw std::invalid_argument("points");
            for (std::size_t row = 0; row < 8; ++row) {
                if (!points[row].is_array() || points[row].size() != 11)
                    throw std::invalid_argument("points");
                for (std::size_t k = 0; k < 11; ++k)
                    record.points[row][k] = points[row][k].get<float>();
            }
            records.push_back(record);
        }
        // From here on nothing more is parsed, so both lists are replaced together.
        setTerms(std::move(frequencies), std::move(er), std::move(ed), std::move(es), std::move(et));
        m_powerCal = std::move(records);
        return {};
    } catch (const std::exception& error) {
        std::cerr << "Error: " << error.what() << std::endl;
        return std::make_error_code(std::errc::invalid_argument);
    }
}

} // namespace sdk
