/*
 * Judges whether a power correction fits a stimulus and port, and looks up, converts and resamples
 * its tables. Lookups need points in strictly rising x, the order isValidPowerCorrectionData
 * demands and powerCorrectionDataFromVariant enforces on lists it reads.
 * powerCorrectionApplicability gives the reason for a mismatch, and canApplyPowerCorrection
 * reduces it to yes or no. adaptPowerCorrectorData makes no such check itself: it walks the
 * stimulus point by point and evaluates the port's table at each. The functions share no state.
 */
#include <dud/core/powercorrection/powercorrectorrecord.h>

#include <dud/core/stimulus/basefrequencystimulus.h>
#include <dud/core/stimulus/powerselector.h>
#include <dud/core/stimulus/powerstimulus.h>
#include <dud/core/stimulus/segmentcontroller.h>
#include <dud/core/stimulus/segmentstimulus.h>
#include <sdk/stimulus.h>

#include <QtNumeric>

#include <algorithm>
#include <cmath>

namespace dud::core {

namespace {
// Comparing meta-objects accepts T alone, where qobject_cast would also accept classes derived
// from it. A null stimulus gives false.
template <class T> bool isExactly(const IStimulus* stimulus)
{
    return stimulus && stimulus->metaObject() == &T::staticMetaObject;
}

// A power selector's verdict for a port; a missing selector cannot be in range distribution.
PowerCorrectionApplicability selectorVerdict(const PowerSelector* selector, int port)
{
    if (!selector || !selector->isRangeDistribution())
        return PowerCorrectionApplicability::PowerDistributionMismatch;
    if (selector->indexForPort(port) < 0)
        return PowerCorrectionApplicability::PortNotCovered;
    return PowerCorrectionApplicability::Applicable;
}
} // namespace

// Interpolates linearly between the two points around x and holds the end values outside the
// table. With points (1, 10) and (3, 20), x = 1.5 gives 10 + 0.5 / 2 * 10 = 12.5, and x = 7 gives
// 20. The points must be sorted by x; an empty table gives 0.
double correctionValueAt(const QList<PowerCorrectionPoint>& points, double x)
{
    if (points.isEmpty())
        return 0.0;
    if (x <= points.first().x)
        return points.first().value;
    if (x >= points.last().x)
        return points.last().value;
    // With x strictly between the end points, the search cannot stop at the first point or run
    // past the last, so both *it and *(it - 1) exist.
    const auto it = std::lower_bound(points.cbegin(), points.cend(), x,
                                     [](const PowerCorrectionPoint& p, double v) { return p.x < v; });
    const PowerCorrectionPoint& upper = *it;
    const PowerCorrectionPoint& lower = *(it - 1);
    if (upper.x == lower.x)
        return upper.value;
    return lower.value + (x - lower.x) / (upper.x - lower.x) * (upper.value - lower.value);
}

// An empty list passes, so callers that need data must test for that themselves.
bool isValidPowerCorrectionData(const QList<PowerCorrectionPoint>& points)
{
    for (qsizetype i = 0; i < points.size(); ++i) {
        if (!std::isfinite(points[i].x) || !std::isfinite(points[i].value))
            return false;
        // Equal neighbours are refused as well as falling ones, so no interval between two points
        // has zero width.
        if (i > 0 && !(points[i].x > points[i - 1].x))
            return false;
    }
    return true;
}

// Whatever is not exactly a PowerStimulus, null included, is put on the frequency axis.
CorrectionAxisType powerCorrectionAxisForStimulus(const IStimulus* stimulus)
{
    return isExactly<PowerStimulus>(stimulus) ? CorrectionAxisType::PowerAxis
                                              : CorrectionAxisType::FrequencyAxis;
}

// The axis is tested before the port, so a call wrong in both reports AxisMismatch. Frequency
// stimuli are matched with their derived classes, segment and power stimuli by exact type only.
PowerCorrectionApplicability powerCorrectionApplicability(const IStimulus* stimulus, int port,
                                                          CorrectionAxisType axis)
{
    // qobject_cast turns null into null, so the null test can follow this branch.
    if (const auto* frequency = qobject_cast<const BaseFrequencyStimulus*>(stimulus)) {
        if (axis != CorrectionAxisType::FrequencyAxis)
            return PowerCorrectionApplicability::AxisMismatch;
        return selectorVerdict(frequency->power(), port);
    }
    if (!stimulus)
        return PowerCorrectionApplicability::UnsupportedStimulus;
    if (isExactly<SegmentStimulus>(stimulus)) {
        if (axis != CorrectionAxisType::FrequencyAxis)
            return PowerCorrectionApplicability::AxisMismatch;
        const SegmentController* controller = static_cast<const SegmentStimulus*>(stimulus)->controller();
        if (!controller)
            return PowerCorrectionApplicability::UnsupportedStimulus;
        return selectorVerdict(controller->power(), port);
    }
    if (isExactly<PowerStimulus>(stimulus)) {
        if (axis != CorrectionAxisType::PowerAxis)
            return PowerCorrectionApplicability::AxisMismatch;
        const PowerStimulusController* controller = static_cast<const PowerStimulus*>(stimulus)->controller();
        if (!controller)
            return PowerCorrectionApplicability::UnsupportedStimulus;
        return controller->indexForPort(port) < 0 ? PowerCorrectionApplicability::PortNotCovered
                                                  : PowerCorrectionApplicability::Applicable;
    }
    return PowerCorrectionApplicability::UnsupportedStimulus;
}

bool canApplyPowerCorrection(const IStimulus* stimulus, int port, CorrectionAxisType axis)
{
    return powerCorrectionApplicability(stimulus, port, axis) == PowerCorrectionApplicability::Applicable;
}

// Empty for other kinds of stimulus and for a power sweep that has no controller.
std::optional<double> powerSweepFrequency(const IStimulus* stimulus)
{
    if (!isExactly<PowerStimulus>(stimulus))
        return std::nullopt;
    const PowerStimulusController* controller = static_cast<const PowerStimulus*>(stimulus)->controller();
    return controller ? std::optional(controller->frequency()) : std::nullopt;
}

// Gives 0 when the frequencies agree or there is nothing to compare, 4 when the given frequency
// lies below the record's and 8 when above. A record taken at 1e9 and asked for 2e9 gives 8.
int powerCorrectionFrequencyStatus(const PowerCorrectorRecord& record, std::optional<double> frequency)
{
    // Both optionals are tested before qFuzzyCompare dereferences them, so the order of these
    // conditions matters.
    if (record.axis != CorrectionAxisType::PowerAxis || !record.sweepFrequency || !frequency ||
        qFuzzyCompare(*frequency, *record.sweepFrequency))
        return 0;
    return *frequency < *record.sweepFrequency ? 4 : 8;
}

// Collects flags over the whole abscissa. Points at 1, 2, 3 and an abscissa of 0.5, 2, 2.5 give
// ExtrapolatedBelow from 0.5, nothing from 2 and Interpolated from 2.5. The index i only moves
// forward, so the abscissa must rise like the points.
int powerCorrectionRangeStatus(const QList<PowerCorrectionPoint>& points, const QList<double>& abscissa)
{
    if (points.isEmpty() || abscissa.isEmpty())
        return PowerCorrectionNotApplicable;
    int status = PowerCorrectionExact;
    qsizetype i = 0;
    for (const double a : abscissa) {
        if (a < points.first().x && !sameAxisPoint(a, points.first().x)) {
            status |= PowerCorrectionExtrapolatedBelow;
        } else if (a > points.last().x && !sameAxisPoint(a, points.last().x)) {
            status |= PowerCorrectionExtrapolatedAbove;
        } else {
            while (i + 1 < points.size() && a > points[i + 1].x)
                ++i;
            // The walk stops with a at or just below the next point, so a match may be with either
            // neighbour.
            const bool onPoint =
                sameAxisPoint(a, points[i].x) || (i + 1 < points.size() && sameAxisPoint(a, points[i + 1].x));
            if (!onPoint)
                status |= PowerCorrectionInterpolated;
        }
    }
    return status;
}

// Expects the point count, then x and value in turn: 2, x0, v0, x1, v1 has 2 * 2 + 1 = 5 entries.
// A single bad entry discards the whole list, and the empty result looks the same as that of a
// list with count 0.
QList<PowerCorrectionPoint> powerCorrectionDataFromVariant(const QVariantList& list)
{
    if (list.isEmpty())
        return {};
    bool ok = false;
    const qlonglong n = list.first().toLongLong(&ok);
    if (!ok || n < 0 || 2 * n + 1 != list.size())
        return {};
    QList<PowerCorrectionPoint> points;
    points.reserve(n);
    for (qlonglong k = 0; k < n; ++k) {
        bool okX = false;
        bool okValue = false;
        const double x = list[2 * k + 1].toDouble(&okX);
        const double value = list[2 * k + 2].toDouble(&okValue);
        if (!okX || !okValue)
            return {};
        points.append({x, value});
    }
    return isValidPowerCorrectionData(points) ? points : QList<PowerCorrectionPoint>{};
}

// Writes the layout powerCorrectionDataFromVariant reads, without checking the points; ones that
// break the order are refused on the way back in.
QVariantList powerCorrectionDataToVariant(const QList<PowerCorrectionPoint>& points)
{
    QVariantList list;
    list.reserve(2 * points.size() + 1);
    list.append(QVariant::fromValue<qint64>(points.size()));
    for (const PowerCorrectionPoint& point : points) {
        list.append(point.x);
        list.append(point.value);
    }
    return list;
}

// Returns the values in table order without their x, or an empty list when the port has no table.
QList<double> rawScpiDataForPowerCorrectorPort(const PowerCorrectorRecord& record, int port)
{
    QList<double> values;
    const auto table = record.tables.constFind(port);
    if (table == record.tables.constEnd())
        return values;
    // Read through a const reference: the table is shared with the manager, and a non-const
    // walk would copy all of it first.
    const QList<PowerCorrectionPoint>& points = *table;
    values.reserve(points.size());
    for (const PowerCorrectionPoint& point : points)
        values.append(point.value);
    return values;
}

AdaptedPowerCorrectionData adaptPowerCorrectorData(const PowerCorrectorRecord& record, int port,
                                                   const IStimulus* stimulus)
{
    AdaptedPowerCorrectionData result;
    result.axis = powerCorrectionAxisForStimulus(stimulus);
    const auto table = record.tables.constFind(port);
    if (!stimulus || table == record.tables.constEnd() || table->isEmpty())
        return result;
    const std::unique_ptr<sdk::IStimulus> sdkStimulus = stimulus->toSdkStimulus();
    if (!sdkStimulus)
        return result;
    const int n = sdkStimulus->pointCount();
    for (int k = 0; k < n; ++k) {
        const double abscissa = result.axis == CorrectionAxisType::PowerAxis ? sdkStimulus->power(k, port)
                                                                             : sdkStimulus->frequency(k);
        // The result's x follows the stimulus, but the table is read along the record's own axis.
        // A frequency table over a power sweep thus yields powers as x, each with the value at
        // that point's frequency.
        const double lookup = record.axis == CorrectionAxisType::PowerAxis ? sdkStimulus->power(k, port)
                                                                           : sdkStimulus->frequency(k);
        // Consecutive points with the same abscissa collapse into the first, so x does not repeat
        // from one point to the next.
        if (!result.points.isEmpty() && result.points.last().x == abscissa)
            continue;
        result.points.append({abscissa, correctionValueAt(*table, lookup)});
    }
    return result;
}

} // namespace dud::core
