// The traces of a channel: the ordered list of trace views, the active one, and every change of
// the list as one undoable step; channel-wide actions on all traces; save and recall.
#pragma once

#include <dud/core/calibration/cablecorrectionsettings.h>
#include <dud/core/collections/traceformat.h>
#include <dud/core/stages/staticdatasource.h>
#include <dud/core/stimulus/sweepgrowth.h>
#include <dud/core/stimulus/undoable.h>
#include <dud/core/traces/traceconstants.h>
#include <dud/core/traceviews/traceportspredictor.h>
#include <dud/not_null.h>
#include <dud/utils/association.h>

#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUndoCommand>
#include <QVariant>

#include <memory>
#include <optional>
#include <span>
#include <vector>

class QDir;
class QSettings;
class QThread;

namespace dud::objkit {
class ActiveRowTracker;
}

namespace dud::core {

class ColorProvider;
class ITrace;
class Measurement;
class SearchRangeCoupler;
class TraceCollection;
class TracesViewSettings;
class TraceStatusWatcher;
class TraceView;

// Stored data for a new static trace, and the trace whose stage settings it takes (may be null).
struct StaticTraceConfiguration
{
    StaticTraceData data;
    ITrace* source = nullptr;
};

class TraceController : public QObject, public Undoable
{
    Q_OBJECT
    Q_MOC_INCLUDE("dud/core/traceviews/tracecollection.h")
    Q_MOC_INCLUDE(<dud / core / traces / tracesviewsettings.h>)
    Q_MOC_INCLUDE("dud/core/traceviews/traceview.h")
    Q_PROPERTY(dud::core::TraceCollection* traces READ traces CONSTANT)
    Q_PROPERTY(dud::core::TraceView* activeTrace READ activeTrace NOTIFY activeTraceChanged)
    Q_PROPERTY(int activeTraceIndex READ activeTraceIndex WRITE activateAt NOTIFY activeTraceChanged)
    Q_PROPERTY(bool markerSearchRangeCoupled READ isMarkerSearchRangeCoupled WRITE
                   setIsMarkerSearchRangeCoupled NOTIFY isMarkerSearchRangeCoupledChanged)
    Q_PROPERTY(int scaleDivisions READ scaleDivisions WRITE setScaleDivisions NOTIFY scaleDivisionsChanged)
    Q_PROPERTY(dud::core::TracesViewSettings* viewSettings READ viewSettings CONSTANT)
    // Whether the measurement delivers the power at a port (a power trace can be chosen), which
    // the channel's list of trace types leaves out.
    Q_PROPERTY(bool powerOffered READ powerOffered CONSTANT)

public:
    using Views = std::vector<std::shared_ptr<TraceView>>;
    class AddTraceCommand;
    class RemoveTraceCommand;
    class ResetTracesCommand;
    class ChangeMeasurementCommand;

    TraceController(dud::not_null<Measurement*> measurement, const QList<TraceType>& supportedTypes,
                    dud::not_null<QThread*> calculationThread,
                    utils::Association<const CableCorrectionSettings> cableSettings,
                    objkit::UndoManager* undoManager, QObject* parent = nullptr);
    ~TraceController() override;

    TraceCollection* traces() const { return m_collection.get(); }
    ColorProvider* colorProvider() const { return m_colorProvider.get(); }
    TracesViewSettings* viewSettings() const { return m_viewSettings.get(); }
    TraceView* activeTrace() const;
    int activeTraceIndex() const;
    Q_INVOKABLE void activateAt(int row);
    Q_INVOKABLE void activate(dud::core::TraceView* view);

    int scaleDivisions() const { return m_scaleDivisions; }
    // Clamped to 2..30.
    void setScaleDivisions(int divisions);
    bool isMarkerSearchRangeCoupled() const { return m_searchRangeCoupled; }
    void setIsMarkerSearchRangeCoupled(bool coupled);

    // Asked before traces or memory traces are added (the adding ones below and each view's memory).
    void setGrowthCheck(SweepGrowthCheck check) { m_growthCheck = std::move(check); }
    bool admitsTraces(qint64 added) const;

    Q_INVOKABLE void addTrace();
    Q_INVOKABLE void addTrace(const dud::core::TraceConfiguration& configuration);
    Q_INVOKABLE void addAllTraces();
    void addTraces(int count);
    void addTraces(std::span<const TraceConfiguration> configurations);
    // A static copy of the source's current data and stage settings; nothing without a source, nor
    // of a measured trace that shows no data yet (its placeholders are no measurement).
    Q_INVOKABLE void addStaticTrace(dud::core::ITrace* source);
    void addStaticTrace(const StaticTraceConfiguration& configuration);
    void addStaticTraces(std::span<const StaticTraceConfiguration> configurations);

    Q_INVOKABLE void removeTrace(int index);
    Q_INVOKABLE void removeTrace(dud::core::TraceView* view);
    Q_INVOKABLE void removeTraces(int index, int count);
    Q_INVOKABLE void removeActiveTrace();
    Q_INVOKABLE void removeAllTraces();

    Q_INVOKABLE void applyToAll(dud::core::trace::TraceFormat format);
    Q_INVOKABLE void addMarkersToTraces(int count);
    Q_INVOKABLE void autoscaleAll();
    Q_INVOKABLE void autoReferenceAll();
    // Each trace's (see TraceView::normalize); memory for every trace that shows data.
    Q_INVOKABLE void normalizeAll();
    Q_INVOKABLE void subtractAll();
    Q_INVOKABLE void addMemoryForAllTraces();
    // Why the traces that show no data show none (TraceView::unmeasuredReason), one a line; empty
    // while every trace shows data.
    Q_INVOKABLE QString unmeasuredReason() const;
    Q_INVOKABLE void removeAllMemoryTraces();

    // The view keeps its scale, colour and name around the new data trace. Each of these three
    // is one step "Change measurement" that Undo takes back; nothing for a view whose data trace
    // cannot be changed.
    Q_INVOKABLE void replaceDataTrace(const dud::core::TraceType& type, dud::core::TraceView* view);
    Q_INVOKABLE void replaceDataTraceOfActiveTrace(const dud::core::TraceType& type);
    // The test (receiving) and active (driven) port of the view's measured trace, zero-based.
    Q_INVOKABLE void setMeasurementPorts(dud::core::TraceView* view, int testPort, int activePort);
    // The S-parameter conversion of the view's trace; the type is kept but not applied while off.
    Q_INVOKABLE void setMeasurementConversion(dud::core::TraceView* view, bool enabled,
                                              dud::core::trace::SParameterConversionTypes type);
    QFuture<void> requestReplaceDataTrace(const TraceConfiguration& configuration, TraceView* view);
    // The port pairs (`vna::ScanPorts`) the view's measured trace offers, by test and then active
    // port; empty for a view without a measured trace.
    Q_INVOKABLE QVariantList supportedPortPairs(dud::core::TraceView* view) const;
    bool powerOffered() const;
    std::optional<vna::ScanPorts> portsForTrace(const TraceView* view) const;

    std::vector<TraceConfiguration> predict(std::size_t count) const { return m_predictor.predict(count); }

    // For the steps of the diagrams, which add and take back their traces themselves: a new
    // view of the predicted configuration (announced as added; null without a prediction), and
    // the list changes without a step of their own.
    std::shared_ptr<TraceView> createPredictedTrace();
    void insertTraces(const Views& views) { addTracesImpl(views); }
    void takeTraces(const Views& views) { removeTracesImpl(views); }

    void save(QSettings& settings, const QDir& dir) const;
    void recall(QSettings& settings, const QDir& dir);

signals:
    void activeTraceChanged();
    void isMarkerSearchRangeCoupledChanged();
    void scaleDivisionsChanged();
    void traceAdded(dud::core::TraceView* view);
    void traceAboutToBeRemoved(dud::core::TraceView* view);

private:
    // What a measured trace measures: its type, ports and (S-parameters only) conversion.
    struct MeasurementChoice
    {
        TraceType type;
        vna::ScanPorts ports;
        bool conversionEnabled = false;
        trace::SParameterConversionTypes conversionType = trace::SParameterConversionTypes::ReflectionMeasurementImpedance;
        bool operator==(const MeasurementChoice&) const = default;
    };
    static std::optional<MeasurementChoice> measurementOf(const TraceView* view);
    void applyMeasurement(TraceView* view, const MeasurementChoice& choice);
    void replaceDataTraceImpl(const TraceType& type, TraceView* view);
    void pushMeasurementChange(TraceView* view, const MeasurementChoice& before, const MeasurementChoice& after);

    void addTracesCommand(const QString& text, std::span<const TraceConfiguration> configurations);
    std::shared_ptr<TraceView> createTrace(const TraceConfiguration& configuration) const;
    void addStaticTracesCommand(const QString& text,
                                std::span<const StaticTraceConfiguration> configurations);
    std::shared_ptr<TraceView> createStaticTrace(const StaticTraceConfiguration& configuration) const;
    void announceAndAdd(const QString& text, Views views);
    std::shared_ptr<TraceView> wrap(std::unique_ptr<ITrace> trace) const;
    Views createTraces(std::span<const TraceConfiguration> configurations) const;
    void removeRows(const QString& text, int first, int last);
    void addTracesImpl(const Views& views);
    void addTracesImpl(const Views& views, const std::vector<int>& indices);
    std::vector<int> removeTracesImpl(const Views& views);
    // Brings home the stages of those of `views` in the collection, with one wait for them all.
    void bringStagesHome(const Views& views) const;
    void renumberFrom(int row);
    void prepare(TraceView& view);
    Views currentViews() const;

    Measurement* m_measurement;
    QThread* m_calculationThread;
    utils::Association<const CableCorrectionSettings> m_cableSettings;
    std::unique_ptr<ColorProvider> m_colorProvider;
    std::unique_ptr<TraceCollection> m_collection;
    CollectionPortsPredictor m_predictor;
    std::unique_ptr<TraceStatusWatcher> m_statusWatcher;
    std::unique_ptr<objkit::ActiveRowTracker> m_tracker;
    bool m_searchRangeCoupled = false;
    int m_scaleDivisions = 10;
    std::unique_ptr<TracesViewSettings> m_viewSettings;
    // Copies search-range changes between the traces while the ranges are coupled.
    std::unique_ptr<SearchRangeCoupler> m_searchRangeCoupler;
    SweepGrowthCheck m_growthCheck;
};

} // namespace dud::core
