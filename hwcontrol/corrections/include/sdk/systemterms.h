// The factory system error terms kept in the analyzer's file memory: one frequency-plan file "terms_fp.bin"
// (tag "TERMS") and one "terms_port_{}.bin" per port, the table that holds them over one axis, and the
// lookups of a port's terms at any frequency.
#pragma once

#include <sdk/correctionrecords.h>
#include <sdk/errorterms.h>
#include <sdk/frequencyaxis.h>
#include <sdk/vnafilememory.h>

#include <asio/awaitable.hpp>

#include <array>
#include <complex>
#include <expected>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace sdk::corrections::io {

using PortTermsMap = std::unordered_map<std::uint8_t, PortTerms>;

struct SystemTerms
{
    FrequencyAxis axis; // holds between segments
    PortTermsMap ports;

    // {Ed, Er, Es} of the port at the frequency; none when the port has no record.
    std::optional<std::array<std::complex<double>, 3>> termsAt(std::uint8_t port, double frequency) const;
    std::optional<std::complex<double>> transmissionTermAt(std::uint8_t port, double frequency) const;
};

// True when the axis has points, there are ports and every record fits the axis.
bool isValidSystemTerms(const FrequencyAxis& axis, const PortTermsMap& ports);

PortTermsMap portTermsFromErrorTerms(ErrorTerms terms, bool withTransmission);
std::optional<SystemTerms> makeSystemTerms(FrequencyAxis axis, PortTermsMap ports);

// Removes the old port files, then writes the plan file and the port files in port order, stopping at the
// first error; the names of the files written so far are appended to `written` when it is given (what a
// failure part-way leaves in the file memory).
asio::awaitable<std::error_code> writeSystemTermsFiles(IVnaFileMemory* memory, const SystemTerms& terms,
                                                       std::vector<std::string>* written = nullptr);
asio::awaitable<std::expected<SystemTerms, std::error_code>> readSystemTermsFile(IVnaFileMemory* memory);

} // namespace sdk::corrections::io
