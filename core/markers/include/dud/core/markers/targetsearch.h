// Target search: where the formatted trace, taken as straight pieces between points, crosses a
// target level in a chosen direction.
#pragma once

#include <dud/core/markers/markersearch.h>
#include <dud/utils/point.h>

namespace dud::core {

// Holds the settings of a target search. Since recall emits nothing, a binding that showed the
// values before it keeps the old ones until it is made to read them again.
class TargetSearchAttributes : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double targetValue READ targetValue WRITE setTargetValue NOTIFY targetValueChanged FINAL)
    Q_PROPERTY(dud::core::markersearch::SearchTransition transition READ transition WRITE setTargetTransition
                   NOTIFY targetTransitionChanged FINAL)
    Q_PROPERTY(TargetSearchType type READ type WRITE setType NOTIFY typeChanged FINAL)

public:
    enum TargetSearchType
    {
        Left = 0,
        Target = 1,
        Right = 2,
    };
    Q_ENUM(TargetSearchType)

    using QObject::QObject;

    double targetValue() const { return m_targetValue; }
    void setTargetValue(double value);
    markersearch::SearchTransition transition() const { return m_transition; }
    void setTargetTransition(markersearch::SearchTransition transition);
    TargetSearchType type() const { return m_type; }
    void setType(TargetSearchType type);

    void save(QSettings& settings) const;
    // Stores the values as read, without signals (so it starts no search).
    void recall(QSettings& settings);

signals:
    void targetValueChanged();
    void targetTransitionChanged();
    void typeChanged();

private:
    // With these initial values a new object stands at level 0.0 and accepts both transitions.
    double m_targetValue = 0.0;
    markersearch::SearchTransition m_transition = markersearch::SearchTransition::Both;
    TargetSearchType m_type = Target;
};

// Overrides the same three base methods as the peak search, so code that holds the base can run
// either one.
class TargetMarkerSearchProcessor : public MarkerSearchProcessorBase
{
    Q_OBJECT
    Q_PROPERTY(dud::core::TargetSearchAttributes* attributes READ attributes CONSTANT FINAL)

public:
    TargetMarkerSearchProcessor(TargetSearchAttributes* attributes, DataCursor* cursor, bool rangeEnabled,
                                bool trackingEnabled, const RangeData* range);

    TargetSearchAttributes* attributes() const { return m_attributes; }

    void save(QSettings& settings) const override;
    void recall(QSettings& settings) override;
    // An empty result is not the same as 0.0, which is a valid abscissa on an axis that contains
    // it.
    std::optional<double> search(double lo, double hi, vna::IAbscissa& abscissa,
                                 utils::Segment changed) override;

private:
    // Takes one piece by its two end points and gives at most one abscissa. On a straight piece
    // from (10, -4) to (20, 4), for instance, a target of 0 is met halfway, at 15.
    std::optional<double> crossing(utils::Point p1, utils::Point p2) const;
    std::optional<double> crossingToTheLeft(double x, double a, double b) const;
    std::optional<double> crossingToTheRight(double x, double a, double b) const;
    bool isOnTarget(double x) const;

    // Set through the constructor and exposed as a CONSTANT property; the pointer alone does not
    // keep the object alive.
    TargetSearchAttributes* m_attributes;
};

} // namespace dud::core
