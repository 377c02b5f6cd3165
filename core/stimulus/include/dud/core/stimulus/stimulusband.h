// Limits plus a start and stop kept inside them.
#pragma once

#include <dud/utils/range.h>

namespace dud::core {

// Holds a frequency interval with its limits; centre and span are computed from start and stop, so
// the two views cannot disagree.
struct StimulusBand
{
    double min = 0.0;
    double max = 0.0;
    double start = 0.0;
    double stop = 0.0;

    StimulusBand() = default;
    // A new band covers its limits completely.
    StimulusBand(double lower, double upper) : min(lower), max(upper), start(lower), stop(upper) {}
    explicit StimulusBand(const utils::Range<double>& range) : StimulusBand(range.min, range.max) {}

    double center() const { return (stop + start) * 0.5; }
    double span() const { return stop - start; }

    void setStart(double value);
    void setStop(double value);
    void setCenter(double value);
    void setSpan(double value);

    // Bits: 1 start, 2 stop, 4 center, 8 span differ (exact comparisons).
    enum Change
    {
        // Bits combine: moving the start from 1 to 2 with the stop at 5 changes start, centre and
        // span, giving 1 + 4 + 8 = 13.
        StartChanged = 1,
        StopChanged = 2,
        CenterChanged = 4,
        SpanChanged = 8
    };
    static int changes(const StimulusBand& a, const StimulusBand& b);

    // Compares the limits too, so bands with the same start and stop can still be unequal.
    friend bool operator==(const StimulusBand&, const StimulusBand&) = default;
};

} // namespace dud::core
