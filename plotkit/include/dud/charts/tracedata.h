// The point buffer of one trace and the few drawing properties the renderer reads.
#pragma once

#include <dud/charts/boundrange.h>

#include <QColor>

#include <vector>

namespace Charts {

// Single precision carries about seven significant digits: an x of 16777217 is stored as 16777216.
struct TracePoint
{
    float x = 0.f;
    float y = 0.f;
    float weight = 0.f;

    friend bool operator==(const TracePoint&, const TracePoint&) = default;
};

// The default has zero width and height, so it must not be used as a divisor before a real area is
// set.
struct ViewPort
{
    float x = 0.f;
    float y = 0.f;
    float width = 0.f;
    float height = 0.f;

    // Compares exactly, field by field; a viewport holding a NaN is unequal even to itself.
    friend bool operator==(const ViewPort&, const ViewPort&) = default;
};

enum BoundingMethod
{
    Bounded = 0,
    BoundedRound = 1,
    Unbounded = 2
};

enum DrawType
{
    Points = 0,
    Polyline = 1
};

class PLOTKIT_EXPORT TraceData
{
public:
    TraceData() = default;
    TraceData(const TraceData&) = default;
    // Being noexcept lets a std::vector of traces move its elements when it grows; otherwise it
    // would copy every point buffer.
    TraceData(TraceData&&) noexcept = default;
    TraceData& operator=(const TraceData&) = default;
    TraceData& operator=(TraceData&&) noexcept = default;
    ~TraceData() = default;

    // The producer resizes and writes the points directly; that marks nothing dirty.
    std::vector<TracePoint>& array() { return m_points; }
    const std::vector<TracePoint>& array() const { return m_points; }

    // The pointer leads into this object: it dangles once the trace is destroyed, and a copied
    // trace has a range of its own.
    BoundRange* dirtyRange() { return &m_dirtyRange; }
    const BoundRange* dirtyRange() const { return &m_dirtyRange; }
    BoundRange* filledRange() { return &m_filledRange; }
    const BoundRange* filledRange() const { return &m_filledRange; }

    // Starts true, so a trace that has not been set up yet already reads as dirty. clearDirty()
    // resets this flag alone and leaves the dirty range as it is.
    bool isDirty() const { return m_dirty; }
    void clearDirty() { m_dirty = false; }

    DrawType drawType() const { return m_drawType; }
    QColor color() const { return m_color; }
    float width() const { return m_width; }
    bool visible() const { return m_visible; }
    bool squaredViewPort() const { return m_squaredViewPort; }
    ViewPort viewPort() const { return m_viewPort; }
    BoundingMethod boundingX() const { return m_boundingX; }
    BoundingMethod boundingY() const { return m_boundingY; }

    void setDrawType(DrawType type) { m_drawType = type; }
    void setColor(const QColor& color);
    void setWidth(float width);
    void setVisible(bool visible);
    void setSquaredViewPort(bool squared);
    void setViewPort(const ViewPort& viewPort);
    void setBoundingX(BoundingMethod method);
    void setBoundingY(BoundingMethod method);

private:
    std::vector<TracePoint> m_points;
    BoundRange m_dirtyRange;
    BoundRange m_filledRange;
    DrawType m_drawType = Polyline;
    QColor m_color;
    float m_width = 1.5f;
    bool m_visible = true;
    bool m_squaredViewPort = false;
    ViewPort m_viewPort;
    BoundingMethod m_boundingY = Unbounded;
    BoundingMethod m_boundingX = Unbounded;
    bool m_dirty = true;
};

} // namespace Charts
