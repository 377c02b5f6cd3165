/*
 * Two list models back the setup of a basic calibration. The first has a fixed number of port rows
 * plus a selected kit and connector type; a change of kit resets the connector, which in turn
 * refreshes the genders, and generatePortPreset turns the resulting state into a PortPreset. The
 * second lists the calibration types that suit the chosen ports, rebuilding itself whenever the
 * ports, the receiver table or the TRL flag change. Setters return early on equal values, so
 * listeners are notified only of real changes.
 */
#include <dud/core/calibrationworkflow/portpresetmodel.h>

#include <dud/core/calkits/connectors.h>
#include <dud/core/channels/supportedmeasureparameters.h>

#include <QCoreApplication>

namespace dud::core {
namespace basiccalibration {

using GenderValue = ConnectorEnums::Gender;

PortPresetModel::PortPresetModel(not_null<CalibrationKitCollection*> kits,
                                 not_null<ConnectorCollection*> connectors)
    : m_kitCollection(kits.get()), m_connectors(connectors.get()), m_kitSelection(&m_kits, false)
{
    m_kits.setSourceModel(m_kitCollection);
    // Connected after the source model is set, so it reacts only to kits that arrive later. It
    // never replaces a kit that is already active.
    connect(&m_kits, &QAbstractItemModel::rowsInserted, this, [this] {
        if (!m_kitSelection.hasActive())
            selectKit(0);
    });
    connect(&m_kitSelection, &objkit::ActiveRowTracker::activeOneChanged, this,
            &PortPresetModel::resetSelectedConnector);
    objkit::ActiveItemChangeKeeper keeper(&m_kitSelection);
    container_type rows;
    for (int i = 0; i < rowCountFixed; ++i) {
        const bool available = i < m_physicalPortCount;
        // Rows beyond the physical ports still exist, but carry port index -1 and stay disabled.
        rows.push_back(SelectedPort{available, available, available ? i : -1, defaultGender()});
    }
    reset(std::move(rows));
    // Covers kits that were present before the handler above was connected. It comes after reset
    // because the gender update reports changes on all fixed rows, which must exist by then.
    if (m_kits.rowCount() > 0)
        selectKit(0);
}

PortPresetModel::~PortPresetModel()
{
    // QObject's destructor would also drop this link, but only after the members that
    // resetSelectedConnector reads are gone.
    disconnect(m_kitConnection);
}

QVariant PortPresetModel::get(int row, int role) const
{
    if (row < 0 || row >= size())
        return {};
    const SelectedPort& port = this->row(row);
    switch (role) {
    case Available:
        return port.available;
    case Enabled:
        return port.enabled;
    case PortIndex:
        return port.portIndex;
    case Gender:
        return QVariant::fromValue(port.gender);
    case Genders:
        return QVariant::fromValue(m_genders);
    default:
        return {};
    }
}

QHash<int, QByteArray> PortPresetModel::roleNames() const
{
    return {{Available, "available"},
            {Enabled, "enabled"},
            {PortIndex, "portIndex"},
            {Gender, "currentGender"},
            {Genders, "availableGenders"}};
}

// Only the port index and the gender can be written here, and only on available rows; enabling
// goes through selectPortCount. Writing the value already held returns false and emits nothing.
bool PortPresetModel::set(int row, const QVariant& value, int role)
{
    if (row < 0 || row >= size())
        return false;
    SelectedPort& port = mutableAt(row);
    if (!port.available)
        return false;
    if (role == PortIndex) {
        bool ok = false;
        const int index = value.toInt(&ok);
        if (!ok || index < 0 || index >= m_physicalPortCount || index == port.portIndex)
            return false;
        port.portIndex = index;
    } else if (role == Gender) {
        const auto gender = value.value<GenderValue>();
        // The genders offered by the current connector type limit the choice, so a genderless
        // connector accepts only None.
        if (gender == port.gender || !m_genders.contains(gender))
            return false;
        port.gender = gender;
    } else {
        return false;
    }
    emit dataChanged(index(row), index(row), {role});
    emit presetChanged();
    return true;
}

void PortPresetModel::selectKit(int index)
{
    // Drop the link to the previous kit first; otherwise changes to its connectors would still
    // reset the selection made for the new kit.
    disconnect(m_kitConnection);
    // An index outside the kit rows becomes -1, after which selectedKit yields null if no row is
    // active.
    m_kitSelection.activateAt(index >= 0 && index < m_kits.rowCount() ? index : -1);
    if (ICalibrationKit* kit = selectedKit()) {
        m_connectedKit = kit;
        // The kit's connector list can change while it is selected, and the chosen connector index
        // then has to be set again.
        m_kitConnection = connect(kit->meta(), &CalibrationKitMetaData::usedConnectorsChanged, this,
                                  &PortPresetModel::resetSelectedConnector);
    }
}

void PortPresetModel::resetSelectedConnector()
{
    // Falls back to the first connector, or -1 when there is no kit or the kit uses none. The
    // genders are refreshed before the signals go out, so slots that read them see the new state.
    m_selectedConnector = availableConnectors().isEmpty() ? -1 : 0;
    updateGenders();
    emit selectedKitChanged();
    emit selectedConnectorTypeIndexChanged();
    emit availableConnectorsChanged();
}

void PortPresetModel::selectConnectorType(int index)
{
    if (index < 0 || index >= availableConnectors().size())
        return;
    m_selectedConnector = index;
    updateGenders();
    emit selectedConnectorTypeIndexChanged();
}

ICalibrationKit* PortPresetModel::selectedKit() const
{
    const auto row = m_kitSelection.activeIndex();
    return row ? m_kits.kitAt(*row) : nullptr;
}

int PortPresetModel::selectedKitIndex() const
{
    return m_kitSelection.activeIndex().value_or(-1);
}

QString PortPresetModel::selectedKitName() const
{
    const ICalibrationKit* kit = selectedKit();
    return kit ? kit->meta().name() : QString();
}

QStringList PortPresetModel::availableConnectors() const
{
    const ICalibrationKit* kit = selectedKit();
    return kit ? kit->meta().usedConnectors() : QStringList();
}

void PortPresetModel::updateAvailableGenders()
{
    // The list stays empty unless a kit, a connector type and its entry in the connector
    // collection are all found.
    m_genders.clear();
    if (!selectedKit() || m_selectedConnector < 0)
        return;
    const ConnectorWrapper* entry = m_connectors->find(availableConnectors().value(m_selectedConnector));
    if (!entry || !entry->connector())
        return;
    if (entry->connector()->isGenderless())
        m_genders = {GenderValue::None};
    else
        m_genders = {GenderValue::Male, GenderValue::Female};
}

void PortPresetModel::updateGenders()
{
    updateAvailableGenders();
    // The gender list is shared by all rows, so a change to it touches each of them.
    emit dataChanged(index(0), index(rowCountFixed - 1), {Genders});
    emit presetChanged();
}

ConnectorEnums::Gender PortPresetModel::defaultGender() const
{
    // With no list or a single entry the answer is None; with Male and Female on offer it is
    // Female.
    return m_genders.size() <= 1 ? GenderValue::None : GenderValue::Female;
}

void PortPresetModel::setPhysicalPortCount(int count)
{
    if (m_physicalPortCount == count)
        return;
    // Stored before the rows are updated because selectPortCount clamps against it.
    m_physicalPortCount = count;
    for (int i = 0; i < size(); ++i) {
        SelectedPort& port = mutableAt(i);
        if (port.available != (i < count)) {
            port.available = i < count;
            emit dataChanged(index(i), index(i), {Available});
        }
    }
    const int selected = selectedPortCount();
    // Keeps the user's selection where it still fits. Going from 4 ports with 4 enabled to 2 gives
    // 4 > 2, so rows 2 and 3 are disabled; going from 2 enabled to 4 ports leaves 2 enabled; with
    // none enabled, all physical ports are switched on.
    if (selected > count || selected == 0)
        selectPortCount(count);
    emit physicalPortCountChanged();
}

void PortPresetModel::selectPortCount(int portsCount)
{
    // Enabled rows always form a block from row 0: asking for 3 on a 2-port analyzer enables rows
    // 0 and 1 only.
    const int count = std::clamp(portsCount, 0, m_physicalPortCount);
    bool changed = false;
    for (int i = 0; i < size(); ++i) {
        SelectedPort& port = mutableAt(i);
        if (port.enabled != (i < count)) {
            port.enabled = i < count;
            emit dataChanged(index(i), index(i), {Enabled});
            changed = true;
        }
    }
    // One presetChanged for the whole pass, however many rows switched.
    if (changed)
        emit presetChanged();
}

int PortPresetModel::selectedPortCount() const
{
    return static_cast<int>(
        std::count_if(begin(), end(), [](const SelectedPort& p) { return p.enabled; }));
}

int PortPresetModel::kitIndexForName(const QString& name) const
{
    for (int row = 0; row < m_kitCollection->size(); ++row) {
        const CalibrationKitDecorator* kit = (*m_kitCollection)[row];
        if (kit && kit->meta().name() == name) {
            // The name is searched in the source collection, while callers need a row of m_kits,
            // so the index is mapped. The first kit with the name decides; if m_kits does not show
            // it, the result is -1.
            const QModelIndex mapped = m_kits.mapFromSource(m_kitCollection->index(row));
            return mapped.isValid() ? mapped.row() : -1;
        }
    }
    return -1;
}

// Collects the enabled rows in row order. With rows holding ports 2 and 0 enabled and
// referencePorts {0}, the preset lists port 2 unflagged and then port 0 flagged as reference.
// Without a kit or connector type the ports stay empty, so callers must expect a preset with none.
PortPreset PortPresetModel::generatePortPreset(const QSet<int>& referencePorts) const
{
    PortPreset preset;
    preset.kit = selectedKit();
    if (!preset.kit || m_selectedConnector < 0)
        return preset;
    const QString type = availableConnectors().value(m_selectedConnector);
    const ConnectorWrapper* entry = m_connectors->find(type);
    // A connector type the library does not hold has no impedance: no ports then.
    if (!entry || !entry->connector())
        return preset;
    const double impedance = entry->connector()->impedance();
    for (const SelectedPort& row : *this) {
        if (row.available && row.enabled)
            preset.ports.push_back(CalibrationPort{row.portIndex, referencePorts.contains(row.portIndex),
                                                   row.gender, type, impedance});
    }
    return preset;
}

} // namespace basiccalibration

AvailableCalibrationTypesModel::AvailableCalibrationTypesModel(QObject* parent) : QAbstractListModel(parent)
{}

void AvailableCalibrationTypesModel::setPortsMeas(const devices::ReceiverTable& table)
{
    if (table == m_portsMeas)
        return;
    m_portsMeas = table;
    updateItems();
    emit portsMeasChanged();
}

void AvailableCalibrationTypesModel::setVnaPorts(const std::vector<int>& ports)
{
    if (ports == m_vnaPorts)
        return;
    m_vnaPorts = ports;
    updateItems();
    emit vnaPortsChanged();
}

void AvailableCalibrationTypesModel::setTrlAvailable(bool available)
{
    if (available == m_trlAvailable)
        return;
    // This setter has no signal of its own; views learn of the change through the model reset.
    m_trlAvailable = available;
    updateItems();
}

void AvailableCalibrationTypesModel::updateItems()
{
    beginResetModel();
    m_items.clear();
    for (CalibrationType type : calibrationTypesForPortCount(static_cast<int>(m_vnaPorts.size()))) {
        // Both full calibrations appear as one entry. No duplicate can arise, since FullOnePort
        // fits exactly one port and FullNPort needs at least two.
        if (type == CalibrationType::FullOnePort)
            type = CalibrationType::FullNPort;
        if (isCalibrationSupported(type))
            m_items.push_back({type});
    }
    endResetModel();
}

// Checks whether the receiver table can deliver the S-parameters that a type needs between the
// chosen ports. In s(j, i) both arguments are positions in m_vnaPorts, not port numbers; j
// receives and i is driven.
bool AvailableCalibrationTypesModel::isCalibrationSupported(CalibrationType type) const
{
    const int n = static_cast<int>(m_vnaPorts.size());
    int portCount = 0;
    // Port numbers count from zero and may have gaps, so the size comes from the highest one:
    // ports 0 and 3 give 4, not 2.
    for (int port : m_vnaPorts)
        portCount = std::max(portCount, port + 1);
    for (const auto& [ports, types] : m_portsMeas)
        portCount = std::max({portCount, ports.testPort + 1, ports.activePort + 1});
    const SupportedMeasureParameters supported(m_portsMeas, portCount);
    const auto s = [&](int j, int i) {
        return supported.contains(
            MeasureParameter(constants::scattering(), {m_vnaPorts[static_cast<std::size_t>(j)],
                                                       m_vnaPorts[static_cast<std::size_t>(i)]}));
    };
    switch (type) {
    case CalibrationType::TRL:
        if (!m_trlAvailable || n < 2)
            return false;
        // Beyond the kit and two ports, TRL needs the same complete matrix as a full calibration.
        [[fallthrough]];
    case CalibrationType::FullOnePort:
    case CalibrationType::FullNPort:
        if (n == 0)
            return false;
        // All n * n parameters are required; for two ports that is both reflections and both
        // transmissions.
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                if (!s(j, i))
                    return false;
            }
        }
        return true;
    case CalibrationType::ResponseShort:
    case CalibrationType::ResponseOpen:
    case CalibrationType::ResponseOpenShort:
        return n == 1 && s(0, 0);
    case CalibrationType::ResponseThru:
        // One direction of transmission is enough.
        return n == 2 && (s(1, 0) || s(0, 1));
    case CalibrationType::OnePathNPort:
        for (int i = 0; i < n; ++i) {
            bool all = true;
            // Looks for one port that can be driven while each of the others receives. The port's
            // own reflection is not asked for, so a single port would pass untested, but
            // updateItems asks about this type only from two ports up.
            for (int j = 0; j < n && all; ++j)
                all = j == i || s(j, i);
            if (all)
                return true;
        }
        return false;
    }
    return false;
}

QString AvailableCalibrationTypesModel::typeName(CalibrationType type)
{
    // Translations are looked up under the class name as context, so renaming the class detaches
    // the existing ones.
    static const char* const context = staticMetaObject.className();
    switch (type) {
    case CalibrationType::FullOnePort:
    case CalibrationType::FullNPort:
        return QCoreApplication::translate(context, "Full Calibration");
    case CalibrationType::ResponseShort:
        return QCoreApplication::translate(context, "Response Short");
    case CalibrationType::ResponseOpen:
        return QCoreApplication::translate(context, "Response Open");
    case CalibrationType::ResponseThru:
        return QCoreApplication::translate(context, "Response Thru");
    case CalibrationType::OnePathNPort:
        return QCoreApplication::translate(context, "One Path N-Port");
    case CalibrationType::ResponseOpenShort:
        return QCoreApplication::translate(context, "Response Open Short");
    case CalibrationType::TRL:
        return QCoreApplication::translate(context, "TRL");
    }
    return {};
}

int AvailableCalibrationTypesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_items.size());
}

QVariant AvailableCalibrationTypesModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Item& item = m_items.at(static_cast<std::size_t>(index.row()));
    if (role == Display)
        return typeName(item.type);
    if (role == Type)
        return QVariant::fromValue(item.type);
    return {};
}

QHash<int, QByteArray> AvailableCalibrationTypesModel::roleNames() const
{
    static const QHash<int, QByteArray> names{{Display, "display"}, {Type, "type"}};
    return names;
}

} // namespace dud::core

#include <dud/core/calibrationworkflow/moc_portpresetmodel.cpp>
