// Connector lists for views: a media filter over the connector collection and the coaxial,
// non-coaxial and waveguide table models that turn it into columns.
#pragma once

#include <dud/core/calkits/connectors.h>

#include <QAbstractProxyModel>
#include <QSortFilterProxyModel>

#include <functional>

namespace dud::core {

// Narrows the connector collection to the chosen media. It stands between the collection and a
// table model, whose columns suit one media only, so its media must be set to match that table.
class ConnectorsMediaProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT
    Q_PROPERTY(QVariantList proxyMedia READ proxyMediaList WRITE setProxyMediaList NOTIFY proxyMediaChanged)

public:
    // The argument is the source model, not a QObject parent as in most Qt constructors, so the
    // caller still has to manage this object's lifetime.
    explicit ConnectorsMediaProxyModel(QAbstractItemModel* source = nullptr);

    QList<ConnectorEnums::MediaType> proxyMedia() const { return m_proxyMedia; }
    // A new filter renumbers the rows, so hold on to a wrapper, not a row number, across this
    // call.
    void setProxyMedia(const QList<ConnectorEnums::MediaType>& media);
    void setSourceModel(QAbstractItemModel* model) override;

    // The ConnectorWrapper* of a row.
    Q_INVOKABLE QVariant at(int index) const;
    Q_INVOKABLE int findIndex(const QString& type) const;

signals:
    void proxyMediaChanged();

protected:
    // sourceRow counts in the collection, not here. With coaxial A, waveguide B and coaxial C and
    // a coaxial filter, rows 0 and 2 pass and C becomes row 1. Row numbers from here must be
    // mapped before they are used on the collection.
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    // Variant form of the list for the QML property; C++ callers use the typed pair above.
    QVariantList proxyMediaList() const;
    void setProxyMediaList(const QVariantList& media);

    // Starts with coaxial, so a waveguide or non-coaxial list has to set its media first.
    QList<ConnectorEnums::MediaType> m_proxyMedia{ConnectorEnums::MediaType::Coaxial};
};

// Bundles two values so that a single table cell can carry both to QML.
struct CoaxialTableInfo
{
    // Q_GADGET ends in a private section, so the "public:" below is needed even in a struct.
    Q_GADGET
    Q_PROPERTY(bool isGenderless MEMBER isGenderless)
    Q_PROPERTY(dud::core::ConnectorEnums::Status status MEMBER status)

public:
    bool isGenderless = false;
    ConnectorEnums::Status status = ConnectorEnums::Status::Valid;
    friend bool operator==(const CoaxialTableInfo&, const CoaxialTableInfo&) = default;
};

// Has no gender flag because a waveguide's isGenderless is CONSTANT.
struct WaveguideTableInfo
{
    Q_GADGET
    Q_PROPERTY(dud::core::ConnectorEnums::Status status MEMBER status)

public:
    ConnectorEnums::Status status = ConnectorEnums::Status::Valid;
    friend bool operator==(const WaveguideTableInfo&, const WaveguideTableInfo&) = default;
};

// One row per connector and the columns of its subclass; cells follow the specification's
// change signals.
class ConnectorsTableProxyModel : public QAbstractProxyModel
{
    Q_OBJECT

public:
    using ColumnNames = QList<QString>;

    // Takes a parent, unlike the media filter; the source is given through setSourceModel.
    explicit ConnectorsTableProxyModel(QObject* parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    // The cells of one row share one connector, so the column is lost on the way to the source and
    // mapFromSource cannot recover it.
    QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;
    void setSourceModel(QAbstractItemModel* model) override;

protected:
    // Gets the wrapper and not just the specification, because the import type is known to the
    // wrapper alone.
    virtual QVariant columnData(const ConnectorWrapper* wrapper, int column) const = 0;
    // Links made with connectModelData remember the specification, not this row. If row 1 is
    // removed, the connector at row 4 moves to 3, and a remembered 4 would refresh its neighbour.
    virtual void connectConnector(IConnectorSpecification* specification, int row) = 0;
    // The pointer can be kept in m_columnNames, so it must refer to a list that outlives the
    // model, not to a temporary.
    virtual const ColumnNames* columnNames() const = 0;

    // Refreshes the cell of the specification's current row in the given column.
    template <class Signal>
    void connectModelData(IConnectorSpecification* specification, Signal signal, int column)
    {
        // The signal's own class decides the cast: widthChanged casts to
        // WaveguideConnectorSpecification. The cast is unchecked, so a specification of another
        // media would be undefined behaviour. Passing this as context ends the link with the
        // model.
        connect(static_cast<typename QtPrivate::FunctionPointer<Signal>::Object*>(specification), signal,
                this, [this, specification, column] { refresh(specification, column); });
    }

    // Gives subclasses access to the private refresh, for links that connectModelData does not
    // cover.
    void refreshColumn(IConnectorSpecification* specification, int column) { refresh(specification, column); }
    QModelIndex sibling(int row, int column, const QModelIndex& index) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QModelIndex buddy(const QModelIndex& index) const override { return index; }

private:
    void refresh(IConnectorSpecification* specification, int column);
    void connectRows(int first, int last);
    // A connector can drop out of the filter and live on in the collection, so its links do not
    // end by themselves; left in place, they would double when it returns.
    void disconnectRows(int first, int last);

    // Starts null because columnNames() is pure virtual while this class is being constructed; it
    // can be fetched only later.
    const ColumnNames* m_columnNames = nullptr;
    // Kept so that links to a previous source can be cut when the source is replaced.
    QList<QMetaObject::Connection> m_sourceConnections;
};

class CoaxialConnectorsTableModel : public ConnectorsTableProxyModel
{
    Q_OBJECT

public:
    // The values are column numbers from 0, so MaxFrequency is column 2. Their order must match
    // columnNames(), or headers and cells drift apart.
    enum class CoaxialConnectorColumns
    {
        Type,
        Impedance,
        MaxFrequency,
        Locked,
        // Shows a CoaxialTableInfo, so a change of either gender or status concerns this one cell.
        Info
    };
    Q_ENUM(CoaxialConnectorColumns)
    using ConnectorsTableProxyModel::ConnectorsTableProxyModel;

protected:
    QVariant columnData(const ConnectorWrapper* wrapper, int column) const override;
    void connectConnector(IConnectorSpecification* specification, int row) override;
    const ColumnNames* columnNames() const override;
};

// Needs a source filtered to non-coaxial connectors. Both frequency limits have columns, as both
// can be edited; impedance has none.
class NonCoaxialConnectorsTableModel : public ConnectorsTableProxyModel
{
    Q_OBJECT

public:
    enum class NonCoaxialConnectorColumns
    {
        Type,
        Gender,
        MinFrequency,
        MaxFrequency,
        Locked
    };
    Q_ENUM(NonCoaxialConnectorColumns)
    using ConnectorsTableProxyModel::ConnectorsTableProxyModel;

protected:
    QVariant columnData(const ConnectorWrapper* wrapper, int column) const override;
    void connectConnector(IConnectorSpecification* specification, int row) override;
    const ColumnNames* columnNames() const override;
};

// Needs a source filtered to waveguides, since width and height exist only in that specification.
class WaveguideConnectorsTableModel : public ConnectorsTableProxyModel
{
    Q_OBJECT

public:
    enum class WaveguideConnectorColumns
    {
        Type,
        Width,
        Height,
        // Linked to the width: an edit in column 1 also alters this column 3, so both cells need
        // refreshing.
        CutoffFrequency,
        Locked,
        Info
    };
    Q_ENUM(WaveguideConnectorColumns)
    using ConnectorsTableProxyModel::ConnectorsTableProxyModel;

protected:
    QVariant columnData(const ConnectorWrapper* wrapper, int column) const override;
    void connectConnector(IConnectorSpecification* specification, int row) override;
    const ColumnNames* columnNames() const override;
};

} // namespace dud::core
