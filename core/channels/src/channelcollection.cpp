/*
 * A list model whose two roles, value and displayName, are numbered upwards from Qt::UserRole and
 * named for the views that bind to them.
 */
#include <dud/core/channels/channelcollection.h>

namespace dud::core {

ChannelCollection::ChannelCollection(QObject* parent)
    : ListModelBase(parent)
{}

ChannelCollection::~ChannelCollection() = default;

QVariant ChannelCollection::get(int row, int role) const
{
    Q_UNUSED(row)
    Q_UNUSED(role)
    return {};
}

QHash<int, QByteArray> ChannelCollection::roleNames() const
{
    return {{Qt::UserRole, QByteArrayLiteral("value")}, {Qt::UserRole + 1, QByteArrayLiteral("displayName")}};
}

} // namespace dud::core
