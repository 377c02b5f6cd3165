#include <dud/charts/abstracttrace.h>
#include <dud/charts/charttracesnode.h>
#include <dud/charts/linenode.h>
#include <dud/charts/pointsnode.h>
#include <dud/charts/tracegeometry.h>

#include <algorithm>

namespace Charts {

namespace {

// Gives parent exactly count children: surplus removed from the front, missing ones appended.
template <class Make> void resizeFromFront(QSGNode* parent, int count, Make make)
{
    while (parent->childCount() > count) {
        QSGNode* first = parent->firstChild();
        parent->removeChildNode(first);
        delete first;
    }
    while (parent->childCount() < count)
        parent->appendChildNode(make());
}

bool sameSize(const QSizeF& a, const QSizeF& b)
{
    return qFuzzyCompare(a.width(), b.width()) && qFuzzyCompare(a.height(), b.height());
}

} // namespace

TraceClipNode::TraceClipNode() : m_geometry(QSGGeometry::defaultAttributes_Point2D(), 4)
{
    m_geometry.setDrawingMode(QSGGeometry::DrawTriangleStrip);
    setGeometry(&m_geometry);
    setIsRectangular(true);
}

void TraceClipNode::updateRect(const QRectF& rect)
{
    if (rect == clipRect())
        return;
    QSGGeometry::updateRectGeometry(&m_geometry, rect);
    setClipRect(rect);
    markDirty(DirtyGeometry);
}

ChartTracesNode::ChartTracesNode() : m_linesRoot(new QSGNode), m_pointsRoot(new QSGNode)
{
    m_cache.max_load_factor(1.0f);
    m_cache.rehash(8);
    appendChildNode(m_linesRoot);
    appendChildNode(m_pointsRoot);
}

ChartTracesNode::~ChartTracesNode() = default;

const TraceDecimationCache* ChartTracesNode::cache(AbstractTrace* trace) const
{
    const auto it = m_cache.find(trace);
    return it == m_cache.end() ? nullptr : &it->second;
}

void ChartTracesNode::update(const std::vector<AbstractTrace*>& traces, const QRectF& rect, bool antialiasing)
{
    std::vector<AbstractTrace*> lineTraces;
    std::vector<AbstractTrace*> pointTraces;
    for (AbstractTrace* trace : traces) {
        const TraceData* data = trace->data();
        if (!data || !data->visible())
            continue;
        (data->drawType() == Polyline ? lineTraces : pointTraces).push_back(trace);
    }

    const bool sameRect = rect == m_rect;
    const bool forceLines = !(antialiasing == m_antialiasing && sameRect && lineTraces == m_lineTraces);
    const bool forcePoints = !sameRect || pointTraces != m_pointTraces;

    resizeFromFront(m_linesRoot, int(lineTraces.size()), [] { return new TraceClipNode; });
    QSGNode* clip = m_linesRoot->firstChild();
    for (AbstractTrace* trace : lineTraces) {
        TraceData& data = *trace->data();
        if (forceLines || data.isDirty() || !data.dirtyRange()->isEmpty())
            updateLineTrace(data, static_cast<TraceClipNode*>(clip), m_cache[trace], rect, forceLines);
        clip = clip->nextSibling();
    }
    if (lineTraces.size() < m_cache.size()) {
        for (auto it = m_cache.begin(); it != m_cache.end();) {
            if (std::find(lineTraces.begin(), lineTraces.end(), it->first) == lineTraces.end())
                it = m_cache.erase(it);
            else
                ++it;
        }
    }

    resizeFromFront(m_pointsRoot, int(pointTraces.size()), [] { return new TraceClipNode; });
    clip = m_pointsRoot->firstChild();
    for (AbstractTrace* trace : pointTraces) {
        auto* clipNode = static_cast<TraceClipNode*>(clip);
        if (!clipNode->firstChild())
            clipNode->appendChildNode(new PointsNode);
        TraceData& data = *trace->data();
        if (forcePoints || data.isDirty() || !data.dirtyRange()->isEmpty()) {
            const int n = data.filledRange()->size();
            clipNode->updateRect(traceClipRect(rect, data.squaredViewPort()));
            const QList<QPointF> points = traceItemPoints(data.array(), {0, n}, data.viewPort(),
                                                          data.squaredViewPort(), rect.size(), 0.1f);
            static_cast<PointsNode*>(clipNode->firstChild())->setPoints(points, data.width(), data.color());
            data.clearDirty();
            data.dirtyRange()->pop(true);
        }
        clip = clip->nextSibling();
    }

    m_lineTraces = std::move(lineTraces);
    m_pointTraces = std::move(pointTraces);
    m_rect = rect;
    m_antialiasing = antialiasing;
}

void ChartTracesNode::updateLineTrace(TraceData& data, TraceClipNode* clip, TraceDecimationCache& cache,
                                      const QRectF& rect, bool force)
{
    const int n = data.filledRange()->size();
    const bool squared = data.squaredViewPort();
    const ViewPort viewPort = data.viewPort();
    const QSizeF size = rect.size();
    clip->updateRect(traceClipRect(rect, squared));

    const bool usable = cache.valid && cache.squared == squared && sameSize(cache.size, size) &&
                        cache.viewPort == viewPort && cache.sourceCount == int(data.array().size());
    int first = 0;
    int changedEnd = 0;
    const bool full = force || !usable || data.dirtyRange()->isEmpty();
    if (full) {
        decimatePathByPixelInto(data.array(), {0, n}, viewPort, squared, size, cache.points, cache.indices);
        changedEnd = int(cache.points.size());
    } else {
        first = updateDecimationForDirty(data.array(), data.dirtyRange()->ranges(), viewPort, squared, size,
                                         cache.points, cache.indices, changedEnd);
    }
    cache.viewPort = viewPort;
    cache.size = size;
    cache.squared = squared;
    cache.sourceCount = int(data.array().size());
    cache.valid = true;

    const int m = int(cache.points.size());
    const int chunks = m < 2 ? 0 : (m - 2) / chunkSegments + 1;
    const int oldChildren = clip->childCount();
    while (clip->childCount() > chunks) {
        QSGNode* last = clip->lastChild();
        clip->removeChildNode(last);
        delete last;
    }
    while (clip->childCount() < chunks)
        clip->appendChildNode(new LineNode);

    int firstChunk = 0;
    int lastChunk = chunks - 1;
    if (!full) {
        lastChunk = std::min(changedEnd / chunkSegments, chunks - 1);
        firstChunk = std::min(oldChildren, std::max(0, (first - 1) / chunkSegments));
    }
    const bool clipX = data.boundingX() != Unbounded;
    const bool clipY = data.boundingY() != Unbounded;
    QSGNode* child = firstChunk < chunks ? clip->childAtIndex(firstChunk) : nullptr;
    for (int j = firstChunk; j <= lastChunk && child; ++j, child = child->nextSibling()) {
        const int start = chunkSegments * j;
        const int end = std::min(m - 1, start + chunkSegments);
        traceItemPolyline(cache.points, {start, end - start + 1}, viewPort, squared, clipX, clipY, size,
                          m_polyline);
        static_cast<LineNode*>(child)->setPolyline(m_polyline, data.width(), data.color());
    }

    data.clearDirty();
    data.dirtyRange()->pop(true);
}

} // namespace Charts
