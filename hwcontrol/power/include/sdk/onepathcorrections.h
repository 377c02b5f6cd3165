// The per-stimulus factory corrections of a one-path two-port analyzer (only port 1 sends): per point the
// receiver correction as port 1's scale, the receiver terms of ports 1 and 2 as their factors, and one terms
// correction (kind 6, ports 0 and 1) whose er and ed carry port 1's factor and et port 2's, over the scale.
// Only port 1 has a scale: port 2's scale and the sensitivities of both ports stay 0.
#pragma once

#include <sdk/ipowermodule.h>

namespace sdk {

// `apply` off: port 1's scale and both factors 1, the terms as the module gives them.
PowerModuleCorrections onePathCorrections(const IPowerModule& module, const IStimulus& stimulus, bool apply);

} // namespace sdk
