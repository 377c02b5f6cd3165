/*
 * Simulates a whole network analyzer on the bench. The object holds the connection state, output
 * switch, temperature and optional controls, while a ScanWorker on its own thread serves the
 * scanner. Connecting is asynchronous: connectDevice() starts a timer and finishConnect() settles
 * the outcome, then announces the controls. External triggers, also those derived from encoder
 * pulses, end in the scanner's deliverTrigger(). Disconnecting and unplugging cancel the scan and
 * detach the connector functions before the final state is set.
 */
#include <dud/devices/sim/demovna.h>

#include "simconnectors.h"
#include "simcontrols.h"
#include "simscanner.h"

#include <dud/devices/sim/simbench.h>
#include <dud/utils/futures.h>

#include <QPromise>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace dud::devices::sim {

DemoVna::DemoVna(const DemoVnaDeviceInfo& info, SimBench& bench, QObject* parent)
    : VnaBase(parent), m_bench(bench), m_modelName(info.modelName()), m_serialNumber(info.serialNumber()),
      m_hardwareRevision(info.hardwareRevision()), m_constraints(info.constraints())
{
    m_thread.setObjectName(QStringLiteral("sim-") + m_modelName);
    // Created without a parent, because Qt does not move an object with a parent to another
    // thread; the finished signal deletes it instead.
    m_deviceContext = new QObject;
    m_deviceContext->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_deviceContext, &QObject::deleteLater);

    // Clamped so that the parts below can be built even from limits that connecting later refuses.
    const int ports = std::clamp(m_constraints.portsCount(), 1, 16);
    const bool triggerFacility = info.listed() || info.withOptions();
    if (triggerFacility) {
        m_connectors = std::make_unique<SimConnectors>(m_deviceContext, ports >= 4);
        m_triggerControl = std::make_unique<SimTriggerControl>(m_connectors.get());
    }
    if (info.withOptions()) {
        m_encoder = std::make_unique<SimEncoder>();
        connect(m_encoder.get(), &IEncoder::counterChanged, this, &DemoVna::onEncoderCounter);
        m_attenuators = std::make_unique<SimAttenuators>(ports);
        // The bench's automatic encoder rate, while connected; whole pulses are carried over.
        m_encoderTimer = new QTimer(this);
        m_encoderTimer->setInterval(50);
        connect(m_encoderTimer, &QTimer::timeout, this, [this] {
            const double rate = m_bench.encoderRate();
            // The clock restarts on idle ticks too, so time spent disconnected does not turn into
            // a burst of pulses on connecting.
            const double seconds = static_cast<double>(m_encoderClock.restart()) / 1000.0;
            if (rate <= 0.0 || connectionState() != Connected) {
                m_encoderCarry = 0.0;
                return;
            }
            // At 30 pulses a second, a 50 ms tick adds 1.5: the first sends 1 and keeps 0.5, the
            // next reaches 2.0 and sends 2. The cap of 1e9 keeps the count within an int, and the
            // excess stays in the carry.
            m_encoderCarry += rate * seconds;
            const double whole = std::floor(std::min(m_encoderCarry, 1e9));
            m_encoderCarry -= whole;
            if (whole >= 1.0) {
                m_encoder->advance(static_cast<int>(whole));
            }
        });
        m_encoderClock.start();
        m_encoderTimer->start();
    }
    // A slow drift of +-0.3 degrees while connected, read once per second in the sensor's steps of 1/16
    // degree: a reading that did not change notifies nobody, so a holding program stays idle.
    m_temperatureTimer = new QTimer(this);
    m_temperatureTimer->setInterval(1000);
    connect(m_temperatureTimer, &QTimer::timeout, this, [this] {
        if (!m_temperatureDrift || connectionState() != Connected) {
            return;
        }
        ++m_drift;
        const double drift = 0.3 * std::sin(static_cast<double>(m_drift) / 60.0);
        // Truncation goes towards zero: a drift of 0.2 gives 3.2 steps, hence 3/16 and 35.1875.
        // The reported values stay within 34.75 and 35.25.
        const double next = 35.0 + std::trunc(drift * 16.0) / 16.0;
        if (next != m_temperature) {
            m_temperature = next;
            emit temperatureChanged();
        }
    });
    m_temperatureTimer->start();
    m_planFactory = std::make_unique<SimMeasurePlanFactory>(*this);
    m_scanner = std::make_unique<SimScanner>(*this);
    // Attached to the scanner before the thread starts. Like the context object it has no parent
    // and is deleted when the thread finishes.
    auto* worker = new ScanWorker(*m_scanner, *this);
    worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, worker, &QObject::deleteLater);
    m_scanner->attachWorker(worker);
    m_thread.start();
}

DemoVna::~DemoVna()
{
    connectorFunctionRegistry().detachAll();
    m_thread.quit();
    m_thread.wait();
    // The worker was deleted as the thread finished, so the scanner must drop its pointer, and
    // only after the wait.
    m_scanner->attachWorker(nullptr);
}

std::error_code DemoVna::lastScanError() const
{
    return m_scanner->lastError();
}

IScanner* DemoVna::scanner()
{
    return m_scanner.get();
}

IMeasurePlanFactory* DemoVna::measurePlanFactory()
{
    return m_planFactory.get();
}

void DemoVna::setState(ConnectionState state)
{
    if (m_state.exchange(state) != state) {
        emit connectionStateChanged();
    }
}

// Limits the simulation can work with: 1 to 16 ports, a largest point count from 2 to 500001, a
// frequency span that is not empty. The power range may be a single value.
bool DemoVna::limitsAccepted() const
{
    const auto& c = m_constraints;
    return c.portsCount() >= 1 && c.portsCount() <= 16 && c.pointsRange().max >= 2 &&
           c.pointsRange().max <= 500001 && c.frequencyRange().min < c.frequencyRange().max &&
           c.powerRange().min <= c.powerRange().max;
}

void DemoVna::connectDevice()
{
    if (connectionState() != Available) {
        return;
    }
    setState(Connecting);
    // 50 ms times the speed factor. Even a delay of 0 goes through the event loop, so the caller
    // returns while the state is still Connecting.
    const int delay = static_cast<int>(50.0 * m_bench.speedFactor());
    QTimer::singleShot(delay, this, &DemoVna::finishConnect);
}

void DemoVna::finishConnect()
{
    // The analyzer may have been unplugged while the timer ran; the attempt is then dropped.
    if (connectionState() != Connecting) {
        return;
    }
    // A requested failure is used up by one attempt, while unacceptable limits fail each time.
    // Both fall back to Available.
    if (m_failNextConnect || !limitsAccepted()) {
        m_failNextConnect = false;
        setState(Available);
        return;
    }
    setState(Connected);
    // The constraints are announced on the first connection only, after the Connected state and
    // before the controls.
    if (!m_connectedOnce) {
        m_connectedOnce = true;
        emit constraintsUpdated();
    }
    emit controlsAvailable();
}

void DemoVna::disconnectDevice()
{
    if (connectionState() != Connected) {
        return;
    }
    // Sent while the state is still Connected, so listeners can let go of the controls before they
    // stop being available.
    emit controlsAboutToBeUnavailable();
    m_scanner->cancel();
    setState(Disconnecting);
    connectorFunctionRegistry().detachAll();
    setState(Available);
}

void DemoVna::simulateUnplug()
{
    // Unlike a disconnect, this works from any state and skips Disconnecting; the controls are
    // withdrawn only if they had been announced.
    if (connectionState() == Connected) {
        emit controlsAboutToBeUnavailable();
    }
    m_scanner->cancel();
    connectorFunctionRegistry().detachAll();
    setState(Unavailable);
}

void DemoVna::simulatePlug()
{
    if (connectionState() == Unavailable) {
        setState(Available);
    }
}

void DemoVna::setOccupied(bool occupied)
{
    if (occupied && connectionState() == Available) {
        setState(Occupied);
    } else if (!occupied && connectionState() == Occupied) {
        setState(Available);
    }
}

double DemoVna::temperature(int sensor) const
{
    return sensor == 0 ? m_temperature : std::numeric_limits<double>::quiet_NaN();
}

void DemoVna::setTemperature(double celsius)
{
    // Stops the drift, so the timer does not overwrite the set value.
    m_temperatureDrift = false;
    if (m_temperature != celsius) {
        m_temperature = celsius;
        emit temperatureChanged();
    }
}

// The simulated failures return before the output is touched, so rfOut() keeps its value. With no
// latency the switch has happened when the call returns.
QFuture<void> DemoVna::requestSetRfOut(bool on)
{
    switch (m_rfOutFailure) {
    case RfOutFailure::Exception:
        return utils::exceptionalFuture<void>(std::runtime_error("The output switch did not answer"));
    case RfOutFailure::Canceled:
        return utils::canceledFuture<void>();
    case RfOutFailure::None:
        break;
    }
    const int latency = m_bench.rfOutLatencyMs();
    if (latency <= 0) {
        applyRfOut(on);
        return utils::readyFuture();
    }
    // The instrument answers after its latency; the output switches then.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    QTimer::singleShot(latency, this, [this, on, promise] {
        // Switched before the promise finishes, so whoever waits on the future finds the new
        // output state.
        applyRfOut(on);
        promise->finish();
    });
    return future;
}

void DemoVna::applyRfOut(bool on)
{
    if (m_rfOut.exchange(on) != on) {
        emit rfOutChanged();
    }
}

std::vector<FactoryCorrection> DemoVna::supportedFactoryCorrections() const
{
    return m_supportedCorrections;
}

std::vector<FactoryCorrection> DemoVna::loadedFactoryCorrections() const
{
    return m_loadedCorrections;
}

void DemoVna::setFactoryCorrections(std::vector<FactoryCorrection> supported,
                                    std::vector<FactoryCorrection> loaded)
{
    m_supportedCorrections = std::move(supported);
    m_loadedCorrections = std::move(loaded);
    emit factoryCorrectionsChanged();
}

sdk::IConnectors* DemoVna::connectors() const
{
    return m_connectors.get();
}

// Each control is cast to its interface before it becomes void*, since a caller can only cast back
// to the interface and the address of that base may differ from the object's. Null means an
// unknown id or an analyzer without that control.
void* DemoVna::controlById(const char* interfaceId) const
{
    if (!interfaceId) {
        return nullptr;
    }
    if (std::strcmp(interfaceId, IEncoder::interfaceId) == 0) {
        return m_encoder ? static_cast<IEncoder*>(m_encoder.get()) : nullptr;
    }
    if (std::strcmp(interfaceId, IAttenuatorsControl::interfaceId) == 0) {
        return m_attenuators ? static_cast<IAttenuatorsControl*>(m_attenuators.get()) : nullptr;
    }
    if (std::strcmp(interfaceId, ITriggerControl::interfaceId) == 0) {
        return m_triggerControl ? static_cast<ITriggerControl*>(m_triggerControl.get()) : nullptr;
    }
    return nullptr;
}

void DemoVna::fireExternalTrigger()
{
    m_scanner->deliverTrigger();
}

void DemoVna::encoderPulses(int count)
{
    if (m_encoder) {
        m_encoder->advance(count);
    }
}

void DemoVna::onEncoderCounter(int counter)
{
    if (!m_encoder || !m_encoder->enabled()) {
        return;
    }
    const long long start = m_encoder->start();
    const long long step = m_encoder->step();
    const long long offset = static_cast<long long>(counter) - start;
    // With start 10 and step 5, counters 10, 15 and 20 trigger, while 12 and 5 do not. A step of 0
    // or less triggers at the start value alone. The 64-bit offset keeps the subtraction from
    // overflowing.
    const bool reached = step > 0 ? offset >= 0 && offset % step == 0 : offset == 0;
    if (reached) {
        fireExternalTrigger();
    }
}

int DemoVna::pulseCount() const
{
    return m_triggerControl ? m_triggerControl->pulseCount() : 0;
}

double DemoVna::attenuationFactor(int port, bool reference) const
{
    if (!m_attenuators) {
        return 1.0;
    }
    const auto dB = m_attenuators->attenuation(port, reference ? IAttenuatorsControl::Receiver::Reference
                                                               : IAttenuatorsControl::Receiver::Test);
    // Converts decibels to an amplitude ratio: 20 dB gives 10. No attenuators, or no value for the
    // port, gives the neutral 1.
    return dB ? std::pow(10.0, *dB / 20.0) : 1.0;
}

} // namespace dud::devices::sim

#include <dud/devices/sim/moc_demovna.cpp>
