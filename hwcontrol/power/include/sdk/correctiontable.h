// The table routines under the power-correction adaptation: a column view over the points of a
// correction table, the location of an abscissa in it and the correction value at that location.
#pragma once

#include <sdk/powercorrection.h>

#include <cstddef>
#include <cstdint>

namespace sdk {

// A read-only view of one member (abscissa or correction value) of every point of a contiguous array of
// points. Owns nothing; valid as long as the array.
class PointColumn
{
public:
    enum class Member
    {
        Abscissa,
        Value
    };

    PointColumn(const PowerCorrectionPoint* first, std::uint64_t count, Member member)
        : m_first(first), m_count(count), m_member(member)
    {}

    // No bounds test: the caller passes an index below the point count.
    const double* at(std::uint64_t index) const
    {
        const PowerCorrectionPoint& point = m_first[index];
        return m_member == Member::Abscissa ? &point.argument : &point.value;
    }
    std::uint64_t size() const { return m_count; }

private:
    const PowerCorrectionPoint* m_first;
    std::uint64_t m_count;
    Member m_member;
};

// Where an abscissa falls in a column: equal indices mean at that point (weight 0); otherwise
// upper = lower + 1 and the weight is the fraction of the way from the lower to the upper point.
struct InterpolationPosition
{
    std::uint64_t lower = 0;
    std::uint64_t upper = 0;
    double weight = 0.0;
};

// The column holds at least one point, its abscissae ascending. An abscissa outside the table lands on
// the nearest end point; one within 1e-13 of a point lands on it.
InterpolationPosition findInterpolationPosition(const PointColumn& abscissae, double x);

// The value at a position: the point's own value, or the two-point interpolation that is exact at both
// ends and never passes the upper value.
double columnValueAt(const PointColumn& values, const InterpolationPosition& position);

// The correction value at x; both columns view the same points.
double interpolateColumn(double x, const PointColumn& abscissae, const PointColumn& values);

} // namespace sdk
