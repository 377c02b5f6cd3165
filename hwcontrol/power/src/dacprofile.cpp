/*
 * Maps a device's model and hardware revision to a power algorithm number and to the top of its
 * DAC range, and turns an algorithm number into a default code, an upper limit and a reference
 * code. The number from powerAlgorithmOf is what defaultDacCode, upperDacLimit and
 * referenceDacCode switch on; upperDacLimit also asks maximumDacCode for the device's range.
 * levelCodeFor stands apart: it packs a level step into a code word, in the encoding its first
 * argument picks. The functions keep no state, so they can be called in any order.
 */
#include <sdk/dacprofile.h>
#include <sdk/devicespec.h>
#include <sdk/devicetraits.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>

namespace sdk {

namespace {

bool oneOf(const Model& model, std::initializer_list<const char*> codes)
{
    for (const char* code : codes) {
        if (Model(code) == model)
            return true;
    }
    return false;
}

bool within(std::int32_t r, std::int32_t low, std::int32_t high)
{
    return r >= low && r <= high;
}

constexpr std::array<std::int32_t, 35> kLevelDacTable{
    0,    757,  908,  1038, 1151, 1251, 1339, 1417, 1486, 1546, 1598, 1646, 1690, 1735, 1782, 1834, 1891, 1954,
    2021, 2092, 2163, 2234, 2300, 2362, 2420, 2473, 2525, 2578, 2635, 2705, 2797, 2931, 3143, 3499, 4095};

std::int32_t clampTo(std::int32_t x, std::int32_t low, std::int32_t high)
{
    return std::clamp(x, low, high);
}

std::int32_t bytes(std::int32_t high, std::int32_t low)
{
    return ((high & 0xFF) << 8 | (low & 0xFF)) & 0xFFFF;
}

} // namespace

// The tests run from the top and the first match wins; a revision outside a listed range falls
// through to the later tests. So hb9382 gives 14 at revision 1 and 19 at revision 2, and at other
// revisions it reaches the returns at the end.
std::int32_t powerAlgorithmOf(const DeviceSpec& spec)
{
    const Model& m = spec.model;
    const std::int32_t r = spec.hardwareRevision;
    if ((oneOf(m, {"hb9146", "hb6814"}) && within(r, 1, 3)) || (oneOf(m, {"hb2693"}) && within(r, 2, 3)) ||
        (oneOf(m, {"hb7513", "hb3167", "hb1836"}) && r == 3))
        return 7;
    if (oneOf(m, {"hb6382", "hb8157"}) && within(r, 1, 4) && r != 3)
        return 9;
    if (oneOf(m, {"hb4531", "hb3725", "hb9352", "hb6248"}) && r == 2)
        return 9;
    if ((oneOf(m, {"hb7293"}) && within(r, 1, 2)) || (oneOf(m, {"tyc7293"}) && r == 1))
        return 10;
    if (oneOf(m, {"hb9382"}) && r == 1)
        return 14;
    if (oneOf(m, {"hb9382"}) && r == 2)
        return 19;
    if (oneOf(m, {"tyc5471", "nolt5471", "nolt8725", "nolt9253", "tyc8725", "tyc9253"}))
        return 19;
    if (DeviceTraits(spec).ze3146)
        return r == 1 ? 16 : 3;
    return 3;
}

std::int32_t maximumDacCode(const DeviceSpec& spec)
{
    const Model& m = spec.model;
    const std::int32_t r = spec.hardwareRevision;
    if (oneOf(m, {"hb7293", "tyc7293", "hb9382", "tyc5471", "nolt5471", "nolt8725", "nolt9253", "tyc8725",
                  "tyc9253"}))
        return 4095;
    if ((oneOf(m, {"hb9146", "hb6814"}) && within(r, 1, 3)) || (oneOf(m, {"hb2693"}) && within(r, 2, 3)) ||
        (oneOf(m, {"hb7513", "hb3167", "hb1836"}) && r == 3) ||
        oneOf(m, {"hb4531", "hb3725", "hb9352", "hb8157", "hb6382"}) || (oneOf(m, {"hb6248"}) && r == 2))
        return 65535;
    return DeviceTraits(spec).ze3146 ? 65535 : 4095;
}

std::int32_t defaultDacCode(std::int32_t algorithm)
{
    switch (algorithm) {
    case 4:
        return 2048;
    case 7:
    case 8:
    case 9:
    case 13:
    case 17:
    case 18:
        return 16384;
    case 10:
    case 15:
        return 512;
    case 11:
        return 0;
    case 12:
    case 16:
        return 6554;
    default:
        return 1024;
    }
}

std::int32_t defaultDacCodeOf(const DeviceSpec& spec)
{
    return defaultDacCode(powerAlgorithmOf(spec));
}

// Algorithms 13 and 17 have fixed limits, the others start from the device's maximum. With a
// maximum of 4095, algorithm 19 ends at 3845 and algorithm 3 at 3685, because the cast drops the
// half of 3685.5.
std::int32_t upperDacLimit(std::int32_t algorithm, const DeviceSpec& spec)
{
    const std::int32_t m = maximumDacCode(spec);
    switch (algorithm) {
    case 4:
    case 5:
    case 6:
    case 10:
    case 14:
    case 15:
    case 19:
        return m - 250;
    case 7:
    case 8:
    case 9:
        return m - 4000;
    case 11:
    case 12:
    case 16:
        return m;
    case 13:
        return 45000;
    case 17:
        return 60000;
    case 18:
        return m - 1000;
    default:
        return static_cast<std::int32_t>(m * 0.9);
    }
}

std::int32_t referenceDacCode(std::int32_t algorithm)
{
    switch (algorithm) {
    case 5:
    case 6:
    case 14:
        return 100;
    case 7:
    case 8:
    case 9:
    case 18:
        return 1000;
    case 12:
    case 16:
        return 655;
    case 13:
    case 17:
        return 6550;
    case 15:
        return 50;
    case 19:
        return 410;
    default:
        return 0;
    }
}

std::int32_t levelDacTable(std::int32_t index)
{
    // The clamp comes before the cast because a negative index would turn into a huge std::size_t.
    return kLevelDacTable[static_cast<std::size_t>(std::clamp(index, 0, 34))];
}

std::int32_t levelCodeFor(std::int32_t v, std::int32_t s)
{
    switch (v) {
    case 1: {
        // Steps beyond 31 spill into the low byte: s = 40 gives c = 9 and the word 0x3F09.
        const std::int32_t c = s > 31 ? s - 31 : 0;
        return bytes((s - c) | 0x20, c);
    }
    case 2:
    case 3: {
        // An odd step goes to the high byte: s = 41 gives 20 low and 21 high, which with bit 0x20
        // makes 0x3514.
        const std::int32_t c = clampTo(s / 2, 0, 31);
        return bytes(clampTo(s - c, 0, 31) | 0x20, c);
    }
    case 4: {
        const std::int32_t c = clampTo(s / 2, 0, 31);
        const std::int32_t h = clampTo(s - c, 0, 31);
        return bytes(h == 31 && c == 31 ? 63 : h, c);
    }
    case 5:
    case 8: {
        // From s = 32 on, one count in the low byte stands for three steps: s = 40 gives c = 3,
        // and the remaining 31 is doubled to 62, so the word is 0x3E03.
        const std::int32_t c = clampTo((s - 29) / 3, 0, 15);
        return bytes(2 * clampTo(s - 3 * c, 0, 31), c);
    }
    case 6:
        return s & 0xFFFF;
    case 7:
        if (s >= 50)
            return bytes(2, clampTo(s - 50, 0, 31));
        if (s >= 30)
            return bytes(0, clampTo(s - 30, 0, 31));
        return bytes(3, clampTo(s, 0, 31));
    case 9:
        if (s >= 58)
            return bytes(3, clampTo(s - 58, 0, 31));
        if (s >= 29)
            return bytes(1, clampTo(s - 29, 0, 31));
        return bytes(0, clampTo(s, 0, 31));
    case 10:
        // The table ends at 4095, which leaves bit 15 free to mark the second run: s = 24 gives
        // 2420, s = 25 gives entry 1 (757) with 0x8000 set.
        return s <= 24 ? levelDacTable(s) : (levelDacTable(s - 24) | 0x8000);
    case 11: {
        const std::int32_t c = s > 127 ? clampTo(s - 127, 0, 127) : 0;
        return bytes(clampTo(s - c, 0, 127), c);
    }
    case 12:
        // The second range starts at 2 rather than 0: s = 32 gives 0x82.
        return bytes(0, (s > 31 ? 0x80 : 0) | clampTo(s > 31 ? s - 30 : s, 0, 31));
    case 14:
    case 15:
    case 16:
    case 19: {
        // Both halves scale 0 to 31 onto 0 to 127: s = 42 leaves t = 10, 40.97 rounds to 41, and
        // with the half's bit the result is 0xA9.
        const std::int32_t t = s >= 32 ? s - 32 : s;
        const auto scaled = static_cast<std::int32_t>(std::round(t * 127.0 / 31.0));
        return bytes(0, (s >= 32 ? 0x80 : 0) | clampTo(scaled, 0, 127));
    }
    default:
        return 0;
    }
}

} // namespace sdk
