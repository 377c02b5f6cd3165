/*
 * Draws one line between two points, with its shape supplied by a transform object. Setters and
 * size changes set m_geometryDirty and ask for a repaint; updatePaintNode then recomputes the
 * points and clears the flag. Repaints in between reuse the node as it is.
 */
#include <dud/charts/curve.h>
#include <dud/charts/softwarepaintnode.h>
#include <dud/charts/linenode.h>

#include <QSGNode>

#include <algorithm>
#include <cmath>

namespace Charts {

Curve::Curve(QQuickItem* parent) : ChartItem(parent)
{
    setFlag(ItemHasContents);
    setAntialiasing(true);
}

void Curve::markGeometryDirty()
{
    m_geometryDirty = true;
    update();
}

void Curve::setP1(const QPointF& p)
{
    if (m_p1 == p)
        return;
    m_p1 = p;
    markGeometryDirty();
    emit p1Changed();
}

void Curve::setP2(const QPointF& p)
{
    if (m_p2 == p)
        return;
    m_p2 = p;
    markGeometryDirty();
    emit p2Changed();
}

void Curve::setLineWidth(double lineWidth)
{
    // The difference is judged relative to the smaller value: 2 and 2 + 1e-13 count as equal,
    // while a step from 0 to any other width is a change.
    if (std::abs(m_lineWidth - lineWidth) * 1e12 <= std::min(std::abs(m_lineWidth), std::abs(lineWidth)))
        return;
    m_lineWidth = lineWidth;
    markGeometryDirty();
    emit lineWidthChanged();
}

void Curve::setColor(const QColor& color)
{
    if (m_color == color)
        return;
    m_color = color;
    markGeometryDirty();
    emit colorChanged();
}

void Curve::setGeometryTransform(AbstractCurveTransform* transform)
{
    if (m_geometryTransform == transform)
        return;
    m_geometryTransform = transform;
    markGeometryDirty();
    emit geometryTransformChanged();
}

void Curve::geometryUpdate(const QRectF&, const QRectF&)
{
    markGeometryDirty();
}

QSGNode* Curve::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*)
{
    // The size is rounded first, so an item 0.4 pixels high counts as empty and draws nothing.
    // Growing again passes through geometryUpdate, which sets the flag that gets the new node
    // filled.
    if (boundingRect().toRect().isEmpty()) {
        delete oldNode;
        return nullptr;
    }
    const PaintRoot<QSGNode> root(this, oldNode, [] {
        auto* node = new QSGNode; // the curve's container
        node->appendChildNode(new LineNode);
        return node;
    });
    QSGNode* node = root.content();
    if (m_geometryDirty) {
        m_geometryDirty = false;
        if (m_geometryTransform) {
            static_cast<LineNode*>(node->firstChild())
                ->setPolyline(m_geometryTransform->points(m_p1, m_p2), float(m_lineWidth), m_color);
        }
    }
    return root.finish();
}

} // namespace Charts
