/*
 * Presents the channels as rows of an item model and derives a number, a default name and an
 * optional user label for each. Labels live in a map beside the rows, keyed by channel pointer,
 * and pass one text rule whether they are set singly or in bulk. The add and remove hooks keep
 * that map and the signal connections in step with the rows, and dataChanged tells the views what
 * to read again.
 */
#include <dud/core/channelset/channelcollection.h>
#include <dud/core/collections/statictables.h>

#include <dud/core/channelset/channel.h>

#include <QRegularExpression>

namespace dud::core {

namespace {
const QRegularExpression& labelPattern()
{
    static const QRegularExpression pattern(ChannelCollection::labelRegExp());
    return pattern;
}

bool satisfiesLabelRule(const QString& label)
{
    return labelPattern().match(label).hasMatch();
}
} // namespace

ChannelCollection::ChannelCollection(QObject* parent) : CollectionBase(parent)
{
    // The numbers and names of the rows after a removal moved down; views hear of it once the
    // removal has completed.
    connect(
        this, &QAbstractItemModel::rowsRemoved, this,
        [this](const QModelIndex&, int first, int) { onRowsRemoved(first); }, Qt::QueuedConnection);
}

ChannelCollection::~ChannelCollection() = default;

int ChannelCollection::labelMaxLength()
{
    return 256;
}

QString ChannelCollection::labelRegExp()
{
    // An empty label passes. A leading blank, two closing spaces, a control character or a 257th
    // character fails.
    static const QString pattern =
        QStringLiteral("^(?!\\s)(?!.* {2}$)[^\\x00-\\x1F\\x7F]{0,%1}$").arg(labelMaxLength());
    return pattern;
}

QHash<int, QByteArray> ChannelCollection::roleNames() const
{
    return {{ChannelRole, QByteArrayLiteral("value")},
            {DisplayName, QByteArrayLiteral("displayName")},
            {UserDefinedLabel, QByteArrayLiteral("userDefinedLabel")},
            {FullName, QByteArrayLiteral("fullName")},
            {NumberRole, QByteArrayLiteral("number")}};
}

QVariant ChannelCollection::get(int row, int role) const
{
    if (row < 0 || row >= size())
        return {};
    Channel* channel = (*this)[row];
    if (!channel)
        return {};
    // Numbers are positions counted from 1: row 0 is channel 1, and removing a row above changes
    // the number.
    const int number = row + 1;
    switch (role) {
    case ChannelRole:
        return QVariant::fromValue(channel);
    case DisplayName:
        return tables::defaultNames().channel.arg(number);
    case UserDefinedLabel:
        return labelOfChannel(channel);
    case FullName: {
        const QString label = labelOfChannel(channel);
        // The number goes in before the label: in the other order, a label containing %1 would
        // have that text replaced by the number.
        return label.isEmpty() ? tables::defaultNames().channel.arg(number)
                               : tables::defaultNames().channelLabelled.arg(number).arg(label);
    }
    case NumberRole:
        return number;
    default:
        return {};
    }
}

bool ChannelCollection::set(int row, const QVariant& value, int role)
{
    if (role != UserDefinedLabel || row < 0 || row >= size())
        return false;
    const Channel* channel = (*this)[row];
    if (!channel || !value.canConvert<QString>())
        return false;
    return setLabelForChannel(channel, value.toString());
}

QString ChannelCollection::labelOfChannel(const Channel* channel) const
{
    const auto it = m_labels.find(channel);
    return it == m_labels.end() ? QString() : it->second;
}

bool ChannelCollection::setLabelForChannel(const Channel* channel, const QString& label)
{
    // Trimming comes before the rule, so a stray blank at either end is dropped instead of failing
    // the label. An empty result is accepted and brings the default name back.
    const QString trimmed = label.trimmed();
    if (!satisfiesLabelRule(trimmed))
        return false;
    m_labels[channel] = trimmed;
    const int row = indexOf(channel);
    if (row >= 0)
        emit dataChanged(index(row), index(row), {UserDefinedLabel, FullName});
    return true;
}

void ChannelCollection::applyAllLabels(Labels labels)
{
    // The map is replaced whole: a channel with no entry, or with one that fails the rule, loses
    // the label it had.
    Labels kept;
    for (int row = 0; row < size(); ++row) {
        const Channel* channel = (*this)[row];
        const auto it = labels.find(channel);
        if (it != labels.end() && satisfiesLabelRule(it->second))
            kept.emplace(channel, it->second);
    }
    m_labels = std::move(kept);
    if (size() > 0)
        emit dataChanged(index(0), index(size() - 1), {UserDefinedLabel, FullName});
}

void ChannelCollection::onItemAdded(int, Channel* channel)
{
    if (!channel)
        return;
    connect(channel, &Channel::maximizationHiddenChanged, this,
            &ChannelCollection::onChannelMaximizationHiddenChanged, Qt::UniqueConnection);
    emit channelAdded(channel);
}

void ChannelCollection::onItemAboutToBeRemoved(int, Channel* channel)
{
    if (!channel)
        return;
    disconnect(channel, &Channel::maximizationHiddenChanged, this,
               &ChannelCollection::onChannelMaximizationHiddenChanged);
    // The key is a bare pointer, so the entry goes before the channel can be destroyed.
    m_labels.erase(channel);
    emit channelAboutToBeRemoved(channel);
}

void ChannelCollection::onChannelMaximizationHiddenChanged()
{
    // sender() gives the channel only when a signal made the call. The empty role list means that
    // any role may have changed.
    const int row = indexOf(qobject_cast<const Channel*>(sender()));
    if (row >= 0)
        emit dataChanged(index(row), index(row), {});
}

void ChannelCollection::onRowsRemoved(int first)
{
    // The call arrives through the queue, so the size is read afresh. When the last rows were the
    // ones removed, nothing moved down and nothing is emitted.
    if (first < size())
        emit dataChanged(index(first), index(size() - 1), {NumberRole, DisplayName, FullName});
}

} // namespace dud::core

#include <dud/core/channelset/moc_channelcollection.cpp>
