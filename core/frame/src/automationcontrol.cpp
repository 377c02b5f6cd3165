/*
 * Runs a SCPI socket server behind a QObject: it switches listening on and off, keeps the port,
 * and saves and recalls both through QSettings. Every switch goes through setSocketEnabled(),
 * which opens the server at the stored port or hands the closing future to a watcher. While that
 * watcher runs, the status is WaitingForClose and further switches are ignored. The port can
 * change only while the server is not listening, so recall() sets it before it enables. At startup
 * the recalled switch can be held back and applied later by releaseRecalledListening().
 */
#include <dud/core/frame/automationcontrol.h>

#include <dud/automation/scpi_commands.h>
#include <dud/automation/socket_server.h>

#include <QHostAddress>
#include <QSettings>
#include <QTcpSocket>

#include <utility>

namespace dud::core {

AutomationControl::AutomationControl(QObject* parent)
    : QObject(parent)
    , m_commands(std::make_unique<automation::ScpiCommands>())
    , m_server(std::make_unique<automation::SocketServer>(*m_commands))
    , m_closeWatcher(std::make_unique<QFutureWatcher<void>>())
{
    // socketStatus() reads the watcher's running state, so both the start and the end of a close
    // change its result.
    connect(m_closeWatcher.get(), &QFutureWatcherBase::started, this, &AutomationControl::socketStatusChanged);
    connect(m_closeWatcher.get(), &QFutureWatcherBase::finished, this, &AutomationControl::socketStatusChanged);
    connect(this, &AutomationControl::socketStatusChanged, this, &AutomationControl::isSocketEnabledChanged);
}

AutomationControl::~AutomationControl()
{
    // The watcher goes first, so that no status signal reaches a half-destroyed object.
    m_closeWatcher->disconnect(this);
    m_closeWatcher.reset();
    m_server.reset();
    m_commands.reset();
}

bool AutomationControl::isSocketEnabled() const
{
    return m_server->isListening();
}

AutomationControl::ConnectionStatus AutomationControl::socketStatus() const
{
    // A running close takes precedence over whatever the server says about listening.
    if (m_closeWatcher->isRunning())
        return WaitingForClose;
    return isSocketEnabled() ? Enabled : Disabled;
}

void AutomationControl::setSocketEnabled(bool enable)
{
    // A request made during a close is dropped, not queued: the caller has to ask again after the
    // status changes.
    if (enable == isSocketEnabled() || m_closeWatcher->isRunning())
        return;
    if (enable) {
        if (!m_server->listenAt(m_port))
            emit listenFailed(socketErrorString(), m_nextEnableFromStartup ? Startup : User);
        // Sent after a failed listen too, so that a bound switch reads the real state again. The
        // startup mark is cleared only afterwards, since listenFailed has to carry it.
        emit socketStatusChanged();
        m_nextEnableFromStartup = false;
        return;
    }
    m_nextEnableFromStartup = false;
    // A close in progress has returned above, so the watcher is free for this one.
    m_closeWatcher->setFuture(m_server->stopListening());
}

void AutomationControl::setSocketPort(quint16 port)
{
    if (port == m_port || isSocketEnabled())
        return;
    m_port = port;
    emit socketPortChanged();
}

void AutomationControl::recordDeviceError(short code, const QString& detail)
{
    // The destructor resets the server before this object is gone; an error reported after that is
    // dropped.
    if (m_server)
        m_server->recordDeviceError(code, detail.toStdString());
}

void AutomationControl::setStandingErrors(std::function<std::vector<std::pair<short, QString>>()> standing)
{
    // An empty function is passed on as empty: wrapped in the lambda below, it would throw
    // std::bad_function_call when called.
    if (!standing) {
        m_server->setStandingErrors({});
        return;
    }
    m_server->setStandingErrors([standing = std::move(standing)] {
        std::vector<automation::SocketServer::StandingError> errors;
        for (const auto& [code, detail] : standing())
            errors.push_back({code, detail.toStdString()});
        return errors;
    });
}

QString AutomationControl::socketErrorString() const
{
    if (m_server->error() == QAbstractSocket::AddressInUseError)
        return tr("Failed to start the automation server on port %1. The port is already in use. Please check if "
                  "another application is listening on this port or choose a different port.")
            .arg(m_port);
    return m_server->errorString();
}

quint16 AutomationControl::listeningPort() const
{
    return m_server->serverPort();
}

QFuture<void> AutomationControl::closeAll()
{
    return m_server->stopListening();
}

bool AutomationControl::isPortAvailable(quint16 port) const
{
    QTcpSocket socket;
    const bool bound = socket.bind(QHostAddress::LocalHost, port, QAbstractSocket::DontShareAddress);
    socket.close();
    return bound;
}

void AutomationControl::save(QSettings& settings) const
{
    settings.setValue(QStringLiteral("socket_port"), m_port);
    settings.setValue(QStringLiteral("socket_enabled"), isSocketEnabled());
}

void AutomationControl::setCommandLinePort(quint16 port)
{
    // Kept even if setSocketPort() refuses the port while listening, because recall() prefers it
    // to the stored one.
    m_commandLinePort = port;
    setSocketPort(port);
}

void AutomationControl::holdRecalledListening()
{
    m_recalledListeningHeld = true;
}

void AutomationControl::releaseRecalledListening()
{
    m_recalledListeningHeld = false;
    // The exchange empties the held value, so a second release without a new recall does nothing.
    const std::optional<bool> enabled = std::exchange(m_heldEnable, std::nullopt);
    if (!enabled || *enabled == isSocketEnabled())
        return;
    if (*enabled)
        markNextEnableFromStartup();
    setSocketEnabled(*enabled);
}

void AutomationControl::recall(QSettings& settings)
{
    bool ok = false;
    const uint port = settings.value(QStringLiteral("socket_port"), defaultSocketPort).toUInt(&ok);
    // The command line wins, then a valid stored port, then the default. A stored 70000 converts
    // but exceeds 65535, and text such as "abc" does not convert, so both give the default.
    setSocketPort(m_commandLinePort ? *m_commandLinePort
                                    : ok && port <= 65535 ? static_cast<quint16>(port) : defaultSocketPort);
    const bool enabled = settings.value(QStringLiteral("socket_enabled"), false).toBool();
    // Only the switch is held: the port above is already applied. A later recall overwrites the
    // held value.
    if (m_recalledListeningHeld) {
        m_heldEnable = enabled;
        return;
    }
    if (enabled != isSocketEnabled()) {
        if (enabled)
            markNextEnableFromStartup();
        setSocketEnabled(enabled);
    }
}

} // namespace dud::core

#include <dud/core/frame/moc_automationcontrol.cpp>
