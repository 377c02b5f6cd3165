/*
 * Finds the centre of the circle that a sliding load's readings trace at each frequency point.
 * setPositionCount makes the slots, setDataAtPosition fills them in any order, and
 * calculateSlidingLoad fits one circle per point across the filled slots. An empty list marks a
 * slot as not measured, and an empty result means there was too little data.
 */
#include <netcalc/standards/slidingloadcalculator.h>

#include <vector>

#include <dud/utils/circlefit.h>

namespace dud::vna {

SlidingLoadCalculator::SlidingLoadCalculator(int pointCount) : pointCount_(pointCount) {}

void SlidingLoadCalculator::setPositionCount(int n)
{
    // Clearing before resizing drops old readings even when the count stays the same.
    positions_.clear();
    if (n > 0)
        positions_.resize(n);
}

void SlidingLoadCalculator::setDataAtPosition(int position, QList<std::complex<double>>&& readings)
{
    // Positions outside the current slots are ignored silently, so setPositionCount has to come
    // first.
    if (position < 0 || position >= positions_.size())
        return;
    positions_[position] = std::move(readings);
}

bool SlidingLoadCalculator::hasDataAtPosition(int position) const
{
    return position >= 0 && position < positions_.size() && !positions_[position].isEmpty();
}

int SlidingLoadCalculator::measuredPositionCount() const
{
    int count = 0;
    for (const auto& readings : positions_)
        if (!readings.isEmpty())
            ++count;
    return count;
}

void SlidingLoadCalculator::clearData()
{
    // Only the readings go; the number of slots is kept for another run.
    for (auto& readings : positions_)
        readings.clear();
}

QList<std::complex<double>> SlidingLoadCalculator::calculateSlidingLoad() const
{
    if (measuredPositionCount() < minRequiredPositions())
        return {};
    std::vector<const QList<std::complex<double>>*> measured;
    for (const auto& readings : positions_) {
        if (readings.isEmpty())
            continue;
        if (readings.size() < pointCount_)
            return {}; // a short reading list cannot feed every point
        // Pointers avoid copying the lists and stay valid because nothing here changes positions_.
        measured.push_back(&readings);
    }

    QList<std::complex<double>> centres;
    centres.reserve(pointCount_);
    std::vector<double> x(measured.size());
    std::vector<double> y(measured.size());
    for (int i = 0; i < pointCount_; ++i) {
        for (std::size_t k = 0; k < measured.size(); ++k) {
            // Takes reading i from every measured position, so all lists must share one frequency
            // order.
            x[k] = (*measured[k])[i].real();
            y[k] = (*measured[k])[i].imag();
        }
        // The Taubin fit may yield no result; the Kasa fit then supplies the centre, so that each
        // point still gets one.
        const auto fit = utils::circleFitByTaubin(x, y);
        const utils::CircleFitResult circle = fit ? *fit : utils::circleFitByKasa(x, y);
        centres.append(std::complex<double>(circle.cx, circle.cy));
    }
    return centres;
}

} // namespace dud::vna
