/*
 * Gives corrector types their display names and converts stored integers back to the type,
 * refusing numbers out of range.
 */
#include <netcalc/calibration/correctortype.h>

namespace dud::vna {

QString correctorTypeName(CorrectorType type)
{
    switch (type) {
    case CorrectorType::FullOnePort:
        return QStringLiteral("Full 1-Port");
    case CorrectorType::FullTwoPort:
        return QStringLiteral("Full 2-Port");
    case CorrectorType::FullNPort:
        return QStringLiteral("Full N-Port");
    case CorrectorType::ResponseShort:
        return QStringLiteral("Response Short");
    case CorrectorType::ResponseOpen:
        return QStringLiteral("Response Open");
    case CorrectorType::ResponseThru:
        return QStringLiteral("Response Thru");
    case CorrectorType::EnhancedResponse:
        return QStringLiteral("Enhanced Response");
    case CorrectorType::ResponseOpenShort:
        return QStringLiteral("Response Open Short");
    }
    return {};
}

std::optional<CorrectorType> correctorTypeFromInt(int value)
{
    // The switch above names eight types, and the range 0..7 has to grow with them: a cast from
    // outside it would yield a value without a name.
    if (value < 0 || value > 7)
        return std::nullopt;
    return static_cast<CorrectorType>(value);
}

} // namespace dud::vna
