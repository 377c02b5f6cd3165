// Measurement-wide hardware settings for QML: the step attenuators of the analyzer's receivers
// (their controller with synchronous reads and queued writes, their list model, and the front that
// saves and recalls the set values).
#pragma once

#include <dud/devices/controls.h>
#include <dud/objkit/listmodelbase.h>

#include <QFuture>
#include <QList>
#include <QObject>

#include <optional>
#include <tuple>

class QSettings;

namespace dud::devices {
class IControlSource;
}

namespace dud::runners {
class TaskQueue;
}

namespace dud::core {

class AttenuatorsController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool available READ isAvailable NOTIFY availableChanged)

public:
    using Receiver = devices::IAttenuatorsControl::Receiver;

    struct AttenuatorItem
    {
        int port = 0;
        Receiver receiver = Receiver::Test;
        QList<double> availableAttenuations;
    };
    struct Snapshot
    {
        QList<std::tuple<int, Receiver, double>> items;
    };

    // The queue runs the writes in order with the measurement's other configuration requests.
    explicit AttenuatorsController(runners::TaskQueue* queue);
    ~AttenuatorsController() override;

    void setAttenuatorsControl(devices::IAttenuatorsControl* control);
    bool isAvailable() const { return m_control != nullptr; }
    const QList<AttenuatorItem>& availableAttenuations() const { return m_items; }

    // Read from the analyzer at once (it answers without this thread's event loop).
    std::optional<double> attenuation(int port, Receiver receiver) const;
    // Queued; a value the analyzer already reports queues nothing. The future ends cancelled when
    // the analyzer refuses the value, after attenuationRefused has told why.
    QFuture<void> requestSetAttenuation(int port, Receiver receiver, double value);
    Snapshot createSnapshot() const;
    QFuture<void> requestLoadSnapshot(const Snapshot& snapshot);

signals:
    void availableChanged();
    void attenuationChanged(int port, dud::devices::IAttenuatorsControl::Receiver receiver);
    // Emitted from the queue's thread when the analyzer did not take a value (a set or a recalled one).
    void attenuationRefused(int port, dud::devices::IAttenuatorsControl::Receiver receiver, double value,
                            const QString& reason);

private:
    void rebuildAvailableAttenuators();
    QFuture<void> enqueue(std::function<bool()> work);
    // Applies one value and tells of a refusal; false when the analyzer refused it.
    bool apply(devices::IAttenuatorsControl& control, int port, Receiver receiver, double value);

    devices::IAttenuatorsControl* m_control = nullptr;
    runners::TaskQueue* m_queue;
    QList<AttenuatorItem> m_items;
};

class AttenuatorsModel : public objkit::ListModelBase
{
    Q_OBJECT

public:
    enum Role
    {
        PortRole = Qt::UserRole,
        ReceiverRole,
        AttenuationRole,
        AvailableAttenuationsRole
    };

    explicit AttenuatorsModel(AttenuatorsController* controller);
    ~AttenuatorsModel() override;

    int size() const override;
    QVariant get(int row, int role) const override;
    bool set(int row, const QVariant& value, int role) override;
    QHash<int, QByteArray> roleNames() const override;

private:
    AttenuatorsController* m_controller;
};

class AttenuatorsControl : public QObject
{
    Q_OBJECT
    Q_PROPERTY(dud::core::AttenuatorsModel* model READ model CONSTANT)
    Q_PROPERTY(dud::core::AttenuatorsController* controller READ controller CONSTANT)

public:
    explicit AttenuatorsControl(runners::TaskQueue* queue);
    ~AttenuatorsControl() override;

    void setAttenuatorsControl(devices::IAttenuatorsControl* control)
    {
        m_controller.setAttenuatorsControl(control);
    }
    AttenuatorsModel* model() { return &m_model; }
    AttenuatorsController* controller() { return &m_controller; }

    // Group "attenuators_control" with the array "set_attenuators".
    void save(QSettings& settings) const;
    void recall(QSettings& settings);

private:
    AttenuatorsController m_controller;
    AttenuatorsModel m_model;
};

class MeasurementControls : public QObject
{
    Q_OBJECT
    Q_PROPERTY(dud::core::AttenuatorsControl* attenuators READ attenuators CONSTANT FINAL)

public:
    // Without a source the attenuators reach no analyzer.
    MeasurementControls(const devices::IControlSource* source, runners::TaskQueue* configuration);

    AttenuatorsControl* attenuators() { return &m_attenuators; }

    void save(QSettings& settings) const;
    void recall(QSettings& settings);

private:
    AttenuatorsControl m_attenuators;
};

} // namespace dud::core
