// Base of the chart's visual items: one hook for geometry changes.
#pragma once

#include <dud/charts/plotkit_global.h>

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace Charts {

class PLOTKIT_EXPORT ChartItem : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("")

public:
    explicit ChartItem(QQuickItem* parent = nullptr);

    virtual void geometryUpdate(const QRectF& newGeometry, const QRectF& oldGeometry);

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
};

// Makes QQuickItem* arguments of the module's signals and invokables resolve in QML.
struct ChartItemQuickItemForeign
{
    Q_GADGET
    QML_FOREIGN(QQuickItem)
    QML_ANONYMOUS
};

} // namespace Charts
