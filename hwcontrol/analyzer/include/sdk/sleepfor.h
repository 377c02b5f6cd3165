// A wait on a steady timer as a coroutine step.
#pragma once

// The standard library's configuration comes before asio's: asio picks its allocation
// functions (aligned_alloc and free, or operator new and delete) from it, and every file must
// pick the same, as memory that one allocates another frees.
#include <cstdint>
#include <system_error>

#include <asio/awaitable.hpp>

namespace sdk {

// Waits `ms` milliseconds (at once for 0 or less); the timer's error (cancellation) or empty.
asio::awaitable<std::error_code> sleepFor(std::int64_t ms);

} // namespace sdk
