// An abscissa position: an exact point index, or the pair of indices a value lies between.
#pragma once

#include <utility>
#include <variant>

namespace dud::utils {

using Position = std::variant<int, std::pair<int, int>>;

inline int leftBorder(const Position& position)
{
    if (const int* index = std::get_if<int>(&position))
        return *index;
    return std::get<std::pair<int, int>>(position).first;
}

inline int rightBorder(const Position& position)
{
    if (const int* index = std::get_if<int>(&position))
        return *index;
    return std::get<std::pair<int, int>>(position).second;
}

// The index, or both indices of the pair, lie in [low, high).
inline bool isPositionValid(const Position& position, int low, int high)
{
    const auto inside = [&](int i) { return i >= low && i < high; };
    if (const int* index = std::get_if<int>(&position))
        return inside(*index);
    const auto& pair = std::get<std::pair<int, int>>(position);
    return inside(pair.first) && inside(pair.second);
}

// The index, or one index of the pair, lies in [segmentBegin, segmentEnd] (end inclusive).
inline bool isPositionIntersectingDomain(const Position& position, int segmentBegin, int segmentEnd)
{
    const auto inside = [&](int i) { return i >= segmentBegin && i <= segmentEnd; };
    if (const int* index = std::get_if<int>(&position))
        return inside(*index);
    const auto& pair = std::get<std::pair<int, int>>(position);
    return inside(pair.first) || inside(pair.second);
}

} // namespace dud::utils
