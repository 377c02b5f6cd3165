/*
 * Maps a factory correction to its fixed English display name, with a fallback text for unknown
 * values.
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
    // Reached by a value without a case above. Without a default label, compilers can warn when a
    // new enumerator is not handled.
    return QStringLiteral("Unknown correction");
}

} // namespace dud::devices
