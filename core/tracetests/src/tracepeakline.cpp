/*
 * Holds the limit window of a peak test as an object that signals its changes, together with the
 * sides on which the peak last failed. The setters drop non-finite ranges, put the ends in order
 * and stay silent when nothing changes. The stimulus window is also kept inside the abscissa
 * range, so that range has to be set first; the response window has no such bounds.
 */
#include <dud/core/tracetests/tracepeakline.h>

#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace dud::core {

namespace peakrange {

// The comparison is relative: 1e9 and 1e9 + 0.0001 count as equal, whereas zero equals nothing but
// zero.
bool equal(const utils::Range<double>& a, const utils::Range<double>& b)
{
    return qFuzzyCompare(a.min, b.min) && qFuzzyCompare(a.max, b.max);
}

utils::Range<double> ordered(utils::Range<double> range)
{
    if (range.min > range.max)
        std::swap(range.min, range.max);
    return range;
}

// A range wholly outside collapses onto the nearer bound: 15 to 20 within 0 to 10 becomes 10 to
// 10. Capping min with the finished max keeps the result ordered.
utils::Range<double> clamped(utils::Range<double> range, const utils::Range<double>& bounds)
{
    range = ordered(range);
    const double max = std::max(std::min(range.max, bounds.max), bounds.min);
    const double min = std::min(std::max(range.min, bounds.min), max);
    return {min, max};
}

} // namespace peakrange

namespace {

// NaN makes comparisons false and would slip through the ordering and clamping, so callers check
// this first.
bool finiteRange(const utils::Range<double>& range)
{
    return std::isfinite(range.min) && std::isfinite(range.max);
}

} // namespace

TracePeakLine::TracePeakLine(LimitType limitType, Polarity polarity, utils::Range<double> abscissaRange,
                             utils::Range<double> stimulusRange, utils::Range<double> responseRange)
    : m_limitType(limitType), m_polarity(polarity), m_abscissaRange(abscissaRange)
{
    setStimulusRange(stimulusRange);
    setResponseRange(responseRange);
}

void TracePeakLine::setLimitType(LimitType type)
{
    if (type == m_limitType)
        return;
    m_limitType = type;
    emit limitTypeChanged();
}

void TracePeakLine::setPolarity(Polarity polarity)
{
    if (polarity == m_polarity)
        return;
    m_polarity = polarity;
    emit polarityChanged();
}

void TracePeakLine::setFailSides(FailSides sides)
{
    if (sides == m_failSides)
        return;
    m_failSides = sides;
    emit failSidesChanged();
}

void TracePeakLine::setAbscissaRange(utils::Range<double> range)
{
    if (range.max < range.min || !finiteRange(range) || peakrange::equal(range, m_abscissaRange))
        return;
    m_abscissaRange = range;
    emit abscissaRangeChanged();
    // Clamps the window to the new bounds. What is cut off here does not return when the range
    // widens again.
    setStimulusRange(m_stimulusRange);
}

void TracePeakLine::setStimulusRange(utils::Range<double> range)
{
    if (!finiteRange(range))
        return;
    range = peakrange::clamped(range, m_abscissaRange);
    if (peakrange::equal(range, m_stimulusRange))
        return;
    m_stimulusRange = range;
    emit stimulusRangeChanged();
}

void TracePeakLine::setResponseRange(utils::Range<double> range)
{
    if (!finiteRange(range))
        return;
    range = peakrange::ordered(range);
    if (peakrange::equal(range, m_responseRange))
        return;
    m_responseRange = range;
    emit responseRangeChanged();
}

void TracePeakLine::setStimulusStart(double value)
{
    // A start beyond the stop takes the stop along: 2 to 5 with start 7 becomes 7 to 7, before
    // clamping. The other end setters work the same way.
    setStimulusRange({value, std::max(value, m_stimulusRange.max)});
}

void TracePeakLine::setStimulusStop(double value)
{
    setStimulusRange({std::min(value, m_stimulusRange.min), value});
}

void TracePeakLine::setResponseStart(double value)
{
    setResponseRange({value, std::max(value, m_responseRange.max)});
}

void TracePeakLine::setResponseStop(double value)
{
    setResponseRange({std::min(value, m_responseRange.min), value});
}

} // namespace dud::core

#include <dud/core/tracetests/moc_tracepeakline.cpp>
