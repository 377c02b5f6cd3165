// The diagrams of a channel: which diagram shows which trace, the active diagram in step with
// the active trace, the layout type, undoable adding, allocating and removing, save and recall.
#pragma once

#include <dud/core/stimulus/undoable.h>
#include <dud/core/traceviews/diagram.h>
#include <dud/core/collections/layouttype.h>
#include <dud/core/traceviews/tracecontroller.h>

#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

class QSettings;

namespace dud::core {

class TraceController;

class DiagramController : public QObject, public Undoable
{
    Q_OBJECT
    Q_PROPERTY(dud::core::DiagramCollection* diagrams READ diagrams CONSTANT)
    Q_PROPERTY(dud::core::Diagram* activeDiagram READ activeDiagram NOTIFY activeDiagramChanged)
    Q_PROPERTY(
        dud::core::layout::LayoutType layoutType READ layoutType WRITE setLayoutType NOTIFY layoutTypeChanged)
    Q_PROPERTY(QAbstractItemModel* displayedDiagrams READ displayedDiagrams CONSTANT)
    Q_PROPERTY(int maxDiagrams READ maxDiagramCount CONSTANT)

public:
    using Diagrams = std::vector<std::shared_ptr<Diagram>>;
    // The most diagrams a channel shows: what the window and the remote command offer, and what a
    // recall takes.
    static constexpr int maxDiagrams = 64;
    class AddDiagramCommand;
    class RemoveDiagramCommand;

    DiagramController(TraceController* traceController, objkit::UndoManager* undoManager,
                      QObject* parent = nullptr);
    ~DiagramController() override;

    DiagramCollection* diagrams() const { return m_diagrams.get(); }
    Diagram* activeDiagram() const;
    layout::LayoutType layoutType() const { return m_layoutType; }
    void setLayoutType(layout::LayoutType type);
    QAbstractItemModel* displayedDiagrams() const { return m_displayedDiagrams.get(); }
    TraceController* traceController() const { return m_traceController.data(); }
    static int maxDiagramCount() { return maxDiagrams; }

    // Asked before diagrams are added (each brings a trace where asked).
    void setGrowthCheck(SweepGrowthCheck check) { m_growthCheck = std::move(check); }

    Q_INVOKABLE void addDiagram(bool withTrace = true, bool withUndo = true);
    Q_INVOKABLE void addDiagrams(int count, bool withTrace = true, bool withUndo = true);
    Q_INVOKABLE void removeActiveDiagram();
    Q_INVOKABLE void activateDiagram(dud::core::Diagram* diagram);
    Q_INVOKABLE void allocateDiagrams(int count);
    void deactivateActiveDiagram();
    // The first diagram holding the trace, or null.
    Diagram* diagramOf(const TraceView* trace) const { return findDiagramByTrace(trace).second; }

    void save(QSettings& settings) const;
    void recall(QSettings& settings);

signals:
    void activeDiagramChanged(dud::core::Diagram* diagram);
    void layoutTypeChanged();

private:
    std::shared_ptr<Diagram> createDiagram();
    Diagrams createDiagrams(int count);
    void addDiagramsImpl(const Diagrams& diagrams);
    void removeDiagramAt(int row);
    void removeDiagrams(const Diagrams& diagrams);
    void appendDiagrams(const Diagrams& diagrams);
    std::pair<int, Diagram*> findDiagramByTrace(const TraceView* trace) const;
    void onActiveRowChanged();
    void onTracesInserted(int first, int last);
    void onTracesAboutToBeRemoved(int first, int last);
    void onTracesRemoved();
    void onActiveTraceChanged();

    QPointer<TraceController> m_traceController;
    std::unique_ptr<DiagramCollection> m_diagrams;
    std::unique_ptr<objkit::ActiveRowTracker> m_tracker;
    bool m_syncing = false;
    int m_lastActiveIndex = -1;
    layout::LayoutType m_layoutType = layout::LayoutType::Auto;
    SweepGrowthCheck m_growthCheck;
    std::unique_ptr<MaximizationFilterModel> m_displayedDiagrams;
};

} // namespace dud::core
