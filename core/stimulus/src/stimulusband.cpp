#include <dud/core/stimulus/stimulusband.h>

#include <dud/core/stimulus/comparisons.h>

#include <algorithm>
#include <cmath>

namespace dud::core {

void StimulusBand::setStart(double value)
{
    if (std::isnan(value))
        return; // not a position: the band stays as it is
    start = clampTo(value, min, max);
    if (stop > max)
        stop = max;
    else if (start > stop)
        stop = start;
}

void StimulusBand::setStop(double value)
{
    if (std::isnan(value))
        return; // not a position: the band stays as it is
    stop = clampTo(value, min, max);
    if (start > stop)
        start = stop;
    else if (min > start)
        start = min;
}

void StimulusBand::setCenter(double value)
{
    if (std::isnan(value))
        return; // not a position: the band stays as it is
    const double c = clampTo(value, min, max);
    double h = std::min(max - c, c - min);
    h = std::min(h, span() / 2);
    start = c - h;
    stop = c + h;
}

void StimulusBand::setSpan(double value)
{
    if (std::isnan(value))
        return; // not a position: the band stays as it is
    const double s = clampTo(value, 0.0, max - min);
    const double h = s / 2;
    const double c = clampTo(center(), min + h, max - h);
    start = c - h;
    stop = c + h;
}

int StimulusBand::changes(const StimulusBand& a, const StimulusBand& b)
{
    int bits = 0;
    if (a.start != b.start)
        bits |= StartChanged;
    if (a.stop != b.stop)
        bits |= StopChanged;
    if (a.center() != b.center())
        bits |= CenterChanged;
    if (a.span() != b.span())
        bits |= SpanChanged;
    return bits;
}

} // namespace dud::core
