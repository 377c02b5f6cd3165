// The list model of the application's channels: display order, numbers and names by position,
// the user's label of each channel, and announcements of channels that join and leave.
#pragma once

#include <dud/objkit/collections.h>

#include <QObject>
#include <QString>

#include <memory>
#include <unordered_map>

namespace dud::core {

class Channel;

class ChannelCollection
    : public objkit::CollectionBase<std::shared_ptr<Channel>, objkit::details::get_ptr<Channel>>
{
    Q_OBJECT
    Q_PROPERTY(QString labelRegExp READ labelRegExp CONSTANT)
    Q_PROPERTY(int labelMaxLength READ labelMaxLength CONSTANT)

public:
    enum Roles
    {
        ChannelRole = 256,
        DisplayName = 257,
        UserDefinedLabel = 258,
        FullName = 259,
        NumberRole = 260
    };
    Q_ENUM(Roles)

    using Labels = std::unordered_map<const Channel*, QString>;

    ChannelCollection() : ChannelCollection(nullptr) {}
    explicit ChannelCollection(QObject* parent);
    ~ChannelCollection() override;

    QVariant get(int row, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString labelOfChannel(const Channel* channel) const;
    // Trims the label; false (and no change) when it breaks the label rule.
    bool setLabelForChannel(const Channel* channel, const QString& label);
    static QString labelRegExp();
    static int labelMaxLength();

    // Puts a whole set of labels in place: entries of channels in the list that satisfy the
    // label rule as they are; all other labels are dropped.
    void applyAllLabels(Labels labels);

signals:
    void channelAdded(dud::core::Channel* channel);
    void channelAboutToBeRemoved(dud::core::Channel* channel);

protected:
    bool set(int row, const QVariant& value, int role) override;
    void onItemAdded(int row, Channel* channel) override;
    void onItemAboutToBeRemoved(int row, Channel* channel) override;

private:
    void onChannelMaximizationHiddenChanged();
    void onRowsRemoved(int first);

    Labels m_labels;
};

} // namespace dud::core
