// The receiver corrections kept in the analyzer's file memory ("receiver_port_{}.bin", one real factor per
// frequency point and port) and the per-port tables that interpolate a factor inside the calibrated range.
#pragma once

#include <sdk/correctionrecords.h>
#include <sdk/utils/progressreport.h>
#include <sdk/vnafilememory.h>

#include <asio/awaitable.hpp>

#include <expected>
#include <memory>
#include <optional>
#include <unordered_map>

namespace sdk::corrections::io {

using ReceiverCorrections = std::unordered_map<std::uint8_t, ReceiverCorrection>;

// Success, NotEnoughData (empty map, a record without coefficients) or SizesMismatch.
std::error_code checkReceiverCorrections(const ReceiverCorrections& corrections);

asio::awaitable<std::expected<ReceiverCorrections, std::error_code>> readPortCorrectionFiles(IVnaFileMemory* memory);
asio::awaitable<std::error_code> writePortCorrectionFiles(IVnaFileMemory* memory,
                                                          const ReceiverCorrections& corrections,
                                                          utils::IProgressReport* progress);

class PortCorrectionTables
{
public:
    struct Info
    {
        float temperature = 0;
        std::int64_t time = 0;
    };

    static std::optional<PortCorrectionTables> create(ReceiverCorrections corrections);

    // The factor at the frequency; none outside the calibrated range or for a port without correction.
    std::optional<double> valueAt(std::uint8_t port, double frequency) const;
    Info info(std::uint8_t port) const;

    PortCorrectionTables(PortCorrectionTables&&) noexcept;
    PortCorrectionTables& operator=(PortCorrectionTables&&) noexcept;
    ~PortCorrectionTables();

private:
    struct Entry;
    PortCorrectionTables();
    std::unordered_map<std::uint8_t, std::unique_ptr<Entry>> m_entries;
};

} // namespace sdk::corrections::io
