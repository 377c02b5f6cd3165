/*
 * Holds the control entries under a mutex and hands out copies, so a caller can use an entry
 * without the lock.
 */
#include <dud/devices/controlregistry.h>

#include <algorithm>

namespace dud::devices {

void ControlRegistry::addEntry(const ControlEntryBase& entry)
{
    std::lock_guard guard(m_mutex);
    m_entries.push_back(entry);
}

std::vector<ControlRegistry::ControlEntryBase> ControlRegistry::entries() const
{
    std::lock_guard guard(m_mutex);
    return m_entries;
}

ControlRegistry::ControlEntryBase ControlRegistry::entry(std::uint64_t key) const
{
    std::lock_guard guard(m_mutex);
    // The search runs from the back: of two entries with the same key the later one wins, and an
    // unknown key gives a default entry.
    const auto found = std::find_if(m_entries.rbegin(), m_entries.rend(),
                                    [key](const ControlEntryBase& e) { return e.key == key; });
    return found == m_entries.rend() ? ControlEntryBase{} : *found;
}

} // namespace dud::devices
