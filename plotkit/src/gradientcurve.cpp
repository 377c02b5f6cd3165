/*
 * Draws a curve as a polyline with a band fading away from it, and tests whether a point lies near
 * that line. Painting and hit testing both take their points from geometryTransform(), so the
 * sensitive area follows the drawn curve. Setters that alter the picture mark the geometry dirty,
 * and updatePaintNode then refills the line and band nodes.
 */
#include <dud/charts/gradientcurve.h>
#include <dud/charts/softwarepaintnode.h>
#include <dud/charts/gradientnode.h>
#include <dud/charts/linenode.h>

#include <cmath>

namespace Charts {

GradientCurve::GradientCurve(QQuickItem* parent) : Curve(parent)
{
    setFlag(ItemHasContents);
    setAntialiasing(true);
}

void GradientCurve::setUpDirection(bool up)
{
    if (m_upDirection == up)
        return;
    m_upDirection = up;
    markGeometryDirty();
    emit upGradientChanged();
}

void GradientCurve::setShape(GradientProvider* shape)
{
    if (m_shape == shape)
        return;
    m_shape = shape;
    markGeometryDirty();
    emit shapeChanged();
}

void GradientCurve::setContainsMouseMargin(int margin)
{
    if (m_containsMouseMargin == margin)
        return;
    // The margin affects contains() alone, so no repaint is requested.
    m_containsMouseMargin = margin;
    emit containsMouseMarginChanged();
}

// Measures the distance from the point to each segment in turn and stops at the first one closer
// than half the line width plus the margin.
bool GradientCurve::contains(const QPointF& point) const
{
    const AbstractCurveTransform* transform = geometryTransform();
    if (!transform)
        return false;
    const QList<QPointF> points = transform->points(p1(), p2());
    const double limit = lineWidth() / 2 + m_containsMouseMargin;
    for (qsizetype i = 0; i + 1 < points.size(); ++i) {
        const QPointF a = points[i];
        const QPointF b = points[i + 1];
        const QPointF ab = b - a;
        double distance;
        // A positive product means the point projects beyond b, so the nearest spot on the segment
        // is b itself. The next branch does the same for a.
        if (QPointF::dotProduct(point - b, ab) > 0)
            distance = std::hypot(point.x() - b.x(), point.y() - b.y());
        else if (QPointF::dotProduct(point - a, ab) < 0)
            distance = std::hypot(point.x() - a.x(), point.y() - a.y());
        else {
            const QPointF aq = point - a;
            // Cross product over length gives the perpendicular distance. For a (0,0), b (10,0)
            // and point (5,3) it is 30 / 10 = 3, a hit with line width 2 and margin 3, whose limit
            // is 4. A zero-length segment yields NaN, which fails the comparison below.
            distance = std::abs(aq.x() * ab.y() - aq.y() * ab.x()) / std::hypot(ab.x(), ab.y());
        }
        if (distance < limit)
            return true;
    }
    return false;
}

QSGNode* GradientCurve::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*)
{
    const QRect rect = boundingRect().toRect();
    if (rect.isEmpty()) {
        delete oldNode;
        return nullptr;
    }
    const PaintRoot<QSGNode> root(this, oldNode, [] {
        auto* node = new QSGNode; // the limit line's container: line first, band second
        node->appendChildNode(new LineNode);
        node->appendChildNode(new GradientNode);
        return node;
    });
    QSGNode* node = root.content();
    if (m_geometryDirty) {
        // Cleared even if the transform or shape is missing; the nodes then keep their contents
        // until something marks the geometry dirty again, as setShape does.
        m_geometryDirty = false;
        AbstractCurveTransform* transform = geometryTransform();
        if (transform && m_shape) {
            const QList<QPointF> points = transform->points(p1(), p2());
            static_cast<LineNode*>(node->firstChild())->setPolyline(points, float(lineWidth()), color());
            // Computed from the same points that go to setBand, which needs one height per point.
            const QList<double> heights = m_shape->gradientHeights(points, rect, m_upDirection);
            static_cast<GradientNode*>(node->lastChild())->setBand(points, color(), m_upDirection, heights);
        }
    }
    return root.finish();
}

} // namespace Charts
