/*
 * Supplies the band heights for a curve, one per point, sized so that the fade reaches towards the
 * item's top or bottom edge.
 */
#include <dud/charts/gradientprovider.h>

#include <algorithm>

namespace Charts {

GradientProvider::GradientProvider(QObject* parent) : QObject(parent) {}

FillRectProvider::FillRectProvider(QObject* parent) : GradientProvider(parent) {}

QList<double> FillRectProvider::gradientHeights(const QList<QPointF>& points, const QRect& rect,
                                                bool up) const
{
    QList<double> heights;
    if (points.size() < 2)
        return heights;
    heights.reserve(points.size());
    for (qsizetype j = 0; j + 1 < points.size(); ++j) {
        const double a = points[j].y();
        const double b = points[j + 1].y();
        // The larger edge distance of the segment's two ends: with rect height 100 and y values 30
        // and 50, up gives 50 and down gives 70.
        const double h = up ? std::max(a, b) : std::max(rect.height() - a, rect.height() - b);
        heights.append(std::max(h, 0.0));
    }
    // The last point starts no segment and repeats the previous height. The early return above
    // guarantees that back() has an element.
    heights.append(heights.back());
    return heights;
}

} // namespace Charts
