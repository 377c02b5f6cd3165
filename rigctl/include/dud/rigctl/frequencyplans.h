// Frequency plans between the device layer's segments and the SDK's plan.
#pragma once

#include <dud/core/stimulus/frequencysegment.h>

#include <sdk/frequencyaxis.h>

#include <vector>

namespace dud::devices::service {

// Counts widened to 64 bits.
std::vector<dud::vna::FrequencySegment> fromSdkFrequencyPlan(const sdk::FrequencyPlan& plan);
// Counts keep their low 32 bits.
sdk::FrequencyPlan toSdkFrequencyPlan(const std::vector<dud::vna::FrequencySegment>& segments);

} // namespace dud::devices::service
