/*
 * Holds the colours and line width that grids share and turns changes into redraws.
 * markGeometryDirty() raises a flag and schedules a frame; a resize goes the same way.
 */
#include <dud/charts/abstractgrid.h>

#include <cmath>

namespace Charts {

AbstractGrid::AbstractGrid(QQuickItem* parent) : ChartItem(parent)
{
    // Without this flag the scene graph never calls updatePaintNode().
    setFlag(ItemHasContents);
    setAntialiasing(true);
}

void AbstractGrid::markGeometryDirty()
{
    m_geometryDirty = true;
    update();
}

void AbstractGrid::setInnerGridLinesColor(const QColor& color)
{
    if (m_innerGridLinesColor == color)
        return;
    m_innerGridLinesColor = color;
    markGeometryDirty();
    emit innerGridLinesColorChanged(color);
}

void AbstractGrid::setOuterGridLinesColor(const QColor& color)
{
    if (m_outerGridLinesColor == color)
        return;
    m_outerGridLinesColor = color;
    emit outerGridLinesColorChanged(color);
}

void AbstractGrid::setLineWidth(double lineWidth)
{
    // The negated test also rejects NaN, since a comparison with NaN is false. Going from 0 to any
    // other width passes, because the smaller magnitude is then 0.
    if (!(std::abs(m_lineWidth - lineWidth) * 1e12 > std::min(std::abs(m_lineWidth), std::abs(lineWidth))))
        return;
    m_lineWidth = lineWidth;
    markGeometryDirty();
    emit lineWidthChanged(lineWidth);
}

void AbstractGrid::geometryUpdate(const QRectF&, const QRectF&)
{
    markGeometryDirty();
}

} // namespace Charts
