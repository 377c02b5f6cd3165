/*
 * Defines the concrete trace kinds on top of the common measuring traces. The scattering trace
 * adds a conversion stage to its pipeline and reflects it in its name, while receiver and power
 * traces mainly differ in how they are named. The math trace feeds two measured parameters into
 * one function and manages their storage, subscriptions and ports itself. There both sources have
 * to change together, and the pipeline is taken down before their storage is replaced or dropped.
 */
#include <dud/core/traces/tracekinds.h>
#include <dud/core/collections/statictables.h>

#include <dud/core/stages/conversionstage.h>
#include <dud/core/stages/gatingstage.h>
#include <dud/core/stages/measurementformats.h>
#include <dud/core/stages/memorymathstage.h>
#include <dud/core/stages/phasestages.h>
#include <dud/core/stages/smoothingstage.h>
#include <dud/core/stages/timedomainstage.h>
#include <dud/core/stages/traceformatstage.h>
#include <dud/core/stages/traceholdstage.h>
#include <dud/core/traces/traceconstants.h>
#include <dud/utils/futures.h>

#include <QList>
#include <QSettings>

namespace dud::core {

ScatteringTrace::ScatteringTrace(const vna::ScanPorts& ports,
                                 utils::Association<const CableCorrectionSettings> cable)
    : BaseMeasureParameterTrace(MeasureParameter(constants::scattering(), ports),
                                constants::scatteringTrace(), std::move(cable)),
      m_conversion(std::make_shared<ConversionStage>(impedances()))
{
    enterStage(constants::conversion(), m_conversion);
    // A changed conversion asks for a restart from its own stage, not from the start of the
    // pipeline.
    connect(m_conversion.get(), &ConversionStage::requestRecalculate, this,
            [this] { requestRestartFromStage(m_conversion.get()); });
    connect(m_conversion.get(), &ConversionStage::typeChanged, this, &ScatteringTrace::conversionTypeChanged);
    connect(m_conversion.get(), &ConversionStage::isEnabledChanged, this,
            &ScatteringTrace::conversionEnabledChanged);
    // The name depends on both the conversion type and its enabled state, so either change
    // rebuilds it.
    const auto rename = [this] { setTraceConfigurationDisplayingName(constructMeasureParameterDisplayName()); };
    connect(this, &ScatteringTrace::conversionTypeChanged, this, rename);
    connect(this, &ScatteringTrace::conversionEnabledChanged, this, rename);
}

// Returns the plain base name while conversion is off; otherwise the suffix for the current type
// is put into the shared name pattern.
QString ScatteringTrace::constructMeasureParameterDisplayName() const
{
    const QString name = BaseMeasureParameterTrace::constructMeasureParameterDisplayName();
    if (!m_conversion || !m_conversion->isEnabled())
        return name;
    using Type = trace::SParameterConversionTypes;
    static const QList<std::pair<Type, QString>> suffixes{
        {Type::ReflectionMeasurementImpedance, tr("Zr")},
        {Type::ReflectionMeasurementAdmittance, tr("Yr")},
        {Type::TransmissionMeasurementImpedance, tr("Zt")},
        {Type::TransmissionMeasurementAdmittance, tr("Yt")},
        {Type::InverseParameter, tr("1/S")},
        {Type::TransmissionShuntMeasurementAdmittance, tr("Ytsh")},
        {Type::TransmissionShuntMeasurementImpedance, tr("Ztsh")},
        {Type::ParameterComplexConjugate, tr("Conj")},
    };
    // A type without an entry leaves the suffix empty, but the pattern is still appended.
    QString suffix;
    for (const auto& [type, text] : suffixes)
        if (type == m_conversion->type())
            suffix = text;
    return name + tables::defaultNames().conversionSuffix.arg(suffix);
}

ScatteringTrace::~ScatteringTrace() = default;

trace::SParameterConversionTypes ScatteringTrace::conversionType() const
{
    return m_conversion->type();
}

bool ScatteringTrace::isConversionEnabled() const
{
    return m_conversion->isEnabled();
}

QFuture<void> ScatteringTrace::requestSetConversionType(trace::SParameterConversionTypes type)
{
    // The stage's own request and the stage itself go to the common helper, which ties the restart
    // to the request.
    return requestThenRestartFrom(m_conversion->requestSetType(type), m_conversion.get());
}

QFuture<void> ScatteringTrace::requestSetIsConversionEnabled(bool enabled)
{
    return requestThenRestartFrom(m_conversion->requestSetEnabled(enabled), m_conversion.get());
}

const TraceType& ScatteringTrace::traceType() const
{
    return constants::scatteringTrace();
}

const QList<dud::id>& ScatteringTrace::supportedStages() const
{
    // The same stages in the same order as the chain built in setupStagesData(); a stage added to
    // one belongs in the other as well.
    static const QList<dud::id> stages{constants::dataCollector(), constants::memoryTraceMath(),
                                       constants::phaseOffset(),   constants::electricalDelay(),
                                       constants::gating(),        constants::timeDomain(),
                                       constants::conversion(),    constants::format(),
                                       constants::smoothing(),     constants::traceHold()};
    return stages;
}

void ScatteringTrace::setupStagesData()
{
    // Conversion takes the output of the time domain stage and feeds the format stage, so it works
    // on values that have not been formatted yet.
    chainStages(pipeline(),
                {dataCollector(), mathStage(), phaseOffsetStage(), electricalDelayStage(), gatingStage(),
                 timeDomainStage(), m_conversion, formatStage(), smoothingStage(), holdStage()});
    setupDataStage();
    setupStagesInputData();
}

ReceiverTrace::ReceiverTrace(const TraceType& type, const MeasureParameter& parameter,
                             utils::Association<const CableCorrectionSettings> cable)
    : BaseMeasureParameterTrace(parameter, type, std::move(cable)), m_type(type)
{}

QString ReceiverTrace::constructMeasureParameterDisplayName() const
{
    const vna::ScanPorts pair = ports();
    // Ports count from zero inside and from one on screen: test port 0 and active port 1 give the
    // trace name followed by "1(2)".
    return QStringLiteral("%1%2(%3)").arg(m_type.traceName()).arg(pair.testPort + 1).arg(pair.activePort + 1);
}

PowerTrace::PowerTrace(const MeasureParameter& parameter,
                       utils::Association<const CableCorrectionSettings> cable)
    : BaseMeasureParameterTrace(parameter, constants::powerTrace(), std::move(cable))
{}

const TraceType& PowerTrace::traceType() const
{
    return constants::powerTrace();
}

QString PowerTrace::constructMeasureParameterDisplayName() const
{
    // Only the active port appears in the name, again counted from one.
    return QStringLiteral("%1%2").arg(traceType().traceName()).arg(ports().activePort + 1);
}

ReflectionTermTrace::ReflectionTermTrace(const TraceType& type, const MeasureParameter& parameter,
                                         utils::Association<const CableCorrectionSettings> cable)
    : BaseMeasureParameterTrace(parameter, type, std::move(cable)), m_type(type)
{}

TransmissionTermTrace::TransmissionTermTrace(const TraceType& type, const MeasureParameter& parameter,
                                             utils::Association<const CableCorrectionSettings> cable)
    : BaseMeasureParameterTrace(parameter, type, std::move(cable)), m_type(type)
{}

// The function moves into the source stage, while the trace owns the two data sources that the
// stage reads through plain pointers.
ReflectionTermMathTrace::ReflectionTermMathTrace(const MeasureParameter& first,
                                                 const MeasureParameter& second, Function function,
                                                 const TraceType& type,
                                                 utils::Association<const CableCorrectionSettings> cable)
    : MeasuringTraceBase(std::make_shared<MathTraceSourceDataStage>(std::move(function)),
                         MeasurementFormatFactory::create(type), std::move(cable)),
      m_type(type), m_first(std::make_unique<MeasureParameterDataSource>(first)),
      m_second(std::make_unique<MeasureParameterDataSource>(second))
{}

ReflectionTermMathTrace::~ReflectionTermMathTrace()
{
    // Must run while both sources exist, since it reaches the storage through them and takes down
    // the pipeline that reads them.
    deinitStorage();
    m_second.reset();
    m_first.reset();
}

vna::ScanPorts ReflectionTermMathTrace::ports() const
{
    // Port changes give both sources the same ports, so the first one answers for the pair.
    return m_first->measureParameter().ports();
}

void ReflectionTermMathTrace::initStorage(dud::not_null<IDataStorage<MeasureParameter>*> storage)
{
    if (m_first->storage() == storage.get() && m_second->storage() == storage.get())
        return;
    // The old storage is left before the pointers are replaced, because unsubscribe() finds it
    // through the sources.
    if (m_first->storage() || m_second->storage()) {
        deinitializePipeline();
        unsubscribe();
    }
    m_first->setStorage(storage.get());
    m_second->setStorage(storage.get());
    watchStorage(storage.get());
    // Needs both storage pointers set; with either one null it would return without subscribing.
    subscribe();
    initializePipeline();
}

// Drops the pointers without unsubscribing, unlike deinitStorage(). A later deinitStorage(), such
// as the one in the destructor, then finds no storage and returns at once.
void ReflectionTermMathTrace::forgetStorage()
{
    deinitializePipeline();
    m_first->setStorage(nullptr);
    m_second->setStorage(nullptr);
}

void ReflectionTermMathTrace::deinitStorage()
{
    if (!m_first->storage() && !m_second->storage())
        return;
    deinitializePipeline();
    // Has to come before the pointers are cleared, or there would be no storage left to
    // unsubscribe from.
    unsubscribe();
    m_first->setStorage(nullptr);
    m_second->setStorage(nullptr);
    watchStorage(nullptr);
}

void ReflectionTermMathTrace::subscribe()
{
    if (!m_first->storage() || !m_second->storage())
        return;
    m_first->storage()->subscribe(m_first->measureParameter(), this);
    m_second->storage()->subscribe(m_second->measureParameter(), this);
    // The ports may have changed since the last subscription, so the name is built again here.
    setTraceConfigurationDisplayingName(constructMeasureParameterDisplayName());
}

// Each source is checked on its own. As both normally share one storage, that storage gets the
// same request twice.
void ReflectionTermMathTrace::unsubscribe()
{
    if (m_first->storage())
        m_first->storage()->unsubscribe(this);
    if (m_second->storage())
        m_second->storage()->unsubscribe(this);
}

// Moves both parameters to the new ports or neither. Each candidate keeps its own measure type,
// and the storage must accept both before anything changes; without a storage the request is
// refused.
QFuture<void> ReflectionTermMathTrace::requestSetPorts(vna::ScanPorts newPorts)
{
    if (newPorts == ports())
        return utils::readyFuture();
    const MeasureParameter firstCandidate(m_first->measureParameter().measureType(), newPorts);
    const MeasureParameter secondCandidate(m_second->measureParameter().measureType(), newPorts);
    const bool accepted = m_first->storage() && m_second->storage() &&
                          m_first->storage()->canSubscribe(firstCandidate, this) &&
                          m_second->storage()->canSubscribe(secondCandidate, this);
    if (!accepted) {
        // The ports are unchanged here; the signal makes a control that already shows the refused
        // value read the real one again.
        emit portsChanged();
        return utils::readyFuture();
    }
    // The old subscriptions end before the parameters change, and the new ones start after, since
    // subscribe() reads the parameters from the sources.
    return changePorts([this, firstCandidate, secondCandidate] {
        unsubscribe();
        m_first->setMeasureParameter(firstCandidate);
        m_second->setMeasureParameter(secondCandidate);
        subscribe();
    });
}

void ReflectionTermMathTrace::setupDataStage()
{
    // The stage gets plain pointers, so the sources must stay alive as long as the pipeline uses
    // them.
    if (auto* source = dynamic_cast<MathTraceSourceDataStage*>(dataStage()))
        source->requestSetSourcesData(m_first.get(), m_second.get());
}

std::shared_ptr<vna::IAbscissa> ReflectionTermMathTrace::dataAbscissa() const
{
    // The abscissa and the full segment come from the first source alone.
    return m_first->abscissa();
}

utils::Segment ReflectionTermMathTrace::dataFullSegment() const
{
    return fullSegmentOf(*m_first);
}

void ReflectionTermMathTrace::save(QSettings& settings, const QString&)
{
    settings.beginGroup(QStringLiteral("math_ports"));
    // One port is enough, because recall() uses it as both the test and the active port: a stored
    // 2 becomes {2, 2}, and a missing key {0, 0}.
    settings.setValue(QStringLiteral("port"), ports().activePort);
    settings.endGroup();
    settings.beginGroup(QStringLiteral("stages"));
    saveStagesSettings(settings);
    settings.endGroup();
}

void ReflectionTermMathTrace::recall(QSettings& settings)
{
    settings.beginGroup(QStringLiteral("math_ports"));
    const int port = settings.value(QStringLiteral("port"), 0).toInt();
    settings.endGroup();
    requestSetPorts({port, port});
    settings.beginGroup(QStringLiteral("stages"));
    recallStagesSettings(settings);
    settings.endGroup();
    // Comes last, so that processing starts over with the recalled port and stage settings.
    requestRestartProcessing();
}

} // namespace dud::core

#include <dud/core/traces/moc_tracekinds.cpp>
