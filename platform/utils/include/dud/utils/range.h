// A pair of bounds. No order is enforced: callers that pass start and stop sort themselves.
#pragma once

namespace dud::utils {

template <class T>
struct Range
{
    T min{};
    T max{};

    friend constexpr bool operator==(const Range&, const Range&) = default;
};

} // namespace dud::utils
