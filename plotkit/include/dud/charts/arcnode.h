// Circles and arcs of the polar and Smith grids.
#pragma once

#include <dud/charts/smoothcolormaterial.h>

#include <QColor>
#include <QSGGeometry>
#include <QSGGeometryNode>

namespace Charts {

// Angles in radians as atan2 gives them in item coordinates (y downwards); a full circle is
// start 0, end 2π. Radius 0 means "no arc".
struct GridArc
{
    double x = 0.0;
    double y = 0.0;
    double radius = 0.0;
    double startAngle = 0.0;
    double endAngle = 0.0;
};

struct ArcVertex
{
    float x;
    float y;
    unsigned char r, g, b, a;
    float dx;
    float dy;
};

class PLOTKIT_EXPORT ArcNode : public QSGGeometryNode
{
public:
    ArcNode();

    static const QSGGeometry::AttributeSet& attributes();

    void setArc(const GridArc& arc, float width, const QColor& color, bool smooth);

private:
    QSGGeometry m_geometry;
    SmoothColorMaterial m_material;
};

} // namespace Charts
