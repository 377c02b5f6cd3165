// Reading a trace's values against its abscissa: the value at a position or abscissa value, the
// extreme real parts, the points next to an abscissa value, and where the real part first passes
// a level walking left or right from a point.
#pragma once

#include <QList>

#include <complex>
#include <optional>
#include <utility>
#include <variant>

namespace dud::vna {
class IAbscissa;
}

namespace dud::core {

using Values = QList<std::complex<double>>;

// The point's value, or the straight-line interpolation between the pair at x; 0 + 0j when the
// values do not match the abscissa or the position names no point.
std::complex<double> valueAtPosition(const std::variant<int, std::pair<int, int>>& position, double x,
                                     const Values& values, const vna::IAbscissa& abscissa);
std::complex<double> valueAtAbscissa(double x, const Values& values, const vna::IAbscissa& abscissa);
// {real part, index}; {0, -1} without values. Ties keep the lowest index.
std::pair<double, int> maxRealValue(const Values& values);
std::pair<double, int> minRealValue(const Values& values);

// The abscissa value where the real part passes `level`, walking from `start`; none when no pair
// of neighbouring points holds the level strictly between their real parts.
std::optional<double> findLeftCrossingBelow(double level, int start, const Values& values,
                                            const vna::IAbscissa& abscissa);
std::optional<double> findLeftCrossingAbove(double level, int start, const Values& values,
                                            const vna::IAbscissa& abscissa);
std::optional<double> findRightCrossingBelow(double level, int start, const Values& values,
                                             const vna::IAbscissa& abscissa);
std::optional<double> findRightCrossingAbove(double level, int start, const Values& values,
                                             const vna::IAbscissa& abscissa);
// Where the line through points i and j reaches `level`; 0 when an index is past the values or
// the abscissa.
double abscissaAtLevel(const Values& values, const vna::IAbscissa& abscissa, double level, int i, int j);
int rightAdjacentAbscissaIndex(const vna::IAbscissa& abscissa, double x);
int leftAdjacentAbscissaIndex(const vna::IAbscissa& abscissa, double x);

} // namespace dud::core
