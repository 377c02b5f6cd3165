/*
 * Maps between sweep point indices and frequencies for a sweep made of several segments. The
 * offsets object turns an index over the whole sweep into a row and a place within it, and back,
 * while the stored start and stop pairs supply the frequencies. Lookups by frequency go the other
 * way: they find the row, then the point or the two neighbours. The rows must be in ascending
 * order for this search to work.
 */
#include <dud/core/stimulus/segmentabscissa.h>

#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace dud::core {

SegmentAbscissa::SegmentAbscissa(std::span<const SegmentData> segments, utils::Range<double> range)
    : m_range(range), m_offsets(segments)
{
    m_segmentRanges.reserve(segments.size());
    for (const auto& segment : segments)
        m_segmentRanges.emplace_back(segment.start, segment.stop);
}

int SegmentAbscissa::size() const
{
    return m_offsets.pointsCount();
}

double SegmentAbscissa::at(int index) const
{
    const auto row = m_offsets.findSegmentForPointIndex(index);
    if (!row)
        return 0.0;
    const auto [start, stop] = m_segmentRanges[static_cast<std::size_t>(*row)];
    // A single point sits at the row's start; handling it apart also avoids dividing by p - 1 = 0
    // below. Otherwise the points include both ends: 100 to 200 with 5 points puts k = 2 at 150.
    const int p = *m_offsets.pointsInSegmentAt(*row);
    if (p == 1)
        return start;
    const int k = *m_offsets.mapIndexToSegment(index, *row);
    return std::lerp(start, stop, static_cast<double>(k) / static_cast<double>(p - 1));
}

double SegmentAbscissa::width() const
{
    if (size() == 0)
        return 0.0;
    return at(size() - 1) - at(0);
}

units::UnitType SegmentAbscissa::unitType()
{
    return units::UnitType::Hertz;
}

vna::DistributionType SegmentAbscissa::distributionType()
{
    return vna::DistributionType::Segment;
}

int SegmentAbscissa::findSegment(double frequency) const
{
    // Finds the first row whose stop is not below the frequency, so a frequency in a gap yields
    // the row after the gap. With rows 100-200 and 300-400, 200 gives row 0, 250 gives row 1 and
    // 450 gives -1.
    const auto it =
        std::lower_bound(m_segmentRanges.begin(), m_segmentRanges.end(), frequency,
                         [](const std::pair<double, double>& range, double f) { return range.second < f; });
    if (it == m_segmentRanges.end())
        return -1;
    return static_cast<int>(it - m_segmentRanges.begin());
}

std::optional<int> SegmentAbscissa::positionForInvalidFrequency(double frequency) const
{
    if (m_segmentRanges.empty() || size() == 0)
        return 0;
    if (frequency <= at(0))
        return 0;
    if (frequency > at(size() - 1))
        return size() - 1;
    return std::nullopt;
}

vna::IAbscissa::Position SegmentAbscissa::positionOf(double frequency)
{
    return position(frequency);
}

vna::IAbscissa::Position SegmentAbscissa::position(double frequency) const
{
    if (const auto invalid = positionForInvalidFrequency(frequency))
        return *invalid;
    const int row = findSegment(frequency);
    const auto first = m_offsets.mapIndexToStimulus(0, row);
    if (!first)
        return -1;
    const auto [start, stop] = m_segmentRanges[static_cast<std::size_t>(row)];
    // The frequency lies in the gap before this row, between the previous row's last point and
    // this row's first. With 5 points in each of the rows 100-200 and 300-400, 250 gives the pair
    // 4 and 5.
    if (!(frequency >= start && frequency <= stop))
        return std::pair{*first - 1, *first};
    const int p = *m_offsets.pointsInSegmentAt(row);
    if (qFuzzyCompare(frequency, start))
        return *first;
    if (qFuzzyCompare(frequency, stop))
        return *first + p - 1;
    // The only point is at the start, so the frequency lies between it and the next row's first
    // point.
    if (p == 1)
        return std::pair{*first, *first + 1};
    // The fractional place is rounded to test for a hit on a point, then truncated to find the
    // lower neighbour. For 100 to 200 with 5 points the step is 25: 150 gives t = 2 and hits point
    // 2, while 160 gives t = 2.4 and the pair 2 and 3, counted from the row's first point.
    const double step = (stop - start) / (p - 1.0);
    const double t = (frequency - start) / step;
    const long k = std::lround(t);
    if (k >= 0 && k < p) {
        const double pointFrequency =
            std::lerp(start, stop, static_cast<double>(k) / static_cast<double>(p - 1));
        if (qFuzzyCompare(frequency, pointFrequency)) {
            if (const auto index = m_offsets.mapIndexToStimulus(static_cast<int>(k), row))
                return *index;
        }
    }
    const int k0 = static_cast<int>(t);
    if (const auto j = m_offsets.mapIndexToStimulus(k0, row))
        return std::pair{*j, *j + 1};
    return -1;
}

int SegmentAbscissa::nearestIndex(double frequency) const
{
    const auto r = position(frequency);
    if (const int* index = std::get_if<int>(&r))
        return *index;
    const auto [a, b] = std::get<std::pair<int, int>>(r);
    const double da = std::abs(frequency - at(a));
    const double db = std::abs(frequency - at(b));
    // A tie goes to the higher index.
    return db <= da ? b : a;
}

double SegmentAbscissa::min() const
{
    return m_range.min;
}

double SegmentAbscissa::max() const
{
    return m_range.max;
}

} // namespace dud::core
