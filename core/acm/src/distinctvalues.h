// Whether the ports chosen in a calibration or characterization setting are all different.
#pragma once

#include <set>
#include <vector>

namespace dud::core {

template <class T> bool allDistinct(const std::vector<T>& values)
{
    return std::set<T>(values.begin(), values.end()).size() == values.size();
}

} // namespace dud::core
