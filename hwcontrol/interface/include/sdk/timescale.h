// One time scale for every fixed wait of the SDK (keep-alive period, pauses, time-outs handed to the USB
// layer). 1 in the program; tests and the simulation bench set it lower.
#pragma once

#include <chrono>
#include <cstdint>

namespace sdk {

double timeScale();
void setTimeScale(double scale);

// A fixed wait of `ms` milliseconds on the current scale (never negative).
std::chrono::milliseconds scaledWait(std::int64_t ms);
// A USB time-out of `ms` milliseconds on the current scale; at least 1 ms, since 0 means none.
std::uint32_t scaledTimeout(std::uint32_t ms);

} // namespace sdk
