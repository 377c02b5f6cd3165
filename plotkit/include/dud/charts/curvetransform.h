// Curve transforms: how a Curve's end points become the polyline it draws.
#pragma once

#include <dud/charts/plotkit_global.h>

#include <QList>
#include <QObject>
#include <QPointF>
#include <QtQml/qqmlregistration.h>

namespace Charts {

class PLOTKIT_EXPORT AbstractCurveTransform : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("")

public:
    explicit AbstractCurveTransform(QObject* parent = nullptr);
    virtual QList<QPointF> points(QPointF p1, QPointF p2) const = 0;
};

class PLOTKIT_EXPORT LinearCurveTransform : public AbstractCurveTransform
{
    Q_OBJECT
    QML_ELEMENT

public:
    explicit LinearCurveTransform(QObject* parent = nullptr);
    QList<QPointF> points(QPointF p1, QPointF p2) const override;
};

// A straight line of a linear frequency scale seen on a logarithmic X axis, when decibel is the
// domain units per item pixel of that axis.
class PLOTKIT_EXPORT LogarithmicCurveTransform : public AbstractCurveTransform
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double decibel READ decibel WRITE setDecibel NOTIFY decibelChanged)
    Q_PROPERTY(int pointCount READ pointCount WRITE setPointCount NOTIFY pointCountChanged)

public:
    explicit LogarithmicCurveTransform(QObject* parent = nullptr);
    QList<QPointF> points(QPointF p1, QPointF p2) const override;

    double decibel() const { return m_decibel; }
    int pointCount() const { return m_pointCount; }
    void setDecibel(double decibel);
    void setPointCount(int pointCount);

signals:
    void decibelChanged();
    void pointCountChanged();

private:
    double m_decibel = 0.0;
    int m_pointCount = 100;
};

} // namespace Charts
