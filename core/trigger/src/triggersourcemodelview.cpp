/*
 * Presents the sources of a container as a list model with a translated name and an enum value per
 * row. Rows are read from the container on each request, so the model stores no copy that could go
 * stale. Core values are converted to view values on the way out and back again for lookups.
 */
#include <dud/core/trigger/triggersourcecontainer.h>
#include <dud/core/trigger/triggersourcemodelview.h>

#include <QCoreApplication>
#include <QHash>

namespace dud::core {

namespace {

const QHash<triggersourceview::Source, const char*>& sourceNames()
{
    using S = triggersourceview::Source;
    // The literals are only marked for extraction here; get() translates them on each call, so the
    // text follows the translators installed at that moment. The context string has to match the
    // one used there.
    static const QHash<S, const char*> names = {
        {S::External, QT_TRANSLATE_NOOP("TriggerSourceModelView", "External")},
        {S::Internal, QT_TRANSLATE_NOOP("TriggerSourceModelView", "Internal")},
        {S::Bus, QT_TRANSLATE_NOOP("TriggerSourceModelView", "Bus")},
        {S::Manual, QT_TRANSLATE_NOOP("TriggerSourceModelView", "Manual")},
        {S::Encoder, QT_TRANSLATE_NOOP("TriggerSourceModelView", "Encoder")},
    };
    return names;
}

} // namespace

TriggerSourceModelView::TriggerSourceModelView(const TriggerSourceContainer* container, QObject* parent)
    : objkit::ListModelBase(parent), m_container(container)
{
    // The container's signals carry a source but no row, so views are told to reread the whole
    // list.
    const auto reset = [this] {
        beginResetModel();
        endResetModel();
    };
    connect(container, &TriggerSourceContainer::sourceAdded, this, reset);
    connect(container, &TriggerSourceContainer::sourceRemoved, this, reset);
}

TriggerSourceModelView::~TriggerSourceModelView() = default;

int TriggerSourceModelView::size() const
{
    return m_container ? m_container->size() : 0;
}

QVariant TriggerSourceModelView::get(int row, int role) const
{
    // Also covers a missing container: its size counts as 0, so the access below is not reached.
    if (row < 0 || row >= size())
        return {};
    const auto source = toViewSource(m_container->at(row));
    switch (role) {
    case Name: {
        const auto it = sourceNames().constFind(source);
        if (it == sourceNames().constEnd())
            return QCoreApplication::translate("TriggerSourceModelView", "Unknown");
        return QCoreApplication::translate("TriggerSourceModelView", it.value());
    }
    case Value:
        return QVariant::fromValue(source);
    default:
        return {};
    }
}

QHash<int, QByteArray> TriggerSourceModelView::roleNames() const
{
    static const QHash<int, QByteArray> names = {{Name, QByteArrayLiteral("name")}, {Value, QByteArrayLiteral("value")}};
    return names;
}

int TriggerSourceModelView::indexOf(triggersourceview::Source source) const
{
    // The container searches by core value, hence the conversion. A view value outside 0 to 4 is
    // looked up as Internal.
    return m_container ? m_container->indexOf(toCoreSource(source)) : -1;
}

} // namespace dud::core

#include <dud/core/trigger/moc_triggersourcemodelview.cpp>
