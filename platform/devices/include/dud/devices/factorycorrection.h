// Factory corrections an analyzer may hold.
#pragma once

#include <QString>

#include <cstdint>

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

} // namespace dud::devices
