#pragma once
// The kinds of corrector a calibration yields, with their display names.

#include <QString>

#include <optional>

namespace dud::vna {

enum class CorrectorType : int
{
    FullOnePort = 0,
    FullTwoPort = 1,
    FullNPort = 2,
    ResponseShort = 3,
    ResponseOpen = 4,
    ResponseThru = 5,
    EnhancedResponse = 6,
    ResponseOpenShort = 7
};

// "Full 1-Port", "Full 2-Port", ...; empty for a value outside the enumeration.
QString correctorTypeName(CorrectorType type);
// The type of a stored integer; nothing outside 0 to 7.
std::optional<CorrectorType> correctorTypeFromInt(int value);

} // namespace dud::vna
