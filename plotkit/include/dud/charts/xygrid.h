// Rectangular grid with four layouts of its vertical lines and labels for the axis text.
#pragma once

#include <dud/charts/abstractgrid.h>
#include <dud/charts/span.h>

#include <QLine>
#include <QVariantList>

#include <utility>
#include <vector>

namespace Charts {

class PLOTKIT_EXPORT XYGrid : public AbstractGrid
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(GridLayoutMode xLayout READ xLayout WRITE setXLayout NOTIFY xLayoutChanged)
    Q_PROPERTY(Charts::Span xRange READ xRange WRITE setXRange NOTIFY xRangeChanged)
    Q_PROPERTY(int yCount READ yCount WRITE setYCount NOTIFY yCountChanged)
    Q_PROPERTY(QVariantList xLabels READ xLabels NOTIFY xLabelsChanged)

public:
    enum class GridLayoutMode
    {
        EquidistantGrid = 0,
        CenteredLinGrid = 1,
        NiceLabelsLinGrid = 2,
        LogGrid = 3
    };
    Q_ENUM(GridLayoutMode)

    explicit XYGrid(QQuickItem* parent = nullptr);

    GridLayoutMode xLayout() const { return m_xLayout; }
    Span xRange() const { return m_xRange; }
    int yCount() const { return m_yCount; }
    QVariantList xLabels() const { return m_xLabels; }
    void setXLayout(GridLayoutMode layout);
    void setXRange(Span range);
    void setYCount(int count);

    // Returns the stored lines by reference, so the contents change when the member is next
    // rebuilt; copy them to keep them. The protected overload taking a rectangle computes lines
    // instead.
    const std::vector<QLine>& innerLines() const { return m_innerLines; }
    const std::vector<QLine>& outerLines() const { return m_outerLines; }
    const std::vector<double>& xValues() const { return m_xValues; }

    // Takes the place of AbstractGrid::geometryUpdate(), whose whole effect is
    // markGeometryDirty(); an override has to call it or mark the grid itself for a resize to
    // raise that flag.
    void geometryUpdate(const QRectF& newGeometry, const QRectF& oldGeometry) override;

signals:
    void xLayoutChanged(Charts::XYGrid::GridLayoutMode xLayout);
    void yCountChanged(int yCount);
    void xRangeChanged(Charts::Span xRange);
    void xLabelsChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;
    void updateGeomerty();
    void updateLabels();
    // Const, so it cannot store its result: the caller receives lines and values together, in the
    // types of m_innerLines and m_xValues, and has to keep both in step.
    std::pair<std::vector<QLine>, std::vector<double>> innerLines(const QRect& rect) const;
    std::vector<QLine> outerLines(const QRect& rect) const;

private:
    // Has no setter, property or signal, unlike m_yCount, so QML cannot change it.
    int xCount = 10;
    Span m_xRange;
    GridLayoutMode m_xLayout = GridLayoutMode::EquidistantGrid;
    int m_yCount = 10;
    // QLine holds integer ends, so the lines lie on whole item coordinates.
    std::vector<QLine> m_innerLines;
    std::vector<QLine> m_outerLines;
    std::vector<double> m_xValues;
    QVariantList m_xLabels;
};

} // namespace Charts
