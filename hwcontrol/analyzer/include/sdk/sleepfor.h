// A wait on a steady timer as a coroutine step.
#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <system_error>

namespace sdk {

// Waits `ms` milliseconds (at once for 0 or less); the timer's error (cancellation) or empty.
asio::awaitable<std::error_code> sleepFor(std::int64_t ms);

} // namespace sdk
