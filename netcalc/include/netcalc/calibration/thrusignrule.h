#pragma once
// The one rule that tells the sign of an unknown thru's transmission, with its error budget.
//
// The readings give the thru's transmission only squared: the product S21 S12 of the corrected
// thru, which the sign does not touch, together with its reflections S11 and S22. The rule takes the
// transmission's phase from the phase expression of the medium the thru is made of: a coaxial line's
// phase is -2 pi tau f (zero at zero frequency), a waveguide's is -2 pi tau sqrt(f^2 - fc^2) (zero at
// its cutoff fc), an adapter's is the sum of both. The product's phase is twice that, and a
// least-squares line of it over the medium's columns, with a free constant c, meets the phase axis
// at c: the thru's own transmission has no phase there, so c / 2 is a whole number of half turns,
// even where the product's continuous root is the transmission and odd where it is its negative.
//
// 1. Sampling. The product's phase is followed from point to point, which holds only while the
//    thru turns less than maxTurnPerPoint between neighbouring points; the delay the fit finds
//    gives that turn, and a negative delay means the product wrapped (the thru turns by more than a
//    quarter turn a point). Either is refused as ThruTurnsTooFast, with the turn per point and the
//    points that would do.
// 2. The sign. The constant's uncertainty counts the readings' noise (signCoverage deviations of
//    its least-squares spread), the ripple the thru's ends can put on its phase (bound by the
//    reflections the readings show), the ends' own phase, and the turn a line's skin effect adds
//    beyond its delay (as many radians as it loses nepers, bound by what the product loses). A sign is accepted only where that
//    uncertainty stays within signBudget (an eighth of a turn, well inside the quarter turn that
//    separates the two signs) and the constant lies within it of a whole number of half turns;
//    else it is refused (ThruSignAmbiguous where the uncertainty is too large, ThruMediumMisfit
//    where the medium told does not fit the readings). The fit's misfit must stay within what the
//    noise, the ripple and the ends' own phase allow, each counted as what the medium's columns
//    leave of it; where the thru's S11 and S22 tell the ripple itself (its line turns enough to
//    tell the two ends apart), its first two orders so read are taken from the misfit and only
//    what that reading may be off is allowed, else the ripple is allowed at its bound. The medium
//    must fit again once the ripple itself (its first two orders in the ends' reflections) is
//    fitted with it, leaving no more than the noise and the ripple's third order; the ends are
//    bound from the thru's S11 and S22 (taken not to cancel each other over the whole sweep where
//    its line turns too little to tell them apart).
// 3. The medium not told. Every medium the ports could be (coaxial, a waveguide of any cutoff
//    below the sweep, an adapter of both) that fits the readings must give the same sign with
//    that margin.
//
// What this cannot tell: a thru that turns by a half turn and up to maxTurnPerPoint more between
// neighbouring points over a sweep whose first frequency is a whole number of its steps reads
// exactly as a slower thru of the other sign at every other point. The rule takes the slower one;
// a sweep that samples the thru is what it asks of the user.

#include <complex>
#include <expected>
#include <numbers>
#include <vector>

#include <netcalc/calibration/calibrationerrors.h>
#include <netcalc/calibration/thrumedium.h>

namespace dud::calibration {

// What the readings give of the thru, per point; frequencies strictly ascending, in hertz.
struct ThruReadings
{
    std::vector<double> frequencies;
    std::vector<std::complex<double>> product; // S21 S12 of the corrected thru
    std::vector<std::complex<double>> s11, s22;
};

// Why the rule refused, and what it found of the thru's turn between neighbouring points (degrees;
// 0 where it found none) with the number of points over the same band that would sample it.
struct ThruSignRefusal
{
    CalibrationErrors error = ThruSignAmbiguous;
    double turnPerPoint = 0.0;
    int pointsNeeded = 0;
};

class ThruSignRule
{
public:
    // Two thirds of a quarter turn: the product then turns at most 120 degrees a point, which
    // leaves 60 degrees for its noise and ripple before following it from point to point could
    // slip by a whole turn.
    static constexpr double maxTurnPerPoint = std::numbers::pi / 3.0;
    // The most the product's phase may change between neighbouring points beyond what the fitted
    // medium turns it: the 60 degrees left above.
    static constexpr double maxResidualStep = std::numbers::pi / 3.0;
    // An eighth of a turn: the sign is told only where the transmission's phase where the medium
    // starts to carry a wave is known to within this, half the quarter turn that separates a whole
    // number of half turns from one of the other parity.
    static constexpr double signBudget = std::numbers::pi / 4.0;
    // Deviations of the least-squares spread the budget allows for the noise.
    static constexpr double signCoverage = 5.0;
    // The fewest points that leave the noise to be judged from the readings themselves (two third
    // differences).
    static constexpr int fewestPoints = 5;

    // The thru's transmission at every point: the root of the product whose sign the readings
    // prove; or why not.
    static std::expected<std::vector<std::complex<double>>, ThruSignRefusal> transmission(const ThruReadings& readings,
                                                                                        const ThruMedium& medium);
};

} // namespace dud::calibration
