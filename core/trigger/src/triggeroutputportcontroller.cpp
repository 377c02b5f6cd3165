/*
 * Offers trigger output ports as an editable list model, along with a controller for the active
 * port. Reads and edits are mapped by role to port getters and setters, and the ports' change
 * signals come back as dataChanged for the affected row and role. The controller relays the
 * tracker's signals and saves or recalls the ports by row. Unlike its input counterpart, it leaves
 * the ports' enabled state alone when the active one changes.
 */
#include <dud/core/trigger/triggeroutputportcontroller.h>

#include <QSettings>

namespace dud::core {

TriggerOutputPortCollection::TriggerOutputPortCollection(QObject* parent) : ValueCollection(parent) {}

TriggerOutputPortCollection::~TriggerOutputPortCollection() = default;

QVariant TriggerOutputPortCollection::get(int row, int role) const
{
    if (row < 0 || row >= size())
        return {};
    TriggerOutputPort* port = (*this)[row];
    if (!port)
        return {};
    switch (role) {
    case DisplayRole:
        return QString::number(port->portIndex() + 1);
    case PortRole:
        return QVariant::fromValue(port);
    case FunctionRole:
        // The enum type of the result depends on the mode: a SoftwareFunction in software mode,
        // otherwise a HardwareFunction. Callers must be ready for both.
        if (port->functionType() != TriggerOutputPort::FunctionType::Hardware)
            return QVariant::fromValue(port->softwareFunction());
        return QVariant::fromValue(port->hardwareFunction());
    case PolarityRole:
        return QVariant::fromValue(port->polarity());
    // PulseWidthRole has no case of its own and is answered here, as is any other role not listed
    // above.
    default:
        return port->pulseWidth();
    }
}

// Returns true when the value had the expected type and was handed to the port. The port may still
// clamp or ignore it, for instance a pulse width in hardware mode, so true does not prove a
// change.
bool TriggerOutputPortCollection::set(int row, const QVariant& value, int role)
{
    if (role == DisplayRole || row < 0 || row >= size())
        return false;
    TriggerOutputPort* port = (*this)[row];
    if (!port)
        return false;
    // Types must match exactly and nothing is converted: an int 1 for PulseWidthRole is refused,
    // while a double 1.0 is accepted.
    const QMetaType type = value.metaType();
    switch (role) {
    case FunctionRole:
        // The value's type, not the port's current mode, decides which function is set. A
        // HardwareFunction can thus be chosen while the port runs in software mode.
        if (type == QMetaType::fromType<TriggerOutputPort::HardwareFunction>()) {
            port->setHardwareFunction(value.value<TriggerOutputPort::HardwareFunction>());
            return true;
        }
        if (type == QMetaType::fromType<TriggerOutputPort::SoftwareFunction>()) {
            port->setSoftwareFunction(value.value<TriggerOutputPort::SoftwareFunction>());
            return true;
        }
        return false;
    case PolarityRole:
        if (type == QMetaType::fromType<TriggerOutputPort::Polarity>()) {
            port->setPolarity(value.value<TriggerOutputPort::Polarity>());
            return true;
        }
        return false;
    case PulseWidthRole:
        if (type == QMetaType::fromType<double>()) {
            port->setPulseWidth(value.toDouble());
            return true;
        }
        return false;
    default:
        return false;
    }
}

QHash<int, QByteArray> TriggerOutputPortCollection::roleNames() const
{
    static const QHash<int, QByteArray> names = {
        {DisplayRole, QByteArrayLiteral("display")},   {PortRole, QByteArrayLiteral("port")},
        {FunctionRole, QByteArrayLiteral("function")}, {PolarityRole, QByteArrayLiteral("polarity")},
        {PulseWidthRole, QByteArrayLiteral("pulseWidth")},
    };
    return names;
}

void TriggerOutputPortCollection::announce(TriggerOutputPort* port, int role)
{
    // The row is looked up at the time of the signal, because adding or removing ports can shift
    // it. A row captured when connecting could point at the wrong port.
    const int row = indexOf(port);
    if (row < 0)
        return;
    const QModelIndex at = index(row);
    emit dataChanged(at, at, {role});
}

void TriggerOutputPortCollection::onItemAdded(int, TriggerOutputPort* port)
{
    if (!port)
        return;
    // FunctionRole depends on the mode and on both function values, so three signals announce the
    // same role.
    const auto function = [this, port] { announce(port, FunctionRole); };
    connect(port, &TriggerOutputPort::functionTypeChanged, this, function);
    connect(port, &TriggerOutputPort::hardwareFunctionChanged, this, function);
    connect(port, &TriggerOutputPort::softwareFunctionChanged, this, function);
    connect(port, &TriggerOutputPort::polarityChanged, this, [this, port] { announce(port, PolarityRole); });
    connect(port, &TriggerOutputPort::pulseWidthChanged, this, [this, port] { announce(port, PulseWidthRole); });
}

void TriggerOutputPortCollection::onItemAboutToBeRemoved(int, TriggerOutputPort* port)
{
    // Drops the lambdas connected in onItemAdded, which have this model as their context.
    // Otherwise a port that is removed and added again would announce each change twice.
    if (port)
        port->disconnect(this);
}

TriggerOutputPortController::TriggerOutputPortController(not_null<TriggerOutputPortCollection*> collection,
                                                         objkit::UndoManager* undoManager, QObject* parent)
    : QObject(parent), m_undoManager(undoManager), m_collection(collection), m_tracker(collection.get(), false)
{
    connect(&m_tracker, &objkit::ActiveRowTracker::activeOneChanged, this, &TriggerOutputPortController::activePortChanged);
    connect(&m_tracker, &objkit::ActiveRowTracker::activeIndexChanged, this,
            &TriggerOutputPortController::activeIndexChanged);
}

TriggerOutputPortController::~TriggerOutputPortController() = default;

void TriggerOutputPortController::activateAt(int index)
{
    m_tracker.activateAt(index);
}

int TriggerOutputPortController::activeIndex() const
{
    // -1 stands for no active row, and activePort() turns it into null.
    return m_tracker.activeIndex().value_or(-1);
}

TriggerOutputPort* TriggerOutputPortController::activePort() const
{
    const int row = activeIndex();
    if (row < 0 || row >= m_collection->size())
        return nullptr;
    return (*m_collection)[row];
}

void TriggerOutputPortController::setActivePort(TriggerOutputPort* port)
{
    // Null is passed on as row -1, the same number activeIndex() uses for no active port.
    m_tracker.activateAt(port ? m_collection->indexOf(port) : -1);
}

void TriggerOutputPortController::setActiveFirstPort()
{
    if (!m_collection->isEmpty())
        m_tracker.activateAt(0);
}

// Only emits the signal; no port is touched here, so any effect comes from the connected
// listeners.
void TriggerOutputPortController::activateImmediateTrigger()
{
    emit immediateTriggerActivated();
}

void TriggerOutputPortController::save(QSettings& settings) const
{
    settings.beginWriteArray(QStringLiteral("trigger_output_ports"), m_collection->size());
    for (int i = 0; i < m_collection->size(); ++i) {
        // Entries are numbered by row rather than by connector index, and a null port still uses
        // up its number, so recall finds the others at the same rows.
        settings.setArrayIndex(i);
        if (TriggerOutputPort* port = (*m_collection)[i])
            port->save(settings);
    }
    settings.endArray();
}

void TriggerOutputPortController::recall(QSettings& settings)
{
    const int saved = settings.beginReadArray(QStringLiteral("trigger_output_ports"));
    // With 3 saved entries and 2 ports, rows 0 and 1 are recalled and the third entry is ignored.
    // Ports beyond the saved count keep their current settings.
    const int count = std::min(saved, m_collection->size());
    for (int i = 0; i < count; ++i) {
        settings.setArrayIndex(i);
        if (TriggerOutputPort* port = (*m_collection)[i])
            port->recall(settings);
    }
    // Must pair with beginReadArray, even when nothing was recalled; otherwise later reads from
    // the same settings object would still look inside this array.
    settings.endArray();
}

} // namespace dud::core

#include <dud/core/trigger/moc_triggeroutputportcontroller.cpp>
