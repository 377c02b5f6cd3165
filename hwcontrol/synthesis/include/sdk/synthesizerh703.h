// The synthesizer of the zek703 and zuvi486d reflectometers: a source PLL whose VCO has seven bands (codes
// from the VCO band tables) with an output divider below 7.5 GHz, and an LO PLL 3.1875 MHz above the source
// that is tripled above 4.8 GHz. Each point gets one 56-byte record.
#pragma once

#include <sdk/abstractsynthesizer.h>
#include <sdk/h703vcocalibration.h>
#include <sdk/vcocalibrationapplicable.h>

#include <array>
#include <cstdint>
#include <optional>

namespace sdk {

#pragma pack(push, 1)
struct H703SourceSetting
{
    std::uint16_t integer = 0;
    std::uint32_t fraction = 0; // units of 1 / 4 294 967 295
    std::uint8_t referenceDivider = 2;
    std::uint8_t postDivider = 2;
    std::uint8_t referenceMultiplier = 7;
    std::uint8_t outputDividerCode = 0;
    std::uint8_t outputDividerUsed = 0;
    std::uint8_t config = 3;
    std::uint8_t vcoRange = 0;
    std::uint8_t reserved13 = 1;
    std::uint8_t direct = 0;
    std::uint8_t reserved15 = 0;
    std::uint8_t reserved16 = 1;
    std::uint8_t direct2 = 0;
    std::uint8_t reserved18 = 0;
    std::uint8_t vcoBand = 0;
    std::uint8_t reserved20 = 0;
    std::uint16_t dacCode = 0;
    std::uint8_t capCode = 0;
};

struct H703LoSetting
{
    std::int32_t referenceDivider = 0;
    std::int32_t integer = 0;
    std::int32_t outputDividerLog2 = 0;
    std::int32_t multiplier = 0;
    std::int32_t fraction16 = 0;
    std::int32_t fraction8 = 0;
};

struct H703NativeDivider
{
    H703SourceSetting source;
    H703LoSetting lo;
    std::int32_t loTripled = 0;
    std::int32_t ifNumber = 0;
};
#pragma pack(pop)
static_assert(sizeof(H703SourceSetting) == 24 && sizeof(H703LoSetting) == 24 && sizeof(H703NativeDivider) == 56);

// The output divider of the source at a frequency: its code and ratio (1: bypassed).
struct H703OutputDivider
{
    std::uint8_t code = 0;
    int ratio = 1;
    friend bool operator==(const H703OutputDivider&, const H703OutputDivider&) = default;
};

class SynthesizerH703 : public AbstractSynthesizer, public IVcoCalibrationApplicable
{
public:
    static constexpr double kReference = 64e6;
    static constexpr double kIntermediate = 3187500.0;
    static constexpr double kTripleAbove = 4.8e9;
    static constexpr double kTolerance = 50.0;
    static constexpr double kPointSettle = 0.000125;
    static constexpr double kFixedLo = 85e6;
    static constexpr std::array<std::uint8_t, 8> kPllConfig{3, 7, 0, 3, 1, 1, 0, 0};
    static constexpr std::array<std::uint32_t, 10> kRegisterWords{0xFF83, 0x1000, 0x4D02, 0xECBF, 0x0028,
                                                                  0xFF06, 0x2068, 0xB400, 0x2A80, 0x6202};

    // Reads the VCO band block of the instrument's memory.
    asio::awaitable<std::error_code> readTables(IVnaBinaryMemory* memory) override;
    // The "vcoCal" document of the band tables.
    std::error_code writeConfig(std::ostream& out) const override { return m_calibration.writeDocument(out); }
    std::error_code readConfig(std::istream& in) override { return m_calibration.readDocument(in); }
    // One record a frequency; the default record where a point cannot be synthesized. A list holding a
    // frequency that is not finite or of 0 Hz or below is refused with std::invalid_argument.
    std::unique_ptr<IDividers> synthesize(const std::vector<double>& frequencies, bool) const override;
    std::optional<H703NativeDivider> synthesizePoint(double x) const;
    static H703NativeDivider defaultRecord();

    static H703OutputDivider outputDividerFor(double x, int forced);
    // The source setting of an output frequency, with the codes of the band tables; none when the setting
    // misses x by 50 Hz or more.
    std::optional<H703SourceSetting> solveSource(double x, int forced) const;
    struct LoSolution
    {
        H703LoSetting setting;
        bool tripled = false;
        double produced = 0; // Hz at the PLL
    };
    static std::optional<LoSolution> solveLo(double v);
    static double sourceFrequency(const H703SourceSetting& setting);
    static double loFrequency(const H703LoSetting& setting);

    // What the request builder reads.
    std::uint8_t maxCapCode() const { return H703VcoCalibration::kMaxCapCode; }
    std::int32_t capCodeOffset() const { return 0; }
    bool fixedLevelEnabled() const { return false; }
    std::uint8_t fixedLevelCode() const { return 1; }
    std::uint8_t fixedLevelCodeAtMinimumPower() const { return 1; }
    bool levelToggleTest() const { return m_levelToggleTest; }
    bool levelRampTest() const { return m_levelRampTest; }
    double pointSettleSeconds() const { return kPointSettle; }
    const std::array<std::uint32_t, 10>& registerWords() const { return kRegisterWords; }
    // The mode bytes with bytes 4 and 5 the negation of the argument.
    std::array<std::uint8_t, 8> pllConfigFor(bool calibrationMode) const;
    // Test settings of the level bits (for service use and tests).
    void setLevelTests(bool toggle, bool ramp)
    {
        m_levelToggleTest = toggle;
        m_levelRampTest = ramp;
    }

    const H703VcoCalibration& calibration() const { return m_calibration; }

    // The calibration face.
    double calibrationIfBandwidth() const override { return 10000.0; }
    bool calibrationMode() const override { return m_calibrationMode; }
    void setCalibrationMode(bool on) override { m_calibrationMode = on; }
    void setForcedVcoIndex(std::uint8_t index) override { m_forcedVcoIndex = index; }
    std::uint8_t forcedVcoIndex() const { return m_forcedVcoIndex; }
    // Takes all seven bands of an H703VcoCalibration; false for other tables.
    bool applyVcoTables(const IVcoTables& tables) override;

private:
    H703VcoCalibration m_calibration;
    bool m_levelToggleTest = false;
    bool m_levelRampTest = false;
    std::uint8_t m_ifNumber = 0;
    bool m_calibrationMode = false;
    std::uint8_t m_forcedVcoIndex = 0;
};

} // namespace sdk
