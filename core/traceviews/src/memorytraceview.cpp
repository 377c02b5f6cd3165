/*
 * Shows a stored trace beside its parent and keeps the two alike. The constructor feeds the stored
 * trace's output to a chart trace, a value format and a marker collection, then applies the
 * settings of the parent's stages and chart and connects to their change signals. Later changes
 * arrive as request calls on the own trace or as setters on the own chart. The value format stands
 * between the stored values and the formatted ones, and the markers are handed it again after a
 * change of format or frequencies. A process-wide theme query decides how the parent's colour is
 * shaded.
 */
#include <dud/core/markers/markercollection.h>
#include <dud/core/markers/markerformat.h>
#include <dud/core/stages/conversionstage.h>
#include <dud/core/stages/gatingstage.h>
#include <dud/core/stages/phasestages.h>
#include <dud/core/stages/smoothingstage.h>
#include <dud/core/stages/timedomainstage.h>
#include <dud/core/traces/memorytrace.h>
#include <dud/core/traceviews/memorytraceview.h>
#include <dud/core/traces/traceconstants.h>
#include <dud/core/traces/tracedataoutput.h>
#include <netcalc/network/iabscissa.h>

#include <QSettings>

#include <dud/core/traces/continuation.h>

namespace dud::core {

namespace {

// The one slot for the query, shared by isDarkThemeEnabled and setDarkThemeQuery. As a
// function-local static it is built on first use, so it can be set or asked before this unit's
// other statics exist.
std::function<bool()>& darkThemeQuery()
{
    static std::function<bool()> query;
    return query;
}

// Outside the table: a Cartesian grid and no data format.
trace::TraceFormatEntry entryOf(trace::TraceFormat format)
{
    return trace::traceFormatEntry(format).value_or(trace::TraceFormatEntry{
        trace::GridType::Rectangular, trace::MarkerFormat::RealImag, trace::DataFormat::Undefined});
}

} // namespace

// Qt scales the HSV value here: darker(160) divides it by 1.6, so 200 becomes 125, and
// lighter(160) multiplies it by 1.6, so 100 becomes 160. The memory trace keeps the parent's hue
// but stands out from it.
QColor memoryTraceColor(const QColor& parent, bool dark)
{
    return dark ? parent.darker(160) : parent.lighter(160);
}

bool isDarkThemeEnabled()
{
    const std::function<bool()>& query = darkThemeQuery();
    // Until a query is set the slot is empty, and calling an empty std::function throws; the first
    // test avoids that and answers light.
    return query && query();
}

void setDarkThemeQuery(std::function<bool()> query)
{
    darkThemeQuery() = std::move(query);
}

// The initialisers of the markers read m_trace, so it must be declared ahead of them in the class.
// The value format gets its data, impedances and frequencies before its format goes to the
// markers. The parents come last because following them at once applies values to the finished
// trace and chart; an absent parent is simply not followed.
MemoryTraceView::MemoryTraceView(utils::Association<const ITrace> parentTrace,
                                 utils::Association<const ChartTrace> parentChart,
                                 utils::Association<const vna::IFrequencyPoints> frequencies,
                                 std::unique_ptr<StaticTraceBase> trace, objkit::UndoManager* undoManager)
    : Undoable(undoManager), m_trace(std::move(trace)),
      m_chartTrace(std::make_unique<ChartTrace>(nullptr, nullptr)),
      m_markers(std::make_unique<MarkerCollection>(m_trace->output())), m_frequencies(std::move(frequencies))
{
    Q_ASSERT(m_trace);
    m_chartTrace->setInput(m_trace->output());
    m_valueFormat.setDataOutput(m_trace->output());
    m_valueFormat.setImpedances(m_trace->impedances());
    m_valueFormat.setFrequencies(m_frequencies.get());
    m_markers->setMarkerFormat(m_valueFormat.format());
    if (const ITrace* parent = parentTrace.get())
        followParentTrace(*parent);
    if (const ChartTrace* chart = parentChart.get())
        followParentChart(*chart);
}

MemoryTraceView::~MemoryTraceView()
{
    // The markers read the memory trace's output and the cache's format.
    m_markers.reset();
    // The chart trace reads the memory trace's output until it goes.
    m_chartTrace.reset();
    m_trace.reset();
}

MemoryTrace* MemoryTraceView::dataTrace() const
{
    // Compares the exact class, not the inheritance: another kind of StaticTraceBase, or a class
    // derived from MemoryTrace, gives null. The static cast below relies on this test.
    if (m_trace && m_trace->metaObject() == &MemoryTrace::staticMetaObject)
        return static_cast<MemoryTrace*>(m_trace.get());
    return nullptr;
}

IDataOutput* MemoryTraceView::output() const
{
    return m_trace->output();
}

// Impedances are copied once and have no connection behind them, unlike the stage values, which
// stay bound to the parent.
void MemoryTraceView::followParentTrace(const ITrace& parent)
{
    const TraceImpedances* parentImpedances = parent.impedances();
    if (TraceImpedances* own = m_trace->impedances(); own && parentImpedances) {
        own->setActiveImpedance(parentImpedances->activeImpedance());
        own->setTestImpedance(parentImpedances->testImpedance());
    }
    const QList<dud::id>& own = m_trace->supportedStages();
    // Stages are matched by id, and those that only one of the two traces supports are passed
    // over. A supported stage may still have no object, hence the null test on stageByType.
    for (const dud::id& stageId : parent.supportedStages()) {
        if (!own.contains(stageId))
            continue;
        if (const TraceStage* stage = parent.stageByType(stageId))
            followParentStage(*stage);
    }
}

// Each binding applies the parent stage's value now and again whenever that stage announces a
// change; the memory trace's own requests reprocess it.
void MemoryTraceView::followParentStage(const TraceStage& stage)
{
    StaticTraceBase* trace = m_trace.get();
    // The first call takes over the current value, since no signal comes for a value that was set
    // earlier. With this view as the context object, Qt drops the connection when either the
    // sender or the view is destroyed, so the raw sender pointer in the lambda is not used after
    // the sender.
    const auto bind = [this](const auto* sender, auto signal, auto apply) {
        apply();
        connect(sender, signal, this, apply);
    };

    // The stage's concrete class picks the branch, as each one has its own signals and getters. A
    // stage of none of these classes falls through and binds nothing.
    if (const auto* offset = dynamic_cast<const TraceDataPhaseOffsetStage*>(&stage)) {
        using S = TraceDataPhaseOffsetStage;
        bind(offset, &S::phaseOffsetChanged,
             [trace, offset] { trace->requestSetPhaseOffset(offset->phaseOffset()); });
    } else if (const auto* delay = dynamic_cast<const TraceDataElectricalDelayStage*>(&stage)) {
        using S = TraceDataElectricalDelayStage;
        // The five delay settings have separate signals, so a change of one sends only its own
        // request. At construction they are applied in the order written here.
        bind(delay, &S::electricalDelayChanged,
             [trace, delay] { trace->requestSetElectricalDelay(delay->electricalDelay()); });
        bind(delay, &S::electricalDelayDistanceChanged,
             [trace, delay] { trace->requestSetElectricalDelayDistance(delay->electricalDelayDistance()); });
        bind(delay, &S::electricalDelayMediaChanged,
             [trace, delay] { trace->requestSetElectricalDelayMedia(delay->electricalDelayMedia()); });
        bind(delay, &S::electricalDelayVelocityFactorChanged, [trace, delay] {
            trace->requestSetElectricalDelayVelocityFactor(delay->electricalDelayVelocityFactor());
        });
        bind(delay, &S::electricalDelayWGCutoffChanged,
             [trace, delay] { trace->requestSetElectricalDelayWGCutoff(delay->electricalDelayWGCutoff()); });
    } else if (const auto* gating = dynamic_cast<const TraceDataGatingStage*>(&stage)) {
        using S = TraceDataGatingStage;
        // Unit, reflection type and the DC settings go through the same requests as in the time
        // domain branch below. With both parent stages present, the memory trace has one such
        // setting fed from two senders.
        bind(gating, &S::unitChanged, [trace, gating] { trace->requestSetTimeDomainUnit(gating->unit()); });
        bind(gating, &S::reflectionTypeChanged,
             [trace, gating] { trace->requestSetReflectionType(gating->reflectionType()); });
        bind(gating, &S::isDutLowpassChanged,
             [trace, gating] { trace->requestSetIsDutLowpass(gating->isDutLowpass()); });
        bind(gating, &S::DCEnabledChanged,
             [trace, gating] { trace->requestSetDCEnabled(gating->DCEnabled()); });
        bind(gating, &S::DCManualValueChanged,
             [trace, gating] { trace->requestSetDCManualValue(gating->DCManualValue()); });
        bind(gating, &S::gatingModeEnabledChanged,
             [trace, gating] { trace->requestSetGatingModeEnabled(gating->gatingModeEnabled()); });
        bind(gating, &S::startChanged, [trace, gating] { trace->requestSetGatingStart(gating->start()); });
        bind(gating, &S::stopChanged, [trace, gating] { trace->requestSetGatingStop(gating->stop()); });
        bind(gating, &S::centerChanged, [trace, gating] { trace->requestSetGatingCenter(gating->center()); });
        bind(gating, &S::spanChanged, [trace, gating] { trace->requestSetGatingSpan(gating->span()); });
        bind(gating, &S::typeChanged, [trace, gating] { trace->requestSetGatingType(gating->type()); });
        bind(gating, &S::shapeChanged, [trace, gating] { trace->requestSetGatingShape(gating->shape()); });
    } else if (const auto* timeDomain = dynamic_cast<const TraceDataTimeDomainTransformationStage*>(&stage)) {
        // The window type and shape stay the memory trace's own.
        using S = TraceDataTimeDomainTransformationStage;
        bind(timeDomain, &S::unitChanged,
             [trace, timeDomain] { trace->requestSetTimeDomainUnit(timeDomain->unit()); });
        bind(timeDomain, &S::reflectionTypeChanged,
             [trace, timeDomain] { trace->requestSetReflectionType(timeDomain->reflectionType()); });
        bind(timeDomain, &S::timeDomainModeEnabledChanged, [trace, timeDomain] {
            trace->requestSetTimeDomainModeEnabled(timeDomain->timeDomainModeEnabled());
        });
        bind(timeDomain, &S::startChanged,
             [trace, timeDomain] { trace->requestSetTimeDomainStart(timeDomain->start()); });
        bind(timeDomain, &S::stopChanged,
             [trace, timeDomain] { trace->requestSetTimeDomainStop(timeDomain->stop()); });
        bind(timeDomain, &S::centerChanged,
             [trace, timeDomain] { trace->requestSetTimeDomainCenter(timeDomain->center()); });
        bind(timeDomain, &S::spanChanged,
             [trace, timeDomain] { trace->requestSetTimeDomainSpan(timeDomain->span()); });
        bind(timeDomain, &S::impulseWidthChanged,
             [trace, timeDomain] { trace->requestSetTimeDomainImpulseWidth(timeDomain->impulseWidth()); });
        bind(timeDomain, &S::kaiserBetaChanged,
             [trace, timeDomain] { trace->requestSetTimeDomainKaiserBeta(timeDomain->kaiserBeta()); });
        bind(timeDomain, &S::DCEnabledChanged,
             [trace, timeDomain] { trace->requestSetDCEnabled(timeDomain->DCEnabled()); });
        bind(timeDomain, &S::DCManualValueChanged,
             [trace, timeDomain] { trace->requestSetDCManualValue(timeDomain->DCManualValue()); });
    } else if (const auto* conversion = dynamic_cast<const ConversionStage*>(&stage)) {
        // The conversion requests are called on MemoryTrace, not on the common base. For another
        // kind of stored trace the parent's conversion is not followed.
        MemoryTrace* memory = dataTrace();
        if (!memory)
            return;
        bind(conversion, &ConversionStage::typeChanged,
             [memory, conversion] { memory->requestSetConversionType(conversion->type()); });
        bind(conversion, &ConversionStage::isEnabledChanged,
             [memory, conversion] { memory->requestSetIsConversionEnabled(conversion->isEnabled()); });
    } else if (const auto* smoothing = dynamic_cast<const TraceDataSmoothingStage*>(&stage)) {
        using S = TraceDataSmoothingStage;
        bind(smoothing, &S::smoothingModeEnabledChanged, [trace, smoothing] {
            trace->requestSetSmoothingModeEnabled(smoothing->smoothingModeEnabled());
        });
        bind(smoothing, &S::smoothingApertureChanged,
             [trace, smoothing] { trace->requestSetSmoothingAperture(smoothing->smoothingAperture()); });
    }
}

void MemoryTraceView::followParentChart(const ChartTrace& parent)
{
    ChartTrace* own = m_chartTrace.get();
    // Same pattern as for the stages: apply now, then on each signal, with the view as context.
    const auto bind = [this](const auto* sender, auto signal, auto apply) {
        apply();
        connect(sender, signal, this, apply);
    };
    // The shade is derived afresh from the parent's colour, and the theme is asked at that moment.
    // A theme change by itself does not run this; the next colour change of the parent does.
    bind(&parent, &Charts::AbstractTrace::colorChanged,
         [own, &parent] { own->setColor(memoryTraceColor(parent.color(), isDarkThemeEnabled())); });
    // Puts the memory trace just under its parent: a parent at z 3 gives 2.9, still above a trace
    // at z 2.
    bind(&parent, &Charts::AbstractTrace::zChanged, [own, &parent] { own->setZ(parent.z() - 0.1); });

    // Both domain pointers are fetched once and captured by the lambdas, so the two charts must
    // keep their domain objects for as long as the connections last.
    const Charts::TraceDomain* domain = parent.domain();
    Charts::TraceDomain* ownDomain = own->domain();
    bind(domain, &Charts::TraceDomain::formatChanged,
         [ownDomain, domain] { ownDomain->setFormat(domain->format()); });
    bind(domain, &Charts::TraceDomain::xRangeChanged,
         [ownDomain, domain] { ownDomain->setRangeX(domain->xRange()); });
    bind(domain, &Charts::TraceDomain::yRangeChanged,
         [ownDomain, domain] { ownDomain->setRangeY(domain->yRange()); });

    // The cast is needed to reach scale() through a const chart; the result is held as pointer to
    // const and only read.
    const TraceScale* scale = const_cast<ChartTrace&>(parent).scale();
    TraceScale* ownScale = own->scale();
    bind(scale, &TraceScale::constraintsChanged,
         [ownScale, scale] { ownScale->setConstraints(scale->constraints()); });
    bind(scale, &TraceScale::stepChanged, [ownScale, scale] { ownScale->setStep(scale->step()); });
    bind(scale, &TraceScale::referenceChanged,
         [ownScale, scale] { ownScale->setReference(scale->reference()); });
    bind(scale, &TraceScale::positionChanged,
         [ownScale, scale] { ownScale->setPosition(scale->position()); });
}

// One trace format splits into three parts: a marker format for the values, a grid for the chart
// and a data format for the processing. The returned future covers the last of these; the other
// two are in place when the call returns. A trace without a format stage changes nothing and gets
// a finished future.
QFuture<void> MemoryTraceView::requestSetFormat(const trace::TraceFormat& format)
{
    if (!m_trace->supportedStages().contains(constants::format()))
        return utils::readyFuture();
    const trace::TraceFormatEntry entry = entryOf(format);
    m_valueFormat.setTraceFormat(entry.markerFormat);
    // The markers use the pointer they were given, so they need the new one after the value format
    // has changed.
    m_markers->setMarkerFormat(m_valueFormat.format());
    // The cast relies on both grid enums numbering their kinds alike.
    m_chartTrace->setGridType(static_cast<BaseChartTrace::GridType>(entry.grid));
    return m_trace->requestSetFormat(entry.dataFormat);
}

// Without a value format the raw output is returned, and setFormattedData mirrors this by storing
// the values as they come.
QList<std::complex<double>> MemoryTraceView::formattedData()
{
    if (const IMarkerFormat* valueFormat = m_valueFormat.format())
        return valueFormat->formattedData();
    return m_trace->output()->data();
}

// The reverse of formattedData: values are taken back through the current format before they
// replace the output.
bool MemoryTraceView::setFormattedData(const QList<std::complex<double>>& values)
{
    // There must be exactly one value per point. With 201 points a list of 200 is refused, and so
    // is any list while there is no abscissa; the stored data then stays as it was.
    const auto& points = m_trace->output()->abscissa();
    if (!points || values.size() != points->size())
        return false;
    const IMarkerFormat* valueFormat = m_valueFormat.format();
    return m_trace->setOutputData(valueFormat ? valueFormat->unformat(values) : values);
}

void MemoryTraceView::setFrequencies(utils::Association<const vna::IFrequencyPoints> frequencies)
{
    // The new association is stored first, because the value format is given a plain pointer taken
    // from it. The markers are then handed the format again.
    m_frequencies = std::move(frequencies);
    m_valueFormat.setFrequencies(m_frequencies.get());
    m_markers->setMarkerFormat(m_valueFormat.format());
}

// Only the stored trace is written and read back. The chart's look and scale follow the parent and
// are not saved here.
void MemoryTraceView::save(QSettings& settings, const QString& dataFilePath)
{
    m_trace->save(settings, dataFilePath);
}

void MemoryTraceView::recall(QSettings& settings)
{
    m_trace->recall(settings);
}

} // namespace dud::core

#include <dud/core/traceviews/moc_memorytraceview.cpp>
