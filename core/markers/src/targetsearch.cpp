/*
 * Finds where a trace crosses a target value, rising, falling or either way, and proposes that
 * abscissa position for the marker. A search first narrows the range to the data that changed,
 * then walks outwards from the cursor, segment by segment, and crossing judges each segment. With
 * tracking on, a new target value or transition starts a search at once.
 */
#include <dud/core/markers/datacursor.h>
#include <dud/core/markers/targetsearch.h>
#include <dud/core/stimulus/settingsvalue.h>
#include <dud/utils/interpolation.h>
#include <netcalc/network/iabscissa.h>

#include <QSettings>

#include <algorithm>
#include <cmath>

namespace dud::core {

using markersearch::SearchTransition;

void TargetSearchAttributes::setTargetValue(double value)
{
    if (fuzzyEqual(value, m_targetValue))
        return;
    m_targetValue = value;
    emit targetValueChanged();
}

void TargetSearchAttributes::setTargetTransition(SearchTransition transition)
{
    if (transition == m_transition)
        return;
    m_transition = transition;
    emit targetTransitionChanged();
}

void TargetSearchAttributes::setType(TargetSearchType type)
{
    if (type == m_type)
        return;
    m_type = type;
    emit typeChanged();
}

void TargetSearchAttributes::save(QSettings& settings) const
{
    settings.setValue("target_value", m_targetValue);
    settings.setValue("transition", static_cast<int>(m_transition));
    settings.setValue("type", static_cast<int>(m_type));
}

void TargetSearchAttributes::recall(QSettings& settings)
{
    // Set without changed signals, so a recall does not start the search that the processor ties
    // to them.
    m_targetValue = readSetting(settings, "target_value", 0.0);
    const int transition = readSetting(settings, "transition", 2);
    m_transition = transition >= 0 && transition <= 2 ? static_cast<SearchTransition>(transition)
                                                      : SearchTransition::Both;
    const int type = readSetting(settings, "type", 1);
    m_type = type >= Left && type <= Right ? static_cast<TargetSearchType>(type) : Target;
}

TargetMarkerSearchProcessor::TargetMarkerSearchProcessor(TargetSearchAttributes* attributes,
                                                         DataCursor* cursor, bool rangeEnabled,
                                                         bool trackingEnabled, const RangeData* range)
    : MarkerSearchProcessorBase(cursor, rangeEnabled, trackingEnabled, range), m_attributes(attributes)
{
    // The tracking state is checked at each change and not at connection time, so these
    // connections can stay for the processor's lifetime.
    const auto follow = [this] {
        if (isTrackingEnabled())
            performSearch();
    };
    connect(attributes, &TargetSearchAttributes::targetValueChanged, this, follow);
    connect(attributes, &TargetSearchAttributes::targetTransitionChanged, this, follow);
}

void TargetMarkerSearchProcessor::save(QSettings& settings) const
{
    m_attributes->save(settings);
}

void TargetMarkerSearchProcessor::recall(QSettings& settings)
{
    m_attributes->recall(settings);
}

// Returns where the segment from p1 to p2 meets the target, if its direction fits the transition.
// Both ends count, so a target met exactly on a point is not lost between two segments. From 10 up
// to 20 a target of 15 is a rising crossing, and Negative ignores it. A flat segment has no
// direction and gives nothing, even at the target value.
std::optional<double> TargetMarkerSearchProcessor::crossing(utils::Point p1, utils::Point p2) const
{
    const SearchTransition transition = m_attributes->transition();
    const double t = m_attributes->targetValue();
    const bool rising = transition == SearchTransition::Positive || transition == SearchTransition::Both;
    const bool falling = transition == SearchTransition::Negative || transition == SearchTransition::Both;
    if (rising && p2.y > p1.y && p1.y <= t && t <= p2.y)
        return utils::inverseInterpolate(t, p1, p2);
    if (falling && p1.y > p2.y && p2.y <= t && t <= p1.y)
        return utils::inverseInterpolate(t, p1, p2);
    return std::nullopt;
}

// Searches from x down to a and returns the first hit, which is the nearest. With points at 1, 2,
// 3, 4, 5, a = 1.5 and x = 3.5, the segments are tried in the order 3 to 3.5, 2 to 3, 1.5 to 2.
// The cut segments at the ends use interpolated values. Needs a <= b for the clamp.
std::optional<double> TargetMarkerSearchProcessor::crossingToTheLeft(double x, double a, double b) const
{
    const double t = m_attributes->targetValue();
    const double xm = std::clamp(x, a, b);
    const double va = valueAt(a);
    const double vm = valueAt(xm);
    const int first = rightPointOf(a);
    const int last = leftPointOf(xm);
    const auto inside = [&](int i) { return abscissa().at(i) >= a && abscissa().at(i) <= xm; };
    // No point lies between a and the cursor, so the whole stretch is part of one segment.
    if (!inside(first) || !inside(last))
        return crossing({a, va}, {xm, vm});
    const auto point = [this](int i) { return utils::Point{abscissa().at(i), sampleValue(i)}; };
    // Skipped if the cursor is on a point, where this piece has no length, or if its value is
    // already the target, where the crossing found would be the cursor's own place.
    if (!fuzzyEqual(xm, abscissa().at(last)) && !fuzzyEqual(vm, t)) {
        const std::optional<double> found = crossing(point(last), {xm, vm});
        if (found && !fuzzyEqual(*found, x))
            return found;
    }
    for (int i = last; i >= first + 1; --i) {
        if (const std::optional<double> found = crossing(point(i - 1), point(i)))
            return found;
    }
    // With a on a point, the loop has already covered everything down to it.
    if (fuzzyEqual(a, abscissa().at(first)))
        return std::nullopt;
    return crossing({a, va}, point(first));
}

// Mirror of crossingToTheLeft, upwards to b: with the same points, x = 2.5 and b = 4.5, it tries
// 2.5 to 3, 3 to 4, then 4 to 4.5.
std::optional<double> TargetMarkerSearchProcessor::crossingToTheRight(double x, double a, double b) const
{
    const double t = m_attributes->targetValue();
    const double xm = std::clamp(x, a, b);
    const double vm = valueAt(xm);
    const double vb = valueAt(b);
    const int first = rightPointOf(xm);
    const int last = leftPointOf(b);
    const auto inside = [&](int i) { return abscissa().at(i) >= xm && abscissa().at(i) <= b; };
    if (!inside(first) || !inside(last))
        return crossing({xm, vm}, {b, vb});
    const auto point = [this](int i) { return utils::Point{abscissa().at(i), sampleValue(i)}; };
    if (!fuzzyEqual(xm, abscissa().at(first)) && !fuzzyEqual(vm, t)) {
        const std::optional<double> found = crossing({xm, vm}, point(first));
        if (found && !fuzzyEqual(*found, x))
            return found;
    }
    for (int i = first; i <= last - 1; ++i) {
        if (const std::optional<double> found = crossing(point(i), point(i + 1)))
            return found;
    }
    if (fuzzyEqual(b, abscissa().at(last)) || fuzzyEqual(vb, t))
        return std::nullopt;
    return crossing(point(last), {b, vb});
}

bool TargetMarkerSearchProcessor::isOnTarget(double x) const
{
    const double t = m_attributes->targetValue();
    const double v = valueAt(x);
    // Values within 1e-12 of zero count as equal to each other; larger ones are compared by
    // fuzzyEqual. One on each side of that bound do not match: 5e-13 is not on a target of 2e-12.
    const bool nearZero = std::abs(v) <= 1e-12 && std::abs(t) <= 1e-12;
    const bool farEqual = std::abs(v) > 1e-12 && std::abs(t) > 1e-12 && fuzzyEqual(v, t);
    if (!nearZero && !farEqual)
        return false;
    // The value alone is not enough: the trace must also run in the wanted direction here. Equal
    // values on both sides pass for either transition.
    const double vi = sampleValue(leftPointOf(x));
    const double vj = sampleValue(rightPointOf(x));
    const SearchTransition transition = m_attributes->transition();
    const bool rising = transition == SearchTransition::Positive || transition == SearchTransition::Both;
    const bool falling = transition == SearchTransition::Negative || transition == SearchTransition::Both;
    return (rising && vj >= vi) || (falling && vi >= vj);
}

std::optional<double> TargetMarkerSearchProcessor::search(double lo, double hi, vna::IAbscissa& axis,
                                                          utils::Segment changed)
{
    if (isTrackingEnabled())
        m_attributes->setType(TargetSearchAttributes::Target);
    int b0 = changed.begin();
    int b1 = changed.begin() + changed.length() - 1;
    // A single new point spans no segment, so the point before it is added: begin 3 with length 1
    // searches points 2 to 3. Point 0 has none before it.
    if (changed.length() == 1 && changed.begin() > 0) {
        b0 = changed.begin() - 1;
        b1 = changed.begin();
    }
    const std::optional<Interval> interval = changedInterval(lo, hi, axis.at(b0), axis.at(b1));
    if (!interval)
        return std::nullopt;
    const auto [a, b] = *interval;
    const double x = cursor()->abscissaPosition();
    switch (m_attributes->type()) {
    case TargetSearchAttributes::Left:
        return crossingToTheLeft(x, a, b);
    case TargetSearchAttributes::Right:
        return crossingToTheRight(x, a, b);
    case TargetSearchAttributes::Target: {
        // No result means that the marker stays. The caller cannot tell this from a search without
        // a crossing.
        if (isOnTarget(x))
            return std::nullopt;
        const std::optional<double> left = crossingToTheLeft(x, a, b);
        const std::optional<double> right = crossingToTheRight(x, a, b);
        if (left && right)
            return std::abs(x - *right) <= std::abs(x - *left) ? right : left;
        return right ? right : left;
    }
    }
    return std::nullopt;
}

} // namespace dud::core

#include <dud/core/markers/moc_targetsearch.cpp>
