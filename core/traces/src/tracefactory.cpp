#include <dud/core/traces/tracefactory.h>

#include <dud/core/channels/measurement.h>
#include <dud/core/channels/supportedmeasureparameters.h>
#include <dud/core/traces/memorytrace.h>
#include <dud/core/traces/statictrace.h>
#include <dud/core/traces/tracekinds.h>

#include <QDebug>
#include <QHash>

namespace dud::core {

namespace {

QHash<TraceType, TraceFactory::MeasureTraceCreator>& measureCreators()
{
    static QHash<TraceType, TraceFactory::MeasureTraceCreator> creators;
    return creators;
}

QHash<TraceType, TraceFactory::StaticTraceCreator>& staticCreators()
{
    static QHash<TraceType, TraceFactory::StaticTraceCreator> creators;
    return creators;
}

QSet<vna::ScanPorts> portsOffered(Measurement* measurement, const dud::id& measureType)
{
    return measurement->supportedMeasureParams().portsWithType(measureType);
}

// Supported pairs, then the storage: the trace subscribes and builds its chain.
template <class Trace>
std::unique_ptr<ITrace> attach(std::unique_ptr<Trace> trace, Measurement* measurement,
                               const QSet<vna::ScanPorts>& supported)
{
    if (measurement) {
        trace->setSupportedPorts(supported);
        trace->initStorage(dud::not_null<IDataStorage<MeasureParameter>*>(measurement));
    }
    return trace;
}

template <class Trace> void registerOneParameterTrace(const TraceType& type, const dud::id& measureType)
{
    TraceFactory::registerMeasureTrace(
        type,
        [type,
         measureType](Measurement* measurement, const vna::ScanPorts& ports,
                      utils::Association<const CableCorrectionSettings> cable) -> std::unique_ptr<ITrace> {
            auto trace =
                std::make_unique<Trace>(type, MeasureParameter(measureType, ports), std::move(cable));
            return attach(std::move(trace), measurement,
                          measurement ? portsOffered(measurement, measureType) : QSet<vna::ScanPorts>());
        });
}

} // namespace

void TraceFactory::registerMeasureTrace(const TraceType& type, MeasureTraceCreator&& creator)
{
    if (!measureCreators().contains(type))
        measureCreators().insert(type, std::move(creator));
}

bool TraceFactory::isMeasureTraceRegistered(const TraceType& type)
{
    return measureCreators().contains(type);
}

std::unique_ptr<ITrace> TraceFactory::create(Measurement* measurement,
                                             const TraceConfiguration& configuration,
                                             utils::Association<const CableCorrectionSettings> cable)
{
    const auto it = measureCreators().constFind(configuration.traceType);
    if (it == measureCreators().cend() || !*it) {
        qWarning() << "Trace" << configuration.traceType.traceName() << "is not registered";
        return nullptr;
    }
    return (*it)(measurement, configuration.ports, std::move(cable));
}

void TraceFactory::registerStaticTrace(const TraceType& type, StaticTraceCreator&& creator)
{
    if (!staticCreators().contains(type))
        staticCreators().insert(type, std::move(creator));
}

bool TraceFactory::isStaticTraceRegistered(const TraceType& type)
{
    return staticCreators().contains(type);
}

std::unique_ptr<StaticTraceBase> TraceFactory::create(Measurement* measurement, const StaticTraceData& data,
                                                      const TraceType& type,
                                                      utils::Association<const CableCorrectionSettings> cable)
{
    const auto it = staticCreators().constFind(type);
    if (it == staticCreators().cend() || !*it) {
        qWarning() << "Trace" << type.traceName() << "is not registered";
        return nullptr;
    }
    return (*it)(measurement, data, std::move(cable));
}

void registerTraceCreators()
{
    using namespace constants;
    TraceFactory::registerMeasureTrace(
        scatteringTrace(),
        [](Measurement* measurement, const vna::ScanPorts& ports,
           utils::Association<const CableCorrectionSettings> cable) -> std::unique_ptr<ITrace> {
            auto trace = std::make_unique<ScatteringTrace>(ports, std::move(cable));
            return attach(std::move(trace), measurement,
                          measurement ? portsOffered(measurement, scattering()) : QSet<vna::ScanPorts>());
        });
    TraceFactory::registerMeasureTrace(
        powerTrace(),
        [](Measurement* measurement, const vna::ScanPorts& ports,
           utils::Association<const CableCorrectionSettings> cable) -> std::unique_ptr<ITrace> {
            auto trace = std::make_unique<PowerTrace>(MeasureParameter(powerType(), ports), std::move(cable));
            return attach(std::move(trace), measurement,
                          measurement ? portsOffered(measurement, powerType()) : QSet<vna::ScanPorts>());
        });
    TraceFactory::registerMeasureTrace(
        edErDivisionTrace(),
        [](Measurement* measurement, const vna::ScanPorts& ports,
           utils::Association<const CableCorrectionSettings> cable) -> std::unique_ptr<ITrace> {
            auto trace = std::make_unique<ReflectionTermMathTrace>(
                MeasureParameter(corrEd(), ports), MeasureParameter(corrEr(), ports),
                [](const std::complex<double>& ed, const std::complex<double>& er) { return ed / er; },
                edErDivisionTrace(), std::move(cable));
            QSet<vna::ScanPorts> supported;
            if (measurement)
                supported =
                    portsOffered(measurement, corrEd()).intersect(portsOffered(measurement, corrEr()));
            return attach(std::move(trace), measurement, supported);
        });
    registerOneParameterTrace<ReflectionTermTrace>(edTrace(), corrEd());
    registerOneParameterTrace<ReflectionTermTrace>(esTrace(), corrEs());
    registerOneParameterTrace<ReflectionTermTrace>(erTrace(), corrEr());
    registerOneParameterTrace<TransmissionTermTrace>(exTrace(), corrEx());
    registerOneParameterTrace<TransmissionTermTrace>(etTrace(), corrEt());
    registerOneParameterTrace<TransmissionTermTrace>(elTrace(), corrEl());
    registerOneParameterTrace<ReceiverTrace>(testReceiverTrace(), testRawType());
    registerOneParameterTrace<ReceiverTrace>(referenceReceiverTrace(), referenceRawType());
    TraceFactory::registerStaticTrace(
        staticTrace(),
        [](Measurement* measurement, const StaticTraceData& data,
           utils::Association<const CableCorrectionSettings> cable) -> std::unique_ptr<StaticTraceBase> {
            auto trace = std::make_unique<StaticTrace>(data, std::move(cable));
            trace->setDataStorage(measurement);
            return trace;
        });
    TraceFactory::registerStaticTrace(
        memoryTrace(),
        [](Measurement*, const StaticTraceData& data,
           utils::Association<const CableCorrectionSettings> cable) -> std::unique_ptr<StaticTraceBase> {
            return std::make_unique<MemoryTrace>(data, std::move(cable));
        });
}

} // namespace dud::core
