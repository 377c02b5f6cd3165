// A chart area of a channel: the trace views it shows, its active trace, and the list of them
// that a maximization leaves displayed.
#pragma once

#include <dud/core/channels/traceviewsettings.h>
#include <dud/core/stimulus/undoable.h>
#include <dud/core/traces/maximizationfiltermodel.h>
#include <dud/objkit/activerowtracker.h>
#include <dud/objkit/collections.h>

#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>
#include <memory>

class QSettings;

namespace dud::core {

class TraceController;
class TraceView;

class DiagramTraceProxyCollection : public objkit::CollectionBase<TraceView*, std::identity>
{
    Q_OBJECT

public:
    enum Roles
    {
        TraceRole = 256,
        ChartTraceRole,
        FailureChartTraceRole,
        DisplayNameRole,
        IdRole
    };

    using CollectionBase::CollectionBase;

    QVariant get(int row, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

public slots:
    void onTraceMaximizationHiddenChanged();
};

class Diagram : public QObject, public Undoable
{
    Q_OBJECT
    Q_MOC_INCLUDE("dud/core/traceviews/traceview.h")
    Q_PROPERTY(dud::core::DiagramTraceProxyCollection* traces READ traces CONSTANT)
    Q_PROPERTY(dud::core::TraceManagerSettings* traceManagerSettings READ traceManagerSettings CONSTANT)
    Q_PROPERTY(dud::core::TraceView* activeTrace READ activeTrace NOTIFY activeTraceChanged)
    Q_PROPERTY(dud::core::TraceView* prevActiveTrace READ prevActiveTrace NOTIFY prevActiveTraceChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(
        int activeTraceIndex READ activeTraceIndex WRITE setActiveTraceIndex NOTIFY activeTraceIndexChanged)
    Q_PROPERTY(int prevActiveTraceIndex READ prevActiveTraceIndex NOTIFY prevActiveTraceIndexChanged)
    Q_PROPERTY(QAbstractItemModel* displayedTraces READ displayedTraces CONSTANT)
    Q_PROPERTY(bool maximizationHidden READ maximizationHidden WRITE setMaximizationHidden NOTIFY
                   maximizationHiddenChanged)

public:
    Diagram(TraceController* traceController, objkit::UndoManager* undoManager, QObject* parent);
    ~Diagram() override;

    DiagramTraceProxyCollection* traces() const { return m_traces.get(); }
    TraceManagerSettings* traceManagerSettings() { return &m_traceManagerSettings; }
    TraceView* activeTrace() const;
    int activeTraceIndex() const;
    void setActiveTraceIndex(int row);
    TraceView* prevActiveTrace() const;
    int prevActiveTraceIndex() const { return m_prevActiveTraceIndex; }
    void setPrevActiveTraceIndex(int row) { m_prevActiveTraceIndex = row; }
    bool active() const { return m_active; }
    void setActive(bool active);
    QString name() const { return m_name; }
    void setName(const QString& name);
    QAbstractItemModel* displayedTraces() const { return m_displayedTraces.get(); }
    bool maximizationHidden() const { return m_maximizationHidden; }
    void setMaximizationHidden(bool hidden);
    bool holds(const TraceView* trace) const { return m_traces->indexOf(const_cast<TraceView*>(trace)) >= 0; }

    Q_INVOKABLE void activateTrace(dud::core::TraceView* trace);
    Q_INVOKABLE void hideTracesExceptOne(dud::core::TraceView* exceptable);
    Q_INVOKABLE void unhideTraces();
    Q_INVOKABLE void resetZoom();

    // For the diagram controller. Adding a trace the diagram already holds changes nothing.
    void addTrace(TraceView* trace);
    // Appends the traces it does not hold yet as one insertion of rows.
    void addTraces(const std::vector<TraceView*>& traces);
    void removeTrace(TraceView* trace);
    // Takes out those of the traces it holds as few removals of rows as their places allow (one for
    // traces that stand side by side): whatever follows the rows changes once, not once a trace.
    void removeTraces(const std::vector<TraceView*>& traces);

    void save(QSettings& settings) const;
    // `traceAt` gives the channel's trace view of a row, or null.
    void recall(QSettings& settings, const std::function<TraceView*(int)>& traceAt);

signals:
    void activeChanged(bool active);
    void activeTraceChanged();
    void activeTraceIndexChanged(int index);
    void prevActiveTraceChanged();
    void prevActiveTraceIndexChanged(int index);
    // After a trace view joined the diagram, with its row; after one left it, with the row it had.
    void traceAdded(int index);
    void traceRemoved(int index);
    void diagramChanged();
    void maximizationHiddenChanged();

private:
    QPointer<TraceController> m_traceController;
    bool m_active = false;
    std::unique_ptr<DiagramTraceProxyCollection> m_traces;
    TraceManagerSettings m_traceManagerSettings;
    std::unique_ptr<objkit::ActiveRowTracker> m_tracker;
    int m_prevActiveTraceIndex = 0;
    QString m_name;
    std::unique_ptr<MaximizationFilterModel> m_displayedTraces;
    bool m_maximizationHidden = false;
};

class DiagramCollection
    : public objkit::CollectionBase<std::shared_ptr<Diagram>, objkit::details::get_ptr<Diagram>>
{
    Q_OBJECT

public:
    using CollectionBase::CollectionBase;

    QVariant get(int row, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void registerDiagram(Diagram* diagram);
    void unregisterDiagram(Diagram* diagram);

private slots:
    void onDiagramMaximizationHiddenChanged();
};

} // namespace dud::core
