// Helpers of the grids' paint nodes.
#pragma once

#include <dud/charts/arcnode.h>
#include <dud/charts/linenode.h>

#include <QSGNode>

#include <type_traits>
#include <vector>

namespace Charts::detail {

// Gives a container exactly count children of type Node: surplus removed from the front.
template <class Node> void fitChildren(QSGNode* container, std::size_t count)
{
    // Nodes already present are kept for refilling, so a redraw with an unchanged count allocates
    // no nodes here.
    while (std::size_t(container->childCount()) > count) {
        QSGNode* first = container->firstChild();
        // Unlinking does not free the node, hence the explicit delete.
        container->removeChildNode(first);
        delete first;
    }
    while (std::size_t(container->childCount()) < count)
        container->appendChildNode(new Node);
}

// Refills a container with one LineNode per line. The container must be reserved for LineNodes,
// since reused children are cast without a check.
template <class Line>
void fillLines(QSGNode* container, const std::vector<Line>& lines, float width, const QColor& color)
{
    fitChildren<LineNode>(container, lines.size());
    // The counts match after fitChildren, so child stays valid for every line in the loop.
    QSGNode* child = container->firstChild();
    for (const Line& line : lines) {
        auto* node = static_cast<LineNode*>(child);
        // Integer lines go through setSegment; other line types keep their fractional coordinates
        // as a polyline.
        if constexpr (std::is_same_v<Line, QLine>)
            node->setSegment(line, width, color);
        else
            node->setPolyline({line.p1(), line.p2()}, width, color);
        child = child->nextSibling();
    }
}

// The arc counterpart of fillLines, with the same demand: the container may hold nothing but
// ArcNodes.
inline void fillArcs(QSGNode* container, const std::vector<GridArc>& arcs, float width, const QColor& color,
                     bool smooth)
{
    fitChildren<ArcNode>(container, arcs.size());
    QSGNode* child = container->firstChild();
    for (const GridArc& arc : arcs) {
        static_cast<ArcNode*>(child)->setArc(arc, width, color, smooth);
        child = child->nextSibling();
    }
}

} // namespace Charts::detail
