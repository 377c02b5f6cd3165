/*
 * Sends the request that switches the instrument's VCO mode on or off for one table; a short write
 * counts as an error, and success means only that all bytes were transferred, as no reply is read.
 */
#include <sdk/errorcategories.h>
#include <sdk/ivnaio.h>
#include <sdk/streamrequestbuilder.h>
#include <sdk/vcomoderequest.h>

#include <vector>

namespace sdk {

asio::awaitable<std::error_code> writeVcoModeRequest(IVnaIO* io, IStreamRequestBuilder* builder, bool enable,
                                                     std::uint8_t table)
{
    if (!builder)
        co_return makeGeneralErrorCode(4);
    const RequestSpan request = builder->calibrationModeRequest(enable ? 1 : 0, table);
    // This copy lives in the coroutine frame, so the bytes stay valid while the write is
    // suspended.
    const std::vector<std::uint8_t> bytes(request.begin(), request.end());
    const auto result = co_await io->write(bytes);
    if (result.error)
        co_return result.error;
    if (result.transferred != bytes.size())
        co_return makeIoErrorCode(1);
    co_return std::error_code{};
}

} // namespace sdk
