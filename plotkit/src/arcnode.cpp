/*
 * Turns an arc into a triangle strip of inner and outer rim points, with an optional transparent
 * fringe on both sides. setArc() normalises the sweep, picks a segment count, sizes the buffers,
 * then fills vertices and indices, which must agree on two or four vertices per step.
 */
#include <dud/charts/arcnode.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Charts {

const QSGGeometry::AttributeSet& ArcNode::attributes()
{
    // Static because the geometry keeps only a reference to the set. The entries describe 8 + 4 +
    // 8 bytes, which have to match the field order and size of ArcVertex.
    static const QSGGeometry::Attribute data[] = {
        QSGGeometry::Attribute::createWithAttributeType(0, 2, QSGGeometry::FloatType,
                                                        QSGGeometry::PositionAttribute),
        QSGGeometry::Attribute::createWithAttributeType(1, 4, QSGGeometry::UnsignedByteType,
                                                        QSGGeometry::ColorAttribute),
        QSGGeometry::Attribute::createWithAttributeType(2, 2, QSGGeometry::FloatType,
                                                        QSGGeometry::TexCoordAttribute),
    };
    static const QSGGeometry::AttributeSet set = {3, sizeof(ArcVertex), data};
    return set;
}

// 32-bit indices are needed: at the segment cap a smooth arc has 65537 * 4 = 262148 vertices,
// beyond what 16 bits can address.
ArcNode::ArcNode() : m_geometry(attributes(), 0, 0, QSGGeometry::UnsignedIntType)
{
    m_geometry.setDrawingMode(QSGGeometry::DrawTriangleStrip);
    setGeometry(&m_geometry);
    setMaterial(&m_material);
}

void ArcNode::setArc(const GridArc& arc, float width, const QColor& color, bool smooth)
{
    constexpr double twoPi = 2 * std::numbers::pi;
    // fmod keeps the sign of the difference, so an arc from 3π/2 to π/2 gives -π, and adding a
    // turn makes it π.
    double sweep = std::fmod(arc.endAngle - arc.startAngle, twoPi);
    if (sweep < 0)
        sweep += twoPi;
    // A full circle from 0 to 2π has been reduced to 0 by now. An end angle of 2π tells it from an
    // empty arc, such as 1 to 1, which stays at zero sweep.
    if (std::abs(sweep) <= 1e-12 &&
        std::abs(twoPi - arc.endAngle) * 1e12 <= std::min(twoPi, std::abs(arc.endAngle)))
        sweep = twoPi;
    // About one segment per 5 pixels of arc length. A wild radius (a grid scale gone to
    // infinity or NaN) must not allocate without bound: the count is capped, and a non-finite
    // one is a single segment.
    constexpr double maxSegments = 1 << 16;
    const double wanted = std::ceil(sweep * arc.radius / 5);
    // A full circle of radius 100 wants 628.3 / 5, rounded up to 126 segments and so 127 steps.
    // Clamping comes before the cast because converting an out-of-range double to int is
    // undefined.
    const int segments = std::isfinite(wanted) ? int(std::clamp(wanted, 1.0, maxSegments)) : 1;
    const int steps = segments + 1;
    const int perStep = smooth ? 4 : 2;
    m_geometry.allocate(steps * perStep, steps * (smooth ? 6 : 2));

    const float a = float(color.alphaF());
    // Colours are premultiplied by alpha, as scene graph blending expects: full red at alpha 0.5
    // is stored as 127.
    const auto r = static_cast<unsigned char>(float(color.redF()) * a * 255.f);
    const auto g = static_cast<unsigned char>(float(color.greenF()) * a * 255.f);
    const auto b = static_cast<unsigned char>(float(color.blueF()) * a * 255.f);
    const auto alpha = static_cast<unsigned char>(a * 255.f);

    auto* v = static_cast<ArcVertex*>(m_geometry.vertexData());
    const double outerRadius = arc.radius + width / 2.0;
    const double innerRadius = arc.radius - width / 2.0;
    for (int i = 0; i < steps; ++i) {
        const double theta = arc.startAngle + sweep * i / segments;
        const double ux = std::cos(theta);
        const double uy = std::sin(theta);
        const float ox = float(arc.x + outerRadius * ux), oy = float(arc.y + outerRadius * uy);
        const float ix = float(arc.x + innerRadius * ux), iy = float(arc.y + innerRadius * uy);
        const float ex = smooth ? float(0.4 * width * ux) : 0.f;
        const float ey = smooth ? float(0.4 * width * uy) : 0.f;
        ArcVertex* step = v + i * perStep;
        // Core vertices carry offsets pointing into the band. Their fringe twins below share the
        // position but are transparent and point outwards.
        step[0] = {ox, oy, r, g, b, alpha, -ex, -ey};
        step[1] = {ix, iy, r, g, b, alpha, ex, ey};
        if (smooth) {
            step[2] = {ox, oy, 0, 0, 0, 0, ex, ey};
            step[3] = {ix, iy, 0, 0, 0, 0, -ex, -ey};
        }
    }

    quint32* index = m_geometry.indexDataAsUInt();
    if (!smooth) {
        for (int i = 0; i < steps * 2; ++i)
            index[i] = quint32(i);
    } else {
        // Three runs in one strip: core band, outer fringe backwards, inner fringe forwards.
        for (int i = 0; i < steps; ++i) {
            *index++ = quint32(i * 4);
            *index++ = quint32(i * 4 + 1);
        }
        // Running backwards starts where the core band ended, so the strip needs no jump: the
        // joining triangles have two corners at the same position and no area there.
        for (int i = steps - 1; i >= 0; --i) {
            *index++ = quint32(i * 4 + 2);
            *index++ = quint32(i * 4);
        }
        for (int i = 0; i < steps; ++i) {
            *index++ = quint32(i * 4 + 1);
            *index++ = quint32(i * 4 + 3);
        }
    }
    // Comes last, once the buffers are complete; the renderer does not notice rewritten vertex
    // data by itself.
    markDirty(DirtyGeometry);
}

} // namespace Charts
