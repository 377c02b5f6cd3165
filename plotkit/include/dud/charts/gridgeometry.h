// Circle, arc and chord geometry shared by the polar and Smith grids.
#pragma once

#include <dud/charts/arcnode.h>

#include <QLine>
#include <QLineF>
#include <QList>
#include <QPointF>

namespace Charts {

struct GridCircle
{
    int x = 0;
    int y = 0;
    int radius = 0;

    friend bool operator==(const GridCircle&, const GridCircle&) = default;
};

// The two intersection points of two circles; empty when they do not meet.
PLOTKIT_EXPORT QList<QPointF> circleIntersections(QPointF c1, double r1, QPointF c2, double r2);
// The part of circle c inside circle o (radius 0: nothing).
PLOTKIT_EXPORT GridArc arcInsideCircle(const GridCircle& c, const GridCircle& o);
// The intersections of the infinite line through the line's ends with the circle.
PLOTKIT_EXPORT QList<QPointF> lineCircleIntersections(const QLine& line, const GridCircle& circle);
// The chord of the circle on that line; a null line when they do not meet.
PLOTKIT_EXPORT QLineF chordInsideCircle(const QLine& line, const GridCircle& circle);
// Rounding half away from zero.
PLOTKIT_EXPORT int roundHalfAway(double value);

} // namespace Charts
