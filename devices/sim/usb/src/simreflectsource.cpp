/*
 * Models the signal source of several one-port instruments: it turns the records sent to the
 * device into frequency, level and RF state. takeControl() must see the control records first,
 * because RF state, reference selector and first LO persist from them and are used by
 * pointStimulus() for later points. levelOf() holds the level law of each kind, and powerRecords()
 * writes factory tables from the same constants, so stored and simulated levels agree.
 */
#include <dud/devices/simusb/simreflectsource.h>
#include <dud/devices/simusb/simreflectsynthesis.h>

#include "wirefields.h"

#include <sdk/devicespec.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

namespace dud::devices::simusb {

using namespace wire;

namespace {

// Indexed by the selector byte of a 0xFFFA record for H29Revision3 and H625; the other kinds
// decoded here use entry 0.
constexpr std::array<double, 3> kSourceReferences{40e6, 35e6, 40.029556325504e6};

// The five switched steps (code bits 0-4) and the 10 dB step (bit 5 clear: in) of the revisions 1 and 2,
// and their output with no step in.
constexpr std::array<double, 5> kRevision1Steps{1, 2, 4, 8, 18};
constexpr std::array<double, 5> kRevision2Steps{1, 2, 4, 8, 16};
constexpr double kTenDbStep = 10;
constexpr double kRevision1Output = -2;
constexpr double kRevision2Output = 0;
constexpr double kRevision3Output = 0;
// The reference level stored with each power record: this far below the output.
constexpr double kReferenceBelowOutput = 3;
// Revision 3: attenuator code for (k + 1) / 4 dB; 128 is no attenuation, 127 the most (taken as 40.25 dB).
constexpr double kRevision3Most = 40.25;

// Skips 127 and 128, which have meanings of their own: k = 126 gives code 126 (31.75 dB), k = 127
// gives 129 (32 dB) and k = 159 gives 161 (40 dB).
std::uint8_t revision3Code(int k)
{
    return static_cast<std::uint8_t>(k <= 126 ? k : k + 2);
}

// zek625: the output in mW of DAC code c falls as (1 - c / 4200)^2 from +5 dBm at code 0.
constexpr double kH625Top = 3.1622776601683795; // 10^(5 / 10) mW
constexpr double kH625Span = 4200;
constexpr int kH625Entries = 26;

// Code 2100 halves x and gives about -1.02 dBm. The floor of -120 keeps the logarithm finite where
// the output reaches zero, at code 4200.
double h625Level(double code)
{
    const double x = 1.0 - code / kH625Span;
    const double milliwatts = kH625Top * x * x;
    return milliwatts > 1e-12 ? 10.0 * std::log10(milliwatts) : -120.0;
}

// Inverse of h625Level(), rounded to a whole code. Level must not exceed +5 dBm, or the code would
// turn negative before the unsigned cast. 5 dBm gives 0 and -20 dBm gives 3964.
std::uint16_t h625Code(double level)
{
    const double x = std::sqrt(std::pow(10.0, level / 10.0) / kH625Top);
    return static_cast<std::uint16_t>(std::lround(kH625Span * (1.0 - x)));
}

// zek703: the level W of a point; the stored normal and low-power codes give the model's two levels.
constexpr double kH703Normal = 3;
constexpr std::uint8_t kH703NormalCode = 20;
constexpr std::uint8_t kH703LowCode = 5;
// Fifteen codes span 23 dB, so the low code 5 lies at 3 - 23 = -20 dBm.
constexpr double kH703Step = 23.0 / 15.0;

// zuvi371: the eighteen (word A, word B) pairs of union codes i x 4095 / 17, and the level law.
constexpr std::array<std::pair<int, int>, 18> kVu371Pairs{{{0, 4056},
                                                           {2028, 3557},
                                                           {2640, 3407},
                                                           {2778, 3314},
                                                           {2912, 3180},
                                                           {2977, 3050},
                                                           {3111, 2940},
                                                           {3245, 2851},
                                                           {3334, 2762},
                                                           {3419, 2628},
                                                           {3525, 2527},
                                                           {3533, 2340},
                                                           {3573, 2101},
                                                           {3602, 1813},
                                                           {3731, 1570},
                                                           {3796, 1261},
                                                           {3861, 596},
                                                           {4056, 0}}};
constexpr double kVu371Lowest = -40;
constexpr double kVu371Span = 80;

// The type of value sets the number of bytes, so callers cast where a field is a float. The copy
// allows unaligned offsets such as 13; out must already be long enough.
template <typename T> void sourcePut(std::vector<std::uint8_t>& out, std::size_t at, T value)
{
    std::memcpy(out.data() + at, &value, sizeof value);
}

} // namespace

// Empty for models without a source here and for zek29 revisions other than 1 to 3.
std::optional<SimReflectSource> SimReflectSource::forModel(const sdk::DeviceSpec& spec)
{
    if (spec.model == sdk::Model("zek29")) {
        switch (spec.hardwareRevision) {
        case 1:
            return SimReflectSource(Kind::H29Revision1);
        case 2:
            return SimReflectSource(Kind::H29Revision2);
        case 3:
            return SimReflectSource(Kind::H29Revision3);
        default:
            return std::nullopt;
        }
    }
    if (spec.model == sdk::Model("zek625"))
        return SimReflectSource(Kind::H625);
    if (spec.model == sdk::Model("zek703") || spec.model == sdk::Model("zuvi486d"))
        return SimReflectSource(Kind::H703);
    if (spec.model == sdk::Model("zuvi2") || spec.model == sdk::Model("zuvi73"))
        return SimReflectSource(Kind::Wd73);
    if (spec.model == sdk::Model("zuvi371"))
        return SimReflectSource(Kind::VU371);
    return std::nullopt;
}

// The default covers H29Revision2, H29Revision3 and VU371.
ReflectFactoryImage::Layout SimReflectSource::layout() const
{
    switch (m_kind) {
    case Kind::H29Revision1:
        return ReflectFactoryImage::Layout::H17;
    case Kind::H625:
        return ReflectFactoryImage::Layout::H625;
    case Kind::H703:
        return ReflectFactoryImage::Layout::H703;
    case Kind::Wd73:
        return ReflectFactoryImage::Layout::Wd73;
    default:
        return ReflectFactoryImage::Layout::H29;
    }
}

// True means the record was a control record and is used up, even if it changed nothing; false
// means it is short or no control record for this kind. VU371 takes none, so its RF state stays at
// its initial value.
bool SimReflectSource::takeControl(std::span<const std::uint8_t> record)
{
    if (record.size() < 32 || m_kind == Kind::VU371)
        return false;
    const std::uint32_t code = readLe(record, 0, 2);
    if (code == 0xFFFD) {
        if (m_kind == Kind::H703) // RF on at byte 18
            m_rfOn = record[18] == 1;
        else if (m_kind == Kind::Wd73) // RF on at byte 30
            m_rfOn = record[30] == 1;
        else if (readLe(record, 2, 2) ==
                 1) // FD FF 01 00: the unit-1 load, RF off in bit 25 of its first word
            m_rfOn = (readLe(record, 4, 4) & (1u << 25)) == 0;
        return true;
    }
    // Must be tested before the general 0xFFFA case below, which would otherwise take byte 2 of
    // this record as a reference selector.
    if (code == 0xFFFA && m_kind == Kind::Wd73) {
        std::copy_n(record.begin() + 16, m_firstLo.size(), m_firstLo.begin());
        return true;
    }
    if (code == 0xFFFA && m_kind != Kind::H703) {
        m_selector = record[2];
        return true;
    }
    return false;
}

// Empty when the frequency cannot be decoded. RF off still yields a stimulus, with the flag passed
// on to the caller.
std::optional<SimReflectSource::Stimulus>
SimReflectSource::pointStimulus(std::span<const std::uint8_t> record) const
{
    const auto frequency = pointFrequency(record);
    if (!frequency)
        return std::nullopt;
    return Stimulus{*frequency, pointLevel(record), m_rfOn};
}

// H703, Wd73 and VU371 have decoders of their own. The other kinds carry three 32-bit words at
// bytes 2, 6 and 10, holding N, fraction with output divider, and modulus.
std::optional<double> SimReflectSource::pointFrequency(std::span<const std::uint8_t> record) const
{
    if (record.size() < 32)
        return std::nullopt;
    switch (m_kind) {
    case Kind::H703:
        return reflectsynth::h703PointFrequency(record);
    case Kind::Wd73:
        return reflectsynth::wd73PointFrequency(record, m_firstLo);
    case Kind::VU371:
        return reflectsynth::vu371PointFrequency(record);
    default:
        break;
    }
    const std::uint32_t r0 = readLe(record, 2, 4);
    const std::uint32_t r1 = readLe(record, 6, 4);
    const std::uint32_t r2 = readLe(record, 10, 4);
    const double n = static_cast<double>(r0 & 0x1FFFF);
    const double fraction = static_cast<double>(r1 & 0x1FFFFF);
    const double modulus = static_cast<double>(r2 & 0x1FFFFF);
    const int exponent = static_cast<int>((r1 >> 21) & 7);
    // This bit is active low: clear means the output is divided by 64.
    const bool divideBy64 = (r1 & (1u << 24)) == 0;
    // Tested before the division below; an all-zero record ends here.
    if (modulus == 0)
        return std::nullopt;
    const bool revisionWithSelector = m_kind == Kind::H29Revision3 || m_kind == Kind::H625;
    const std::size_t reference = revisionWithSelector ? m_selector : 0;
    // The selector is a raw byte from the host, so values of 3 and up must not reach the array.
    if (reference >= kSourceReferences.size())
        return std::nullopt;
    // Example: 40 MHz, N = 100, fraction 1, modulus 2, exponent 1 give 40 x 100.5 / 2 = 2010 MHz.
    // Divided by 64 that is 31.40625 MHz; tripled on an H625 it is 6030 MHz.
    double frequency = kSourceReferences[reference] * (n + fraction / modulus) / std::ldexp(1.0, exponent);
    if (divideBy64)
        frequency /= 64;
    else if (m_kind == Kind::H625 && (record[28] & 0x04) != 0)
        frequency *= 3;
    return frequency;
}

// Extracts the level code from where each kind keeps it and leaves the law to levelOf(). A short
// record gives 0 here, while pointFrequency() rejects it.
double SimReflectSource::pointLevel(std::span<const std::uint8_t> record) const
{
    if (record.size() < 32)
        return 0;
    switch (m_kind) {
    case Kind::H29Revision1:
    case Kind::H29Revision2:
        return levelOf(record[26] & 0x3Fu);
    case Kind::H29Revision3:
        // Bit 5 of byte 26 becomes bit 7 of the code: 0x20 and 0x01 give 129, which is -32 dBm.
        return levelOf(((record[26] >> 5) & 1u) << 7 | (record[27] & 0x7Fu));
    case Kind::H625:
        return levelOf(readLe(record, 26, 2) & 0xFFF);
    case Kind::H703:
        return levelOf(record[18] & 0x3Fu);
    case Kind::Wd73:
        return 0;
    case Kind::VU371: {
        // Two 12-bit words packed in three bytes, A in the low half and B in the high half.
        const std::uint32_t field = readLe(record, 26, 3);
        const auto code = vu371UnionCode(static_cast<std::uint16_t>(field & 0xFFF),
                                         static_cast<std::uint16_t>(field >> 12));
        return code ? vu371Level(*code) : -120.0;
    }
    }
    return 0;
}

// Recovers the position on the curve from the two words, or nothing if no segment holds both.
// Example: A = 1014 and B = 3806 fall in the first segment, where A spans 2028 and B only 499, so
// the fraction is 0.5 and the code about 120.4.
std::optional<double> SimReflectSource::vu371UnionCode(std::uint16_t wordA, std::uint16_t wordB)
{
    // Word A rises and word B falls along the table; between two pairs the one that moves more tells the
    // position (the other must agree within the rounding of the words).
    const int a = wordA;
    const int b = wordB;
    for (std::size_t i = 0; i + 1 < kVu371Pairs.size(); ++i) {
        const auto [a0, b0] = kVu371Pairs[i];
        const auto [a1, b1] = kVu371Pairs[i + 1];
        // One count of slack on each side accepts rounded words. At a shared end point the earlier
        // segment wins, with fraction 1, which is the same code as fraction 0 of the next.
        if (a + 1 < a0 || a > a1 + 1 || b > b0 + 1 || b + 1 < b1)
            continue;
        const double spanA = a1 - a0;
        const double spanB = b0 - b1;
        // Dividing by the larger span avoids coarse steps: from 3525 to 3533 word A moves 8 counts
        // while B moves 187.
        double fraction = spanA >= spanB ? (a - a0) / spanA : (b0 - b) / spanB;
        // The one-count slack can put the word just outside the segment.
        fraction = std::clamp(fraction, 0.0, 1.0);
        return (static_cast<double>(i) + fraction) * 4095.0 / 17.0;
    }
    return std::nullopt;
}

// Linear in dB: union code 0 gives -40 and 4095 gives +40.
double SimReflectSource::vu371Level(double unionCode)
{
    return kVu371Lowest + kVu371Span * unionCode / 4095.0;
}

// The code must already be cut out of the record by pointLevel(). For VU371 it is the union code,
// not the packed words.
double SimReflectSource::levelOf(std::uint32_t code) const
{
    switch (m_kind) {
    case Kind::H29Revision1:
    case Kind::H29Revision2: {
        const auto& steps = m_kind == Kind::H29Revision1 ? kRevision1Steps : kRevision2Steps;
        double level = m_kind == Kind::H29Revision1 ? kRevision1Output : kRevision2Output;
        for (std::size_t b = 0; b < steps.size(); ++b)
            if (code & (1u << b))
                level -= steps[b];
        // Opposite sense to the bits above: clear puts the step in. Revision 1 code 0x23 gives -2
        // - 1 - 2 = -5 dBm, and code 0 gives -12 dBm.
        if ((code & 0x20) == 0)
            level -= kTenDbStep;
        return level;
    }
    case Kind::H29Revision3:
        if (code == 128)
            return kRevision3Output;
        if (code == 127)
            return kRevision3Output - kRevision3Most;
        // Searches the table instead of inverting the formula, so it follows any change to
        // revision3Code(). Codes not in the table get the most attenuation.
        for (int k = 0; k < 160; ++k)
            if (revision3Code(k) == code)
                return kRevision3Output - (k + 1) / 4.0;
        return kRevision3Output - kRevision3Most;
    case Kind::H625:
        return h625Level(static_cast<double>(code & 0xFFF));
    case Kind::H703:
        return kH703Normal + (static_cast<double>(code) - kH703NormalCode) * kH703Step;
    case Kind::Wd73:
        return 0;
    case Kind::VU371:
        return vu371Level(code);
    }
    return 0;
}

// One byte record per frequency, evenly spaced with both ends included; a count of one uses low.
// Revision 1, Wd73 and VU371 give no records, and neither does a count of zero.
std::vector<std::vector<std::uint8_t>> SimReflectSource::powerRecords(double low, double high,
                                                                      int count) const
{
    std::vector<std::vector<std::uint8_t>> records;
    if (m_kind == Kind::H29Revision1 || m_kind == Kind::Wd73 || m_kind == Kind::VU371)
        return records;
    for (int j = 0; j < count; ++j) {
        const double mhz = (count > 1 ? low + (high - low) * j / (count - 1) : low) / 1e6;
        std::vector<std::uint8_t> r;
        switch (m_kind) {
        case Kind::H29Revision2: // frequency, power, refLevel, attenuator[5], attenuator10dB: 72 bytes
            r.assign(72, 0);
            sourcePut(r, 0, mhz);
            sourcePut(r, 8, kRevision2Output);
            sourcePut(r, 16, kRevision2Output - kReferenceBelowOutput);
            for (std::size_t b = 0; b < kRevision2Steps.size(); ++b)
                sourcePut(r, 24 + 8 * b, kRevision2Steps[b]);
            sourcePut(r, 64, kTenDbStep);
            break;
        case Kind::H29Revision3: // frequency, power, refLevel, attenuator[160]: 184 bytes
            r.assign(184, 0);
            sourcePut(r, 0, mhz);
            sourcePut(r, 8, kRevision3Output);
            sourcePut(r, 16, kRevision3Output - kReferenceBelowOutput);
            for (int k = 0; k < 160; ++k)
                r[24 + static_cast<std::size_t>(k)] = revision3Code(k);
            break;
        case Kind::H625: // frequency, power[26], refLevel[26], dac[26]: 476 bytes
            r.assign(476, 0);
            sourcePut(r, 0, mhz);
            for (int e = 0; e < kH625Entries; ++e) {
                const std::uint16_t dac = h625Code(5.0 - e);
                // Recomputed from the rounded code instead of storing 5 - e, so that the table
                // states exactly the level pointLevel() returns for this code.
                const double level = h625Level(dac);
                const auto at = static_cast<std::size_t>(e);
                sourcePut(r, 8 + 8 * at, level);
                sourcePut(r, 216 + 8 * at, level - kReferenceBelowOutput);
                sourcePut(r, 424 + 2 * at, dac);
            }
            break;
        case Kind::H703: { // bare 42-byte points: MHz, Power, PWR_Code, RefLevel, neighbours, the low codes
            r.assign(42, 0);
            sourcePut(r, 0, mhz);
            sourcePut(r, 8, static_cast<float>(kH703Normal));
            r[12] = kH703NormalCode;
            sourcePut(r, 13, static_cast<float>(kH703Normal - kReferenceBelowOutput));
            r[27] = kH703LowCode;
            sourcePut(r, 28, static_cast<float>(levelOf(kH703LowCode) - kReferenceBelowOutput));
            break;
        }
        // Already returned above; listed so that the switch names every kind.
        case Kind::H29Revision1:
        case Kind::Wd73:
        case Kind::VU371:
            break;
        }
        records.push_back(std::move(r));
    }
    return records;
}

} // namespace dud::devices::simusb
