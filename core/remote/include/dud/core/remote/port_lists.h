// Port lists that correction commands receive: 1-based numbers turned into 0-based ports of the
// selected analyzer.
#pragma once

#include <dud/core/remote/lookups.h>

#include <QList>

namespace dud::core {

// The ports in the client's order: 200 without a selected analyzer (checked before the list),
// 221 for a number outside 1 to the port count, 220 for a port named twice.
template <class Plugin> QList<int> normalizedPortList(const QList<int>& numbers, Plugin* plugin)
{
    const long long portCount = selectedVnaConstraints(plugin).portsCount();
    QList<int> ports;
    ports.reserve(numbers.size());
    for (const int number : numbers) {
        const long long index = static_cast<long long>(number) - 1;
        checkIndex(index, portCount, 221);
        if (ports.contains(static_cast<int>(index)))
            throw automation::AutomationError(220);
        ports.append(static_cast<int>(index));
    }
    return ports;
}

} // namespace dud::core
