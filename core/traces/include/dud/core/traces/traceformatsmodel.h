// The display formats a trace offers, as a list model for QML.
#pragma once

#include <dud/core/collections/traceformat.h>
#include <dud/objkit/listmodelbase.h>

#include <QList>

namespace dud::core {

class TraceFormatsModel : public objkit::ListModelBase
{
    Q_OBJECT

public:
    enum class Role
    {
        Value = Qt::UserRole,
        Text
    };
    Q_ENUM(Role)

    explicit TraceFormatsModel(QList<trace::TraceFormat> formats, QObject* parent = nullptr);

    int size() const override { return static_cast<int>(m_formats.size()); }
    QVariant get(int row, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    bool contains(trace::TraceFormat format) const { return m_formats.contains(format); }
    trace::TraceFormat first() const { return m_formats.value(0); }
    trace::TraceFormat formatAt(int row) const { return m_formats.value(row); }
    const QList<trace::TraceFormat>& formats() const { return m_formats; }

    void removeAt(int row);
    // Inserts at `row` those of `formats` the model does not hold yet, in their order.
    void insertAt(int row, const QList<trace::TraceFormat>& formats);

private:
    QList<trace::TraceFormat> m_formats;
};

// The translated display name of a format; empty outside the table.
QString traceFormatText(trace::TraceFormat format);

} // namespace dud::core
