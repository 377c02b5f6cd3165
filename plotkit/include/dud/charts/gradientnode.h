// The colour band of a gradient curve: opaque at the curve, transparent at the far edge.
#pragma once

#include <dud/charts/plotkit_global.h>

#include <QColor>
#include <QList>
#include <QPointF>
#include <QSGGeometry>
#include <QSGGeometryNode>

namespace Charts {

class PLOTKIT_EXPORT GradientNode : public QSGGeometryNode
{
public:
    GradientNode();

    void setBand(const QList<QPointF>& points, const QColor& color, bool up, const QList<double>& heights);

private:
    QSGGeometry m_geometry;
};

} // namespace Charts
