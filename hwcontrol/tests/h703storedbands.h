// The seven VCO bands of an H703 calibration as the instrument stores them: frequencies in MHz, 1332
// bytes a band.
#pragma once

#include <sdk/h703vcocalibration.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace sdk::testing {

inline std::vector<std::uint8_t> storedVcoBands(const H703VcoCalibration& c)
{
    std::vector<std::uint8_t> raw(7 * 1332, 0);
    for (int k = 0; k < 7; ++k) {
        std::uint8_t* p = raw.data() + k * 1332;
        const H703VcoBand& b = c.band(k);
        const double mhz[4] = {b.freqMin / 1e6, b.freqMax / 1e6, b.boundsMin / 1e6, b.boundsMax / 1e6};
        std::memcpy(p, mhz, 32);
        std::memcpy(p + 32, &b.points, 4);
        std::memcpy(p + 36, &b.vcoSel, 4);
        std::memcpy(p + 40, b.vcoCapctrl.data(), 322);
        std::memcpy(p + 362, b.vcoDaciset.data(), 644);
        for (int i = 0; i < 322; ++i)
            p[1006 + i] = b.vcoValid[static_cast<std::size_t>(i)] ? 1 : 0;
    }
    return raw;
}

} // namespace sdk::testing
