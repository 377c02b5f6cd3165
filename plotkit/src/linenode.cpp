/*
 * Turns polylines into coloured triangles for the scene graph, two per segment. Both setters end
 * in fillPolyline, which writes vertices in the layout declared by attributes(), and the node is
 * then marked dirty so that the new vertices get drawn. Geometry and material are members of the
 * node.
 */
#include <dud/charts/linenode.h>

#include <cmath>

namespace Charts {

namespace {

// The scene graph blends premultiplied colours, so each channel is scaled by alpha first. Full red
// at alpha 0.5 becomes 127, 0, 0, 127, as the casts cut off fractions.
LineVertex premultiplied(float x, float y, const QColor& color)
{
    const float a = float(color.alphaF());
    return {x,
            y,
            static_cast<unsigned char>(float(color.redF()) * a * 255.f),
            static_cast<unsigned char>(float(color.greenF()) * a * 255.f),
            static_cast<unsigned char>(float(color.blueF()) * a * 255.f),
            static_cast<unsigned char>(a * 255.f)};
}

} // namespace

// Describes LineVertex: two floats, then four colour bytes. It must change together with that
// struct. The tables are static because QSGGeometry refers to them without copying.
const QSGGeometry::AttributeSet& LineNode::attributes()
{
    static const QSGGeometry::Attribute data[] = {
        QSGGeometry::Attribute::createWithAttributeType(0, 2, QSGGeometry::FloatType,
                                                        QSGGeometry::PositionAttribute),
        QSGGeometry::Attribute::createWithAttributeType(1, 4, QSGGeometry::UnsignedByteType,
                                                        QSGGeometry::ColorAttribute),
    };
    static const QSGGeometry::AttributeSet set = {2, sizeof(LineVertex), data};
    return set;
}

LineNode::LineNode() : m_geometry(attributes(), 0, 0, QSGGeometry::UnsignedShortType)
{
    m_geometry.setDrawingMode(QSGGeometry::DrawTriangles);
    // Neither ownership flag is set, since the node must not delete its own members.
    setGeometry(&m_geometry);
    setMaterial(&m_material);
}

void LineNode::setPolyline(const QList<QPointF>& points, float width, const QColor& color, bool)
{
    fillPolyline(points, width, color);
    markDirty(DirtyGeometry);
}

void LineNode::fillPolyline(const QList<QPointF>& points, float width, const QColor& color)
{
    const qsizetype n = points.size();
    // A single point has no direction to draw in, so earlier contents are emptied.
    if (n < 2) {
        m_geometry.allocate(0);
        return;
    }
    // Segments share no vertices and get no joins at the corners: 3 points make 2 segments and 12
    // vertices.
    m_geometry.allocate(int(6 * (n - 1)));
    auto* v = static_cast<LineVertex*>(m_geometry.vertexData());
    const LineVertex shade = premultiplied(0, 0, color);
    auto put = [&](float x, float y) {
        *v = shade;
        v->x = x;
        v->y = y;
        ++v;
    };
    for (qsizetype i = 1; i < n; ++i) {
        const float px = float(points[i - 1].x());
        const float py = float(points[i - 1].y());
        const float qx = float(points[i].x());
        const float qy = float(points[i].y());
        const float dx = qx - px;
        const float dy = qy - py;
        const float length = std::sqrt(dx * dx + dy * dy);
        float ox = 0.f;
        float oy = 0.f;
        // The offset is perpendicular to the segment and half the width long: from (0,0) to (10,0)
        // at width 2 it is (0,1). A segment of almost no length keeps a zero offset, which avoids
        // dividing by zero and leaves empty triangles.
        if (length > 1e-6f) {
            ox = width / 2 * -dy / length;
            oy = width / 2 * dx / length;
        }
        // Pixel-centre shift, so one-pixel lines on integer coordinates stay crisp.
        const float ax = px + 0.5f, ay = py + 0.5f, bx = qx + 0.5f, by = qy + 0.5f;
        // Two triangles share the diagonal from a - o to b + o and together cover the segment's
        // rectangle.
        put(ax + ox, ay + oy);
        put(ax - ox, ay - oy);
        put(bx + ox, by + oy);
        put(ax - ox, ay - oy);
        put(bx - ox, by - oy);
        put(bx + ox, by + oy);
    }
}

void LineNode::setSegment(const QLine& line, float width, const QColor& color, bool antialiasing)
{
    setPolyline({QPointF(line.p1()), QPointF(line.p2())}, width, color, antialiasing);
}

} // namespace Charts
