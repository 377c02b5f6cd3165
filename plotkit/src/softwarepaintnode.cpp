/*
 * Paints scene graph nodes with QPainter when Qt Quick runs on its software renderer. The node
 * owns a content tree, and render() fetches the window's painter, sets clip, transform and
 * opacity, and walks that tree. Geometry nodes are broken into triangles, which are filled with a
 * plain colour or a linear gradient; clip, transform and opacity nodes change the painter for
 * their subtree. After altering the content, callers use contentChanged() to request a repaint.
 */
#include <dud/charts/softwarepaintnode.h>

#include <QLinearGradient>
#include <QPainter>
#include <QQuickWindow>
#include <QSGGeometry>
#include <QSGGeometryNode>
#include <QSGRendererInterface>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Charts {

namespace {

// Lines reach half their width (and the half-pixel centre shift) beyond the item's edges.
constexpr qreal boundsMargin = 16;

// One corner read from a geometry buffer, with its colour still premultiplied.
struct Vertex
{
    QPointF at;
    unsigned char rgba[4];
};

// A premultiplied colour as QPainter takes it.
QColor straightColour(const unsigned char* rgba)
{
    const int a = rgba[3];
    if (a == 0)
        return Qt::transparent;
    // Undoes the premultiplication: 64 at alpha 128 becomes 64 * 255 / 128 = 127. The cap handles
    // channels larger than their alpha, which would exceed 255.
    const auto channel = [a](int c) { return std::min(255, c * 255 / a); };
    return QColor(channel(rgba[0]), channel(rgba[1]), channel(rgba[2]), a);
}

bool sameColour(const Vertex& a, const Vertex& b)
{
    return std::memcmp(a.rgba, b.rgba, 4) == 0;
}

// A triangle as the shaders fill it: one colour, or colours interpolated linearly across it. The
// chart library's blends run between a colour and transparency (the arcs' soft fringe, a limit
// line's band), which a linear gradient along the direction of change reproduces exactly.
void paintTriangle(QPainter& painter, const Vertex& a, const Vertex& b, const Vertex& c)
{
    const QPointF ab = b.at - a.at;
    const QPointF ac = c.at - a.at;
    // Twice the signed area. Flat triangles, such as the links in a strip, cover nothing and would
    // make the divisions by det below blow up.
    const double det = ab.x() * ac.y() - ab.y() * ac.x();
    if (std::abs(det) < 1e-9)
        return;
    const QPointF points[3] = {a.at, b.at, c.at};
    if (sameColour(a, b) && sameColour(a, c)) {
        painter.setBrush(straightColour(a.rgba));
        painter.drawPolygon(points, 3);
        return;
    }
    const Vertex* vertices[3] = {&a, &b, &c};
    // The most opaque corner supplies the colour of the whole blend; the other corners contribute
    // just their alpha.
    const Vertex* strongest = *std::max_element(std::begin(vertices), std::end(vertices),
                                                [](const Vertex* l, const Vertex* r) { return l->rgba[3] < r->rgba[3]; });
    const double top = strongest->rgba[3];
    if (top == 0)
        return;
    // The weight t (alpha relative to the strongest vertex) is affine over the triangle: its
    // gradient g solves t_b − t_a = g·ab and t_c − t_a = g·ac.
    const double ta = a.rgba[3] / top;
    const double dtb = b.rgba[3] / top - ta;
    const double dtc = c.rgba[3] / top - ta;
    const double gx = (dtb * ac.y() - dtc * ab.y()) / det;
    const double gy = (ab.x() * dtc - ac.x() * dtb) / det;
    const double g2 = gx * gx + gy * gy;
    // Equal alpha at all corners but differing colours: there is no direction to fade in, and
    // dividing by g2 would fail, so the strongest colour fills the triangle.
    if (g2 < 1e-18) {
        painter.setBrush(straightColour(strongest->rgba));
        painter.drawPolygon(points, 3);
        return;
    }
    // From where t = 0 to where t = 1 along the gradient.
    const QPointF unitStep(gx / g2, gy / g2);
    // Example: alpha 255 at a (0,0) and c (0,10), 0 at b (10,0). Then ta = 1, g = (-0.1, 0) and
    // unitStep = (-10, 0), so zero is (10,0) and the gradient runs from b's side back to a.
    const QPointF zero = a.at - ta * unitStep;
    QLinearGradient gradient(zero, zero + unitStep);
    const QColor full = straightColour(strongest->rgba);
    // The same colour at zero alpha, so opacity is all that varies along the gradient.
    QColor none = full;
    none.setAlpha(0);
    gradient.setColorAt(0, none);
    gradient.setColorAt(1, full);
    painter.setBrush(gradient);
    painter.drawPolygon(points, 3);
}

// Accepts triangle lists and strips whose vertices begin with two floats and have four colour
// bytes as second attribute, 12 bytes in total. Other geometry is skipped without painting.
bool paintable(const QSGGeometry& geometry)
{
    if (geometry.vertexCount() < 3 || geometry.attributeCount() < 2 || geometry.sizeOfVertex() < 12)
        return false;
    const QSGGeometry::Attribute* attributes = geometry.attributes();
    const bool position = attributes[0].type == QSGGeometry::FloatType && attributes[0].tupleSize == 2;
    const bool colour = attributes[1].type == QSGGeometry::UnsignedByteType && attributes[1].tupleSize == 4;
    const bool mode = geometry.drawingMode() == QSGGeometry::DrawTriangles ||
                      geometry.drawingMode() == QSGGeometry::DrawTriangleStrip;
    return position && colour && mode;
}

void paintGeometry(QPainter& painter, const QSGGeometry& geometry)
{
    if (!paintable(geometry))
        return;
    const auto* vertexData = static_cast<const char*>(geometry.vertexData());
    const int stride = geometry.sizeOfVertex();
    // With an index buffer, the loops below count indices instead of vertices.
    const int count = geometry.indexCount() > 0 ? geometry.indexCount() : geometry.vertexCount();
    const auto indexAt = [&](int i) -> int {
        if (geometry.indexCount() == 0)
            return i;
        if (geometry.indexType() == QSGGeometry::UnsignedIntType)
            return int(geometry.indexDataAsUInt()[i]);
        return int(geometry.indexDataAsUShort()[i]);
    };
    const auto vertexAt = [&](int i) {
        const int index = indexAt(i);
        Vertex v{};
        // An index outside the buffer gives a transparent vertex at the origin instead of reading
        // foreign memory.
        if (index < 0 || index >= geometry.vertexCount())
            return v;
        const char* at = vertexData + std::ptrdiff_t(index) * stride;
        float xy[2];
        // Copying the bytes avoids any assumption about the alignment of the buffer. The colour is
        // taken directly after the position.
        std::memcpy(xy, at, sizeof xy);
        v.at = QPointF(xy[0], xy[1]);
        std::memcpy(v.rgba, at + sizeof xy, 4);
        return v;
    };
    if (geometry.drawingMode() == QSGGeometry::DrawTriangles) {
        // One or two leftover vertices at the end form no triangle and are ignored.
        for (int i = 0; i + 2 < count; i += 3)
            paintTriangle(painter, vertexAt(i), vertexAt(i + 1), vertexAt(i + 2));
        return;
    }
    Vertex first = vertexAt(0);
    Vertex second = vertexAt(1);
    // In a strip each further vertex forms a triangle with the two before it, so 4 vertices give 2
    // triangles. The alternating winding does not matter to a polygon fill.
    for (int i = 2; i < count; ++i) {
        const Vertex third = vertexAt(i);
        paintTriangle(painter, first, second, third);
        first = second;
        second = third;
    }
}

// Walks the tree depth first in child order, so later siblings cover earlier ones. Each save() is
// paired with a restore() to confine its change to one subtree.
void paintChildren(QPainter& painter, const QSGNode* node)
{
    for (const QSGNode* child = node->firstChild(); child; child = child->nextSibling()) {
        switch (child->type()) {
        case QSGNode::ClipNodeType: {
            const auto* clip = static_cast<const QSGClipNode*>(child);
            painter.save();
            if (clip->isRectangular())
                painter.setClipRect(clip->clipRect(), Qt::IntersectClip);
            paintChildren(painter, child);
            painter.restore();
            break;
        }
        case QSGNode::TransformNodeType:
            painter.save();
            // The true argument combines the matrix with the current one, so nested transforms add
            // up.
            painter.setTransform(static_cast<const QSGTransformNode*>(child)->matrix().toTransform(), true);
            paintChildren(painter, child);
            painter.restore();
            break;
        case QSGNode::OpacityNodeType:
            painter.save();
            // Nested opacities multiply: 0.5 inside 0.5 paints at 0.25.
            painter.setOpacity(painter.opacity() * static_cast<const QSGOpacityNode*>(child)->opacity());
            paintChildren(painter, child);
            painter.restore();
            break;
        case QSGNode::GeometryNodeType:
            if (const QSGGeometry* geometry = static_cast<const QSGGeometryNode*>(child)->geometry())
                paintGeometry(painter, *geometry);
            // Geometry nodes can have children too; they are painted after their parent, and even
            // if it has no geometry.
            paintChildren(painter, child);
            break;
        default:
            paintChildren(painter, child);
            break;
        }
    }
}

} // namespace

SoftwarePaintNode::SoftwarePaintNode(QQuickWindow* window, QSGNode* content)
    : m_window(window), m_content(content)
{
}

SoftwarePaintNode::~SoftwarePaintNode()
{
    // The content is held by pointer and is not a child of this node, so it has to be deleted
    // here.
    delete m_content;
}

// Returns false while there is no window or no renderer interface yet.
bool SoftwarePaintNode::isSoftware(const QQuickWindow* window)
{
    return window && window->rendererInterface() &&
           window->rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
}

void SoftwarePaintNode::contentChanged(const QRectF& itemRect)
{
    // Must run whenever the item's size changes, as the stored rectangle is derived from it: an
    // item of 100 by 50 at the origin gives -16, -16 to 116, 66.
    m_rect = itemRect.adjusted(-boundsMargin, -boundsMargin, boundsMargin, boundsMargin);
    markDirty(QSGNode::DirtyMaterial);
}

void SoftwarePaintNode::render(const RenderState* state)
{
    // The painter belongs to the renderer and is fetched anew on each call; without a window,
    // interface or painter nothing is drawn.
    QSGRendererInterface* renderer = m_window ? m_window->rendererInterface() : nullptr;
    auto* painter = renderer ? static_cast<QPainter*>(renderer->getResource(
                                   m_window, QSGRendererInterface::PainterResource))
                             : nullptr;
    if (!painter)
        return;
    // The clip is in window coordinates: set before the node's transform.
    if (const QRegion* clip = state->clipRegion(); clip && !clip->isEmpty())
        painter->setClipRegion(*clip, Qt::ReplaceClip);
    painter->setTransform(matrix()->toTransform());
    // Sets the base value that opacity nodes inside the content multiply onto.
    painter->setOpacity(inheritedOpacity());
    // The GPU fills triangles without antialiasing; adjacent ones leave no seams that way.
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(Qt::NoPen);
    paintTree(*painter, m_content);
}

void SoftwarePaintNode::paintTree(QPainter& painter, const QSGNode* root)
{
    if (!root)
        return;
    // paintChildren looks at descendants only, so a root that is itself a geometry node is painted
    // here first. A clip, transform or opacity node as root has no effect of its own.
    if (root->type() == QSGNode::GeometryNodeType) {
        if (const QSGGeometry* geometry = static_cast<const QSGGeometryNode*>(root)->geometry())
            paintGeometry(painter, *geometry);
    }
    paintChildren(painter, root);
}

} // namespace Charts
