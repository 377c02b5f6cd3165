// Follows the last point a running sweep delivered to a chart trace, for the sweep marker.
#pragma once

#include <dud/core/traces/charttrace.h>
#include <dud/core/traces/itrace.h>

#include <QBasicTimer>
#include <QObject>
#include <QPointF>
#include <QPointer>

namespace dud::core {

class ChartTracePointWatcher : public QObject
{
    Q_OBJECT
    Q_PROPERTY(dud::core::ChartTrace* chartTrace READ chartTrace WRITE setChartTrace NOTIFY chartTraceChanged)
    Q_PROPERTY(dud::core::ITrace* dataTrace READ dataTrace WRITE setDataTrace NOTIFY dataTraceChanged)
    Q_PROPERTY(QPointF lastPoint READ lastPoint NOTIFY lastPointChanged)
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)
    Q_PROPERTY(bool visible READ visible NOTIFY visibleChanged)
    Q_PROPERTY(double sweepTime READ sweepTime WRITE setSweepTime NOTIFY sweepTimeChanged)

public:
    // A sweep shows its marker when it takes longer than this (milliseconds): what a chart asks
    // before it makes a watcher for each of its traces.
    enum SweepMarkerThreshold { SlowSweepMs = 1250 };
    Q_ENUM(SweepMarkerThreshold)

    explicit ChartTracePointWatcher(QObject* parent = nullptr);
    ~ChartTracePointWatcher() override;

    ChartTrace* chartTrace() const;
    void setChartTrace(ChartTrace* chartTrace);
    ITrace* dataTrace() const { return m_dataTrace.data(); }
    void setDataTrace(ITrace* trace);
    QPointF lastPoint() const { return m_lastPoint; }
    bool running() const { return m_running; }
    void setRunning(bool running);
    bool visible() const { return m_visible; }
    double sweepTime() const { return m_sweepTime; }
    void setSweepTime(double seconds);

signals:
    void chartTraceChanged();
    void dataTraceChanged();
    void lastPointChanged();
    void runningChanged();
    void visibleChanged();
    void sweepTimeChanged();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    bool canBeVisible() const;
    void updateLastPoint(int end);
    void throttledRecalculate();
    void reset();
    void recalcDomainPoint();
    void setVisible(bool visible);

    QPointer<ChartTrace> m_chartTrace;
    QPointer<Charts::TraceDomain> m_domain;
    // Guarded: a trace deleted before the watcher leaves it none (its change told).
    QPointer<ITrace> m_dataTrace;
    QPointF m_lastPoint{0, 0};
    bool m_running = false;
    bool m_visible = false;
    double m_sweepTime = 0.0;
    int m_lastIndex = -1;
    QBasicTimer m_timer;
    bool m_pending = false;
    static constexpr int timerInterval = 33;
};

} // namespace dud::core
