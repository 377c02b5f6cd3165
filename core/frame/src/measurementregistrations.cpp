/*
 * Holds two process-wide registries that map trace types to what is needed to create them. One
 * leads from a trace type to a format id and from there to a creator function; the other keeps
 * trace descriptions in separate lists for measured and stored traces. The two register functions
 * at the end fill them, and lookups made before that find nothing. Nothing here locks, so
 * registering must not run at the same time as lookups on other threads.
 */
#include <dud/core/frame/measurementregistrations.h>

#include <typeindex>
#include <typeinfo>

namespace dud::core {

namespace constants {

// Built on the first call and shared from then on, so the id is ready even if another static
// initializer asks for it.
const dud::id& relativeMeasurementFormat()
{
    static const dud::id value("Core.MeasurementFormat.Relative");
    return value;
}

const dud::id& absoluteMeasurementFormat()
{
    static const dud::id value("Core.MeasurementFormat.Absolute");
    return value;
}

const dud::id& powerMeasurementFormat()
{
    static const dud::id value("Core.MeasurementFormat.Power");
    return value;
}

} // namespace constants

namespace {

struct FormatRegistry
{
    // Several types can point to one format id. Searched from the front by equality, so TraceType
    // needs no ordering or hash, and registration order is kept.
    std::vector<std::pair<TraceType, dud::id>> formatOfType;
    // Keyed by format, not by trace type: types that share a format share its creator.
    std::map<dud::id, MeasurementFormatFactory::Creator> creators;
};

// The function-local static is constructed on first use, so registration works at any point of
// program start.
FormatRegistry& formats()
{
    static FormatRegistry registry;
    return registry;
}

struct TraceRegistry
{
    std::vector<TraceCreatorDescription> measured;
    // Kept apart from the measured traces: each list is checked for duplicates on its own, so one
    // type could stand in both.
    std::vector<TraceCreatorDescription> stored;
};

TraceRegistry& traces()
{
    static TraceRegistry registry;
    return registry;
}

// Returns a copy, so the result stays valid when a later registration makes the vector reallocate.
std::optional<TraceCreatorDescription> find(const std::vector<TraceCreatorDescription>& list, const TraceType& type)
{
    for (const TraceCreatorDescription& entry : list) {
        if (entry.type == type)
            return entry;
    }
    return std::nullopt;
}

// Puts the common prefix before the name: "Power" becomes Core.MeasureType.Power.
dud::id measureType(const char* name)
{
    return dud::id(QStringLiteral("Core.MeasureType.") + QLatin1String(name));
}

template <class Format>
MeasurementFormatFactory::Creator formatCreator()
{
    // Captures nothing, so the creator can be copied and called any number of times; each call
    // makes a new format that the caller owns.
    return [] { return std::make_unique<Format>(); };
}

} // namespace

// The two tables treat repetition differently: a type keeps the first format it was given, while a
// format takes the latest creator. If a type is registered with format A and then with B,
// formatOf() still returns A, but create(B) works as well.
void MeasurementFormatFactory::registerFormat(const TraceType& type, const dud::id& formatId, Creator creator)
{
    FormatRegistry& registry = formats();
    bool known = false;
    for (const auto& entry : registry.formatOfType)
        known = known || entry.first == type;
    if (!known)
        registry.formatOfType.emplace_back(type, formatId);
    registry.creators[formatId] = std::move(creator);
}

std::optional<dud::id> MeasurementFormatFactory::formatOf(const TraceType& type)
{
    for (const auto& [registered, formatId] : formats().formatOfType) {
        if (registered == type)
            return formatId;
    }
    return std::nullopt;
}

std::unique_ptr<MeasurementFormatBase> MeasurementFormatFactory::create(const dud::id& formatId)
{
    const auto it = formats().creators.find(formatId);
    // An empty creator can be registered; it is treated like an unknown format, since calling it
    // would throw.
    if (it == formats().creators.end() || !it->second)
        return nullptr;
    return it->second();
}

std::unique_ptr<MeasurementFormatBase> MeasurementFormatFactory::createFor(const TraceType& type)
{
    const std::optional<dud::id> formatId = formatOf(type);
    // A type without a format gives null, as an unknown format does, so callers have one case to
    // check.
    return formatId ? create(*formatId) : nullptr;
}

QList<TraceType> MeasurementFormatFactory::registeredTypes()
{
    QList<TraceType> types;
    for (const auto& entry : formats().formatOfType)
        types.append(entry.first);
    return types;
}

bool TraceFactory::registerMeasureTrace(const TraceCreatorDescription& description)
{
    // The first description of a type stays, and false tells the caller that the new one was not
    // taken.
    if (find(traces().measured, description.type))
        return false;
    traces().measured.push_back(description);
    return true;
}

bool TraceFactory::registerStaticDataTrace(const TraceCreatorDescription& description)
{
    if (find(traces().stored, description.type))
        return false;
    traces().stored.push_back(description);
    return true;
}

std::optional<TraceCreatorDescription> TraceFactory::measureTrace(const TraceType& type)
{
    return find(traces().measured, type);
}

std::optional<TraceCreatorDescription> TraceFactory::staticDataTrace(const TraceType& type)
{
    return find(traces().stored, type);
}

// Lists the measured types first, then the stored ones, each in registration order. A type
// registered in both lists appears twice.
QList<TraceType> TraceFactory::registeredTypes()
{
    QList<TraceType> types;
    for (const auto& entry : traces().measured)
        types.append(entry.type);
    for (const auto& entry : traces().stored)
        types.append(entry.type);
    return types;
}

std::optional<vna::ScanPorts> chooseTracePorts(const QSet<vna::ScanPorts>& supported, const vna::ScanPorts& asked)
{
    if (supported.isEmpty())
        return std::nullopt;
    if (supported.contains(asked))
        return asked;
    // QSet has no defined order, so this fallback is some supported choice, not the lowest or the
    // nearest to the one asked for. Callers that need the exact ports must compare the result with
    // their request.
    return *supported.cbegin();
}

void registerMeasurementFormats()
{
    using namespace constants;
    // Passed by copy to eight registrations below: scattering, the six terms and the division of
    // two terms. They all store it under the same format id, so each one replaces an equal
    // creator.
    const auto relative = formatCreator<RelativeMeasurementFormat>();
    MeasurementFormatFactory::registerFormat(scatteringTrace(), relativeMeasurementFormat(), relative);
    for (const TraceType& term : {edTrace(), esTrace(), erTrace(), exTrace(), etTrace(), elTrace()})
        MeasurementFormatFactory::registerFormat(term, relativeMeasurementFormat(), relative);
    MeasurementFormatFactory::registerFormat(edErDivisionTrace(), relativeMeasurementFormat(), relative);
    // Both receiver types share the absolute format, again through one id.
    MeasurementFormatFactory::registerFormat(testReceiverTrace(), absoluteMeasurementFormat(),
                                             formatCreator<AbsoluteMeasurementFormat>());
    MeasurementFormatFactory::registerFormat(referenceReceiverTrace(), absoluteMeasurementFormat(),
                                             formatCreator<AbsoluteMeasurementFormat>());
    MeasurementFormatFactory::registerFormat(powerTrace(), powerMeasurementFormat(),
                                             formatCreator<PowerMeasurementFormat>());
}

// Registers the three measured traces that differ in shape, the two stored ones, and then the
// uniform rest from a table. Results are ignored: a second call finds each type known and changes
// nothing. The eleven measured types are the same ones registerMeasurementFormats() covers; the
// static and memory traces get no format there, so createFor() returns null for them unless one is
// registered elsewhere.
void registerTraceCreators()
{
    using namespace constants;
    using Kind = TraceCreatorDescription::Kind;
    using Class = TraceCreatorDescription::TraceClass;

    TraceFactory::registerMeasureTrace(
        {scatteringTrace(), Kind::Measured, Class::ScatteringTrace, {measureType("Scattering")}, true});
    TraceFactory::registerMeasureTrace({powerTrace(), Kind::Measured, Class::PowerTrace, {measureType("Power")}, false});
    // The only entry with two measure types, as this trace combines both terms.
    TraceFactory::registerMeasureTrace({edErDivisionTrace(),
                                        Kind::Measured,
                                        Class::ReflectionTermMathTrace,
                                        {measureType("TermsEd"), measureType("TermsEr")},
                                        false});
    TraceFactory::registerStaticDataTrace({staticTrace(), Kind::StoredData, Class::StaticTrace, {}, false});
    TraceFactory::registerStaticDataTrace({memoryTrace(), Kind::StoredData, Class::MemoryTrace, {}, false});

    // The table rows carry their trace class as a run-time tag, matched against the three
    // generic classes in turn.
    struct ReceiverTrace {};
    // These empty local types serve only as typeid tags. They are distinct from the enumerators of
    // the same names in Class, and the chain of comparisons below links the two.
    struct ReflectionTermTrace {};
    struct TransmissionTermTrace {};
    struct Row
    {
        // A type_index can be stored in the row, while a type_info cannot be copied; it is built
        // from typeid() implicitly.
        std::type_index tag;
        TraceType type;
        // The name without its prefix: "TestRaw" is turned into Core.MeasureType.TestRaw when the
        // row is registered.
        const char* measureType;
    };
    const Row rows[] = {
        {typeid(ReflectionTermTrace), edTrace(), "TermsEd"},
        {typeid(ReflectionTermTrace), esTrace(), "TermsEs"},
        {typeid(ReflectionTermTrace), erTrace(), "TermsEr"},
        {typeid(TransmissionTermTrace), exTrace(), "TermsEx"},
        {typeid(TransmissionTermTrace), etTrace(), "TermsEt"},
        {typeid(TransmissionTermTrace), elTrace(), "TermsEl"},
        {typeid(ReceiverTrace), testReceiverTrace(), "TestRaw"},
        {typeid(ReceiverTrace), referenceReceiverTrace(), "ReferenceRaw"},
    };
    for (const Row& row : rows) {
        // Stays empty if a row's tag matches no comparison. Such a row is skipped below, so a new
        // tag type needs its own branch here or its traces are silently left out.
        std::optional<Class> traceClass;
        if (row.tag == typeid(ReceiverTrace))
            traceClass = Class::ReceiverTrace;
        else if (row.tag == typeid(ReflectionTermTrace))
            traceClass = Class::ReflectionTermTrace;
        else if (row.tag == typeid(TransmissionTermTrace))
            traceClass = Class::TransmissionTermTrace;
        if (!traceClass)
            continue;
        // The outer measureType is the helper function, the inner one the row's member of the same
        // name.
        TraceFactory::registerMeasureTrace({row.type, Kind::Measured, *traceClass, {measureType(row.measureType)}, true});
    }
}

} // namespace dud::core
