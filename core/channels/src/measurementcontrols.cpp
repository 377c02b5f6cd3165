/*
 * Reads, sets, saves and recalls the attenuations of the analyzer's receivers. AttenuatorsModel
 * shows them as rows and passes edits to AttenuatorsController, which queues the writes as tasks;
 * after a write has run, attenuationChanged makes the model refresh the row. A refusal is reported
 * through attenuationRefused and makes the task fail. AttenuatorsControl stores the values in the
 * settings and loads them back as one task, and MeasurementControls puts that inside its own
 * settings group.
 */
#include <dud/core/channels/measurementcontrols.h>

#include <dud/devices/measureplan.h>
#include <dud/runners/awaitablemixin.h>
#include <dud/runners/task.h>
#include <dud/runners/taskqueue.h>
#include <dud/utils/futures.h>

#include <QSettings>

#include <cmath>

namespace dud::core {

namespace {

// Runs one write and reports whether the analyzer took it.
class AttenuatorsTask : public runners::Task
{
public:
    explicit AttenuatorsTask(std::function<bool()> work) : m_work(std::move(work)) {}
    void run() override
    {
        // Stays false when the work throws, so an exception ends as a Failure. finish is reached
        // either way, and nobody waiting for the task is left hanging.
        bool ok = false;
        try {
            ok = m_work();
        } catch (...) {
        }
        finish(ok ? Success : Failure);
    }

private:
    std::function<bool()> m_work;
};

} // namespace

// --- AttenuatorsController ----------------------------------------------------------------------

AttenuatorsController::AttenuatorsController(runners::TaskQueue* queue) : m_queue(queue)
{
    emit availableChanged();
}

AttenuatorsController::~AttenuatorsController() = default;

void AttenuatorsController::setAttenuatorsControl(devices::IAttenuatorsControl* control)
{
    // Setting the same control again must not reset the views.
    if (control == m_control)
        return;
    m_control = control;
    // Cleared first because the rebuild only appends, and because it returns early without a
    // control, which then leaves the list empty.
    m_items.clear();
    rebuildAvailableAttenuators();
    emit availableChanged();
}

void AttenuatorsController::rebuildAvailableAttenuators()
{
    if (!m_control)
        return;
    for (const auto& [port, receivers] : m_control->availableAttenuations()) {
        for (const auto& [receiver, values] : receivers) {
            // A receiver with no values to choose from gets no item, so it appears neither as a
            // row nor in a snapshot.
            if (!values.isEmpty())
                m_items.append({port, receiver, values});
        }
    }
}

std::optional<double> AttenuatorsController::attenuation(int port, Receiver receiver) const
{
    // An empty result means that the value is unknown, which is different from an attenuation of
    // 0.
    return m_control ? m_control->attenuation(port, receiver) : std::nullopt;
}

// Blocks the calling thread until the analyzer has answered, which is why the requests call it
// from a queued task. An exception or a canceled future becomes a text for attenuationRefused and
// the result false; no exception from the control gets out.
bool AttenuatorsController::apply(devices::IAttenuatorsControl& control, int port, Receiver receiver, double value)
{
    QString refused;
    try {
        QFuture<void> applied = control.setAttenuation(port, receiver, value);
        applied.waitForFinished(); // rethrows the analyzer's refusal
        // A future canceled without an exception does not throw while it is waited for, so this
        // has to be asked separately.
        if (applied.isCanceled())
            refused = tr("the analyzer did not apply it");
    } catch (const std::exception& e) {
        refused = QString::fromUtf8(e.what());
    } catch (...) {
        refused = tr("the analyzer did not apply it");
    }
    if (refused.isEmpty())
        return true;
    emit attenuationRefused(port, receiver, value, refused);
    return false;
}

QFuture<void> AttenuatorsController::enqueue(std::function<bool()> work)
{
    auto task = std::make_unique<runners::AwaitableMixin<AttenuatorsTask>>(std::move(work));
    // Taken before the task is moved into the queue, because the pointer is empty afterwards.
    QFuture<void> future = task->future();
    m_queue->appendTask(std::move(task));
    return future;
}

QFuture<void> AttenuatorsController::requestSetAttenuation(int port, Receiver receiver, double value)
{
    if (!m_control || !m_queue)
        return utils::readyFuture();
    // A value that is already set costs no task: asking for 10 while 10 is in effect returns a
    // finished future and emits nothing.
    if (const std::optional<double> current = attenuation(port, receiver);
        current && qFuzzyCompare(*current, value))
        return utils::readyFuture();
    // The control is fixed when the request is made, so a later change of control does not
    // redirect this write. Both this object and that control have to exist until the task has run.
    return enqueue([this, control = m_control, port, receiver, value] {
        const bool ok = apply(*control, port, receiver, value);
        // Emitted after a refusal too, so that a view reads the value in effect and does not go on
        // showing the one asked for.
        emit attenuationChanged(port, receiver);
        return ok;
    });
}

AttenuatorsController::Snapshot AttenuatorsController::createSnapshot() const
{
    Snapshot snapshot;
    for (const AttenuatorItem& item : m_items) {
        // Receivers whose value is unknown are left out, so a snapshot may hold fewer entries than
        // there are items.
        if (const std::optional<double> value = attenuation(item.port, item.receiver))
            snapshot.items.append({item.port, item.receiver, *value});
    }
    return snapshot;
}

QFuture<void> AttenuatorsController::requestLoadSnapshot(const Snapshot& snapshot)
{
    if (!m_control || !m_queue || snapshot.items.isEmpty())
        return utils::readyFuture();
    return enqueue([this, control = m_control, snapshot] {
        bool ok = true;
        for (const auto& [port, receiver, value] : snapshot.items) {
            // apply stands on the left of && so that it runs even after a refusal. With the
            // outcomes true, false, true the third value is still written, while ok ends as false.
            ok = apply(*control, port, receiver, value) && ok;
            emit attenuationChanged(port, receiver);
        }
        return ok;
    });
}

// --- AttenuatorsModel ---------------------------------------------------------------------------

AttenuatorsModel::AttenuatorsModel(AttenuatorsController* controller) : m_controller(controller)
{
    connect(m_controller, &AttenuatorsController::attenuationChanged, this,
            [this](int port, AttenuatorsController::Receiver receiver) {
                const QList<AttenuatorsController::AttenuatorItem>& items =
                    m_controller->availableAttenuations();
                for (int row = 0; row < items.size(); ++row) {
                    if (items[row].port == port && items[row].receiver == receiver) {
                        // Only the attenuation can have changed, so views need not read the other
                        // roles again.
                        emit dataChanged(index(row), index(row), {AttenuationRole});
                        return;
                    }
                }
            });
    // Another control may bring other ports and receivers, so the views read all rows anew.
    connect(m_controller, &AttenuatorsController::availableChanged, this, [this] {
        beginResetModel();
        endResetModel();
        emit sizeChanged();
    });
}

AttenuatorsModel::~AttenuatorsModel() = default;

int AttenuatorsModel::size() const
{
    return static_cast<int>(m_controller->availableAttenuations().size());
}

QVariant AttenuatorsModel::get(int row, int role) const
{
    const QList<AttenuatorsController::AttenuatorItem>& items = m_controller->availableAttenuations();
    if (row < 0 || row >= items.size())
        return {};
    const AttenuatorsController::AttenuatorItem& item = items[row];
    switch (role) {
    case PortRole:
        return item.port;
    case ReceiverRole:
        return static_cast<int>(item.receiver);
    case AttenuationRole:
        // A view gets 0 for an unknown value, because the role needs a number.
        return m_controller->attenuation(item.port, item.receiver).value_or(0.0);
    case AvailableAttenuationsRole:
        return QVariant::fromValue(item.availableAttenuations);
    default:
        return {};
    }
}

// True means that the edit was passed on, not that the analyzer took it; the row is refreshed
// later through attenuationChanged. Text that is no number, infinity and NaN are turned away here,
// before they can reach the queue.
bool AttenuatorsModel::set(int row, const QVariant& value, int role)
{
    const QList<AttenuatorsController::AttenuatorItem>& items = m_controller->availableAttenuations();
    if (role != AttenuationRole || row < 0 || row >= items.size())
        return false;
    bool ok = false;
    const double dB = value.toDouble(&ok);
    if (!ok || !std::isfinite(dB))
        return false;
    m_controller->requestSetAttenuation(items[row].port, items[row].receiver, dB);
    return true;
}

QHash<int, QByteArray> AttenuatorsModel::roleNames() const
{
    return {{PortRole, "port"},
            {ReceiverRole, "receiver"},
            {AttenuationRole, "attenuation"},
            {AvailableAttenuationsRole, "availableAttenuations"}};
}

// --- AttenuatorsControl -------------------------------------------------------------------------

AttenuatorsControl::AttenuatorsControl(runners::TaskQueue* queue)
    : m_controller(queue), m_model(&m_controller)
{}

AttenuatorsControl::~AttenuatorsControl() = default;

void AttenuatorsControl::save(QSettings& settings) const
{
    // Returns before the group is opened, so values stored earlier stay in the settings.
    if (!m_controller.isAvailable())
        return;
    const AttenuatorsController::Snapshot snapshot = m_controller.createSnapshot();
    settings.beginGroup(QStringLiteral("attenuators_control"));
    settings.beginWriteArray(QStringLiteral("set_attenuators"), static_cast<int>(snapshot.items.size()));
    for (int i = 0; i < snapshot.items.size(); ++i) {
        const auto& [port, receiver, value] = snapshot.items[i];
        settings.setArrayIndex(i);
        settings.setValue(QStringLiteral("port"), port);
        // Stored as 0 or 1; recall reads 0 as Test and any other number as Reference.
        settings.setValue(QStringLiteral("receiver"), static_cast<int>(receiver) != 0 ? 1 : 0);
        settings.setValue(QStringLiteral("attenuation"), value);
    }
    settings.endArray();
    settings.endGroup();
}

void AttenuatorsControl::recall(QSettings& settings)
{
    if (!m_controller.isAvailable())
        return;
    settings.beginGroup(QStringLiteral("attenuators_control"));
    // Bounded: a damaged file cannot make the snapshot grow without limit.
    const int count = std::min(settings.beginReadArray(QStringLiteral("set_attenuators")), 1024);
    AttenuatorsController::Snapshot snapshot;
    for (int i = 0; i < count; ++i) {
        settings.setArrayIndex(i);
        bool portOk = false;
        bool valueOk = false;
        const int port = settings.value(QStringLiteral("port")).toInt(&portOk);
        const double value = settings.value(QStringLiteral("attenuation")).toDouble(&valueOk);
        // A missing or unreadable port or value drops this entry alone, and the others are still
        // loaded. A missing receiver is no error: it reads as 0, which is Test.
        if (!portOk || !valueOk || !std::isfinite(value))
            continue;
        const auto receiver = settings.value(QStringLiteral("receiver")).toInt() != 0
                                  ? AttenuatorsController::Receiver::Reference
                                  : AttenuatorsController::Receiver::Test;
        snapshot.items.append({port, receiver, value});
    }
    settings.endArray();
    settings.endGroup();
    // Only queues the writes, so recall returns before the values are in effect; refusals arrive
    // through attenuationRefused.
    m_controller.requestLoadSnapshot(snapshot);
}

// --- MeasurementControls ------------------------------------------------------------------------

MeasurementControls::MeasurementControls(const devices::IControlSource* source,
                                         runners::TaskQueue* configuration)
    : m_attenuators(configuration)
{
    // Without a source the controller has no control, and requests to set a value then finish at
    // once without a task.
    if (source)
        m_attenuators.setAttenuatorsControl(source->control<devices::IAttenuatorsControl>());
}

void MeasurementControls::save(QSettings& settings) const
{
    settings.beginGroup(QStringLiteral("measurement_controls"));
    m_attenuators.save(settings);
    settings.endGroup();
}

void MeasurementControls::recall(QSettings& settings)
{
    // Must be the group name that save uses, or the stored attenuations are not found.
    settings.beginGroup(QStringLiteral("measurement_controls"));
    m_attenuators.recall(settings);
    settings.endGroup();
}

} // namespace dud::core

#include <dud/core/channels/moc_measurementcontrols.cpp>
