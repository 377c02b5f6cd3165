// An analyzer on USB driven through the instrument SDK: the device layer's analyzer object over an
// `sdk::IVna`.
#pragma once

#include <dud/devices/analyzercontrols.h>
#include <dud/devices/controlregistry.h>
#include <dud/devices/deviceinfo.h>
#include <dud/devices/lossreason.h>
#include <dud/devices/vnabase.h>

#include <sdk/ivna.h>

#include <QPromise>
#include <QTimer>

#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace dud::devices {

class UsbConnectorList;
class UsbEncoder;
class UsbScanner;
class UsbMeasurePlanFactory;
class UsbTriggerControl;

class UsbVna : public VnaBase, private sdk::IVna::IObserver
{
    Q_OBJECT
public:
    // `constraints` and `hardwareRevision` come from the model's record; the service controls are made
    // from `controls` (none without).
    UsbVna(std::shared_ptr<sdk::IVna> vna, const UsbVnaDeviceInfo& info, DeviceConstraints constraints,
           int hardwareRevision, std::shared_ptr<const ControlRegistry> controls = nullptr,
           QObject* parent = nullptr);
    ~UsbVna() override;

    QString modelName() const override { return m_modelName; }
    QString serialNumber() const override { return m_serialNumber; }
    InterfaceType interfaceType() const override { return InterfaceType::Usb; }
    int hardwareRevision() const override { return m_hardwareRevision; }

    ConnectionState connectionState() const override { return m_state.load(); }
    // A connect that has not ended after connectTimeoutMs (scaled with the SDK's time scale, at least
    // 10 s) is given up: the error is told and the analyzer disconnected.
    static constexpr int connectTimeoutMs = 120000;
    void connectDevice() override;
    void disconnectDevice() override;

    DeviceConstraints constraints() const override { return m_constraints; }
    IScanner* scanner() override;
    IMeasurePlanFactory* measurePlanFactory() override;

    double temperature(int sensor = 0) const override;
    bool rfOut() const override { return m_rfOut.load(); }
    QFuture<void> requestSetRfOut(bool on) override;

    std::vector<FactoryCorrection> supportedFactoryCorrections() const override;
    std::vector<FactoryCorrection> loadedFactoryCorrections() const override;

    // The SDK's connectors while the analyzer is connected (the SDK rebuilds them only while it is not);
    // null otherwise.
    sdk::IConnectors* connectors() const override;
    // The service controls of the analyzer (AnalyzerControls), its encoder where the model has one
    // (IEncoder) and its external-trigger facility (ITriggerControl).
    void* controlById(const char* interfaceId) const override;

    // Runs before every sweep on the scanner's calling thread (the simulated bus hands the
    // instrument the bench as it is then).
    void setBeforeSweep(std::function<void()> prepare);
    void prepareSweep() const;
    // The bench of the simulated bus the analyzer is on (the function gives null once it is gone).
    void setSimulationBench(std::function<sim::SimBench*()> bench) { m_simulationBench = std::move(bench); }
    sim::SimBench* simulationBench() const override { return m_simulationBench ? m_simulationBench() : nullptr; }
    // See lossReasonOf: kept as the object's property lossReasonProperty too.
    QString lossReason() const { return m_lossReason; }

private:
    // sdk::IVna::IObserver, on the analyzer's thread.
    void stateChanged(sdk::IVna::State state) override;
    void errorOccurred(std::error_code error) override;
    void temperatureChanged(float value) override;
    void rfOutChanged(bool on) override;
    void rfOutApplied(bool on, std::error_code error) override;
    void sweepRepliesTimedOut(std::chrono::duration<double> slowestPoint, std::chrono::milliseconds margin) override;
    void supportedFactoryCorrectionsChanged() override;
    void validFactoryCorrectionsChanged() override;
    void controlStateChanged(sdk::IVna::ControlState state) override;

    void applyState(sdk::IVna::State state);
    // Main thread: ends the output requests that the state the analyzer took settles.
    void settleRfOutRequests(bool on, std::error_code error);
    // Tells the error on the main thread, from the SDK's, as the one the connection's end told.
    void tellErrorLater(const QString& message);
    // Main thread: tells of an error of the instrument (logged and signalled).
    void reportError(const QString& message);
    void connectTimedOut();

    std::shared_ptr<sdk::IVna> m_vna;
    std::shared_ptr<const ControlRegistry> m_registry;
    // The service-control wrappers, told of the analyzer's controls on the analyzer's thread; they go
    // before the analyzer.
    std::unique_ptr<AnalyzerControls> m_controls;
    std::unique_ptr<UsbConnectorList> m_connectorList;
    std::unique_ptr<UsbEncoder> m_encoder;
    std::unique_ptr<UsbTriggerControl> m_triggerControl;
    // Analyzer thread, after construction.
    bool m_analyzerConnected = false;
    // Analyzer thread: the last error told while connected; the same error met again on the way out of that
    // connection (the reset of the control meeting the fault that ended it) is not told again.
    std::error_code m_toldWhileConnected;
    QString m_modelName;
    QString m_serialNumber;
    int m_hardwareRevision = 0;
    DeviceConstraints m_constraints;
    std::atomic<ConnectionState> m_state{Unavailable};
    std::atomic<bool> m_rfOut{true};
    // Main thread: the output requests of a connected analyzer not yet in force there, oldest first.
    struct RfOutRequest
    {
        bool on;
        std::shared_ptr<QPromise<void>> done;
    };
    std::vector<RfOutRequest> m_rfOutRequests;
    double m_temperature = std::numeric_limits<double>::quiet_NaN();
    bool m_connectedOnce = false;
    bool m_connectPending = false;
    // GUI thread. The program asked the analyzer to leave its connection (a disconnect, or a connect that
    // took too long); until the next connect.
    bool m_disconnectRequested = false;
    // The analyzer left a connection it had (Connected, then Disconnecting) without being asked to.
    bool m_leavingUnasked = false;
    // An error was told since the analyzer was last seen connected: the loss of the connection that follows
    // it is not told again.
    bool m_errorTold = false;
    void setLossReason(const QString& reason);

    // GUI thread: the last error told, and the one that ended the connection (see lossReason).
    QString m_lastError;
    QString m_lossReason;
    std::function<void()> m_beforeSweep;
    std::function<sim::SimBench*()> m_simulationBench;
    // Ends a connect that the instrument does not complete.
    QTimer* m_connectTimer = nullptr;
    std::unique_ptr<UsbMeasurePlanFactory> m_planFactory;
    std::unique_ptr<UsbScanner> m_scanner;
};

// The analyzer's state in the device layer's terms: Detached is Unavailable; Attaching and
// Disconnected are Available; Connected and Measuring are Connected.
VnaBase::ConnectionState connectionStateOf(sdk::IVna::State state);

} // namespace dud::devices
