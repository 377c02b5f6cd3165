// A stand-alone line from p1 to p2 in item pixels, shaped by a curve transform.
#pragma once

#include <dud/charts/chartitem.h>
#include <dud/charts/curvetransform.h>

#include <QColor>
#include <QPointF>
#include <QPointer>

namespace Charts {

// Keeps two end points and a transform whose points() turns them into the polyline to draw. It can
// be used alone or as a base: GradientCurve builds on the same points and dirty flag.
class PLOTKIT_EXPORT Curve : public ChartItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Charts::AbstractCurveTransform* geometryTransform READ geometryTransform WRITE
                   setGeometryTransform NOTIFY geometryTransformChanged)
    Q_PROPERTY(QPointF p1 READ p1 WRITE setP1 NOTIFY p1Changed)
    Q_PROPERTY(QPointF p2 READ p2 WRITE setP2 NOTIFY p2Changed)
    Q_PROPERTY(double lineWidth READ lineWidth WRITE setLineWidth NOTIFY lineWidthChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    explicit Curve(QQuickItem* parent = nullptr);

    QPointF p1() const { return m_p1; }
    QPointF p2() const { return m_p2; }
    double lineWidth() const { return m_lineWidth; }
    QColor color() const { return m_color; }
    // Null when no transform has been set or the one set has been destroyed, so callers have to
    // test it.
    AbstractCurveTransform* geometryTransform() const { return m_geometryTransform; }

    void setP1(const QPointF& p);
    void setP2(const QPointF& p);
    void setLineWidth(double lineWidth);
    void setColor(const QColor& color);
    void setGeometryTransform(AbstractCurveTransform* transform);

    void geometryUpdate(const QRectF& newGeometry, const QRectF& oldGeometry) override;

signals:
    // These signals carry no value, so receivers read the new one through the getter.
    void p1Changed();
    void p2Changed();
    void lineWidthChanged();
    void colorChanged();
    void geometryTransformChanged();

protected:
    // The returned node passes to the scene graph, which hands it back as oldNode at the next
    // update. GradientCurve overrides this again.
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;
    void markGeometryDirty();

    // True at first, since no polyline exists yet; protected because a subclass with its own paint
    // step needs it as well.
    bool m_geometryDirty = true;

private:
    QPointF m_p1;
    QPointF m_p2;
    double m_lineWidth = 1.0;
    QColor m_color = Qt::gray;
    // Not owned; a guarded pointer so that a destroyed transform is simply gone.
    QPointer<AbstractCurveTransform> m_geometryTransform;
};

} // namespace Charts
