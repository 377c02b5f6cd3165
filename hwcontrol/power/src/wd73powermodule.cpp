/*
 * Loads a power module's two factory calibration tables from its binary memory, and saves or
 * restores them as a JSON document. Reading the memory goes from a small header, whose offsets and
 * sizes are checked, to one CRC-protected region from which both tables are cut. Both ways of
 * loading fill the same two members, but the memory path accepts each table separately while the
 * JSON path takes both or neither.
 */
#include <sdk/errorcategories.h>
#include <sdk/memoryblocks.h>
#include <sdk/vnabinarymemory.h>
#include <sdk/wd73powermodule.h>

#include <nlohmann/json.hpp>

#include <cstring>

namespace sdk {

namespace {

// The caller must keep at + 4 within the vector; memcpy allows an unaligned offset.
std::uint32_t wd73Word(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

// A table of the region: kept as it was (nothing) when its block reaches outside the region or is invalid.
std::optional<ReflectFactoryCalibrationTable> wd73Table(const std::vector<std::uint8_t>& region, std::uint64_t from,
                                                        std::uint64_t size)
{
    // The offset counts from the region's start, not from the memory's address zero.
    if (from + size > region.size())
        return std::nullopt;
    ReflectFactoryCalibrationTable table;
    if (!table.fromStoredBlock(std::span(region).subspan(static_cast<std::size_t>(from), static_cast<std::size_t>(size))))
        return std::nullopt;
    return table;
}

} // namespace

asio::awaitable<std::error_code> Wd73PowerModule::readCalibration(IVnaBinaryMemory* memory)
{
    if (!memory)
        co_return std::make_error_code(std::errc::invalid_argument);
    std::vector<std::uint8_t> marker(9, 0);
    if (auto ec = co_await memory->read(kRegionAddress, marker, nullptr))
        co_return ec;
    std::vector<std::uint8_t> header(44, 0);
    if (auto ec = co_await memory->read(kRegionAddress + 9, header, nullptr))
        co_return ec;
    const std::uint32_t factoryOffset = wd73Word(header, 28);
    const std::uint32_t factorySize = wd73Word(header, 32);
    const std::uint32_t lowOffset = wd73Word(header, 36);
    const std::uint32_t lowSize = wd73Word(header, 40);
    // Added in 64 bits: an offset of 0xFFFFFFF0 with size 0x20 would wrap to 0x10 in 32 bits and
    // slip under the limit.
    const std::uint64_t end = std::uint64_t{lowOffset} + lowSize;
    // The lower bound on lowOffset also keeps the subtractions of kRegionAddress below from
    // wrapping. The end of the factory table is left to wd73Table, which tests it against the
    // region.
    if (factoryOffset != kFactoryCalAddress || marker[0] != 0x55 || end > kRegionLimit ||
        factorySize < ReflectFactoryCalibrationTable::kStoredHeaderSize ||
        lowSize < ReflectFactoryCalibrationTable::kStoredHeaderSize || lowOffset < kRegionAddress)
        co_return makeGeneralErrorCode(2);
    // The region ends where the low-power table ends, so its length follows from the header just
    // checked.
    const auto region = co_await readCrcProtectedRegion(
        memory, {kRegionAddress, static_cast<std::uint32_t>(end - kRegionAddress)}, nullptr);
    if (!region)
        co_return region.error();
    auto factory = wd73Table(*region, kFactoryCalAddress - kRegionAddress, factorySize);
    auto lowPower = wd73Table(*region, lowOffset - kRegionAddress, lowSize);
    // A refused block leaves the earlier table in place and does not change the result, which is
    // still success.
    if (factory)
        m_factoryCal = std::move(*factory);
    if (lowPower)
        m_factoryCalLowPower = std::move(*lowPower);
    co_return std::error_code{};
}

std::error_code Wd73PowerModule::writeConfiguration(std::ostream& out) const
{
    return writeReflectDocument(out, nlohmann::json{{"factoryCal", m_factoryCal.toJson()},
                                                    {"factoryCalLowPower", m_factoryCalLowPower.toJson()}});
}

std::error_code Wd73PowerModule::readConfiguration(std::istream& in)
{
    nlohmann::json document;
    if (auto ec = readReflectDocument(in, document))
        return ec;
    const auto invalid = std::make_error_code(std::errc::invalid_argument);
    const auto factory = document.find("factoryCal");
    const auto lowPower = document.find("factoryCalLowPower");
    // Both keys are required, matching what writeConfiguration puts out; a document that is not a
    // JSON object finds neither and is refused too.
    if (factory == document.end() || lowPower == document.end())
        return invalid;
    ReflectFactoryCalibrationTable readFactory;
    ReflectFactoryCalibrationTable readLowPower;
    if (auto ec = readFactory.fromJson(*factory))
        return ec;
    if (auto ec = readLowPower.fromJson(*lowPower))
        return ec;
    // Members change only after both tables have parsed, so an error leaves the earlier pair
    // intact.
    m_factoryCal = std::move(readFactory);
    m_factoryCalLowPower = std::move(readLowPower);
    return {};
}

} // namespace sdk
