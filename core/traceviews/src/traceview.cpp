/*
 * Ties one data trace to what is drawn and read of it: the chart trace, markers, memory traces,
 * scale, colour and display format. setupTrace connects the data trace's signals, kept in
 * m_traceConnections, and many of them leave again as signals of the view. A format change goes
 * through requestSetFormat to the data trace first, then to the memory traces, and ends in
 * formatChanged, which the scale constraints and the marker format follow. Chart, markers and
 * memory traces depend on the data trace, so the order of steps in setDataTrace and in the
 * destructor matters.
 */
#include <dud/core/channels/measurement.h>
#include <dud/core/markers/markercollection.h>
#include <dud/core/markers/markerformat.h>
#include <dud/core/stages/traceimpedances.h>
#include <dud/core/traces/colorprovider.h>
#include <dud/core/traces/gatingview.h>
#include <dud/core/traces/itrace.h>
#include <dud/core/traces/measuringtracebase.h>
#include <dud/core/traces/memorytrace.h>
#include <dud/core/traceviews/memorytracecontroller.h>
#include <dud/core/traces/statictrace.h>
#include <dud/core/traces/tracedataoutput.h>
#include <dud/core/traces/traceformatsmodel.h>
#include <dud/core/traces/tracefrontproperties.h>
#include <dud/core/traceviews/traceview.h>
#include <dud/core/traceviews/traceviewmarkermath.h>
#include <dud/core/traceviews/traceviewtests.h>
#include <dud/utils/interpolation.h>
#include <netcalc/formats/autoscale.h>
#include <netcalc/network/iabscissa.h>

#include <QDir>
#include <QSettings>

#include <cmath>
#include <limits>

#include <dud/core/traces/continuation.h>

namespace dud::core {

namespace {

using trace::TraceFormat;

// Keeps the order of the table: its first row becomes the first available format, with which the
// constructor starts a view.
QList<TraceFormat> allFormats()
{
    QList<TraceFormat> formats;
    for (const auto& row : trace::traceFormatTable())
        formats.append(row.first);
    return formats;
}

// Outside the table: a Cartesian grid, marker kind 0 and no data format.
trace::TraceFormatEntry entryOf(TraceFormat format)
{
    return trace::traceFormatEntry(format).value_or(trace::TraceFormatEntry{
        trace::GridType::Rectangular, trace::MarkerFormat::RealImag, trace::DataFormat::Undefined});
}

// Opens an undo transaction for as long as the object lives, so the steps inside a scope are
// grouped under one text and the transaction is ended on an early return too. Without an undo
// manager it does nothing.
class Transaction
{
public:
    Transaction(objkit::UndoManager* manager, const QString& text) : m_manager(manager)
    {
        if (m_manager)
            m_manager->beginTransaction(text);
    }
    ~Transaction()
    {
        if (m_manager)
            m_manager->endTransaction();
    }
    // A copy would end the same transaction a second time.
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

private:
    objkit::UndoManager* m_manager;
};

} // namespace

TraceView::TraceView(std::unique_ptr<ITrace> trace, dud::not_null<ColorProvider*> colorProvider,
                     dud::not_null<Measurement*> measurement, QThread* calculationThread,
                     utils::Association<const vna::IFrequencyPoints> frequencies,
                     utils::Association<const CableCorrectionSettings> cableSettings,
                     objkit::UndoManager* undoManager, QObject* parent)
    : QObject(parent), Undoable(undoManager), m_portsCount(measurement->portsCount()),
      m_dataTrace(std::move(trace)), m_chartTrace(std::make_unique<ChartTrace>(undoManager, nullptr)),
      m_viewProperties(std::make_unique<TraceFrontProperties>()),
      m_availableFormats(std::make_unique<TraceFormatsModel>(allFormats())),
      m_format(m_availableFormats->first()),
      m_palette(std::make_unique<TracePalette>(colorProvider.get(), m_chartTrace.get())),
      m_calculationThread(calculationThread), m_frequencies(std::move(frequencies))
{
    Q_ASSERT(m_dataTrace);
    // The memory traces' markers follow these.
    m_markers = std::make_unique<MarkerCollection>(m_dataTrace->output());
    // Takes plain pointers to the data trace, the chart trace and the markers, so these have to
    // exist before the controller is made.
    m_memoryController = std::make_unique<MemoryTraceController>(
        MemoryTraceController::ParentContext{m_dataTrace.get(), m_chartTrace.get(), m_frequencies.get(),
                                             m_markers.get()},
        measurement.get(), std::move(cableSettings), undoManager);
    // Only measured traces take another trace of the same ports; static and memory copies
    // keep the data they were made from.
    m_dataTraceIsChangable = dynamic_cast<StaticTraceBase*>(m_dataTrace.get()) == nullptr;
    emit dataTraceIsChangableChanged();
    m_chartTrace->setInput(m_dataTrace->output());
    m_markerFormat = entryOf(m_format).markerFormat;
    // Markers, chart trace and memory controller must exist by now: setupTrace passes the shown
    // points to the first two, and a format change it starts goes on to the third.
    setupTrace();
    // setupTraceFormat can settle the format with the data trace alone, so the memory traces are
    // told here.
    m_memoryController->requestSetFormat(m_format);

    connect(m_palette.get(), &TracePalette::colorChanged, this, &TraceView::colorChanged);
    connect(m_chartTrace.get(), &Charts::AbstractTrace::nameChanged, this, &TraceView::nameChanged);
    connect(m_memoryController.get(), &MemoryTraceController::activeTraceChanged, this,
            &TraceView::handMemoryToMath);
    connect(this, &TraceView::visibleChanged, this, &TraceView::applyVisibility);
    // While the whole view is hidden, a change of this flag is only stored; applyVisibility takes
    // it into account when the view is shown again.
    connect(this, &TraceView::dataVisibleChanged, this, [this] {
        if (m_visible)
            m_chartTrace->setVisible(m_dataVisible);
    });
    connect(m_memoryController.get(), &MemoryTraceController::memoryVisibleChanged, this, [this] {
        if (m_visible)
            m_memoryController->setVisibleForAllTraces(m_memoryController->memoryVisible());
    });
    // Set directly once, because the slot connected below acts only when formatChanged is next
    // emitted.
    scale()->setConstraints(scaleConstraints(m_format));
    connect(this, &TraceView::formatChanged, this,
            [this] { scale()->setConstraints(scaleConstraints(m_format)); });

    // The cache needs the output and the impedances before updateMarkerFormat asks it for a
    // format.
    m_markerFormatCache.setDataOutput(m_dataTrace->output());
    m_markerFormatCache.setImpedances(m_dataTrace->impedances());
    updateMarkerFormat();
    connect(this, &TraceView::formatChanged, this, &TraceView::updateMarkerFormat);
}

// The format the markers use depends on the trace format, the data output, the impedances and the
// frequencies. Whoever changes one of these in the cache calls this afterwards, so that the
// markers get the format that fits.
void TraceView::updateMarkerFormat()
{
    m_markerFormatCache.setTraceFormat(m_markerFormat);
    m_markers->setMarkerFormat(m_markerFormatCache.format());
}

std::shared_ptr<vna::IAbscissa> TraceView::abscissa() const
{
    const IDataOutput* out = output();
    return out ? out->abscissa() : nullptr;
}

// Gives the values as the current marker format presents them, or the raw output data if there is
// no such format. Without an output the list is empty.
QList<std::complex<double>> TraceView::formattedData()
{
    const IMarkerFormat* valueFormat = m_markerFormatCache.format();
    if (valueFormat)
        return valueFormat->formattedData();
    const IDataOutput* out = output();
    return out ? out->data() : QList<std::complex<double>>{};
}

// The way back from formattedData: values are read in the current marker format and turned into
// raw data before the data trace gets them. The list needs one value per abscissa point; with 201
// points, 200 values are refused and nothing is written.
bool TraceView::setFormattedData(const QList<std::complex<double>>& values)
{
    const auto points = abscissa();
    if (!points || values.size() != points->size())
        return false;
    const IMarkerFormat* valueFormat = m_markerFormatCache.format();
    return m_dataTrace->setOutputData(valueFormat ? valueFormat->unformat(values) : values);
}

// This overload serves only the marker formatting. The one taking an Association updates the
// stored frequencies and the memory traces, and neither calls the other.
void TraceView::setFrequencies(const vna::IFrequencyPoints* frequencies)
{
    m_markerFormatCache.setFrequencies(frequencies);
    updateMarkerFormat();
}

TraceView::~TraceView()
{
    // What the data trace tells as it goes (its storage let go of) reaches nothing of this view.
    for (const auto& connection : std::as_const(m_traceConnections))
        disconnect(connection);
    m_traceConnections.clear();
    m_markers.reset();
    // The gating view and the memory traces follow the data trace and the chart trace, and the
    // chart trace reads the output until it goes: each leaves before what it follows.
    m_gatingView.reset();
    m_memoryController.reset();
    // The palette was given a pointer to the chart trace, so it goes first.
    m_palette.reset();
    m_chartTrace.reset();
}

const IDataOutput* TraceView::output() const
{
    return m_dataTrace->output();
}

// Runs once for each data trace, from the constructor and from setDataTrace. Every connection made
// here goes into m_traceConnections, so that it can be cut before the trace is exchanged or the
// view destroyed. State that the signals report only on change is read once directly.
void TraceView::setupTrace()
{
    ITrace* trace = m_dataTrace.get();
    if (m_calculationThread)
        trace->setCalculationThread(m_calculationThread);
    updateFunctionFlags();
    // The three signals share one slot, which reads all three settings again, so it doesn't matter
    // which of them changed.
    for (auto signal : {&ITrace::smoothingModeEnabledChanged, &ITrace::electricalDelayChanged,
                        &ITrace::gatingModeEnabledChanged})
        m_traceConnections << connect(trace, signal, this, &TraceView::updateFunctionFlags);
    m_traceConnections << connect(trace, &ITrace::gatingModeEnabledChanged, this,
                                  &TraceView::rebuildGatingView);
    // Only a measuring trace has ports to follow and a sweep that may still be running; other
    // traces skip these connections.
    if (auto* measured = dynamic_cast<MeasuringTraceBase*>(trace)) {
        m_traceConnections << connect(measured, &MeasuringTraceBase::portsChanged, this,
                                      &TraceView::portsChanged);
        m_traceConnections << connect(measured, &MeasuringTraceBase::showsDataChanged, this,
                                      &TraceView::followShowsData);
        m_traceConnections << connect(measured, &MeasuringTraceBase::shownPointsChanged, this,
                                      &TraceView::followShowsData);
    }
    followShowsData();
    setupTraceFormat();
    // Connected after setupTraceFormat, so a signal the trace emits directly during that call
    // isn't passed on through this connection.
    m_traceConnections << connect(trace, &ITrace::formatChanged, this, &TraceView::formatChanged);
    m_traceConnections << connect(trace->output(), &IDataOutput::unitTypeChanged, this,
                                  &TraceView::dataUnitTypeChanged);
    m_traceConnections << connect(trace, &ITrace::abscissaUnitTypeChanged, this,
                                  &TraceView::abscissaUnitTypeChanged);
}

// Works out whether the trace has values to show and how many points, and passes this to the
// markers and the chart trace. A trace that isn't measuring always shows all its points. For a
// measuring trace whose first sweep has reached point 40, shows is false and points is 40.
void TraceView::followShowsData()
{
    const auto* measured = dynamic_cast<const MeasuringTraceBase*>(m_dataTrace.get());
    const bool shows = !measured || measured->showsData();
    // While a first sweep measures the trace, the points it has reached.
    const int points = shows ? MeasuringTraceBase::allPoints : measured->shownPoints();
    if (m_markers)
        m_markers->setValuesShown(shows, points);
    // Placeholders draw no curve.
    m_chartTrace->setShownPoints(points);
    // Both differences are taken before the members are overwritten, and both members are stored
    // before either signal, so a slot never sees a new flag with an old point count.
    const bool showsChanged = shows != m_showsData;
    const bool pointsChanged = points != m_shownPoints;
    m_showsData = shows;
    m_shownPoints = points;
    if (showsChanged)
        emit showsDataChanged();
    if (pointsChanged)
        emit shownPointsChanged();
}

// Fits the list of formats to the port count and to whether the data trace has impedances, then
// brings the view and the data trace to one format. It changes the existing list, so formats left
// from a former data trace may have to be taken out again.
void TraceView::setupTraceFormat()
{
    TraceFormatsModel& formats = *m_availableFormats;
    // Cable loss is offered only with a single port; contains keeps it from being added twice.
    if (m_portsCount == 1) {
        if (!formats.contains(TraceFormat::CableLoss))
            formats.insertAt(formats.size(), {TraceFormat::CableLoss});
    } else if (formats.contains(TraceFormat::CableLoss)) {
        formats.removeAt(static_cast<int>(formats.formats().indexOf(TraceFormat::CableLoss)));
    }

    if (TraceImpedances* impedances = m_dataTrace->impedances()) {
        const qsizetype reIm = formats.formats().indexOf(TraceFormat::SmithReIm);
        // The two impedance formats go right behind SmithReIm: with that in row 4 they are
        // inserted at row 5. If it isn't in the list, indexOf gives -1 and they go to the end.
        const int at = reIm < 0 ? formats.size() : static_cast<int>(reIm) + 1;
        formats.insertAt(at, {TraceFormat::SmithRjX, TraceFormat::SmithGjB});
        // The impedance read-outs follow the reference impedance.
        m_traceConnections << connect(impedances, &TraceImpedances::activeImpedanceChanged, this, [this] {
            if (m_markers)
                m_markers->forceRecalculateMarkers();
        });
    } else {
        for (TraceFormat smith : {TraceFormat::SmithRjX, TraceFormat::SmithGjB}) {
            const qsizetype row = formats.formats().indexOf(smith);
            if (row >= 0)
                formats.removeAt(static_cast<int>(row));
        }
    }

    // Three cases in order: a format no longer offered gives way to the first in the list;
    // otherwise a format the data trace already has is adopted by the view; otherwise the view's
    // format is given to the data trace.
    if (!formats.contains(m_format)) {
        requestSetFormat(formats.first());
        return;
    }
    if (m_dataTrace->format() != trace::DataFormat::Undefined) {
        if (const auto adopted = trace::traceFormatOf(m_dataTrace->format())) {
            requestSetFormat(*adopted);
            return;
        }
    }
    m_dataTrace->requestSetFormat(entryOf(m_format).dataFormat);
}

// The grid, the marker format and m_format change at once, while the data follows through futures:
// first the data trace, then the memory traces, then formatChanged. Code that needs converted data
// should wait for the future or the signal, because m_format alone may be ahead of it.
QFuture<void> TraceView::requestSetFormat(const trace::TraceFormat& format)
{
    const trace::TraceFormatEntry entry = entryOf(format);
    m_markerFormat = entry.markerFormat;
    m_chartTrace->setGridType(static_cast<BaseChartTrace::GridType>(entry.grid));
    m_format = format;
    // The view may be destroyed before a continuation runs; the guarded pointer is then null and
    // the chain stops without touching it.
    QPointer<TraceView> self(this);
    const QFuture<void> memory = details::then(m_dataTrace->requestSetFormat(entry.dataFormat), this,
                                               [self, format]() -> QFuture<void> {
                                                   if (!self)
                                                       return utils::canceledFuture();
                                                   return self->m_memoryController->requestSetFormat(format);
                                               });
    return details::then(memory, this, [self] {
        if (self)
            emit self->formatChanged();
    });
}

void TraceView::updateFunctionFlags()
{
    setFunctionFlag(FunctionFlag::SmoothingApplied, m_dataTrace->smoothingModeEnabled());
    setFunctionFlag(FunctionFlag::GatingApplied, m_dataTrace->gatingModeEnabled());
    // Any delay other than exactly zero counts as applied, negative ones included.
    setFunctionFlag(FunctionFlag::ElectricalDelayApplied, m_dataTrace->electricalDelay() != 0.0);
}

// A gating view exists only while gating is on; otherwise the member is null.
void TraceView::rebuildGatingView()
{
    std::unique_ptr<GatingView> next;
    if (m_dataTrace->gatingModeEnabled())
        next = std::make_unique<GatingView>(m_dataTrace.get(), this);
    // The old view lives until the end of the function, so receivers of gatingViewChanged can let
    // go of it while it still exists.
    std::unique_ptr<GatingView> old = std::exchange(m_gatingView, std::move(next));
    emit gatingViewChanged();
}

// Passes the active memory trace's data to the data trace as the second operand of its math.
// Without an active memory trace a null pointer is passed. The data is shared, so the math can
// keep it even if the memory trace goes.
void TraceView::handMemoryToMath()
{
    std::shared_ptr<const StaticDataSource> memory;
    if (MemoryTraceView* active = m_memoryController->activeTrace())
        memory = active->trace()->sharedSourceData();
    if (auto* measured = dynamic_cast<MeasuringTraceBase*>(m_dataTrace.get()))
        measured->requestSetMathData(std::move(memory));
    else if (auto* stored = dynamic_cast<StaticTrace*>(m_dataTrace.get()))
        stored->requestSetMathData(std::move(memory));
}

QString TraceView::unmeasuredReason() const
{
    const auto* measured = dynamic_cast<const MeasuringTraceBase*>(m_dataTrace.get());
    return measured ? measured->unmeasuredReason() : QString();
}

// Stores the present data as a memory trace, hides the memory traces and then sets the operation.
// The memory comes first so that there is something to calculate with; it reaches the math through
// handMemoryToMath when the active memory trace changes.
void TraceView::dataToMemoryWith(trace::MathOperation operation)
{
    auto* measured = dynamic_cast<MeasuringTraceBase*>(m_dataTrace.get());
    // A memory of placeholders would be taken for a measurement later.
    if (!measured || !m_showsData)
        return;
    m_memoryController->addMemoryTrace();
    m_memoryController->setMemoryVisible(false);
    measured->requestSetMathOperation(operation);
}

void TraceView::normalize()
{
    dataToMemoryWith(trace::MathOperation::Division);
}

void TraceView::subtract()
{
    dataToMemoryWith(trace::MathOperation::Substraction);
}

void TraceView::setFrequencies(utils::Association<const vna::IFrequencyPoints> frequencies)
{
    // Copied first and moved afterwards: the other way round the member would get an emptied
    // value.
    m_frequencies = frequencies;
    m_memoryController->setFrequencies(std::move(frequencies));
}

bool TraceView::isPolar() const
{
    return domain()->isRound();
}

// Searches the real parts of the output data and skips NaN and infinities, so the values 3, NaN
// and -2 give -2 to 3. On false the two results hold plus and minus infinity and must not be used.
bool TraceView::finiteRange(double& minimum, double& maximum) const
{
    minimum = std::numeric_limits<double>::infinity();
    maximum = -std::numeric_limits<double>::infinity();
    bool any = false;
    // Placeholders are no values to scale to.
    if (!m_showsData)
        return false;
    for (const std::complex<double>& value : m_dataTrace->output()->data()) {
        const double re = value.real();
        if (!std::isfinite(re))
            continue;
        any = true;
        minimum = std::min(minimum, re);
        maximum = std::max(maximum, re);
    }
    return any;
}

// One transaction covers both parts. The scale step is set first because autoReferenceSteps rounds
// to it and counts in it.
void TraceView::autoscale()
{
    Transaction transaction(undoManager(), tr("Autoscale"));
    autoscaleSteps();
    autoReferenceSteps();
}

void TraceView::autoReference()
{
    Transaction transaction(undoManager(), tr("AutoReference"));
    // The steps are kept apart from this method so that autoscale can run them inside its own
    // transaction.
    autoReferenceSteps();
}

void TraceView::autoscaleSteps()
{
    double minimum = 0.0;
    double maximum = 0.0;
    if (!finiteRange(minimum, maximum))
        return; // also for a round chart: without values the radius stays as it is
    if (isPolar()) {
        // The radius is the smallest listed value that holds the largest magnitude: a range of
        // -1.1 to 0.4 has the magnitude 1.1 and gets 1.2. Anything above 10 stays at 10.
        const double largest = std::max(std::abs(minimum), std::abs(maximum));
        double radius = 10.0;
        for (double candidate : {1.0, 1.2, 2.0, 5.0, 10.0}) {
            if (candidate >= largest) {
                radius = candidate;
                break;
            }
        }
        scale()->setStep(radius);
        return;
    }
    // The span is widened to a round value and shared among the divisions: a span of 50 over 10
    // divisions gives a step of 5.
    const double span = vna::autoscale::details::calculateNiceSpan(maximum - minimum);
    scale()->setStep(span / static_cast<double>(scale()->divisions()));
}

void TraceView::autoReferenceSteps()
{
    double minimum = 0.0;
    double maximum = 0.0;
    if (!finiteRange(minimum, maximum))
        return;
    const double centre = (minimum + maximum) * 0.5;
    const double step = scale()->step();
    const int half = scale()->divisions() / 2;
    const int position = scale()->position();
    // Puts the rounded centre of the data on the middle division, wherever the reference line is.
    // With a centre rounded to -30, step 10, 10 divisions and the reference at position 8, the
    // reference becomes -30 - (5 - 8) * 10 = 0, so position 5 lies three steps lower, at -30.
    scale()->setReference(utils::roundBy(centre, step) - (half - position) * step);
}

// Each chart trace has its own domain, so the memory traces have to be shifted by the same offset
// to keep their place relative to the data.
void TraceView::shiftYRange(double offset)
{
    domain()->shiftYRange(offset);
    for (MemoryTraceView* memory : *m_memoryController->traces())
        memory->chartTrace()->domain()->shiftYRange(offset);
    // The failure points are drawn on the trace: they move with it.
    if (FailurePointsTrace* failures = failureChartTraceOf(this))
        failures->domain()->shiftYRange(offset);
}

// Raw volts are reported as plain numbers; every other unit passes unchanged.
units::UnitType TraceView::dataUnitType() const
{
    const units::UnitType type = m_dataTrace->output()->unitType();
    return type == units::UnitType::RawVolt ? units::UnitType::Plain : type;
}

// Without an abscissa the unit is plain.
units::UnitType TraceView::abscissaUnitType() const
{
    const auto& abscissa = m_dataTrace->output()->abscissa();
    return abscissa ? abscissa->unitType() : units::UnitType::Plain;
}

// Takes ownership of the new trace; a null one is ignored and the present trace stays. Gating
// view, chart, memory traces, markers and marker format are each moved to the new trace before the
// old one is destroyed.
void TraceView::setDataTrace(std::unique_ptr<ITrace> trace)
{
    if (!trace || trace.get() == m_dataTrace.get())
        return;
    // The old trace's signals are cut first, or they would still drive the view during and after
    // the exchange.
    for (const auto& connection : std::as_const(m_traceConnections))
        disconnect(connection);
    m_traceConnections.clear();
    std::unique_ptr<ITrace> old = std::exchange(m_dataTrace, std::move(trace));
    setupTrace();
    // Called directly, because the gating signal reports only later changes and the present gating
    // view belongs to the old trace.
    rebuildGatingView();
    m_chartTrace->setInput(m_dataTrace->output());
    m_memoryController->setParentTrace(m_dataTrace.get());
    m_markers->setInput(m_dataTrace->output());
    m_markerFormatCache.setImpedances(m_dataTrace->impedances());
    m_markerFormatCache.setDataOutput(m_dataTrace->output());
    updateMarkerFormat();
    emit dataTraceChanged();
    emit dataUnitTypeChanged();
    // Only now does nothing set up here refer to the old trace, and the receivers of the signals
    // above have had the chance to leave it.
    old.reset();
}

void TraceView::applyVisibility()
{
    m_chartTrace->setVisible(m_visible && m_dataVisible);
    // Hiding the view hides every memory trace, but showing it brings them back only if memory is
    // set visible. With m_visible true and memoryVisible false the call is skipped and they stay
    // hidden.
    if (!m_visible || m_memoryController->memoryVisible())
        m_memoryController->setVisibleForAllTraces(m_visible);
    m_memoryController->setParentVisible(m_visible);
}

void TraceView::setVisible(bool visible)
{
    if (visible == m_visible)
        return;
    m_visible = visible;
    // The chart and the memory traces aren't touched here: applyVisibility is connected to this
    // signal and does that.
    emit visibleChanged();
}

void TraceView::setDataVisible(bool visible)
{
    if (visible == m_dataVisible)
        return;
    m_dataVisible = visible;
    emit dataVisibleChanged();
}

void TraceView::setMaximizationHidden(bool hidden)
{
    if (hidden == m_maximizationHidden)
        return;
    m_maximizationHidden = hidden;
    emit maximizationHiddenChanged();
}

void TraceView::setId(int id)
{
    if (id == m_id)
        return;
    m_id = id;
    emit idChanged(id);
}

// Emits only when the bit really changes, so updateFunctionFlags can set all its flags each time
// without sending needless signals.
void TraceView::setFunctionFlag(FunctionFlag flag, bool on)
{
    if (m_functionFlags.testFlag(flag) == on)
        return;
    m_functionFlags.setFlag(flag, on);
    emit functionFlagsChanged();
}

void TraceView::setAppliedTermCorrector(const QString& text)
{
    if (text == m_appliedTermCorrector)
        return;
    m_appliedTermCorrector = text;
    emit appliedTermCorrectorChanged();
}

void TraceView::setAppliedPowerCorrectionLabel(const QString& text)
{
    if (text == m_appliedPowerCorrectionLabel)
        return;
    m_appliedPowerCorrectionLabel = text;
    emit appliedPowerCorrectionLabelChanged();
}

void TraceView::setAppliedReceiverCorrectionLabel(const QString& text)
{
    if (text == m_appliedReceiverCorrectionLabel)
        return;
    m_appliedReceiverCorrectionLabel = text;
    emit appliedReceiverCorrectionLabelChanged();
}

// Connects the data trace to a storage and the palette to a colour provider. Stored and measuring
// traces take the storage by different calls; for a trace of neither kind nothing changes, the
// palette included.
void TraceView::subscribe(dud::not_null<IDataStorage<MeasureParameter>*> storage,
                          dud::not_null<ColorProvider*> provider)
{
    if (auto* stored = dynamic_cast<StaticTrace*>(m_dataTrace.get())) {
        stored->setDataStorage(storage.get());
        m_palette->setColorProvider(provider.get());
        return;
    }
    auto* measured = dynamic_cast<MeasuringTraceBase*>(m_dataTrace.get());
    if (!measured)
        return;
    measured->initStorage(storage);
    m_palette->setColorProvider(provider.get());
}

// The counterpart of subscribe, with the same cases: the storage is let go of first, then the
// colour provider.
void TraceView::unsubscribe()
{
    if (auto* stored = dynamic_cast<StaticTrace*>(m_dataTrace.get())) {
        stored->setDataStorage(nullptr);
        m_palette->releaseColorProvider();
        return;
    }
    auto* measured = dynamic_cast<MeasuringTraceBase*>(m_dataTrace.get());
    if (!measured)
        return;
    measured->deinitStorage();
    m_palette->releaseColorProvider();
}

// Keys and groups here have to match those in recall. Each beginGroup needs its endGroup, or the
// keys that follow would land inside the wrong group.
void TraceView::save(QSettings& settings, const QDir& dir) const
{
    settings.setValue("color", m_palette->colorIndex());
    settings.setValue("format", static_cast<int>(m_format));
    m_chartTrace->scale()->save(settings);
    // The path repeats the directory's own name as a base name: for a directory /data/ch1 it is
    // /data/ch1/ch1.
    m_dataTrace->save(settings, dir.absoluteFilePath(dir.dirName()));
    m_markers->save(settings);
    // Tests and marker math are optional; a view without them writes nothing for them.
    if (const TraceTests* tests = traceTestsOf(this)) {
        settings.beginGroup("trace_tests");
        tests->save(settings);
        settings.endGroup();
    }
    if (const TraceViewMarkerMath* math = TraceViewMarkerMath::of(this))
        math->save(settings);
    settings.beginGroup("memory_traces");
    QDir memoryDir(dir);
    m_memoryController->save(settings, memoryDir);
    settings.endGroup();
    settings.beginGroup("view_properties");
    m_viewProperties->save(settings);
    settings.endGroup();
    settings.setValue("trace_visible", m_visible);
    settings.setValue("trace_data_visible", m_dataVisible);
    settings.setValue("id", m_id);
    settings.setValue("trace_name", name());
}

// Reads what save wrote. Missing or unusable values fall back to a default or leave the view as it
// is, so incomplete settings still give a usable view.
void TraceView::recall(QSettings& settings, const QDir& dir)
{
    bool ok = false;
    const int color = settings.value("color", 0).toInt(&ok);
    // An index outside the palette keeps the least-used colour the view already took.
    if (ok && color >= 0 && color < ColorProvider::paletteSize)
        m_palette->setColorIndex(color);
    m_dataTrace->recall(settings);
    // Markers already present are removed first, so that they don't mix with the recalled ones.
    m_markers->removeAllMarkers();
    m_markers->recall(settings);

    const int stored = settings.value("format", 0).toInt(&ok);
    const auto format = static_cast<TraceFormat>(stored);
    // A value outside the table takes the default format, whose scale constraints exist.
    const TraceFormat recalled = ok && trace::traceFormatEntry(format) ? format : TraceFormat::LogMag;
    requestSetFormat(recalled);
    // The slot on formatChanged sets the same constraints, but that signal may come only after the
    // data is converted. The scale is recalled on the next line and needs the limits of the
    // recalled format now.
    scale()->setConstraints(scaleConstraints(recalled));
    scale()->recall(settings);

    if (TraceTests* tests = traceTestsOf(this)) {
        settings.beginGroup("trace_tests");
        tests->recall(settings);
        settings.endGroup();
    }
    if (TraceViewMarkerMath* math = TraceViewMarkerMath::of(this))
        math->recall(settings);
    settings.beginGroup("memory_traces");
    QDir memoryDir(dir);
    m_memoryController->recall(settings, memoryDir);
    settings.endGroup();
    settings.beginGroup("view_properties");
    m_viewProperties->recall(settings);
    settings.endGroup();

    // Settings without these keys give a visible view with visible data.
    setVisible(settings.value("trace_visible", true).toBool());
    setDataVisible(settings.value("trace_data_visible", true).toBool());
    // A missing id reads as -1, and the view then keeps the id it has.
    const int id = settings.value("id", -1).toInt();
    if (id >= 0)
        setId(id);
    // An empty or missing name leaves the present name in place.
    const QString recalledName = settings.value("trace_name").toString();
    if (!recalledName.isEmpty())
        setName(recalledName);
}

} // namespace dud::core

#include <dud/core/traceviews/moc_traceview.cpp>
