/*
 * Stores the drawing properties of one trace and raises m_dirty when a setter brings a real
 * change, so setting the same value again leaves the flag alone. None of these setters lowers the
 * flag.
 */
#include <dud/charts/tracedata.h>

#include <algorithm>
#include <cmath>

namespace Charts {

void TraceData::setColor(const QColor& color)
{
    if (m_color == color)
        return;
    m_color = color;
    m_dirty = true;
}

// An ignored width is not stored either: going from 2 to 2.00001 gives a scaled difference of
// about 1, which is under 2, so both m_width and the flag stay.
void TraceData::setWidth(float width)
{
    // Relative float comparison; a change to or from 0 always counts.
    if (std::abs(m_width - width) * 100000.f <= std::min(std::abs(m_width), std::abs(width)))
        return;
    m_width = width;
    m_dirty = true;
}

void TraceData::setVisible(bool visible)
{
    if (m_visible == visible)
        return;
    m_visible = visible;
    m_dirty = true;
}

void TraceData::setSquaredViewPort(bool squared)
{
    if (m_squaredViewPort == squared)
        return;
    m_squaredViewPort = squared;
    m_dirty = true;
}

void TraceData::setViewPort(const ViewPort& viewPort)
{
    if (m_viewPort == viewPort)
        return;
    m_viewPort = viewPort;
    m_dirty = true;
}

void TraceData::setBoundingX(BoundingMethod method)
{
    if (m_boundingX == method)
        return;
    m_boundingX = method;
    m_dirty = true;
}

void TraceData::setBoundingY(BoundingMethod method)
{
    if (m_boundingY == method)
        return;
    m_boundingY = method;
    m_dirty = true;
}

} // namespace Charts
