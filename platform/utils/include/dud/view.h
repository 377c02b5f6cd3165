// A read-only view of contiguous values that can travel as a signal argument.
#pragma once

#include <QMetaType>
#include <complex>
#include <span>

namespace dud {

template <class T>
class view : public std::span<const T>
{
public:
    using std::span<const T>::span;
    constexpr view() = default;
    constexpr view(std::span<const T> values) : std::span<const T>(values) {}
};

} // namespace dud

Q_DECLARE_METATYPE(dud::view<std::complex<double>>)
Q_DECLARE_METATYPE(dud::view<double>)
