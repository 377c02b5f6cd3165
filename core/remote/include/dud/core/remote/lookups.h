// The shared lookups of remote commands: from header suffixes (zero-based) to the core's
// objects, with the error numbers every command group uses. They take the plug-in object that
// the command's callable captured and return non-owning pointers.
#pragma once

#include <dud/automation/automation_error.h>

#include <QtGlobal>

#include <cmath>
#include <memory>
#include <type_traits>

namespace dud::core {

// Error numbers of the lookups.
namespace remote_error {
inline constexpr short objectMissing = 200;
inline constexpr short channelOutOfRange = 201;
inline constexpr short traceOutOfRange = 202;
// A parameter the addressed object cannot take or a request it cannot answer.
inline constexpr short notApplicable = 220;
// A port number the analyzer or the addressed object does not have.
inline constexpr short portOutOfRange = 221;
// A number outside the range its list or table allows.
inline constexpr short numberOutOfRange = 222;
} // namespace remote_error

// A pointer the command needs; AutomationError 200 when it is null.
template <class T> T* requireObject(T* object)
{
    if (!object)
        throw automation::AutomationError(remote_error::objectMissing);
    return object;
}
template <class T> T* requireObject(const std::shared_ptr<T>& object)
{
    return requireObject(object.get());
}

// 0 <= index < count (signed comparison), otherwise AutomationError with the code.
inline void checkIndex(long long index, long long count, short code)
{
    if (index < 0 || index >= count)
        throw automation::AutomationError(code);
}

namespace lookup_detail {
template <class T> T* rawPointer(T* p)
{
    return p;
}
template <class T> T* rawPointer(const std::shared_ptr<T>& p)
{
    return p.get();
}
template <class Collection> long long countOf(const Collection& collection)
{
    return static_cast<long long>(collection.size());
}
// The entry at a checked index: the project's collections (objkit::CollectionBase) index by int
// and hand out the raw pointer of a shared entry.
template <class Collection> decltype(auto) entryAt(const Collection& collection, long long index)
{
    return collection[static_cast<int>(index)];
}
} // namespace lookup_detail

// The channel at the index of the channel collection: 200 without channel controller or
// collection or for a null entry, 201 for an index outside the channels.
template <class Plugin> auto* channelFromSuffix(int channelIndex, Plugin* plugin)
{
    auto* controller = requireObject(requireObject(plugin)->channelController());
    auto* channels = requireObject(controller->channels());
    checkIndex(channelIndex, lookup_detail::countOf(*channels), remote_error::channelOutOfRange);
    return requireObject(lookup_detail::rawPointer(lookup_detail::entryAt(*channels, channelIndex)));
}

// The trace at the trace index of the channel: the channel's errors, 200 without trace
// controller or trace collection or for a null entry, 202 for an index outside the traces.
template <class Plugin> auto* traceFromSuffixes(int channelIndex, int traceIndex, Plugin* plugin)
{
    auto* channel = channelFromSuffix(channelIndex, plugin);
    auto* traceController = requireObject(channel->traceController());
    auto* traces = requireObject(traceController->traces());
    checkIndex(traceIndex, lookup_detail::countOf(*traces), remote_error::traceOutOfRange);
    return requireObject(lookup_detail::rawPointer(lookup_detail::entryAt(*traces, traceIndex)));
}

// The channel's current stimulus: the channel's errors, 200 without stimulus keeper or stimulus.
template <class Plugin> auto* currentStimulusFromSuffix(int channelIndex, Plugin* plugin)
{
    auto* channel = channelFromSuffix(channelIndex, plugin);
    return requireObject(requireObject(channel->stimulusKeeper())->currentStimulus());
}

// The selected analyzer: 200 without device selector or selection.
template <class Plugin> auto* selectedVnaOrThrow(Plugin* plugin)
{
    return requireObject(
        lookup_detail::rawPointer(requireObject(requireObject(plugin)->deviceSelector())->selectedVna()));
}

// The constraints as the analyzer hands them out (a copy when it returns one by value).
template <class Plugin> decltype(auto) selectedVnaConstraints(Plugin* plugin)
{
    return selectedVnaOrThrow(plugin)->constraints();
}

template <class Plugin> auto* automationAcmCalibrationOrThrow(Plugin* plugin)
{
    return requireObject(requireObject(plugin)->automationAcmCalibration());
}

} // namespace dud::core

namespace dud::core {

// The channel's measurement as a ratio measurement: the channel's errors, 200 when it is another
// kind of measurement.
template <class Plugin> auto* ratioMeasurementFromSuffix(int channelIndex, Plugin* plugin)
{
    return requireObject(channelFromSuffix(channelIndex, plugin)->ratioMeasurement());
}

// A number a setting takes: AutomationError 222 for a non-number or an infinity.
inline double finiteOrThrow(double value)
{
    if (!std::isfinite(value))
        throw automation::AutomationError(222);
    return value;
}

// The remote front of the mechanical calibration: 200 when the plug-in has none.
template <class Plugin> auto* automationCalibrationOrThrow(Plugin* plugin)
{
    return requireObject(requireObject(plugin)->automationCalibration());
}

// The kit library by kit index: 200 when the plug-in has none.
template <class Plugin> auto* automationKitLibraryOrThrow(Plugin* plugin)
{
    return requireObject(requireObject(plugin)->automationKitLibrary());
}

// The port count of the selected analyzer: 200 without one; 221 unless 0 <= port < count.
template <class Plugin> void checkSelectedVnaPort(int portIndex, Plugin* plugin)
{
    checkIndex(portIndex, selectedVnaConstraints(plugin).portsCount(), 221);
}

} // namespace dud::core
