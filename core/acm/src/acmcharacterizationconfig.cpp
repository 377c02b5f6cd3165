/*
 * Holds the user's setup for characterizing a module and decides whether it can be run. The chosen
 * VNA and module supply serial numbers and port counts, which select the record in m_records that
 * the setters edit; change signals go out when the records report a real change. Device changes
 * run through refreshData(), and whatever affects readiness ends in refreshErrorStatus(), which
 * reports the first obstacle it finds. Data stored in the chosen slot is read asynchronously to
 * prefill the record. toProcessConfig() turns the outcome into input for the measuring process.
 */
#include <dud/core/acm/acmcharacterizationconfig.h>

#include "distinctvalues.h"

#include <dud/core/externaldevices/acmcharacterizationcheck.h>

#include <dud/core/externaldevices/acmcharacterizationlists.h>
#include <dud/core/calibration/correctionmanager.h>
#include <dud/core/channelset/channel.h>
#include <dud/core/ratio/ratiomeasurement.h>
#include <dud/devices/vnabase.h>
#include <dud/utils/futures.h>

#include <QCoreApplication>
#include <QVariantMap>

#include <algorithm>
#include <set>

namespace dud::core {

namespace {

// The largest 32-bit unsigned value marks the absence of a slot. The row filter, the slot check
// and the prefill all compare against it.
constexpr unsigned NoSlot = 4294967295u;
// Source rows are asked for their slot index under this role, so it has to agree with the role the
// characterization list uses.
constexpr int SlotIndexRole = Qt::UserRole + 1;

} // namespace

UserCharacterizationsModel::UserCharacterizationsModel(QObject* parent) : QSortFilterProxyModel(parent)
{
    // Rows are filtered again when source data changes, so a row that gains or loses its slot
    // appears or disappears without an explicit refresh.
    setDynamicSortFilter(true);
}

bool UserCharacterizationsModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (!sourceModel())
        return false;
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    return index.isValid() && index.data(SlotIndexRole).toUInt() != NoSlot;
}

// Presents the port relations as rows without storing anything: reads and writes go straight to
// the configuration, and its signals are translated into model signals.
AcmCharacterizationPortsModel::AcmCharacterizationPortsModel(AcmCharacterizationConfig* config)
    : QAbstractListModel(config), m_config(config)
{
    connect(config, &AcmCharacterizationConfig::portRelationsReset, this, [this] {
        beginResetModel();
        endResetModel();
    });
    // The empty role list tells views that any role of the row may have changed. That is needed
    // because a new connector type also changes the gender choices.
    const auto rowChanged = [this](int row) { emit dataChanged(index(row), index(row), {}); };
    connect(config, &AcmCharacterizationConfig::portRelationChanged, this, rowChanged);
    connect(config, &AcmCharacterizationConfig::portConnectorChanged, this, rowChanged);
}

int AcmCharacterizationPortsModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat, so a valid parent has no children.
    return parent.isValid() ? 0 : m_config->maxPortCount();
}

QVariant AcmCharacterizationPortsModel::data(const QModelIndex& index, int role) const
{
    const int row = index.row();
    if (!index.isValid() || row < 0 || row >= rowCount())
        return {};
    switch (role) {
    case AcmPortIndex:
        return m_config->acmPortForRelation(row);
    case VnaPortIndex:
        return m_config->vnaPortForRelation(row);
    case ConnectorType:
        // Enums travel as integers; setData() converts them back and checks them.
        return static_cast<int>(m_config->connectorTypeForRelation(row));
    case Gender:
        return static_cast<int>(m_config->genderForRelation(row));
    case GenderChoices:
        return AcmCharacterizationConfig::genderChoicesForType(m_config->connectorTypeForRelation(row));
    case Note:
        return m_config->adapterForRelation(row);
    default:
        return {};
    }
}

// Does not emit dataChanged itself. The configuration signals a real change, and the constructor's
// connections turn that into dataChanged, so setting an equal value causes no update.
bool AcmCharacterizationPortsModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const int row = index.row();
    if (!index.isValid() || row < 0 || row >= rowCount())
        return false;
    switch (role) {
    case AcmPortIndex:
        m_config->setAcmPortForRelation(row, value.toInt());
        return true;
    case VnaPortIndex:
        m_config->setVnaPortForRelation(row, value.toInt());
        return true;
    case ConnectorType:
        // An integer that matches no connector type changes nothing, yet the role still counts as
        // handled. Gender works the same way.
        if (const auto type = AcmCharacterizationConfig::connectorTypeFromIndex(value.toInt()))
            m_config->setConnectorTypeForRelation(row, *type);
        return true;
    case Gender:
        if (const auto gender = AcmCharacterizationConfig::connectorGenderFromValue(value.toInt()))
            m_config->setGenderForRelation(row, *gender);
        return true;
    case Note:
        m_config->setAdapterForRelation(row, value.toString());
        return true;
    // GenderChoices ends up here: it is derived from the connector type and cannot be set.
    default:
        return false;
    }
}

Qt::ItemFlags AcmCharacterizationPortsModel::flags(const QModelIndex& index) const
{
    const Qt::ItemFlags flags = QAbstractListModel::flags(index);
    return index.isValid() ? flags | Qt::ItemIsEditable : flags;
}

QHash<int, QByteArray> AcmCharacterizationPortsModel::roleNames() const
{
    return {{AcmPortIndex, "acmPortIndex"},   {VnaPortIndex, "vnaPortIndex"},
            {ConnectorType, "connectorType"}, {Gender, "gender"},
            {GenderChoices, "genderChoices"}, {Note, "note"}};
}

// Wires the signals first and selects a module last, so that the selection already runs through
// the complete refresh chain.
AcmCharacterizationConfig::AcmCharacterizationConfig(
    utils::Association<AcmCollection> acms,
    std::optional<utils::Association<ChannelController>> channelController,
    AcmCharacterizationRecords::Data records, QObject* parent)
    : QObject(parent), m_connectedAcms(std::make_unique<ConnectedAcmProxyModel>(acms.get())),
      m_acmDevices(std::make_unique<AcmDeviceList>(m_connectedAcms.get())),
      m_userCharacterizations(new UserCharacterizationsModel(this)),
      m_portsModel(new AcmCharacterizationPortsModel(this)), m_records(std::move(records)),
      m_channelController(std::move(channelController))
{
    // Qt calls slots in the order they were connected. refreshData() therefore updates counts and
    // records before refreshErrorStatus() judges them; swapping the two lines would judge the old
    // device's data.
    for (auto signal : {&AcmCharacterizationConfig::vnaDeviceViewChanged,
                        &AcmCharacterizationConfig::acmDeviceViewChanged}) {
        connect(this, signal, this, &AcmCharacterizationConfig::refreshData);
        connect(this, signal, this, &AcmCharacterizationConfig::refreshErrorStatus);
    }
    // The port counts take part in choosing the record, so a change in either one looks the record
    // up again.
    connect(this, &AcmCharacterizationConfig::vnaPortCountChanged, this,
            &AcmCharacterizationConfig::refreshRecord);
    connect(this, &AcmCharacterizationConfig::acmPortCountChanged, this,
            &AcmCharacterizationConfig::refreshRecord);
    for (auto signal :
         {&AcmCharacterizationConfig::portRelationsReset, &AcmCharacterizationConfig::portCountsChanged,
          &AcmCharacterizationConfig::characterizationIndexChanged,
          &AcmCharacterizationConfig::characterizationsModelChanged,
          &AcmCharacterizationConfig::orientationChanged}) {
        connect(this, signal, this, &AcmCharacterizationConfig::refreshErrorStatus);
    }
    // Kept out of the loop above because this signal carries a row number and so has a different
    // pointer type. Connector changes are not connected, as the status does not depend on them.
    connect(this, &AcmCharacterizationConfig::portRelationChanged, this,
            &AcmCharacterizationConfig::refreshErrorStatus);

    connect(m_acmDevices.get(), &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int) { onDevicesInserted(first); });
    connect(m_acmDevices.get(), &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) { onDevicesAboutToBeRemoved(first, last); });
    // A reset does not say which rows went. The selection is kept if it is still listed; otherwise
    // the first module is taken, or none if the list is empty.
    connect(m_acmDevices.get(), &QAbstractItemModel::modelReset, this, [this] {
        if (m_acm && m_acmDevices->indexOf(m_acm) < 0)
            setAcmDeviceView(m_acmDevices->isEmpty() ? nullptr : m_acmDevices->at(0));
        else if (!m_acm && !m_acmDevices->isEmpty())
            setAcmDeviceView(m_acmDevices->at(0));
    });
    if (m_channelController && *m_channelController) {
        connect(m_channelController->get(), &ChannelController::activeChannelChanged, this, [this] {
            // The subscriptions move to the new channel first, then the status is worked out for
            // it.
            rewireChannelSubscriptions();
            refreshErrorStatus();
        });
    }
    rewireChannelSubscriptions();
    // Modules listed before the connections were made caused no rowsInserted here, so the first
    // one is picked by hand.
    if (!m_acm && !m_acmDevices->isEmpty())
        setAcmDeviceView(m_acmDevices->at(0));
    // Gives a proper status even when no module was found and nothing above has computed one.
    refreshErrorStatus();
}

AcmCharacterizationConfig::~AcmCharacterizationConfig()
{
    // The lists and the lambdas refer to this object: nothing may reach it while it goes.
    disconnect(m_acmDevices.get(), nullptr, this, nullptr);
    for (const auto& connection : m_channelConnections)
        QObject::disconnect(connection);
    if (m_channelController && *m_channelController)
        disconnect(m_channelController->get(), nullptr, this, nullptr);
    if (m_characterizations)
        disconnect(m_characterizations.get(), nullptr, this, nullptr);
    // The proxy is a child object, deleted by the QObject base after the members are gone.
    // Clearing its source keeps it from reaching a destroyed list.
    m_userCharacterizations->setSourceModel(nullptr);
}

devices::VnaBase* AcmCharacterizationConfig::vnaDeviceView() const
{
    return m_vna.data();
}

QString AcmCharacterizationConfig::errorStatusText() const
{
    switch (m_errorStatus) {
    case NoError:
        return {};
    case VnaDeviceNotSet:
        return tr("No VNA detected");
    case AcmDeviceNotSet:
        return tr("No ACM detected");
    case AcmConnectionLost:
        return tr("ACM connection lost");
    case NotEnoughAnalyzerPorts:
        return tr("Not enough VNA ports");
    case NotUniqueVnaPorts:
        return tr("VNA ports must be unique");
    case NotUniqueAcmPorts:
        return tr("ACM ports must be unique");
    case InvalidSlot:
        return tr("Select a user characterization slot");
    case PortNotCalibrated: {
        QStringList numbers;
        // Ports are counted from 0 inside and shown from 1: ports 0 and 2 give "Ports 1, 3 not
        // calibrated", while port 0 alone gives "Port 1 not calibrated".
        for (int port : m_uncalibratedVnaPorts)
            numbers.append(QString::number(port + 1));
        return (numbers.size() == 1 ? tr("Port %1 not calibrated") : tr("Ports %1 not calibrated"))
            .arg(numbers.join(QStringLiteral(", ")));
    }
    }
    return tr("Unknown error");
}

void AcmCharacterizationConfig::setCharacterizationIndex(unsigned index)
{
    if (!m_records.setCharacterizationIndex(index))
        return;
    emit characterizationIndexChanged();
    // The newly chosen slot may already hold data on the module, which is fetched to fill in the
    // record.
    requestPrefill(index);
}

void AcmCharacterizationConfig::setOrientation(Orientation orientation)
{
    if (m_records.setOrientation(orientation))
        emit orientationChanged();
}

void AcmCharacterizationConfig::setLocationName(const QString& name)
{
    if (m_records.setLocationName(name))
        emit locationNameChanged();
}

void AcmCharacterizationConfig::setOperatorName(const QString& name)
{
    if (m_records.setOperatorName(name))
        emit operatorNameChanged();
}

AcmCharacterizationConfig::Type AcmCharacterizationConfig::connectorTypeForRelation(int relationIndex) const
{
    return m_records.connectorTypeForRelation(relationIndex);
}

AcmCharacterizationConfig::Gender AcmCharacterizationConfig::genderForRelation(int relationIndex) const
{
    return m_records.genderForRelation(relationIndex);
}

QString AcmCharacterizationConfig::adapterForRelation(int relationIndex) const
{
    return m_records.adapterForRelation(relationIndex);
}

void AcmCharacterizationConfig::setVnaPortForRelation(int relationIndex, int vnaPort)
{
    if (m_records.setVnaPortForRelation(relationIndex, vnaPort))
        emit portRelationChanged(relationIndex);
}

void AcmCharacterizationConfig::setAcmPortForRelation(int relationIndex, int acmPort)
{
    if (m_records.setAcmPortForRelation(relationIndex, acmPort))
        emit portRelationChanged(relationIndex);
}

void AcmCharacterizationConfig::setConnectorTypeForRelation(int relationIndex, Type type)
{
    if (m_records.setConnectorTypeForRelation(relationIndex, type))
        emit portConnectorChanged(relationIndex);
}

void AcmCharacterizationConfig::setGenderForRelation(int relationIndex, Gender gender)
{
    if (m_records.setGenderForRelation(relationIndex, gender))
        emit portConnectorChanged(relationIndex);
}

void AcmCharacterizationConfig::setAdapterForRelation(int relationIndex, const QString& adapter)
{
    if (m_records.setAdapterForRelation(relationIndex, adapter))
        emit portConnectorChanged(relationIndex);
}

void AcmCharacterizationConfig::setPortRelations(
    const AcmCharacterizationProcess::Config::PortRelations& relations)
{
    // adoptDetectedRelations() returns the rows it changed, so views update just those instead of
    // resetting the whole model.
    for (int index : m_records.adoptDetectedRelations(relations))
        emit portRelationChanged(index);
}

// Searches by slot index because the proxy hides rows, so a row number need not equal its slot.
// The result is empty when the chosen slot is not listed.
QString AcmCharacterizationConfig::characterizationName() const
{
    const unsigned slot = m_records.characterizationIndex();
    for (int row = 0; row < m_userCharacterizations->rowCount(); ++row) {
        const QModelIndex index = m_userCharacterizations->index(row, 0);
        if (index.data(SlotIndexRole).toUInt() == slot)
            return index.data(Qt::DisplayRole).toString();
    }
    return {};
}

QAbstractItemModel* AcmCharacterizationConfig::characterizationsModel() const
{
    return m_userCharacterizations;
}

QAbstractItemModel* AcmCharacterizationConfig::portRelationsModel() const
{
    return m_portsModel;
}

QStringList AcmCharacterizationConfig::connectorTypeNames()
{
    // Translated on the first call and then kept, so a later language change does not reach these
    // names. Code that looks up a name by the integer value of a type depends on this order.
    static const QStringList names = [] {
        const auto tr = [](const char* text) {
            return QCoreApplication::translate("dud::core::AcmCharacterizationConfig", text);
        };
        return QStringList{tr("APC-7"),  tr("Type F"),  tr("N 50 \u03a9"), tr("N 75 \u03a9"),
                           tr("2.4 mm"), tr("2.92 mm"), tr("3.5 mm")};
    }();
    return names;
}

std::optional<AcmCharacterizationConfig::Type> AcmCharacterizationConfig::connectorTypeFromIndex(int value)
{
    return AcmCharacterizationRecords::connectorTypeFromValue(value);
}

std::optional<AcmCharacterizationConfig::Gender>
AcmCharacterizationConfig::connectorGenderFromValue(int value)
{
    return AcmCharacterizationRecords::genderFromValue(value);
}

// Each choice pairs the integer that setData() accepts for the Gender role with the text to show.
QVariantList AcmCharacterizationConfig::genderChoicesForType(Type type)
{
    const auto choice = [](Gender gender, const QString& display) {
        return QVariantMap{{QStringLiteral("value"), static_cast<int>(gender)},
                           {QStringLiteral("display"), display}};
    };
    // APC-7 connectors have no male or female form, so None is the single choice; the other types
    // offer Female and Male.
    if (type == Type::Apc7)
        return {choice(Gender::None, tr("None"))};
    return {choice(Gender::Female, tr("Female")), choice(Gender::Male, tr("Male"))};
}

void AcmCharacterizationConfig::setVnaDeviceView(devices::VnaBase* vna)
{
    // Selecting the same analyzer again must not repeat the connections or the refresh.
    if (vna && vna == m_vna.data())
        return;
    if (!vna && !m_vna)
        return;
    // The stored handles drop just the links to the old analyzer and leave the object's other
    // connections alone.
    for (const auto& connection : m_vnaConnections)
        QObject::disconnect(connection);
    m_vnaConnections.clear();
    m_vna = vna;
    if (vna) {
        setAnalyzerName(vna->modelName());
        m_vnaConnections.push_back(connect(vna, &devices::VnaBase::serialNumberChanged, this,
                                           &AcmCharacterizationConfig::refreshRecord));
        // New constraints can change the number of ports, so this goes through the full refresh
        // and not just the record lookup.
        m_vnaConnections.push_back(connect(vna, &devices::VnaBase::constraintsUpdated, this,
                                           &AcmCharacterizationConfig::refreshData));
    } else {
        setAnalyzerName({});
    }
    // Sent last, because the connected refreshData() reads m_vna and needs the new value.
    emit vnaDeviceViewChanged();
}

void AcmCharacterizationConfig::setAcmDeviceView(AcmDeviceView* device)
{
    if (device && device == m_acm.data())
        return;
    if (!device && !m_acm)
        return;
    for (const auto& connection : m_acmConnections)
        QObject::disconnect(connection);
    m_acmConnections.clear();
    m_acm = device;
    if (device) {
        m_acmConnections.push_back(connect(device, &AcmDeviceView::portCountChanged, this,
                                           [this](unsigned count) { setAcmPortCount(count); }));
        // The serial number is part of the record key. If it arrives after the module was
        // selected, the matching record is looked up then.
        m_acmConnections.push_back(connect(device, &AcmDeviceView::serialNumberChanged, this,
                                           &AcmCharacterizationConfig::refreshRecord));
        m_acmConnections.push_back(connect(device, &AcmDeviceView::connectionStateChanged, this,
                                           &AcmCharacterizationConfig::refreshErrorStatus));
    }
    // As with the VNA, this signal starts refreshData() and then the status check, so m_acm must
    // already be set.
    emit acmDeviceViewChanged();
}

void AcmCharacterizationConfig::resetCurrentRecord()
{
    emitRestoreDiff(m_records.resetCurrentRecord());
    // The reset record still has to be given default relations that suit the ports of the
    // connected devices.
    refreshIndexRelations();
}

// Copies the current setup into a form that no longer depends on this object's records. It does
// not validate; AcmCharacterization::prepareRun() checks errorStatus() before calling it.
AcmCharacterizationProcess::Config AcmCharacterizationConfig::toProcessConfig() const
{
    AcmCharacterizationProcess::Config config;
    if (m_acm)
        config.acmDevice = m_acm->acmDevice();
    config.characterizationIndex = m_records.characterizationIndex();
    // The process is told either Auto or Manual, so whatever orientation is not Auto is passed on
    // as Manual.
    config.orientation = static_cast<std::int32_t>(
        m_records.orientation() == Orientation::Auto ? Orientation::Auto : Orientation::Manual);
    config.analyzerName = m_analyzerName.toStdString();
    config.locationName = m_records.locationName().toStdString();
    config.operatorName = m_records.operatorName().toStdString();
    const auto& relations = m_records.portRelations();
    for (std::size_t i = 0; i < relations.size(); ++i) {
        const int index = static_cast<int>(i);
        const auto acmPort = static_cast<std::uint32_t>(relations[i].acmPort);
        config.portRelations.push_back({acmPort, relations[i].vnaPort});
        // Connectors are stored by module port and not by row: if row 0 uses module port 2, its
        // connector goes under key 2. Two rows with the same module port would overwrite each
        // other, which the NotUniqueAcmPorts status guards against.
        config.connectors[acmPort] = {m_records.connectorTypeForRelation(index),
                                      m_records.genderForRelation(index),
                                      m_records.adapterForRelation(index).toStdString()};
    }
    if (m_channelController && *m_channelController) {
        if (Channel* channel = (*m_channelController)->activeChannel())
            config.channel = utils::Association<Channel>(channel);
    }
    return config;
}

AcmCharacterizationRecords::Data AcmCharacterizationConfig::recallRecords(QSettings& settings)
{
    return AcmCharacterizationRecords::recall(settings);
}

void AcmCharacterizationConfig::saveRecords(QSettings& settings, const AcmCharacterizationRecords::Data& data)
{
    AcmCharacterizationRecords::save(settings, data);
}

// The counts come first because refreshRecord() uses them. It is also called directly, since
// swapping in a device with equal port counts emits no count signal and would otherwise keep the
// old record.
void AcmCharacterizationConfig::refreshData()
{
    refreshVnaPortCount();
    refreshAcmPortCount();
    refreshRecord();
    refreshCharacterizations();
}

void AcmCharacterizationConfig::refreshVnaPortCount()
{
    setVnaPortCount(m_vna ? m_vna->constraints().portsCount() : 0);
}

void AcmCharacterizationConfig::refreshAcmPortCount()
{
    setAcmPortCount(m_acm ? m_acm->portCount() : 0u);
}

void AcmCharacterizationConfig::refreshRecord()
{
    const int acmKey = m_acm ? m_acm->serialNumber() : 0;
    const QString vnaSerial = m_vna ? m_vna->serialNumber() : QString();
    AcmCharacterizationRecords::ConnectionKey key;
    // The connection key is filled in when both serial numbers and both port counts are known.
    // With module 1234 and a VNA that has no serial number yet, the records receive 1234 as module
    // key and an empty connection key.
    if (acmKey != 0 && !vnaSerial.isEmpty() && m_acmPortCount != 0 && m_vnaPortCount != 0)
        key = {acmKey, vnaSerial};
    const auto diff = m_records.setKeys(acmKey, key, static_cast<int>(m_acmPortCount), m_vnaPortCount);
    emitRestoreDiff(diff);
    // Asking just on a key change keeps repeated refreshes from reading the module again. The
    // index is read after setKeys(), so it belongs to the restored record.
    if (diff.keysChanged && m_records.hasModule())
        requestPrefill(m_records.characterizationIndex());
    refreshIndexRelations();
}

// Signals just the parts that differ after a record was swapped or reset, so untouched fields
// cause no updates. Relations are announced as a whole, not row by row.
void AcmCharacterizationConfig::emitRestoreDiff(const AcmCharacterizationRecords::RestoreDiff& diff)
{
    if (diff.characterizationIndexChanged)
        emit characterizationIndexChanged();
    if (diff.orientationChanged)
        emit orientationChanged();
    if (diff.relationsChanged)
        emit portRelationsReset();
    if (diff.locationChanged)
        emit locationNameChanged();
    if (diff.operatorChanged)
        emit operatorNameChanged();
}

void AcmCharacterizationConfig::refreshIndexRelations()
{
    if (m_records.resetDefaultRelations(static_cast<int>(m_acmPortCount), m_vnaPortCount))
        emit portRelationsReset();
}

void AcmCharacterizationConfig::refreshCharacterizations()
{
    // A false result means the list was not replaced, so the existing connection and proxy source
    // stay as they are.
    if (!AcmCharacterizationList::renew(m_characterizations, m_acm, this))
        return;
    // The number of slots decides whether the chosen slot is valid, so the status must follow when
    // it changes.
    if (m_characterizations)
        connect(m_characterizations.get(), &AcmCharacterizationList::characterizationCountChanged, this,
                &AcmCharacterizationConfig::refreshErrorStatus);
    m_userCharacterizations->setSourceModel(m_characterizations.get());
    emit characterizationsModelChanged();
}

void AcmCharacterizationConfig::setAcmPortCount(unsigned count)
{
    if (count == m_acmPortCount)
        return;
    // Noted before the count is overwritten. requestPrefill() gives up while the count is 0, so
    // the step from 0 to, say, 4 is the moment to ask again; a step from 4 to 2 does not ask here.
    const bool appeared = m_acmPortCount == 0;
    m_acmPortCount = count;
    emit acmPortCountChanged();
    emit portCountsChanged();
    // The signals above have already run refreshRecord(), so the index read here is that of the
    // record now in use.
    if (appeared && count != 0 && m_records.hasModule())
        requestPrefill(m_records.characterizationIndex());
}

void AcmCharacterizationConfig::setVnaPortCount(int count)
{
    if (count == m_vnaPortCount)
        return;
    m_vnaPortCount = count;
    emit vnaPortCountChanged();
    emit portCountsChanged();
}

void AcmCharacterizationConfig::setAnalyzerName(const QString& name)
{
    if (name == m_analyzerName)
        return;
    m_analyzerName = name;
    emit analyzerNameChanged();
}

void AcmCharacterizationConfig::setErrorStatus(ErrorStatus status)
{
    if (status == m_errorStatus)
        return;
    m_errorStatus = status;
    emit errorStatusChanged();
}

bool AcmCharacterizationConfig::isValidUserSlot(unsigned slot) const
{
    // Slots count from 0: with three user characterizations, 0 to 2 are valid and 3 is not.
    // Without a list no slot is valid.
    return m_characterizations && slot != NoSlot && slot < m_characterizations->userCharacterizationCount();
}

// Reads the slot's stored data from the module and offers it to the current record. The answer
// arrives later, so the method returns before anything is filled in.
void AcmCharacterizationConfig::requestPrefill(unsigned slot)
{
    if (!m_acm || slot == NoSlot || m_acmPortCount == 0 || !m_acm->acmDevice())
        return;
    const AcmDeviceAssociation device = m_acm->acmDevice();
    const int acmKey = m_records.acmKey();
    // The module, its key and the slot are captured as they were when asked, to be compared with
    // the situation when the answer comes.
    utils::onValue(device->characterizationData(slot), this, [this, device, acmKey, slot](auto result) {
        // Drops an answer that has been overtaken. If slot 1 was requested and the user has since
        // chosen slot 2, the data of slot 1 must not end up in the record.
        if (!m_acm || m_acm->acmDevice() != device.get() || m_records.acmKey() != acmKey ||
            m_records.characterizationIndex() != slot)
            return;
        // A failed read and inconsistent contents are both treated as empty data, and
        // applyPrefill() still runs with it.
        const devices::acm::CharacterizationData data =
            result && isConsistentCharacterization(*result) ? *result : devices::acm::CharacterizationData{};
        const auto diff = m_records.applyPrefill(data, static_cast<int>(m_acmPortCount));
        if (diff.locationChanged)
            emit locationNameChanged();
        if (diff.operatorChanged)
            emit operatorNameChanged();
        for (int index : diff.changedRelations)
            emit portConnectorChanged(index);
    });
}

// Tests the conditions in a fixed order and stops at the first that fails, so a missing module is
// reported before port or slot problems. Later steps build on earlier ones: the pairs formed below
// assume distinct VNA ports.
void AcmCharacterizationConfig::refreshErrorStatus()
{
    // Emptied at the start so that no other status leaves old port numbers behind; the former list
    // is kept for the comparison at the end.
    const std::vector<int> previous = std::exchange(m_uncalibratedVnaPorts, {});
    const auto& relations = m_records.portRelations();
    std::vector<int> vnaPorts;
    std::vector<int> acmPorts;
    for (const auto& relation : relations) {
        vnaPorts.push_back(relation.vnaPort);
        acmPorts.push_back(relation.acmPort);
    }
    if (!m_acm)
        return setErrorStatus(AcmDeviceNotSet);
    if (m_acm->connectionState() != AcmDeviceView::ConnectionState::Connected)
        return setErrorStatus(AcmConnectionLost);
    if (!m_vna)
        return setErrorStatus(VnaDeviceNotSet);
    // The VNA needs at least as many ports as the module: a 4-port module on a 2-port VNA stops
    // here.
    if (m_vnaPortCount < 0 || m_vnaPortCount < static_cast<int>(m_acmPortCount))
        return setErrorStatus(NotEnoughAnalyzerPorts);
    if (!allDistinct(vnaPorts))
        return setErrorStatus(NotUniqueVnaPorts);
    if (!allDistinct(acmPorts))
        return setErrorStatus(NotUniqueAcmPorts);
    if (!isValidUserSlot(m_records.characterizationIndex()))
        return setErrorStatus(InvalidSlot);
    Channel* channel =
        m_channelController && *m_channelController ? (*m_channelController)->activeChannel() : nullptr;
    // With Auto the port pairs may still be replaced by what detection finds, and without a
    // channel there is no calibration to look at, so the calibration check is left out.
    if (m_records.orientation() == Orientation::Auto || !channel)
        return setErrorStatus(NoError);

    std::vector<AcmCharacterizationProcess::VnaPortPair> pairs;
    for (std::size_t i = 0; i < vnaPorts.size(); ++i) {
        // Starting after i forms each pair once: ports 0, 1 and 2 give (0,1), (0,2) and (1,2).
        for (std::size_t j = i + 1; j < vnaPorts.size(); ++j)
            pairs.push_back({vnaPorts[i], vnaPorts[j]});
    }
    const auto unmeasurable = AcmCharacterizationProcess::unmeasurableThruPairs(*channel, pairs);
    // Pairs the channel cannot measure as a thru are taken out, so they are not held against the
    // calibration.
    std::erase_if(pairs, [&](const auto& pair) {
        return std::find(unmeasurable.begin(), unmeasurable.end(), pair) != unmeasurable.end();
    });
    auto uncalibrated = AcmCharacterizationProcess::uncalibratedVnaPorts(*channel, vnaPorts, pairs);
    if (uncalibrated.empty())
        return setErrorStatus(NoError);
    m_uncalibratedVnaPorts = std::move(uncalibrated);
    // The status stays the same but its text lists the ports. Going from port 0 to ports 0 and 2
    // would pass unnoticed in setErrorStatus(), so the signal is sent directly when the list
    // differs.
    if (m_errorStatus == PortNotCalibrated) {
        if (m_uncalibratedVnaPorts != previous)
            emit errorStatusChanged();
        return;
    }
    setErrorStatus(PortNotCalibrated);
}

// Follows the correction settings of the active channel, which decide whether its ports count as
// calibrated. Old subscriptions go first, so a channel that is no longer active stops triggering
// checks.
void AcmCharacterizationConfig::rewireChannelSubscriptions()
{
    for (const auto& connection : m_channelConnections)
        QObject::disconnect(connection);
    m_channelConnections.clear();
    Channel* channel =
        m_channelController && *m_channelController ? (*m_channelController)->activeChannel() : nullptr;
    // Other kinds of measurement, like a missing channel, give null here and leave no
    // subscriptions.
    auto* measurement = channel ? dynamic_cast<RatioMeasurement*>(channel->measurement()) : nullptr;
    if (!measurement)
        return;
    m_channelConnections.push_back(connect(measurement, &RatioMeasurement::userCorrectionEnabledChanged, this,
                                           &AcmCharacterizationConfig::refreshErrorStatus));
    m_channelConnections.push_back(connect(measurement->correctionManager(),
                                           &CorrectionManager::activeCorrectorsChanged, this,
                                           &AcmCharacterizationConfig::refreshErrorStatus));
}

void AcmCharacterizationConfig::onDevicesInserted(int first)
{
    // A new module is picked up when none is selected; it does not displace an existing choice.
    if (!m_acm)
        setAcmDeviceView(m_acmDevices->at(first));
}

void AcmCharacterizationConfig::onDevicesAboutToBeRemoved(int first, int last)
{
    // The rows are still in the list at this point, so the selected one can be located. With no
    // selection the value is -1, which lies below first and ends the method.
    const int selected = m_acm ? m_acmDevices->indexOf(m_acm) : -1;
    if (selected < first || selected > last)
        return;
    AcmDeviceView* next = nullptr;
    for (int row = 0; row < m_acmDevices->rowCount(); ++row) {
        // Takes the first row that will survive: with four modules, rows 0 to 1 going and row 1
        // selected, row 2 becomes the choice. If no row survives, the selection becomes null.
        if (row < first || row > last) {
            next = m_acmDevices->at(row);
            break;
        }
    }
    setAcmDeviceView(next);
}

} // namespace dud::core

#include <dud/core/acm/moc_acmcharacterizationconfig.cpp>
