/*
 * Builds, stores, loads and evaluates complex error terms per port, where all ports share one
 * frequency axis. makeSystemTerms is the gate: it checks the vector lengths against the axis, and
 * readSystemTermsFile passes its result through it before handing anything out. In file memory a
 * set is one frequency plan file plus one file per port, and both are needed to read it back.
 * Evaluation locates the frequency on the shared axis once and applies that position to the term
 * vectors.
 */
#include <sdk/portfilenames.h>
#include <sdk/systemterms.h>
#include <sdk/utils/numeric.h>

#include <algorithm>

namespace sdk::corrections::io {

namespace {

// Both indices of p must lie inside values; nothing is checked here, so the vector must have as
// many elements as the axis that produced p.
std::complex<double> valueAtPosition(const std::vector<std::complex<double>>& values, const FrequencyPosition& p)
{
    if (p.lo == p.hi)
        return values[static_cast<std::size_t>(p.lo)];
    // The fraction is the weight between the two neighbours, so this path is taken only when they
    // differ.
    return utils::complexInterpolate(p.fraction, values[static_cast<std::size_t>(p.lo)],
                                     values[static_cast<std::size_t>(p.hi)]);
}

} // namespace

// These length checks are what lets valueAtPosition index without a test of its own. The et vector
// is required, and its length compared, only for kind 2.
bool isValidSystemTerms(const FrequencyAxis& axis, const PortTermsMap& ports)
{
    const std::size_t n = axis.pointCount();
    if (n == 0 || ports.empty())
        return false;
    for (const auto& [port, terms] : ports) {
        if (terms.ed.size() != n || terms.er.size() != n || terms.es.size() != n)
            return false;
        if (terms.kind == 2 && (!terms.et || terms.et->size() != n))
            return false;
    }
    return true;
}

std::optional<std::array<std::complex<double>, 3>> SystemTerms::termsAt(std::uint8_t port, double frequency) const
{
    const auto found = ports.find(port);
    if (found == ports.end())
        return std::nullopt;
    // One position serves the three vectors, as they share the axis. The result order is ed, er,
    // es.
    const FrequencyPosition p = axis.locate(frequency);
    const PortTerms& t = found->second;
    return std::array{valueAtPosition(t.ed, p), valueAtPosition(t.er, p), valueAtPosition(t.es, p)};
}

std::optional<std::complex<double>> SystemTerms::transmissionTermAt(std::uint8_t port, double frequency) const
{
    const auto found = ports.find(port);
    if (found == ports.end() || found->second.kind != 2 || !found->second.et)
        return std::nullopt;
    return valueAtPosition(*found->second.et, axis.locate(frequency));
}

PortTermsMap portTermsFromErrorTerms(ErrorTerms terms, bool withTransmission)
{
    PortTermsMap result;
    // The map key is a std::uint8_t, so a larger port count would make keys wrap: port 256 would
    // become 0.
    if (terms.portCount() >= 256)
        return result;
    for (int i = 0; i < terms.portCount(); ++i) {
        // The transmission term is taken from one fixed partner: port 0 uses source 1, and the
        // others use source 0. With three ports the pairs are (0, 1), (1, 0) and (2, 0).
        const int source = i == 0 ? 1 : 0;
        // A port that lacks a needed term is left out without an error, so the result may hold
        // fewer ports than terms, or none.
        if (!terms.hasErTerm(i) || !terms.hasEdTerm(i) || !terms.hasEsTerm(i))
            continue;
        if (withTransmission && !terms.hasEtTerm(i, source))
            continue;
        PortTerms record;
        record.reading = 0;
        record.time = 0;
        record.kind = 0;
        // terms was taken by value, so its vectors can be moved out here without touching the
        // caller's object.
        record.ed = std::move(terms.ed(i));
        record.er = std::move(terms.er(i));
        record.es = std::move(terms.es(i));
        if (withTransmission)
            record.et = std::move(terms.et(i, source));
        result.emplace(static_cast<std::uint8_t>(i), std::move(record));
    }
    return result;
}

std::optional<SystemTerms> makeSystemTerms(FrequencyAxis axis, PortTermsMap ports)
{
    if (!isValidSystemTerms(axis, ports))
        return std::nullopt;
    axis.setHoldBetweenSegments(true);
    return SystemTerms{std::move(axis), std::move(ports)};
}

asio::awaitable<std::error_code> writeSystemTermsFiles(IVnaFileMemory* memory, const SystemTerms& terms,
                                                       std::vector<std::string>* written)
{
    if (!isValidSystemTerms(terms.axis, terms.ports))
        co_return std::make_error_code(std::errc::invalid_argument);
    // Every port must have a name a reader takes: port index 255 has none.
    std::vector<std::uint8_t> ports;
    for (const auto& [port, record] : terms.ports) {
        if (port >= kPortFileCount)
            co_return std::make_error_code(std::errc::invalid_argument);
        ports.push_back(port);
    }
    // The port files in port order, so that a failure part-way always leaves the lower ports' files.
    std::ranges::sort(ports);
    // Old port files go first, because readSystemTermsFile loads every matching file: a port
    // absent from the new set would otherwise come back beside the new plan.
    if (const auto error = co_await removeMatchingFiles(memory, portFileExpression(PortFileKind::SystemTerms)))
        co_return error;
    if (const auto error = co_await writeFrequencyPlanFile(kTermsTag, memory, terms.axis, kTermsPlanFile))
        co_return error;
    // Names are appended only after the file is stored, so after a failure the list still tells
    // which files were written. Earlier contents of the list are kept.
    if (written)
        written->push_back(kTermsPlanFile);
    for (const std::uint8_t port : ports) {
        const auto bytes = serializePortTerms(terms.ports.at(port));
        if (!bytes)
            co_return bytes.error();
        const std::string name = portFileName(PortFileKind::SystemTerms, port);
        const auto stored = co_await memory->writeFile(name, *bytes, nullptr);
        if (!stored)
            co_return stored.error();
        if (written)
            written->push_back(name);
    }
    co_return std::error_code{};
}

asio::awaitable<std::expected<SystemTerms, std::error_code>> readSystemTermsFile(IVnaFileMemory* memory)
{
    const auto files = co_await memory->fileList();
    if (!files)
        co_return std::unexpected(files.error());
    const auto plan = std::ranges::find_if(
        *files, [](const IVnaFileMemory::FileInfo& f) { return f.name == kTermsPlanFile; });
    if (plan == files->end())
        co_return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
    auto axis = co_await readFrequencyPlanFile(memory, *plan, kTermsTag);
    if (!axis)
        co_return std::unexpected(axis.error());
    // Port files are collected before the first one is read, so a plan without port files ends
    // with no_such_file_or_directory and no port transfers.
    std::vector<std::pair<std::uint8_t, IVnaFileMemory::FileInfo>> portFiles;
    for (const auto& file : *files)
        if (const auto port = portFromFileName(PortFileKind::SystemTerms, file.name))
            portFiles.emplace_back(*port, file);
    if (portFiles.empty())
        co_return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
    PortTermsMap ports;
    for (const auto& [port, file] : portFiles) {
        const auto bytes = co_await memory->readFile(file, nullptr);
        if (!bytes)
            co_return std::unexpected(bytes.error());
        auto record = parsePortTerms(*bytes);
        if (!record)
            co_return std::unexpected(record.error());
        ports.try_emplace(port, std::move(*record));
    }
    // Lengths can be compared only now that plan and ports are both loaded; a port file that does
    // not fit the plan refuses the whole set.
    auto table = makeSystemTerms(std::move(*axis), std::move(ports));
    if (!table)
        co_return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    co_return std::move(*table);
}

} // namespace sdk::corrections::io
