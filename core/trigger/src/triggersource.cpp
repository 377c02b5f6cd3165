/*
 * Converts trigger sources between the core enum and the view enum, and keeps an ordered list of
 * sources without duplicates. Signals frame each change of the list so that listeners such as
 * models can follow it. Input outside the known values or rows gives a fallback value, not an
 * error.
 */
#include <dud/core/trigger/triggersource.h>
#include <dud/core/trigger/triggersourcecontainer.h>

namespace dud::core {

triggersourceview::Source toViewSource(triggersource::Source source)
{
    using C = triggersource::Source;
    switch (source) {
    case C::External:
    case C::Internal:
    case C::Bus:
    case C::Manual:
    case C::Encoder:
        // The view enum is the core enum shifted down by one; toCoreSource() relies on the same
        // shift.
        return static_cast<triggersourceview::Source>(static_cast<int>(source) - 1);
    default:
        return triggersourceview::Source::Internal;
    }
}

triggersource::Source toCoreSource(triggersourceview::Source source)
{
    const int value = static_cast<int>(source);
    // Checked before the cast: 0 becomes core value 1 and 4 becomes 5, while -1 or 5 gives
    // Internal.
    if (value >= 0 && value <= 4)
        return static_cast<triggersource::Source>(value + 1);
    return triggersource::Source::Internal;
}

TriggerSourceContainer::TriggerSourceContainer() = default;
TriggerSourceContainer::~TriggerSourceContainer() = default;

void TriggerSourceContainer::add(triggersource::Source source)
{
    if (m_sources.contains(source))
        return;
    // Emitted before the append, so listeners still see the old list here and the new one in
    // sourceAdded.
    emit sourceAboutToBeAdded(source);
    m_sources.append(source);
    emit sourceAdded(source);
}

void TriggerSourceContainer::remove(triggersource::Source source)
{
    if (!m_sources.contains(source))
        return;
    emit sourceAboutToBeRemoved(source);
    // Removing one entry is enough, since add() lets no source in twice.
    m_sources.removeOne(source);
    emit sourceRemoved(source);
}

triggersource::Source TriggerSourceContainer::at(int row) const
{
    if (row < 0 || row >= m_sources.size())
        return triggersource::Source::None;
    return m_sources.at(row);
}

bool TriggerSourceContainer::contains(triggersource::Source source) const
{
    return m_sources.contains(source);
}

} // namespace dud::core

#include <dud/core/trigger/moc_triggersource.cpp>
