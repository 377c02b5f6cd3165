// A curve with a colour band towards its item's top or bottom edge and its own hit test.
#pragma once

#include <dud/charts/curve.h>
#include <dud/charts/gradientprovider.h>

namespace Charts {

// Inherits the end points, line settings and transform from Curve and adds the settings of the
// band, a paint step and a hit test.
class PLOTKIT_EXPORT GradientCurve : public Curve
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool upDirection READ upDirection WRITE setUpDirection NOTIFY upGradientChanged)
    Q_PROPERTY(Charts::GradientProvider* shape READ shape WRITE setShape NOTIFY shapeChanged)
    Q_PROPERTY(int containsMouseMargin READ containsMouseMargin WRITE setContainsMouseMargin NOTIFY
                   containsMouseMarginChanged)

public:
    explicit GradientCurve(QQuickItem* parent = nullptr);

    bool upDirection() const { return m_upDirection; }
    GradientProvider* shape() const { return m_shape; }
    int containsMouseMargin() const { return m_containsMouseMargin; }

    void setUpDirection(bool up);
    void setShape(GradientProvider* shape);
    void setContainsMouseMargin(int margin);

    // Qt Quick asks this, in item coordinates, whether a pointer position hits the item; the
    // default would accept the whole bounding rectangle.
    bool contains(const QPointF& point) const override;

signals:
    // Notifies for upDirection despite its different name, so renaming it means changing the
    // property declaration too.
    void upGradientChanged();
    void containsMouseMarginChanged();
    void shapeChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;

private:
    bool m_upDirection = false;
    int m_containsMouseMargin = 10;
    // Not owned, and null once the provider is destroyed, so painting has to allow for a missing
    // shape.
    QPointer<GradientProvider> m_shape;
};

} // namespace Charts
