/*
 * Names factory corrections and converts them to and from the SDK's one-bit flags, with the
 * enumerator's value serving as the bit position in both directions.
 */
#include <dud/devices/factorycorrection.h>

namespace dud::devices {

QString correctionPrettyName(FactoryCorrection correction)
{
    switch (correction) {
    case AdcLinearization:
        return QStringLiteral("ADC linearization");
    case HighDynamicRange:
        return QStringLiteral("High dynamic range");
    case PowerTable:
        return QStringLiteral("Power table");
    case FrequencyPlan:
        return QStringLiteral("Frequency plan");
    case FamilyCorrection:
        return QStringLiteral("Family correction");
    case ReservedA:
        return QStringLiteral("Reserved A");
    case ReservedB:
        return QStringLiteral("Reserved B");
    }
    return QStringLiteral("Unknown correction");
}

sdk::CorrectionFlag toSdkCorrection(FactoryCorrection correction)
{
    // An enumerator of value 3 becomes 1 << 3 = 8, so renumbering the enum changes the flag sent
    // to the SDK.
    return sdk::CorrectionFlag(std::uint16_t(1u << unsigned(correction)));
}

std::optional<FactoryCorrection> fromSdkCorrection(sdk::CorrectionFlag flag)
{
    const auto bits = unsigned(std::uint16_t(flag));
    // The whole mask must equal one bit: zero or a combination such as 6 (2 + 4) gives nullopt.
    for (int k = AdcLinearization; k <= ReservedB; ++k) {
        if (bits == (1u << unsigned(k)))
            return FactoryCorrection(k);
    }
    return std::nullopt;
}

} // namespace dud::devices
