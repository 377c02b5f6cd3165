/*
 * Computes and paints a polar chart grid of rings, two axes and radial lines that get denser
 * outwards. layout() derives the shapes from its arguments alone, and updatePaintNode passes them
 * to four container nodes when the geometry is dirty. Changing the scale affects just one extra
 * ring; the rest follows from the item size.
 */
#include <dud/charts/gridgeometry.h>
#include <dud/charts/polargrid.h>
#include <dud/charts/softwarepaintnode.h>
#include <dud/charts/span.h>

#include "gridnodes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Charts {

PolarGrid::PolarGrid(QQuickItem* parent) : AbstractGrid(parent) {}

void PolarGrid::setScale(double scale)
{
    if (fuzzyCompareRelative(m_scale, scale))
        return;
    m_scale = scale;
    markGeometryDirty();
    emit scaleChanged(scale);
}

PolarGrid::Layout PolarGrid::layout(const QSizeF& size, double scale)
{
    constexpr double twoPi = 2 * std::numbers::pi;
    Layout result;
    const double W = size.width();
    const double H = size.height();
    const double cx = W / 2;
    const double cy = H / 2;
    const double R = std::min(W, H) / 2;

    // The lower bound keeps the division below finite for zero or negative scales; NaN and
    // infinity count as 1.
    const double s = std::isfinite(scale) ? std::max(scale, 0.001) : 1.0;
    // The ring of magnitude 1. With R = 100, scale 2 puts it at 50, while scale 0.5 would put it
    // at 200, outside the chart, so it is left out.
    const double rho = roundHalfAway(R / s);
    if (rho < R)
        result.outerCircles.push_back({cx, cy, rho, 0.0, twoPi});
    result.outerCircles.push_back({cx, cy, R, 0.0, twoPi});

    result.axes.emplace_back(int(cx), int(cy - R), int(cx), int(cy + R));
    result.axes.emplace_back(int(cx - R), int(cy), int(cx + R), int(cy));

    for (int level = 1; level <= 3; ++level) {
        // Each level doubles the lines and starts them further out: 4 from R/4, 8 from R/2 and 16
        // from 3R/4, the radii of the inner circles below.
        const int count = 2 << level; // 4, 8, 16
        const double u = twoPi / count;
        const double w = int(level * R / 4);
        for (int j = 0; j < count; ++j) {
            // Starting half a step in keeps the levels apart: the first angles are 45, 22.5 and
            // 11.25 degrees, and no line repeats one of another level or an axis.
            const double theta = u / 2 + j * u;
            const double c = std::cos(theta);
            // Hides the outer s, which holds the scale.
            const double s = std::sin(theta);
            result.radialLines.emplace_back(roundHalfAway(cx + w * c), roundHalfAway(cy + w * s),
                                            roundHalfAway(cx + R * c), roundHalfAway(cy + R * s));
        }
    }
    for (int i = 1; i <= 3; ++i)
        result.innerCircles.push_back({cx, cy, i * R / 4, 0.0, twoPi});
    return result;
}

QSGNode* PolarGrid::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*)
{
    if (boundingRect().isEmpty()) {
        delete oldNode;
        return nullptr;
    }
    const PaintRoot<QSGNode> root(this, oldNode, [] {
        auto* node = new QSGNode; // radial lines, inner circles, axes, outer circles
        for (int i = 0; i < 4; ++i)
            node->appendChildNode(new QSGNode);
        return node;
    });
    QSGNode* node = root.content();
    if (m_geometryDirty) {
        m_geometryDirty = false;
        const Layout grid = layout(size(), m_scale);
        const float width = float(lineWidth());
        // Containers are addressed by position, and each must keep its kind, lines in 0 and 2,
        // arcs in 1 and 3, because the fill helpers cast the children. Later containers paint over
        // earlier ones, so the axes and outer circles end up on top.
        QSGNode* radial = node->childAtIndex(0);
        detail::fillLines(radial, grid.radialLines, width, innerGridLinesColor());
        detail::fillArcs(radial->nextSibling(), grid.innerCircles, width, innerGridLinesColor(),
                         antialiasing());
        detail::fillLines(node->childAtIndex(2), grid.axes, width, outerGridLinesColor());
        detail::fillArcs(node->childAtIndex(3), grid.outerCircles, width, outerGridLinesColor(),
                         antialiasing());
    }
    return root.finish();
}

} // namespace Charts
