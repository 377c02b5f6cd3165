// One exchange over an analyzer's streams: the Streamer's write and read together, folded to one code.
#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <system_error>

namespace sdk {

class Streamer;

asio::awaitable<std::error_code> runStreamExchange(Streamer* streamer, std::uint64_t expected);

// The one code of an exchange: a cancellation on either side is the vna category's cancellation;
// otherwise the write's failure before the read's.
std::error_code foldExchangeResult(const std::error_code& writeError, const std::error_code& readError);

} // namespace sdk
