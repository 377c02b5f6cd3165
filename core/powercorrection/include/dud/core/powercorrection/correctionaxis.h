// The abscissa of a user power or receiver correction.
#pragma once

#include <cstdint>

namespace dud::core {

enum class CorrectionAxisType : std::int8_t
{
    FrequencyAxis = 0,
    PowerAxis = 1
};

} // namespace dud::core
