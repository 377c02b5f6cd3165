#include <sdk/acmswitchselection.h>

#include <algorithm>
#include <array>

namespace sdk::acm {

namespace {

constexpr std::int8_t kNone = -1;

// Per code, the states of ports 0 to 3 (-1: left undefined).
constexpr std::array<std::array<std::int8_t, 4>, 26> kCodeStates{{
    {0, 0, 0, 0},         {1, 1, 1, 1},         {2, 2, 2, 2},         {3, 3, 3, 3},
    {4, 4, 4, 4},         {2, 0, 0, 0},         {0, 2, 0, 0},         {3, 0, 0, 0},
    {0, 3, 0, 0},         {0, 0, 3, 0},         {0, 0, 0, 3},         {2, 3, 3, 3},
    {3, 2, 3, 3},         {1, 3, kNone, kNone}, {3, 1, kNone, kNone}, {3, 4, kNone, kNone},
    {4, 3, kNone, kNone}, {4, 1, kNone, kNone}, {1, 4, kNone, kNone}, {5, 5, kNone, kNone},
    {5, kNone, 5, kNone}, {5, kNone, kNone, 5}, {kNone, 5, 5, kNone}, {kNone, 5, kNone, 5},
    {kNone, kNone, 5, 5}, {6, 6, 6, 6},
}};

std::vector<std::uint32_t> sortedCopy(const std::vector<std::uint32_t>& codes)
{
    std::vector<std::uint32_t> sorted = codes;
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

} // namespace

std::optional<AcmPortState> portStateOfCode(std::uint8_t port, std::uint32_t code)
{
    if (code >= kCodeStates.size() || port >= 4)
        return std::nullopt;
    const std::int8_t state = kCodeStates[code][port];
    if (state == kNone)
        return std::nullopt;
    return static_cast<AcmPortState>(state);
}

PortStateMap portStatesOfCode(std::uint32_t code, std::uint8_t portCount)
{
    PortStateMap states;
    for (std::uint8_t port = 0; port < portCount; ++port) {
        if (const auto state = portStateOfCode(port, code))
            states.emplace(port, *state);
    }
    return states;
}

std::vector<std::uint32_t> codesMatching(const PortStateMap& target)
{
    std::vector<std::uint32_t> codes;
    for (std::uint32_t code = 0; code <= kNoSwitchCode; ++code) {
        const bool matches = std::all_of(target.begin(), target.end(), [code](const auto& entry) {
            return portStateOfCode(entry.first, code) == entry.second;
        });
        if (matches)
            codes.push_back(code);
    }
    return codes;
}

std::optional<std::uint32_t> firstSupportedCode(const std::vector<std::uint32_t>& supported,
                                                const PortStateMap& target)
{
    const std::vector<std::uint32_t> sorted = sortedCopy(supported);
    const std::vector<std::uint32_t> matching = codesMatching(target);
    std::vector<std::uint32_t> both;
    std::set_intersection(sorted.begin(), sorted.end(), matching.begin(), matching.end(),
                          std::back_inserter(both));
    if (both.empty())
        return std::nullopt;
    return both.front();
}

std::optional<std::uint32_t> exactSupportedCode(const std::vector<std::uint32_t>& supported,
                                                const PortStateMap& target, std::uint8_t portCount)
{
    for (const std::uint32_t code : sortedCopy(supported)) {
        if (portStatesOfCode(code, portCount) == target)
            return code;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> codeForState(const std::vector<std::uint32_t>& supported,
                                          std::uint32_t currentCode, std::uint8_t portCount,
                                          std::uint8_t port, AcmPortState state)
{
    PortStateMap target = portStatesOfCode(currentCode, portCount);
    target[port] = state;
    if (const auto code = firstSupportedCode(supported, target))
        return code;
    return firstSupportedCode(supported, PortStateMap{{port, state}});
}

std::vector<PortStateMap> supportedCombinations(const std::vector<std::uint32_t>& supported,
                                                std::uint8_t portCount)
{
    std::vector<PortStateMap> combinations;
    for (const std::uint32_t code : sortedCopy(supported)) {
        PortStateMap states = portStatesOfCode(code, portCount);
        if (states.size() != portCount)
            continue;
        if (std::find(combinations.begin(), combinations.end(), states) == combinations.end())
            combinations.push_back(std::move(states));
    }
    return combinations;
}

std::optional<PortStateMap> combinationForState(const std::vector<std::uint32_t>& supported,
                                                std::uint8_t portCount, AcmPortState state, std::uint8_t port)
{
    if (portCount == 0 || port >= portCount)
        return std::nullopt;
    using S = AcmPortState;
    std::vector<S> candidates;
    switch (state) {
    case S::Reflection0:
    case S::Reflection1:
        candidates = {state};
        break;
    case S::Reflection2:
        candidates = {S::Reflection2, S::Reflection0, S::Reflection3};
        break;
    case S::Reflection3:
    case S::Reflection4:
        candidates = {state, S::Reflection1, S::Reflection0};
        break;
    default:
        return std::nullopt;
    }
    for (const S other : candidates) {
        PortStateMap target;
        for (std::uint8_t p = 0; p < portCount; ++p)
            target[p] = p == port ? state : other;
        if (exactSupportedCode(supported, target, portCount))
            return target;
    }
    return std::nullopt;
}

} // namespace sdk::acm
