/*
 * Tracks a selection rectangle as an item: begin fixes the start point and the bounds, extend
 * reshapes the item for each new point, and isValid and rectangle read the result. begin must come
 * first, because extend clips to the bounds it stored.
 */
#include <dud/charts/zoomdelegate.h>

namespace Charts {

ZoomDelegate::ZoomDelegate(QQuickItem* parent) : QQuickItem(parent) {}

void ZoomDelegate::setMinSize(int minSize)
{
    if (m_minSize == minSize)
        return;
    m_minSize = minSize;
    emit minSizeChanged();
}

void ZoomDelegate::setZoomType(ZoomType zoomType)
{
    if (m_zoomType == zoomType)
        return;
    m_zoomType = zoomType;
    emit zoomTypeChanged();
}

void ZoomDelegate::begin(const QPointF& point)
{
    m_start = point;
    m_current = point;
    const QQuickItem* parent = parentItem();
    m_bounds = parent ? QRectF(0, 0, parent->width(), parent->height()) : QRectF();
    setSize(QSizeF(0, 0));
    setPosition(point);
    setVisible(true);
}

void ZoomDelegate::extend(const QPointF& point)
{
    m_current = point;
    QRectF r = QRectF(m_start, m_current).normalized() & m_bounds;
    // Horizontal spans the full width and follows the pointer in y; Vertical does the reverse.
    // Setting x moves just the left edge, so the width is set afterwards.
    if (m_zoomType == Horizontal) {
        r.setX(0);
        r.setWidth(m_bounds.width());
    } else if (m_zoomType == Vertical) {
        r.setY(0);
        r.setHeight(m_bounds.height());
    }
    setPosition(r.topLeft());
    setSize(r.size());
}

bool ZoomDelegate::isValid() const
{
    return width() > m_minSize && height() > m_minSize;
}

QRectF ZoomDelegate::rectangle() const
{
    return QRectF(position(), size());
}

} // namespace Charts
