// One row of a segment table and the mapping between global point indices and rows.
#pragma once

#include <optional>
#include <span>
#include <vector>

namespace dud::core {

struct SegmentData
{
    double start = 0.0;
    double stop = 0.0;
    int points = 0;
    double ifbw = 0.0;
    double power = 0.0;
    double delay = 0.0;

    friend bool operator==(const SegmentData&, const SegmentData&) = default;
};

class SegmentPointsOffset
{
public:
    SegmentPointsOffset() = default;
    explicit SegmentPointsOffset(std::span<const SegmentData> segments);

    int pointsCount() const;
    int segmentsCount() const;
    std::optional<int> pointsInSegmentAt(int row) const;
    std::optional<int> findSegmentForPointIndex(int index) const;
    std::optional<int> mapIndexToSegment(int index, int row) const;
    std::optional<int> mapIndexToStimulus(int indexInRow, int row) const;

private:
    std::vector<int> m_offsets;
};

} // namespace dud::core
