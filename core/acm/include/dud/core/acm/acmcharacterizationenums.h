// The orientation mode of a user characterization, shared by its records, configuration and process.
#pragma once

#include <QObject>

#include <cstdint>

namespace dud::core::AcmCharacterizationEnums {
Q_NAMESPACE
Q_CLASSINFO("RegisterEnumClassesUnscoped", "false")

enum class Orientation : std::int32_t
{
    Manual = 0,
    Auto = 1,
};
Q_ENUM_NS(Orientation)

} // namespace dud::core::AcmCharacterizationEnums
