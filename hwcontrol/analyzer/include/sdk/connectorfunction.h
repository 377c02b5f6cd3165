// Rear-panel connector functions of an analyzer, as callers outside the SDK see them.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

namespace sdk {

class IConnectorFunction
{
public:
    enum class Type : std::uint8_t
    {
        TriggerIn = 0,
        TriggerOut = 1,
        TriggerOutDelayed = 2,
        TriggerImmediate = 3,
        ReferenceIn = 4,
        ReferenceInRoute = 5,
        ReferenceOut = 6,
        ReferenceOutSwitchable = 7,
        PulseIn = 8,
        PulseOut = 9,
        Auxiliary = 10,
        Unknown = 255,
    };

    class IWatcher
    {
    public:
        class IObserver
        {
        public:
            virtual ~IObserver() = default;
            virtual void functionChanged(IConnectorFunction* function) = 0;
        };

        virtual ~IWatcher() = default;
        virtual void addObserver(IObserver* observer) = 0;
        virtual void removeObserver(IObserver* observer) = 0;
    };

    virtual ~IConnectorFunction() = default;
    virtual Type type() const = 0;
    virtual std::uint32_t connectorIndex() const = 0;
    virtual bool enabled() const = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual std::shared_ptr<IWatcher> watcher() const = 0;
};

// The side of a function that only its connector set sees.
class IConnectorFunctionPrivate
{
public:
    class Observer
    {
    public:
        // Called whenever a setting changed; a null function asks the set to resolve conflicts.
        virtual void functionChanged(IConnectorFunction* function) = 0;

    protected:
        ~Observer() = default;
    };

    virtual void setObserver(Observer* observer) = 0;
    virtual ~IConnectorFunctionPrivate() = default;
    // Stores the index as a job on the executor and reports a change.
    virtual void updateConnectorIndex(int index) = 0;
    // Stores the index directly (while the set is built).
    virtual void setConnectorIndex(int index) = 0;
};

using DelayRange = std::pair<double, double>;

class IReferenceInFunction : public virtual IConnectorFunction
{
};

class IReferenceInRouteFunction : public virtual IConnectorFunction
{
public:
    using Route = std::uint8_t;
    virtual Route route() const = 0;
    virtual void setRoute(Route route) = 0;
};

class IReferenceOutFunction : public virtual IConnectorFunction
{
};

class IReferenceOutSwitchableFunction : public IReferenceOutFunction
{
};

class ITriggerInFunction : public virtual IConnectorFunction
{
public:
    enum class Event : std::uint8_t
    {
        OnSweep = 0,
        OnPoint = 1
    };
    enum class Polarity : std::uint8_t
    {
        NegativeEdge = 0,
        PositiveEdge = 1
    };
    enum class Position : std::uint8_t
    {
        BeforeSampling = 0,
        BeforeSetup = 1
    };

    virtual const DelayRange& delayRange() const = 0;
    virtual Event event() const = 0;
    virtual void setEvent(Event event) = 0;
    virtual Polarity polarity() const = 0;
    virtual void setPolarity(Polarity polarity) = 0;
    virtual Position position() const = 0;
    virtual void setPosition(Position position) = 0;
    virtual double delay() const = 0;
    virtual void setDelay(double seconds) = 0;
};

class ITriggerOutFunction : public virtual IConnectorFunction
{
public:
    enum class Polarity : std::uint8_t
    {
        NegativeEdge = 0,
        PositiveEdge = 1
    };
    enum class Position : std::uint8_t
    {
        BeforeSetup = 0,
        BeforeSampling = 1,
        AfterSampling = 2,
        ExternalTriggerReady = 3,
        EndOfScan = 4,
        EndOfMeasurement = 5,
        Software = 6,
    };

    virtual Polarity polarity() const = 0;
    virtual void setPolarity(Polarity polarity) = 0;
    virtual Position position() const = 0;
    virtual void setPosition(Position position) = 0;
};

class ITriggerOutDelayedFunction : public ITriggerOutFunction
{
public:
    virtual const DelayRange& delayRange() const = 0;
    virtual double delay() const = 0;
    virtual void setDelay(double seconds) = 0;
};

// Marks an output that can pulse on software command.
class ITriggerImmediateFunction : public virtual IConnectorFunction
{
public:
    ~ITriggerImmediateFunction() override = default;
};

} // namespace sdk
