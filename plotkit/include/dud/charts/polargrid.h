// Polar grid: radial lines, inner circles, axes and outer circles.
#pragma once

#include <dud/charts/abstractgrid.h>
#include <dud/charts/arcnode.h>

#include <QLine>

#include <vector>

namespace Charts {

class PLOTKIT_EXPORT PolarGrid : public AbstractGrid
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double scale READ scale WRITE setScale NOTIFY scaleChanged)

public:
    struct Layout
    {
        std::vector<GridArc> outerCircles;
        std::vector<QLine> axes;
        std::vector<QLine> radialLines;
        std::vector<GridArc> innerCircles;
    };

    explicit PolarGrid(QQuickItem* parent = nullptr);

    double scale() const { return m_scale; }
    void setScale(double scale);

    // The grid's lines and circles for an item of the given size.
    static Layout layout(const QSizeF& size, double scale);

signals:
    void scaleChanged(double scale);

protected:
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;

private:
    double m_scale = 1.0;
};

} // namespace Charts
