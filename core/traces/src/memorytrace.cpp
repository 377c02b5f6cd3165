/*
 * Runs a trace over fixed data whose chain has an impedance conversion stage between the time
 * domain and the format stages. The constructor enters that stage and starts the pipeline at once,
 * and the destructor takes it down again. The setters pass their request to the conversion stage
 * and then restart the calculation from it. Saving writes the source data to a file and the two
 * impedances to the settings, while recall reads only the impedances.
 */
#include <dud/core/traces/memorytrace.h>

#include <dud/core/traces/continuation.h>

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

#include <QSettings>

namespace dud::core {

namespace {

const QString testRealKey = QStringLiteral("test_conversion_impedance");
const QString testImagKey = QStringLiteral("test_conversion_impedance_imag");
const QString activeRealKey = QStringLiteral("active_conversion_impedance");
const QString activeImagKey = QStringLiteral("active_conversion_impedance_imag");

} // namespace

MemoryTrace::MemoryTrace(const StaticTraceData& data, utils::Association<const CableCorrectionSettings> cable)
    : StaticTraceBase(data, std::move(cable)), m_conversion(std::make_shared<ConversionStage>(&m_impedances))
{
    // Entered before initializePipeline(), which finds the stages by their id when it links their
    // data.
    enterStage(constants::conversion(), m_conversion);
    connect(m_conversion.get(), &ConversionStage::requestRecalculate, this,
            [this] { requestRestartFromStage(m_conversion.get()); });
    // Called here rather than in a base constructor, since setupStagesData() and supportedStages()
    // resolve to the versions of this class only once its own constructor runs.
    initializePipeline();
}

MemoryTrace::~MemoryTrace()
{
    // Must run here: when the base destructor comes, m_conversion and m_impedances are already
    // gone.
    deinitializePipeline();
}

const TraceType& MemoryTrace::traceType() const
{
    return constants::memoryTrace();
}

const QList<dud::id>& MemoryTrace::supportedStages() const
{
    // Same order as in setupStagesData(), because each stage gets its input from the entry before
    // it. Conversion before format makes the converted values the source of the format stage.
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
    // A key that is missing (an older or partial state) keeps the part the trace has.
    const auto read = [&settings](const QString& key, double current) {
        bool ok = false;
        const double value = settings.value(key).toDouble(&ok);
        return ok ? value : current;
    };
    // The current value fills in for a missing part: with 50+5i set and only a real part of 75
    // stored, the result is 75+5i.
    const std::complex<double> test = m_impedances.testImpedance();
    m_impedances.setTestImpedance({read(testRealKey, test.real()), read(testImagKey, test.imag())});
    const std::complex<double> active = m_impedances.activeImpedance();
    m_impedances.setActiveImpedance({read(activeRealKey, active.real()), read(activeImagKey, active.imag())});
}

} // namespace dud::core

#include <dud/core/traces/moc_memorytrace.cpp>
