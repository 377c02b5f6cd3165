// One trigger output of the analyzer. Unlike the input port it keeps its settings itself and
// pushes every change down to the instrument.
#pragma once

#include <dud/devices/connectorfunctions.h>
#include <dud/not_null.h>

#include <QObject>

#include <memory>

class QSettings;

namespace sdk {
class ITriggerOutFunction;
class ITriggerOutDelayedFunction;
class ITriggerImmediateFunction;
} // namespace sdk

namespace dud::core {

namespace TriggerOutputEnums {
Q_NAMESPACE

enum class TriggerOutputFeature : int { TriggerOutput = 2, PulseWidth = 4, SoftwareTrigger = 8 };
// Each feature is a single bit, so a set of them fits one int: TriggerOutput with PulseWidth is 2
// | 4 = 6, and testing 6 for SoftwareTrigger gives 6 & 8 = 0. A new feature needs a free power of
// two.
Q_DECLARE_FLAGS(TriggerOutputFeatures, TriggerOutputFeature)
Q_FLAG_NS(TriggerOutputFeatures)
enum class TriggerOutputPolarity : int { NegativeEdge = 0, PositiveEdge = 1 };
Q_ENUM_NS(TriggerOutputPolarity)
enum class TriggerOutputHardwareFunction : int {
    BeforeSetup = 0,
    BeforeSampling = 1,
    AfterSampling = 2,
    ExternalTriggerReady = 3,
    EndOfScan = 4,
    EndOfMeasurement = 5
};
Q_ENUM_NS(TriggerOutputHardwareFunction)
enum class TriggerOutputSoftwareFunction : int { Undefined = 0, PeakLimitFail = 1, PeakLimitPass = 2 };
Q_ENUM_NS(TriggerOutputSoftwareFunction)
enum class TriggerOutputFunctionType : int { Hardware = 0, Software = 1 };
Q_ENUM_NS(TriggerOutputFunctionType)

} // namespace TriggerOutputEnums

// The inline getters return members and do not ask the instrument, so they show what the port last
// stored. A change made on the instrument's side becomes visible here only once the members are
// updated.
class TriggerOutputPort : public QObject
{
    Q_OBJECT

public:
    using PortIndex = quint32;
    using PulseWidth = double;
    using FunctionType = TriggerOutputEnums::TriggerOutputFunctionType;
    using HardwareFunction = TriggerOutputEnums::TriggerOutputHardwareFunction;
    using SoftwareFunction = TriggerOutputEnums::TriggerOutputSoftwareFunction;
    using Polarity = TriggerOutputEnums::TriggerOutputPolarity;
    using AvailableFeatures = TriggerOutputEnums::TriggerOutputFeatures;
    using Feature = TriggerOutputEnums::TriggerOutputFeature;

private:
    // CONSTANT promises QML that the index stays as it is, so m_portIndex has to have its final
    // value before the port is handed to a view.
    Q_PROPERTY(PortIndex portIndex READ portIndex CONSTANT)
    Q_PROPERTY(bool enabled READ isEnabled WRITE setIsEnabled NOTIFY isEnabledChanged)
    Q_PROPERTY(PulseWidth pulseWidth READ pulseWidth WRITE setPulseWidth NOTIFY pulseWidthChanged)
    Q_PROPERTY(dud::core::TriggerOutputEnums::TriggerOutputFunctionType functionType READ functionType WRITE
                   setFunctionType NOTIFY functionTypeChanged)
    Q_PROPERTY(dud::core::TriggerOutputEnums::TriggerOutputHardwareFunction hardwareFunction READ hardwareFunction
                   WRITE setHardwareFunction NOTIFY hardwareFunctionChanged)
    Q_PROPERTY(dud::core::TriggerOutputEnums::TriggerOutputSoftwareFunction softwareFunction READ softwareFunction
                   WRITE setSoftwareFunction NOTIFY softwareFunctionChanged)
    Q_PROPERTY(dud::core::TriggerOutputEnums::TriggerOutputPolarity polarity READ polarity WRITE setPolarity NOTIFY
                   polarityChanged)
    Q_PROPERTY(dud::core::TriggerOutputEnums::TriggerOutputFeatures availableFeatures READ availableFeatures WRITE
                   setAvailableFeatures NOTIFY availableFeaturesChanged)

public:
    // Width reported and written while the output is not software-driven.
    static constexpr double hardwarePulseWidth = 1e-6;

    // The function is kept as a plain pointer and written to on later changes, so it has to
    // outlive the port.
    explicit TriggerOutputPort(not_null<sdk::ITriggerOutFunction*> function);
    ~TriggerOutputPort() override;

    PortIndex portIndex() const { return m_portIndex; }
    bool isEnabled() const { return m_enabled; }
    // Not a plain read of m_pulseWidth: with a Hardware function type it gives hardwarePulseWidth,
    // so a stored 5e-6 still reads as 1e-6.
    double pulseWidth() const;
    FunctionType functionType() const { return m_functionType; }
    HardwareFunction hardwareFunction() const { return m_hardwareFunction; }
    SoftwareFunction softwareFunction() const { return m_softwareFunction; }
    Polarity polarity() const { return m_polarity; }
    AvailableFeatures availableFeatures() const { return m_features; }
    sdk::ITriggerOutFunction* deviceFunction() const { return m_function; }
    // The function as an immediate (software-pulsed) output, or null.
    sdk::ITriggerImmediateFunction* immediateFunction() const { return m_immediate; }

    void setIsEnabled(bool enabled);
    void setPulseWidth(double width);
    // Besides the type itself this decides which width applies, because the fixed hardware width
    // holds only while the output is not software-driven. A reader of pulseWidth() is therefore
    // affected by this call too.
    void setFunctionType(FunctionType type);
    void setHardwareFunction(HardwareFunction function);
    void setSoftwareFunction(SoftwareFunction function);
    void setPolarity(Polarity polarity);
    void setAvailableFeatures(AvailableFeatures features);
    void resetPulseWidth();

    void save(QSettings& settings) const;
    void recall(QSettings& settings);

signals:
    void isEnabledChanged();
    void pulseWidthChanged();
    void functionTypeChanged();
    void hardwareFunctionChanged();
    void softwareFunctionChanged();
    void polarityChanged();
    void availableFeaturesChanged();

public slots:
    // Being a slot, it can be reached through a queued connection and so run on the port's thread
    // even when the report comes from another one.
    void handleSdkUpdate();

private:
    class ProxyObserver : public devices::ConnectorFunctionObserverProxy::Observer
    {
    public:
        explicit ProxyObserver(TriggerOutputPort* port) : m_port(port) {}
        void functionChanged() override;

    private:
        TriggerOutputPort* m_port;
    };

    // Const and without side effects on the port: it only returns the limited width, and keeping a
    // width is left to storePulseWidth().
    double clampPulseWidth(double width) const;
    void storePulseWidth(double width);
    void pushPositionCode(int code);
    void connectPushDown();

    sdk::ITriggerOutFunction* m_function;
    std::unique_ptr<devices::ConnectorFunctionObserverProxy> m_proxy;
    ProxyObserver m_observer;
    FunctionType m_functionType = FunctionType::Hardware;
    // Only bit 2 is set at first, so PulseWidth (4) and SoftwareTrigger (8) count as missing until
    // setAvailableFeatures() adds them.
    AvailableFeatures m_features = Feature::TriggerOutput;
    HardwareFunction m_hardwareFunction = HardwareFunction::BeforeSetup;
    SoftwareFunction m_softwareFunction = SoftwareFunction::Undefined;
    bool m_enabled = false;
    PortIndex m_portIndex = 0;
    Polarity m_polarity = Polarity::NegativeEdge;
    // The initial 0.0 does not show through pulseWidth() while m_functionType has its initial
    // value, Hardware: the reported width is then 1e-6.
    double m_pulseWidth = 0.0;

    // Null unless the output's function also offers this interface, as with m_immediate below, so
    // check either pointer before calling through it.
    sdk::ITriggerOutDelayedFunction* m_delayed = nullptr;
    sdk::ITriggerImmediateFunction* m_immediate = nullptr;
};

} // namespace dud::core

// Lets two enumerators be combined with | into TriggerOutputFeatures; a scoped enum has no such
// operator of its own, so TriggerOutput | PulseWidth would not compile without it.
Q_DECLARE_OPERATORS_FOR_FLAGS(dud::core::TriggerOutputEnums::TriggerOutputFeatures)
