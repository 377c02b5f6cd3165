// One connected TCP client: its input framing, error queue, data format and command sequencing.
#pragma once

#include <dud/automation/data_format.h>
#include <dud/automation/iscpi_client.h>
#include <dud/automation/scpi_context.h>
#include <dud/automation/scpi_framing.h>

#include <QFutureWatcher>
#include <QObject>
#include <QPointer>

#include <string>
#include <vector>

class QTcpSocket;

namespace dud::automation {

class ScpiCommands;

class ClientConnection : public QObject, public IScpiClient
{
    Q_OBJECT
public:
    ClientConnection(QTcpSocket* socket, const ScpiCommands& commands, std::size_t maxMessageLength);
    ~ClientConnection() override;

    void reply(std::string_view data) override;
    AutomationError takeError() override;
    void clearErrors() override;
    bool isOperationPending() const override { return m_operationPending; }
    void setOperationPending(bool pending) override { m_operationPending = pending; }
    DataFormatState& formatState() override { return m_format; }

    // Whether a command of this client is still running.
    bool isBusy() const { return m_busy; }
    // Stops taking new commands; the running one may finish.
    void stopCommands() { m_stopped = true; }
    // Closes the connection; the object goes once no command of it runs any more.
    void disconnectClient();

signals:
    void idle();
    void gone();

private:
    void readInput();
    void processInput();
    void commandFinished();
    void writeReply(const char* data, std::size_t size);
    void sendBytes(const char* data, std::size_t size);
    void socketClosed();
    void deleteWhenIdle();

    QPointer<QTcpSocket> m_socket;
    const ScpiCommands* m_commands;
    _scpi_t m_context;
    DataFormatState m_format;
    bool m_operationPending = false;

    std::string m_input;
    std::size_t m_inputStart = 0;
    MessageScanner m_scanner;
    bool m_discarding = false;

    std::string m_message; // the message whose units are being run
    std::vector<ProgramUnit> m_units;
    std::size_t m_nextUnit = 0;

    bool m_busy = false;
    bool m_stopped = false;
    bool m_closed = false;
    bool m_gone = false;
    QFutureWatcher<void> m_watcher;
};

} // namespace dud::automation
