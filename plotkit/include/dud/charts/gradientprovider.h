// Band providers: the height of a gradient curve's colour band at each point.
#pragma once

#include <dud/charts/plotkit_global.h>

#include <QList>
#include <QObject>
#include <QPointF>
#include <QRect>
#include <QtQml/qqmlregistration.h>

namespace Charts {

class PLOTKIT_EXPORT GradientProvider : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("")

public:
    explicit GradientProvider(QObject* parent = nullptr);
    virtual QList<double> gradientHeights(const QList<QPointF>& points, const QRect& rect, bool up) const = 0;
};

// A band from the curve to (or past) the item's top edge (up) or bottom edge (down).
class PLOTKIT_EXPORT FillRectProvider : public GradientProvider
{
    Q_OBJECT
    QML_ELEMENT

public:
    explicit FillRectProvider(QObject* parent = nullptr);
    QList<double> gradientHeights(const QList<QPointF>& points, const QRect& rect, bool up) const override;
};

} // namespace Charts
