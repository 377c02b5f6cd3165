/*
 * Computes the index byte a numbered core gives at a frequency, from a straight falling line that
 * a fault stored per core can bend, and picks the core that covers a frequency. Cores count from
 * 1, while m_faults is indexed from 0.
 */
#include <dud/devices/simusb/simvcomodel.h>

#include <algorithm>
#include <cmath>

namespace dud::devices::simusb {

std::uint8_t SimVcoModel::capIndex(int core, double f) const
{
    if (core < 1 || core > kCores || !std::isfinite(f))
        return 0;
    const double lower = lowerEdge(core);
    // Falls by 150 over the core; keeps rising below it up to the top of the byte.
    double index = kTopIndex * (lower + kCoreSpan - f) / kCoreSpan;
    switch (m_faults[static_cast<std::size_t>(core - 1)]) {
    case CoreFault::None:
        break;
    case CoreFault::StartOutOfRange:
        index += 60.0;
        break;
    case CoreFault::Rise:
        if (f >= lower + kCoreSpan / 2)
            index += 10.0;
        break;
    case CoreFault::NeverFall:
        index = std::max(index, 10.0);
        break;
    }
    // Clamped before the cast, since converting a double outside the byte's range is undefined.
    return static_cast<std::uint8_t>(std::clamp(std::round(index), 0.0, 255.0));
}

int SimVcoModel::coreAt(double f)
{
    // The negated comparison also sends NaN to core 1; a plain less-than would let it reach the
    // integer conversion.
    if (!(f >= kFirstEdge))
        return 1;
    return std::min(kCores, 1 + static_cast<int>((f - kFirstEdge) / kCoreSpan));
}

void SimVcoModel::setFault(int core, CoreFault fault)
{
    if (core >= 1 && core <= kCores)
        m_faults[static_cast<std::size_t>(core - 1)] = fault;
}

SimVcoModel::CoreFault SimVcoModel::fault(int core) const
{
    return core >= 1 && core <= kCores ? m_faults[static_cast<std::size_t>(core - 1)] : CoreFault::None;
}

} // namespace dud::devices::simusb
