// Pixel decimation, incremental decimation, viewport clipping and hit-test distances of traces.
// All functions are pure and may run on any thread.
#pragma once

#include <dud/charts/tracedata.h>

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <vector>

namespace Charts {

PLOTKIT_EXPORT void decimatePathByPixel(const std::vector<TracePoint>& points, Range<int> range,
                                        const ViewPort& viewPort, bool squared, const QSizeF& size,
                                        std::vector<TracePoint>& out);

PLOTKIT_EXPORT void decimatePathByPixelInto(const std::vector<TracePoint>& points, Range<int> range,
                                            const ViewPort& viewPort, bool squared, const QSizeF& size,
                                            std::vector<TracePoint>& out, std::vector<int>& indices);

// Brings a decimation up to date after the listed ranges changed; returns the first changed
// position in the decimated points and sets changedEnd (see the renderer for how it is used).
PLOTKIT_EXPORT int updateDecimationForDirty(const std::vector<TracePoint>& points,
                                            const std::vector<Range<int>>& dirty, const ViewPort& viewPort,
                                            bool squared, const QSizeF& size,
                                            std::vector<TracePoint>& decimated, std::vector<int>& indices,
                                            int& changedEnd);

PLOTKIT_EXPORT QRectF traceClipRect(const QRectF& rect, bool squared);

PLOTKIT_EXPORT void traceItemPolyline(const std::vector<TracePoint>& points, Range<int> range,
                                      const ViewPort& viewPort, bool squared, bool clipX, bool clipY,
                                      const QSizeF& size, QList<QPointF>& out);

PLOTKIT_EXPORT QList<QPointF> traceItemPoints(const std::vector<TracePoint>& points, Range<int> range,
                                              const ViewPort& viewPort, bool squared, const QSizeF& size,
                                              float threshold);

PLOTKIT_EXPORT std::vector<TracePoint> clipLineStripToBounds(const std::vector<TracePoint>& points,
                                                             Range<int> range, float xMin, float xMax,
                                                             float yMin, float yMax);

PLOTKIT_EXPORT double distancePointToPolyline(const QPointF& point, const QList<QPointF>& polyline);
PLOTKIT_EXPORT double distancePointToSegment(const QPointF& point, const QPointF& start, const QPointF& end);

} // namespace Charts
