/*
 * Draws the fading band beside a curve as a triangle strip, with the curve's colour on the line
 * and full transparency at the far edge. Each setBand call rebuilds the whole strip.
 */
#include <dud/charts/gradientnode.h>

#include <QSGVertexColorMaterial>

namespace Charts {

GradientNode::GradientNode()
    : m_geometry(QSGGeometry::defaultAttributes_ColoredPoint2D(), 4, 0, QSGGeometry::UnsignedShortType)
{
    m_geometry.setDrawingMode(QSGGeometry::DrawTriangleStrip);
    setGeometry(&m_geometry);
    setMaterial(new QSGVertexColorMaterial);
    // The material is allocated here and freed with the node. The geometry is a member, so its
    // ownership flag must stay unset.
    setFlag(OwnsMaterial);
}

void GradientNode::setBand(const QList<QPointF>& points, const QColor& color, bool up,
                           const QList<double>& heights)
{
    const qsizetype n = points.size();
    if (n < 2 || heights.size() != n) {
        m_geometry.allocate(0);
        markDirty(DirtyGeometry);
        return;
    }
    // Four vertices per segment, so 3 points need 8. Inner points are stored twice at equal
    // positions, which makes the strip's linking triangles between segments empty.
    m_geometry.allocate(int(4 * (n - 1)));
    auto* v = m_geometry.vertexDataAsColoredPoint2D();
    const auto r = uchar(color.red()), g = uchar(color.green()), b = uchar(color.blue()),
               a = uchar(color.alpha());
    // Item y grows downwards, so an upward band subtracts the height: y 40 with height 30 ends at
    // 10, or at 70 when pointing down.
    const double s = up ? 1.0 : -1.0;
    for (qsizetype i = 0; i + 1 < n; ++i) {
        const QPointF& p = points[i];
        const QPointF& q = points[i + 1];
        v[0].set(float(p.x()), float(p.y()), r, g, b, a);
        v[1].set(float(p.x()), float(p.y() - s * heights[i]), 0, 0, 0, 0);
        v[2].set(float(q.x()), float(q.y()), r, g, b, a);
        v[3].set(float(q.x()), float(q.y() - s * heights[i + 1]), 0, 0, 0, 0);
        v += 4;
    }
    markDirty(DirtyGeometry);
}

} // namespace Charts
