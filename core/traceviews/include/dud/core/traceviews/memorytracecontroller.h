// The memory traces of one trace: captured from the trace's collected data, listed with one
// active, limited to 100 while the buffer is on, shown or hidden, in the trace's display format,
// cleared when the trace's abscissa changes, and saved and recalled with the trace.
#pragma once

#include <dud/core/calibration/cablecorrectionsettings.h>
#include <dud/core/channels/measurement.h>
#include <dud/core/collections/traceformat.h>
#include <dud/core/stimulus/sweepgrowth.h>
#include <dud/core/stimulus/undoable.h>
#include <dud/core/traceviews/memorytracecollection.h>
#include <dud/utils/association.h>

#include <QFuture>
#include <QObject>

#include <complex>
#include <memory>

class QDir;
class QSettings;

namespace dud::objkit {
template <class Model> class ActiveItemTracker;
}

namespace dud::core {

class ChartTrace;
class ITrace;
class MarkerCollection;
class MarkerCoupler;
struct StaticTraceData;

class MemoryTraceController : public QObject, public Undoable
{
    Q_OBJECT
    Q_PROPERTY(dud::core::MemoryTraceCollection* traces READ traces CONSTANT)
    Q_PROPERTY(dud::core::MemoryTraceView* activeTrace READ activeTrace NOTIFY activeTraceChanged)
    Q_PROPERTY(int activeTraceIndex READ activeTraceIndex NOTIFY activeTraceIndexChanged)
    Q_PROPERTY(
        bool memoryInsertionAvailable READ isMemoryInsertionAvailable NOTIFY memoryInsertionAvailableChanged)
    Q_PROPERTY(bool memoryBufferEnabled READ isMemoryBufferEnabled WRITE setIsMemoryBufferEnabled NOTIFY
                   isMemoryBufferEnabledChanged)
    Q_PROPERTY(bool memoryMarkersEnabled READ isMemoryMarkersEnabled WRITE setIsMemoryMarkersEnabled NOTIFY
                   isMemoryMarkersEnabledChanged)
    Q_PROPERTY(bool memoryVisible READ memoryVisible WRITE setMemoryVisible NOTIFY memoryVisibleChanged)

public:
    // The most memory traces the buffer holds.
    static constexpr int maximumBufferSize = 100;

    struct ParentContext
    {
        const ITrace* trace = nullptr;
        const ChartTrace* chartTrace = nullptr;
        const vna::IFrequencyPoints* frequencies = nullptr;
        // The parent's markers, which the memory traces' markers follow while memory markers are on.
        MarkerCollection* markers = nullptr;
    };

    MemoryTraceController(ParentContext parentContext, utils::Association<Measurement> measurement,
                          utils::Association<const CableCorrectionSettings> cableSettings,
                          objkit::UndoManager* undoManager, QObject* parent = nullptr);
    ~MemoryTraceController() override;

    MemoryTraceCollection* traces() const { return m_traces.get(); }
    MemoryTraceView* activeTrace() const;
    int activeTraceIndex() const;

    // Captures the parent's collected data; nothing while insertion is not available.
    Q_INVOKABLE void addMemoryTrace();
    // Captures these values with the parent's abscissa, unit and formatter; nothing when the growth
    // check refuses one more trace.
    void addMemoryTrace(QList<std::complex<double>>&& values);
    void setGrowthCheck(SweepGrowthCheck check) { m_growthCheck = std::move(check); }
    // What the growth check answers to one more memory trace (when refused, what the sweeps would then take).
    SweepAdmission memoryTraceAdmission() const { return admitsGrowth(m_growthCheck, SweepGrowth{{}, 1}); }
    // Whether the growth check takes one more memory trace.
    bool admitsMemoryTrace() const { return static_cast<bool>(memoryTraceAdmission()); }
    // Rows outside the list are ignored.
    Q_INVOKABLE void removeMemoryTrace(int index);
    Q_INVOKABLE void removeActiveMemoryTrace();
    Q_INVOKABLE void removeAllMemoryTraces();
    // A view that is not in the list leaves no row active.
    Q_INVOKABLE void activateMemory(dud::core::MemoryTraceView* trace);
    void activateLastMemoryTrace();

    bool isMemoryInsertionAvailable() const;
    bool isMemoryBufferEnabled() const { return m_bufferEnabled; }
    void setIsMemoryBufferEnabled(bool enabled);
    // On: every memory trace carries the parent's markers and follows them. Off: their markers go.
    bool isMemoryMarkersEnabled() const;
    void setIsMemoryMarkersEnabled(bool enabled);
    bool memoryVisible() const { return m_memoryVisible; }
    void setMemoryVisible(bool visible);
    void setParentVisible(bool visible) { m_parentVisible = visible; }
    void setVisibleForAllTraces(bool visible);

    // A new parent clears the list.
    void setParentTrace(utils::Association<const ITrace> trace);
    void setFrequencies(utils::Association<const vna::IFrequencyPoints> frequencies);
    // The current format again gives a finished future and leaves the views alone.
    QFuture<void> requestSetFormat(const trace::TraceFormat& format);
    trace::TraceFormat format() const { return m_format; }

    void save(QSettings& settings, QDir& dir) const;
    void recall(QSettings& settings, QDir& dir);

signals:
    void activeTraceChanged();
    void activeTraceIndexChanged();
    void isMemoryBufferEnabledChanged();
    void isMemoryMarkersEnabledChanged();
    void memoryVisibleChanged();
    void memoryInsertionAvailableChanged();

private:
    StaticTraceData snapshot(QList<std::complex<double>> values) const;
    std::unique_ptr<MemoryTraceView> createView(const StaticTraceData& data);
    void insertViews(std::vector<std::unique_ptr<MemoryTraceView>> views);
    void onBufferSwitchedOff();
    void connectParent();

    ParentContext m_parent;
    utils::Association<Measurement> m_measurement;
    utils::Association<const CableCorrectionSettings> m_cableSettings;
    std::unique_ptr<MarkerCoupler> m_markerCoupler;
    std::unique_ptr<MemoryTraceCollection> m_traces;
    std::unique_ptr<objkit::ActiveItemTracker<MemoryTraceCollection>> m_tracker;
    trace::TraceFormat m_format = trace::TraceFormat::LogMag;
    bool m_bufferEnabled = false;
    bool m_memoryVisible = true;
    bool m_parentVisible = true;
    QList<QMetaObject::Connection> m_parentConnections;
    SweepGrowthCheck m_growthCheck;
};

} // namespace dud::core
