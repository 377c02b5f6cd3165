// A choice limited to an allowed set (a unit among the units a setting accepts).
#pragma once

#include <dud/units/unittype.h>

#include <set>
#include <utility>

namespace dud::core {

template <class T>
class ConstrainedValue
{
public:
    ConstrainedValue() = default;
    ConstrainedValue(std::set<T> domain, T current)
        : domain(std::move(domain))
        , currentValue(current)
    {}
    ConstrainedValue(const ConstrainedValue&) = default;
    // Takes the set over; the source keeps an empty, usable set and its current value.
    ConstrainedValue(ConstrainedValue&& other) noexcept
        : domain(std::move(other.domain))
        , currentValue(other.currentValue)
    {
        other.domain.clear();
    }
    ConstrainedValue& operator=(const ConstrainedValue& other)
    {
        if (this != &other) {
            domain.clear();
            domain = other.domain;
            currentValue = other.currentValue;
        }
        return *this;
    }
    ConstrainedValue& operator=(ConstrainedValue&& other) noexcept
    {
        if (this != &other) {
            domain.clear();
            domain.swap(other.domain);
            currentValue = other.currentValue;
        }
        return *this;
    }
    ~ConstrainedValue() = default;

    bool allows(const T& value) const { return domain.contains(value); }
    // Takes the value only when the domain allows it.
    bool set(const T& value)
    {
        if (!allows(value))
            return false;
        currentValue = value;
        return true;
    }

    std::set<T> domain;
    T currentValue{};
};

using ConstrainedUnit = ConstrainedValue<units::UnitType>;

} // namespace dud::core
