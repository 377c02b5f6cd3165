/*
 * Keeps the correction labels and function flags of trace views in step with the processing that
 * the channel applies. Signals from the stages, the correction managers and the measurement each
 * refresh one aspect over all views, while a newly added view, or one whose ports or data trace
 * change, is refreshed in full. Each refresh reads the current state again instead of using what
 * the signal carries, so repeating one does no harm. Power traces are kept out of the S-parameter
 * aspects but still take part in the user power and receiver corrections.
 */
#include <dud/core/calibration/correctionmanager.h>
#include <dud/core/calibration/icorrector.h>
#include <dud/core/channels/measureparameter.h>
#include <dud/core/ratio/ratiomeasurement.h>
#include <dud/core/channels/stimuluskeeper.h>
#include <dud/core/powercorrection/powercorrectionmanager.h>
#include <dud/core/powercorrection/receivercorrectionmanager.h>
#include <dud/core/stages/embeddeembedstage.h>
#include <dud/core/stages/portextensionstage.h>
#include <dud/core/stages/zconversionstage.h>
#include <dud/core/traces/measuringtracebase.h>
#include <dud/core/collections/tracetype.h>
#include <dud/core/traceviews/tracecollection.h>
#include <dud/core/traceviews/tracecontroller.h>
#include <dud/core/traces/tracekinds.h>
#include <dud/core/traceviews/tracestatuswatcher.h>
#include <dud/core/traceviews/traceview.h>

#include <QSet>

#include <typeinfo>

namespace dud::core {

namespace {

// Bits 4 and 8 take precedence over bit 2, so a status of 6 gives "!" and not "?". Other bits
// leave the text unmarked.
QString rangeLabel(const QString& text, int status)
{
    if (status & (4 | 8))
        return text + '!';
    if (status & 2)
        return text + '?';
    return text;
}

// The typeid comparison matches the exact class, so a class derived from PowerTrace does not
// count. The null test has to come first, since typeid on a dereferenced null pointer throws.
bool isPowerTrace(const TraceView* view)
{
    const ITrace* trace = view->dataTrace();
    return trace && typeid(*trace) == typeid(PowerTrace);
}

// NaN counts as not 0.
bool nonZero(double value)
{
    return !(value == 0.0);
}

// The user power correction of the trace's source port (its range against the abscissa) and the
// user receiver correction of a receiver trace's port, as labels and flags of the view; both only
// while the channel's user correction is on.
void refreshUserCorrections(const RatioMeasurement* measurement, TraceView* view)
{
    const auto* measured = dynamic_cast<const MeasuringTraceBase*>(view->dataTrace());
    // Both labels start empty and are written to the view in the end whatever happens, so a
    // correction that no longer applies clears its old label and flag.
    QString power;
    QString receiver;
    if (measurement && measured && measurement->isUserCorrectionEnabled()) {
        const vna::ScanPorts ports = measured->ports();
        const PowerCorrectionManager* powers = measurement->powerCorrectionManager();
        const auto active = powers ? powers->activeCorrectorForPort(ports.activePort) : std::nullopt;
        // An engaged optional implies that powers is not null, which is why it is used here
        // without another test. The two statuses are ORed into one: a 2 from the range and a 4
        // from the frequency make 6, shown as "PC!".
        if (active && powers->axisFitsStimulus(active->axis)) {
            QList<double> abscissa;
            // Without abscissa values the list stays empty and the range status is still asked
            // for.
            if (const auto& values = measurement->stimulusKeeper()->abscissa()) {
                for (int i = 0; i < values->size(); ++i)
                    abscissa.append(values->at(i));
            }
            // Over a power sweep a record along the level holds at the frequency it was made at: the sweep
            // moved from it lies beyond its range.
            power = powerCorrectionLabel(
                powerCorrectionRangeStatus(active->tables.value(ports.activePort), abscissa) |
                powerCorrectionFrequencyStatus(*active,
                                               powerSweepFrequency(measurement->stimulusKeeper()->currentStimulus())));
        }
        // Only the test and reference receiver traces of a corrected port carry the label.
        const ReceiverCorrectionManager* receivers = measurement->receiverCorrectionManager();
        const auto* raw = dynamic_cast<const BaseMeasureParameterTrace*>(measured);
        const bool test = raw && raw->measureType() == constants::testRawType();
        const bool reference = raw && raw->measureType() == constants::referenceRawType();
        // The port is checked against the manager's count before it is used as an index. Both
        // receiver kinds are looked up by the test port, and the kind only selects which of the
        // two statuses is read.
        if ((test || reference) && receivers && receivers->anyEnabled() && ports.testPort >= 0 &&
            ports.testPort < receivers->portCount()) {
            const ReceiverCorrectionRangeStatusFlags status =
                test ? receivers->rangeStatusT(ports.testPort) : receivers->rangeStatusR(ports.testPort);
            receiver = receiverCorrectionLabel(status.toInt());
        }
    }
    view->setAppliedPowerCorrectionLabel(power);
    // The flag is derived from the label, so the two cannot disagree.
    view->setFunctionFlag(TraceView::FunctionFlag::PowerCorrectionApplied, !power.isEmpty());
    view->setAppliedReceiverCorrectionLabel(receiver);
    view->setFunctionFlag(TraceView::FunctionFlag::ReceiverCorrectionApplied, !receiver.isEmpty());
}

// The calibration corrector in force for an S-parameter trace's ports, while user correction is on.
QString termCorrectorOf(const RatioMeasurement* measurement, const TraceView* view)
{
    const ITrace* trace = view->dataTrace();
    const auto* measured = dynamic_cast<const MeasuringTraceBase*>(trace);
    // A successful cast proves that the trace is not null, so trace->traceType() has to stay after
    // the test of measured.
    if (!measurement || !measured || !measurement->isUserCorrectionEnabled() ||
        trace->traceType() != constants::scatteringTrace() || !measurement->correctionManager())
        return {};
    const ICorrector* corrector = measurement->correctionManager()->activeCorrectorForPorts(measured->ports());
    if (!corrector)
        return {};
    // Marked as the power and receiver corrections are: "?" where the terms are interpolated between
    // calibrated points, "!" where points lie beyond the calibrated range.
    const QString label =
        termCorrectorLabel(static_cast<int>(corrector->type()), static_cast<int>(corrector->ports().size()));
    // An unknown corrector type has an empty label, which must stay empty, or a bare "?" or "!"
    // would appear on the view. For example, type 2 over 3 ports with status 2 gives "F3?".
    return label.isEmpty() ? label : rangeLabel(label, corrector->rangeStatus());
}

} // namespace

QString powerCorrectionLabel(int status)
{
    // Bit 1 has no effect here, unlike in the receiver label: a status of 1 still gives a plain
    // "PC".
    return rangeLabel(QStringLiteral("PC"), status);
}

QString receiverCorrectionLabel(int status)
{
    // Bit 1 suppresses the label even if range bits are set, so 5 gives an empty string while 4
    // gives "RC!". The empty string in turn clears the view's receiver flag.
    return status & 1 ? QString() : rangeLabel(QStringLiteral("RC"), status);
}

// The numbers must match those of the corrector's type enumeration, which the caller casts to int.
// Only type 2 uses the port count: 4 ports give "F4", and 2 ports give the same "F2" as type 1. An
// unknown type gives an empty string, read as no corrector.
QString termCorrectorLabel(int correctorType, int ports)
{
    switch (correctorType) {
    case 0:
        return QStringLiteral("F1");
    case 1:
        return QStringLiteral("F2");
    case 2:
        return QStringLiteral("F%1").arg(ports);
    case 3:
        return QStringLiteral("RS");
    case 4:
        return QStringLiteral("RO");
    case 5:
        return QStringLiteral("RT");
    case 6:
        return QStringLiteral("OP");
    case 7:
        return QStringLiteral("ROS");
    default:
        return {};
    }
}

TraceStatusWatcher::TraceStatusWatcher(RatioMeasurement* measurement, TraceController* controller,
                                       QObject* parent)
    : QObject(parent), m_measurement(measurement), m_controller(controller)
{
    // Without both objects nothing is connected or refreshed, so the refresh methods below are not
    // reached from signals and may use the controller unchecked.
    if (!measurement || !controller)
        return;
    connect(controller, &TraceController::traceAdded, this, [this](TraceView* view) {
        // The watcher is the context object of these connections and the view is their sender, so
        // Qt drops them when either is destroyed and the captured pointers are not used
        // afterwards.
        connect(view, &TraceView::portsChanged, this, [this, view] { refreshTraceProperties(view); });
        connect(view, &TraceView::dataTraceChanged, this, [this, view] { refreshTraceProperties(view); });
        refreshTraceProperties(view);
    });
    // A stage or manager that the measurement does not have is skipped. They are asked for only
    // once, so one that is to be followed must exist before the watcher is built.
    if (ZConversionStage* stage = measurement->zconversionStage()) {
        connect(stage, &ZConversionStage::enabledChanged, this,
                &TraceStatusWatcher::refreshImpedanceConversionForAllTraces);
    }
    if (EmbedDeembedStage* stage = measurement->deembeddingStage()) {
        connect(stage, &EmbedDeembedStage::enabledChanged, this,
                &TraceStatusWatcher::refreshDeembeddingForAllTraces);
        connect(stage, &EmbedDeembedStage::enabledPortChanged, this,
                &TraceStatusWatcher::refreshDeembeddingForAllTraces);
    }
    if (EmbedDeembedStage* stage = measurement->embeddingStage()) {
        connect(stage, &EmbedDeembedStage::enabledChanged, this,
                &TraceStatusWatcher::refreshEmbeddingForAllTraces);
        connect(stage, &EmbedDeembedStage::enabledPortChanged, this,
                &TraceStatusWatcher::refreshEmbeddingForAllTraces);
    }
    if (PortExtensionStage* stage = measurement->portExtensionStage()) {
        // The lambda takes no parameters, which lets it serve signals with differing arguments.
        // Delay and loss values matter as well as the switch, because an enabled stage with all
        // zeros does not count as applied.
        const auto refresh = [this] { refreshPortExtensionForAllTraces(); };
        connect(stage, &PortExtensionStage::enabledChanged, this, refresh);
        connect(stage, &PortExtensionStage::delayChanged, this, refresh);
        connect(stage, &PortExtensionStage::lossCompensationModeChanged, this, refresh);
        connect(stage, &PortExtensionStage::lossAtDcChanged, this, refresh);
        connect(stage, &PortExtensionStage::loss1Changed, this, refresh);
        connect(stage, &PortExtensionStage::loss2Changed, this, refresh);
    }
    // Captures only this, so each connection can hold its own copy after the constructor returns.
    // It wraps a free function, which needs the measurement passed in.
    const auto refreshUserCorrectionsForAllTraces = [this] {
        for (TraceView* view : *m_controller->traces())
            refreshUserCorrections(m_measurement, view);
    };
    // The user correction switch gates the calibration label as well as the power and receiver
    // labels, so it drives both refreshes.
    connect(measurement, &RatioMeasurement::userCorrectionEnabledChanged, this,
            &TraceStatusWatcher::refreshTermCorrectorForAllTraces);
    connect(measurement, &RatioMeasurement::userCorrectionEnabledChanged, this,
            refreshUserCorrectionsForAllTraces);
    if (CorrectionManager* corrections = measurement->correctionManager()) {
        connect(corrections, &CorrectionManager::activeCorrectorsChanged, this,
                &TraceStatusWatcher::refreshTermCorrectorForAllTraces);
    }
    if (PowerCorrectionManager* powers = measurement->powerCorrectionManager()) {
        connect(powers, &PowerCorrectionManager::runtimeStateChanged, this,
                refreshUserCorrectionsForAllTraces);
    }
    if (ReceiverCorrectionManager* receivers = measurement->receiverCorrectionManager()) {
        connect(receivers, &ReceiverCorrectionManager::rangeStatusChanged, this,
                refreshUserCorrectionsForAllTraces);
        connect(receivers, &ReceiverCorrectionManager::globallyEnabledChanged, this,
                refreshUserCorrectionsForAllTraces);
        connect(receivers, &ReceiverCorrectionManager::receiverCorrectorsChanged, this,
                refreshUserCorrectionsForAllTraces);
        connect(receivers, &ReceiverCorrectionManager::receiverCorrectorEnabledChanged, this,
                refreshUserCorrectionsForAllTraces);
    }
    // The signals report only later changes, so the state already in force is applied once to the
    // views that the controller has now.
    refreshTermCorrectorForAllTraces();
    refreshImpedanceConversionForAllTraces();
    refreshDeembeddingForAllTraces();
    refreshEmbeddingForAllTraces();
    refreshPortExtensionForAllTraces();
}

TraceStatusWatcher::~TraceStatusWatcher() = default;

bool TraceStatusWatcher::embeddingApplied() const
{
    const EmbedDeembedStage* stage = m_measurement ? m_measurement->embeddingStage() : nullptr;
    // An enabled stage is not enough: at least one enabled port must also have data. Without a
    // measurement or a stage the answer is false.
    return stage && stage->isEnabled() && stage->hasEnabledPortWithData();
}

bool TraceStatusWatcher::deembeddingApplied() const
{
    const EmbedDeembedStage* stage = m_measurement ? m_measurement->deembeddingStage() : nullptr;
    return stage && stage->isEnabled() && stage->hasEnabledPortWithData();
}

bool TraceStatusWatcher::impedanceConversionApplied() const
{
    const ZConversionStage* stage = m_measurement ? m_measurement->zconversionStage() : nullptr;
    if (!stage || !stage->isEnabled())
        return false;
    // The stage adds the ports it converts to the set. If it adds none, the conversion has no
    // effect and is not reported, even though the stage is enabled.
    QSet<int> ports;
    stage->collectConversionPorts(ports);
    return !ports.isEmpty();
}

// The answer depends on the view's own ports, unlike the checks above, which hold for the whole
// channel. One port with an effective setting is enough, and a trace that is not a measured one
// gets false.
bool TraceStatusWatcher::portExtensionApplied(const TraceView* view) const
{
    const auto* measured = dynamic_cast<const MeasuringTraceBase*>(view->dataTrace());
    const PortExtensionStage* stage = m_measurement ? m_measurement->portExtensionStage() : nullptr;
    if (!measured || !stage || !stage->isEnabled())
        return false;
    const vna::ScanPorts ports = measured->ports();
    for (int port : {ports.testPort, ports.activePort}) {
        // Ports outside the stage's range have no settings to read and are skipped, while the
        // other port can still decide the result.
        if (port < 0 || port >= stage->portsCount())
            continue;
        const int mode = stage->lossCompensationMode(port);
        // The mode decides which losses count, while the delay counts in any mode. Mode 1 uses the
        // DC loss and loss1, mode 2 adds loss2. A port in mode 1 with only loss2 set to 0.5
        // therefore does not count as extended.
        const bool lossy = mode == 1 || mode == 2;
        if (nonZero(stage->delay(port)) || (lossy && nonZero(stage->lossAtDc(port))) ||
            (lossy && nonZero(stage->loss1(port))) || (mode == 2 && nonZero(stage->loss2(port))))
            return true;
    }
    return false;
}

void TraceStatusWatcher::refreshEmbeddingForAllTraces() const
{
    // The state is the same for the whole channel, so it is worked out once before the loop.
    const bool applied = embeddingApplied();
    for (TraceView* view : *m_controller->traces()) {
        if (!isPowerTrace(view))
            view->setFunctionFlag(TraceView::FunctionFlag::EmbeddingApplied, applied);
    }
}

void TraceStatusWatcher::refreshDeembeddingForAllTraces() const
{
    const bool applied = deembeddingApplied();
    for (TraceView* view : *m_controller->traces()) {
        if (!isPowerTrace(view))
            view->setFunctionFlag(TraceView::FunctionFlag::DeembeddingApplied, applied);
    }
}

void TraceStatusWatcher::refreshImpedanceConversionForAllTraces() const
{
    const bool applied = impedanceConversionApplied();
    for (TraceView* view : *m_controller->traces()) {
        if (!isPowerTrace(view))
            view->setFunctionFlag(TraceView::FunctionFlag::Z0ConversionApplied, applied);
    }
}

void TraceStatusWatcher::refreshPortExtensionForAllTraces() const
{
    for (TraceView* view : *m_controller->traces()) {
        // Evaluated for each view, since two traces on different ports can differ while the stage
        // is the same.
        if (!isPowerTrace(view))
            view->setFunctionFlag(TraceView::FunctionFlag::PortExtensionApplied, portExtensionApplied(view));
    }
}

void TraceStatusWatcher::refreshTermCorrectorForAllTraces() const
{
    for (TraceView* view : *m_controller->traces()) {
        // An empty result is written too, which removes the label when the correction is switched
        // off or no corrector covers the ports.
        if (!isPowerTrace(view))
            view->setAppliedTermCorrector(termCorrectorOf(m_measurement, view));
    }
}

// Brings one view fully up to date after it was added or its ports or data trace changed. It must
// cover each aspect that the bulk refreshes handle, or a view added later would lack that aspect
// until the next signal.
void TraceStatusWatcher::refreshTraceProperties(TraceView* view) const
{
    if (!view)
        return;
    // Power traces are cleared here and not skipped as in the loops above: a view whose data trace
    // changes from an S-parameter to a power trace would otherwise keep its old label and flags.
    const bool power = isPowerTrace(view);
    view->setAppliedTermCorrector(power ? QString() : termCorrectorOf(m_measurement, view));
    view->setFunctionFlag(TraceView::FunctionFlag::Z0ConversionApplied,
                          !power && impedanceConversionApplied());
    view->setFunctionFlag(TraceView::FunctionFlag::DeembeddingApplied, !power && deembeddingApplied());
    view->setFunctionFlag(TraceView::FunctionFlag::EmbeddingApplied, !power && embeddingApplied());
    view->setFunctionFlag(TraceView::FunctionFlag::PortExtensionApplied,
                          !power && portExtensionApplied(view));
    // Called for power traces too, as the function decides from the measured trace itself which
    // labels apply.
    refreshUserCorrections(m_measurement, view);
}

} // namespace dud::core

#include <dud/core/traceviews/moc_tracestatuswatcher.cpp>
