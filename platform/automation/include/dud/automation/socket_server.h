// The TCP server that answers remote clients with the registry's commands.
#pragma once

#include <QAbstractSocket>
#include <QFuture>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QTcpServer;

namespace dud::automation {

class ScpiCommands;
class ClientConnection;
struct PendingInput;

class SocketServer : public QObject
{
    Q_OBJECT
public:
    // The largest program message a client may send (longer ones are discarded with an error).
    static constexpr std::size_t defaultMaxMessageLength = 64u * 1024u * 1024u;
    // The most the unfinished messages of all clients take together: a client whose message would
    // take them past it has that message dropped (-225), the others go on.
    static constexpr std::size_t defaultMaxPendingInput = 256u * 1024u * 1024u;
    // What each client's input counts at least, from its connection on: the storage it reads into.
    // A client that would take the clients' input past its bound is refused when it connects,
    // with a line that says why, so that the clients the server serves stay served.
    static constexpr std::size_t clientInputAllowance = 256u * 1024u;

    explicit SocketServer(ScpiCommands& commands, QObject* parent = nullptr);
    ~SocketServer() override;

    // The environment variable that chooses the address to listen on: an IPv4 or IPv6 address
    // of this machine, or "any" for every interface. Unset, the server listens on the loopback
    // interface only.
    static constexpr const char* bindAddressVariable = "DUD_SCPI_BIND_ADDRESS";

    // Starts listening on the address chosen (see bindAddressVariable); true when the server
    // listens now. An address that is not one, or one the system cannot listen on, is an error
    // (errorString), never a fall-back to another address. Port 0 picks a free port (see serverPort).
    bool listenAt(quint16 port);
    bool isListening() const;
    // Closes the listening socket at once, lets the clients' running commands finish (at most
    // two seconds), then cancels those still running and waits for them to end (at most one
    // more second), disconnects every client and then finishes the future.
    QFuture<void> stopListening();

    QAbstractSocket::SocketError error() const;
    QString errorString() const;
    quint16 serverPort() const;

    void setMaxMessageLength(std::size_t length) { m_maxMessageLength = length; }
    std::size_t maxMessageLength() const { return m_maxMessageLength; }
    void setMaxPendingInput(std::size_t bytes);
    std::size_t maxPendingInput() const;
    // What the clients' input holds now, all together.
    std::size_t pendingInput() const;
    int clientCount() const;
    // Queues an error of the instrument (one no command caused, such as a lost analyzer) for every
    // connected client; SYSTem:ERRor? then reports it, with `detail` after the code's message.
    void recordDeviceError(short code, std::string_view detail = {});

    // A condition of the instrument that stands until it ends (a lost analyzer, factory corrections
    // that could not be loaded): a client that connects while it stands finds it in its error queue.
    struct StandingError
    {
        short code = 0;
        std::string detail;
    };
    // What stands now, asked at each new connection.
    void setStandingErrors(std::function<std::vector<StandingError>()> standing)
    {
        m_standing = std::move(standing);
    }

private:
    void acceptConnection(qintptr descriptor);
    // Closes a new client's connection, telling it why, when its input would take the clients'
    // input past its bound; false when it may be served.
    bool refuseBeyondInputBound(qintptr descriptor);
    // Accepting stopped on an error of the system (no memory, no descriptor left): it starts
    // again a little later, and again until it takes.
    void acceptFailed(QAbstractSocket::SocketError error);
    void connectionIdle();
    void cancelRunningCommands();
    // Disconnects every client; one whose command still runs goes once the command has ended.
    void dropConnections();

    ScpiCommands& m_commands;
    QTcpServer* m_server;
    std::size_t m_maxMessageLength = defaultMaxMessageLength;
    std::shared_ptr<PendingInput> m_pending;
    bool m_acceptFailureTold = false; // logged once until a client is accepted again
    std::function<std::vector<StandingError>()> m_standing;
    QString m_addressError; // the chosen address could not be read
    struct Stopping;
    std::shared_ptr<Stopping> m_stopping;
};

} // namespace dud::automation
