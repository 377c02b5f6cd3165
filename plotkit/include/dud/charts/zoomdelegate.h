// The visible rubber band of a chart's zoom; QML gives it its look, its parent is the chart.
#pragma once

#include <dud/charts/plotkit_global.h>

#include <QPointF>
#include <QQuickItem>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

namespace Charts {

class PLOTKIT_EXPORT ZoomDelegate : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int minSize READ minSize WRITE setMinSize NOTIFY minSizeChanged)
    Q_PROPERTY(ZoomType zoomType READ zoomType WRITE setZoomType NOTIFY zoomTypeChanged)

public:
    enum ZoomType
    {
        Diagonal = 0,
        Vertical = 1,
        Horizontal = 2
    };
    Q_ENUM(ZoomType)

    explicit ZoomDelegate(QQuickItem* parent = nullptr);

    int minSize() const { return m_minSize; }
    ZoomType zoomType() const { return m_zoomType; }
    void setMinSize(int minSize);
    void setZoomType(ZoomType zoomType);

    // Band operations, called by the chart.
    void begin(const QPointF& point);
    void extend(const QPointF& point);
    bool isValid() const;
    QRectF rectangle() const;

signals:
    void minSizeChanged();
    void zoomTypeChanged();

private:
    int m_minSize = 0;
    ZoomType m_zoomType = Diagonal;
    QPointF m_start;
    QPointF m_current;
    QRectF m_bounds;
};

} // namespace Charts
