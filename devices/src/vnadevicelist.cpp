/*
 * Merges the analyzers the device manager has found with the stored favorites into one list of
 * rows, and filters that list by kind of device, favorite mark and keyword. Rows hold plain
 * pointers to information owned by the manager's list or by m_favorites, so a row must go before
 * its information is destroyed. rebuild() composes the rows anew when a device is added or the
 * favorites change, while a device about to go only has its row erased. A row's status is worked
 * out on request from the selected information and its state.
 */
#include <dud/devices/deviceinfoio.h>
#include <dud/devices/devicemanager.h>
#include <dud/devices/vnadevicelist.h>

namespace dud::devices {

VnaDeviceList::VnaDeviceList(DeviceManager* manager, QObject* parent)
    : QAbstractListModel(parent), m_manager(manager)
{
    if (manager) {
        connect(manager->foundVnaDevices(), &DeviceList::deviceAdded, this, [this] { rebuild(); });
        // The row goes before the information does.
        connect(manager->foundVnaDevices(), &DeviceList::deviceAboutToBeRemoved, this,
                [this](const IDeviceInfo* gone) {
                    // Erases the row instead of calling rebuild(), which could pick the leaving
                    // information up again while the manager still lists it.
                    beginResetModel();
                    std::erase_if(m_rows, [gone](const Row& row) { return row.info == gone; });
                    endResetModel();
                });
    }
    rebuild();
}

VnaDeviceList::~VnaDeviceList() = default;

// Orders the rows as detected analyzers, favorites not found at present, then listed demo
// analyzers. Example: with USB analyzer A and demo D found and A and B as favorites, the rows are
// A, B, D, and only B is marked as not detected.
void VnaDeviceList::rebuild()
{
    beginResetModel();
    m_rows.clear();
    std::vector<const IDeviceInfo*> demos;
    if (m_manager) {
        for (const IDeviceInfo* info : *m_manager->foundVnaDevices()) {
            const auto* demo = dynamic_cast<const DemoVnaDeviceInfo*>(info);
            if (!demo) {
                m_rows.push_back({info, true});
            } else if (demo->listed()) {
                // Held back so that the favorites come first, yet compared with them below, so
                // that a favorite demo gets one row and not two.
                demos.push_back(info);
            }
        }
    }
    for (const auto& favorite : m_favorites) {
        const bool shown =
            std::ranges::any_of(m_rows, [&](const Row& row) { return row.info->isSame(*favorite); }) ||
            std::ranges::any_of(demos, [&](const IDeviceInfo* demo) { return demo->isSame(*favorite); });
        if (!shown) {
            m_rows.push_back({favorite.get(), false});
        }
    }
    for (const IDeviceInfo* demo : demos) {
        m_rows.push_back({demo, true});
    }
    endResetModel();
}

bool VnaDeviceList::isFavorite(const IDeviceInfo& info) const
{
    return std::ranges::any_of(m_favorites, [&](const auto& favorite) { return favorite->isSame(info); });
}

void VnaDeviceList::addToFavorite(const IDeviceInfo* info)
{
    if (!info || isFavorite(*info)) {
        return;
    }
    // The favorite is a copy of its own, so it does not depend on how long the caller's object
    // lives. Growing the vector moves the pointers and not the objects, so existing rows stay
    // valid until the rebuild.
    m_favorites.push_back(info->clone());
    m_favorites.back()->setParent(this); // never taken over by QML
    rebuild();
}

void VnaDeviceList::removeFromFavorite(const IDeviceInfo* info)
{
    if (!info) {
        return;
    }
    // Keep the information alive until the rows no longer point at it.
    std::vector<std::unique_ptr<IDeviceInfo>> removed;
    // `info` may itself be one of these favorites. Its object is moved to `removed` and not
    // destroyed, so the comparisons that follow still read a live object.
    for (auto it = m_favorites.begin(); it != m_favorites.end();) {
        if ((*it)->isSame(*info)) {
            removed.push_back(std::move(*it));
            it = m_favorites.erase(it);
        } else {
            ++it;
        }
    }
    if (!removed.empty()) {
        rebuild();
    }
}

// Resets the state to Unavailable, so setSelectedState() has to come after this call; in the
// reverse order the state would be lost. Null clears the selection.
void VnaDeviceList::setSelectedInfo(const IDeviceInfo* info)
{
    m_selected = info ? info->clone() : nullptr;
    m_selectedState = VnaBase::Unavailable;
    if (!m_rows.empty()) {
        // The selection may have moved from one row to another, so the status of the whole range
        // is announced. An empty list has no last row to name.
        emit dataChanged(index(0), index(rowCount() - 1), {StatusRole});
    }
}

void VnaDeviceList::setSelectedState(VnaBase::ConnectionState state)
{
    m_selectedState = state;
    if (!m_rows.empty()) {
        emit dataChanged(index(0), index(rowCount() - 1), {StatusRole});
    }
}

// The selected analyzer shows its own connection state whether or not it is detected; the others
// show only whether they were found.
VnaBase::ConnectionState VnaDeviceList::statusOf(const IDeviceInfo& info, bool detected) const
{
    if (m_selected && m_selected->isSame(info)) {
        return m_selectedState;
    }
    return detected ? VnaBase::Available : VnaBase::Unavailable;
}

void VnaDeviceList::save(QSettings& settings) const
{
    settings.beginWriteArray("favorites", static_cast<int>(m_favorites.size()));
    for (int i = 0; i < static_cast<int>(m_favorites.size()); ++i) {
        settings.setArrayIndex(i);
        DeviceInfoIO::save(*m_favorites[static_cast<std::size_t>(i)], settings);
    }
    settings.endArray();
}

void VnaDeviceList::recall(QSettings& settings)
{
    // Read into a local list first, so the present favorites and their rows stay intact while the
    // settings are read. Entries that give no information, or repeat an earlier one, are dropped.
    std::vector<std::unique_ptr<IDeviceInfo>> favorites;
    // Bounded: a damaged file cannot make the list grow without limit.
    const int size = std::min(settings.beginReadArray("favorites"), 1000);
    for (int i = 0; i < size; ++i) {
        settings.setArrayIndex(i);
        if (auto info = DeviceInfoIO::recall(settings, m_manager.data())) {
            const bool duplicate =
                std::ranges::any_of(favorites, [&](const auto& other) { return other->isSame(*info); });
            if (!duplicate) {
                favorites.push_back(std::move(info));
            }
        }
    }
    settings.endArray();
    // The rows may point at the old favorites, which the assignment below destroys, so they are
    // emptied first and views are told.
    beginResetModel();
    m_rows.clear();
    endResetModel();
    m_favorites = std::move(favorites);
    for (const auto& favorite : m_favorites)
        favorite->setParent(this); // never taken over by QML
    rebuild();
}

int VnaDeviceList::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant VnaDeviceList::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) {
        return {};
    }
    const Row& row = m_rows[static_cast<std::size_t>(index.row())];
    switch (role) {
    case InfoRole:
        return QVariant::fromValue(const_cast<IDeviceInfo*>(row.info));
    case ModelNameRole:
        return row.info->modelName();
    case SerialRole:
        return row.info->serialNumber();
    case InterfaceRole:
        return static_cast<int>(row.info->interfaceType());
    case StatusRole:
        return static_cast<int>(statusOf(*row.info, row.detected));
    case FavoriteRole:
        return isFavorite(*row.info);
    case SupportedRole:
        // The demo analyzers simulate every model; a USB analyzer needs its family's device object.
        return row.info->interfaceType() != InterfaceType::Usb ||
               DeviceManager::isSupportedVnaModel(row.info->modelName());
    default:
        return {};
    }
}

QHash<int, QByteArray> VnaDeviceList::roleNames() const
{
    return {{InfoRole, "display"},        {ModelNameRole, "modelName"}, {SerialRole, "serial"},
            {InterfaceRole, "interface"}, {StatusRole, "status"},       {FavoriteRole, "favorite"},
            {SupportedRole, "supported"}};
}

void SortFilterVnaListModel::setKeyword(const QString& keyword)
{
    if (m_keyword != keyword) {
        m_keyword = keyword;
        invalidateFilter();
        emit keywordChanged();
    }
}

void SortFilterVnaListModel::setShowOnlyFavorite(bool only)
{
    if (m_onlyFavorite != only) {
        m_onlyFavorite = only;
        invalidateFilter();
        emit showOnlyFavoriteChanged();
    }
}

void SortFilterVnaListModel::setShowDeviceFlags(ShowDeviceFlags flags)
{
    if (m_flags != flags) {
        m_flags = flags;
        invalidateFilter();
        emit showDeviceFlagsChanged();
    }
}

bool SortFilterVnaListModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const QAbstractItemModel* model = sourceModel();
    if (!model) {
        return false;
    }
    const QModelIndex index = model->index(sourceRow, 0, sourceParent);
    const bool demo =
        model->data(index, VnaDeviceList::InterfaceRole).toInt() == static_cast<int>(InterfaceType::Demo);
    // The flags are compared as a whole: a value other than exactly Detected or exactly Demo lets
    // both kinds through.
    if (m_flags == Detected && demo) {
        return false;
    }
    if (m_flags == Demo && !demo) {
        return false;
    }
    if (m_onlyFavorite && !model->data(index, VnaDeviceList::FavoriteRole).toBool()) {
        return false;
    }
    if (!m_keyword.isEmpty()) {
        const QString modelName = model->data(index, VnaDeviceList::ModelNameRole).toString();
        const QString serial = model->data(index, VnaDeviceList::SerialRole).toString();
        return modelName.contains(m_keyword, Qt::CaseInsensitive) ||
               serial.contains(m_keyword, Qt::CaseInsensitive);
    }
    return true;
}

} // namespace dud::devices

#include <dud/devices/moc_vnadevicelist.cpp>
