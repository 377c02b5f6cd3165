// The analyzers shown to the user: detected, favourite and listed demo analyzers, with the
// selected row's connection state.
#pragma once

#include <dud/devices/deviceinfo.h>
#include <dud/devices/vnabase.h>

#include <QAbstractListModel>
#include <QPointer>
#include <QSettings>
#include <QSortFilterProxyModel>

#include <memory>
#include <vector>

namespace dud::devices {

class DeviceManager;

class VnaDeviceList : public QAbstractListModel
{
    Q_OBJECT
public:
    // The values run on from Qt::UserRole + 1, so ModelNameRole is UserRole + 1 and SupportedRole
    // UserRole + 6. A role inserted in between shifts those after it.
    enum Roles
    {
        // Shares its value with Qt::DisplayRole, so a plain view asking for the display text asks
        // for this role.
        InfoRole = Qt::DisplayRole,
        ModelNameRole = Qt::UserRole + 1,
        SerialRole,
        InterfaceRole,
        StatusRole,
        FavoriteRole,
        // False for a USB analyzer whose family the instrument SDK cannot drive yet: the row is shown
        // as unsupported (selecting it gives "Unsupported device model").
        SupportedRole
    };

    VnaDeviceList(DeviceManager* manager, QObject* parent = nullptr);
    ~VnaDeviceList() override;

    // The argument type carries its full namespace because moc records the name as written, and
    // QML matches the type by that name.
    Q_INVOKABLE void addToFavorite(const dud::devices::IDeviceInfo* info);
    Q_INVOKABLE void removeFromFavorite(const dud::devices::IDeviceInfo* info);
    bool isFavorite(const IDeviceInfo& info) const;
    void setSelectedInfo(const IDeviceInfo* info);
    void setSelectedState(VnaBase::ConnectionState state);

    void save(QSettings& settings) const;
    void recall(QSettings& settings);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    void rebuild();
    VnaBase::ConnectionState statusOf(const IDeviceInfo& info, bool detected) const;

    // Does not own its info. Once the object behind the pointer is gone the row dangles, so the
    // rows must be rebuilt before a view reads them again.
    struct Row
    {
        const IDeviceInfo* info = nullptr;
        bool detected = false;
    };

    // Turns null by itself when the manager is destroyed, so it must be tested before use.
    QPointer<DeviceManager> m_manager;
    // The infos sit on the heap, so a growing vector leaves pointers to them valid; removing an
    // entry destroys its info.
    std::vector<std::unique_ptr<IDeviceInfo>> m_favorites;
    std::unique_ptr<IDeviceInfo> m_selected;
    VnaBase::ConnectionState m_selectedState = VnaBase::Unavailable;
    std::vector<Row> m_rows;
};

class SortFilterVnaListModel : public QSortFilterProxyModel
{
    Q_OBJECT
    Q_PROPERTY(QString keyword READ keyword WRITE setKeyword NOTIFY keywordChanged)
    Q_PROPERTY(
        bool showOnlyFavorite READ showOnlyFavorite WRITE setShowOnlyFavorite NOTIFY showOnlyFavoriteChanged)
    Q_PROPERTY(ShowDeviceFlags showDeviceFlags READ showDeviceFlags WRITE setShowDeviceFlags NOTIFY
                   showDeviceFlagsChanged)
public:
    // Exclusive choices, not bits to combine: All is 1 and Demo is 2, and 3 names nothing.
    enum ShowDeviceFlags
    {
        Detected = 0,
        All = 1,
        Demo = 2
    };
    Q_ENUM(ShowDeviceFlags)

    using QSortFilterProxyModel::QSortFilterProxyModel;

    QString keyword() const { return m_keyword; }
    void setKeyword(const QString& keyword);
    bool showOnlyFavorite() const { return m_onlyFavorite; }
    void setShowOnlyFavorite(bool only);
    ShowDeviceFlags showDeviceFlags() const { return m_flags; }
    void setShowDeviceFlags(ShowDeviceFlags flags);

signals:
    void keywordChanged();
    void showOnlyFavoriteChanged();
    void showDeviceFlagsChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    QString m_keyword;
    bool m_onlyFavorite = false;
    // Starts at All although Detected is the zero value, so an untouched model is not limited to
    // detected analyzers.
    ShowDeviceFlags m_flags = All;
};

} // namespace dud::devices
