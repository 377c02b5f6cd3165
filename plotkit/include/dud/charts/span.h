// A range of doubles, compared fuzzily; the QML value type "span".
#pragma once

#include <dud/charts/plotkit_global.h>

#include <QList>
#include <QObject>
#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>

class QDebug;

namespace Charts {

// Equal when both are within 1e-12 of each other and one is 0, or relatively within 1e-12.
PLOTKIT_EXPORT bool fuzzyEqual(double a, double b);
// Relative test only: |a - b| * 1e12 <= min(|a|, |b|).
PLOTKIT_EXPORT bool fuzzyCompareRelative(double a, double b);

class PLOTKIT_EXPORT Span
{
    Q_GADGET
    QML_VALUE_TYPE(span)
    Q_PROPERTY(double min READ minValue WRITE setMin FINAL)
    Q_PROPERTY(double max READ maxValue WRITE setMax FINAL)

public:
    constexpr Span() = default;
    constexpr Span(double minimum, double maximum) : min(minimum), max(maximum) {}

    double minValue() const { return min; }
    double maxValue() const { return max; }
    void setMin(double value)
    {
        if (min != value)
            min = value;
    }
    void setMax(double value)
    {
        if (max != value)
            max = value;
    }

    friend bool operator==(const Span& a, const Span& b)
    {
        return fuzzyEqual(a.min, b.min) && fuzzyEqual(a.max, b.max);
    }

    double min = 0.0;
    double max = 0.0;
};

PLOTKIT_EXPORT QDebug operator<<(QDebug debug, const Span& span);

struct SpanListForeign
{
    Q_GADGET
    QML_FOREIGN(QList<Charts::Span>)
    QML_ANONYMOUS
    QML_SEQUENTIAL_CONTAINER(Charts::Span)
};

} // namespace Charts

Q_DECLARE_METATYPE(Charts::Span)
