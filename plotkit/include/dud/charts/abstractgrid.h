// Base of the rectangular, polar and Smith grids: colours and line width.
#pragma once

#include <dud/charts/chartitem.h>

#include <QColor>

namespace Charts {

// Holds the settings the concrete grids share and the flag that asks for a rebuild. It declares no
// updatePaintNode, so the drawing is left to subclasses, which read the private colours and width
// through the getters.
class PLOTKIT_EXPORT AbstractGrid : public ChartItem
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("")
    Q_PROPERTY(QColor innerGridLinesColor READ innerGridLinesColor WRITE setInnerGridLinesColor NOTIFY
                   innerGridLinesColorChanged)
    Q_PROPERTY(QColor outerGridLinesColor READ outerGridLinesColor WRITE setOuterGridLinesColor NOTIFY
                   outerGridLinesColorChanged)
    Q_PROPERTY(double lineWidth READ lineWidth WRITE setLineWidth NOTIFY lineWidthChanged)

public:
    explicit AbstractGrid(QQuickItem* parent = nullptr);

    QColor innerGridLinesColor() const { return m_innerGridLinesColor; }
    QColor outerGridLinesColor() const { return m_outerGridLinesColor; }
    double lineWidth() const { return m_lineWidth; }
    void setInnerGridLinesColor(const QColor& color);
    // Takes effect at the next rebuild of the grid.
    void setOuterGridLinesColor(const QColor& color);
    void setLineWidth(double lineWidth);

    void geometryUpdate(const QRectF& newGeometry, const QRectF& oldGeometry) override;

signals:
    // The change signals back the NOTIFY entries of the properties: a setter that did not emit its
    // signal would leave QML bindings on the old value.
    void lineWidthChanged(double lineWidth);
    void innerGridLinesColorChanged(QColor innerGridLinesColor);
    void blodLineWidthChanged(double blodLineWidth);
    void outerGridLinesColorChanged(QColor outerGridLinesColor);

protected:
    void markGeometryDirty();

    // Starts true because there is no geometry before the first build. Protected, so that
    // subclasses can test and clear it when they rebuild.
    bool m_geometryDirty = true;

private:
    QColor m_innerGridLinesColor = Qt::darkGray;
    QColor m_outerGridLinesColor = Qt::gray;
    double m_lineWidth = 1.0;
};

} // namespace Charts
