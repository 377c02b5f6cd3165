/*
 * Moves per-port receiver corrections between a device's file memory and lookup tables that give a
 * value at a frequency. Reading picks the port files out of the file list, parses them and checks
 * the whole set; writing checks first, removes the earlier port files and then stores one file per
 * port. PortCorrectionTables::create turns a set into one Entry per port, pairing the record with
 * a linear spline, and valueAt and info look entries up by port.
 */
#include <sdk/correctionfileerror.h>
#include <sdk/portfilenames.h>
#include <sdk/receivercorrections.h>

#include <libalglib/interpolation.h>

namespace sdk::corrections::io {

struct PortCorrectionTables::Entry
{
    ReceiverCorrection correction;
    alglib::spline1dinterpolant spline;
};

// Defaulted where Entry is complete, because destroying the held unique_ptr<Entry> objects needs
// the full type.
PortCorrectionTables::PortCorrectionTables() = default;
PortCorrectionTables::PortCorrectionTables(PortCorrectionTables&&) noexcept = default;
PortCorrectionTables& PortCorrectionTables::operator=(PortCorrectionTables&&) noexcept = default;
PortCorrectionTables::~PortCorrectionTables() = default;

std::error_code checkReceiverCorrections(const ReceiverCorrections& corrections)
{
    if (corrections.empty())
        return make_error_code(CorrectionFileError::NotEnoughData);
    for (const auto& [port, record] : corrections) {
        if (record.coefficients.empty())
            return make_error_code(CorrectionFileError::NotEnoughData);
        // One coefficient belongs to each axis point: 201 points with 200 coefficients give
        // SizesMismatch.
        if (record.coefficients.size() != record.axis.pointCount())
            return make_error_code(CorrectionFileError::SizesMismatch);
    }
    return {};
}

asio::awaitable<std::expected<ReceiverCorrections, std::error_code>> readPortCorrectionFiles(IVnaFileMemory* memory)
{
    const auto files = co_await memory->fileList();
    if (!files)
        co_return std::unexpected(files.error());
    ReceiverCorrections corrections;
    for (const auto& file : *files) {
        const auto port = portFromFileName(PortFileKind::ReceiverCalibration, file.name);
        if (!port)
            continue;
        const auto bytes = co_await memory->readFile(file, nullptr);
        if (!bytes)
            co_return std::unexpected(bytes.error());
        auto record = parseReceiverCorrection(*bytes);
        if (!record)
            co_return std::unexpected(record.error());
        // If two names map to the same port, try_emplace keeps the first record and the later one
        // is dropped.
        corrections.try_emplace(*port, std::move(*record));
    }
    if (corrections.empty())
        co_return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
    if (const auto error = checkReceiverCorrections(corrections))
        co_return std::unexpected(error);
    co_return corrections;
}

asio::awaitable<std::error_code> writePortCorrectionFiles(IVnaFileMemory* memory,
                                                          const ReceiverCorrections& corrections,
                                                          utils::IProgressReport* progress)
{
    if (const auto error = checkReceiverCorrections(corrections))
        co_return error;
    // Every port must have a name a reader takes: port index 255 has none.
    for (const auto& [port, record] : corrections)
        if (port >= kPortFileCount)
            co_return std::make_error_code(std::errc::invalid_argument);
    // Removal comes after the checks above, so input they refuse leaves the stored files alone. It
    // also clears ports that are not in the new set, which readPortCorrectionFiles would otherwise
    // pick up.
    if (const auto error = co_await removeMatchingFiles(memory, portFileExpression(PortFileKind::ReceiverCalibration)))
        co_return error;
    for (const auto& [port, record] : corrections) {
        const auto bytes = serializeReceiverCorrection(record);
        if (!bytes)
            co_return bytes.error();
        const auto written =
            co_await memory->writeFile(portFileName(PortFileKind::ReceiverCalibration, port), *bytes, progress);
        if (!written)
            co_return written.error();
    }
    co_return std::error_code{};
}

std::optional<PortCorrectionTables> PortCorrectionTables::create(ReceiverCorrections corrections)
{
    if (corrections.empty())
        return std::nullopt;
    PortCorrectionTables tables;
    for (auto& [port, record] : corrections) {
        const std::size_t n = record.axis.pointCount();
        if (n == 0 || record.coefficients.size() != n)
            return std::nullopt;
        // Must be set before the record is moved into the entry, since valueAt has only const
        // access to the axis.
        record.axis.setHoldBetweenSegments(true);
        auto entry = std::make_unique<Entry>();
        // A repeated frequency (a segment of several points that starts at its stop) makes no line: such
        // tables are refused.
        try {
            alglib::real_1d_array x;
            alglib::real_1d_array y;
            x.setcontent(static_cast<alglib::ae_int_t>(n), record.axis.frequencies().data());
            y.setcontent(static_cast<alglib::ae_int_t>(n), record.coefficients.data());
            // A single point makes no line, so its spline stays unbuilt; valueAt then accepts only
            // that exact frequency and relies on locate giving lo == hi there.
            if (n >= 2)
                alglib::spline1dbuildlinear(x, y, static_cast<alglib::ae_int_t>(n), entry->spline);
        } catch (const alglib::ap_error&) {
            return std::nullopt;
        }
        // ALGLIB sorts the points itself, so a descending axis could pass the build, yet valueAt
        // needs the lowest frequency in front and the highest at the back. The negated test also
        // refuses NaN. Frequencies 1, 2, 2 fail at i = 2.
        for (std::size_t i = 1; i < n; ++i)
            if (!(record.axis.frequencies()[i] > record.axis.frequencies()[i - 1]))
                return std::nullopt;
        entry->correction = std::move(record);
        tables.m_entries.emplace(port, std::move(entry));
    }
    return tables;
}

std::optional<double> PortCorrectionTables::valueAt(std::uint8_t port, double frequency) const
{
    const auto found = m_entries.find(port);
    if (found == m_entries.end())
        return std::nullopt;
    const Entry& entry = *found->second;
    const auto& frequencies = entry.correction.axis.frequencies();
    // Negated comparisons make a NaN frequency give no value instead of reaching locate. Both ends
    // of the axis count as inside.
    if (!(frequency >= frequencies.front()) || !(frequency <= frequencies.back()))
        return std::nullopt;
    const FrequencyPosition p = entry.correction.axis.locate(frequency);
    if (p.lo == p.hi)
        return entry.correction.coefficients[static_cast<std::size_t>(p.lo)];
    // With coefficients 0.5 at 100 and 1.5 at 200, frequency 125 gives 0.5 + 0.25 * 1.0 = 0.75.
    return alglib::spline1dcalc(entry.spline, frequency);
}

PortCorrectionTables::Info PortCorrectionTables::info(std::uint8_t port) const
{
    const auto found = m_entries.find(port);
    if (found == m_entries.end())
        return {};
    return {found->second->correction.temperature, found->second->correction.time};
}

} // namespace sdk::corrections::io
