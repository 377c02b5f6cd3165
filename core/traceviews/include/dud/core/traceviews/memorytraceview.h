// What a trace shows of one of its memory traces: the memory trace itself and its chart trace,
// both following the processing settings and the drawing of the trace they were taken from.
#pragma once

#include <dud/core/collections/traceformat.h>
#include <dud/core/markers/markerformatcache.h>
#include <dud/core/stimulus/undoable.h>
#include <dud/core/traces/charttrace.h>
#include <dud/utils/association.h>
#include <netcalc/network/ifrequencypoints.h>

#include <QFuture>
#include <QObject>

#include <functional>
#include <memory>

class QSettings;

namespace dud::core {

class IDataOutput;
class ITrace;
class MarkerCollection;
class MemoryTrace;
class StaticTraceBase;
class TraceStage;

class MemoryTraceView : public QObject, public Undoable
{
    Q_OBJECT
    Q_MOC_INCLUDE(<dud / core / traces / memorytrace.h>)
    Q_PROPERTY(dud::core::MemoryTrace* dataTrace READ dataTrace CONSTANT)
    Q_PROPERTY(dud::core::ChartTrace* chartTrace READ chartTrace CONSTANT)
    Q_MOC_INCLUDE(<dud / core / markers / markercollection.h>)
    Q_PROPERTY(dud::core::MarkerCollection* markers READ markers CONSTANT)

public:
    MemoryTraceView(utils::Association<const ITrace> parentTrace,
                    utils::Association<const ChartTrace> parentChart,
                    utils::Association<const vna::IFrequencyPoints> frequencies,
                    std::unique_ptr<StaticTraceBase> trace, objkit::UndoManager* undoManager);
    ~MemoryTraceView() override;

    // The held trace when it is exactly a memory trace, else null.
    MemoryTrace* dataTrace() const;
    StaticTraceBase* trace() const { return m_trace.get(); }
    ChartTrace* chartTrace() const { return m_chartTrace.get(); }
    // The memory trace's own markers, which follow the parent's while memory markers are on.
    MarkerCollection* markers() const { return m_markers.get(); }
    IDataOutput* output() const;

    // Grid of the chart trace and data format of the memory trace for a display format.
    QFuture<void> requestSetFormat(const trace::TraceFormat& format);
    // The memory trace's output in the value format of the display format (as
    // TraceView::formattedData), and the reverse; false, changing nothing, for a list whose size
    // differs from the point count.
    QList<std::complex<double>> formattedData();
    bool setFormattedData(const QList<std::complex<double>>& values);
    void setFrequencies(utils::Association<const vna::IFrequencyPoints> frequencies);
    const vna::IFrequencyPoints* frequencies() const { return m_frequencies.get(); }

    void save(QSettings& settings, const QString& dataFilePath);
    void recall(QSettings& settings);

private:
    void followParentTrace(const ITrace& parent);
    void followParentStage(const TraceStage& stage);
    void followParentChart(const ChartTrace& parent);

    std::unique_ptr<StaticTraceBase> m_trace;
    std::unique_ptr<ChartTrace> m_chartTrace;
    std::unique_ptr<MarkerCollection> m_markers;
    utils::Association<const vna::IFrequencyPoints> m_frequencies;
    MarkerFormatCache m_valueFormat;
};

// The colour a memory trace is drawn in beside a trace of `parent` colour: lighter on the light
// theme, darker on the dark one.
QColor memoryTraceColor(const QColor& parent, bool darkTheme);
// Whether the application shows its dark theme, asked of the query the application settings
// install (light without one).
bool isDarkThemeEnabled();
void setDarkThemeQuery(std::function<bool()> query);

} // namespace dud::core
