// The memory traces of one trace, as a list model for QML; the list owns their views.
#pragma once

#include <dud/core/traceviews/memorytraceview.h>
#include <dud/objkit/collections.h>

#include <memory>

namespace dud::core {

class MemoryTraceCollection : public objkit::CollectionBase<std::unique_ptr<MemoryTraceView>,
                                                            objkit::details::get_ptr<MemoryTraceView>>
{
    Q_OBJECT

public:
    enum Role
    {
        TraceRole = 256,
        ChartTraceRole,
        DisplayingNameRole
    };

    explicit MemoryTraceCollection(QObject* parent = nullptr);

    QVariant get(int row, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void traceAdded(dud::core::MemoryTraceView* trace);
    void traceAboutToBeRemoved(dud::core::MemoryTraceView* trace);

protected:
    void onItemAdded(int row, MemoryTraceView* item) override;
    void onItemAboutToBeRemoved(int row, MemoryTraceView* item) override;
};

} // namespace dud::core
