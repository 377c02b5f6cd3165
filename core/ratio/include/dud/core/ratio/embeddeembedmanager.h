// The user-interface and remote face of one embedding or de-embedding stage: one row per port,
// the stage's switch, and the requests that load, clear, enable and disable a port's fixture.
// A change that alters data being corrected goes through the measurement's configuration queue.
#pragma once

#include <dud/core/stages/embeddeembedstage.h>
#include <dud/core/stimulus/sweepgrowth.h>
#include <dud/not_null.h>
#include <dud/objkit/listmodelbase.h>

#include <QFuture>

#include <stdexcept>

class QDir;
class QSettings;

namespace dud::runners {
class TaskQueue;
}

namespace dud::core {

// Why a fixture was not taken: with it the sweeps and fixtures of all channels would take more
// memory than they may together. A load's future fails with it.
class FixtureBudgetRefusal : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Why a fixture was not taken: the memory it would take (inside the budget) is not there now beside
// what the window and the remote clients keep for themselves. A load's future fails with it.
class FixtureMemoryRefusal : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Why a fixture was not taken: its file cannot be read, or is no usable two-port network. The text
// names the file and says what is wrong with it. A load's future fails with it.
class FixtureFileRefusal : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class EmbedDeembedManager : public objkit::ListModelBase
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ isEnabled WRITE setEnabledProperty NOTIFY enabledChanged)

public:
    enum Roles
    {
        PortIndex = Qt::UserRole + 1,
        UserFile,
        Enabled
    };
    Q_ENUM(Roles)

    EmbedDeembedManager(dud::not_null<EmbedDeembedStage*> stage, dud::not_null<runners::TaskQueue*> queue,
                        QObject* parent = nullptr);
    ~EmbedDeembedManager() override;

    bool isEnabled() const { return m_stage->isEnabled(); }
    bool isEnabledPort(int port) const { return m_stage->isEnabledPort(port); }
    bool hasEnabledPortWithData() const { return m_stage->hasEnabledPortWithData(); }

    QFuture<void> requestEnable(bool enable);
    QFuture<void> requestEnablePort(int port, bool enable);
    // The file is read on a worker thread. A file that is not a usable two-port network is reported
    // (portDataRejected and the log) and changes nothing; the future then fails with a
    // FixtureFileRefusal that says why. A network
    // the memory budget cannot take is refused the same way, and the future fails with a
    // FixtureBudgetRefusal; one whose memory is not there now, with a FixtureMemoryRefusal. It is
    // weighed with the growth check before it is read, at the most points the file's bytes can
    // hold (a pass over them in a small buffer), again once read should it hold more, and counted
    // from then until it is in place.
    Q_INVOKABLE QFuture<void> requestLoadPortData(int index, const QString& fileName);
    Q_INVOKABLE QFuture<void> requestClearPortData(int index);

    // The check a fixture network passes before it is taken (the channel's, weighing all channels).
    void setGrowthCheck(SweepGrowthCheck check) { m_growthCheck = std::move(check); }
    // The values the ports' fixture networks hold (points times ports squared of each).
    qint64 heldValues() const { return m_stage->heldValues(); }

    void save(QSettings& settings, QDir& dir);
    void recall(QSettings& settings, QDir& dir);

    int size() const override;
    QVariant get(int row, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void enabledChanged();
    void enabledPortChanged(int portIndex);
    void configurationUpdateScheduled();
    void sweepRejectionChanged(bool rejected);
    void portDataRejected(int portIndex, const QString& message);

private:
    bool set(int row, const QVariant& value, int role) override;
    void setEnabledProperty(bool enabled) { requestEnable(enabled); }
    QFuture<void> carryOut(bool queued, std::move_only_function<QFuture<void>()> request);
    bool portHoldsData(int port) const;

    EmbedDeembedStage* m_stage;
    runners::TaskQueue* m_queue;
    SweepGrowthCheck m_growthCheck;
};

} // namespace dud::core
