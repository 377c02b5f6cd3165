/*
 * Turns trace formats into translated labels and offers a list of formats as an editable Qt model.
 * Rows hold just the enumeration values; a label is looked up each time the text role is read.
 * Insertion and removal announce their row ranges to attached views before the list changes.
 */
#include <dud/core/traces/traceformatsmodel.h>

#include <QCoreApplication>

#include <algorithm>
#include <iterator>

namespace dud::core {

// The enumeration value is the index into the table, so a new format must take the same place in
// both. The macro only marks a text for extraction; the translation happens on the call, in the
// language then installed.
QString traceFormatText(trace::TraceFormat format)
{
    // In the order of the enumeration.
    static const char* const texts[] = {
        QT_TRANSLATE_NOOP("dud::core::TraceFormatsModel", "Log Mag"),
        QT_TRANSLATE_NOOP("dud::core::TraceFormatsModel", "SWR"),
        QT_TRANSLATE_NOOP("dud::core::TraceFormatsModel", "Phase"),
        QT_TRANSLATE_NOOP("dud::core::TraceFormatsModel", "Ex Phase"),
        QT_TRANSLATE_NOOP("dud::core::TraceFormatsModel", "Delay"),
        QT_TRANSLATE_NOOP("dud::core::TraceFormatsModel", "Lin Mag"),
        QT_TRANSLATE_NOOP("dud::core::TraceFormatsModel", "Real"),
        QT_TRANSLATE_NOOP("dud::core::TraceFormatsModel", "Imag"),
        QT_TRANSLATE_NOOP("dud::core::TraceFormatsModel", "Smith(Log)"),
        QT_TRANSLATE_NOOP("dud::core::TraceFormatsModel", "Smith(Lin)"),
        QT_TRANSLATE_NOOP("dud::core::TraceFormatsModel", "Smith(Re/Im)"),
        QT_TRANSLATE_NOOP("dud::core::TraceFormatsModel", "Smith(R+jX)"),
        QT_TRANSLATE_NOOP("dud::core::TraceFormatsModel", "Smith(G+jB)"),
        QT_TRANSLATE_NOOP("dud::core::TraceFormatsModel", "Polar(Log)"),
        QT_TRANSLATE_NOOP("dud::core::TraceFormatsModel", "Polar(Lin)"),
        QT_TRANSLATE_NOOP("dud::core::TraceFormatsModel", "Polar(Re/Im)"),
        QT_TRANSLATE_NOOP("dud::core::TraceFormatsModel", "Cable Loss"),
    };
    const int index = static_cast<int>(format);
    // With 17 entries, 0 to 16 are valid; 17 or a negative value gives an empty string.
    const char* text = index >= 0 && index < int(std::size(texts)) ? texts[index] : nullptr;
    return text ? QCoreApplication::translate("dud::core::TraceFormatsModel", text) : QString();
}

TraceFormatsModel::TraceFormatsModel(QList<trace::TraceFormat> formats, QObject* parent)
    : objkit::ListModelBase(parent), m_formats(std::move(formats))
{}

QVariant TraceFormatsModel::get(int row, int role) const
{
    if (row < 0 || row >= size())
        return {};
    switch (static_cast<Role>(role)) {
    case Role::Value:
        return QVariant::fromValue(m_formats[row]);
    case Role::Text:
        return traceFormatText(m_formats[row]);
    }
    return {};
}

QHash<int, QByteArray> TraceFormatsModel::roleNames() const
{
    return {{static_cast<int>(Role::Value), "value"}, {static_cast<int>(Role::Text), "text"}};
}

void TraceFormatsModel::removeAt(int row)
{
    if (row < 0 || row >= size())
        return;
    beginRemoveRows({}, row, row);
    m_formats.removeAt(row);
    endRemoveRows();
}

void TraceFormatsModel::insertAt(int row, const QList<trace::TraceFormat>& formats)
{
    QList<trace::TraceFormat> added;
    for (trace::TraceFormat format : formats) {
        // Formats already present and repeats within the argument are both dropped: adding {A, B,
        // B} to a list holding A inserts a single B.
        if (!m_formats.contains(format) && !added.contains(format))
            added.append(format);
    }
    // An empty insertion would announce a last row before the first one.
    if (added.isEmpty())
        return;
    row = std::clamp(row, 0, size());
    // The last row is inclusive: three formats at row 2 announce rows 2 to 4.
    beginInsertRows({}, row, row + static_cast<int>(added.size()) - 1);
    for (qsizetype i = 0; i < added.size(); ++i)
        m_formats.insert(row + i, added[i]);
    endInsertRows();
}

} // namespace dud::core

#include <dud/core/traces/moc_traceformatsmodel.cpp>
