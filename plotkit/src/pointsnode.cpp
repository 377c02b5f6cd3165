/*
 * Draws each data point as a filled axis-aligned square, all in one geometry with one colour.
 */
#include <dud/charts/pointsnode.h>

namespace Charts {

PointsNode::PointsNode()
    : m_geometry(QSGGeometry::defaultAttributes_ColoredPoint2D(), 0, 0, QSGGeometry::UnsignedShortType)
{
    m_geometry.setDrawingMode(QSGGeometry::DrawTriangles);
    setGeometry(&m_geometry);
    setMaterial(&m_material);
}

void PointsNode::setPoints(const QList<QPointF>& points, float width, const QColor& color)
{
    // Two separate triangles without an index buffer take six vertices per point, so two corners
    // are written twice. An empty list leaves nothing to draw.
    m_geometry.allocate(int(points.size() * 6));
    auto* v = m_geometry.vertexDataAsColoredPoint2D();
    const auto r = uchar(color.red()), g = uchar(color.green()), b = uchar(color.blue()),
               a = uchar(color.alpha());
    // The square is centred on the point: (10,20) at width 4 covers x 8 to 12 and y 18 to 22.
    const float h = width / 2;
    for (const QPointF& p : points) {
        const float x = float(p.x());
        const float y = float(p.y());
        v[0].set(x - h, y - h, r, g, b, a);
        v[1].set(x + h, y - h, r, g, b, a);
        v[2].set(x - h, y + h, r, g, b, a);
        v[3].set(x + h, y - h, r, g, b, a);
        v[4].set(x + h, y + h, r, g, b, a);
        v[5].set(x - h, y + h, r, g, b, a);
        v += 6;
    }
    markDirty(DirtyGeometry);
}

} // namespace Charts
