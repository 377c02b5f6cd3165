// The TCP server that answers remote clients with the registry's commands.
#pragma once

#include <QAbstractSocket>
#include <QFuture>
#include <QObject>
#include <QString>

#include <memory>

class QTcpServer;

namespace dud::automation {

class ScpiCommands;
class ClientConnection;

class SocketServer : public QObject
{
    Q_OBJECT
public:
    // The largest program message a client may send (longer ones are discarded with an error).
    static constexpr std::size_t defaultMaxMessageLength = 64u * 1024u * 1024u;

    explicit SocketServer(ScpiCommands& commands, QObject* parent = nullptr);
    ~SocketServer() override;

    // Starts listening on all interfaces (DUD_SCPI_BIND_ADDRESS overrides the address); true
    // when the server listens now. Port 0 picks a free port (see serverPort).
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
    int clientCount() const;
    // Queues an error of the instrument (one no command caused, such as a lost analyzer) for every
    // connected client; SYSTem:ERRor? then reports it.
    void recordDeviceError(short code);

private:
    void acceptConnection(qintptr descriptor);
    void connectionIdle();
    void cancelRunningCommands();
    // Disconnects every client; one whose command still runs goes once the command has ended.
    void dropConnections();

    ScpiCommands& m_commands;
    QTcpServer* m_server;
    std::size_t m_maxMessageLength = defaultMaxMessageLength;
    struct Stopping;
    std::shared_ptr<Stopping> m_stopping;
};

} // namespace dud::automation
