// Keeps the rows whose filter-role text contains the keyword (compared in lower case) and that
// an optional script test accepts.
#pragma once

#include <QJSValue>
#include <QSortFilterProxyModel>
#include <QtQml/qqmlregistration.h>

namespace dud::utils {

class RoleFilterProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT
    QML_ELEMENT
    // A role name or number.
    Q_PROPERTY(QVariant filterRole READ filterRoleValue WRITE setFilterRoleValue NOTIFY filterRoleValueChanged)
    Q_PROPERTY(QString keyword READ keyword WRITE setKeyword NOTIFY keywordChanged)
    // function(value, sourceRow) -> bool; value is the row's filter-role data.
    Q_PROPERTY(QJSValue filterAcceptsItem READ filterAcceptsItem WRITE setFilterAcceptsItem NOTIFY filterAcceptsItemChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    explicit RoleFilterProxyModel(QObject* parent = nullptr);

    QVariant filterRoleValue() const { return m_filterRole; }
    void setFilterRoleValue(const QVariant& role);
    QString keyword() const { return m_keyword; }
    void setKeyword(const QString& keyword);
    QJSValue filterAcceptsItem() const { return m_acceptsItem; }
    void setFilterAcceptsItem(const QJSValue& test);
    int count() const { return rowCount(); }

    // Source row of a proxy row; -1 when out of range.
    Q_INVOKABLE int mapRowToSource(int row) const;
    Q_INVOKABLE int mapRowFromSource(int sourceRow) const;
    // Re-applies the filter (after the script test's inputs changed).
    Q_INVOKABLE void refilter();

signals:
    void filterRoleValueChanged();
    void keywordChanged();
    void filterAcceptsItemChanged();
    void countChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    void resolveRole();

    QVariant m_filterRole;
    int m_resolvedRole = Qt::DisplayRole;
    QString m_keyword;
    QJSValue m_acceptsItem;
};

} // namespace dud::utils
