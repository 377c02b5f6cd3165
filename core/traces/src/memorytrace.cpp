#include <dud/core/traces/memorytrace.h>

#include "continuation.h"

#include <dud/core/stages/conversionstage.h>
#include <dud/core/stages/gatingstage.h>
#include <dud/core/stages/measurementformats.h>
#include <dud/core/stages/phasestages.h>
#include <dud/core/stages/smoothingstage.h>
#include <dud/core/stages/timedomainstage.h>
#include <dud/core/stages/traceformatstage.h>
#include <dud/core/traces/datasourcerecord.h>
#include <dud/core/traces/traceconstants.h>
#include <dud/core/traces/tracedataoutput.h>

#include <QMetaMethod>
#include <QPointer>
#include <QSettings>

namespace dud::core {

namespace {

const QString testRealKey = QStringLiteral("test_conversion_impedance");
const QString testImagKey = QStringLiteral("test_conversion_impedance_imag");
const QString activeRealKey = QStringLiteral("active_conversion_impedance");
const QString activeImagKey = QStringLiteral("active_conversion_impedance_imag");

} // namespace

// Takes the settings of one stage of the parent whenever that stage announces a change.
class MemoryStageFollower : public QObject
{
    Q_OBJECT

public:
    MemoryStageFollower(MemoryTrace* trace, const TraceStage* parentStage, dud::id stageId,
                        std::function<void(const TraceStage&)> apply)
        : QObject(trace), m_parentStage(parentStage), m_stageId(std::move(stageId)), m_apply(std::move(apply))
    {}

public slots:
    void sync()
    {
        if (m_parentStage)
            m_apply(*m_parentStage);
    }

private:
    QPointer<const TraceStage> m_parentStage;
    dud::id m_stageId;
    std::function<void(const TraceStage&)> m_apply;
};

MemoryTrace::MemoryTrace(const StaticTraceData& data, utils::Association<const CableCorrectionSettings> cable)
    : StaticTraceBase(data, std::move(cable)), m_conversion(std::make_shared<ConversionStage>(&m_impedances))
{
    enterStage(constants::conversion(), m_conversion);
    connect(m_conversion.get(), &ConversionStage::requestRecalculate, this,
            [this] { requestRestartFromStage(m_conversion.get()); });
    initializePipeline();
}

MemoryTrace::~MemoryTrace()
{
    deinitializePipeline();
}

const TraceType& MemoryTrace::traceType() const
{
    return constants::memoryTrace();
}

const QList<dud::id>& MemoryTrace::supportedStages() const
{
    static const QList<dud::id> stages{constants::dataCollector(),   constants::phaseOffset(),
                                       constants::electricalDelay(), constants::gating(),
                                       constants::timeDomain(),      constants::conversion(),
                                       constants::format(),          constants::smoothing()};
    return stages;
}

void MemoryTrace::setupStagesData()
{
    chainStages(pipeline(), {dataCollector(), phaseOffsetStage(), electricalDelayStage(), gatingStage(),
                             timeDomainStage(), m_conversion, formatStage(), smoothingStage()});
    setupDataStage();
    setupStagesInputData();
}

QFuture<void> MemoryTrace::requestSetConversionType(trace::SParameterConversionTypes type)
{
    return requestThenRestartFrom(m_conversion->requestSetType(type), m_conversion.get());
}

QFuture<void> MemoryTrace::requestSetIsConversionEnabled(bool enabled)
{
    return requestThenRestartFrom(m_conversion->requestSetEnabled(enabled), m_conversion.get());
}

void MemoryTrace::followStage(const TraceStage& parentStage, const dud::id& stageId)
{
    if (stageId == constants::conversion()) {
        const auto* conversion = dynamic_cast<const ConversionStage*>(&parentStage);
        if (!conversion)
            return;
        requestSetConversionType(conversion->type());
        requestSetIsConversionEnabled(conversion->isEnabled());
        return;
    }
    TraceStage* own = stage(stageId);
    if (!own)
        return;
    own->copyTraceStageSettings(parentStage);
    requestRestartFromStage(own);
}

void MemoryTrace::followParent(const ITrace& parent, QObject* context)
{
    if (const TraceImpedances* impedances = parent.impedances()) {
        m_impedances.setActiveImpedance(impedances->activeImpedance());
        m_impedances.setTestImpedance(impedances->testImpedance());
    }
    const QList<dud::id>& own = supportedStages();
    for (const dud::id& stageId : parent.supportedStages()) {
        if (stageId == constants::dataCollector() || stageId == constants::format() || !own.contains(stageId))
            continue;
        const TraceStage* parentStage = parent.stageByType(stageId);
        if (!parentStage)
            continue;
        followStage(*parentStage, stageId);
        auto* follower =
            new MemoryStageFollower(this, parentStage, stageId, [this, stageId](const TraceStage& changed) {
                followStage(changed, stageId);
            });
        if (context && context != this)
            connect(context, &QObject::destroyed, follower, [follower] { delete follower; });
        const QMetaMethod slot =
            follower->metaObject()->method(follower->metaObject()->indexOfSlot("sync()"));
        const QMetaObject* meta = parentStage->metaObject();
        for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
            const QMetaMethod signal = meta->method(i);
            if (signal.methodType() == QMetaMethod::Signal && signal.parameterCount() == 0 &&
                signal.name().endsWith("Changed"))
                connect(parentStage, signal, follower, slot);
        }
    }
}

void MemoryTrace::save(QSettings& settings, const QString& dataFilePath)
{
    formatterType().save(settings);
    writeDataSourceRecord(makeDataSourceRecord(*sourceData()), dataFilePath);
    settings.setValue(testRealKey, m_impedances.testImpedance().real());
    settings.setValue(testImagKey, m_impedances.testImpedance().imag());
    settings.setValue(activeRealKey, m_impedances.activeImpedance().real());
    settings.setValue(activeImagKey, m_impedances.activeImpedance().imag());
}

void MemoryTrace::recall(QSettings& settings)
{
    const auto read = [&settings](const QString& key) { return settings.value(key, -1.0).toDouble(); };
    m_impedances.setTestImpedance({read(testRealKey), read(testImagKey)});
    m_impedances.setActiveImpedance({read(activeRealKey), read(activeImagKey)});
}

} // namespace dud::core

#include "memorytrace.moc"
