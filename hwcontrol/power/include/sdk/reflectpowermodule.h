// The factory one-port table of the reflectometers and the power-module base that answers the factory terms,
// the test factor and the per-sweep corrections from it.
#pragma once

#include <sdk/ipowermodule.h>

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <complex>
#include <cstdint>
#include <span>
#include <system_error>
#include <vector>

namespace sdk {

// The factory terms of one calibration frequency: term sets 0 and 1 of reflection tracking, directivity,
// source match, transmission tracking and crosstalk. Only set 0 of Er, Ed and Es is applied; the rest is
// carried through the stored forms.
struct ReflectFactoryCalibrationRecord
{
    std::array<std::complex<double>, 2> Er{};
    std::array<std::complex<double>, 2> Ed{};
    std::array<std::complex<double>, 2> Es{};
    std::array<std::complex<double>, 2> Et{};
    std::array<std::complex<double>, 2> Ex{};

    friend bool operator==(const ReflectFactoryCalibrationRecord&, const ReflectFactoryCalibrationRecord&) = default;
};

// One record per calibration frequency (Hz, ascending); the terms of set 0 apply only when corrType[0] is not 0.
struct ReflectFactoryCalibrationTable
{
    std::vector<ReflectFactoryCalibrationRecord> calRange;
    std::vector<double> sxFreqs;
    std::array<std::int32_t, 2> corrType{};

    // The size of one stored record: the frequency in MHz and eight complex values, all float64.
    static constexpr std::size_t kStoredRecordSize = 136;
    // The stored block's record count lies at 78, the first record at 82.
    static constexpr std::size_t kStoredHeaderSize = 82;

    // Not empty, and as many records as frequencies.
    bool isUsable() const { return !calRange.empty() && calRange.size() == sxFreqs.size(); }

    // The tree {"calRange": [{"Er": [[re, im], [re, im]], "Ed": ..., "Es": ..., "Et": ..., "Ex": ...}, ...],
    // "sxFreqs": [...], "corrType": [c0, c1]}.
    nlohmann::json toJson() const;
    // Replaces the table from such a tree. A tree with a missing member, a value of the wrong type or too
    // short an array is refused with std::errc::invalid_argument and leaves the table as it was.
    std::error_code fromJson(const nlohmann::json& tree);
    // Replaces the table from a stored block (corrType at 68 and 72, record count at 78, records of
    // kStoredRecordSize bytes from 82, then the CRC-32 of everything before it). A block too short for its
    // count, with a negative count or a wrong CRC is ignored: the table stays as it was and false comes back.
    bool fromStoredBlock(std::span<const std::uint8_t> block);
    // The stored block of the table, CRC included (the unread header bytes are 0).
    std::vector<std::uint8_t> toStoredBlock() const;

    // The factory terms of set 0 at a frequency: 1, 0, 0 when the table is unusable or corrType[0] is 0;
    // interpolated between the neighbouring records, extrapolated from the first or last two outside the
    // table; a table of one record answers that record everywhere.
    void terms(double frequency, std::complex<double>& er, std::complex<double>& ed,
               std::complex<double>& es) const;

    friend bool operator==(const ReflectFactoryCalibrationTable&, const ReflectFactoryCalibrationTable&) = default;
};

// The configuration documents of the reflectometer modules: one BSON document with an integer "version".
// The reader takes the whole stream: a failed or empty stream is std::errc::io_error, bytes that are not a
// document or a "version" that is missing or not a number std::errc::invalid_argument, a version of 2 or
// more (after truncation) std::errc::not_supported.
std::error_code readReflectDocument(std::istream& in, nlohmann::json& document);
// Writes the document with "version" 1 added, in one write; std::errc::io_error when the stream fails.
std::error_code writeReflectDocument(std::ostream& out, nlohmann::json document);

// The test factor of a one-port module: scale / er by Smith's division; NaN + NaN·i when er has a NaN part or
// the scaled denominator is 0 or NaN.
std::complex<double> reflectTestFactor(double scale, std::complex<double> er);
// The per-sweep corrections of a one-port module (port 0 of `module`): scale and test factor (1 and 1 + 0i
// with apply off), sensitivities, and one terms correction (kind 0, port list {0}) whose Er and Ed are
// multiplied by test factor / scale.
PowerModuleCorrections reflectPortCorrections(const IPowerModule& module, const IStimulus& stimulus, bool apply);

// The base of the reflectometer power modules: the factory one-port table and everything that depends on it
// alone. The concrete modules add the source codes, the reference scale and the factory-data readers.
class ReflectPowerModule : public IPowerModule
{
public:
    std::optional<std::int32_t> frequencyAdjust() const override { return std::nullopt; }
    PowerCodes sourceCodes(int, double, double) const override { return {}; }
    // The factory terms at the frequency, whatever the port.
    void portTerms(int port, double frequency, std::complex<double>& er, std::complex<double>& ed,
                   std::complex<double>& es) const override;
    // referenceScale(port, f) / er(f); NaN + NaN·i when er is NaN or zero.
    std::complex<double> testFactor(int port, double frequency) const override;
    // One port: scale and test factor (1 and 1 + 0i with apply off, else the module's), sensitivities, and one
    // terms correction (kind 0, port list {0}) with Er and Ed multiplied by test factor / scale.
    PowerModuleCorrections portCorrections(const IStimulus& stimulus, bool apply) const override;

    // Defaults of the operations the reflectometers do not use.
    std::int32_t dacCode(std::int32_t dac) const override { return dac; }
    std::int32_t levelCode(std::int32_t step) const override { return step; }
    void auxiliaryTerm(int, int, double, std::complex<double>&) const override {}
    double referenceScale(int, double) const override { return 1.0; }
    std::complex<double> referenceSensitivity(int, double) const override { return 1.0; }
    std::complex<double> testSensitivity(int, double) const override { return 1.0; }
    std::complex<double> ifSwitchCoefficient(int, int, int) const override { return 1.0; }
    std::complex<double> receiverFactorA() const override { return {}; }
    std::complex<double> receiverFactorB() const override { return {}; }
    std::complex<double> receiverFactorC() const override { return {}; }
    std::int32_t minimumDacCode(std::int32_t) const override { return 0; }

    const ReflectFactoryCalibrationTable& factoryCal() const { return m_factoryCal; }
    void setFactoryCal(ReflectFactoryCalibrationTable table) { m_factoryCal = std::move(table); }

protected:
    ReflectFactoryCalibrationTable m_factoryCal;
};

} // namespace sdk
