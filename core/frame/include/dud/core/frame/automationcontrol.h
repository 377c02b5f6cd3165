// The remote-control side of the core: the SCPI command registry, the socket server, its port
// and on/off switch.
#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <utility>
#include <vector>
#include <optional>

class QSettings;

namespace dud::automation {
class ScpiCommands;
class SocketServer;
}

namespace dud::core {

class AutomationControl : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ConnectionStatus socketStatus READ socketStatus NOTIFY socketStatusChanged)
    Q_PROPERTY(bool socketEnabled READ isSocketEnabled WRITE setSocketEnabled NOTIFY isSocketEnabledChanged)
    Q_PROPERTY(quint16 socketPort READ socketPort WRITE setSocketPort RESET useDefaultSocketPort NOTIFY socketPortChanged)
    Q_PROPERTY(QString socketErrorString READ socketErrorString)

public:
    enum ConnectionStatus { Enabled = 0, WaitingForClose = 1, Disabled = 2 };
    Q_ENUM(ConnectionStatus)
    enum ListenFailOrigin { Startup = 0, User = 1 };
    Q_ENUM(ListenFailOrigin)

    static constexpr quint16 defaultSocketPort = 5025;

    AutomationControl()
        : AutomationControl(nullptr)
    {}
    explicit AutomationControl(QObject* parent);
    ~AutomationControl() override;

    automation::ScpiCommands& commands() { return *m_commands; }

    bool isSocketEnabled() const;
    ConnectionStatus socketStatus() const;
    void setSocketEnabled(bool enable);
    quint16 socketPort() const { return m_port; }
    void setSocketPort(quint16 port);
    void useDefaultSocketPort() { setSocketPort(defaultSocketPort); }
    void markNextEnableFromStartup() { m_nextEnableFromStartup = true; }
    // While held, a recalled state that enables the server only notes it: no client is answered
    // from a program still starting. The release applies what the last recall asked.
    void holdRecalledListening();
    void releaseRecalledListening();
    QString socketErrorString() const;
    // The port the server listens on now (the set port, or the one the system chose for 0).
    quint16 listeningPort() const;

    // Queues an error of the instrument for every connected remote client (nothing while the server
    // is off); `detail` says what happened.
    void recordDeviceError(short code, const QString& detail = {});
    // The conditions of the instrument that stand now (code, what): asked whenever a client connects,
    // which finds them in its error queue.
    void setStandingErrors(std::function<std::vector<std::pair<short, QString>>()> standing);

    // Stops the socket server; the future finishes once it has stopped.
    QFuture<void> closeAll();
    Q_INVOKABLE bool isPortAvailable(quint16 port) const;

    // The port given on the command line: it takes the place of the port a recalled state names.
    void setCommandLinePort(quint16 port);

    void save(QSettings& settings) const;
    void recall(QSettings& settings);

signals:
    void isSocketEnabledChanged();
    void socketPortChanged();
    void socketStatusChanged();
    void listenFailed(const QString& message, dud::core::AutomationControl::ListenFailOrigin origin);

private:
    std::unique_ptr<automation::ScpiCommands> m_commands;
    quint16 m_port = defaultSocketPort;
    std::unique_ptr<automation::SocketServer> m_server;
    std::unique_ptr<QFutureWatcher<void>> m_closeWatcher;
    bool m_nextEnableFromStartup = false;
    std::optional<quint16> m_commandLinePort;
    bool m_recalledListeningHeld = false;
    std::optional<bool> m_heldEnable;
};

} // namespace dud::core
