/*
 * Shows a module's identity, factory frequency range and temperature as six fixed rows of name and
 * value. The names are set once at construction; the values come from the answers that refresh
 * asks for and from changes told by the device's watcher. Both paths use the same setters, which
 * turn the value into text and hand it to setValue, where views are notified only if the text
 * differs. The observer's calls are queued, so the rows are changed on the list's thread.
 */
#include <dud/core/externaldevices/acmdevicepropertylist.h>

#include "acmvaluetext.h"

#include <dud/core/externaldevices/acmcharacterizationcheck.h>

#include <dud/devices/deviceinfo.h>
#include <dud/utils/futures.h>

namespace dud::core {

class AcmDevicePropertyList::AcmDeviceObserver : public devices::IAcmDevice::IWatcher::IObserver
{
public:
    explicit AcmDeviceObserver(AcmDevicePropertyList* list) : m_list(list) {}

    void temperatureChanged(double celsius) override
    {
        // With the list as context, Qt discards a call still waiting when the list is destroyed.
        QMetaObject::invokeMethod(
            m_list, [list = m_list, celsius] { list->setTemperature(celsius); }, Qt::QueuedConnection);
    }
    void characterizationChanged(std::uint32_t index, const devices::acm::CharacterizationData& data) override
    {
        // The frequency range row describes the factory characterization, so changes to user slots
        // are ignored.
        if (index != devices::IAcmDevice::kFactoryCharacterization)
            return;
        QMetaObject::invokeMethod(
            m_list, [list = m_list, data] { list->setCharacterizationData(data); }, Qt::QueuedConnection);
    }
    void connectionStateChanged(devices::IAcmDevice::ConnectionState state) override
    {
        // Losing the connection changes nothing here: the rows keep their last values until a new
        // connection asks for them again.
        if (state != devices::IAcmDevice::ConnectionState::Connected)
            return;
        QMetaObject::invokeMethod(
            m_list, [list = m_list] { list->refresh(); }, Qt::QueuedConnection);
    }
    void deviceInfoChanged(std::string model, int serial, int revision, unsigned ports) override
    {
        QMetaObject::invokeMethod(
            m_list,
            [list = m_list, model, serial, revision, ports] {
                list->setModelName(model);
                list->setSerialNumber(serial);
                list->setRevision(revision);
                list->setPortCount(ports);
            },
            Qt::QueuedConnection);
    }

private:
    AcmDevicePropertyList* m_list;
};

AcmDevicePropertyList::AcmDevicePropertyList(AcmDeviceAssociation device, QObject* parent)
    : QAbstractListModel(parent), m_device(device), m_observer(std::make_unique<AcmDeviceObserver>(this))
{
    // The rows must exist before the watch starts or an answer arrives, because setValue indexes
    // them without a range check. They also give a list without a device its six names with empty
    // values.
    setup();
    if (!m_device)
        return;
    m_watch.start(m_device, this, m_observer.get(), [this] { refresh(); });
}

AcmDevicePropertyList::~AcmDevicePropertyList()
{
    // Stopped first, since the watch works with a bare pointer to the observer that is freed
    // below.
    m_watch.stop();
    m_rows.clear();
    m_observer.reset();
}

void AcmDevicePropertyList::setup()
{
    beginResetModel();
    // The order must match the row constants used by the setters, such as ModelRow and RangeRow; a
    // row inserted here without its constant would shift values under the wrong names.
    m_rows = {{tr("Model"), {}}, {tr("Serial Number"), {}},   {tr("Revision"), {}},
              {tr("Ports"), {}}, {tr("Frequency Range"), {}}, {tr("Temperature"), {}}};
    endResetModel();
}

void AcmDevicePropertyList::refresh()
{
    if (!m_device)
        return;
    // Ties one question to the setter of its row. An answer that was canceled, is empty or holds
    // an error leaves the row as it was, so one failed question does not disturb the others.
    const auto deliver = [this](auto future, auto setter) {
        utils::onFinished(future, this, [this, setter](auto done) {
            if (done.isCanceled() || done.resultCount() == 0)
                return;
            const auto result = done.result();
            if (result)
                (this->*setter)(*result);
        });
    };
    // All questions are sent without waiting, and each row fills in when its own answer comes. The
    // temperature is not asked for here; it arrives through the observer.
    deliver(m_device->modelName(), &AcmDevicePropertyList::setModelName);
    deliver(m_device->serialNumber(), &AcmDevicePropertyList::setSerialNumber);
    deliver(m_device->revision(), &AcmDevicePropertyList::setRevision);
    deliver(m_device->portCount(), &AcmDevicePropertyList::setPortCount);
    deliver(m_device->characterizationData(devices::IAcmDevice::kFactoryCharacterization),
            &AcmDevicePropertyList::setCharacterizationData);
}

int AcmDevicePropertyList::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant AcmDevicePropertyList::data(const QModelIndex& index, int role) const
{
    // A row outside the six gives an empty value.
    if (!index.isValid() || index.row() < 0 || index.row() >= static_cast<int>(m_rows.size()))
        return {};
    const auto& row = m_rows[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Display:
    case Name:
        return row.first;
    case Value:
        return row.second;
    default:
        return {};
    }
}

QHash<int, QByteArray> AcmDevicePropertyList::roleNames() const
{
    static const QHash<int, QByteArray> roles = {{Display, "display"}, {Name, "name"}, {Value, "value"}};
    return roles;
}

// The row must be one of the six. An unchanged text returns early, so repeated readings that
// format to the same text do not make views redraw.
void AcmDevicePropertyList::setValue(int row, const QString& value, const QList<int>& roles)
{
    auto& stored = m_rows[static_cast<std::size_t>(row)].second;
    if (stored == value)
        return;
    stored = value;
    const QModelIndex at = index(row, 0);
    emit dataChanged(at, at, roles);
}

void AcmDevicePropertyList::setModelName(const std::string& name)
{
    setValue(ModelRow, QString::fromStdString(name));
}

void AcmDevicePropertyList::setSerialNumber(const int& serial)
{
    setValue(SerialRow, devices::prettySerialNumber(static_cast<unsigned>(serial)));
}

void AcmDevicePropertyList::setRevision(const int& revision)
{
    setValue(RevisionRow, QString::number(revision));
}

void AcmDevicePropertyList::setPortCount(const unsigned& count)
{
    setValue(PortsRow, QString::number(count));
}

void AcmDevicePropertyList::setCharacterizationData(const devices::acm::CharacterizationData& data)
{
    // An unusable record clears the range, so limits from an earlier record do not linger. A
    // failed read, in contrast, never gets here and leaves the row alone.
    if (!isConsistentCharacterization(data))
        return setValue(RangeRow, QString());
    const QString minimum = acmValueText(data.minFrequency, units::UnitType::Hertz);
    const QString maximum = acmValueText(data.maxFrequency, units::UnitType::Hertz);
    // One arg call fills both places in a single pass, so the first text is not searched for
    // placeholders.
    setValue(RangeRow, tr("%1 - %2").arg(minimum, maximum));
}

void AcmDevicePropertyList::setTemperature(const double& celsius)
{
    // Compared as formatted text in setValue, so a change too small to show in the text sends no
    // signal.
    setValue(TemperatureRow, acmValueText(celsius, units::UnitType::Celsius), {Value, Display});
}

} // namespace dud::core

#include <dud/core/externaldevices/moc_acmdevicepropertylist.cpp>
