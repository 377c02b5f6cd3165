// What the file managers take of a channel: its measurement (measured data, its lock, the
// supported parameters and the abscissa of the stimulus) and its trace controller, plus the
// channel's own hand-over of recalled Touchstone data. A channel fills one of these for each
// save or recall; the managers never keep it.
#pragma once

#include <netcalc/network/inetworkdata.h>
#include <netcalc/touchstone/touchstoneenums.h>

#include <functional>

namespace dud::core {

class Measurement;
class TraceController;

struct ChannelFileParts
{
    using RecallData =
        std::function<void(const INetworkData& data, touchstone::DataRecallDestination destination,
                           touchstone::DataRecallStrategy strategy)>;

    Measurement* measurement = nullptr;
    TraceController* traces = nullptr;
    // Puts recalled file data into the channel's memory traces or a static trace.
    RecallData recallData;
};

} // namespace dud::core
