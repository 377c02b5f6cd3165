/*
 * Gives, for one sweep point, what a calibration standard read and what its definition predicts,
 * and cuts the stored readings when the span shrinks. Readings are looked up through mapIndex(),
 * frequencies by the point number itself. cropDataToSpan() works out which list positions go and
 * leaves the removal to each class's removeDataAt(). A lookup that fails returns an error in place
 * of a value.
 */
#include <netcalc/calibration/standarddata.h>

#include <utility>

namespace dud::calibration {

void RangeMeasurable::cropDataToSpan(const utils::Segment& newSpan)
{
    const int newLength = newSpan.isValid() ? newSpan.length() : 0;
    const int d = span_.length() - newLength;
    // A longer new span changes nothing, as there are no readings to fill it.
    if (d < 0)
        return;
    // An invalid new span has length 0, so d is the whole old length and the lists are emptied
    // from position 0.
    if (!newSpan.isValid() || span_.begin() < newSpan.begin()) {
        removeDataAt(utils::Segment(0, d));
    } else if (span_.end() > newSpan.end()) {
        // Removal takes list positions, so the first point to go is mapped: an old end of 19 with
        // d = 3 gives 19 - 3 + 1 = 17, and points 17 to 19 are dropped.
        removeDataAt(utils::Segment(mapIndex(span_.end() - d + 1), d));
    } else if (d == 0) {
        return;
    }
    span_ = newSpan;
}

namespace {
void removeRange(ComplexList& values, const utils::Segment& range)
{
    if (range.length() < 1 || range.begin() < 0 || range.begin() >= values.size())
        return;
    // A list may be shorter than the span, so the count stops at its end: 5 values with a range of
    // 4 from position 3 lose 2.
    const qsizetype count = std::min<qsizetype>(range.length(), values.size() - range.begin());
    values.remove(range.begin(), count);
}
} // namespace

// The definition, frequencies and impedance provider are pointers that actual() dereferences
// unchecked, so they must be valid whenever it is called.
OnePortStandardData::OnePortStandardData(const vna::cstd::IOnePortDefinition* definition,
                                         const utils::Segment& span, ComplexList measured,
                                         const vna::IFrequencyPoints* frequencies, int port,
                                         const IImpedanceProvider* impedanceProvider)
    : RangeMeasurable(span), definition_(definition), measured_(std::move(measured)),
      frequencies_(frequencies), port_(port), impedanceProvider_(impedanceProvider)
{}

std::expected<std::complex<double>, CalibrationErrors> OnePortStandardData::measured(int point) const
{
    const int index = mapIndex(point);
    // Being inside the span does not prove that a reading exists, since the list may hold fewer
    // values.
    if (!isMeasuredAt(point) || index >= measured_.size())
        return std::unexpected(StandardDataNotMeasured);
    return measured_[index];
}

std::expected<std::complex<double>, CalibrationErrors> OnePortStandardData::actual(int point) const
{
    if (!isMeasuredAt(point))
        return std::unexpected(StandardDataNotMeasured);
    return definition_->reflection(frequencies_->at(point), impedanceProvider_->impedance(port_));
}

void OnePortStandardData::removeDataAt(const utils::Segment& range)
{
    removeRange(measured_, range);
}

TwoPortStandardData::TwoPortStandardData(const vna::cstd::ITwoPortDefinition* definition, ReadingGrid test,
                                         ReadingGrid reference, ReadingGrid ratio,
                                         const vna::IFrequencyPoints* frequencies, const utils::Segment& span,
                                         int firstPort, int secondPort,
                                         const IImpedanceProvider* impedanceProvider,
                                         bool drivenAtDefinitionPort2)
    : RangeMeasurable(span), definition_(definition), test_(std::move(test)),
      reference_(std::move(reference)), ratio_(std::move(ratio)), frequencies_(frequencies),
      firstPort_(firstPort), secondPort_(secondPort), impedanceProvider_(impedanceProvider),
      drivenAtDefinitionPort2_(drivenAtDefinitionPort2)
{}

std::expected<ThruValues, CalibrationErrors> TwoPortStandardData::actual(int point) const
{
    // Tested before the span, so an unknown thru gives ActualOnUnknownThru even at a point that
    // was not measured.
    if (isUnknownThru())
        return std::unexpected(ActualOnUnknownThru);
    if (!isMeasuredAt(point))
        return std::unexpected(ThruDataNotMeasured);
    const vna::ScatteringPoint2d s =
        definition_->scattering(frequencies_->at(point), impedanceProvider_->impedance(firstPort_));
    // A standard that is not symmetric shows its port-2 side to the reverse direction.
    if (drivenAtDefinitionPort2_)
        return ThruValues{s.s22, s.s12};
    return ThruValues{s.s11, s.s21};
}

// Column 0 holds the driven port's list in row 0 (reflection) and the other port's in row 1
// (transmission).
std::expected<ThruValues, CalibrationErrors> TwoPortStandardData::read(const ReadingGrid& grid,
                                                                       int point) const
{
    if (grid.rows() < 2 || grid.columns() < 1 || !isMeasuredAt(point))
        return std::unexpected(ThruDataNotMeasured);
    const int index = mapIndex(point);
    const ComplexList& driven = grid(0, 0);
    const ComplexList& other = grid(1, 0);
    if (index >= driven.size() || index >= other.size())
        return std::unexpected(ThruDataNotMeasured);
    return ThruValues{driven[index], other[index]};
}

std::expected<ThruValues, CalibrationErrors> TwoPortStandardData::measuredT(int point) const
{
    return read(test_, point);
}

std::expected<ThruValues, CalibrationErrors> TwoPortStandardData::measuredR(int point) const
{
    return read(reference_, point);
}

std::expected<ThruValues, CalibrationErrors> TwoPortStandardData::measuredS(int point) const
{
    return read(ratio_, point);
}

// The three grids are cut at the same positions, because read() applies the same index mapping to
// each.
void TwoPortStandardData::removeDataAt(const utils::Segment& range)
{
    for (ReadingGrid* grid : {&test_, &reference_, &ratio_})
        for (ComplexList& list : *grid)
            removeRange(list, range);
}

} // namespace dud::calibration
