/*
 * Converts port terms and receiver corrections between bytes and structs, and reads power
 * correction records. The parsers put a stream over the caller's bytes, check tag and version, and
 * compare each claimed count with the bytes left before they allocate. The serializers compute the
 * size first and fill a buffer of that size, so the size formulas and the write order must change
 * together. Power records also pass a consistency check before they are returned.
 */
#include <sdk/bytestreams.h>
#include <sdk/correctionfileerror.h>
#include <sdk/correctionrecords.h>
#include <sdk/utils/bytesbuf.h>

#include <algorithm>
#include <charconv>

namespace sdk::corrections::io {

namespace {

std::error_code ioError()
{
    return std::make_error_code(std::errc::io_error);
}

// The expression of a pattern: the braces become a group of digits, the dot is escaped.
bool readComplexVector(std::istream& in, std::uint32_t count, std::vector<std::complex<double>>& out)
{
    // Each value takes 16 bytes, two doubles. The product is formed in 64 bits, since a 32-bit one
    // could wrap, and is checked before the resize so that a false count cannot cause a huge
    // allocation.
    if (std::uint64_t{count} * 16 > bytesLeft(in))
        return false;
    out.resize(count);
    for (auto& value : out) {
        double re = 0;
        double im = 0;
        if (!readField(in, re) || !readField(in, im))
            return false;
        value = {re, im};
    }
    return true;
}

void writeComplexVector(std::ostream& out, const std::vector<std::complex<double>>& values)
{
    for (const auto& value : values) {
        writeField(out, value.real());
        writeField(out, value.imag());
    }
}

// A count and that many 16-bit values; none when the bytes end early.
bool readWordList(std::istream& in, std::vector<std::uint16_t>& out)
{
    std::uint32_t count = 0;
    if (!readField(in, count) || std::uint64_t{count} * 2 > bytesLeft(in))
        return false;
    out.resize(count);
    for (auto& value : out)
        if (!readField(in, value))
            return false;
    return true;
}

bool readFloatTable(std::istream& in, std::uint64_t count, std::vector<double>& out)
{
    if (count * 4 > bytesLeft(in))
        return false;
    out.resize(static_cast<std::size_t>(count));
    for (auto& value : out) {
        float f = 0;
        if (!readField(in, f))
            return false;
        value = f;
    }
    return true;
}

bool strictlyAscending(const std::vector<std::uint16_t>& values)
{
    // Looks for a neighbour pair whose left value is not below the right one, so duplicates fail
    // too: 3, 5, 5 is refused at the pair 5, 5. Empty and one-element lists pass, which is why the
    // record check tests the sizes separately.
    return std::adjacent_find(values.begin(), values.end(), std::greater_equal<>()) == values.end();
}

} // namespace

std::expected<PortTerms, std::error_code> parsePortTerms(std::span<const std::byte> bytes)
{
    utils::readbytesbuf<std::byte> buffer(bytes);
    std::istream in(&buffer);
    std::uint64_t tag = 0;
    std::uint32_t version = 0;
    std::uint32_t count = 0;
    PortTerms terms;
    // The chain stops at the first field that fails, and the locals after it keep their zeros. The
    // checks below then decide which error the caller gets.
    static_cast<void>(readField(in, tag) && readField(in, version) && readField(in, terms.time) &&
                      readField(in, terms.reading) && readField(in, terms.kind) && readField(in, count));
    if (tag != kTermsTag)
        return std::unexpected(make_error_code(CorrectionFileError::InvalidHeader));
    if (version != 1)
        return std::unexpected(make_error_code(CorrectionFileError::UnsupportedVersion));
    if (count == 0)
        return std::unexpected(make_error_code(CorrectionFileError::NotEnoughData));
    if (terms.kind != 1 && terms.kind != 2)
        return std::unexpected(make_error_code(CorrectionFileError::InvalidHeader));
    in.clear();
    if (!readComplexVector(in, count, terms.ed) || !readComplexVector(in, count, terms.er) ||
        !readComplexVector(in, count, terms.es))
        return std::unexpected(make_error_code(CorrectionFileError::NotEnoughData));
    // Kind 2 carries a fourth vector of the same count; for kind 1 et stays unset.
    if (terms.kind == 2) {
        terms.et.emplace();
        if (!readComplexVector(in, count, *terms.et))
            return std::unexpected(make_error_code(CorrectionFileError::NotEnoughData));
    }
    return terms;
}

std::expected<std::vector<std::byte>, std::error_code> serializePortTerms(const PortTerms& terms)
{
    const bool withEt = terms.kind == 2;
    const std::size_t n = terms.ed.size();
    const std::size_t etSize = withEt && terms.et ? terms.et->size() : 0;
    // The header takes 32 bytes and each complex value 16: with 201 values per vector, kind 1
    // gives 32 + 16 * 603 = 9680 bytes and kind 2 gives 12896.
    std::vector<std::byte> bytes(32 + 16 * (terms.ed.size() + terms.er.size() + terms.es.size() + etSize));
    utils::writebytesbuf<std::byte> buffer(bytes);
    std::ostream out(&buffer);
    writeField(out, kTermsTag);
    writeField(out, std::uint32_t{1});
    writeField(out, terms.time);
    writeField(out, terms.reading);
    writeField(out, terms.kind);
    // One count is stored for all vectors, taken from ed. The parser reads er, es and et with it,
    // so they must be as long as ed.
    writeField(out, static_cast<std::uint32_t>(n));
    writeComplexVector(out, terms.ed);
    writeComplexVector(out, terms.er);
    writeComplexVector(out, terms.es);
    if (withEt && terms.et)
        writeComplexVector(out, *terms.et);
    if (!out || n > 0xFFFFFFFFu)
        return std::unexpected(ioError());
    return bytes;
}

std::expected<ReceiverCorrection, std::error_code> parseReceiverCorrection(std::span<const std::byte> bytes)
{
    utils::readbytesbuf<std::byte> buffer(bytes);
    std::istream in(&buffer);
    std::uint64_t tag = 0;
    std::uint32_t version = 0;
    std::int64_t time = 0;
    float temperature = 0;
    static_cast<void>(readField(in, tag) && readField(in, version) && readField(in, time) &&
                      readField(in, temperature));
    if (tag != kReceiverTag)
        return std::unexpected(make_error_code(CorrectionFileError::InvalidHeader));
    if (version != 1)
        return std::unexpected(make_error_code(CorrectionFileError::UnsupportedVersion));
    // A coefficient of four bytes follows for every point of the plan.
    if (claimedPlanPoints(in) > bytesLeft(in) / 4)
        return std::unexpected(make_error_code(CorrectionFileError::NotEnoughData));
    // Building the axis stores a double for each point, so the claim had to be checked first: one
    // segment of 20 bytes can name two billion points, about 16 GB. The look ahead has left the
    // stream at the start of the block.
    auto axis = readFrequencyPlanBlock(in);
    if (!axis)
        return std::unexpected(axis.error());
    std::vector<double> coefficients;
    if (!readFloatTable(in, axis->pointCount(), coefficients))
        return std::unexpected(make_error_code(CorrectionFileError::NotEnoughData));
    return ReceiverCorrection{std::move(*axis), temperature, time, std::move(coefficients)};
}

std::expected<std::vector<std::byte>, std::error_code> serializeReceiverCorrection(const ReceiverCorrection& record)
{
    // 24 bytes of tag, version, time and temperature, then the plan and the floats: one segment
    // with three coefficients gives 24 + 24 + 12 = 60. The number of coefficients is not stored,
    // and the parser expects one per axis point.
    std::vector<std::byte> bytes(24 + frequencyPlanBlockSize(record.axis) + 4 * record.coefficients.size());
    utils::writebytesbuf<std::byte> buffer(bytes);
    std::ostream out(&buffer);
    writeField(out, kReceiverTag);
    writeField(out, std::uint32_t{1});
    writeField(out, record.time);
    writeField(out, record.temperature);
    if (const auto error = writeFrequencyPlanBlock(out, record.axis))
        return std::unexpected(error);
    for (const double c : record.coefficients)
        writeField(out, static_cast<float>(c));
    if (!out)
        return std::unexpected(ioError());
    return bytes;
}

// PortPowerCorrector indexes the tables without further checks, so the sizes and orders it relies
// on are established here.
bool isValidPowerCorrectionRecord(const PowerCorrectionRecord& r)
{
    const std::size_t points = r.axis.pointCount();
    if (points == 0 || r.codes.size() < 2 || !strictlyAscending(r.codes) || r.settings.empty() ||
        !strictlyAscending(r.settings) || r.calibratedSettings.empty() ||
        r.calibratedSettings.size() > r.settings.size() || !strictlyAscending(r.calibratedSettings))
        return false;
    for (const auto setting : r.calibratedSettings)
        if (std::find(r.settings.begin(), r.settings.end(), setting) == r.settings.end())
            return false;
    // The spline builder adds the reference code as a node of its own, so it must lie strictly
    // inside the code range and differ from each listed code.
    if (!(r.referenceCode > r.codes.front() && r.referenceCode < r.codes.back()) ||
        std::find(r.codes.begin(), r.codes.end(), r.referenceCode) != r.codes.end())
        return false;
    // The tables are flat, with the point as the outermost index. For 201 points, 10 settings, 3
    // calibrated settings and 5 codes the sizes must be 2010 and 3015.
    return r.settingPowers.size() == points * r.settings.size() &&
           r.codeOffsets.size() == points * r.calibratedSettings.size() * r.codes.size();
}

std::expected<PowerCorrectionRecord, std::error_code> parsePowerCorrectionRecord(std::istream& in)
{
    // At least one setting's power of four bytes follows for every point of the plan.
    if (claimedPlanPoints(in) > bytesLeft(in) / 4)
        return std::unexpected(ioError());
    auto axis = readFrequencyPlanBlock(in);
    if (!axis)
        return std::unexpected(axis.error());
    PowerCorrectionRecord record;
    record.axis = std::move(*axis);
    const std::uint64_t points = record.axis.pointCount();
    // The chain fixes the order: the three lists must be read before the tables, since their
    // lengths give the table sizes. On success the stream stands at the next record.
    if (!readField(in, record.referenceCode) || !readWordList(in, record.settings) ||
        !readWordList(in, record.calibratedSettings) || !readWordList(in, record.codes) ||
        !readFloatTable(in, points * record.settings.size(), record.settingPowers) ||
        !readFloatTable(in, points * record.calibratedSettings.size() * record.codes.size(), record.codeOffsets))
        return std::unexpected(ioError());
    if (!isValidPowerCorrectionRecord(record))
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    return record;
}

std::expected<std::vector<PowerCorrectionRecord>, std::error_code>
parsePowerCorrectionFile(std::span<const std::byte> bytes)
{
    utils::readbytesbuf<std::byte> buffer(bytes);
    std::istream in(&buffer);
    std::uint64_t tag = 0;
    std::uint32_t version = 0;
    char unread[12];
    // The 12 bytes after the version are read past and not used, but they must be present: a
    // shorter header is an I/O error before the tag is even compared.
    if (!readField(in, tag) || !readField(in, version) || !in.read(unread, sizeof unread))
        return std::unexpected(ioError());
    if (tag != kPowersTag)
        return std::unexpected(make_error_code(CorrectionFileError::InvalidHeader));
    if (version != 1)
        return std::unexpected(make_error_code(CorrectionFileError::UnsupportedVersion));
    std::uint32_t count = 0;
    if (!readField(in, count) || count == 0)
        return std::unexpected(ioError());
    std::vector<PowerCorrectionRecord> records;
    // Each record takes at least a block of one segment: a count beyond the bytes left is refused up front.
    if (std::uint64_t{count} * 24 > bytesLeft(in))
        return std::unexpected(make_error_code(CorrectionFileError::InvalidFrequencyPlan));
    // The 24 bytes are the plan's count field plus one segment, 4 + 20, so 10 records need at
    // least 240 bytes left.
    records.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        auto record = parsePowerCorrectionRecord(in);
        if (!record)
            return std::unexpected(record.error());
        records.push_back(std::move(*record));
    }
    return records;
}

} // namespace sdk::corrections::io
