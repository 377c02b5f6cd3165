/*
 * Keeps the functions of one connector mutually exclusive and supplies the requests that carry
 * their settings to the instrument. A changed function arrives at functionChanged, which switches
 * off its enabled neighbours and then calls settingsChanged; pendingRequests later has
 * buildRequests produce the bytes.
 */
#include <sdk/baseconnectors.h>
#include <sdk/ivna.h>

#include <algorithm>

namespace sdk {

Connector::Connector(int index, std::vector<IConnectorFunction*> functions)
    : m_index(index), m_functions(std::move(functions))
{
    // Walks the member because the parameter has been moved from; a function without the private
    // interface gets no index.
    for (auto* function : m_functions) {
        if (auto* own = dynamic_cast<IConnectorFunctionPrivate*>(function))
            own->setConnectorIndex(index);
    }
}

void Connector::attachFunctions(IConnectorFunctionPrivate::Observer* set)
{
    for (auto* function : m_functions) {
        if (auto* own = dynamic_cast<IConnectorFunctionPrivate*>(function))
            own->setObserver(set);
    }
}

void BaseConnectors::functionChanged(IConnectorFunction* function)
{
    // Switching a neighbour off can report back here; the flag drops such nested reports, so the
    // outer call alone reaches settingsChanged.
    if (m_inChange)
        return;
    // Null names no particular function, so all connectors are checked.
    if (!function) {
        resolveConflicts();
    } else if (function->enabled()) {
        m_inChange = true;
        struct Clear
        {
            bool& flag;
            ~Clear() { flag = false; }
        } clear{m_inChange};
        for (auto* connector : m_connectors) {
            const auto functions = connector->functions();
            if (std::ranges::find(functions, function) == functions.end())
                continue;
            for (auto* other : functions) {
                if (other != function && other->enabled())
                    other->setEnabled(false);
            }
            break;
        }
    }
    settingsChanged();
}

void BaseConnectors::resolveConflicts()
{
    for (auto* connector : m_connectors) {
        // The first enabled function in list order wins: with off, on, on, the second stays and
        // the third is switched off.
        bool seen = false;
        for (auto* function : connector->functions()) {
            if (!function->enabled())
                continue;
            if (seen)
                function->setEnabled(false);
            seen = true;
        }
    }
}

std::span<const std::byte> BaseConnectors::pendingRequests()
{
    // The mark is used up by one call; the next passes false unless it is set again.
    const bool all = m_allChanged;
    m_allChanged = false;
    return buildRequests(all);
}

void BaseConnectors::stopMeasure()
{
    if (m_stopHandle)
        m_stopHandle->stopMeasure();
}

std::span<const std::byte>
BaseConnectors::joinRequests(const std::vector<std::span<const std::byte>>& records)
{
    m_requestBuffer.clear();
    for (const auto& record : records)
        m_requestBuffer.insert(m_requestBuffer.end(), record.begin(), record.end());
    // The result views the member buffer, so the next joinRequests call invalidates it.
    return m_requestBuffer;
}

void putRecordField(RequestRecord& record, std::size_t offset, std::uint32_t value, int width)
{
    // Least significant byte first: 0x1234 with width 2 is stored as 0x34, 0x12.
    for (int i = 0; i < width; ++i)
        record[offset + i] = static_cast<std::byte>(value >> (8 * i));
}

} // namespace sdk
