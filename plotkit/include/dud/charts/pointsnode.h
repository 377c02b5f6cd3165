// Point traces: a filled square per point.
#pragma once

#include <dud/charts/plotkit_global.h>

#include <QColor>
#include <QList>
#include <QPointF>
#include <QSGGeometry>
#include <QSGGeometryNode>
#include <QSGVertexColorMaterial>

namespace Charts {

class PLOTKIT_EXPORT PointsNode : public QSGGeometryNode
{
public:
    PointsNode();

    void setPoints(const QList<QPointF>& points, float width, const QColor& color);

private:
    // Both members live inside the node and die with it, so the OwnsGeometry and OwnsMaterial
    // flags, which would make the node delete them, must stay unset.
    QSGGeometry m_geometry;
    QSGVertexColorMaterial m_material;
};

} // namespace Charts
