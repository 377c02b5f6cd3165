#pragma once
// Collects the raw readings of a sliding load at several positions and fits, per point, the
// circle on which they lie; its centre is what an ideal load would read.

#include <complex>

#include <QList>

namespace dud::vna {

class SlidingLoadCalculator
{
public:
    explicit SlidingLoadCalculator(int pointCount);

    int pointCount() const { return pointCount_; }
    int positionCount() const { return int(positions_.size()); }
    // Drops all readings and leaves n empty positions.
    void setPositionCount(int n);
    // Ignored for a position out of range.
    void setDataAtPosition(int position, QList<std::complex<double>>&& readings);
    bool hasDataAtPosition(int position) const;
    int measuredPositionCount() const;
    static int minRequiredPositions() { return 5; }
    bool ready() const { return measuredPositionCount() >= minRequiredPositions(); }
    void clearData();
    // One circle centre per point; empty when fewer than five positions are measured or a
    // measured position holds fewer readings than there are points.
    QList<std::complex<double>> calculateSlidingLoad() const;

private:
    int pointCount_;
    QList<QList<std::complex<double>>> positions_;
};

} // namespace dud::vna
