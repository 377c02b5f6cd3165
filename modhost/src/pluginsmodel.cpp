/*
 * Shows core and extension plug-ins as a two-column table whose check marks the user can change.
 * The rows are built once, core plug-ins first, from handles shared with the controller, so errors
 * recorded later still show. A change through setData spreads along the dependencies in toggle,
 * and then the flags of all rows are stored. They count at the next loadPlugins; changing them
 * starts or stops nothing.
 */
#include <modhost/pluginscaterogies.h>
#include <modhost/pluginsmodel.h>

#include <QFont>
#include <QGuiApplication>
#include <QSettings>

#include "pluginsettings.h"

namespace Modhost {

PluginsModel::PluginsModel(const QMultiMap<QString, PluginLoader>& plugins, QSettings* settings)
    : m_settings(settings)
{
    const QString coreKey = PluginsCaterogies::corePluginCategoryKey();
    const QString extensionKey = PluginsCaterogies::extensionPluginCategoryKey();
    // Core rows must come first, because validate counts them from the top. Plug-ins of other
    // categories get no row.
    for (const PluginLoader& loader : plugins.values(coreKey))
        m_rows.append({enabled(loader), true, loader});
    for (const PluginLoader& loader : plugins.values(extensionKey))
        m_rows.append({enabled(loader), false, loader});
    validate();
}

int PluginsModel::rowCount(const QModelIndex&) const
{
    return int(m_rows.size());
}

int PluginsModel::columnCount(const QModelIndex&) const
{
    return 2;
}

bool PluginsModel::hasChildren(const QModelIndex& parent) const
{
    // Only the invisible root has children, which keeps the table flat for tree views.
    return !parent.isValid();
}

bool PluginsModel::isValidRow(const QModelIndex& index) const
{
    return index.isValid() && index.row() >= 0 && index.row() < m_rows.size();
}

QVariant PluginsModel::data(const QModelIndex& index, int role) const
{
    if (!isValidRow(index))
        return {};
    const PluginEntry& entry = m_rows.at(index.row());
    // The description column answers the display role alone; the other roles belong to the name
    // column.
    if (index.column() == 1)
        return role == Qt::DisplayRole ? QVariant(entry.loader.description()) : QVariant();
    if (index.column() != 0)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return entry.loader.name();
    case Qt::FontRole: {
        // Bold marks a checked plug-in, italic a core one.
        QFont font = QGuiApplication::font();
        font.setWeight(entry.checked ? QFont::Bold : QFont::Normal);
        font.setItalic(entry.core);
        return font;
    }
    case Qt::CheckStateRole:
        return entry.checked ? Qt::Checked : Qt::Unchecked;
    case DescriptionRole:
        return entry.loader.description();
    case CheckedRole:
        return entry.checked;
    case CategoryRole:
        return entry.loader.category();
    default:
        return {};
    }
}

QVariant PluginsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return section == 0 ? tr("Name") : tr("Description");
}

Qt::ItemFlags PluginsModel::flags(const QModelIndex& index) const
{
    if (!isValidRow(index))
        return QAbstractTableModel::flags(index);
    return Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled;
}

bool PluginsModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!isValidRow(index) || !(role == Qt::CheckStateRole || role == CheckedRole))
        return false;
    const int row = index.row();
    const PluginEntry& entry = m_rows.at(row);
    // The running core plug-in can only be replaced by checking another one.
    if (entry.core && entry.checked)
        return false;
    // The check state arrives as a number, where only Qt::Checked counts as on; CheckedRole
    // carries a plain bool.
    const bool flag = role == Qt::CheckStateRole ? value.toInt() == Qt::Checked : value.toBool();
    // Stops an unchanged value before the reset, so views and settings are not touched for
    // nothing.
    if (flag == entry.checked)
        return false;
    // The whole model is reset because toggle may change rows far from this one.
    beginResetModel();
    toggle(row, flag);
    endResetModel();
    save();
    return true;
}

QHash<int, QByteArray> PluginsModel::roleNames() const
{
    return {
        {Qt::FontRole, "font"},     {Qt::CheckStateRole, "checkedState"},
        {NameRole, "name"},         {DescriptionRole, "description"},
        {CheckedRole, "checked"},   {CategoryRole, "category"},
    };
}

QString PluginsModel::errorString(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).loader.errorString() : QString();
}

// Stores the flag of each row, also of rows that still show their default. From then on the stored
// flag decides, and a changed "Default" in the metadata has no effect. Without settings a change
// lasts only as long as the model.
void PluginsModel::save()
{
    if (!m_settings)
        return;
    for (const PluginEntry& entry : std::as_const(m_rows))
        m_settings->setValue(pluginSettingsKey(entry.loader.name()), entry.checked);
    m_settings->sync();
}

bool PluginsModel::enabled(const PluginLoader& loader) const
{
    return isPluginEnabled(m_settings, loader);
}

// Starts each user change with an empty set of visited rows.
void PluginsModel::toggle(int row, bool flag)
{
    QSet<int> visited;
    toggle(row, flag, visited);
}

// Each row changes at most once per user change: plug-ins that depend on each other would
// otherwise switch each other on and off without end.
void PluginsModel::toggle(int row, bool flag, QSet<int>& visited)
{
    if (row < 0 || row >= m_rows.size() || visited.contains(row))
        return;
    visited.insert(row);
    m_rows[row].checked = flag;
    const PluginLoader changed = m_rows.at(row).loader;
    const bool changedIsCore = m_rows.at(row).core;
    for (int i = 0; i < m_rows.size(); ++i) {
        if (i == row)
            continue;
        if (flag) {
            // Checking one core plug-in unchecks the other checked ones, and the recursion then
            // unchecks the extensions that depend on those.
            if (changedIsCore && m_rows.at(i).core && m_rows.at(i).checked)
                toggle(i, false, visited);
            // Switching on pulls in dependencies, switching off drops dependants. With ExtTwo
            // depending on ExtOne, checking ExtTwo checks ExtOne too, and unchecking ExtOne
            // unchecks ExtTwo.
            if (!m_rows.at(i).checked && changed.dependsOn(m_rows.at(i).loader))
                toggle(i, true, visited);
        } else if (m_rows.at(i).checked && m_rows.at(i).loader.dependsOn(changed)) {
            toggle(i, false, visited);
        }
    }
}

// Leaves one core row checked, in memory only; nothing is stored until the user changes something.
void PluginsModel::validate()
{
    const QString coreKey = PluginsCaterogies::corePluginCategoryKey();
    qsizetype coreRows = 0;
    while (coreRows < m_rows.size() && m_rows.at(coreRows).loader.category() == coreKey)
        ++coreRows;
    if (coreRows == 0)
        return;
    // The first checked core row wins, the same choice loadPlugins makes from the same order.
    for (qsizetype i = 0; i < coreRows; ++i) {
        if (m_rows.at(i).checked) {
            for (qsizetype j = i + 1; j < coreRows; ++j)
                m_rows[j].checked = false;
            return;
        }
    }
    // No core is enabled, so the first row is marked, matching the fallback of loadPlugins.
    m_rows[0].checked = true;
}

} // namespace Modhost

#include <modhost/moc_pluginsmodel.cpp>
