// The synthesizers of the zek29 and zek625 reflectometers: a source PLL at the point frequency and an LO
// PLL one IF above it, each described by a fractional-N setting, and the register templates that the
// request builders merge the settings into.
#pragma once

#include <sdk/abstractsynthesizer.h>
#include <sdk/devicetraits.h>

#include <array>
#include <cstdint>
#include <optional>

namespace sdk {

#pragma pack(push, 1)
// One fractional-N PLL setting (17 bytes, little-endian on the host).
struct H29PllSetting
{
    std::uint32_t integerWord = 0; // bits 16-31: N, bits 0-15: R (1)
    std::uint32_t fraction = 0;
    std::uint32_t modulus = 0;
    std::uint8_t outputDividerLog2 = 0;
    std::uint8_t reserved[3] = {0, 0, 0};
    std::uint8_t flags = 0; // bit 0 half step, bit 1 divide by 64, bit 2 tripler (H625)

    std::int16_t n() const { return static_cast<std::int16_t>(integerWord >> 16); }
};

// The divider record of one point (43 bytes, packed).
struct H29NativeDivider
{
    H29PllSetting source;
    H29PllSetting lo;
    std::uint8_t legacyIfIndex = 0;
    std::uint32_t ifIndex = 0;
    std::uint32_t referenceIndex = 0;
};
#pragma pack(pop)
static_assert(sizeof(H29PllSetting) == 17 && sizeof(H29NativeDivider) == 43);

// The frequency a setting produces with a reference: ref / R x (N + F / M + half / 2M) / 2^p, divided by 64
// in divide-by-64 mode and (when `tripler` applies) tripled in tripler mode.
double h29SettingFrequency(const H29PllSetting& setting, double reference, bool tripler);

using H29RegisterWords = std::array<std::uint32_t, 9>;

class SynthesizerH29 : public AbstractSynthesizer
{
public:
    explicit SynthesizerH29(const DeviceCapabilities* capabilities) : m_capabilities(capabilities) {}

    std::unique_ptr<IDividers> synthesize(const std::vector<double>& frequencies, bool) const override;
    // The IF index of every point.
    bool providesBandCodes() const override { return true; }
    // The record of one frequency in MHz; false (and the empty record) where none can be made.
    bool synthesizePoint(double mhz, H29NativeDivider& record) const;

    // Microseconds: 80 on hardware revisions 2 and 3, 85 on the others.
    std::int64_t pointSettleTime() const { return revision() == 2 || revision() == 3 ? 80 : 85; }
    const H29RegisterWords& sourceRegisterWords() const { return kSourceRegisters; }
    const H29RegisterWords& loRegisterWords() const { return kLoRegisters; }
    // MHz; on revisions 1 and 2 the one IF of every index.
    double ifFrequency(std::size_t index) const;
    double referenceFrequency(std::size_t index) const { return kReferences[index % 3]; }

    static constexpr std::array<double, 3> kReferences{40.0, 35.0, 40.029556325504};
    static constexpr std::array<double, 4> kIntermediates{0.342979635584, 0.32032032, 0.343347639458,
                                                          0.34103410341};
    static constexpr double kTolerance = 1e-5;
    static constexpr double kVcoMaximum = 6000.0;
    static constexpr double kLowBandLimit = 46.875;
    static constexpr H29RegisterWords kSourceRegisters{0x0320004E, 0x09040000, 0x101FFFFE, 0x18000001, 0x21C32B0D,
                                                       0x28000000, 0x340000A0, 0x39800000, 0x44000001};
    static constexpr H29RegisterWords kLoRegisters{0x0320004E, 0x09040000, 0x101FFFFE, 0x18000001, 0x20432B0D,
                                                   0x28000000, 0x340000A0, 0x39800000, 0x44000001};

private:
    int revision() const { return m_capabilities && m_capabilities->spec ? m_capabilities->spec->hardwareRevision : 0; }

    const DeviceCapabilities* m_capabilities;
};

class SynthesizerH625Base
{
public:
    explicit SynthesizerH625Base(const DeviceSpec* spec);

protected:
    double m_minimumFrequency = 0;
    double m_maximumFrequency = 0;
};

class SynthesizerH625 : public SynthesizerH625Base, public AbstractSynthesizer
{
public:
    explicit SynthesizerH625(const DeviceSpec* spec) : SynthesizerH625Base(spec) {}

    std::unique_ptr<IDividers> synthesize(const std::vector<double>& frequencies, bool) const override;
    // The IF index of every point.
    bool providesBandCodes() const override { return true; }
    virtual std::uint32_t sourceRegisterWord(std::size_t index) const { return kRegisters[index % 9]; }
    virtual std::uint32_t loRegisterWord(std::size_t index) const { return kRegisters[index % 9]; }
    // The record of one frequency in Hz; nothing where a setting misses its limit.
    virtual std::optional<H29NativeDivider> synthesizePoint(double hz) const;
    // Source word 4 with the VCO band bits of a frequency (Hz).
    std::uint32_t bandRegisterWord(double hz) const;
    // The frequency synthesized for a requested one above 6 GHz: moved 57.27 Hz away from a multiple of
    // half the chosen reference; sets the reference and IF index.
    static double nudgeHighFrequency(double hz, std::uint32_t& index);

    static constexpr std::array<double, 3> kReferences{40000000.0, 35000000.0, 40029556.325504};
    static constexpr std::array<double, 3> kIntermediates{342979.635584, 320320.32, 343347.639458};
    static constexpr H29RegisterWords kRegisters{0x0320004E, 0x09040000, 0x101FFFFE, 0x18000001, 0x20432B0D,
                                                 0x28000000, 0x340000A0, 0x39800000, 0x44000001};
};

} // namespace sdk
