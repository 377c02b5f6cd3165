/*
 * Maps point numbers of a whole sweep to segments and back through one table of running totals,
 * where entry i is the first point of segment i and the last entry is the total.
 */
#include <dud/core/stimulus/segmentdata.h>

#include <algorithm>

namespace dud::core {

SegmentPointsOffset::SegmentPointsOffset(std::span<const SegmentData> segments)
{
    if (segments.empty())
        return;
    m_offsets.reserve(segments.size() + 1);
    // The leading 0 makes the table one longer than the list: segments of 3, 0 and 2 points give
    // 0, 3, 3, 5.
    m_offsets.push_back(0);
    for (const auto& segment : segments)
        m_offsets.push_back(m_offsets.back() + segment.points);
}

int SegmentPointsOffset::pointsCount() const
{
    return m_offsets.empty() ? 0 : m_offsets.back();
}

int SegmentPointsOffset::segmentsCount() const
{
    return m_offsets.empty() ? 0 : static_cast<int>(m_offsets.size()) - 1;
}

std::optional<int> SegmentPointsOffset::pointsInSegmentAt(int row) const
{
    if (row < 0 || row >= segmentsCount())
        return std::nullopt;
    return m_offsets[row + 1] - m_offsets[row];
}

std::optional<int> SegmentPointsOffset::findSegmentForPointIndex(int index) const
{
    if (index < 0 || index >= pointsCount())
        return std::nullopt;
    // Finds the first total above the index; the segment is the one before it. With 0, 3, 3, 5,
    // index 3 gives entry 3 and so segment 2, passing over the empty segment 1.
    const auto it = std::upper_bound(m_offsets.begin(), m_offsets.end(), index);
    return static_cast<int>(it - m_offsets.begin()) - 1;
}

std::optional<int> SegmentPointsOffset::mapIndexToSegment(int index, int row) const
{
    if (row < 0 || row >= segmentsCount())
        return std::nullopt;
    if (index < m_offsets[row] || index >= m_offsets[row + 1])
        return std::nullopt;
    return index - m_offsets[row];
}

std::optional<int> SegmentPointsOffset::mapIndexToStimulus(int indexInRow, int row) const
{
    if (row < 0 || row >= segmentsCount())
        return std::nullopt;
    if (indexInRow < 0 || indexInRow >= *pointsInSegmentAt(row))
        return std::nullopt;
    return m_offsets[row] + indexInRow;
}

} // namespace dud::core
