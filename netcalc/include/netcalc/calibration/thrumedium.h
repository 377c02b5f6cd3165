#pragma once
// What an unknown thru is made of, as far as the phase of its transmission goes: the lines it
// is built of, each coaxial (no dispersion, cutoff 0) or a waveguide above its cutoff. The phase
// of such a thru is -2 pi sum_k tau_k sqrt(f^2 - fc_k^2): zero at zero frequency (coaxial) or at
// the cutoff (waveguide). A thru whose lines are not known has no sections.

#include <algorithm>
#include <vector>

namespace dud::calibration {

struct ThruMedium
{
    // Cutoff frequency in hertz of each kind of line the thru holds, 0 for a coaxial one; each
    // cutoff once, ascending. Empty: not known.
    std::vector<double> cutoffs;

    static ThruMedium unknown() { return {}; }
    static ThruMedium coaxial() { return ThruMedium{{0.0}}; }
    static ThruMedium waveguide(double cutoff) { return ThruMedium{{std::max(cutoff, 0.0)}}; }
    // The thru between two ends of these media: each kind of line once. Unknown when either is.
    static ThruMedium between(const ThruMedium& first, const ThruMedium& second)
    {
        if (!first.isKnown() || !second.isKnown())
            return {};
        ThruMedium both = first;
        both.cutoffs.insert(both.cutoffs.end(), second.cutoffs.begin(), second.cutoffs.end());
        std::sort(both.cutoffs.begin(), both.cutoffs.end());
        both.cutoffs.erase(std::unique(both.cutoffs.begin(), both.cutoffs.end()), both.cutoffs.end());
        return both;
    }

    bool isKnown() const { return !cutoffs.empty(); }
    friend bool operator==(const ThruMedium&, const ThruMedium&) = default;
};

} // namespace dud::calibration
