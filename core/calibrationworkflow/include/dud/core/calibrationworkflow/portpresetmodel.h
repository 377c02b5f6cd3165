// The port table of the guided calibration (kit, connector type, number of ports, and per row the
// VNA port and DUT gender) that builds the port preset, and the list of calibration types that an
// analyzer can measure on a set of ports.
#pragma once

#include <dud/core/calibrationworkflow/calibrationtype.h>
#include <dud/core/calkits/calibrationkitlibrary.h>
#include <dud/devices/measureplan.h>
#include <dud/not_null.h>
#include <dud/objkit/collections.h>
#include <dud/objkit/activerowtracker.h>
#include <dud/objkit/listmodelbase.h>

#include <QAbstractListModel>
#include <QMetaObject>
#include <QPointer>
#include <QSet>

#include <array>
#include <vector>

namespace dud::core {

// Collects the user's choice of kit, connector type, port count and genders and turns it into a
// port preset, and separately works out which calibration types can be offered. The choices depend
// on each other: the kit limits the connector types, and the genders on offer are kept in one list
// for the whole table. The two models hold no reference to each other, so their user has to pass
// the chosen ports on to the second one.
class ConnectorCollection;

namespace basiccalibration {

// The defaults describe an unused row: not available, not enabled and, with index -1, without a
// VNA port.
struct SelectedPort
{
    bool available = false;
    bool enabled = false;
    int portIndex = -1;
    ConnectorEnums::Gender gender = ConnectorEnums::Gender::None;
};

class PortPresetModel : public objkit::ValueCollection<SelectedPort>
{
    Q_OBJECT
    Q_PROPERTY(QAbstractItemModel* kits READ kits CONSTANT)
    Q_PROPERTY(int selectedKitIndex READ selectedKitIndex WRITE selectKit NOTIFY selectedKitChanged)
    Q_PROPERTY(QString selectedKitName READ selectedKitName NOTIFY selectedKitChanged)
    Q_PROPERTY(QStringList availableConnectors READ availableConnectors NOTIFY availableConnectorsChanged)
    Q_PROPERTY(int selectedConnectorTypeIndex READ selectedConnectorTypeIndex WRITE selectConnectorType NOTIFY
                   selectedConnectorTypeIndexChanged)
    Q_PROPERTY(int physicalPortCount READ physicalPortCount WRITE setPhysicalPortCount NOTIFY
                   physicalPortCountChanged)
    Q_PROPERTY(int selectedPortCount READ selectedPortCount WRITE selectPortCount NOTIFY presetChanged)

public:
    enum Roles
    {
        Available = 256,
        Enabled = 257,
        PortIndex = 258,
        Gender = 259,
        // Has no field in SelectedPort behind it, unlike the other roles; it offers the genders to
        // choose from, while Gender is the one chosen.
        Genders = 260
    };
    Q_ENUM(Roles)
    static constexpr int rowCountFixed = 4;

    // Both collections are borrowed and must outlive the model.
    PortPresetModel(not_null<CalibrationKitCollection*> kits, not_null<ConnectorCollection*> connectors);
    ~PortPresetModel() override;

    QVariant get(int row, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE void selectPortCount(int portsCount);
    // The index is a row of kits(), the sorted proxy, and can differ from the kit's position in
    // the underlying collection.
    Q_INVOKABLE void selectKit(int index);
    Q_INVOKABLE void selectConnectorType(int index);

    QAbstractItemModel* kits() { return &m_kits; }
    ICalibrationKit* selectedKit() const;
    int selectedKitIndex() const;
    QString selectedKitName() const;
    QStringList availableConnectors() const;
    int selectedConnectorTypeIndex() const { return m_selectedConnector; }
    int physicalPortCount() const { return m_physicalPortCount; }
    void setPhysicalPortCount(int count);
    int selectedPortCount() const;
    ConnectorEnums::Gender defaultGender() const;
    const QList<ConnectorEnums::Gender>& availableGenders() const { return m_genders; }
    // A row can shift when kits are added or renamed, so a remembered kit is better found by name
    // than by a stored index.
    int kitIndexForName(const QString& name) const;
    // The rows do not record which ports have a reference receiver, so the caller passes those
    // port indexes in. A preset without a kit or without ports fails PortPreset::isValid.
    PortPreset generatePortPreset(const QSet<int>& referencePorts) const;
    // Returns a reference into the model's storage, so do not keep it across changes to the rows.
    const SelectedPort& row(int index) const { return at(index, objkit::details::raw_tag); }

signals:
    void presetChanged();
    void physicalPortCountChanged();
    void selectedKitChanged();
    void selectedConnectorTypeIndexChanged();
    void availableConnectorsChanged();

private:
    bool set(int row, const QVariant& value, int role) override;
    void resetSelectedConnector();
    void updateAvailableGenders();
    void updateGenders();

    CalibrationKitCollection* m_kitCollection;
    // Sorted view of m_kitCollection, and the model handed to QML.
    SortedCalibrationKitsProxyModel m_kits;
    ConnectorCollection* m_connectors;
    int m_physicalPortCount = 0;
    QList<ConnectorEnums::Gender> m_genders;
    objkit::ActiveRowTracker m_kitSelection;
    // -1 means that no connector type is selected.
    int m_selectedConnector = -1;
    // Kept with the connection handle below so that the link to the previous kit can be dropped
    // when another is selected. The QPointer covers a kit that is deleted in the meantime.
    QPointer<ICalibrationKit> m_connectedKit;
    QMetaObject::Connection m_kitConnection;
};

} // namespace basiccalibration

// A flat list derived from three inputs: the receiver table, the VNA ports and the
// thru-reflect-line flag.
class AvailableCalibrationTypesModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Roles
    {
        // Equals Qt::DisplayRole, so standard views show the type's name without a custom role.
        Display = 0,
        Type = 256
    };
    Q_ENUM(Roles)
    struct Item
    {
        CalibrationType type;
    };

    explicit AvailableCalibrationTypesModel(QObject* parent = nullptr);

    void setPortsMeas(const devices::ReceiverTable& table);
    void setVnaPorts(const std::vector<int>& ports);
    // Whether the kit and the analyzer allow a thru-reflect-line calibration.
    void setTrlAvailable(bool available);
    bool isCalibrationSupported(CalibrationType type) const;
    const std::vector<Item>& items() const { return m_items; }
    static QString typeName(CalibrationType type);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void portsMeasChanged();
    void vnaPortsChanged();

private:
    // m_items is a stored result, so it has to be rebuilt after a change to any of the three
    // inputs or the list goes stale.
    void updateItems();

    devices::ReceiverTable m_portsMeas;
    std::vector<int> m_vnaPorts;
    std::vector<Item> m_items;
    // Starts false, so thru-reflect-line has to be allowed explicitly through setTrlAvailable.
    bool m_trlAvailable = false;
};

} // namespace dud::core
