// The list model of the application's channels.
#pragma once

#include <dud/objkit/listmodelbase.h>

#include <QObject>

namespace dud::core {

// A list model whose size() is fixed at 0, so no row is valid for get(); default construction
// delegates to the other constructor with a null parent.
class ChannelCollection : public objkit::ListModelBase
{
    Q_OBJECT

public:
    ChannelCollection()
        : ChannelCollection(nullptr)
    {}
    explicit ChannelCollection(QObject* parent);
    ~ChannelCollection() override;

    int size() const override { return 0; }
    QVariant get(int row, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};

} // namespace dud::core
