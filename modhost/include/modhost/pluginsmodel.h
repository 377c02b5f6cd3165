// The table of found plug-ins with their enable flags, shown in the user interface.
#pragma once

#include <modhost/pluginloader.h>

#include <QAbstractTableModel>
#include <QList>
#include <QMultiMap>
#include <QSet>

class QSettings;

namespace Modhost {

struct PluginEntry
{
    bool checked = false; // the enable flag
    bool core = false;    // a row of the "Core" category
    PluginLoader loader;  // keeps the plug-in's data alive
};

class PluginsModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Roles
    {
        NameRole = Qt::UserRole + 1,
        DescriptionRole,
        CheckedRole,
        CategoryRole,
    };
    Q_ENUM(Roles)

    // One row per core plug-in, then one per extension, each in the map's order; settings are
    // not owned and may be null (every flag then takes its default).
    PluginsModel(const QMultiMap<QString, PluginLoader>& plugins, QSettings* settings);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QHash<int, QByteArray> roleNames() const override;

    // Writes every row's flag as "plugin/<name>" and syncs the settings.
    void save();

    // Why a row's plug-in was left out or failed; empty when nothing went wrong (or no such row).
    QString errorString(int row) const;

protected:
    bool enabled(const PluginLoader& loader) const;
    // Sets a row's flag and cascades: on switches on what it depends on (and off the other core
    // plug-in), off switches off what depends on it.
    void toggle(int row, bool flag);
    // Keeps exactly one core row checked; changes memory only.
    void validate();

private:
    void toggle(int row, bool flag, QSet<int>& visited);
    bool isValidRow(const QModelIndex& index) const;

    QList<PluginEntry> m_rows;
    QSettings* m_settings = nullptr;
};

} // namespace Modhost
