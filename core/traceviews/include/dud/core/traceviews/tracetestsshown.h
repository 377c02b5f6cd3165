// Which lines of the trace tests any of a diagram's displayed traces shows (its limit lines, its
// peak window, its ripple bands) and whether any of them has a test on. A chart makes the views of
// a kind for each of its traces only while one of them shows that kind, and their captions only
// while one has a test on, so that the many traces of diagrams without tests keep none.
#pragma once

#include <QAbstractItemModel>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <vector>

namespace dud::core {

class TraceTestsShown : public QObject
{
    Q_OBJECT
    // Rows with the role "trace" (a trace view).
    Q_PROPERTY(QAbstractItemModel* traces READ traces WRITE setTraces NOTIFY tracesChanged)
    Q_PROPERTY(bool limitLines READ limitLines NOTIFY shownChanged)
    Q_PROPERTY(bool peakWindows READ peakWindows NOTIFY shownChanged)
    Q_PROPERTY(bool rippleLines READ rippleLines NOTIFY shownChanged)
    Q_PROPERTY(bool anyTestEnabled READ anyTestEnabled NOTIFY shownChanged)

public:
    explicit TraceTestsShown(QObject* parent = nullptr);

    QAbstractItemModel* traces() const { return m_traces; }
    void setTraces(QAbstractItemModel* traces);
    bool limitLines() const { return m_limitLines; }
    bool peakWindows() const { return m_peakWindows; }
    bool rippleLines() const { return m_rippleLines; }
    bool anyTestEnabled() const { return m_anyTestEnabled; }

signals:
    void tracesChanged();
    void shownChanged();

private:
    // Watches the tests of every row's trace, as the rows now are.
    void watchRows();
    void unwatchRows();
    // Reads again what the watched tests show.
    void update();

    QPointer<QAbstractItemModel> m_traces;
    std::vector<QMetaObject::Connection> m_modelConnections;
    std::vector<QMetaObject::Connection> m_testConnections;
    bool m_limitLines = false;
    bool m_peakWindows = false;
    bool m_rippleLines = false;
    bool m_anyTestEnabled = false;
};

} // namespace dud::core
