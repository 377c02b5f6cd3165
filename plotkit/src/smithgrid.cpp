/*
 * Computes and paints a Smith chart grid: resistance circles, reactance arcs, the real axis and
 * the outer circles, all clipped to the chart's disc. layout() works in whole pixels around the
 * centre and uses arcInsideCircle and chordInsideCircle for the clipping. updatePaintNode calls it
 * when the geometry is dirty and spreads the result over four containers. Scale zooms the grid,
 * and flip mirrors it left to right.
 */
#include <dud/charts/gridgeometry.h>
#include <dud/charts/smithgrid.h>
#include <dud/charts/softwarepaintnode.h>
#include <dud/charts/span.h>

#include "gridnodes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Charts {

SmithGrid::SmithGrid(QQuickItem* parent) : AbstractGrid(parent) {}

void SmithGrid::setScale(double scale)
{
    if (fuzzyCompareRelative(m_scale, scale))
        return;
    m_scale = scale;
    markGeometryDirty();
    emit scaleChanged(scale);
}

void SmithGrid::setFlip(bool flip)
{
    if (m_flip == flip)
        return;
    m_flip = flip;
    markGeometryDirty();
    emit flipChanged(flip);
}

SmithGrid::Layout SmithGrid::layout(const QSizeF& size, double scale, bool flip)
{
    constexpr double pi = std::numbers::pi;
    Layout result;
    const int W = roundHalfAway(size.width());
    const int H = roundHalfAway(size.height());
    const int cx = W / 2;
    const int cy = H / 2;
    const int R = std::min(W, H) / 2;
    // A scale that is not a number draws the unzoomed chart rather than nonsense.
    const double s = std::isfinite(scale) ? std::max(scale, 0.001) : 1.0;
    const double sigma = flip ? -1.0 : 1.0;
    // Radius on screen of the circle of magnitude 1: it fills the chart at scale 1 and shrinks as
    // the scale grows.
    const double Rs = R / s;
    // The point where the resistance circles and reactance arcs meet, on the right, or on the left
    // when flipped.
    const double gx = cx + sigma * Rs;
    const GridCircle O{cx, cy, R};

    auto addArc = [&](const GridCircle& circle) {
        const GridArc arc = arcInsideCircle(circle, O);
        // Circles that miss the disc, enclose it or coincide with it come back with radius 0 and
        // are dropped.
        if (arc.radius != 0.0)
            result.arcs.push_back(arc);
    };

    // Resistance circles.
    for (const double v : {1.0, 1.0 / 2, 1.0 / 3, 1.0 / 6, 0.0, -1.0 / 6, -1.0 / 3}) {
        // Unflipped, each circle runs from cx - 2vR to gx. With R = 120, s = 1 and v = 1/3, rho is
        // 40 + 60 = 100 and the centre is cx + 20, so it spans cx - 80 to cx + 120.
        const double rho = v * R + Rs / 2;
        if (rho < R / 6)
            continue;
        addArc({roundHalfAway(cx - 2 * v * R * sigma + sigma * rho), cy, roundHalfAway(rho)});
        // Above scale 1 the meeting point lies inside the chart, so a circle of the same size is
        // also drawn touching it from the other side.
        if (s > 1)
            addArc({roundHalfAway(gx + sigma * rho), cy, roundHalfAway(rho)});
    }

    // Reactance arcs, above and below the real axis.
    for (int i = 1; i <= 5; ++i) {
        // Runs from 60 down to -60 degrees in steps of 30 and fixes where the arc crosses the
        // chart's edge.
        const double theta = pi / 2 - i * pi / 6;
        // Radius of the circle that touches the real axis at gx and passes through the edge point
        // for theta, whatever the scale. For i = 3 at s = 1, theta is 0 and rho = (1/2 + 1/2) * R
        // = R.
        double rho = ((std::sin(theta) + 1 / s) * (std::sin(theta) + 1 / s) / (2 * std::cos(theta)) +
                      std::cos(theta) / 2) *
                     R;
        if (i == 4) {
            if (s < 0.3)
                continue;
            // Above this scale another curve replaces the exact radius. The two nearly agree at
            // the switch, about 0.433 R at s = 2, and for very large scales this one tends to R/3.
            // The fifth arc changes over likewise and tends to R/6.
            if (s > 2)
                rho = (7 / ((s - 2.92) * (s - 2.92) + 7) + 3) * R * 0.1111111;
        } else if (i == 5) {
            if (s < 0.6)
                continue;
            if (s > 1.45)
                rho = (0.228866 / ((s - 1.45) * (s - 1.45) + 2) + 0.1666666) * R;
        }
        addArc({roundHalfAway(gx), roundHalfAway(cy - rho), roundHalfAway(rho)});
        addArc({roundHalfAway(gx), roundHalfAway(cy + rho), roundHalfAway(rho)});
    }

    if (s >= 1) {
        result.arcs.push_back(
            arcInsideCircle({roundHalfAway(cx + 2 * sigma * Rs), cy, roundHalfAway(Rs)}, O));
    }

    result.outerCircles.push_back({double(cx), double(cy), double(R), 0.0, 2 * pi});
    if (s >= 1)
        result.outerCircles.push_back({double(cx), double(cy), Rs, 0.0, 2 * pi});

    const int poleX = roundHalfAway(gx);
    // Null when gx lies outside the disc, and of zero length when the line just touches the edge,
    // as at scale 1.
    result.poleLine = chordInsideCircle(QLine(poleX, cy - R, poleX, cy + R), O);
    result.realAxis = chordInsideCircle(QLine(cx - R, cy, cx + R, cy), O);
    return result;
}

QSGNode* SmithGrid::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*)
{
    if (boundingRect().isEmpty()) {
        delete oldNode;
        return nullptr;
    }
    const PaintRoot<QSGNode> root(this, oldNode, [] {
        auto* node = new QSGNode; // arcs, pole line, outer circles, real axis
        for (int i = 0; i < 4; ++i)
            node->appendChildNode(new QSGNode);
        return node;
    });
    QSGNode* node = root.content();
    if (m_geometryDirty) {
        m_geometryDirty = false;
        const Layout grid = layout(size(), m_scale, m_flip);
        const float width = float(lineWidth());
        // isNull() holds for both the missing and the zero-length line; an empty vector then also
        // removes a line node left from an earlier paint.
        const std::vector<QLineF> pole =
            grid.poleLine.isNull() ? std::vector<QLineF>{} : std::vector<QLineF>{grid.poleLine};
        // Child positions must keep their kind, arcs in 0 and 2, lines in 1 and 3, since the fill
        // helpers cast without checking.
        detail::fillArcs(node->childAtIndex(0), grid.arcs, width, innerGridLinesColor(), antialiasing());
        detail::fillLines(node->childAtIndex(1), pole, width, innerGridLinesColor());
        detail::fillArcs(node->childAtIndex(2), grid.outerCircles, width, outerGridLinesColor(),
                         antialiasing());
        detail::fillLines(node->childAtIndex(3), std::vector<QLineF>{grid.realAxis}, width,
                          outerGridLinesColor());
    }
    return root.finish();
}

} // namespace Charts
