/*
 * Creates traces by looking up a creator function for the requested trace type. Two separate
 * tables serve live measurement traces and static traces, and registerTraceCreators fills both
 * with the types defined here, so it has to run before those types can be created. A measurement
 * creator picks a port pair the measurement offers, builds the trace, then attaches it to the
 * measurement as its storage. Failure is reported as a null pointer, which callers must check.
 */
#include <dud/core/traces/tracefactory.h>

#include <dud/core/calibration/impedanceprovider.h>
#include <dud/core/channels/measurement.h>
#include <dud/core/ratio/ratiomeasurement.h>
#include <dud/core/channels/supportedmeasureparameters.h>
#include <dud/core/traces/memorytrace.h>
#include <dud/core/traces/statictrace.h>
#include <dud/core/traces/tracekinds.h>

#include <QDebug>
#include <QHash>

#include <optional>

namespace dud::core {

namespace {

// The table is a function-local static, so it exists as soon as the first registration or lookup
// needs it, even during static initialisation. The reference gives callers the one shared table.
QHash<TraceType, TraceFactory::MeasureTraceCreator>& measureCreators()
{
    static QHash<TraceType, TraceFactory::MeasureTraceCreator> creators;
    return creators;
}

// Kept apart from the measurement table because the creators take different arguments; the same
// type could be registered in both without a clash.
QHash<TraceType, TraceFactory::StaticTraceCreator>& staticCreators()
{
    static QHash<TraceType, TraceFactory::StaticTraceCreator> creators;
    return creators;
}

// Dereferences the measurement at once, so creators test it for null before calling this.
QSet<vna::ScanPorts> portsOffered(Measurement* measurement, const dud::id& measureType)
{
    return measurement->supportedMeasureParams().portsWithType(measureType);
}

// The port pair a trace is made with: the one asked for when the measurement offers it, else the
// first one offered; none when nothing is offered.
std::optional<vna::ScanPorts> choosePorts(const QSet<vna::ScanPorts>& offered, const vna::ScanPorts& asked)
{
    if (offered.isEmpty())
        return std::nullopt;
    if (offered.contains(asked))
        return asked;
    // A QSet has no defined order, so this is whichever pair iteration meets first, not the lowest
    // port numbers. If 1-1 and 2-2 are offered and 3-3 is asked for, either of the two may be
    // chosen.
    return *offered.cbegin();
}

// Supported pairs, then the storage: the trace subscribes and builds its chain.
template <class Trace>
std::unique_ptr<ITrace> attach(std::unique_ptr<Trace> trace, Measurement* measurement,
                               const QSet<vna::ScanPorts>& supported)
{
    trace->setSupportedPorts(supported);
    // The measurement is passed as the storage interface and must not be null; the creators have
    // already returned early in that case.
    trace->initStorage(dud::not_null<IDataStorage<MeasureParameter>*>(measurement));
    return trace;
}

// A trace of the ratio measurement: its conversions and read-outs use the measurement's output
// impedances (the port reference impedances).
template <class Trace>
std::unique_ptr<ITrace> attachToRatio(std::unique_ptr<Trace> trace, RatioMeasurement* ratio,
                                      const QSet<vna::ScanPorts>& supported)
{
    // Must come before attach, which builds the chain, so that the impedances are already in place
    // by then.
    trace->setImpedanceProvider(ratio->outputImpedanceProvider());
    return attach(std::move(trace), ratio, supported);
}

// Registers a creator for traces that show a single measured parameter. Trace must be
// constructible from a type, a MeasureParameter and the cable settings. Such traces need a
// RatioMeasurement, since attachToRatio takes its impedances.
template <class Trace> void registerOneParameterTrace(const TraceType& type, const dud::id& measureType)
{
    // The lambda captures the type and measure type by value because it stays in the table long
    // after this function returns.
    TraceFactory::registerMeasureTrace(
        type,
        [type,
         measureType](Measurement* measurement, const vna::ScanPorts& ports,
                      utils::Association<const CableCorrectionSettings> cable) -> std::unique_ptr<ITrace> {
            if (!measurement)
                return nullptr;
            const QSet<vna::ScanPorts> offered = portsOffered(measurement, measureType);
            const std::optional<vna::ScanPorts> chosen = choosePorts(offered, ports);
            auto* ratio = dynamic_cast<RatioMeasurement*>(measurement);
            // No pair is chosen when the measurement offers none for this measure type; the cast
            // gives null for any other kind of measurement.
            if (!chosen || !ratio)
                return nullptr;
            auto trace =
                std::make_unique<Trace>(type, MeasureParameter(measureType, *chosen), std::move(cable));
            // The trace starts on the chosen pair but receives the whole offered set as its
            // supported pairs.
            return attachToRatio(std::move(trace), ratio, offered);
        });
}

} // namespace

// The first registration of a type wins. A later one is ignored silently, so repeating
// registerTraceCreators leaves the table unchanged.
void TraceFactory::registerMeasureTrace(const TraceType& type, MeasureTraceCreator&& creator)
{
    if (!measureCreators().contains(type))
        measureCreators().insert(type, std::move(creator));
}

// Tests only for the key, so true does not promise that create will succeed: the creator may still
// refuse the measurement.
bool TraceFactory::isMeasureTraceRegistered(const TraceType& type)
{
    return measureCreators().contains(type);
}

// Null has two sources here: an unregistered type, which logs a warning, and a creator that
// declines the measurement, which logs nothing at this level. The configured ports are a request,
// and the resulting trace may use another pair.
std::unique_ptr<ITrace> TraceFactory::create(Measurement* measurement,
                                             const TraceConfiguration& configuration,
                                             utils::Association<const CableCorrectionSettings> cable)
{
    const auto it = measureCreators().constFind(configuration.traceType);
    // An entry holding an empty creator is treated like a missing one, since calling it would
    // fail.
    if (it == measureCreators().cend() || !*it) {
        qWarning() << "Trace" << configuration.traceType.traceName() << "is not registered";
        return nullptr;
    }
    return (*it)(measurement, configuration.ports, std::move(cable));
}

// Follows the same rule as the measurement table: an existing entry is never replaced.
void TraceFactory::registerStaticTrace(const TraceType& type, StaticTraceCreator&& creator)
{
    if (!staticCreators().contains(type))
        staticCreators().insert(type, std::move(creator));
}

bool TraceFactory::isStaticTraceRegistered(const TraceType& type)
{
    return staticCreators().contains(type);
}

// Takes the type separately from the data, because the type alone selects the creator.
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
            if (!measurement)
                return nullptr;
            const QSet<vna::ScanPorts> offered = portsOffered(measurement, scattering());
            const std::optional<vna::ScanPorts> chosen = choosePorts(offered, ports);
            auto* ratio = dynamic_cast<RatioMeasurement*>(measurement);
            if (!chosen || !ratio)
                return nullptr;
            // The scattering trace is constructed from the port pair alone, which is why it does
            // not go through registerOneParameterTrace.
            return attachToRatio(std::make_unique<ScatteringTrace>(*chosen, std::move(cable)), ratio, offered);
        });
    TraceFactory::registerMeasureTrace(
        powerTrace(),
        [](Measurement* measurement, const vna::ScanPorts& ports,
           utils::Association<const CableCorrectionSettings> cable) -> std::unique_ptr<ITrace> {
            if (!measurement)
                return nullptr;
            const QSet<vna::ScanPorts> offered = portsOffered(measurement, powerType());
            const std::optional<vna::ScanPorts> chosen = choosePorts(offered, ports);
            if (!chosen)
                return nullptr;
            // Power needs no ratio measurement: the creator makes no cast and uses attach
            // directly, so no impedance provider is set.
            auto trace = std::make_unique<PowerTrace>(MeasureParameter(powerType(), *chosen), std::move(cable));
            return attach(std::move(trace), measurement, offered);
        });
    TraceFactory::registerMeasureTrace(
        edErDivisionTrace(),
        [](Measurement* measurement, const vna::ScanPorts& ports,
           utils::Association<const CableCorrectionSettings> cable) -> std::unique_ptr<ITrace> {
            if (!measurement)
                return nullptr;
            // The quotient needs both terms for the same pair, so only pairs offered for both
            // count. If Ed has 1-1 and 2-2 but Er only 1-1, the set is just 1-1, and a request for
            // 2-2 falls back to it.
            const QSet<vna::ScanPorts> supported =
                portsOffered(measurement, corrEd()).intersect(portsOffered(measurement, corrEr()));
            const std::optional<vna::ScanPorts> chosen = choosePorts(supported, ports);
            if (!chosen)
                return nullptr;
            // Both parameters use the same chosen pair, and the function combines their values:
            // 0.02 for Ed and 0.5 for Er give 0.04.
            auto trace = std::make_unique<ReflectionTermMathTrace>(
                MeasureParameter(corrEd(), *chosen), MeasureParameter(corrEr(), *chosen),
                [](const std::complex<double>& ed, const std::complex<double>& er) { return ed / er; },
                edErDivisionTrace(), std::move(cable));
            return attach(std::move(trace), measurement, supported);
        });
    // Each call ties a trace type to the measure type whose offered ports it will query; the two
    // must belong together, as nothing checks the match.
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
            // Static traces take their values from the data, so no port pair is chosen; the
            // measurement is only handed over as data storage.
            trace->setDataStorage(measurement);
            return trace;
        });
    // A memory trace ignores the measurement argument altogether, so it is built from the stored
    // data and cable settings alone.
    TraceFactory::registerStaticTrace(
        memoryTrace(),
        [](Measurement*, const StaticTraceData& data,
           utils::Association<const CableCorrectionSettings> cable) -> std::unique_ptr<StaticTraceBase> {
            return std::make_unique<MemoryTrace>(data, std::move(cable));
        });
}

} // namespace dud::core
