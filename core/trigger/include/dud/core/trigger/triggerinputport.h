// One trigger input of the analyzer: a QObject whose properties read and write the
// instrument's trigger-input function directly (nothing is cached).
#pragma once

#include <dud/devices/connectorfunctions.h>
#include <dud/not_null.h>

#include <QObject>

#include <memory>

class QSettings;

namespace sdk {
// Only declared here, so code that calls the instrument through deviceFunction() has to include
// the SDK header itself.
class ITriggerInFunction;
}

namespace dud::core {

namespace TriggerInputEnums {
// Gives the namespace a meta-object, which each Q_ENUM_NS below needs; Qt can then convert the
// values to and from their names.
Q_NAMESPACE

enum class Event : int { OnSweep = 0, OnPoint = 1 };
Q_ENUM_NS(Event)
enum class Polarity : int { NegativeEdge = 0, PositiveEdge = 1 };
Q_ENUM_NS(Polarity)
enum class Position : int { BeforeSampl = 0, BeforeSetup = 1 };
Q_ENUM_NS(Position)

} // namespace TriggerInputEnums

class TriggerInputPort : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int portIndex READ portIndex CONSTANT)
    Q_PROPERTY(dud::core::TriggerInputEnums::Event triggerEvent READ triggerEvent WRITE setTriggerEvent NOTIFY
                   triggerEventChanged)
    Q_PROPERTY(dud::core::TriggerInputEnums::Polarity polarity READ polarity WRITE setPolarity NOTIFY polarityChanged)
    Q_PROPERTY(dud::core::TriggerInputEnums::Position position READ position WRITE setPosition NOTIFY positionChanged)
    Q_PROPERTY(double delaySeconds READ delaySeconds WRITE setDelaySeconds NOTIFY delaySecondsChanged)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)

public:
    // Kept as a plain pointer that the properties read and write through, so the function has to
    // outlive the port.
    explicit TriggerInputPort(not_null<sdk::ITriggerInFunction*> function);
    ~TriggerInputPort() override;

    // CONSTANT in the property declaration: a QML binding reads it once and has no signal to
    // follow.
    int portIndex() const;
    TriggerInputEnums::Event triggerEvent() const;
    TriggerInputEnums::Polarity polarity() const;
    TriggerInputEnums::Position position() const;
    double delaySeconds() const;
    bool enabled() const;

    void setTriggerEvent(TriggerInputEnums::Event event);
    void setPolarity(TriggerInputEnums::Polarity polarity);
    void setPosition(TriggerInputEnums::Position position);
    void setDelaySeconds(double seconds);
    // TriggerInputPortController drives this switch too, keeping only its active port enabled, so
    // code that sets it directly competes with the controller.
    void setEnabled(bool enabled);

    sdk::ITriggerInFunction* deviceFunction() const { return m_function; }

    void save(QSettings& settings) const;
    void recall(QSettings& settings);

signals:
    // Also stands for a change reported by the instrument. Since nothing is cached, a listener
    // that wants the other settings up to date reads them again on this signal.
    void enabledChanged();
    void triggerEventChanged();
    void polarityChanged();
    void positionChanged();
    void delaySecondsChanged();

private:
    // Turns the instrument's change reports (on its own thread) into a queued enabledChanged().
    class ProxyObserver : public devices::ConnectorFunctionObserverProxy::Observer
    {
    public:
        explicit ProxyObserver(TriggerInputPort* port) : m_port(port) {}
        // Runs on the instrument's thread, not the port's, so it must not work on the port
        // directly; queueing the signal moves the reaction to the thread of the port.
        void functionChanged() override;

    private:
        TriggerInputPort* m_port;
    };

    sdk::ITriggerInFunction* m_function;
    std::unique_ptr<devices::ConnectorFunctionObserverProxy> m_proxy;
    ProxyObserver m_observer;
};

} // namespace dud::core
