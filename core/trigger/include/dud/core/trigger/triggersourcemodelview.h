// The list model of the available trigger sources for QML: "name" and "value" per row.
#pragma once

#include <dud/core/trigger/triggersource.h>
#include <dud/objkit/listmodelbase.h>

namespace dud::core {

class TriggerSourceContainer;

class TriggerSourceModelView : public objkit::ListModelBase
{
    Q_OBJECT

public:
    enum Role { Name = 257, Value = 258 };
    Q_ENUM(Role)

    explicit TriggerSourceModelView(const TriggerSourceContainer* container, QObject* parent = nullptr);
    ~TriggerSourceModelView() override;

    int size() const override;
    QVariant get(int row, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The row of a source, -1 when the analyzer does not offer it.
    Q_INVOKABLE int indexOf(dud::core::triggersourceview::Source source) const;

private:
    const TriggerSourceContainer* m_container;
};

} // namespace dud::core
