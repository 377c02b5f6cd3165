// The per-measurement front of the port-extension stage: one row per port, every change queued
// on the measurement's configuration queue.
#pragma once

#include <dud/core/stages/portextensionstage.h>
#include <dud/objkit/listmodelbase.h>

#include <QFuture>

class QSettings;

namespace dud::runners {
class TaskQueue;
}

namespace dud::core {

class PortExtensionManager : public objkit::ListModelBase
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ isEnabled WRITE setEnabledProperty NOTIFY enabledChanged)

public:
    enum Roles
    {
        // Counting starts past Qt::UserRole (256) to stay clear of Qt's built-in roles: PortIndex
        // is 257 and Freq2Role 264. An entry inserted in between shifts the numbers after it.
        PortIndex = Qt::UserRole + 1,
        LossCompensationMode,
        Delay,
        LossAtDc,
        Loss1Role,
        Freq1Role,
        Loss2Role,
        Freq2Role
    };
    Q_ENUM(Roles)

    explicit PortExtensionManager(QObject* parent = nullptr);
    ~PortExtensionManager() override;

    // The constructor takes neither pointer and both members start out null, so the stage and the
    // queue come in here, before the first request.
    void setup(PortExtensionStage* stage, runners::TaskQueue* queue);

    bool isEnabled() const;
    portextension::LossCompensationMode lossCompensationMode(int port) const;
    double delay(int port) const;
    double freq1(int port) const;
    double freq2(int port) const;
    double loss1(int port) const;
    double loss2(int port) const;
    double lossAtDc(int port) const;

    // Since the change is queued, isEnabled() may still give the old value when this returns; wait
    // for the future before relying on the new one.
    QFuture<void> requestSetEnabled(bool enabled);
    QFuture<void> requestSetLossCompensationMode(int port, portextension::LossCompensationMode mode);
    // The delay is in plain seconds, so 100 ps is passed as 1e-10.
    QFuture<void> requestSetDelay(int port, double seconds);
    QFuture<void> requestSetFreq1(int port, double hertz);
    QFuture<void> requestSetFreq2(int port, double hertz);
    QFuture<void> requestSetLoss1(int port, double dB);
    QFuture<void> requestSetLoss2(int port, double dB);
    QFuture<void> requestSetLossAtDc(int port, double dB);

    void save(QSettings& settings);
    void recall(QSettings& settings);

    int size() const override;
    QVariant get(int row, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void enabledChanged(bool enabled);
    // This and the other per-port signals carry the port but not the value; a receiver reads that
    // back through the getter.
    void lossCompensationModeChanged(int port);
    void delayChanged(int port);
    void lossAtDcChanged(int port);
    void loss1Changed(int port);
    void freq1Changed(int port);
    void loss2Changed(int port);
    void freq2Changed(int port);
    void configurationChanged();

private:
    bool set(int row, const QVariant& value, int role) override;
    // A property write has no way to return the future, so it is dropped here; callers that need
    // the completion use requestSetEnabled() directly.
    void setEnabledProperty(bool enabled) { requestSetEnabled(enabled); }
    // The work returns a future of its own, so it may finish later than its call; being move-only,
    // it can own captures that cannot be copied.
    QFuture<void> queue(std::move_only_function<QFuture<void>()> work);

    PortExtensionStage* m_stage = nullptr;
    runners::TaskQueue* m_queue = nullptr;
    std::vector<QMetaObject::Connection> m_connections;
};

} // namespace dud::core
