// What the file managers take of a channel: its measurement (measured data, its lock, the
// supported parameters and, through its stimulus keeper, the channel's current stimulus) and its
// trace controller, plus the channel's own hand-over of recalled Touchstone data. Filled from a
// channel for each save or recall; the managers never keep it.
#pragma once

#include <netcalc/network/inetworkdata.h>
#include <netcalc/touchstone/touchstoneenums.h>

#include <QString>

#include <functional>
#include <optional>

namespace dud::core {

class Channel;
class Measurement;
class TraceController;

struct ChannelFileParts
{
    // The channel's error text when it could not take the data; nullopt when it did.
    using RecallData = std::function<std::optional<QString>(const INetworkData& data,
                                                            touchstone::DataRecallDestination destination,
                                                            touchstone::DataRecallStrategy strategy)>;

    // The parts of `channel`; all empty for none.
    static ChannelFileParts of(Channel* channel);

    Measurement* measurement = nullptr;
    TraceController* traces = nullptr;
    // Puts recalled file data into the channel's memory traces or a static trace.
    RecallData recallData;
};

} // namespace dud::core
