// The registries of measurement formats and trace kinds, and the built-in registrations the
// core plug-in makes at initialization.
#pragma once

#include <dud/core/collections/traceformat.h>
#include <dud/core/collections/tracetype.h>
#include <dud/id.h>

#include <netcalc/calibration/scanports.h>

#include <QList>
#include <QSet>

#include <complex>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace dud::core {

namespace constants {
const dud::id& relativeMeasurementFormat();
const dud::id& absoluteMeasurementFormat();
const dud::id& powerMeasurementFormat();
} // namespace constants

// The format processor of a trace's format stage.
class MeasurementFormatBase
{
public:
    MeasurementFormatBase() = default;
    // Copyable, not movable: a move copies.
    MeasurementFormatBase(const MeasurementFormatBase&) = default;
    MeasurementFormatBase& operator=(const MeasurementFormatBase&) = default;
    virtual ~MeasurementFormatBase() = default;

    virtual dud::id formatId() const = 0;

    QList<std::complex<double>> formatOutput;
    trace::DataFormat format = trace::DataFormat::Undefined;
};

class StandardMeasurementFormat : public MeasurementFormatBase
{};

class RelativeMeasurementFormat : public StandardMeasurementFormat
{
public:
    dud::id formatId() const override { return constants::relativeMeasurementFormat(); }
};

class AbsoluteMeasurementFormat : public StandardMeasurementFormat
{
public:
    dud::id formatId() const override { return constants::absoluteMeasurementFormat(); }
};

class PowerMeasurementFormat : public StandardMeasurementFormat
{
public:
    dud::id formatId() const override { return constants::powerMeasurementFormat(); }
};

// Which format each trace type uses, and how each format is made. Filled once on the GUI thread.
class MeasurementFormatFactory
{
public:
    using Creator = std::function<std::unique_ptr<MeasurementFormatBase>()>;

    // The first format given for a trace type stays; a format identifier keeps its latest creator.
    static void registerFormat(const TraceType& type, const dud::id& formatId, Creator creator);
    static std::optional<dud::id> formatOf(const TraceType& type);
    static std::unique_ptr<MeasurementFormatBase> create(const dud::id& formatId);
    static std::unique_ptr<MeasurementFormatBase> createFor(const TraceType& type);
    // Registered trace types, in registration order.
    static QList<TraceType> registeredTypes();
};

// How a trace kind is made: from measured data (with its measure types) or from stored data.
struct TraceCreatorDescription
{
    enum class Kind { Measured, StoredData };
    enum class TraceClass {
        ScatteringTrace,
        PowerTrace,
        ReflectionTermMathTrace,
        StaticTrace,
        MemoryTrace,
        ReceiverTrace,
        ReflectionTermTrace,
        TransmissionTermTrace,
    };

    TraceType type;
    Kind kind = Kind::Measured;
    TraceClass traceClass = TraceClass::ScatteringTrace;
    // One measure type, or numerator and denominator of a computed trace; none for stored data.
    QList<dud::id> measureTypes;
    // Whether the measurement must be a ratio measurement.
    bool needsRatioMeasurement = false;
};

class TraceFactory
{
public:
    // The first registration of a trace type stays; later ones are ignored.
    static bool registerMeasureTrace(const TraceCreatorDescription& description);
    static bool registerStaticDataTrace(const TraceCreatorDescription& description);
    static std::optional<TraceCreatorDescription> measureTrace(const TraceType& type);
    static std::optional<TraceCreatorDescription> staticDataTrace(const TraceType& type);
    static QList<TraceType> registeredTypes();
};

// The port pair a measured trace is created on: the asked pair when supported, else the first
// supported pair the set yields; none for an empty set.
std::optional<vna::ScanPorts> chooseTracePorts(const QSet<vna::ScanPorts>& supported, const vna::ScanPorts& asked);

// The built-in registrations, in their order.
void registerMeasurementFormats();
void registerTraceCreators();

} // namespace dud::core
