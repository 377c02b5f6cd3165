#include <sdk/errorcategories.h>
#include <sdk/familybindingsteps.h>
#include <sdk/ivnadevice.h>
#include <sdk/replyparser.h>
#include <sdk/streamer.h>

#include <iostream>

namespace sdk {

asio::awaitable<std::error_code> cleanStreams(IVnaDevice* device, IVnaIO* io)
{
    StreamCleaner cleaner(device->createReplyParser());
    co_return co_await cleaner.clean(io, device->requestBuilder());
}

asio::awaitable<std::vector<std::error_code>> finishFileMemoryBinding(IVnaDevice* device, IVnaIO* io,
                                                                      std::error_code configurationError)
{
    std::vector<std::error_code> errors;
    if (configurationError) {
        std::cerr << "Failed to read power module config: " << configurationError.message() << std::endl;
        errors.emplace_back(1, get_vna_memory_category());
    }
    if (const auto error = co_await device->calibrateVco(io))
        co_return std::vector<std::error_code>{error};
    device->updateAvailableCorrections();
    co_return errors;
}

} // namespace sdk
