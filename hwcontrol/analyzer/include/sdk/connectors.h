// An analyzer's rear-panel connectors and the set that holds them.
#pragma once

#include <sdk/connectorfunction.h>

#include <cstddef>
#include <span>

namespace sdk {

struct StopMeasureHandle;

class IConnector
{
public:
    virtual ~IConnector() = default;
    virtual int index() const = 0;
    virtual std::span<IConnectorFunction* const> functions() const = 0;
};

class IConnectors : public IConnectorFunctionPrivate::Observer
{
public:
    virtual ~IConnectors() = default;
    virtual std::span<IConnector* const> connectors() const = 0;
    // Request records that bring the instrument in line with the settings.
    virtual std::span<const std::byte> pendingRequests() = 0;
    virtual std::span<const std::byte> triggerRequest() = 0;
    // Whether a trigger request went to the instrument since an arming was last ended on purpose (a sweep's
    // own stop may not have come): the instrument holds the next sweep for an edge until a stop ends that
    // arming. Device executor only.
    virtual void setTriggerArmed(bool armed) { (void)armed; }
    virtual bool isTriggerArmed() const { return false; }
    virtual void markAllChanged() = 0;
    virtual void setStopMeasureHandle(StopMeasureHandle* handle) = 0;
    virtual void resolveConflicts() = 0;
};

} // namespace sdk
