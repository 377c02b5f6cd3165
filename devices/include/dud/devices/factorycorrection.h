// Factory corrections an analyzer may hold.
#pragma once

#include <QString>

#include <sdk/factorycorrectioncontrol.h>

#include <cstdint>
#include <optional>

namespace dud::devices {

enum FactoryCorrection : std::int32_t
{
    AdcLinearization = 0,
    HighDynamicRange = 1,
    PowerTable = 2,
    FrequencyPlan = 3,
    FamilyCorrection = 4,
    ReservedA = 5,
    ReservedB = 6,
};

QString correctionPrettyName(FactoryCorrection correction);

// Correction k is the SDK's flag 1 << k.
sdk::CorrectionFlag toSdkCorrection(FactoryCorrection correction);
// Empty unless exactly one known flag is set.
std::optional<FactoryCorrection> fromSdkCorrection(sdk::CorrectionFlag flag);

} // namespace dud::devices
