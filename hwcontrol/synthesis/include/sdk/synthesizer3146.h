// The synthesizer of the multiport ZE3146 analyzers (4 to 16 ports): the source and the LO word of a point
// computed together, with reference, IF and sample rate from the ZE3146 frequency plan unless fixed settings
// override them; the VCO tables that the calibration at bind measures; and its own configuration document
// with the last words, the tables and the settings.
#pragma once

#include <sdk/codetable.h>
#include <sdk/devicetraits.h>
#include <sdk/legacydivider.h>
#include <sdk/vcocalibrationapplicable.h>
#include <sdk/vcosynthesizerbase.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

namespace sdk {

class Synthesizer3146 : public VcoSynthesizerBase<LegacyDivider>, public IVcoCalibrationApplicable
{
public:
    // The bytes of the 3146 word.
    enum WordByte : std::size_t
    {
        kInt = 4,
        kRangeIndex = 5,
        kDividerCode = 6,
        kVcoIndex = 7,
        kCapIndex = 8,
        kPowerCode = 9,
        kTArm = 10,
        kRefOrIfIndex = 11
    };
    // Byte of a point record (source word, LO word) that holds the point's IF index.
    static constexpr std::size_t kIfIndexByte = 16 + kRefOrIfIndex;

    static constexpr std::array<double, 4> kIntermediateFrequencies{1290000.0, 1140000.0, 1105714.2857142857,
                                                                    977142.8571428572};
    static constexpr std::array<double, 6> kReferences{80000000.0,          98461538.46153846,
                                                       93090909.0909091,    94814814.81481482,
                                                       85333333.33333333,   80000000.0};
    static constexpr std::array<int, 16> kDividers{1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 36, 48, 64, 96, 128, 192};
    // Upper limits (inclusive) of the frequency ranges 5 down to 0.
    static constexpr std::array<double, 6> kRangeLimits{84647500.0,   1198710000.0, 1998710000.0,
                                                        3198710000.0, 5498710000.0, 9000000000.0};
    static constexpr double kVcoFloor = 3550000000.0;
    // The lowest frequencies a divider brings to the VCO floor, outside and in calibration mode.
    static constexpr double kLowestFrequency = kVcoFloor / 192.0 / 64.0;
    static constexpr double kLowestCalibrationFrequency = kVcoFloor / 192.0;
    static constexpr std::uint8_t kLoPowerCode = 12;

    // Lock times (microseconds) the ZE3146 request builder charges.
    static constexpr std::int64_t lockTime10() { return 10; }
    static constexpr std::int64_t lockTime70() { return 70; }
    static constexpr std::int64_t lockTime0() { return 0; }
    static constexpr std::int64_t lockTime50() { return 50; }
    static constexpr std::int64_t lockTime20() { return 20; }
    static constexpr std::int64_t lockTime30() { return 30; }
    static constexpr std::int64_t lockTime200() { return 200; }

    explicit Synthesizer3146(const DeviceCapabilities* capabilities);

    // No table is kept in the instrument's memory: the tables come from the VCO calibration at bind.
    asio::awaitable<std::error_code> readTables(IVnaBinaryMemory*) override { co_return std::error_code{}; }
    // The 3146 document as BSON: generic error 5 when the stream fails.
    std::error_code writeConfig(std::ostream& out) const override;
    // Reads a 3146 document: generic error 5 for a failed stream, 22 for bytes that are no BSON or a document
    // whose members have the wrong types, lack a table entry's member or exceed their field, 129 for another
    // version. Nothing changes unless the whole document reads.
    std::error_code readConfig(std::istream& in) override;

    void setSearchWindow(double, double) const override {}
    // Computes the source and the LO word of the frequency; none below the lowest synthesizable frequency.
    std::optional<LegacyDivider> synthesizeSource(double frequency) const override;
    // The LO word of the last synthesizeSource.
    std::optional<LegacyDivider> synthesizeLo(double, double) const override { return m_lo; }
    // The frequency of the last synthesizeSource, 0.0 before the first.
    double wordFrequency(const LegacyDivider&) const override { return m_lastFrequency.value_or(0.0); }

    std::uint8_t loTableCount() const override { return 1; }
    std::uint8_t sourceTableCount() const override { return 1; }
    std::span<const double> intermediateFrequencies() const override { return kIntermediateFrequencies; }
    double calibrationIfBandwidth() const override;
    bool calibrationMode() const override { return m_calibrationMode; }
    // Switching it on empties the tables and sets the forced VCO index to 0.
    void setCalibrationMode(bool on) override;
    std::uint8_t forcedVcoIndex() const { return m_forcedVcoIndex; }
    void setForcedVcoIndex(std::uint8_t index) override { m_forcedVcoIndex = index; }
    // Takes every table of a generic map; false (nothing changed) for tables of another type.
    bool applyVcoTables(const IVcoTables& tables) override;

    using TableMap = std::unordered_map<std::uint8_t, std::vector<VcoTableEntry>>;
    const TableMap& vcoTables() const { return m_tables; }

    // Fixed settings: 0 automatic, n > 0 index n - 1.
    struct Settings
    {
        std::uint8_t refIndex = 0;
        std::uint8_t ifIndex = 0;
        std::uint8_t sampleRateIndex = 0;
        friend bool operator==(const Settings&, const Settings&) = default;
    };
    const Settings& settings() const { return m_settings; }
    void setSettings(const Settings& settings) { m_settings = settings; }

    const LegacyDivider& sourceWord() const { return m_rf; }
    const LegacyDivider& loWord() const { return m_lo; }
    const DeviceCapabilities* capabilities() const { return m_capabilities; }
    // The IF index byte of every point (sample-rate index shifted left by one, OR the IF index).
    bool providesBandCodes() const override { return true; }

protected:
    BandCodeFunction bandCodeFunction() const override
    {
        return [](std::span<const std::uint8_t> record) { return int(record[kIfIndexByte]); };
    }

private:
    // VCO index (low byte) and cap index (high byte) of table t at a VCO frequency.
    std::uint16_t lookup(std::uint8_t table, double vcoFrequency) const;
    void rebuildCodeTables();

    const DeviceCapabilities* m_capabilities;
    mutable std::optional<double> m_lastFrequency;
    mutable LegacyDivider m_rf;
    mutable LegacyDivider m_lo;
    TableMap m_tables;
    // Tables 0 and 1 as code tables, absent when the map lacks them.
    std::array<std::optional<CodeTable>, 2> m_codeTables;
    bool m_calibrationMode = false;
    std::uint8_t m_forcedVcoIndex = 0;
    Settings m_settings;
};

} // namespace sdk
