// The process-wide factory of measured traces by trace type, and the built-in registrations.
#pragma once

#include <dud/core/calibration/cablecorrectionsettings.h>
#include <dud/core/traces/itrace.h>
#include <dud/core/traces/traceconstants.h>
#include <dud/utils/association.h>

#include <functional>
#include <memory>

namespace dud::core {

class Measurement;
class StaticTraceBase;
struct StaticTraceData;

class TraceFactory
{
public:
    using MeasureTraceCreator = std::function<std::unique_ptr<ITrace>(
        Measurement*, const vna::ScanPorts&, utils::Association<const CableCorrectionSettings>)>;

    // A later registration of the same type is ignored.
    static void registerMeasureTrace(const TraceType& type, MeasureTraceCreator&& creator);
    static bool isMeasureTraceRegistered(const TraceType& type);
    // Null, with a warning, for a type without a creator.
    static std::unique_ptr<ITrace> create(Measurement* measurement, const TraceConfiguration& configuration,
                                          utils::Association<const CableCorrectionSettings> cable);

    using StaticTraceCreator = std::function<std::unique_ptr<StaticTraceBase>(
        Measurement*, const StaticTraceData&, utils::Association<const CableCorrectionSettings>)>;

    // Traces of stored data by trace type; a later registration of the same type is ignored.
    static void registerStaticTrace(const TraceType& type, StaticTraceCreator&& creator);
    static bool isStaticTraceRegistered(const TraceType& type);
    // Null, with a warning, for a type without a creator.
    static std::unique_ptr<StaticTraceBase> create(Measurement* measurement, const StaticTraceData& data,
                                                   const TraceType& type,
                                                   utils::Association<const CableCorrectionSettings> cable);
};

// The trace kinds of the core: S, P, Ed/Er, the six error terms, T and R, and the static and
// memory traces of stored data.
void registerTraceCreators();

} // namespace dud::core
