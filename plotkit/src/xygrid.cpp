/*
 * Computes the lines of a plot grid in item pixels and paints them as scene graph nodes.
 * updateGeomerty derives the inner lines, their x values and the frame from the size and settings;
 * updateLabels then turns the x values into labels, so it has to run after it. Painting refills
 * the nodes when m_geometryDirty is set and otherwise leaves them as they are.
 */
#include <dud/charts/domainutils.h>
#include <dud/charts/gridgeometry.h>
#include <dud/charts/xygrid.h>
#include <dud/charts/softwarepaintnode.h>

#include "gridnodes.h"

#include <algorithm>
#include <cmath>

namespace Charts {

namespace {

// More lines than this cannot be told apart on any screen; a wild count must not stall the GUI.
constexpr int maxLines = 4096;

// The lower limit keeps 0 and negative values away from the logarithm. For 0.05 the result is -2.
double log10Floor(double value)
{
    return value <= 1e-300 ? -300.0 : std::floor(std::log10(value));
}

} // namespace

XYGrid::XYGrid(QQuickItem* parent) : AbstractGrid(parent) {}

void XYGrid::setXLayout(GridLayoutMode layout)
{
    if (m_xLayout == layout)
        return;
    m_xLayout = layout;
    markGeometryDirty();
    updateGeomerty();
    emit xLayoutChanged(layout);
    updateLabels();
}

void XYGrid::setXRange(Span range)
{
    if (m_xRange == range)
        return;
    m_xRange = range;
    markGeometryDirty();
    updateGeomerty();
    emit xRangeChanged(range);
    updateLabels();
}

void XYGrid::setYCount(int count)
{
    if (m_yCount == count)
        return;
    m_yCount = count;
    markGeometryDirty();
    updateGeomerty();
    // The labels hold x values alone, so they need no update here.
    emit yCountChanged(count);
}

void XYGrid::geometryUpdate(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    AbstractGrid::geometryUpdate(newGeometry, oldGeometry);
    updateGeomerty();
}

void XYGrid::updateGeomerty()
{
    const QRect rect = QRectF(QPointF(0, 0), size()).toRect();
    auto [lines, values] = innerLines(rect);
    m_innerLines = std::move(lines);
    m_xValues = std::move(values);
    m_outerLines = outerLines(rect);
}

void XYGrid::updateLabels()
{
    m_xLabels.clear();
    std::vector<double> values = m_xValues;
    // Some layouts produce their lines from the centre outwards or from right to left, while the
    // labels go out in rising order.
    std::sort(values.begin(), values.end());
    for (const double value : values)
        m_xLabels.append(QVariant(m_xLayout == GridLayoutMode::LogGrid ? std::log10(value) : value));
    emit xLabelsChanged();
}

std::pair<std::vector<QLine>, std::vector<double>> XYGrid::innerLines(const QRect& rect) const
{
    std::vector<QLine> lines;
    std::vector<double> values;
    const int W = rect.width();
    const int H = rect.height();
    double a = m_xRange.min;
    double b = m_xRange.max;
    if (m_xLayout == GridLayoutMode::LogGrid) {
        // In the log layout the range holds exponents, and negative ones are raised to 0: a range
        // of -1 to 3 covers the values 1 to 1000.
        a = std::pow(10.0, std::max(a, 0.0));
        b = std::pow(10.0, std::max(b, 0.0));
    }
    const double span = b - a;
    // Domain units per pixel, so (value - a) / e is a pixel position.
    const double e = span / W;
    auto vertical = [&](double x, double value) {
        const int px = roundHalfAway(x);
        lines.emplace_back(px, 0, px, H);
        values.push_back(value);
    };

    switch (m_xLayout) {
    case GridLayoutMode::EquidistantGrid:
        for (int i = 1; i < xCount; ++i)
            vertical((W - 1) / 10.0 * i, a + i * span / xCount);
        break;
    case GridLayoutMode::CenteredLinGrid: {
        const double f = span / xCount;
        double step = 0.0;
        if (std::abs(f) > 1e-12) {
            // Rounds the step to four significant digits so that labels stay short: 0.123456 gives
            // m = 0.0001 and a step of 0.1235. A spacing near 0 keeps the step at 0.
            const double m = std::pow(10.0, log10Floor(std::abs(f)) - 3);
            step = std::floor(f / m + 0.5) * m;
        }
        const double centre = a + span / 2;
        vertical((centre - a) / e, centre);
        for (int i = 1; i < xCount / 2; ++i)
            vertical((centre - i * step - a) / e, centre - i * step);
        for (int i = 1; i < xCount / 2; ++i)
            vertical((centre + i * step - a) / e, centre + i * step);
        break;
    }
    case GridLayoutMode::NiceLabelsLinGrid: {
        const double step = DomainUtils::niceStep(Span(a, b));
        if (step == 0.0 || !std::isfinite(step))
            break;
        // Lines sit on whole multiples of the step, and the end is excluded. From 0.5 to 10 with a
        // step of 2, k runs from 1 to 4 and gives 2, 4, 6 and 8.
        const double first = std::ceil(a / step);
        const double last = std::ceil(b / step);
        // The negated comparison also catches a NaN.
        if (!(std::abs(first) <= 18446744073709551616.0) || !std::isfinite(last))
            break;
        int count = 0;
        // The count also ends the loop when k is so large that adding 1 no longer changes it.
        for (double k = first; k < last && count < maxLines; k += 1.0, ++count)
            vertical((k * step - a) / e, k * step);
        break;
    }
    case GridLayoutMode::LogGrid: {
        const double p = W / (std::log10(b) - std::log10(a));
        // Walks down from the highest multiple of the decade within b. The small offset puts an
        // exact power of ten into the decade below: from 1000 the steps are 100 down to 100, then
        // 10 down to 10, then 1, stopping before a.
        const double u = std::pow(10.0, b <= 1e-300 ? -300.0 : std::floor(std::log10(b) - 1e-6));
        double l = std::floor(b / u) * u;
        int count = 0;
        while (l > a && count++ < maxLines) {
            vertical((std::log10(l) - std::log10(a)) * p, l);
            l -= std::pow(10.0, l <= 1e-300 ? -300.0 : std::floor(std::log10(l) - 1e-6));
        }
        break;
    }
    }

    const int yCount = std::min(m_yCount, maxLines);
    // A count of n gives n - 1 lines between the edges: 4 on a height of 101 puts them at 25, 50
    // and 75. Counts of 1 or less give none.
    for (int i = 1; i < yCount; ++i) {
        const int y = int(std::floor(double(H - 1) / yCount * i + 0.5));
        lines.emplace_back(0, y, W, y);
    }
    return {std::move(lines), std::move(values)};
}

std::vector<QLine> XYGrid::outerLines(const QRect& rect) const
{
    const int W = rect.width();
    const int H = rect.height();
    return {QLine(0, 0, 0, H), QLine(0, H, W, H), QLine(W, 0, W, H), QLine(W, 0, 0, 0)};
}

QSGNode* XYGrid::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*)
{
    // The flag is left alone here, so a pending change is still painted once the item has a size.
    if (boundingRect().toRect().isEmpty()) {
        delete oldNode;
        return nullptr;
    }
    const PaintRoot<QSGNode> root(this, oldNode, [] {
        auto* node = new QSGNode; // inner lines first, the frame over them
        node->appendChildNode(new QSGNode);
        node->appendChildNode(new QSGNode);
        return node;
    });
    QSGNode* node = root.content();
    if (m_geometryDirty) {
        m_geometryDirty = false;
        // The child order set at creation decides which node is which: the last holds the frame,
        // the first the inner lines.
        const float width = float(lineWidth());
        detail::fillLines(node->lastChild(), m_outerLines, width, outerGridLinesColor());
        detail::fillLines(node->firstChild(), m_innerLines, width, innerGridLinesColor());
    }
    return root.finish();
}

} // namespace Charts
