// Which port states each switch code of a calibration module sets, and the choice of the code that puts
// the ports into wanted states among the codes a model implements.
#pragma once

#include <sdk/acmportstate.h>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace sdk::acm {

using PortStateMap = std::map<std::uint8_t, AcmPortState>;

// The code applied before the first switch: it defines no state.
inline constexpr std::uint32_t kNoSwitchCode = 26;
// The code of the check position, sent whether or not a model lists it.
inline constexpr std::uint32_t kCheckSwitchCode = 25;

// The state code `code` gives port `port` (ports 0 to 3); none where the code leaves the port undefined.
std::optional<AcmPortState> portStateOfCode(std::uint8_t port, std::uint32_t code);
// The ports 0 to portCount - 1 that the code defines, with their states.
PortStateMap portStatesOfCode(std::uint32_t code, std::uint8_t portCount);
// Codes 0 to 26, ascending, that set every port of the (partial) target to its state.
std::vector<std::uint32_t> codesMatching(const PortStateMap& target);
// The smallest supported code that sets the target.
std::optional<std::uint32_t> firstSupportedCode(const std::vector<std::uint32_t>& supported,
                                                const PortStateMap& target);
// The smallest supported code whose port states are exactly the (complete) target.
std::optional<std::uint32_t> exactSupportedCode(const std::vector<std::uint32_t>& supported,
                                                const PortStateMap& target, std::uint8_t portCount);
// The code for putting one port into a state: the other ports keep the states of the current code where a
// supported code allows it, otherwise they may change.
std::optional<std::uint32_t> codeForState(const std::vector<std::uint32_t>& supported,
                                          std::uint32_t currentCode, std::uint8_t portCount,
                                          std::uint8_t port, AcmPortState state);
// The complete port-state maps the supported codes give, in ascending code order, each once.
std::vector<PortStateMap> supportedCombinations(const std::vector<std::uint32_t>& supported,
                                                std::uint8_t portCount);
// A complete map that puts `port` into `state` with a supported code; the other ports' candidate states are
// tried in the order the state calls for.
std::optional<PortStateMap> combinationForState(const std::vector<std::uint32_t>& supported,
                                                std::uint8_t portCount, AcmPortState state,
                                                std::uint8_t port);

} // namespace sdk::acm
