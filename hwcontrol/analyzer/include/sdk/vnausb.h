// The analyzer device over USB: a seven-state machine that attaches the instrument the manager offers,
// connects and binds it, runs the standard measurements and shuts it down again.
#pragma once

#include <sdk/factorycorrectioncontrol.h>
#include <sdk/ivna.h>
#include <sdk/ivnameasure.h>
#include <sdk/temperature.h>
#include <sdk/usbdevicebase.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace sdk {

class AnalyzerFlagHandle;
class BoundedTask;
class IConnectors;
class IDeviceBinder;
class IVnaDevice;
class IVnaIO;

enum class VnaEvent : std::uint16_t
{
    Connect = 0x0001,
    Disconnect = 0x0002,
    Measure = 0x0004,
    ConnectFailed = 0x0008,
    DeviceAttached = 0x0010,
    DeviceDetached = 0x0020,
    Failure = 0x0040,
    DeviceRemoved = 0x0200,
    AttachCompleted = 0x0400,
};

// "usb" error 2 or 9.
bool isDeviceGoneError(const std::error_code& error);

class VnaUsb : public IVna,
               public UsbDeviceBase<IVna::State, VnaEvent>,
               public IMeasureFactory,
               public ITemperatureObserver,
               public IFactoryCorrectionControl::IObserver
{
public:
    VnaUsb(std::shared_ptr<internal::DeviceManagerPrivate> manager, const DeviceSpec* spec,
           const DeviceId& id);
    ~VnaUsb() override;

    IMeasureFactory* measureFactory() override { return this; }
    std::span<IConnector* const> connectors() override;
    VnaProperties properties() override;
    void connect() override;
    void disconnect() override;
    void addObserver(IVna::IObserver* observer) override;
    void removeObserver(IVna::IObserver* observer) override;
    void startMeasure(AbstractVnaMeasure* measure, std::function<void(std::error_code)> callback) override;
    void stopMeasure() override;
    void setRfOut(bool on) override;
    bool rfOut() override;
    float temperature() override;
    IVna::State state() override;
    ControlState controlState() override;
    std::uint16_t supportedFactoryCorrections() override;
    std::uint16_t validFactoryCorrections() override;
    DeviceId deviceId() override { return UsbDeviceBase::deviceId(); }
    std::shared_ptr<IVnaControl> control(Key key) override;

    AbstractVnaMeasure* create(const char* kind) override;
    void destroy(AbstractVnaMeasure* measure) override;

    void onTemperatures(const TemperatureReadings& readings) override;

    void correctionsAvailabilityChanged() override;
    void correctionsReset() override;
    void correctionChanged(CorrectionFlag, bool) override {}

protected:
    void processEvents() override;
    asio::awaitable<void> shutdown() override;
    void onStateChanged(IVna::State state) override;
    void onDeviceAttached() override;
    void onDeviceDetached() override;

private:
    void post(VnaEvent event) { postEvent(std::uint16_t(event)); }
    void add(VnaEvent event) { addPendingEvents(std::uint16_t(event)); }
    void reportLost(const std::error_code& error);
    // The I/O's connection-lost event (the host link's keep-alive went unanswered), or an instrument that
    // answers nothing in a sweep (watchAnswers): the connection ends at once, idle or in a sweep, which ends
    // failed with what it had measured before.
    void loseConnection();
    // The running sweep's reply stream brought nothing for its time-out (watchReplies): the observers hear it,
    // and the sweep ends failed (the stream's reads timed out) and the connection with it.
    void endSweepWithoutReplies(std::chrono::duration<double> slowestPoint, std::chrono::milliseconds margin);
    // Ends the running measurement's sweep as a stop does (also one not begun yet).
    void stopRunningMeasure();
    void reportError(const std::error_code& error);
    void forEachObserver(const std::function<void(IVna::IObserver*)>& call);
    void setDeviceSpec(const DeviceSpec* spec);
    void rebuildDevice();
    void setControlState(ControlState state);
    void attachIo();
    std::shared_ptr<IVnaControl> controlOnThread(Key key);
    void applyTemperatures(const TemperatureReadings& readings);
    void finishMeasure(const std::error_code& code);

    asio::awaitable<void> handleDetached();
    asio::awaitable<void> handleAttaching();
    asio::awaitable<void> handleDisconnected();
    asio::awaitable<void> handleConnecting();
    asio::awaitable<void> handleConnected();
    asio::awaitable<void> handleMeasuring();
    // Ends an arming of the trigger input left in the instrument while the input is off now (a stream
    // cleaning with a stop ahead of its marker); the cleaning's error, none when there was nothing to end.
    asio::awaitable<std::error_code> endLeftArming(IConnectors* connectors);
    // Resets the instrument's stream and reads what it still sends (a stop written first when asked).
    asio::awaitable<std::error_code> cleanStream(bool stopFirst);
    asio::awaitable<void> handleDisconnecting();
    // Beside the connection of an analyzer without the host link's keep-alive, idle or sweeping: once the
    // instrument has answered no transfer for the keep-alive's period, it is asked its serial number (the
    // question the device manager asks every analyzer); when that request runs out its time-out too, the
    // connection is lost as when a keep-alive goes unanswered. Ends when cancelled.
    asio::awaitable<void> watchAnswers(std::shared_ptr<IVnaIO> io);
    // Beside a sweep of any analyzer: the sweep ends once its reply stream has brought nothing for twice the
    // expected time of its slowest point and a margin (endSweepWithoutReplies), unless it may wait without
    // bound (the trigger input on, a paced point). Ends when cancelled.
    asio::awaitable<void> watchReplies(std::shared_ptr<IVnaIO> io);
    // Cancels the watch and waits a bounded time for its end (the end of one that outlasts it is awaited at
    // shutdown).
    asio::awaitable<void> endWatch(std::unique_ptr<BoundedTask>& watch);
    asio::awaitable<void> pollTemperature();
    asio::awaitable<void> readTemperatureReports();
    asio::awaitable<void> closeIo();
    // Shutdown: the host link closed and the instrument's control reset (the binder's), on objects the
    // work holds itself, since it may outlive the shutdown's wait for it.
    static asio::awaitable<void> endConnection(std::shared_ptr<IVnaIO> io, std::shared_ptr<IDeviceBinder> binder);
    // After stop, when a transfer never ended: what it may still reach is kept for good (the machine
    // keeps its context).
    void strandParts();

    bool m_rfOutPending = false;
    bool m_rfOut = true;
    // The stream cleaner after a stop, the control reset of the connection's end or the host link's opening
    // found the instrument taking no requests: the connection and the object's end go without writing to it
    // again (each write would only wait for its time-out).
    bool m_refusesRequests = false;
    // The host link's keep-alive, or the question of the answer watch, went unanswered during this connection
    // (or the reply stream of its sweep stopped).
    bool m_connectionLost = false;
    // The running sweep's reply stream brought nothing for its time-out.
    bool m_repliesTimedOut = false;
    std::vector<IVna::IObserver*> m_observers;
    std::shared_ptr<IVnaIO> m_io;
    std::unique_ptr<StopMeasureHandle> m_connectorsStop;
    std::unique_ptr<StopMeasureHandle> m_modulesStop;
    // The analyzer flag as the device's controls see it: the RF output of this analyzer.
    std::unique_ptr<AnalyzerFlagHandle> m_flagHandle;
    std::unique_ptr<IVnaDevice> m_device;
    std::shared_ptr<ITemperatureReader> m_temperatureReader;
    std::shared_ptr<ITemperatureRequester> m_temperatureRequester;
    // The periodic temperature request, ended and awaited at shutdown.
    std::unique_ptr<BoundedTask> m_temperaturePolling;
    // The connection's watch of the instrument's answers (watchAnswers).
    std::unique_ptr<BoundedTask> m_answerWatch;
    // The running sweep's watch of its reply stream (watchReplies).
    std::unique_ptr<BoundedTask> m_replyWatch;
    // Watches cancelled whose own end had not come within the wait for it.
    std::vector<std::unique_ptr<BoundedTask>> m_endingWatches;
    // What the shutdown's work that never ended still reaches (its state, the binder it runs).
    std::vector<std::shared_ptr<void>> m_unfinished;
    float m_temperature = 0;
    const DeviceSpec* m_spec = nullptr;
    std::optional<VnaProperties> m_properties;
    std::function<void(std::error_code)> m_measureCallback;
    IVnaMeasurePrivate* m_runningMeasure = nullptr;
    // The running measurement's sweep has begun (its own stop request holds from then on).
    bool m_sweepBegun = false;
    // When the last sweep began.
    std::chrono::steady_clock::time_point m_sweepStart;
    // A stop asked for after startMeasure and before the sweep began.
    bool m_stopBeforeSweep = false;
    std::vector<std::unique_ptr<IVnaMeasurePrivate>> m_measures;
    std::unique_ptr<IVnaMeasurePrivate> m_retiredMeasure;
    std::weak_ptr<IFactoryCorrectionControl> m_factoryCorrectionControl;
    ControlState m_controlState = ControlState::Unavailable;
};

} // namespace sdk
