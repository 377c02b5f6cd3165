/*
 * Plane geometry for the chart grids: rounding to pixels, and clipping circles and lines to a
 * circle. arcInsideCircle and chordInsideCircle build on the two intersection functions and turn
 * their point pairs into an arc or a segment. Cases without a usable intersection come back as an
 * empty list, a default arc or a null line.
 */
#include <dud/charts/gridgeometry.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Charts {

int roundHalfAway(double value)
{
    // Far-off or undefined positions land well outside any item instead of overflowing an int.
    constexpr double limit = 1 << 24;
    // NaN fails the comparison and so ends up at the negative limit, together with negative
    // infinity.
    if (!std::isfinite(value))
        return value > 0 ? int(limit) : -int(limit);
    return int(std::round(std::clamp(value, -limit, limit)));
}

QList<QPointF> circleIntersections(QPointF c1, double r1, QPointF c2, double r2)
{
    const QPointF delta = c2 - c1;
    const double d = std::hypot(delta.x(), delta.y());
    // Circles too far apart, one inside the other, or concentric share no usable points; the last
    // test also protects the divisions by d.
    if (d > r1 + r2 || d < std::abs(r1 - r2) || d == 0.0)
        return {};
    // g is the distance from c1 to the common chord and h is half that chord. Radii 5 and 5 at
    // distance 8 give g = 64 / 16 = 4 and h = 3.
    const double g = (r1 * r1 - r2 * r2 + d * d) / (2 * d);
    // At tangency, rounding can push the difference slightly below zero, which would make the root
    // NaN.
    const double h = std::sqrt(std::max(0.0, r1 * r1 - g * g));
    const QPointF foot = c1 + g * delta / d;
    const QPointF normal = QPointF(-delta.y(), delta.x()) / d;
    return {foot + h * normal, foot - h * normal};
}

GridArc arcInsideCircle(const GridCircle& c, const GridCircle& o)
{
    const double d = std::hypot(double(o.x - c.x), double(o.y - c.y));
    // Nothing of c's outline is inside o when the circles are equal, apart or merely touching from
    // outside, or when c encloses o.
    if (c == o || d >= c.radius + o.radius || c.radius >= o.radius + d)
        return GridArc{};
    if (o.radius >= c.radius + d)
        return GridArc{double(c.x), double(c.y), double(c.radius), 0.0, 2 * std::numbers::pi};
    const QPointF centre(c.x, c.y);
    const QList<QPointF> points = circleIntersections(centre, c.radius, QPointF(o.x, o.y), o.radius);
    if (points.size() != 2)
        return GridArc{};
    const QPointF p1 = points[0] - centre;
    const QPointF p2 = points[1] - centre;
    // Starts at the second point and ends at the first, so that increasing angles sweep through
    // the side facing o. Because atan2 wraps at pi, the end can be smaller than the start, for
    // instance when o lies to the left of c.
    return GridArc{double(c.x), double(c.y), double(c.radius), std::atan2(p2.y(), p2.x()),
                   std::atan2(p1.y(), p1.x())};
}

// Solves p1 + t * d for the circle, treating the line as endless, so the points may lie beyond its
// ends. The larger t comes first, and a tangent yields the same point twice.
QList<QPointF> lineCircleIntersections(const QLine& line, const GridCircle& circle)
{
    const QPointF p1 = line.p1();
    const QPointF d = QPointF(line.p2()) - p1;
    const QPointF f = p1 - QPointF(circle.x, circle.y);
    const double a = QPointF::dotProduct(d, d);
    const double b = 2 * QPointF::dotProduct(d, f);
    const double c = QPointF::dotProduct(f, f) - double(circle.radius) * circle.radius;
    const double discriminant = b * b - 4 * a * c;
    if (a == 0.0 || discriminant < 0)
        return {};
    const double root = std::sqrt(discriminant);
    return {p1 + (-b + root) / (2 * a) * d, p1 + (-b - root) / (2 * a) * d};
}

QLineF chordInsideCircle(const QLine& line, const GridCircle& circle)
{
    const QList<QPointF> points = lineCircleIntersections(line, circle);
    if (points.size() != 2)
        return QLineF();
    return QLineF(points[0], points[1]);
}

} // namespace Charts
