// The ordered trace views of a channel, as a list model for QML.
#pragma once

#include <dud/objkit/collections.h>

#include <memory>

namespace dud::core {

class TraceView;

class TraceCollection
    : public objkit::CollectionBase<std::shared_ptr<TraceView>, objkit::details::get_ptr<TraceView>>
{
    Q_OBJECT

public:
    enum Role
    {
        TraceRole = 256,
        ChartTraceRole,
        FailureChartTraceRole,
        DisplayingNameRole
    };

    explicit TraceCollection(QObject* parent = nullptr);

    QVariant get(int row, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};

} // namespace dud::core
