// A polyline drawn as independent quads, one per segment.
#pragma once

#include <dud/charts/linematerial.h>

#include <QColor>
#include <QLine>
#include <QList>
#include <QPointF>
#include <QSGGeometry>
#include <QSGGeometryNode>

namespace Charts {

struct LineVertex
{
    float x;
    float y;
    unsigned char r, g, b, a;
};

class PLOTKIT_EXPORT LineNode : public QSGGeometryNode
{
public:
    LineNode();

    static const QSGGeometry::AttributeSet& attributes();

    void setPolyline(const QList<QPointF>& points, float width, const QColor& color,
                     bool antialiasing = false);
    // setPolyline() without marking the node dirty: it touches this node's geometry only, so the
    // nodes of several traces can be filled side by side; markDirty(DirtyGeometry) follows on the
    // scene graph's thread.
    void fillPolyline(const QList<QPointF>& points, float width, const QColor& color);
    void setSegment(const QLine& line, float width, const QColor& color, bool antialiasing = false);

private:
    QSGGeometry m_geometry;
    LineMaterial m_material;
};

} // namespace Charts
