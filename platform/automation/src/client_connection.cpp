#include "client_connection.h"

#include <dud/automation/scpi_commands.h>
#include <dud/automation/scpi_rules.h>
#include <dud/automation/socket_server.h>

#include <QDebug>
#include <QEvent>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace dud::automation {

namespace {
// Bytes taken from the socket in one read, and the storage each client has from the start. While
// a command of the client runs nothing is read, and TCP holds the client back.
constexpr std::size_t readChunk = SocketServer::clientInputAllowance;
// Replies a client has not read yet; beyond this no further command of it runs until the
// client has taken them, so a client that never reads cannot grow the server's memory.
constexpr std::size_t unsentReplyLimit = 16 << 20;
// A reply from this size on goes to the socket at once, behind what its message has answered
// before it, instead of being copied into the message's response first.
constexpr std::size_t directReplySize = 16 * 1024;
// A reply made in pieces goes to the socket in pieces of about this size: the client reads one
// while the next is made, and the piece's storage stays in the cache for the next one. Each send
// costs the sending thread the wake-up of a client waiting in its read, so the pieces are not
// smaller than this: the text of a 10,001-point trace (about 360 KB) goes out in three sends.
constexpr std::size_t replyPieceSize = 128 * 1024;
// Storage of a sent reply kept for the next one, up to this size.
constexpr std::size_t keptReplyStorage = 4 * replyPieceSize;
// Input storage kept between messages, up to this size: a long message's storage goes with it.
constexpr std::size_t keptInputStorage = 4 * readChunk;

bool wouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

// A socket notifier that calls its connection straight from the event, without the two signal
// emissions of QSocketNotifier: a short query is little more than this call.
class ConnectionNotifier final : public QSocketNotifier
{
public:
    ConnectionNotifier(int fd, Type type, ClientConnection* connection, void (ClientConnection::*handler)())
        : QSocketNotifier(fd, type, connection), m_connection(connection), m_handler(handler)
    {}

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::SockAct || e->type() == QEvent::SockClose) {
            (m_connection->*m_handler)();
            return true;
        }
        return QSocketNotifier::event(e);
    }

private:
    ClientConnection* m_connection;
    void (ClientConnection::*m_handler)();
};
} // namespace

ClientConnection::ClientConnection(qintptr descriptor, const ScpiCommands& commands,
                                   std::size_t maxMessageLength, std::shared_ptr<PendingInput> pending)
    : m_fd(static_cast<int>(descriptor)), m_commands(&commands), m_pending(std::move(pending)),
      m_scanner(maxMessageLength)
{
    m_context.user = this;
    // Storage for the client's input from the start, so that reading it never waits for memory
    // that a sweep near the memory's end may have taken; the least read will do when even this
    // cannot be had.
    try {
        m_input.reserve(readChunk);
    } catch (const std::bad_alloc&) {
    }
    chargeInput();
    const int flags = ::fcntl(m_fd, F_GETFL);
    ::fcntl(m_fd, F_SETFL, (flags < 0 ? 0 : flags) | O_NONBLOCK);
    int one = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    m_readNotifier = new ConnectionNotifier(m_fd, QSocketNotifier::Read, this, &ClientConnection::readable);
    m_writeNotifier = new ConnectionNotifier(m_fd, QSocketNotifier::Write, this, &ClientConnection::writable);
    m_writeNotifier->setEnabled(false);
    connect(&m_watcher, &QFutureWatcherBase::finished, this, &ClientConnection::commandFinished);
}

ClientConnection::~ClientConnection()
{
    closeSocket();
    if (m_pending)
        m_pending->held -= std::min(m_pending->held, m_charged);
}

void ClientConnection::reply(std::string_view data)
{
    if (QThread::currentThread() != thread()) {
        // Continuations may answer from a worker thread; the socket belongs to this thread.
        handOver(std::string(data), false);
        return;
    }
    writeReply(data.data(), data.size());
}

void ClientConnection::replyOwned(std::string&& data)
{
    if (QThread::currentThread() != thread()) {
        handOver(std::move(data), true);
        return;
    }
    if (!m_inMessage || data.size() < directReplySize) {
        writeReply(data.data(), data.size());
        return;
    }
    if (m_closed || m_fd < 0)
        return;
    if (m_hasResponse)
        m_response.push_back(';');
    m_hasResponse = true;
    sendHeldReply();
    m_heldReply = std::move(data);
}

void ClientConnection::replyFrom(ReplySource& source)
{
    if (QThread::currentThread() != thread()) {
        IScpiClient::replyFrom(source); // made whole here, then handed over
        return;
    }
    if (m_closed || m_fd < 0)
        return;
    m_piece.clear();
    bool more = source.appendNext(m_piece, replyPieceSize);
    if (!more && m_piece.size() < directReplySize) {
        writeReply(m_piece.data(), m_piece.size());
        return;
    }
    if (m_inMessage) {
        if (m_hasResponse)
            m_response.push_back(';');
        m_hasResponse = true;
        sendHeldReply(); // what the message has answered before goes first
    }
    while (more && !m_closed) {
        sendBytes(m_piece.data(), m_piece.size());
        m_piece.clear();
        more = source.appendNext(m_piece, replyPieceSize);
    }
    if (m_closed)
        return;
    if (m_inMessage) {
        // The last piece waits for what follows it, like a handed-over reply.
        m_heldReply.swap(m_piece);
    } else {
        m_piece.push_back('\n');
        sendBytes(m_piece.data(), m_piece.size());
        if (m_piece.capacity() > keptReplyStorage)
            m_piece = std::string();
    }
}

void ClientConnection::handOver(std::string&& data, bool owned)
{
    bool first = false;
    {
        const std::lock_guard lock(m_handedMutex);
        first = m_handed.empty();
        m_handed.push_back({std::move(data), owned});
    }
    // A reply of a command still running goes out as soon as this thread gets to it; one whose
    // command has finished meanwhile goes out before that command counts as finished.
    if (first)
        QMetaObject::invokeMethod(this, &ClientConnection::sendHandedReplies, Qt::QueuedConnection);
}

void ClientConnection::sendHandedReplies()
{
    std::vector<HandedReply> handed;
    {
        const std::lock_guard lock(m_handedMutex);
        if (m_handed.empty())
            return;
        handed.swap(m_handed);
    }
    for (HandedReply& reply : handed) {
        if (reply.owned)
            replyOwned(std::move(reply.text));
        else
            writeReply(reply.text.data(), reply.text.size());
    }
}

void ClientConnection::writeReply(const char* data, std::size_t size)
{
    if (m_closed || m_fd < 0)
        return;
    if (m_inMessage) {
        if (m_hasResponse)
            m_response.push_back(';');
        m_hasResponse = true;
        if (size >= directReplySize) {
            // The order on the wire stays the replies' order; the LF still ends the message.
            sendHeldReply();
            if (!m_closed)
                sendBytes(data, size);
            return;
        }
        m_response.append(data, size);
        return;
    }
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

void ClientConnection::sendHeldReply()
{
    // What the message has answered so far: the held reply, then the text that followed it.
    if (!m_closed && m_fd >= 0 && (!m_heldReply.empty() || !m_response.empty()))
        sendBytes(m_heldReply, m_response);
    if (m_heldReply.capacity() > keptReplyStorage)
        m_heldReply = std::string();
    else
        m_heldReply.clear();
    m_response.clear();
}

void ClientConnection::finishMessage()
{
    m_inMessage = false;
    if (!m_hasResponse)
        return;
    m_hasResponse = false;
    m_response.push_back('\n');
    sendHeldReply();
}

void ClientConnection::sendBytes(const char* data, std::size_t size)
{
    // While nothing waits unsent, write straight to the socket; what it does not take waits
    // for the socket to become writable again and goes out from the write notification, so this
    // thread never waits for a client to read.
    std::size_t sent = 0;
    if (unsentBytes() > 0)
        flushOutput(); // the client may have read while this reply was being made
    if (m_closed)
        return;
    if (unsentBytes() == 0) {
        while (sent < size) {
            const ssize_t n = ::send(m_fd, data + sent, size - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && !wouldBlock(errno)) {
                socketClosed(); // the peer is gone; the read side sees it as well
                return;
            }
            break; // full: the rest waits for room
        }
    }
    if (sent < size) {
        if (m_outputStart > 0 && m_outputStart * 2 >= m_output.size()) {
            m_output.erase(0, m_outputStart);
            m_outputStart = 0;
        }
        m_output.append(data + sent, size - sent);
        m_writeNotifier->setEnabled(true);
        updateReadNotifier();
    }
}

void ClientConnection::sendBytes(std::string_view first, std::string_view second)
{
    if (unsentBytes() > 0 || first.empty() || second.empty()) {
        sendBytes(first.data(), first.size());
        if (!m_closed)
            sendBytes(second.data(), second.size());
        return;
    }
    // Both pieces in one send while the socket takes them; the rest waits like sendBytes' rest.
    std::size_t sent = 0;
    const std::size_t total = first.size() + second.size();
    while (sent < total) {
        iovec pieces[2];
        int count = 0;
        if (sent < first.size())
            pieces[count++] = {const_cast<char*>(first.data() + sent), first.size() - sent};
        const std::size_t intoSecond = sent > first.size() ? sent - first.size() : 0;
        pieces[count++] = {const_cast<char*>(second.data() + intoSecond), second.size() - intoSecond};
        msghdr message{};
        message.msg_iov = pieces;
        message.msg_iovlen = static_cast<decltype(message.msg_iovlen)>(count);
        const ssize_t n = ::sendmsg(m_fd, &message, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && !wouldBlock(errno)) {
            socketClosed();
            return;
        }
        break;
    }
    if (sent < first.size()) {
        sendBytes(first.data() + sent, first.size() - sent);
        sendBytes(second.data(), second.size());
    } else if (sent < total) {
        sendBytes(second.data() + (sent - first.size()), total - sent);
    }
}

void ClientConnection::writable()
{
    flushOutput();
    if (!m_closed && unsentBytes() <= unsentReplyLimit / 2)
        processInput();
}

void ClientConnection::flushOutput()
{
    while (m_fd >= 0 && unsentBytes() > 0) {
        const ssize_t n = ::send(m_fd, m_output.data() + m_outputStart, unsentBytes(), MSG_NOSIGNAL);
        if (n > 0) {
            m_outputStart += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && !wouldBlock(errno)) {
            socketClosed();
            return;
        }
        break;
    }
    if (unsentBytes() == 0) {
        m_output.clear();
        m_outputStart = 0;
        if (m_writeNotifier)
            m_writeNotifier->setEnabled(false);
    }
}

void ClientConnection::readable()
{
    if (m_busy && !m_executing && !m_stopped && !m_closed) {
        m_mayHaveInput = true;
        runCommandsAhead();
        // What the input took is there for when the running command ends; the notifier stays on
        // for the next message only once the socket has been drained.
        if (!m_mayHaveInput || m_closed)
            return;
    }
    if (m_busy || m_executing || m_stopped || m_closed) {
        // Input waits in the socket until the client may go on; only a peer that has gone is
        // noticed now. Reading resumes when the command ends (processInput).
        char byte;
        const ssize_t n = ::recv(m_fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EINTR && !wouldBlock(errno))) {
            socketClosed();
        } else {
            m_mayHaveInput = true;
            m_readNotifier->setEnabled(false);
        }
        return;
    }
    m_mayHaveInput = true;
    processInput();
}

void ClientConnection::updateReadNotifier()
{
    if (m_readNotifier && m_fd >= 0)
        m_readNotifier->setEnabled(!m_closed && !m_executing && unsentBytes() <= unsentReplyLimit);
}

void ClientConnection::closeSocket()
{
    for (QSocketNotifier* notifier : {m_readNotifier, m_writeNotifier}) {
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater(); // it may be the sender of the running slot
        }
    }
    m_readNotifier = nullptr;
    m_writeNotifier = nullptr;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_mayHaveInput = false;
    m_output.clear();
    m_outputStart = 0;
}

void ClientConnection::recordDeviceError(short code, std::string_view detail)
{
    automation::recordDeviceError(&m_context, code, detail);
}

AutomationError ClientConnection::takeError()
{
    std::string detail;
    const std::int16_t code = m_context.errors.pop(&detail);
    updateStatusByte(&m_context);
    return AutomationError(code, detail);
}

void ClientConnection::clearErrors()
{
    m_context.errors.clear();
    m_context.esr = 0;
    m_context.operEvent = 0;
    m_context.quesEvent = 0;
    updateStatusByte(&m_context);
}

void ClientConnection::chargeInput()
{
    if (!m_pending)
        return;
    // A client counts at least its allowance, however little storage it could be given.
    const std::size_t now = std::max(m_input.capacity(), readChunk);
    m_pending->held = m_pending->held - std::min(m_pending->held, m_charged) + now;
    m_charged = now;
    if (m_pending->told && m_pending->held < m_pending->limit / 4)
        m_pending->told = false;
}

bool ClientConnection::mayGrowInput()
{
    if (!m_pending || m_pending->limit == 0)
        return true;
    // What the storage may grow to when it must grow for the read (it doubles at most).
    const std::size_t wanted = m_input.size() + readChunk;
    const std::size_t capacity = m_input.capacity();
    const std::size_t grown = wanted <= capacity ? capacity : std::max(wanted, 2 * capacity);
    const std::size_t others = m_pending->held - std::min(m_pending->held, m_charged);
    // What a client has is counted already (its allowance at least, taken when it connected).
    return grown <= std::max(capacity, readChunk) || others + grown <= m_pending->limit;
}

void ClientConnection::dropMessageForMemory()
{
    // This client's message goes up to its LF; the error is this client's alone.
    if (m_pending && !m_pending->told) {
        m_pending->told = true;
        qWarning().noquote() << QStringLiteral(
                                    "Out of memory: the unfinished messages of the remote clients take %1 MiB "
                                    "together; a client's message was dropped")
                                    .arg(m_pending ? m_pending->held >> 20 : 0);
    }
    recordParserError(&m_context, -225);
    releaseInput();
    m_scanner.reset();
    m_discarding = true;
}

void ClientConnection::releaseInput()
{
    m_inputStart = 0;
    if (m_input.capacity() <= keptInputStorage) {
        m_input.clear();
        return;
    }
    // A long message's storage goes; a chunk's worth stays for the next read, made before the
    // long storage goes, so that the client is heard also when no new memory can be had then.
    try {
        std::string kept;
        kept.reserve(readChunk);
        m_input.swap(kept);
    } catch (const std::bad_alloc&) {
        m_input.clear();
    }
    chargeInput();
}

void ClientConnection::readInput()
{
    // Only after a read notification, or when the last read filled its chunk: a short read has
    // drained the socket, and new bytes bring a new notification.
    if (m_fd < 0 || !m_mayHaveInput)
        return;
    // Straight into the input, without a read buffer in between: a large block is copied once,
    // from the socket to where its command reads it. The input may hold whole messages not run
    // yet: they stay, whatever the read finds.
    if (m_input.capacity() - m_input.size() < readChunk) {
        bool grown = false;
        if (mayGrowInput()) {
            try {
                m_input.reserve(m_input.size() + readChunk);
                grown = true;
            } catch (const std::bad_alloc&) {
            }
        }
        if (!grown) {
            // No more storage (the clients' input is at its bound, or the memory ran out): the
            // read takes what room the storage has, with what has been taken from it already
            // gone. (No unit of a message is left to run when the input is read, so nothing
            // views it.)
            m_input.erase(0, m_inputStart);
            m_inputStart = 0;
        }
    }
    const std::size_t held = m_input.size();
    const std::size_t room = std::min(m_input.capacity() - held, readChunk);
    // None at all: the bytes wait in the socket; an unfinished message that fills the storage
    // is dropped once it is found to have no end in it (processInput).
    m_inputStarved = room == 0;
    if (m_inputStarved)
        return;
    // The storage is there: making the room part of the string allocates nothing.
    m_input.resize_and_overwrite(held + room, [held, room](char*, std::size_t) { return held + room; });
    const ssize_t n = ::recv(m_fd, m_input.data() + held, room, 0);
    m_input.resize(held + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    chargeInput();
    if (n > 0) {
        m_mayHaveInput = static_cast<std::size_t>(n) == room;
    } else if (n == 0 || (errno != EINTR && !wouldBlock(errno))) {
        socketClosed(); // the peer has closed, or the connection failed
    } else {
        m_mayHaveInput = errno == EINTR;
    }
}

void ClientConnection::processInput()
{
    // A command that runs an event loop of its own leaves its message alone: the input it reads
    // stays unchanged until it returns, and the commands after it wait for it.
    if (m_executing)
        return;
    // Whatever ends the loop, the socket is watched for input exactly when input may be taken.
    struct NotifierUpdate
    {
        ClientConnection* connection;
        ~NotifierUpdate() { connection->updateReadNotifier(); }
    } update{this};
    while (!m_busy && !m_stopped && !m_closed) {
        if (unsentBytes() > unsentReplyLimit)
            return; // resumed once the client has read
        if (m_nextUnit < m_units.size()) {
            const ProgramUnit unit = m_units[m_nextUnit++];
            m_executing = true;
            QFuture<void> future =
                m_commands->execute(*this, m_context, unit.header, unit.parameters, m_path);
            m_executing = false;
            if (!future.isFinished()) {
                m_busy = true;
                m_watcher.setFuture(future);
                // What came with it may run ahead of it.
                runCommandsAhead();
                return;
            }
            // What it answered from another thread before it finished goes first.
            sendHandedReplies();
            ScpiCommands::finishCommand(future, m_context);
            continue;
        }
        if (m_inMessage)
            finishMessage();
        m_units.clear(); // keeps its storage for the next message
        m_nextUnit = 0;
        if (m_inputStart >= m_input.size() && m_input.capacity() > keptInputStorage)
            releaseInput(); // no message left in it: a long message's storage goes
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
                chargeInput();
                if (m_mayHaveInput)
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
            if (m_inputStarved) {
                // This client's unfinished message holds all the storage there is and no more can
                // be had: the message goes, the client is read on.
                dropMessageForMemory();
                continue;
            }
            if (m_mayHaveInput)
                continue;
            // The next message comes with the next read notification.
            return;
        }
        if (end > m_scanner.maxMessageLength()) {
            recordParserError(&m_context, -223);
            m_inputStart += end + 1;
            m_scanner.reset();
            continue;
        }
        // The units are views of the input, which stays as it is until they have all run.
        m_inputStart += end + 1;
        m_scanner.reset();
        splitProgramMessage(pending.substr(0, end), m_units);
        m_nextUnit = 0;
        m_path.reset();
        m_inMessage = !m_units.empty();
    }
}

void ClientConnection::runCommandsAhead()
{
    while (m_busy && !m_executing && !m_stopped && !m_closed) {
        if (m_nextUnit < m_units.size()) {
            if (!m_commands->runsAhead(m_units[m_nextUnit].header, m_path))
                return;
            runAhead(m_units[m_nextUnit++]);
            continue;
        }
        // Every unit of the running message has been started, so its views are no longer read and
        // the input may grow under them.
        if (m_discarding)
            return;
        readInput();
        if (m_closed)
            return;
        const std::string_view pending(m_input.data() + m_inputStart, m_input.size() - m_inputStart);
        const std::size_t end = m_scanner.findEnd(pending);
        if (end == MessageScanner::npos || end > m_scanner.maxMessageLength())
            return;
        std::vector<ProgramUnit> units;
        splitProgramMessage(pending.substr(0, end), units);
        // A message starts from the root.
        if (units.empty() || !m_commands->runsAhead(units.front().header, ScpiCommands::MessagePath{}))
            return;
        runAhead(units.front());
    }
}

void ClientConnection::runAhead(const ProgramUnit& unit)
{
    // The command still running keeps its own fields of the context (its errors are recorded when it ends).
    const auto pattern = m_context.pattern;
    const auto header = m_context.header;
    const auto headerLength = m_context.headerLength;
    const auto lexer = m_context.lexer;
    const auto paramsRead = m_context.paramsRead;
    const auto paramsTotal = m_context.paramsTotal;
    const auto commandError = m_context.commandError;
    const auto pendingError = m_context.pendingError;
    ScpiCommands::MessagePath root;
    m_executing = true;
    const QFuture<void> future = m_commands->execute(*this, m_context, unit.header, unit.parameters, root);
    m_executing = false;
    if (future.isFinished())
        ScpiCommands::finishCommand(future, m_context);
    m_context.pattern = pattern;
    m_context.header = header;
    m_context.headerLength = headerLength;
    m_context.lexer = lexer;
    m_context.paramsRead = paramsRead;
    m_context.paramsTotal = paramsTotal;
    m_context.commandError = commandError;
    m_context.pendingError = pendingError;
    // The unit is done: blanked in the input, it is left out when its message is split again (a unit
    // of the running message is never split again).
    const char* first = unit.header.data();
    const char* last = unit.parameters.empty() ? unit.header.data() + unit.header.size()
                                               : unit.parameters.data() + unit.parameters.size();
    if (first >= m_input.data() && last <= m_input.data() + m_input.size())
        std::fill(m_input.data() + (first - m_input.data()), m_input.data() + (last - m_input.data()), ' ');
}

void ClientConnection::commandFinished()
{
    sendHandedReplies();
    ScpiCommands::finishCommand(m_watcher.future(), m_context);
    m_busy = false;
    if (m_closed) {
        deleteWhenIdle();
        return;
    }
    emit idle();
    processInput();
}

void ClientConnection::cancelCommand()
{
    if (!m_busy)
        return;
    QFuture<void> running = m_watcher.future();
    running.cancel();
}

void ClientConnection::socketClosed()
{
    m_closed = true;
    closeSocket();
    deleteWhenIdle();
}

void ClientConnection::disconnectClient()
{
    m_stopped = true;
    m_closed = true;
    closeSocket();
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

#include "moc_client_connection.cpp"
