/*
 * Judges whether a characterization record holds together and turns a successful read of one that
 * does not into an EmptySlot error.
 */
#include <dud/core/externaldevices/acmcharacterizationcheck.h>

#include <algorithm>

namespace dud::core {

bool isConsistentCharacterization(const devices::acm::CharacterizationData& data)
{
    const auto& segments = data.segments;
    if (segments.empty() ||
        std::any_of(segments.begin(), segments.end(), [](const auto& s) { return s.points == 0; }))
        return false;
    // Summed in 64 bits; segments of 201 and 100 points pass only with a record total of 301.
    std::uint64_t points = 0;
    for (const auto& segment : segments)
        points += segment.points;
    return points == data.points;
}

AcmDevice::Result<devices::acm::CharacterizationData>
consistentCharacterization(AcmDevice::Result<devices::acm::CharacterizationData> read)
{
    // A failed read keeps its own error.
    if (read && !isConsistentCharacterization(*read))
        return std::unexpected(AcmDevice::Error(devices::IAcmDevice::ErrorCode::EmptySlot));
    return read;
}

} // namespace dud::core
