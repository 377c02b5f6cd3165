// One exchange over an analyzer's streams: the Streamer's write and read together, folded to one code.
#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <system_error>

namespace sdk {

class Streamer;

asio::awaitable<std::error_code> runStreamExchange(Streamer* streamer, std::uint64_t expected);

} // namespace sdk
