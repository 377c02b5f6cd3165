// The rear-panel connector set of the simulated analyzer. Settings live under one mutex, so
// reads never wait for an event loop; changes are reported on the device thread.
#pragma once

#include <sdk/connectors.h>

#include <QObject>
#include <QPointer>

#include <memory>
#include <mutex>
#include <vector>

namespace dud::devices::sim {

class SimConnector;

// Holds the observers of one function and calls them. It is shared with callers and may outlive
// its function, which is why it carries its own mutex and a live flag instead of relying on the
// function's state.
class SimWatcher : public sdk::IConnectorFunction::IWatcher
{
public:
    void addObserver(IObserver* observer) override;
    void removeObserver(IObserver* observer) override;
    void notify(sdk::IConnectorFunction* function);
    // Final, as nothing sets the flag again. The list is left alone; the flag by itself stops
    // later additions and notifications.
    void kill() { m_live = false; }

private:
    // Separate from the settings mutex, so observers can call getters and setters while this one
    // is held.
    std::recursive_mutex m_mutex;
    // Not owned: an observer must be removed before it is destroyed.
    std::vector<IObserver*> m_observers;
    // Atomic because kill(), addObserver() and notify() access it without holding m_mutex.
    std::atomic<bool> m_live{true};
};

// Common part of the functions: the enabled flag, the link to the connector and the reporting.
// Concrete classes supply type() and their own settings, and each of their setters ends with
// report(), outside the lock. The virtual base lets them join this class with an sdk interface
// that also inherits it virtually, sharing one IConnectorFunction.
class SimFunction : public virtual sdk::IConnectorFunction
{
public:
    SimFunction(std::mutex& mutex, QObject* context, std::uint32_t index);
    ~SimFunction() override;

    std::uint32_t connectorIndex() const override { return m_index; }
    bool enabled() const override;
    void setEnabled(bool enabled) override;
    std::shared_ptr<IWatcher> watcher() const override { return m_watcher; }

    // Called by the SimConnector constructor without a lock. A function belongs to one connector;
    // a second call would replace the pointer that the exclusivity check relies on.
    void setConnector(SimConnector* connector) { m_connector = connector; }
    // Reads the flag without locking, so the caller must hold m_mutex.
    bool enabledLocked() const { return m_enabled; }

protected:
    // Reports a change (or a refusal, so readers see the old value again) on the device thread.
    void report();

    // Refers to the mutex of the owning SimConnectors, the same one for all its functions, so that
    // a connector can check siblings under a single lock. It must outlive this object.
    std::mutex& m_mutex;

private:
    // Decides which thread the observers run on. It clears itself when the QObject is destroyed,
    // after which report() does nothing.
    QPointer<QObject> m_context;
    // Not the index of the SimConnector: m_referenceIn has 0 here but sits on connector 2, and
    // m_triggerOutDelayed has 1 beside m_triggerOut with 0.
    std::uint32_t m_index = 0;
    bool m_enabled = false;
    // Not owned. While it is null, enabling is never refused.
    SimConnector* m_connector = nullptr;
    // Shared because watcher() gives out owning pointers; queued reports hold it only weakly.
    std::shared_ptr<SimWatcher> m_watcher;
};

class SimTriggerIn : public sdk::ITriggerInFunction, public SimFunction
{
public:
    using SimFunction::SimFunction;
    Type type() const override { return Type::TriggerIn; }
    const sdk::DelayRange& delayRange() const override;
    Event event() const override;
    void setEvent(Event event) override;
    Polarity polarity() const override;
    void setPolarity(Polarity polarity) override;
    Position position() const override;
    void setPosition(Position position) override;
    double delay() const override;
    void setDelay(double seconds) override;

private:
    Event m_event = Event::OnSweep;
    Polarity m_polarity = Polarity::NegativeEdge;
    Position m_position = Position::BeforeSetup;
    double m_delay = 0.0;
};

class SimTriggerOut : public virtual sdk::ITriggerOutFunction, public SimFunction
{
public:
    // The initial position replaces the member's default and is not range-checked.
    SimTriggerOut(std::mutex& mutex, QObject* context, std::uint32_t index, Position initial);
    Type type() const override { return Type::TriggerOut; }
    Polarity polarity() const override;
    void setPolarity(Polarity polarity) override;
    Position position() const override;
    void setPosition(Position position) override;

private:
    Polarity m_polarity = Polarity::NegativeEdge;
    Position m_position = Position::EndOfScan;
};

// A trigger output that can also pulse on software command.
class SimTriggerOutImmediate : public SimTriggerOut, public sdk::ITriggerImmediateFunction
{
public:
    using SimTriggerOut::SimTriggerOut;
    // Same type as the plain output, so type() does not reveal the ability to pulse; the second
    // interface does.
    Type type() const override { return Type::TriggerOut; }
};

class SimTriggerOutDelayed : public sdk::ITriggerOutDelayedFunction, public SimFunction
{
public:
    SimTriggerOutDelayed(std::mutex& mutex, QObject* context, std::uint32_t index);
    Type type() const override { return Type::TriggerOutDelayed; }
    Polarity polarity() const override;
    void setPolarity(Polarity polarity) override;
    Position position() const override;
    void setPosition(Position position) override;
    const sdk::DelayRange& delayRange() const override;
    double delay() const override;
    void setDelay(double seconds) override;

private:
    Polarity m_polarity = Polarity::NegativeEdge;
    Position m_position = Position::EndOfScan;
    // Equals the lower bound of delayRange(), so the default is itself a value setDelay() accepts.
    double m_delay = 1e-7;
};

// Has no setting beyond the enabled flag of SimFunction.
class SimReferenceIn : public sdk::IReferenceInFunction, public SimFunction
{
public:
    using SimFunction::SimFunction;
    Type type() const override { return Type::ReferenceIn; }
};

class SimReferenceInRoute : public sdk::IReferenceInRouteFunction, public SimFunction
{
public:
    using SimFunction::SimFunction;
    Type type() const override { return Type::ReferenceInRoute; }
    Route route() const override;
    void setRoute(Route route) override;

private:
    Route m_route = 0;
};

class SimReferenceOut : public sdk::IReferenceOutFunction, public SimFunction
{
public:
    using SimFunction::SimFunction;
    Type type() const override { return Type::ReferenceOut; }
};

class SimReferenceOutSwitchable : public sdk::IReferenceOutSwitchableFunction, public SimFunction
{
public:
    using SimFunction::SimFunction;
    Type type() const override { return Type::ReferenceOutSwitchable; }
};

// Pulse input, pulse output and auxiliary functions: on or off, nothing else.
class SimPlainFunction : public SimFunction
{
public:
    SimPlainFunction(std::mutex& mutex, QObject* context, std::uint32_t index, Type type)
        : SimFunction(mutex, context, index), m_type(type)
    {}
    Type type() const override { return m_type; }

private:
    Type m_type;
};

// Groups the functions that share one connector, of which at most one can be enabled through
// setEnabled(). It owns none of them, so they must outlive its use.
class SimConnector : public sdk::IConnector
{
public:
    SimConnector(int index, std::vector<SimFunction*> functions);
    int index() const override { return m_index; }
    std::span<sdk::IConnectorFunction* const> functions() const override { return m_functions; }
    // True when another function of this connector is enabled (call with the set's mutex held).
    bool otherEnabled(const SimFunction* function) const;

private:
    int m_index = 0;
    // Kept beside m_functions because otherEnabled() needs enabledLocked(), which the sdk base
    // type does not supply here. Both lists have the same order and are filled only in the
    // constructor.
    std::vector<SimFunction*> m_simFunctions;
    std::vector<sdk::IConnectorFunction*> m_functions;
};

class SimConnectors : public sdk::IConnectors
{
public:
    // Four-port and larger analyzers add the auxiliary connector.
    SimConnectors(QObject* context, bool auxiliary);
    ~SimConnectors() override;

    // Setters store their value at once, so no change waits to be sent: this and the other request
    // and conflict hooks do nothing, and the two request spans are empty.
    void functionChanged(sdk::IConnectorFunction*) override {}
    std::span<sdk::IConnector* const> connectors() const override { return m_connectorList; }
    std::span<const std::byte> pendingRequests() override { return {}; }
    std::span<const std::byte> triggerRequest() override { return {}; }
    void markAllChanged() override {}
    void setStopMeasureHandle(sdk::StopMeasureHandle*) override {}
    void resolveConflicts() override {}

    // These accessors give the concrete types without a search through the connectors. The
    // references are valid for as long as this object lives.
    SimTriggerIn& triggerIn() { return m_triggerIn; }
    SimTriggerOutImmediate& triggerOut() { return m_triggerOut; }
    SimTriggerOutDelayed& triggerOutDelayed() { return m_triggerOutDelayed; }
    // True when the function is one of this set's, enabled and at position 6 (software).
    bool canPulse(const sdk::ITriggerImmediateFunction* function);

private:
    // Declared before the functions because they keep a reference to it: it is built first and
    // destroyed last.
    std::mutex m_mutex;
    SimTriggerIn m_triggerIn;
    SimTriggerOutImmediate m_triggerOut;
    SimTriggerOutDelayed m_triggerOutDelayed;
    SimReferenceIn m_referenceIn;
    SimReferenceInRoute m_referenceInRoute;
    SimReferenceOut m_referenceOut;
    SimReferenceOutSwitchable m_referenceOutSwitchable;
    SimPlainFunction m_pulseIn;
    SimPlainFunction m_pulseOut;
    SimPlainFunction m_auxiliary;
    // Declared after the functions, so the connectors are destroyed before the functions they
    // point to.
    std::vector<std::unique_ptr<SimConnector>> m_connectors;
    // The same connectors as raw base pointers, in the same order, for the span that connectors()
    // returns. It is not changed after construction, so that span stays valid.
    std::vector<sdk::IConnector*> m_connectorList;
};

} // namespace dud::devices::sim
