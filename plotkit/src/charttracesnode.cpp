/*
 * Turns the visible traces of a chart into scene graph nodes, lines under one root and points
 * under another, with a clip node for each trace. A line trace goes through four stages in order:
 * its points are thinned out into a cache, its clip node gets the right number of chunk nodes, the
 * changed chunks are filled, and these are marked dirty. Point traces are rebuilt whole. The trace
 * lists, rectangle and antialiasing of the last frame are kept, so that a trace with no changes
 * can be skipped.
 */
#include <dud/charts/abstracttrace.h>
#include <dud/charts/charttracesnode.h>
#include <dud/charts/linenode.h>
#include <dud/charts/pointsnode.h>
#include <dud/charts/tracegeometry.h>

#include <QtConcurrent/QtConcurrentMap>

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

// One line trace of a frame: what it draws into, and what its preparation found.
struct ChartTracesNode::LineTraceUpdate
{
    TraceData* data = nullptr;
    TraceClipNode* clip = nullptr;
    TraceDecimationCache* cache = nullptr;
    bool force = false;
    int oldChildren = 0;
    // Found by the decimation: the chunks of the trace, and the run of them rebuilt.
    int chunks = 0;
    int firstChunk = 0;
    int rebuilt = 0;
    // The nodes of the rebuilt chunks.
    std::vector<LineNode*> nodes;
};

// The geometry is a member, and the node is not given the OwnsGeometry flag, so it will not try to
// delete it. Four points drawn as a strip make the rectangle.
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
    // Null means that the trace has no cache, for example because it was not drawn as a line in
    // the last frame.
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
    // The lists are compared with their order, because clip nodes belong to traces by position:
    // after a reorder or removal the nth node may hold another trace's line, and all lines have to
    // be redone. A change of antialiasing redoes the lines but not the points.
    const bool forceLines = !(antialiasing == m_antialiasing && sameRect && lineTraces == m_lineTraces);
    const bool forcePoints = !sameRect || pointTraces != m_pointTraces;

    resizeFromFront(m_linesRoot, int(lineTraces.size()), [] { return new TraceClipNode; });
    std::vector<LineTraceUpdate> updates;
    QSGNode* clip = m_linesRoot->firstChild();
    for (AbstractTrace* trace : lineTraces) {
        TraceData& data = *trace->data();
        if (forceLines || data.isDirty() || !data.dirtyRange()->isEmpty()) {
            auto* clipNode = static_cast<TraceClipNode*>(clip);
            clipNode->updateRect(traceClipRect(rect, data.squaredViewPort()));
            LineTraceUpdate& update = updates.emplace_back();
            update.data = &data;
            update.clip = clipNode;
            // The entry is created here, before any worker starts, so the workers use their own
            // entry and leave the map alone.
            update.cache = &m_cache[trace];
            update.force = forceLines;
            update.oldChildren = clipNode->childCount();
        }
        // Skipped traces move the node on as well; otherwise the following traces would draw into
        // the wrong one.
        clip = clip->nextSibling();
    }
    // Each trace's decimation and polylines are independent of the others: with several long
    // traces to redo they run on the global pool (this thread takes part); short ones cost less
    // than waking the pool and are done here. The nodes are added, removed and marked dirty here.
    std::size_t points = 0;
    for (const LineTraceUpdate& update : updates)
        points += update.data->array().size();
    const bool onThePool = updates.size() > 1 && points >= sideBySidePoints;
    const auto sideBySide = [&updates, onThePool](auto work) {
        if (onThePool)
            QtConcurrent::blockingMap(updates, work);
        else
            std::for_each(updates.begin(), updates.end(), work);
    };
    // Each stage finishes for all traces before the next begins: the resize needs the chunk counts
    // found here, and the fill needs the nodes made by the resize.
    sideBySide([&rect](LineTraceUpdate& update) { decimateLineTrace(update, rect); });
    for (LineTraceUpdate& update : updates)
        resizeLineTrace(update);
    sideBySide([&rect](LineTraceUpdate& update) { fillLineTrace(update, rect); });
    for (const LineTraceUpdate& update : updates)
        finishLineTrace(update);
    // A cache whose trace is no longer drawn as a line is dropped, so the map does not hold
    // pointers to removed traces.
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

void ChartTracesNode::decimateLineTrace(LineTraceUpdate& update, const QRectF& rect)
{
    const TraceData& data = *update.data;
    TraceDecimationCache& cache = *update.cache;
    const int n = data.filledRange()->size();
    const bool squared = data.squaredViewPort();
    const ViewPort viewPort = data.viewPort();
    const QSizeF size = rect.size();

    // The cached points can be patched only if they were made for the same view port, size and
    // source length; otherwise their pixel positions no longer hold.
    const bool usable = cache.valid && cache.squared == squared && sameSize(cache.size, size) &&
                        cache.viewPort == viewPort && cache.sourceCount == int(data.array().size());
    int first = 0;
    int changedEnd = 0;
    // An empty dirty range means that something other than single points asked for the redo, so
    // there is nothing to narrow the work to.
    const bool full = update.force || !usable || data.dirtyRange()->isEmpty();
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
    // Chunks hold segments, one fewer than the points. If chunkSegments were 100, then 101 points
    // would give 99 / 100 + 1 = 1 chunk and 102 points would give 2. Fewer than two points make no
    // line and no chunk.
    update.chunks = m < 2 ? 0 : (m - 2) / chunkSegments + 1;
    update.firstChunk = 0;
    int lastChunk = update.chunks - 1;
    if (!full) {
        lastChunk = std::min(changedEnd / chunkSegments, update.chunks - 1);
        // The segment before the first changed point ends in it, hence first - 1. With 100
        // segments to a chunk and enough chunks present, a change from point 100 to 250 rebuilds
        // chunks 0 to 2. The old child count is an upper limit because nodes beyond it are new and
        // still empty.
        update.firstChunk = std::min(update.oldChildren, std::max(0, (first - 1) / chunkSegments));
    }
    // Without chunks lastChunk is -1, which gives 0 here and leaves nothing to fill.
    update.rebuilt = std::max(0, lastChunk - update.firstChunk + 1);
}

void ChartTracesNode::resizeLineTrace(LineTraceUpdate& update)
{
    TraceClipNode* clip = update.clip;
    // Surplus nodes go from the back, since a node's index fixes which points it draws and the
    // front ones may be kept unchanged.
    while (clip->childCount() > update.chunks) {
        QSGNode* last = clip->lastChild();
        clip->removeChildNode(last);
        delete last;
    }
    while (clip->childCount() < update.chunks)
        clip->appendChildNode(new LineNode);
    update.nodes.clear();
    QSGNode* child = update.firstChunk < update.chunks ? clip->childAtIndex(update.firstChunk) : nullptr;
    for (int k = 0; k < update.rebuilt && child; ++k, child = child->nextSibling())
        update.nodes.push_back(static_cast<LineNode*>(child));
}

void ChartTracesNode::fillLineTrace(LineTraceUpdate& update, const QRectF& rect)
{
    const TraceData& data = *update.data;
    TraceDecimationCache& cache = *update.cache;
    const bool squared = data.squaredViewPort();
    const ViewPort viewPort = data.viewPort();
    const bool clipX = data.boundingX() != Unbounded;
    const bool clipY = data.boundingY() != Unbounded;
    const int m = int(cache.points.size());
    for (std::size_t k = 0; k < update.nodes.size(); ++k) {
        // Neighbouring chunks share a point, so the line has no gap: with 100 segments, chunk 0
        // takes points 0 to 100 and chunk 1 starts at 100 again. The last chunk stops at the final
        // point.
        const int start = chunkSegments * (update.firstChunk + int(k));
        const int end = std::min(m - 1, start + chunkSegments);
        // The polyline buffer belongs to the trace's cache, so traces filled at the same time do
        // not share it.
        traceItemPolyline(cache.points, {start, end - start + 1}, viewPort, squared, clipX, clipY, rect.size(),
                          cache.polyline);
        update.nodes[k]->fillPolyline(cache.polyline, data.width(), data.color());
    }
}

void ChartTracesNode::finishLineTrace(const LineTraceUpdate& update)
{
    // Marking a node passes the news up to parents that all traces share, so it is kept out of the
    // fill.
    for (LineNode* node : update.nodes)
        node->markDirty(QSGNode::DirtyGeometry);
    // Cleared last, because the decimation reads the dirty ranges. The trace is then skipped until
    // something changes.
    update.data->clearDirty();
    update.data->dirtyRange()->pop(true);
}

} // namespace Charts
