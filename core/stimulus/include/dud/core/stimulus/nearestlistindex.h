// Position of a value in an ascending list and the index of the nearest element.
#pragma once

#include <QList>

#include <span>
#include <utility>
#include <variant>

namespace dud::core {

using ListPosition = std::variant<int, std::pair<int, int>>;

// The index of an element nearly equal to x (or the end index for x outside), else the pair of
// neighbours that bracket x; -1 for an empty list.
ListPosition positionInAscending(std::span<const double> values, double x);

// Index of the element nearest to x; on equal distance the higher index. -1 for an empty list.
int nearestIndexInAscending(std::span<const double> values, double x);

// The same for a QList; the analyzer's lists are never empty (an empty list gives -1).
int nearestListIndex(const QList<double>& list, double x);

// The element of the list nearest to x, or x itself for an empty list.
double nearestListValue(const QList<double>& list, double x);

} // namespace dud::core
