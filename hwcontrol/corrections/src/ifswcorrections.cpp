/*
 * Reads receiver values per port from files and turns them into correction factors relative to the
 * value with ifIndex 1. readIfswCorrections picks the files by name, checks each header and groups
 * the records by the port stored in them. The IfswCorrections constructor then computes the
 * coefficients once, and coefficient only looks them up. A value without a finite quotient gets
 * the neutral factor 1, while a value without a reference gets none.
 */
#include <sdk/correctionfileerror.h>
#include <sdk/ifswcorrections.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iostream>

namespace sdk {

namespace {

// R / E by the scaled method; a d that is NaN or 0 gives NaN.
std::complex<double> scaledQuotient(std::complex<double> r, std::complex<double> e)
{
    const double nan = std::nan("");
    if (std::isnan(e.real()) || std::isnan(e.imag()))
        return {nan, nan};
    // Scaling by the ratio of the smaller part to the larger avoids squaring the parts, which
    // could overflow or vanish. In the mirrored case below, r = 1 and e = 3 + 4i give ratio 0.75,
    // d = 6.25 and the result 0.12 - 0.16i.
    if (std::abs(e.real()) > std::abs(e.imag())) {
        const double ratio = e.imag() / e.real();
        const double d = e.real() + ratio * e.imag();
        if (std::isnan(d) || d == 0)
            return {nan, nan};
        return {(r.real() + r.imag() * ratio) / d, (r.imag() - r.real() * ratio) / d};
    }
    if (e.imag() == 0) {
        if (e.real() == 0) // 0 divides to a non-finite value, caught by the caller
            return {nan, nan};
        return {r.real() / e.real(), r.imag() / e.real()};
    }
    const double ratio = e.real() / e.imag();
    const double d = e.imag() + ratio * e.real();
    if (std::isnan(d) || d == 0)
        return {nan, nan};
    return {(r.real() * ratio + r.imag()) / d, (r.imag() * ratio - r.real()) / d};
}

} // namespace

const std::regex& ifswFileNamePattern()
{
    // Built once on first use, since compiling a regex is costly.
    static const std::regex pattern(R"(ifsw_port_(\d+)\.bin)", std::regex::ECMAScript);
    return pattern;
}

std::optional<std::uint8_t> ifswPortFromFileName(const std::string& name)
{
    std::smatch match;
    if (!std::regex_match(name, match, ifswFileNamePattern()))
        return std::nullopt;
    const std::string digits = match[1].str();
    std::int32_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // from_chars reports numbers too large for 32 bits, and the range test catches the rest:
    // ifsw_port_7.bin gives 7, ifsw_port_256.bin gives none.
    if (error != std::errc{} || end != digits.data() + digits.size() || number < 0 || number > 255)
        return std::nullopt;
    return static_cast<std::uint8_t>(number);
}

std::error_code validateIfswHeader(const IfswFileHeader& header)
{
    using corrections::io::CorrectionFileError;
    if (std::memcmp(header.magic, "IFSWCORR", 8) != 0)
        return make_error_code(CorrectionFileError::InvalidHeader);
    if (header.version != 1)
        return make_error_code(CorrectionFileError::UnsupportedVersion);
    if (header.recordCount == 0)
        return make_error_code(CorrectionFileError::NotEnoughData);
    return {};
}

IfswCoefficientMap computeIfswCoefficients(const IfswPortDataMap& portData)
{
    IfswCoefficientMap result;
    for (const auto& [port, data] : portData) {
        std::vector<IfswValue> coefficients;
        for (const IfswValue& e : data.values) {
            std::complex<double> c(1.0, 0.0);
            if (e.ifIndex != 1) {
                // The reference is the first value of the same receiver with ifIndex 1. Without it
                // the entry is left out, and coefficient later returns none for it.
                const auto reference = std::find_if(data.values.begin(), data.values.end(), [&](const IfswValue& v) {
                    return v.receiver == e.receiver && v.ifIndex == 1;
                });
                if (reference == data.values.end())
                    continue;
                // Reference divided by value: a reference of 2 and a value of 4 give 0.5, which
                // times the value restores the reference.
                c = scaledQuotient(reference->value, e.value);
                if (!std::isfinite(c.real()) || !std::isfinite(c.imag())) {
                    std::cerr << "Non-finite coefficient calculated for port " << int(port) << ", receiver "
                              << (e.receiver == IfswReceiver::Test ? "Test" : "Reference") << ", ifIndex "
                              << e.ifIndex << ". Setting coefficient to 1." << std::endl;
                    c = {1.0, 0.0};
                }
            }
            coefficients.push_back({e.receiver, e.ifIndex, c});
        }
        if (!coefficients.empty())
            result.emplace(port, std::move(coefficients));
    }
    return result;
}

// The coefficients are computed from the member, as data has been moved from by then; portData
// must therefore be declared before coefficients in the class.
IfswCorrections::IfswCorrections(IfswPortDataMap data)
    : portData(std::move(data)), coefficients(computeIfswCoefficients(portData))
{}

std::optional<std::complex<double>> IfswCorrections::coefficient(std::uint16_t ifIndex, std::uint8_t port,
                                                                 IfswReceiver receiver) const
{
    const auto found = coefficients.find(port);
    if (found == coefficients.end())
        return std::nullopt;
    for (const IfswValue& v : found->second)
        if (v.receiver == receiver && v.ifIndex == ifIndex)
            return v.value;
    return std::nullopt;
}

std::optional<IfswCorrections> makeIfswCorrections(IfswPortDataMap data)
{
    if (data.empty())
        return std::nullopt;
    return IfswCorrections(std::move(data));
}

// A single unreadable or malformed file among those picked fails the whole read, so the caller
// does not get a partial set of ports.
asio::awaitable<std::expected<IfswCorrections, std::error_code>> readIfswCorrections(IVnaFileMemory& memory)
{
    const auto files = co_await memory.fileList();
    if (!files)
        co_return std::unexpected(files.error());
    IfswPortDataMap data;
    for (const auto& file : *files) {
        if (!ifswPortFromFileName(file.name))
            continue;
        const auto bytes = co_await memory.readFile(file, nullptr);
        if (!bytes)
            co_return std::unexpected(bytes.error());
        // A short file leaves the rest of the header zero (refused below); an empty one has no buffer to copy.
        IfswFileHeader header{};
        if (!bytes->empty())
            std::memcpy(&header, bytes->data(), std::min(bytes->size(), sizeof header));
        if (const auto error = validateIfswHeader(header))
            co_return std::unexpected(error);
        // Computed in 64 bits, so that a large record count cannot wrap and pass the size check.
        const std::uint64_t need = std::uint64_t{header.recordCount} * sizeof(IfswFileRecord);
        if (bytes->size() < sizeof header + need)
            co_return std::unexpected(std::make_error_code(std::errc::io_error));
        for (std::uint32_t i = 0; i < header.recordCount; ++i) {
            IfswFileRecord record{};
            // Copied out instead of accessed in place, since a record's position in the byte
            // buffer need not be aligned for the struct.
            std::memcpy(&record, bytes->data() + sizeof header + i * sizeof(IfswFileRecord), sizeof record);
            // The port comes from the record, not from the file name, so several files can add to
            // one port; the opaque fields are then kept from the file that named the port first.
            auto [entry, inserted] = data.try_emplace(record.port);
            if (inserted) {
                entry->second.opaque32 = header.opaque32;
                entry->second.opaque64 = header.opaque64;
            }
            entry->second.values.push_back({record.receiver == 0 ? IfswReceiver::Reference : IfswReceiver::Test,
                                            record.ifIndex, {record.real, record.imag}});
        }
    }
    if (data.empty())
        co_return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
    co_return IfswCorrections(std::move(data));
}

} // namespace sdk
