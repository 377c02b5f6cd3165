// Root scene-graph node of a Chart: rebuilds only what changed, trace by trace and chunk by chunk.
#pragma once

#include <dud/charts/tracedata.h>

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSGClipNode>
#include <QSGGeometry>
#include <QSGNode>
#include <QSizeF>

#include <unordered_map>
#include <vector>

namespace Charts {

class AbstractTrace;

struct TraceDecimationCache
{
    std::vector<TracePoint> points;
    std::vector<int> indices;
    ViewPort viewPort;
    QSizeF size;
    bool squared = false;
    int sourceCount = 0;
    bool valid = false;
    // The polyline of one chunk while it is rebuilt, kept to reuse its storage.
    QList<QPointF> polyline;
};

class PLOTKIT_EXPORT TraceClipNode : public QSGClipNode
{
public:
    TraceClipNode();
    // Sets the clip rectangle and its geometry when it differs from the current one.
    void updateRect(const QRectF& rect);

private:
    QSGGeometry m_geometry;
};

class PLOTKIT_EXPORT ChartTracesNode : public QSGNode
{
public:
    // Segments per LineNode chunk: a sweep update re-uploads only the chunks it touches.
    static constexpr int chunkSegments = 512;
    // From this many points in all, the traces of a frame are brought up to date and prepared
    // side by side on the global pool; fewer cost less than waking it.
    static constexpr std::size_t sideBySidePoints = 32'768;

    ChartTracesNode();
    ~ChartTracesNode() override;

    void update(const std::vector<AbstractTrace*>& traces, const QRectF& rect, bool antialiasing);

    QSGNode* linesRoot() const { return m_linesRoot; }
    QSGNode* pointsRoot() const { return m_pointsRoot; }
    const TraceDecimationCache* cache(AbstractTrace* trace) const;
    int cacheSize() const { return int(m_cache.size()); }

private:
    struct LineTraceUpdate;

    // The work on one trace's line in a frame, in turns: the decimation and the polylines touch
    // only that trace's cache and chunk nodes, so the traces of a frame do them side by side; the
    // node tree itself changes on the scene graph's thread only.
    static void decimateLineTrace(LineTraceUpdate& update, const QRectF& rect);
    static void resizeLineTrace(LineTraceUpdate& update);
    static void fillLineTrace(LineTraceUpdate& update, const QRectF& rect);
    static void finishLineTrace(const LineTraceUpdate& update);

    QSGNode* m_linesRoot;
    QSGNode* m_pointsRoot;
    std::unordered_map<AbstractTrace*, TraceDecimationCache> m_cache;
    std::vector<AbstractTrace*> m_lineTraces;
    std::vector<AbstractTrace*> m_pointTraces;
    QRectF m_rect;
    bool m_antialiasing = false;
};

} // namespace Charts
