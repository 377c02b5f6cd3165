// Module memory is outside input: a characterization whose sizes disagree (no segments, a segment
// without points, a point count other than the sum of its segments' points) describes no grid its
// data could be read on, so the core treats it as absent, like an empty slot.
#pragma once

#include <dud/core/externaldevices/acmdevice.h>

namespace dud::core {

bool isConsistentCharacterization(const devices::acm::CharacterizationData& data);

// The module's answer as it is, or the error EmptySlot when it holds an inconsistent record.
AcmDevice::Result<devices::acm::CharacterizationData>
consistentCharacterization(AcmDevice::Result<devices::acm::CharacterizationData> read);

} // namespace dud::core
