#include "usbvna.h"

#include "usbanalyzercontrols.h"
#include "usbscanner.h"

#include <dud/utils/futures.h>

#include <sdk/errorcategories.h>
#include <sdk/timescale.h>
#include <sdk/vnabinarymemory.h>

#include <QDebug>
#include <QMetaObject>
#include <QThreadPool>

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>
#include <limits>

namespace dud::devices {

VnaBase::ConnectionState connectionStateOf(sdk::IVna::State state)
{
    switch (state) {
    case sdk::IVna::State::Detached:
        return VnaBase::Unavailable;
    case sdk::IVna::State::Attaching:
    case sdk::IVna::State::Disconnected:
        return VnaBase::Available;
    case sdk::IVna::State::Connecting:
        return VnaBase::Connecting;
    case sdk::IVna::State::Connected:
    case sdk::IVna::State::Measuring:
        return VnaBase::Connected;
    case sdk::IVna::State::Disconnecting:
        return VnaBase::Disconnecting;
    }
    return VnaBase::Unavailable;
}

namespace {

std::vector<FactoryCorrection> correctionsOf(std::uint16_t flags)
{
    std::vector<FactoryCorrection> out;
    for (int k = AdcLinearization; k <= ReservedB; ++k) {
        if (flags & (1u << k))
            out.push_back(static_cast<FactoryCorrection>(k));
    }
    return out;
}

} // namespace

UsbVna::UsbVna(std::shared_ptr<sdk::IVna> vna, const UsbVnaDeviceInfo& info, DeviceConstraints constraints,
               int hardwareRevision, std::shared_ptr<const ControlRegistry> controls, QObject* parent)
    : VnaBase(parent), m_vna(std::move(vna)),
      m_registry(controls ? std::move(controls) : std::make_shared<const ControlRegistry>()),
      m_controls(std::make_unique<AnalyzerControls>(*m_registry, m_vna.get())),
      m_connectorList(std::make_unique<UsbConnectorList>(*m_vna)),
      m_triggerControl(std::make_unique<UsbTriggerControl>(*m_vna)), m_modelName(info.modelName()),
      m_serialNumber(info.serialNumber()), m_hardwareRevision(hardwareRevision),
      m_constraints(std::move(constraints)),
      m_planFactory(std::make_unique<UsbMeasurePlanFactory>(m_vna, m_constraints)),
      m_scanner(std::make_unique<UsbScanner>(*this, *m_vna))
{
    if (UsbEncoder::offeredBy(*m_vna))
        m_encoder = std::make_unique<UsbEncoder>(m_vna);
    m_connectTimer = new QTimer(this);
    m_connectTimer->setSingleShot(true);
    m_connectTimer->setInterval(std::max(10000, static_cast<int>(connectTimeoutMs * sdk::timeScale())));
    connect(m_connectTimer, &QTimer::timeout, this, &UsbVna::connectTimedOut);
    m_rfOut.store(m_vna->rfOut());
    const sdk::IVna::State initial = m_vna->state();
    m_analyzerConnected = initial == sdk::IVna::State::Connected || initial == sdk::IVna::State::Measuring;
    m_vna->addObserver(this);
    // Changes from here on arrive queued; the state they start from is read now.
    applyState(m_vna->state());
}

UsbVna::~UsbVna()
{
    m_vna->removeObserver(this);
    // The wrappers hold the analyzer: they go first.
    m_controls.reset();
    m_encoder.reset();
    m_triggerControl.reset();
    m_connectorList.reset();
    m_scanner.reset();
    m_planFactory.reset();
    connectorFunctionRegistry().detachAll();
    // The SDK's analyzer ends its work in hand (a stream still being cleaned, a disconnect) before it
    // goes: that wait happens on a pool thread, never on the caller's (the GUI) thread.
    QThreadPool::globalInstance()->start([vna = std::move(m_vna)]() mutable { vna.reset(); });
}

sdk::IConnectors* UsbVna::connectors() const
{
    return connectionState() == Connected ? m_connectorList.get() : nullptr;
}

void* UsbVna::controlById(const char* interfaceId) const
{
    if (!interfaceId)
        return nullptr;
    if (std::strcmp(interfaceId, AnalyzerControls::interfaceId) == 0)
        return m_controls.get();
    if (std::strcmp(interfaceId, IEncoder::interfaceId) == 0)
        return static_cast<IEncoder*>(m_encoder.get());
    if (std::strcmp(interfaceId, ITriggerControl::interfaceId) == 0)
        return static_cast<ITriggerControl*>(m_triggerControl.get());
    return nullptr;
}

IScanner* UsbVna::scanner()
{
    return m_scanner.get();
}

IMeasurePlanFactory* UsbVna::measurePlanFactory()
{
    return m_planFactory.get();
}

void UsbVna::connectDevice()
{
    if (connectionState() != Available)
        return;
    m_disconnectRequested = false;
    // While the SDK still attaches the instrument the connect waits for it; an analyzer that has left
    // the bus since (its state change is on its way here) is not asked.
    const sdk::IVna::State now = m_vna->state();
    if (now == sdk::IVna::State::Attaching)
        m_connectPending = true;
    else if (now == sdk::IVna::State::Disconnected)
        m_vna->connect();
}

void UsbVna::disconnectDevice()
{
    if (connectionState() != Connected && connectionState() != Connecting)
        return;
    m_disconnectRequested = true;
    setLossReason({});
    m_scanner->cancel();
    const sdk::IVna::State now = m_vna->state();
    if (now == sdk::IVna::State::Connecting || now == sdk::IVna::State::Connected ||
        now == sdk::IVna::State::Measuring)
        m_vna->disconnect();
}

double UsbVna::temperature(int sensor) const
{
    return sensor == 0 ? m_temperature : std::numeric_limits<double>::quiet_NaN();
}

QFuture<void> UsbVna::requestSetRfOut(bool on)
{
    // A connected analyzer is asked at once: the request ends once the output's state is in force
    // there (a sensor zeroed after the output went off reads no power of the port). Another takes the
    // state when it connects.
    const bool connected = connectionState() == Connected;
    std::shared_ptr<QPromise<void>> done;
    if (connected) {
        done = std::make_shared<QPromise<void>>();
        done->start();
        m_rfOutRequests.push_back({on, done});
    }
    try {
        m_vna->setRfOut(on);
    } catch (const std::exception& e) {
        if (done)
            std::erase_if(m_rfOutRequests, [&done](const RfOutRequest& r) { return r.done == done; });
        return utils::exceptionalFuture<void>(std::runtime_error(e.what()));
    }
    m_rfOut.store(on);
    return done ? done->future() : utils::readyFuture();
}

void UsbVna::settleRfOutRequests(bool on, std::error_code error)
{
    // The state in force settles the requests for it and the older ones it replaced.
    const auto last = std::find_if(m_rfOutRequests.rbegin(), m_rfOutRequests.rend(),
                                   [on](const RfOutRequest& r) { return r.on == on; });
    if (last == m_rfOutRequests.rend())
        return;
    const auto end = last.base();
    std::vector<RfOutRequest> settled(std::make_move_iterator(m_rfOutRequests.begin()), std::make_move_iterator(end));
    m_rfOutRequests.erase(m_rfOutRequests.begin(), end);
    for (RfOutRequest& request : settled) {
        if (error)
            request.done->setException(std::make_exception_ptr(std::runtime_error(
                "the analyzer's output could not be switched: " + error.message())));
        request.done->finish();
    }
}

std::vector<FactoryCorrection> UsbVna::supportedFactoryCorrections() const
{
    return correctionsOf(m_vna->supportedFactoryCorrections());
}

std::vector<FactoryCorrection> UsbVna::loadedFactoryCorrections() const
{
    return correctionsOf(m_vna->validFactoryCorrections());
}

void UsbVna::setBeforeSweep(std::function<void()> prepare)
{
    m_beforeSweep = std::move(prepare);
}

void UsbVna::prepareSweep() const
{
    if (m_beforeSweep)
        m_beforeSweep();
}

void UsbVna::stateChanged(sdk::IVna::State state)
{
    // The wrappers hear that the controls go before the analyzer leaves its connection (the controls are
    // still there now, on the analyzer's thread), and that they are back once it is connected again.
    m_analyzerConnected = state == sdk::IVna::State::Connected || state == sdk::IVna::State::Measuring;
    if (state == sdk::IVna::State::Connecting || state == sdk::IVna::State::Disconnected)
        m_toldWhileConnected = {};
    if (state == sdk::IVna::State::Connected)
        m_controls->controlStateChanged(sdk::IVna::ControlState::Available);
    else if (!m_analyzerConnected)
        m_controls->controlStateChanged(sdk::IVna::ControlState::AboutToBeUnavailable);
    QMetaObject::invokeMethod(
        this, [this, state] { applyState(state); }, Qt::QueuedConnection);
}

void UsbVna::errorOccurred(std::error_code error)
{
    // The loss of the connection is told once, by the change of state that follows: not as well
    // by a transfer that failed because the analyzer left the bus, nor by a connect, disconnect or
    // sweep start that the analyzer refused because it had left its connection meanwhile (the
    // request's caller hears of that refusal itself).
    const bool refusedWhileLost = error == sdk::makeGeneralErrorCode(6) && !m_analyzerConnected;
    // The transfer codes of a device gone from the host: disconnected (2) and unplugged (9).
    const bool deviceGone = error == sdk::makeUsbErrorCode(2) || error == sdk::makeUsbErrorCode(9);
    // A sweep the analyzer refused (its settings did not pass the analyzer's own check): the scanner tells the
    // channel, which tells the user once.
    if (UsbScanner::isRefusal(error)) {
        qInfo("USB analyzer %s %s: %s (%s %d): the sweep is refused", qPrintable(m_modelName),
              qPrintable(m_serialNumber), error.message().c_str(), error.category().name(), error.value());
        return;
    }
    if (refusedWhileLost || deviceGone) {
        qInfo("USB analyzer %s %s: %s (%s %d), with the loss of the connection", qPrintable(m_modelName),
              qPrintable(m_serialNumber), error.message().c_str(), error.category().name(), error.value());
        return;
    }
    // The fault that ended the connection, met again by the way out of it (the control's reset writes to an
    // instrument that took no write a moment ago): the user was told it.
    if (!m_analyzerConnected && m_toldWhileConnected && error == m_toldWhileConnected) {
        qInfo("USB analyzer %s %s: %s (%s %d) again on leaving the connection, told already", qPrintable(m_modelName),
              qPrintable(m_serialNumber), error.message().c_str(), error.category().name(), error.value());
        return;
    }
    if (m_analyzerConnected)
        m_toldWhileConnected = error;
    QString message = QStringLiteral("%1 (%2 %3)")
                          .arg(QString::fromStdString(error.message()), QLatin1String(error.category().name()))
                          .arg(error.value());
    // The analyzer's code for a connection it lost (its host link's keep-alive went unanswered, or, without a
    // host link, a sweep's question to it): told as the loss it is, as an unplug is.
    if (error == std::error_code(2, sdk::get_vna_category()))
        message = (sdk::needsKeepAlive(sdk::Model(m_modelName.toLatin1().constData()))
                       ? QStringLiteral("the connection is lost: the analyzer stopped answering its keep-alive: ")
                       : QStringLiteral("the connection is lost: the analyzer stopped answering USB transfers: ")) +
                  message;
    tellErrorLater(message);
}

void UsbVna::sweepRepliesTimedOut(std::chrono::duration<double> slowestPoint, std::chrono::milliseconds margin)
{
    // The sweep ends failed and the connection with it, which that ending tells no second time.
    const double point = slowestPoint.count();
    const double limit = 2.0 * point + std::chrono::duration<double>(margin).count();
    const QString message =
        QStringLiteral("the connection is lost: the analyzer's reply stream stopped in a sweep: no reply came within "
                       "the sweep's time-out of %1 s (twice its slowest point's %2 s, and %3 s)")
            .arg(QString::number(limit, 'g', 4), QString::number(point, 'g', 4),
                 QString::number(std::chrono::duration<double>(margin).count(), 'g', 4));
    tellErrorLater(message);
}

void UsbVna::tellErrorLater(const QString& message)
{
    QMetaObject::invokeMethod(
        this,
        [this, message] {
            m_errorTold = true;
            reportError(message);
        },
        Qt::QueuedConnection);
}

void UsbVna::reportError(const QString& message)
{
    const QString text = QStringLiteral("USB analyzer %1 %2: %3").arg(m_modelName, m_serialNumber, message);
    qWarning("%s", qPrintable(text));
    m_lastError = text;
    emit deviceErrorOccurred(text);
}

void UsbVna::setLossReason(const QString& reason)
{
    m_lossReason = reason;
    setProperty(lossReasonProperty, reason);
}

void UsbVna::connectTimedOut()
{
    if (connectionState() != Connecting)
        return;
    reportError(QStringLiteral("the analyzer did not complete the connection within %1 s; it is disconnected")
                    .arg(m_connectTimer->interval() / 1000));
    setLossReason(m_lastError);
    m_disconnectRequested = true;
    m_vna->disconnect();
}

void UsbVna::temperatureChanged(float value)
{
    QMetaObject::invokeMethod(
        this,
        [this, value] {
            if (m_temperature != value) {
                m_temperature = value;
                emit VnaBase::temperatureChanged();
            }
        },
        Qt::QueuedConnection);
}

void UsbVna::rfOutChanged(bool on)
{
    QMetaObject::invokeMethod(
        this,
        [this, on] {
            if (m_rfOut.exchange(on) != on)
                emit VnaBase::rfOutChanged();
        },
        Qt::QueuedConnection);
}

void UsbVna::rfOutApplied(bool on, std::error_code error)
{
    QMetaObject::invokeMethod(
        this, [this, on, error] { settleRfOutRequests(on, error); }, Qt::QueuedConnection);
}

void UsbVna::supportedFactoryCorrectionsChanged()
{
    QMetaObject::invokeMethod(
        this, [this] { emit factoryCorrectionsChanged(); }, Qt::QueuedConnection);
}

void UsbVna::validFactoryCorrectionsChanged()
{
    QMetaObject::invokeMethod(
        this, [this] { emit factoryCorrectionsChanged(); }, Qt::QueuedConnection);
}

void UsbVna::controlStateChanged(sdk::IVna::ControlState state)
{
    // A new hardware description: the analyzer replaces its device object and with it the controls. The
    // new ones are announced once the analyzer is connected.
    if (state != sdk::IVna::ControlState::Available || m_analyzerConnected)
        m_controls->controlStateChanged(state);
}

void UsbVna::applyState(sdk::IVna::State state)
{
    m_scanner->analyzerStateChanged(state);
    if (state == sdk::IVna::State::Disconnected && std::exchange(m_connectPending, false) &&
        m_vna->state() == sdk::IVna::State::Disconnected)
        m_vna->connect();
    else if (state != sdk::IVna::State::Attaching)
        m_connectPending = false;
    // Errors told during a connection that goes on (a refused stimulus) do not stand for a later loss.
    if (state == sdk::IVna::State::Connected || state == sdk::IVna::State::Measuring)
        m_errorTold = false;
    const ConnectionState next = connectionStateOf(state);
    const ConnectionState previous = m_state.load();
    if (next != Connected && !m_rfOutRequests.empty()) {
        // The analyzer left its connection before the output switched: the state is asked for again
        // when it connects.
        for (RfOutRequest& request : std::exchange(m_rfOutRequests, {})) {
            request.done->setException(std::make_exception_ptr(
                std::runtime_error("the analyzer left its connection before its output switched")));
            request.done->finish();
        }
    }
    if (next == previous)
        return;
    if (next == Connecting)
        m_connectTimer->start();
    else
        m_connectTimer->stop();
    if (next == Unavailable && (previous == Connected || previous == Connecting)) {
        reportError(QStringLiteral("the connection is lost: the analyzer left the USB bus"));
        setLossReason(m_lastError);
    }
    // A connection that ends without the program asking (an analyzer that stopped answering, found so by the
    // stop of a sweep or by a failed transfer) is told once, as the loss at an unplug is: unless the error
    // that ended it was told already.
    if (next == Available && previous == Disconnecting && m_leavingUnasked) {
        if (!m_errorTold)
            reportError(QStringLiteral("the connection is lost: the analyzer stopped answering"));
        setLossReason(m_lastError);
    }
    if (next == Connected)
        setLossReason({});
    if (next == Disconnecting)
        m_leavingUnasked = previous == Connected && !m_disconnectRequested;
    else
        m_leavingUnasked = false;
    if (previous == Connected) {
        emit controlsAboutToBeUnavailable();
        connectorFunctionRegistry().detachAll();
    }
    m_state.store(next);
    if (m_encoder)
        m_encoder->setAnalyzerConnected(next == Connected);
    emit connectionStateChanged();
    if (next != Connected)
        return;
    // The instrument's own limits and revision are known once it is connected.
    try {
        if (const int revision = m_vna->deviceId().hardwareRevision; revision != 0)
            m_hardwareRevision = revision;
        const DeviceConstraints limits = DeviceConstraints::fromProperties(m_vna->properties());
        if (!m_connectedOnce || !(limits == m_constraints)) {
            m_constraints = limits;
            emit constraintsUpdated();
        }
    } catch (const std::exception& e) {
        qWarning("USB analyzer %s: no properties: %s", qPrintable(m_modelName), e.what());
    }
    m_connectedOnce = true;
    // The instrument forgets the encoder's settings when it loses power: it gets them at every connect.
    if (m_encoder)
        m_encoder->applyToAnalyzer();
    emit controlsAvailable();
}

} // namespace dud::devices

#include "moc_usbvna.cpp"
