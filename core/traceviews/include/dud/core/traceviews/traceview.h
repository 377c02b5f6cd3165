// What a channel shows of one trace: the data trace with its chart trace and scale, the colour,
// the display formats offered and the current one, visibility and the trace's identifier.
#pragma once

#include <dud/core/calibration/cablecorrectionsettings.h>
#include <dud/core/collections/traceformat.h>
#include <dud/core/markers/markerformatcache.h>
#include <dud/core/stimulus/undoable.h>
#include <dud/core/traces/charttrace.h>
#include <dud/core/traces/tracepalette.h>
#include <dud/not_null.h>
#include <dud/units/unittype.h>
#include <dud/utils/association.h>
#include <netcalc/network/ifrequencypoints.h>

#include <QFuture>
#include <QObject>
#include <QString>

#include <complex>

#include <limits>
#include <memory>

class QDir;
class QSettings;
class QThread;

namespace dud::vna {
class IAbscissa;
class IFrequencyPoints;
} // namespace dud::vna

namespace dud::core {

class ColorProvider;
class GatingView;
class ITrace;
class MemoryTraceController;
class IDataOutput;
class MarkerCollection;
class Measurement;
class MeasureParameter;
class TraceFormatsModel;
class TraceFrontProperties;
template <class Id> class IDataStorage;

class TraceView : public QObject, public Undoable
{
    Q_OBJECT
    Q_MOC_INCLUDE(<dud / core / traces / itrace.h>)
    Q_MOC_INCLUDE(<dud / core / traces / traceformatsmodel.h>)
    Q_MOC_INCLUDE(<dud / core / traces / tracefrontproperties.h>)
    Q_MOC_INCLUDE(<dud / core / traces / gatingview.h>)
    Q_MOC_INCLUDE("dud/core/traceviews/memorytracecontroller.h")
    Q_MOC_INCLUDE(<dud / core / markers / markercollection.h>)
    Q_CLASSINFO("RegisterEnumClassesUnscoped", "false")
    Q_PROPERTY(dud::core::TraceScale* scale READ scale CONSTANT)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(dud::core::TracePalette* palette READ palette CONSTANT)
    Q_PROPERTY(QColor color READ color NOTIFY colorChanged)
    Q_PROPERTY(dud::units::UnitType dataUnitType READ dataUnitType NOTIFY dataUnitTypeChanged)
    Q_PROPERTY(dud::units::UnitType abscissaUnitType READ abscissaUnitType NOTIFY abscissaUnitTypeChanged)
    Q_PROPERTY(dud::core::TraceFrontProperties* viewProperties READ viewProperties CONSTANT)
    Q_PROPERTY(bool visible READ visible WRITE setVisible NOTIFY visibleChanged)
    Q_PROPERTY(bool dataVisible READ dataVisible WRITE setDataVisible NOTIFY dataVisibleChanged)
    // Whether the trace shows data (a measured trace once measured): without, its read-outs show
    // no values.
    Q_PROPERTY(bool showsData READ showsData NOTIFY showsDataChanged)
    Q_PROPERTY(bool dataTraceIsChangable READ dataTraceIsChangable NOTIFY dataTraceIsChangableChanged)
    Q_PROPERTY(dud::core::TraceFormatsModel* availableFormats READ availableFormats CONSTANT)
    Q_PROPERTY(Charts::TraceDomain* domain READ domain CONSTANT)
    Q_PROPERTY(dud::core::trace::TraceFormat format READ format WRITE setFormatProperty NOTIFY formatChanged)
    Q_PROPERTY(dud::core::ITrace* dataTrace READ dataTrace NOTIFY dataTraceChanged)
    Q_PROPERTY(dud::core::MemoryTraceController* memoryTraceController READ memoryTraceController CONSTANT)
    Q_PROPERTY(int id READ id WRITE setId NOTIFY idChanged)
    Q_PROPERTY(FunctionFlags functionFlags READ functionFlags NOTIFY functionFlagsChanged)
    Q_PROPERTY(QString appliedTermCorrector READ appliedTermCorrector NOTIFY appliedTermCorrectorChanged)
    Q_PROPERTY(QString appliedPowerCorrectionLabel READ appliedPowerCorrectionLabel NOTIFY
                   appliedPowerCorrectionLabelChanged)
    Q_PROPERTY(QString appliedReceiverCorrectionLabel READ appliedReceiverCorrectionLabel NOTIFY
                   appliedReceiverCorrectionLabelChanged)
    Q_PROPERTY(dud::core::GatingView* gatingView READ gatingView NOTIFY gatingViewChanged)
    Q_PROPERTY(dud::core::MarkerCollection* markers READ markers CONSTANT)
    Q_PROPERTY(bool maximizationHidden READ maximizationHidden WRITE setMaximizationHidden NOTIFY
                   maximizationHiddenChanged)

public:
    enum class FunctionFlag
    {
        SmoothingApplied = 1,
        GatingApplied = 2,
        PowerCorrectionApplied = 4,
        ReceiverCorrectionApplied = 8,
        EmbeddingApplied = 16,
        DeembeddingApplied = 32,
        PortExtensionApplied = 64,
        Z0ConversionApplied = 128,
        ElectricalDelayApplied = 256,
    };
    Q_ENUM(FunctionFlag)
    Q_DECLARE_FLAGS(FunctionFlags, FunctionFlag)
    Q_FLAG(FunctionFlags)

    TraceView(std::unique_ptr<ITrace> trace, dud::not_null<ColorProvider*> colorProvider,
              dud::not_null<Measurement*> measurement, QThread* calculationThread,
              utils::Association<const vna::IFrequencyPoints> frequencies,
              utils::Association<const CableCorrectionSettings> cableSettings,
              objkit::UndoManager* undoManager, QObject* parent = nullptr);
    ~TraceView() override;

    ITrace* dataTrace() const { return m_dataTrace.get(); }
    const IDataOutput* output() const;
    ChartTrace* chartTrace() const { return m_chartTrace.get(); }
    TraceScale* scale() const { return m_chartTrace->scale(); }
    Charts::TraceDomain* domain() const { return m_chartTrace->domain(); }
    TracePalette* palette() const { return m_palette.get(); }
    TraceFrontProperties* viewProperties() const { return m_viewProperties.get(); }
    TraceFormatsModel* availableFormats() const { return m_availableFormats.get(); }
    MemoryTraceController* memoryTraceController() const { return m_memoryController.get(); }
    // Exists while the data trace has gating on.
    GatingView* gatingView() const { return m_gatingView.get(); }
    void setFrequencies(utils::Association<const vna::IFrequencyPoints> frequencies);

    // Replaces the data trace; null or the same trace changes nothing.
    void setDataTrace(std::unique_ptr<ITrace> trace);

    trace::TraceFormat format() const { return m_format; }
    // Finishes after the data trace has switched and formatChanged was emitted.
    QFuture<void> requestSetFormat(const trace::TraceFormat& format);
    bool isPolar() const;
    // The marker read-out of the current format, which the markers follow.
    trace::MarkerFormat markerFormat() const { return m_markerFormat; }
    MarkerCollection* markers() const { return m_markers.get(); }

    // The abscissa of the trace's output (frequency, power or time points); null before the first.
    std::shared_ptr<vna::IAbscissa> abscissa() const;
    // The output converted by the view's value format: unchanged for the real formats, (log or
    // linear magnitude, phase) for the polar and Smith magnitude formats, (R, X) or (G, B) for
    // the impedance and admittance formats.
    QList<std::complex<double>> formattedData();
    // Converts the values back through the value format and publishes them as the output; false,
    // changing nothing, when their number differs from the abscissa's points.
    bool setFormattedData(const QList<std::complex<double>>& values);
    // The channel's frequency points of the trace (the impedance read-outs need them).
    void setFrequencies(const vna::IFrequencyPoints* frequencies);

    // Why the trace shows no data ("<trace> is not measured yet: <why>"), as the remote refusals say
    // it; empty while it shows data.
    Q_INVOKABLE QString unmeasuredReason() const;

    // Each one undo step; a trace that shows no data keeps its scale.
    Q_INVOKABLE void autoscale();
    Q_INVOKABLE void autoReference();
    Q_INVOKABLE void shiftYRange(double offset);
    // Data to memory, memory hidden, then the data divided by (normalize) or less (subtract) the
    // new memory; measured traces only, once they show data.
    Q_INVOKABLE void normalize();
    Q_INVOKABLE void subtract();

    QString name() const { return m_chartTrace->name(); }
    void setName(const QString& name) { m_chartTrace->setName(name); }
    QColor color() const { return m_palette->color(); }
    units::UnitType dataUnitType() const;
    units::UnitType abscissaUnitType() const;

    bool visible() const { return m_visible; }
    void setVisible(bool visible);
    bool dataVisible() const { return m_dataVisible; }
    bool showsData() const { return m_showsData; }
    // How many leading points of the output hold data (MeasuringTraceBase::shownPoints); all
    // (MeasuringTraceBase::allPoints) while it shows data.
    int shownPoints() const { return m_shownPoints; }
    void setDataVisible(bool visible);
    bool maximizationHidden() const { return m_maximizationHidden; }
    void setMaximizationHidden(bool hidden);
    int id() const { return m_id; }
    void setId(int id);
    bool dataTraceIsChangable() const { return m_dataTraceIsChangable; }

    FunctionFlags functionFlags() const { return m_functionFlags; }
    void setFunctionFlag(FunctionFlag flag, bool on);
    QString appliedTermCorrector() const { return m_appliedTermCorrector; }
    QString appliedPowerCorrectionLabel() const { return m_appliedPowerCorrectionLabel; }
    QString appliedReceiverCorrectionLabel() const { return m_appliedReceiverCorrectionLabel; }
    void setAppliedTermCorrector(const QString& text);
    void setAppliedPowerCorrectionLabel(const QString& text);
    void setAppliedReceiverCorrectionLabel(const QString& text);

    // Only measured traces follow the storage; the palette takes its colour from the provider.
    void subscribe(dud::not_null<IDataStorage<MeasureParameter>*> storage,
                   dud::not_null<ColorProvider*> provider);
    void unsubscribe();

    void save(QSettings& settings, const QDir& dir) const;
    void recall(QSettings& settings, const QDir& dir);

signals:
    void nameChanged();
    void colorChanged();
    void visibleChanged();
    void dataVisibleChanged();
    void dataUnitTypeChanged();
    void dataTraceChanged();
    void formatChanged();
    void abscissaUnitTypeChanged();
    void idChanged(int id);
    void dataTraceIsChangableChanged();
    void portsChanged();
    void showsDataChanged();
    void shownPointsChanged();
    void appliedTermCorrectorChanged();
    void appliedPowerCorrectionLabelChanged();
    void appliedReceiverCorrectionLabelChanged();
    void functionFlagsChanged();
    void gatingViewChanged();
    void maximizationHiddenChanged();

private:
    // Follows what the data trace shows: the points its curve draws, its markers' read-outs,
    // showsData and shownPoints.
    void followShowsData();
    void setFormatProperty(trace::TraceFormat format) { requestSetFormat(format); }
    void setupTrace();
    void setupTraceFormat();
    void applyVisibility();
    // The finite real parts of the output values, as their extremes; false when none is left.
    bool finiteRange(double& minimum, double& maximum) const;
    void autoscaleSteps();
    void autoReferenceSteps();
    void updateFunctionFlags();
    void rebuildGatingView();
    void handMemoryToMath();
    void dataToMemoryWith(trace::MathOperation operation);
    void updateMarkerFormat();

    int m_portsCount;
    std::unique_ptr<ITrace> m_dataTrace;
    std::unique_ptr<ChartTrace> m_chartTrace;
    std::unique_ptr<TraceFrontProperties> m_viewProperties;
    std::unique_ptr<TraceFormatsModel> m_availableFormats;
    trace::TraceFormat m_format;
    trace::MarkerFormat m_markerFormat = trace::MarkerFormat::PhaseLogAmpl;
    std::unique_ptr<TracePalette> m_palette;
    QThread* m_calculationThread;
    utils::Association<const vna::IFrequencyPoints> m_frequencies;
    std::unique_ptr<MemoryTraceController> m_memoryController;
    std::unique_ptr<GatingView> m_gatingView;
    bool m_visible = true;
    bool m_dataVisible = true;
    int m_id = -1;
    bool m_dataTraceIsChangable = true;
    bool m_showsData = true;
    int m_shownPoints = std::numeric_limits<int>::max();
    bool m_maximizationHidden = false;
    FunctionFlags m_functionFlags;
    QString m_appliedTermCorrector;
    QString m_appliedPowerCorrectionLabel;
    QString m_appliedReceiverCorrectionLabel;
    QList<QMetaObject::Connection> m_traceConnections;
    // The markers read the data trace's output and the cache's format: they go first.
    MarkerFormatCache m_markerFormatCache;
    std::unique_ptr<MarkerCollection> m_markers;
};

} // namespace dud::core

Q_DECLARE_OPERATORS_FOR_FLAGS(dud::core::TraceView::FunctionFlags)
