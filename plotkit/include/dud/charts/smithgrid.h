// Smith chart grid: resistance and reactance arcs, unit circle, pole line and real axis.
#pragma once

#include <dud/charts/abstractgrid.h>
#include <dud/charts/arcnode.h>

#include <QLineF>

#include <vector>

namespace Charts {

class PLOTKIT_EXPORT SmithGrid : public AbstractGrid
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double scale READ scale WRITE setScale NOTIFY scaleChanged)
    Q_PROPERTY(bool flip READ flip WRITE setFlip NOTIFY flipChanged)

public:
    struct Layout
    {
        std::vector<GridArc> arcs;
        QLineF poleLine;
        std::vector<GridArc> outerCircles;
        QLineF realAxis;
    };

    explicit SmithGrid(QQuickItem* parent = nullptr);

    double scale() const { return m_scale; }
    bool flip() const { return m_flip; }
    void setScale(double scale);
    void setFlip(bool flip);

    // Being static, it sees neither m_scale nor m_flip: the caller passes both in, and a layout
    // can be worked out without creating an item.
    static Layout layout(const QSizeF& size, double scale, bool flip);

signals:
    void scaleChanged(double scale);
    void flipChanged(bool flip);

protected:
    // With the threaded render loop this runs on the render thread while the GUI thread is
    // blocked, so members can be read without a lock. oldNode is null when there is no earlier
    // node to reuse.
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;

private:
    double m_scale = 1.0;
    bool m_flip = false;
};

} // namespace Charts
