// Controls an analyzer may offer: encoder, step attenuators and the external-trigger facility.
#pragma once

#include <QFuture>
#include <QList>
#include <QObject>

#include <map>
#include <optional>
#include <vector>

namespace sdk {
class ITriggerImmediateFunction;
}

namespace dud::devices {

class IEncoder : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(int start READ start WRITE setStart NOTIFY startChanged)
    Q_PROPERTY(int step READ step WRITE setStep NOTIFY stepChanged)
    Q_PROPERTY(int counter READ counter NOTIFY counterChanged)
public:
    static constexpr const char* interfaceId = "dud.devices.IEncoder";
    using QObject::QObject;

    virtual bool enabled() const = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual int start() const = 0;
    virtual void setStart(int start) = 0;
    virtual int step() const = 0;
    virtual void setStep(int step) = 0;
    virtual int counter() const = 0;
    Q_INVOKABLE virtual void reset() = 0;

signals:
    void enabledChanged();
    void startChanged();
    void stepChanged();
    void counterChanged(int counter);
};

class IAttenuatorsControl
{
public:
    static constexpr const char* interfaceId = "dud.devices.IAttenuatorsControl";
    enum class Receiver
    {
        Test = 0,
        Reference = 1
    };

    virtual ~IAttenuatorsControl() = default;
    // Empty where that port and receiver have no attenuator.
    virtual std::optional<double> attenuation(int port, Receiver receiver) const = 0;
    // Applies the value before it returns; a value the attenuator cannot take fails the future.
    virtual QFuture<void> setAttenuation(int port, Receiver receiver, double dB) = 0;
    virtual std::map<int, std::map<Receiver, QList<double>>> availableAttenuations() const = 0;
};

class ITriggerControl
{
public:
    static constexpr const char* interfaceId = "dud.devices.ITriggerControl";

    virtual ~ITriggerControl() = default;
    // Pulses each listed output in list order.
    virtual void fire(const std::vector<sdk::ITriggerImmediateFunction*>& functions) = 0;
    // Arms the next scan: it waits for an external trigger event before its first point.
    virtual bool arm() = 0;
    // Drops an arming that no scan took (its sweep was dropped): the next scan does not wait. Nothing
    // where the arming lives in the instrument's trigger input, which goes with the external source.
    virtual void disarm() {}
};

} // namespace dud::devices
