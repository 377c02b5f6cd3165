// The abscissa of a segment sweep: one (start, stop) pair and one offset per row.
#pragma once

#include <dud/core/stimulus/segmentdata.h>
#include <dud/units/unittype.h>
#include <dud/utils/range.h>
#include <netcalc/network/iabscissa.h>

#include <utility>
#include <vector>

namespace dud::core {

// Translates between point indexes and frequencies for a sweep made of several rows. The offsets
// relate a point index to its row, the stored pairs give each row's start and stop, and lookups by
// frequency first have to find the row.
class SegmentAbscissa : public vna::IAbscissa
{
public:
    SegmentAbscissa(std::span<const SegmentData> segments, utils::Range<double> range);

    int size() const override;
    double at(int index) const override;
    double width() const override;
    units::UnitType unitType() override;
    vna::DistributionType distributionType() override;
    Position positionOf(double frequency) override;
    int nearestIndex(double frequency) const override;
    double min() const override;
    double max() const override;

private:
    Position position(double frequency) const;
    int findSegment(double frequency) const;
    std::optional<int> positionForInvalidFrequency(double frequency) const;

    utils::Range<double> m_range;
    SegmentPointsOffset m_offsets;
    // Own copies, because the constructor's span does not keep the caller's rows alive.
    std::vector<std::pair<double, double>> m_segmentRanges;
};

} // namespace dud::core
