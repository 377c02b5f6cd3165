/*
 * Breaks a channel into the parts the file managers use; a null channel gives empty parts.
 */
#include <dud/core/files/channelfileparts.h>

#include <dud/core/channelset/channel.h>

namespace dud::core {

ChannelFileParts ChannelFileParts::of(Channel* channel)
{
    if (channel == nullptr)
        return {};
    // The lambda holds the bare pointer, so it must not outlive the channel.
    return {channel->measurement(), channel->traceController(),
            [channel](const INetworkData& data, touchstone::DataRecallDestination destination,
                      touchstone::DataRecallStrategy strategy) {
                return channel->recallData(data, destination, strategy);
            }};
}

} // namespace dud::core
