/*
 * Passes each geometry change to the geometryUpdate hook first, then to QQuickItem; the default
 * hook does nothing.
 */
#include <dud/charts/chartitem.h>

namespace Charts {

ChartItem::ChartItem(QQuickItem* parent) : QQuickItem(parent) {}

void ChartItem::geometryUpdate(const QRectF&, const QRectF&) {}

void ChartItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    geometryUpdate(newGeometry, oldGeometry);
    QQuickItem::geometryChange(newGeometry, oldGeometry);
}

} // namespace Charts
