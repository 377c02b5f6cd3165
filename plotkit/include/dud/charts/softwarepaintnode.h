// The chart library's drawing on the software scene graph. That renderer draws only its own node
// types and passes over geometry nodes with custom materials, so without a GPU (a headless station,
// a report's picture) charts and grids would stay blank. There an item's usual node tree hangs
// below a SoftwarePaintNode, detached from the scene graph, and is painted with QPainter triangle
// by triangle, as the shaders draw it.
#pragma once

#include <dud/charts/plotkit_global.h>

#include <QQuickItem>
#include <QRectF>
#include <QSGRenderNode>

class QPainter;
class QQuickWindow;

namespace Charts {

class PLOTKIT_EXPORT SoftwarePaintNode : public QSGRenderNode
{
public:
    // Takes ownership of content.
    SoftwarePaintNode(QQuickWindow* window, QSGNode* content);
    ~SoftwarePaintNode() override;

    QSGNode* content() const { return m_content; }
    // The content was updated: the next frame paints it again within the item's rectangle.
    void contentChanged(const QRectF& itemRect);

    void render(const RenderState* state) override;
    StateFlags changedStates() const override { return {}; }
    RenderingFlags flags() const override { return BoundedRectRendering; }
    QRectF rect() const override { return m_rect; }

    // Paints the geometry below root in its coordinates: triangles and triangle strips whose
    // vertices start with a 2-float position and 4 colour bytes (premultiplied, as the shaders
    // blend them), within the rectangular clip nodes, transforms and opacities on the way.
    static void paintTree(QPainter& painter, const QSGNode* root);

    // Whether the window draws with the software scene graph.
    static bool isSoftware(const QQuickWindow* window);

private:
    QQuickWindow* m_window;
    QSGNode* m_content;
    QRectF m_rect;
};

// The root an item's updatePaintNode returns and the content node its drawing goes below: the
// content itself, or on the software scene graph the SoftwarePaintNode that paints it.
template <class Content> class PaintRoot
{
public:
    template <class Make> PaintRoot(QQuickItem* item, QSGNode* oldNode, Make make) : m_item(item)
    {
        if (oldNode) {
            m_root = oldNode;
            auto* painted = dynamic_cast<SoftwarePaintNode*>(oldNode);
            m_content = static_cast<Content*>(painted ? painted->content() : oldNode);
            return;
        }
        m_content = make();
        m_root = m_content;
        if (SoftwarePaintNode::isSoftware(item->window()))
            m_root = new SoftwarePaintNode(item->window(), m_content);
    }

    Content* content() const { return m_content; }
    // The node to return, told that its content may have changed.
    QSGNode* finish() const
    {
        if (auto* painted = dynamic_cast<SoftwarePaintNode*>(m_root))
            painted->contentChanged(m_item->boundingRect());
        return m_root;
    }

private:
    QQuickItem* m_item;
    QSGNode* m_root = nullptr;
    Content* m_content = nullptr;
};

} // namespace Charts
