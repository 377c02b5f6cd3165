// The point-by-point comparison of two abscissas that the file managers make.
#pragma once

#include <QtGlobal>

namespace dud::core {

// Same size, and every pair of points equal under |a - b| x 10^12 <= min(|a|, |b|).
template <class A, class B> bool abscissasMatch(const A& a, const B& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (!qFuzzyCompare(a.at(i), b.at(i)))
            return false;
    }
    return true;
}

} // namespace dud::core
