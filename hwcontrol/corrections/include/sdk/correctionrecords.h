// The per-port factory correction files and their records: error terms ("terms_port_{}.bin", tag "TERMS"),
// receiver corrections ("receiver_port_{}.bin", tag "RECEIVER") and source-power corrections
// ("power_port_{}.bin", tag "POWERS"). Ports are numbered from 1 in file names and from 0 in memory.
#pragma once

#include <sdk/frequencyaxis.h>

#include <complex>
#include <cstdint>
#include <expected>
#include <istream>
#include <optional>
#include <regex>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace sdk::corrections {

struct PortTerms
{
    float reading = 0;
    std::int64_t time = 0;
    std::int32_t kind = 1; // 1 reflection terms only, 2 also transmission tracking
    std::vector<std::complex<double>> ed;
    std::vector<std::complex<double>> er;
    std::vector<std::complex<double>> es;
    std::optional<std::vector<std::complex<double>>> et;
    friend bool operator==(const PortTerms&, const PortTerms&) = default;
};

struct ReceiverCorrection
{
    FrequencyAxis axis;
    float temperature = 0;
    std::int64_t time = 0;
    std::vector<double> coefficients;
    friend bool operator==(const ReceiverCorrection&, const ReceiverCorrection&) = default;
};

struct PowerCorrectionRecord
{
    FrequencyAxis axis;
    std::uint16_t referenceCode = 0;
    std::vector<std::uint16_t> settings;
    std::vector<std::uint16_t> calibratedSettings;
    std::vector<std::uint16_t> codes;
    std::vector<double> settingPowers; // [point × settings + setting]
    std::vector<double> codeOffsets;   // [(point × calibrated settings + calibrated setting) × codes + code]
    friend bool operator==(const PowerCorrectionRecord&, const PowerCorrectionRecord&) = default;
};

namespace io {

inline constexpr std::uint64_t kTermsTag = 0x000000534D524554ull;    // "TERMS\0\0\0"
inline constexpr std::uint64_t kReceiverTag = 0x5245564945434552ull; // "RECEIVER"
inline constexpr std::uint64_t kPowersTag = 0x0000535245574F50ull;   // "POWERS\0\0"

inline constexpr const char* kTermsPlanFile = "terms_fp.bin";

std::expected<PortTerms, std::error_code> parsePortTerms(std::span<const std::byte> bytes);
std::expected<std::vector<std::byte>, std::error_code> serializePortTerms(const PortTerms& terms);
std::expected<ReceiverCorrection, std::error_code> parseReceiverCorrection(std::span<const std::byte> bytes);
std::expected<std::vector<std::byte>, std::error_code> serializeReceiverCorrection(const ReceiverCorrection& record);
std::expected<std::vector<PowerCorrectionRecord>, std::error_code>
parsePowerCorrectionFile(std::span<const std::byte> bytes);
std::expected<PowerCorrectionRecord, std::error_code> parsePowerCorrectionRecord(std::istream& in);
bool isValidPowerCorrectionRecord(const PowerCorrectionRecord& record);

} // namespace io

} // namespace sdk::corrections
