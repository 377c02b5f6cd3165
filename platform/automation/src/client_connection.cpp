#include "client_connection.h"

#include <dud/automation/scpi_commands.h>
#include <dud/automation/scpi_rules.h>

#include <QMetaObject>
#include <QTcpSocket>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>

namespace dud::automation {

namespace {
// Bytes Qt may hold for a client whose command is still running: reading stops there, and TCP
// holds back the rest.
constexpr qint64 socketReadBuffer = 1 << 20;
// Replies a client has not read yet; beyond this no further command of it runs until the
// client has taken them, so a client that never reads cannot grow the server's memory.
constexpr qint64 unsentReplyLimit = 16 << 20;
} // namespace

ClientConnection::ClientConnection(QTcpSocket* socket, const ScpiCommands& commands,
                                   std::size_t maxMessageLength)
    : m_socket(socket), m_commands(&commands), m_scanner(maxMessageLength)
{
    m_context.user = this;
    socket->setParent(this);
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket->setReadBufferSize(socketReadBuffer);
    connect(socket, &QTcpSocket::readyRead, this, &ClientConnection::processInput);
    connect(socket, &QTcpSocket::disconnected, this, &ClientConnection::socketClosed);
    connect(socket, &QTcpSocket::bytesWritten, this, [this]() {
        if (m_socket && m_socket->bytesToWrite() <= unsentReplyLimit / 2)
            processInput();
    });
    connect(&m_watcher, &QFutureWatcherBase::finished, this, &ClientConnection::commandFinished);
}

ClientConnection::~ClientConnection() = default;

void ClientConnection::reply(std::string_view data)
{
    if (QThread::currentThread() != thread()) {
        // Continuations may answer from a worker thread; the socket belongs to this thread.
        QMetaObject::invokeMethod(
            this, [this, text = std::string(data)]() { writeReply(text.data(), text.size()); },
            Qt::QueuedConnection);
        return;
    }
    writeReply(data.data(), data.size());
}

void ClientConnection::writeReply(const char* data, std::size_t size)
{
    if (m_closed || !m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    // Small replies go out in one piece with their terminator.
    if (size < 4096) {
        char buffer[4097];
        std::memcpy(buffer, data, size);
        buffer[size] = '\n';
        sendBytes(buffer, size + 1);
    } else {
        sendBytes(data, size);
        sendBytes("\n", 1);
    }
}

void ClientConnection::sendBytes(const char* data, std::size_t size)
{
    // While Qt holds nothing unsent, write straight to the socket: going through Qt's buffer
    // switches its write notifier on and off for every reply, which costs a wake-up of the
    // event loop per command. Whatever the socket does not take goes to Qt's buffer.
    std::size_t sent = 0;
    if (m_socket->bytesToWrite() == 0) {
        const qintptr fd = m_socket->socketDescriptor();
        while (fd >= 0 && sent < size) {
            const ssize_t n = ::send(static_cast<int>(fd), data + sent, size - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            break; // would block, or an error the socket reports on its own
        }
    }
    if (sent < size) {
        m_socket->write(data + sent, static_cast<qint64>(size - sent));
        m_socket->flush();
    }
}

AutomationError ClientConnection::takeError()
{
    const std::int16_t code = m_context.errors.pop();
    updateStatusByte(&m_context);
    return AutomationError(code);
}

void ClientConnection::clearErrors()
{
    m_context.errors.clear();
    m_context.esr = 0;
    m_context.operEvent = 0;
    m_context.quesEvent = 0;
    updateStatusByte(&m_context);
}

void ClientConnection::readInput()
{
    if (!m_socket)
        return;
    const qint64 available = m_socket->bytesAvailable();
    if (available <= 0)
        return;
    const std::size_t old = m_input.size();
    m_input.resize(old + static_cast<std::size_t>(available));
    const qint64 got = m_socket->read(m_input.data() + old, available);
    m_input.resize(old + static_cast<std::size_t>(std::max<qint64>(got, 0)));
}

void ClientConnection::processInput()
{
    while (!m_busy && !m_stopped && !m_closed) {
        if (m_socket && m_socket->bytesToWrite() > unsentReplyLimit)
            return; // resumed from bytesWritten
        if (m_nextUnit < m_units.size()) {
            const ProgramUnit unit = m_units[m_nextUnit++];
            QFuture<void> future = m_commands->execute(*this, m_context, unit.header, unit.parameters);
            if (!future.isFinished()) {
                m_busy = true;
                m_watcher.setFuture(future);
                return;
            }
            ScpiCommands::finishCommand(future, m_context);
            continue;
        }
        m_units.clear();
        m_nextUnit = 0;
        readInput();
        if (m_inputStart > 0 && m_inputStart * 2 >= m_input.size()) {
            m_input.erase(0, m_inputStart);
            m_inputStart = 0;
        }
        std::string_view pending(m_input.data() + m_inputStart, m_input.size() - m_inputStart);
        if (m_discarding) {
            // The rest of an overlong message goes up to its LF.
            const std::size_t lf = pending.find('\n');
            if (lf == std::string_view::npos) {
                m_input.clear();
                m_inputStart = 0;
                if (m_socket && m_socket->bytesAvailable() > 0)
                    continue;
                return;
            }
            m_inputStart += lf + 1;
            m_discarding = false;
            m_scanner.reset();
            continue;
        }
        const std::size_t end = m_scanner.findEnd(pending);
        if (end == MessageScanner::npos) {
            if (pending.size() > m_scanner.maxMessageLength()) {
                recordParserError(&m_context, -223);
                m_input.clear();
                m_inputStart = 0;
                m_scanner.reset();
                m_discarding = true;
                continue;
            }
            if (m_socket && m_socket->bytesAvailable() > 0)
                continue;
            return;
        }
        if (end > m_scanner.maxMessageLength()) {
            recordParserError(&m_context, -223);
            m_inputStart += end + 1;
            m_scanner.reset();
            continue;
        }
        m_message.assign(pending.substr(0, end));
        m_inputStart += end + 1;
        m_scanner.reset();
        m_units = splitProgramMessage(m_message);
        m_nextUnit = 0;
    }
}

void ClientConnection::commandFinished()
{
    ScpiCommands::finishCommand(m_watcher.future(), m_context);
    m_busy = false;
    if (m_closed) {
        deleteWhenIdle();
        return;
    }
    emit idle();
    processInput();
}

void ClientConnection::socketClosed()
{
    m_closed = true;
    deleteWhenIdle();
}

void ClientConnection::disconnectClient()
{
    m_stopped = true;
    m_closed = true;
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
    deleteWhenIdle();
}

void ClientConnection::deleteWhenIdle()
{
    // A running command may still answer through this client, so the object stays until its
    // future has finished.
    if (m_busy || m_gone)
        return;
    m_gone = true;
    emit gone();
    deleteLater();
}

} // namespace dud::automation
