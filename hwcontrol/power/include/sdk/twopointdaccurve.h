// The DAC offset of a relative power from two calibration points and the origin, split into what depends
// on the calibration alone (made once per calibration cell when the table is loaded) and the solution for
// a requested power.
#pragma once

#include <array>
#include <cmath>

namespace sdk {

// The curve y = a x^2 + b x through (x1, g1) and (x2, g2), g being the linear excess 10^(dB/10) - 1 of the
// calibration points, or the straight line where it has no root. A zero quadratic coefficient takes the
// straight line too (the quadratic root would divide by zero).
struct TwoPointDacCurve
{
    double x1 = 0.0;
    double x2 = 0.0;
    double g1 = 0.0;
    double g2 = 0.0;
    double a = 0.0;
    double b = 0.0;
    bool quadratic = false;

    static TwoPointDacCurve through(double x1, double g1, double x2, double g2)
    {
        TwoPointDacCurve c{x1, x2, g1, g2, 0.0, 0.0, false};
        if (x1 != 0.0 && x2 != 0.0 && x1 != x2) {
            c.a = (g1 / x1 - g2 / x2) / (x1 - x2);
            c.b = g2 / x2 - c.a * x2;
            c.quadratic = c.a != 0.0 && std::isfinite(c.a);
        }
        return c;
    }

    // The DAC offset x of the linear excess y.
    double offsetAt(double y) const
    {
        if (quadratic) {
            const double r = 4.0 * a * y + b * b;
            if (r >= 0.0) {
                // The root of a x^2 + b x = y nearer the origin; for b > 0 in the form without the
                // cancellation of sqrt(r) - b, which loses every digit when the curve is all but straight.
                const double s = std::sqrt(r);
                if (b > 0.0)
                    return 2.0 * y / (b + s);
                return (s - b) / (2.0 * a);
            }
        }
        if (g1 > y)
            return g1 != 0.0 ? x1 * y / g1 : 0.0;
        return g2 != g1 ? x1 + (x2 - x1) * (y - g1) / (g2 - g1) : x1;
    }
};

// The curves of one calibration cell (DAC step entry, plan column) of a port: between the entry's two
// calibration points, and from the bottom of the DAC range for a power step of 0 and for the others.
struct DacCellCurves
{
    TwoPointDacCurve points;
    std::array<TwoPointDacCurve, 2> fromBottom;
};

} // namespace sdk
