// Base of every trace a Chart draws: name, colour, z, width, domain and the point buffer.
#pragma once

#include <dud/charts/chartmouseevent.h>
#include <dud/charts/tracedata.h>
#include <dud/charts/tracedomain.h>

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace Charts {

class PLOTKIT_EXPORT AbstractTrace : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("")
    Q_PROPERTY(bool visible READ isVisible WRITE setVisible NOTIFY visibleChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(double z READ z WRITE setZ NOTIFY zChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(double lineWidth READ lineWidth WRITE setLineWidth NOTIFY lineWidthChaned)
    Q_PROPERTY(Charts::TraceDomain* domain READ domain CONSTANT)

public:
    explicit AbstractTrace(QObject* parent = nullptr);
    ~AbstractTrace() override;

    QString name() const { return m_name; }
    bool isVisible() const { return m_visible; }
    double z() const { return m_z; }
    QColor color() const { return m_color; }
    double lineWidth() const { return m_lineWidth; }
    TraceDomain* domain() const { return m_domain; }

    void setVisible(bool visible);
    void setZ(double z);
    void setLineWidth(double lineWidth);

public slots:
    virtual void setName(const QString& name);
    virtual void setColor(const QColor& color);

public:
    // The buffer the chart draws.
    virtual TraceData* data() = 0;
    // Brings the buffer up to date, while the GUI thread waits: on a pool thread when it writes
    // points (below), on the GUI thread otherwise.
    virtual void syncData() = 0;
    // Whether syncData writes points, so that its time grows with the buffer. The chart brings
    // long traces of such producers up to date side by side on the pool; a trace whose points are
    // written as its data arrive and whose syncData only copies a few settings answers false, and
    // the chart syncs it at once instead of waking the pool for it.
    virtual bool syncWritesPoints() const { return true; }
    // Tells the charts showing the trace that its buffer or drawing properties have changed: the
    // next refresh tick syncs and redraws. The drawing properties and the domain ask on their own.
    void requestRefresh() { emit refreshRequested(); }

signals:
    void nameChanged();
    void visibleChanged();
    void clicked(Charts::ChartMouseEvent* event);
    void hovered(Charts::ChartMouseEvent* event, bool state);
    void pressed(Charts::ChartMouseEvent* event);
    void released(Charts::ChartMouseEvent* event);
    void doubleClicked(Charts::ChartMouseEvent* event);
    void zChanged(double z);
    void colorChanged(QColor color);
    void lineWidthChaned(double lineWidth);
    void refreshRequested();

private:
    QString m_name;
    bool m_visible = true;
    double m_z = 0.0;
    double m_lineWidth = 1.5;
    QColor m_color;
    TraceDomain* m_domain = nullptr;
};

} // namespace Charts
