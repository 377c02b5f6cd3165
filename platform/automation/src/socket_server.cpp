#include <dud/automation/socket_server.h>

#include "client_connection.h"

#include <dud/automation/scpi_commands.h>

#include <QFuture>
#include <QFutureInterface>
#include <QHostAddress>
#include <QDebug>
#include <QTcpServer>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <new>

#include <string>

#include <sys/socket.h>
#include <unistd.h>

namespace dud::automation {

namespace {
constexpr int stopGracePeriodMs = 2000;
// How long a command cancelled at the end of the grace period may take to end.
constexpr int cancelGracePeriodMs = 1000;
// After the system refused to hand over a connection (no memory, no descriptor left), accepting
// starts again after this long: the program goes on listening once it has room again.
constexpr int acceptRetryMs = 200;

// Hands each accepted descriptor straight to the server, which gives it to a connection.
class DescriptorServer : public QTcpServer
{
public:
    DescriptorServer(std::function<void(qintptr)> accepted, QObject* parent)
        : QTcpServer(parent), m_accepted(std::move(accepted))
    {}

protected:
    void incomingConnection(qintptr descriptor) override { m_accepted(descriptor); }

private:
    std::function<void(qintptr)> m_accepted;
};
} // namespace

struct SocketServer::Stopping
{
    QFutureInterface<void> promise;
    QTimer* timer = nullptr; // deleted later: it may be the sender that ends the stop
    bool cancelled = false;  // the running commands have been asked to end

    ~Stopping()
    {
        if (timer) {
            timer->stop();
            timer->deleteLater();
        }
    }
};

SocketServer::SocketServer(ScpiCommands& commands, QObject* parent)
    : QObject(parent), m_commands(commands),
      m_server(new DescriptorServer([this](qintptr descriptor) { acceptConnection(descriptor); }, this)),
      m_pending(std::make_shared<PendingInput>())
{
    m_pending->limit = defaultMaxPendingInput;
    connect(m_server, &QTcpServer::acceptError, this, &SocketServer::acceptFailed);
}

void SocketServer::setMaxPendingInput(std::size_t bytes)
{
    m_pending->limit = bytes;
}

std::size_t SocketServer::maxPendingInput() const
{
    return m_pending->limit;
}

std::size_t SocketServer::pendingInput() const
{
    return m_pending->held;
}

void SocketServer::acceptFailed(QAbstractSocket::SocketError error)
{
    if (!m_acceptFailureTold) {
        m_acceptFailureTold = true;
        qWarning().noquote() << "The automation server could not accept a client (" << m_server->errorString()
                             << "); it tries again";
    }
    Q_UNUSED(error);
    // QTcpServer pauses on such an error for good; the server resumes once the system may have room.
    QTimer::singleShot(acceptRetryMs, this, [this] {
        if (m_server->isListening() && !m_stopping)
            m_server->resumeAccepting();
    });
}

SocketServer::~SocketServer()
{
    m_server->close();
    // A command still running is asked to end; its connection outlives the server until it has.
    cancelRunningCommands();
    dropConnections();
    if (m_stopping)
        m_stopping->promise.reportFinished();
}

void SocketServer::cancelRunningCommands()
{
    for (ClientConnection* connection : findChildren<ClientConnection*>(Qt::FindDirectChildrenOnly)) {
        connection->stopCommands();
        connection->cancelCommand();
    }
}

void SocketServer::dropConnections()
{
    for (ClientConnection* connection : findChildren<ClientConnection*>(Qt::FindDirectChildrenOnly)) {
        connection->setParent(nullptr); // it may outlive the server while a command runs
        connection->disconnect(this);
        connection->disconnectClient();
    }
}

bool SocketServer::listenAt(quint16 port)
{
    if (m_server->isListening())
        return port == 0 || m_server->serverPort() == port;
    m_addressError.clear();
    QHostAddress address = QHostAddress::LocalHost;
    const QString bind = qEnvironmentVariable(bindAddressVariable).trimmed();
    if (bind.compare(QLatin1String("any"), Qt::CaseInsensitive) == 0) {
        address = QHostAddress::Any;
    } else if (!bind.isEmpty() && !address.setAddress(bind)) {
        m_addressError = tr("The automation server cannot listen on \"%1\" (%2): it is not an IP address.")
                             .arg(bind, QLatin1String(bindAddressVariable));
        return false;
    }
    if (m_server->listen(address, port))
        return true;
    if (!bind.isEmpty() && m_server->serverError() != QAbstractSocket::AddressInUseError)
        m_addressError = tr("The automation server cannot listen on \"%1\" (%2): %3")
                             .arg(bind, QLatin1String(bindAddressVariable), m_server->errorString());
    return false;
}

bool SocketServer::isListening() const
{
    return m_server->isListening();
}

QAbstractSocket::SocketError SocketServer::error() const
{
    if (!m_addressError.isEmpty())
        return QAbstractSocket::SocketAddressNotAvailableError;
    return m_server->serverError();
}

QString SocketServer::errorString() const
{
    if (!m_addressError.isEmpty())
        return m_addressError;
    return m_server->errorString();
}

quint16 SocketServer::serverPort() const
{
    return m_server->serverPort();
}

int SocketServer::clientCount() const
{
    return static_cast<int>(findChildren<ClientConnection*>(Qt::FindDirectChildrenOnly).size());
}

void SocketServer::recordDeviceError(short code, std::string_view detail)
{
    for (ClientConnection* connection : findChildren<ClientConnection*>(Qt::FindDirectChildrenOnly))
        connection->recordDeviceError(code, detail);
}

bool SocketServer::refuseBeyondInputBound(qintptr descriptor)
{
    const std::size_t limit = m_pending->limit;
    if (limit == 0 || m_pending->held + clientInputAllowance <= limit)
        return false;
    const int fd = static_cast<int>(descriptor);
    const int clients = clientCount();
    const std::string why =
        "-225, \"Out of memory;the server takes no more clients: the " + std::to_string(clients) +
        " connected hold the " + std::to_string(limit >> 20) + " MiB it keeps for the input of its clients\"\n";
    // Told without waiting (a new socket takes a line at once), then closed: what the client sent
    // meanwhile is read first, so the close is an orderly one and the line reaches it.
    ::send(fd, why.data(), why.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(fd, SHUT_WR);
    char sink[4096];
    for (int i = 0; i < 16 && ::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0; ++i) {
    }
    ::close(fd);
    if (!m_pending->refusalTold) {
        m_pending->refusalTold = true;
        qWarning().noquote() << QStringLiteral("The automation server refused a client: the %1 connected hold the "
                                               "%2 MiB it keeps for the input of its clients")
                                    .arg(clients)
                                    .arg(limit >> 20);
    }
    return true;
}

void SocketServer::acceptConnection(qintptr descriptor)
{
    if (refuseBeyondInputBound(descriptor))
        return;
    m_pending->refusalTold = false;
    ClientConnection* connection = nullptr;
    try {
        connection = new ClientConnection(descriptor, m_commands, m_maxMessageLength, m_pending);
    } catch (const std::bad_alloc&) {
        // No room for the client now: it is closed (it may connect again), the server listens on.
        ::close(static_cast<int>(descriptor));
        if (!m_acceptFailureTold) {
            m_acceptFailureTold = true;
            qWarning("Out of memory: the automation server closed a new client's connection");
        }
        return;
    }
    m_acceptFailureTold = false;
    connection->setParent(this);
    connect(connection, &ClientConnection::idle, this, &SocketServer::connectionIdle);
    connect(connection, &ClientConnection::gone, this, [this, connection]() {
        connection->setParent(nullptr); // deleteLater is on its way
        connectionIdle();
    });
    // A client that comes after a condition arose learns of it as those connected then did.
    if (m_standing)
        for (const StandingError& error : m_standing())
            connection->recordDeviceError(error.code, error.detail);
}

QFuture<void> SocketServer::stopListening()
{
    if (m_stopping)
        return m_stopping->promise.future();
    const bool listening = m_server->isListening();
    m_server->close();
    const auto connections = findChildren<ClientConnection*>(Qt::FindDirectChildrenOnly);
    if (!listening && connections.isEmpty())
        return QtFuture::makeReadyFuture();
    m_stopping = std::make_shared<Stopping>();
    m_stopping->promise.reportStarted();
    QFuture<void> future = m_stopping->promise.future();
    for (ClientConnection* connection : connections)
        connection->stopCommands();
    m_stopping->timer = new QTimer(this);
    m_stopping->timer->setSingleShot(true);
    connect(m_stopping->timer, &QTimer::timeout, this, [this]() {
        if (!m_stopping)
            return;
        if (!m_stopping->cancelled) {
            // The grace period is over: the commands still running are asked to end, and are
            // waited for a little longer (connectionIdle finishes the stop once they have).
            m_stopping->cancelled = true;
            cancelRunningCommands();
            m_stopping->timer->start(cancelGracePeriodMs);
            return;
        }
        // A command that does not end when cancelled keeps its connection until it does.
        const auto connections = findChildren<ClientConnection*>(Qt::FindDirectChildrenOnly);
        const auto running =
            std::count_if(connections.begin(), connections.end(), [](ClientConnection* c) { return c->isBusy(); });
        qWarning("The automation server stops with %d remote command(s) still running", static_cast<int>(running));
        auto stopping = m_stopping;
        m_stopping.reset();
        dropConnections();
        stopping->promise.reportFinished();
    });
    m_stopping->timer->start(stopGracePeriodMs);
    // Finish from the event loop, so the caller can watch the future first.
    QTimer::singleShot(0, this, &SocketServer::connectionIdle);
    return future;
}

void SocketServer::connectionIdle()
{
    if (!m_stopping)
        return;
    const auto connections = findChildren<ClientConnection*>(Qt::FindDirectChildrenOnly);
    if (std::any_of(connections.begin(), connections.end(), [](ClientConnection* c) { return c->isBusy(); }))
        return;
    auto stopping = m_stopping;
    m_stopping.reset();
    dropConnections();
    stopping->promise.reportFinished();
}

} // namespace dud::automation

#include <dud/automation/moc_socket_server.cpp>
