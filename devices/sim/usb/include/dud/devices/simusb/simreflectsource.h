// The source of an emulated reflectometer as its request records set it, and the power data it ships with.
//
// zek29 (revisions 1 to 3) and zek625: the frequency from the unit-1 register words of a point record, the
// reference chosen by the last selector record (revision 3 and zek625; 40 MHz on revisions 1 and 2), the
// output level from the point's level byte or DAC code through the instrument's own power data, and the RF
// output from bit 25 of the first unit-1 register-load word. Unit-1 words of a point record: R0 at 2 (N in
// bits 0-16), R1 at 6 (F in bits 0-20, the output divider exponent p in bits 21-23, bit 24 clear for the
// divide-by-64 mode), R2 at 10 (the modulus M in bits 0-20). The frequency is ref x (N + F / M) / 2^p,
// divided by 64 in the divide-by-64 mode; on the zek625 tripled when byte 28 bit 2 is set outside that mode.
//
// zek703 and zuvi486d: the level from the 6-bit level W of byte 18, the RF output from byte 18 of the
// register load. zuvi2 and zuvi73: the RF output from byte 30 of the register load, the first LO from the
// unit block of the last unit-3 load (0xFFFA, at 16); one level. Their frequencies from the synthesizer
// words of the point records (simreflectsynthesis.h).
//
// zuvi371: the level from the two DAC words of the point record (the 24-bit field at 26: word A in bits 0-11,
// word B in bits 12-23), turned back into the 12-bit union code through the instrument's table of eighteen
// word pairs (union code i x 4095 / 17 sets pair i, codes between interpolate), and the union code into dBm:
// -40 dBm at code 0, rising 80 dB to code 4095 (the model's whole power range). Its frequency from block A
// of the point record (simreflectsynthesis.h).
#pragma once

#include <dud/devices/simusb/reflectfactoryimage.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sdk {
struct DeviceSpec;
}

namespace dud::devices::simusb {

class SimReflectSource
{
public:
    enum class Kind
    {
        H29Revision1, // six-bit level code: the five steps and the 10 dB step; -2 dBm with none in
        H29Revision2, // six-bit level code over the stored steps; 0 dBm with none in
        H29Revision3, // eight-bit attenuator code of 0.25 dB steps; 0 dBm unattenuated
        H625,         // twelve-bit DAC code; +5 dBm at code 0
        H703,         // level W: code 20 gives +3 dBm, code 5 -20 dBm, 23 / 15 dB a code
        Wd73,         // 0 dBm
        VU371,        // two DAC words; -40 dBm to +40 dBm
    };
    struct Stimulus
    {
        double frequency = 0; // Hz
        double level = 0;     // dBm
        bool rfOn = true;
    };

    // The reflectometers; nothing for other models.
    static std::optional<SimReflectSource> forModel(const sdk::DeviceSpec& spec);

    Kind kind() const { return m_kind; }
    ReflectFactoryImage::Layout layout() const;

    // A register-load (0xFFFD) or, on the zek29 and zek625, selector (0xFFFA) record changes the state, as
    // does the WD73's unit-3 load (0xFFFA); false for any other record.
    bool takeControl(std::span<const std::uint8_t> record);
    bool rfOn() const { return m_rfOn; }
    std::uint8_t selector() const { return m_selector; }
    // The stimulus of a 32-bit point record; nothing when its words give no frequency (modulus 0, no unit
    // setting, no first LO yet on the WD73).
    std::optional<Stimulus> pointStimulus(std::span<const std::uint8_t> record) const;
    // The frequency of a point record and its level.
    std::optional<double> pointFrequency(std::span<const std::uint8_t> record) const;
    double pointLevel(std::span<const std::uint8_t> record) const;

    // The output level of a level code (zek29, zek703) or DAC code (zek625) in dBm.
    double levelOf(std::uint32_t code) const;
    // zuvi371: the union code of two DAC words (nothing for words of no pair of the table), and the union
    // codes and levels of the eighteen table pairs.
    static std::optional<double> vu371UnionCode(std::uint16_t wordA, std::uint16_t wordB);
    static double vu371Level(double unionCode);
    // The stored power records over a frequency range (none for the zek29 revision 1 and the WD73 models,
    // which store no power block).
    std::vector<std::vector<std::uint8_t>> powerRecords(double low, double high, int count) const;

private:
    explicit SimReflectSource(Kind kind) : m_kind(kind) {}

    Kind m_kind;
    bool m_rfOn = true;
    std::uint8_t m_selector = 0;
    std::array<std::uint8_t, 10> m_firstLo{}; // WD73: unit 3 of the last unit-3 load
};

} // namespace dud::devices::simusb
