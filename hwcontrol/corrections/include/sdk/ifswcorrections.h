// The IF-switch corrections read from the analyzer's file memory ("ifsw_port_{}.bin"): readings of the test
// and reference receivers of ports through the IF paths, and per port, receiver and IF index the coefficient
// reading(IF 1) / reading(IF index).
#pragma once

#include <sdk/vnafilememory.h>

#include <asio/awaitable.hpp>

#include <complex>
#include <cstdint>
#include <expected>
#include <optional>
#include <regex>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace sdk {

#pragma pack(push, 1)
// Packed to the stored layout: version at offset 8, opaque64 at 12, opaque32 at 20, recordCount at
// 24. With natural alignment opaque64 would move to 16 and the fields after it would shift too.
struct IfswFileHeader
{
    char magic[8];
    std::uint32_t version;
    std::uint64_t opaque64;
    std::uint32_t opaque32;
    std::uint32_t recordCount;
};
// 2 + 1 + 1 + 2 + 8 + 8 = 22 bytes, so real begins at offset 6 and is not aligned for a double.
struct IfswFileRecord
{
    std::uint16_t ifIndex;
    std::uint8_t port;
    std::uint8_t unused;
    std::uint16_t receiver;
    double real;
    double imag;
};
#pragma pack(pop)
static_assert(sizeof(IfswFileHeader) == 28);
static_assert(sizeof(IfswFileRecord) == 22);

enum class IfswReceiver : std::int32_t
{
    Reference = 0,
    Test = 1
};

struct IfswValue
{
    IfswReceiver receiver = IfswReceiver::Reference;
    std::uint16_t ifIndex = 0;
    std::complex<double> value;
    // The comparison is exact, without a tolerance on the complex value, and a NaN part makes a
    // value unequal to itself.
    friend bool operator==(const IfswValue&, const IfswValue&) = default;
};

struct IfswPortData
{
    std::uint32_t opaque32 = 0;
    std::uint64_t opaque64 = 0;
    std::vector<IfswValue> values;
};

using IfswPortDataMap = std::unordered_map<std::uint8_t, IfswPortData>;
using IfswCoefficientMap = std::unordered_map<std::uint8_t, std::vector<IfswValue>>;

IfswCoefficientMap computeIfswCoefficients(const IfswPortDataMap& portData);

class IfswCorrections
{
public:
    IfswCorrections() = default;
    explicit IfswCorrections(IfswPortDataMap data);
    std::optional<std::complex<double>> coefficient(std::uint16_t ifIndex, std::uint8_t port,
                                                    IfswReceiver receiver) const;

    // Both maps are public and independent: changing portData afterwards does not recompute
    // coefficients.
    IfswPortDataMap portData;
    IfswCoefficientMap coefficients;
};

const std::regex& ifswFileNamePattern();
std::optional<std::uint8_t> ifswPortFromFileName(const std::string& name);
std::error_code validateIfswHeader(const IfswFileHeader& header);
std::optional<IfswCorrections> makeIfswCorrections(IfswPortDataMap data);
// The coroutine holds only a reference, so the file memory must outlive the awaited operation.
asio::awaitable<std::expected<IfswCorrections, std::error_code>> readIfswCorrections(IVnaFileMemory& memory);

} // namespace sdk
