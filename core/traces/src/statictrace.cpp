/*
 * Keeps traces that compute from stored values instead of live ones, and makes such stored data
 * from another trace. The base class holds the data source and hands it to the first stage of the
 * chain. The derived trace also keeps the original values and abscissa, and interpolates them onto
 * the channel's abscissa when it joins a storage or when the abscissa changes. Its pipeline starts
 * only when a storage with a channel abscissa is set, and must be taken down before it leaves that
 * storage.
 */
#include <dud/core/traces/statictrace.h>

#include <dud/core/traces/continuation.h>
#include <dud/utils/sizedlist.h>

#include <dud/core/channels/channelstage.h>
#include <dud/core/stages/gatingstage.h>
#include <dud/core/stages/measurementformats.h>
#include <dud/core/stages/memorymathstage.h>
#include <dud/core/stages/phasestages.h>
#include <dud/core/stages/smoothingstage.h>
#include <dud/core/stages/timedomainstage.h>
#include <dud/core/stages/traceformatstage.h>
#include <dud/core/traces/datasourcerecord.h>
#include <dud/core/traces/traceconstants.h>
#include <dud/core/traces/tracedataoutput.h>
#include <dud/utils/interpolation.h>

#include <netcalc/network/iabscissa.h>

#include <QSettings>

#include <cmath>

namespace dud::core {

namespace {

// Compares point by point without a tolerance, so the smallest difference counts as another
// abscissa. Two empty ones are equal.
bool samePoints(const vna::IAbscissa& a, const vna::IAbscissa& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        const double x = a.at(i);
        const double y = b.at(i);
        // A NaN on either side never compares equal.
        if (!(x == y))
            return false;
    }
    return true;
}

} // namespace

// Maps the stored values onto the target points in one forward pass, so both abscissas must
// ascend. Targets outside the stored range get the nearest end value. With stored points 1, 2, 4
// the target 0.5 gives values[0], 3 is interpolated between values[1] and values[2], and 5 gives
// values[2].
QList<std::complex<double>> resampleValues(const vna::IAbscissa& stored,
                                           const QList<std::complex<double>>& values,
                                           const vna::IAbscissa& target)
{
    QList<std::complex<double>> result;
    // The shorter of the two lengths, so that a mismatch between points and values never leads
    // past either end.
    const int m = std::min(stored.size(), static_cast<int>(values.size()));
    const int n = target.size();
    if (m <= 0)
        return utils::sizedList<std::complex<double>>(n);
    result.reserve(n);
    const int last = m - 1;
    int i = 0;
    for (int t = 0; t < n; ++t) {
        const double x = target.at(t);
        // Written as a negation so that a NaN target also ends here instead of running through the
        // search below.
        if (!(x > stored.at(0))) {
            result.append(values[0]);
            continue;
        }
        // The index carries over from one target to the next and never goes back, which is why the
        // points must ascend.
        while (i < last && x > stored.at(i + 1))
            ++i;
        if (i == last) {
            result.append(values[last]);
            continue;
        }
        // A fraction that is not finite, as a NaN among the stored points can give, is replaced by
        // 0 so that it does not spread into the result.
        const double fraction = utils::scaleFactor(x, stored.at(i), stored.at(i + 1));
        result.append(
            utils::complexInterpolate(std::isfinite(fraction) ? fraction : 0.0, values[i], values[i + 1]));
    }
    return result;
}

// A trace with stored data reports its own trace type, which does not tell how the data was
// measured. Its format therefore comes from the type kept with the data.
std::unique_ptr<MeasurementFormatBase> defineTraceFormatter(const ITrace& trace)
{
    if (const auto* stored = qobject_cast<const StaticTraceBase*>(&trace))
        return MeasurementFormatFactory::create(stored->formatterType());
    return MeasurementFormatFactory::create(trace.traceType());
}

// Takes the values from the output of the data stage, before phase offset, delay, gating or format
// have changed them. Without such an output the values and the abscissa stay at their defaults.
StaticTraceData snapshotOf(const ITrace& trace)
{
    StaticTraceData data;
    if (const std::unique_ptr<MeasurementFormatBase> format = defineTraceFormatter(trace))
        data.formatterType = format->type();
    if (const IDataOutput* output = trace.dataStageOutput()) {
        data.values = output->data();
        data.unitType = output->unitType();
        data.abscissa = output->abscissa();
    }
    return data;
}

StaticTraceBase::StaticTraceBase(const StaticTraceData& data,
                                 utils::Association<const CableCorrectionSettings> cable)
    : TraceBase(std::make_shared<TraceSourceDataStage>(),
                MeasurementFormatFactory::create(data.formatterType), std::move(cable)),
      m_formatterType(data.formatterType),
      m_sourceData(std::make_shared<StaticDataSource>(data.values, data.abscissa, data.unitType))
{}

StaticTraceBase::~StaticTraceBase() = default;

std::shared_ptr<vna::IAbscissa> StaticTraceBase::dataAbscissa() const
{
    return m_sourceData ? m_sourceData->abscissa() : nullptr;
}

utils::Segment StaticTraceBase::dataFullSegment() const
{
    if (!m_sourceData)
        return {};
    // The length is the count of values, not of abscissa points, and is read under the guard.
    const DataGuard guard = m_sourceData->data();
    return utils::Segment(0, static_cast<int>(guard->size()));
}

void StaticTraceBase::setupDataStage()
{
    // The stage gets a plain pointer; the trace keeps the ownership of the source.
    if (auto* source = dynamic_cast<TraceSourceDataStage*>(dataStage()))
        source->requestSetSourceData(m_sourceData.get());
}

QFuture<void> StaticTraceBase::setupPipeline()
{
    // The restart waits until the stages have handled the new abscissa, so that they do not
    // compute with the old one.
    const QFuture<void> handled =
        pipeline().handleEvent(std::make_shared<AbscissaChangedEvent>(dataAbscissa()));
    return details::then(handled, this, [this] { return requestRestartProcessing(); });
}

bool StaticTraceBase::setInputData(QList<std::complex<double>> values)
{
    if (!m_sourceData)
        return false;
    {
        // The block releases the guard before setNewData() below changes the same source.
        const DataGuard guard = m_sourceData->data();
        if (guard->size() != values.size())
            return false;
    }
    m_sourceData->setNewData(values, m_sourceData->unitType(), m_sourceData->abscissa());
    setupDataStage();
    // Computes the whole range again without taking a new restart number, so the results carry the
    // number of the last restart.
    dataStage()->requestChain(dataFullSegment());
    return true;
}

QFuture<void> StaticTraceBase::onDataChanged(utils::Segment segment)
{
    // An invalid segment starts no calculation and is reported as canceled, not as done.
    if (!segment.isValid())
        return utils::canceledFuture();
    return dataStage()->requestChain(segment);
}

void StaticTraceBase::copyTraceSettings(const ITrace* other)
{
    TraceBase::copyTraceSettings(other);
    // One restart after the settings of the stages have been copied, instead of one for each
    // stage.
    requestRestartProcessing();
}

// Keeps a second copy of the data as it came, since the source is overwritten when it is
// resampled. The pipeline is not started here but in setDataStorage().
StaticTrace::StaticTrace(const StaticTraceData& data, utils::Association<const CableCorrectionSettings> cable)
    : StaticTraceBase(data, std::move(cable)), m_math(std::make_shared<TraceDataMathStage>()),
      m_storedAbscissa(data.abscissa), m_storedValues(data.values), m_storedUnitType(data.unitType)
{
    enterStage(constants::memoryTraceMath(), m_math);
    connect(m_math.get(), &TraceDataMathStage::operationChanged, this, &StaticTrace::mathOperationChanged);
    setTraceConfigurationDisplayingName(QStringLiteral("Static"));
}

StaticTrace::~StaticTrace()
{
    // Without a storage no pipeline is up, as setDataStorage() takes it down when the storage is
    // removed.
    if (IDataStorage<MeasureParameter>* storage = sourceData()->storage()) {
        deinitializePipeline();
        storage->unsubscribe(this);
        sourceData()->setStorage(nullptr);
    }
}

const TraceType& StaticTrace::traceType() const
{
    return constants::staticTrace();
}

const QList<dud::id>& StaticTrace::supportedStages() const
{
    // The math stage stands right behind the data collector, so it works on values that no other
    // stage has changed.
    static const QList<dud::id> stages{constants::dataCollector(), constants::memoryTraceMath(),
                                       constants::phaseOffset(),   constants::electricalDelay(),
                                       constants::gating(),        constants::timeDomain(),
                                       constants::format(),        constants::smoothing()};
    return stages;
}

void StaticTrace::setupStagesData()
{
    chainStages(pipeline(), {dataCollector(), m_math, phaseOffsetStage(), electricalDelayStage(),
                             gatingStage(), timeDomainStage(), formatStage(), smoothingStage()});
    setupDataStage();
    setupStagesInputData();
}

void StaticTrace::setDataStorage(IDataStorage<MeasureParameter>* storage)
{
    if (sourceData()->storage() == storage)
        return;
    if (IDataStorage<MeasureParameter>* previous = sourceData()->storage()) {
        // The chain is built again for the new storage, never twice over.
        deinitializePipeline();
        previous->unsubscribe(this);
    }
    sourceData()->setStorage(storage);
    if (!storage)
        return;
    storage->subscribe(constants::staticMeasureParameter(), this);
    // Without a channel abscissa the trace stays subscribed, but its pipeline is not started.
    const std::shared_ptr<vna::IAbscissa> channel = sourceData()->channelAbscissa();
    if (!channel)
        return;
    if (!m_storedAbscissa || !samePoints(*channel, *m_storedAbscissa))
        resampleOntoChannelAbscissa();
    // Comes after any resampling, so that the first calculation reads its result.
    initializePipeline();
}

void StaticTrace::resampleOntoChannelAbscissa()
{
    // Starts from the original values each time, so repeated changes do not add up their losses:
    // going from 201 points to 11 and back to 201 reads the 201 originals again.
    const std::shared_ptr<vna::IAbscissa> channel = sourceData()->channelAbscissa();
    if (!channel)
        return;
    QList<std::complex<double>> stored;
    {
        // Held only while the list is copied, not during the interpolation.
        const std::lock_guard lock(m_storedMutex);
        stored = m_storedValues;
    }
    QList<std::complex<double>> resampled = m_storedAbscissa
                                                ? resampleValues(*m_storedAbscissa, stored, *channel)
                                                : utils::sizedList<std::complex<double>>(channel->size());
    sourceData()->setNewData(resampled, sourceData()->unitType(), channel);
}

QFuture<void> StaticTrace::onEndUpdateAbscissa()
{
    return details::then(pipeline().requestSetState(pipe::State::Running), this, [this] {
        // Must come before requestUpdateAbscissa(), which takes the abscissa from the source and
        // does nothing when the output already has it.
        resampleOntoChannelAbscissa();
        trackAbscissaWork(requestUpdateAbscissa());
        emit abscissaChanged();
    });
}

trace::MathOperation StaticTrace::mathOperation() const
{
    return m_math->mathOperation();
}

QFuture<void> StaticTrace::requestSetMathOperation(trace::MathOperation operation)
{
    return requestThenRestartFrom(m_math->requestSetMathOperation(operation), m_math.get());
}

QFuture<void> StaticTrace::requestSetMathData(std::shared_ptr<const StaticDataSource> memory)
{
    return requestThenRestartFrom(m_math->requestSetMathData(std::move(memory)), m_math.get());
}

void StaticTrace::save(QSettings& settings, const QString& dataFilePath)
{
    formatterType().save(settings);
    {
        const std::lock_guard lock(m_storedMutex);
        // Writes the original values, not the resampled ones. Without a stored abscissa no data
        // file is written.
        if (m_storedAbscissa)
            writeDataSourceRecord(makeDataSourceRecord(*m_storedAbscissa, m_storedUnitType, m_storedValues),
                                  dataFilePath);
    }
    settings.beginGroup(QStringLiteral("stages"));
    saveStagesSettings(settings);
    settings.endGroup();
}

void StaticTrace::recall(QSettings& settings)
{
    // The group has to be the one save() uses. The restart below comes once, after the settings of
    // the stages are read.
    settings.beginGroup(QStringLiteral("stages"));
    recallStagesSettings(settings);
    settings.endGroup();
    requestRestartProcessing();
}

} // namespace dud::core

#include <dud/core/traces/moc_statictrace.cpp>
