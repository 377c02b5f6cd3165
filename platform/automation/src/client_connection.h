// One connected TCP client: its input framing, error queue, data format and command sequencing.
#pragma once

#include <dud/automation/data_format.h>
#include <dud/automation/iscpi_client.h>
#include <dud/automation/scpi_commands.h>
#include <dud/automation/scpi_context.h>
#include <dud/automation/scpi_framing.h>

#include <QFutureWatcher>
#include <QObject>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QSocketNotifier;

namespace dud::automation {

class ScpiCommands;

// The input all clients of a server hold together (their unfinished messages): each message may be
// as long as the server allows, but together they stay below `limit`. Every client counts at least
// its allowance (what it reads into without asking), so the number of clients is bounded by the
// limit too: a client beyond it is refused when it connects. A client whose unfinished message
// would take the input past the limit has that message dropped (-225); the others go on.
struct PendingInput
{
    std::size_t limit = 0;
    std::size_t held = 0;
    bool told = false; // a drop was logged since the total was last well below the limit (a quarter)
    bool refusalTold = false; // a refused client was logged since one was last taken
};

class ClientConnection : public QObject, public IScpiClient
{
    Q_OBJECT
public:
    // Takes over a connected socket descriptor; the connection closes it. `pending` is shared by
    // the server's clients (none: this client's input is bounded by its message length alone).
    ClientConnection(qintptr descriptor, const ScpiCommands& commands, std::size_t maxMessageLength,
                     std::shared_ptr<PendingInput> pending = {});
    ~ClientConnection() override;

    void reply(std::string_view data) override;
    void replyOwned(std::string&& data) override;
    void replyFrom(ReplySource& source) override;
    AutomationError takeError() override;
    // Queues an error of the instrument that no command of this client caused.
    void recordDeviceError(short code, std::string_view detail = {});
    void clearErrors() override;
    QFuture<void> pendingOperation() const override { return m_pendingOperation; }
    void setPendingOperation(QFuture<void> operation) override { m_pendingOperation = std::move(operation); }
    DataFormatState& formatState() override { return m_format; }

    // Whether a command of this client is still running.
    bool isBusy() const { return m_busy; }
    // Stops taking new commands; the running one may finish.
    void stopCommands() { m_stopped = true; }
    // Asks the running command, if any, to end early: its future is cancelled. The connection
    // stays busy until the command has actually ended.
    void cancelCommand();
    // Closes the connection; the object goes once no command of it runs any more.
    void disconnectClient();

signals:
    void idle();
    void gone();

private:
    void readable();
    void writable();
    // Sends what waits unsent as far as the socket takes it, without waiting.
    void flushOutput();
    void readInput();
    // Whether the input's storage may grow for a read; when it may not, the read takes the room
    // the storage has, and an unfinished message that fills it all is dropped (processInput).
    bool mayGrowInput();
    void dropMessageForMemory();
    // Empties the input; storage beyond what is kept between messages goes.
    void releaseInput();
    // Tells the shared count what the input holds now.
    void chargeInput();
    void processInput();
    // A reply made on another thread: queued here in its order, sent from this thread.
    void handOver(std::string&& data, bool owned);
    // Sends the replies handed over so far. Called before a command counts as finished, so that
    // what it answered from another thread goes before anything a later command answers.
    void sendHandedReplies();
    // While a command of this client runs, runs the units that follow it and run ahead (see
    // ScpiCommands::setRunsAhead): the next units of its message, then the first units of the next
    // message once it has come whole. Their text is blanked so that they do not run again.
    void runCommandsAhead();
    void runAhead(const ProgramUnit& unit);
    void commandFinished();
    void writeReply(const char* data, std::size_t size);
    void finishMessage();
    void sendBytes(const char* data, std::size_t size);
    // Sends two pieces as one: a held reply and what follows it.
    void sendBytes(std::string_view first, std::string_view second);
    void sendHeldReply();
    std::size_t unsentBytes() const { return m_output.size() - m_outputStart; }
    void updateReadNotifier();
    void closeSocket();
    void socketClosed();
    void deleteWhenIdle();

    // The socket is read and written here directly: a query then costs one wake-up, one read
    // and one send, without a socket class sizing its input first or buffering it.
    int m_fd = -1;
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
    bool m_mayHaveInput = false; // no short read since the last read notification
    std::string m_output;        // replies the socket has not taken yet
    std::size_t m_outputStart = 0;
    const ScpiCommands* m_commands;
    _scpi_t m_context;
    DataFormatState m_format;
    QFuture<void> m_pendingOperation;

    std::string m_input;
    std::size_t m_inputStart = 0;
    std::shared_ptr<PendingInput> m_pending;
    std::size_t m_charged = 0; // what m_input's storage counts in m_pending
    MessageScanner m_scanner;
    bool m_discarding = false;
    bool m_inputStarved = false; // the last read found no room in the input, and none could be had

    // The units of the message being run: views of m_input, which keeps them until they have
    // all run.
    std::vector<ProgramUnit> m_units;
    std::size_t m_nextUnit = 0;
    ScpiCommands::MessagePath m_path;
    // The replies of the running message's queries, joined by ";"; sent with one LF when the
    // message's last unit has finished (IEEE 488.2 response message).
    std::string m_response;
    bool m_hasResponse = false;
    // A large reply handed over by its query, sent together with whatever follows it on the
    // wire (the next reply, or the message's LF) in one send.
    std::string m_heldReply;
    // The piece of a reply made in pieces that is being filled; its storage serves the next.
    std::string m_piece;
    bool m_inMessage = false;

    struct HandedReply
    {
        std::string text;
        bool owned = false; // replyOwned: a large one may wait for what follows it
    };
    std::mutex m_handedMutex;
    std::vector<HandedReply> m_handed; // guarded by m_handedMutex

    bool m_busy = false;
    bool m_executing = false; // a command is running now, called from processInput
    bool m_stopped = false;
    bool m_closed = false;
    bool m_gone = false;
    QFutureWatcher<void> m_watcher;
};

} // namespace dud::automation
