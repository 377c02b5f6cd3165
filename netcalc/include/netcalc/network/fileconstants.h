#pragma once
// Constants shared by the file writers: the frequency unit of written abscissas.

#include <QObject>

namespace dud::files::constants {
Q_NAMESPACE
Q_CLASSINFO("RegisterEnumClassesUnscoped", "false")

enum class AbscissasFrequencyUnit : int
{
    Hz,
    kHz,
    MHz,
    GHz
};
Q_ENUM_NS(AbscissasFrequencyUnit)

// Hertz per unit: 1, 1e3, 1e6, 1e9; any other value scales by 1.
constexpr double scaleFactor(AbscissasFrequencyUnit unit)
{
    switch (unit) {
    case AbscissasFrequencyUnit::Hz:
        return 1.0;
    case AbscissasFrequencyUnit::kHz:
        return 1e3;
    case AbscissasFrequencyUnit::MHz:
        return 1e6;
    case AbscissasFrequencyUnit::GHz:
        return 1e9;
    }
    return 1.0;
}

} // namespace dud::files::constants
