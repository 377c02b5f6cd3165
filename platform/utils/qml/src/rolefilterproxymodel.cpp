/*
 * Filters source rows by one role's value, first against a keyword and then with an optional
 * script function. The role may be given as a name, so resolveRole() turns it into a number in
 * m_resolvedRole whenever the role or the source changes or the model is reset. Each setter stores
 * its value, calls invalidateFilter() so that filterAcceptsRow() runs again, and then emits its
 * signal.
 */
#include <dud/utils/qml/rolefilterproxymodel.h>

#include <QJSEngine>
#include <QQmlEngine>

namespace dud::utils {

RoleFilterProxyModel::RoleFilterProxyModel(QObject* parent) : QSortFilterProxyModel(parent)
{
    // A role name can be resolved only against a source; this lets QML set filterRole before
    // sourceModel.
    connect(this, &QAbstractProxyModel::sourceModelChanged, this, [this] {
        resolveRole();
        invalidateFilter();
    });
    connect(this, &QAbstractItemModel::modelReset, this, [this] {
        resolveRole(); // a reset source may name its roles anew
        emit countChanged();
    });
    // Changing the filter adds and removes proxy rows, so count follows the keyword and the script
    // as well as the source.
    connect(this, &QAbstractItemModel::rowsInserted, this, &RoleFilterProxyModel::countChanged);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &RoleFilterProxyModel::countChanged);
    connect(this, &QAbstractItemModel::layoutChanged, this, &RoleFilterProxyModel::countChanged);
}

void RoleFilterProxyModel::setFilterRoleValue(const QVariant& role)
{
    if (role == m_filterRole)
        return;
    m_filterRole = role;
    // Has to come before invalidateFilter(), since filterAcceptsRow() reads the resolved number.
    resolveRole();
    invalidateFilter();
    emit filterRoleValueChanged();
}

void RoleFilterProxyModel::resolveRole()
{
    // DisplayRole stays in force for an unset role, an unknown name, a name without a source and a
    // negative number.
    int resolved = Qt::DisplayRole;
    // Text is taken as a name even if it looks like a number: "256" is searched among the role
    // names.
    if (m_filterRole.typeId() == QMetaType::QString || m_filterRole.typeId() == QMetaType::QByteArray) {
        const QByteArray name = m_filterRole.toString().toUtf8();
        if (sourceModel()) {
            const QHash<int, QByteArray> roles = sourceModel()->roleNames();
            for (auto it = roles.cbegin(); it != roles.cend(); ++it)
                if (it.value() == name) {
                    resolved = it.key();
                    break;
                }
        }
    } else if (m_filterRole.isValid()) {
        bool ok = false;
        const int number = m_filterRole.toInt(&ok);
        if (ok && number >= 0)
            resolved = number;
    }
    m_resolvedRole = resolved;
}

void RoleFilterProxyModel::setKeyword(const QString& keyword)
{
    if (keyword == m_keyword)
        return;
    m_keyword = keyword;
    invalidateFilter();
    emit keywordChanged();
}

void RoleFilterProxyModel::setFilterAcceptsItem(const QJSValue& test)
{
    // Not compared with the old value, so assigning the same function again still refilters and
    // signals.
    m_acceptsItem = test;
    invalidateFilter();
    emit filterAcceptsItemChanged();
}

int RoleFilterProxyModel::mapRowToSource(int row) const
{
    const QModelIndex source = mapToSource(index(row, 0));
    return source.isValid() ? source.row() : -1;
}

int RoleFilterProxyModel::mapRowFromSource(int sourceRow) const
{
    if (!sourceModel())
        return -1;
    // A row that the filter hides has no proxy index and gives -1, as does a row outside the
    // source.
    const QModelIndex proxy = mapFromSource(sourceModel()->index(sourceRow, 0));
    return proxy.isValid() ? proxy.row() : -1;
}

void RoleFilterProxyModel::refilter()
{
    invalidateFilter();
}

bool RoleFilterProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (!sourceModel())
        return false;
    // Only column 0 is read, whatever columns the source has.
    const QVariant value = sourceModel()->index(sourceRow, 0, sourceParent).data(m_resolvedRole);
    // Both sides are lowered, so "AB" matches "Cabin"; an empty keyword lets each row through.
    // This comes before the script, which then runs only for rows that match.
    if (!m_keyword.isEmpty() && !value.toString().toLower().contains(m_keyword.toLower()))
        return false;
    if (m_acceptsItem.isCallable()) {
        // The engine is the one this object belongs to; an object that belongs to none can't
        // convert the value, and the script test is skipped.
        QJSEngine* engine = qjsEngine(this);
        if (!engine)
            return true;
        QJSValue result = m_acceptsItem.call({engine->toScriptValue(value), QJSValue(sourceRow)});
        // A script that throws keeps the row, so a mistake in it shows up as a warning and not as
        // an empty list.
        if (result.isError()) {
            qWarning() << "RoleFilterProxyModel: filterAcceptsItem failed:" << result.toString();
            return true;
        }
        return result.toBool();
    }
    return true;
}

} // namespace dud::utils
