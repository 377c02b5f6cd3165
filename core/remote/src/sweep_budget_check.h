// The check of the commands that make the channels' sweeps larger (points, traces, channels, a new
// analyzer): -222 before anything changes when the channels would then take more than the sweep
// budget together. Making a set-up smaller is never refused.
#pragma once

#include <dud/automation/automation_error.h>
#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcollection.h>
#include <dud/core/channelset/sweepbudget.h>
#include <dud/utils/memoryroom.h>

#include <functional>
#include <string>
#include <vector>

namespace dud::core {

// Why: the memory the sweeps would take and the most they may, as the window's notice says it.
inline std::string sweepBudgetRefusal(const std::vector<ChannelLoad>& loads)
{
    const auto mib = [](qint64 bytes) { return std::to_string((bytes + (qint64(1) << 20) - 1) >> 20); };
    return "the sweeps of all channels would take " + mib(sweep_budget::bytes(loads)) + " MiB together, more than the " +
           mib(sweep_budget::maxBytes) + " MiB they may take; fewer channels, traces or points need less";
}

inline void refuseBeyondSweepBudget(const std::vector<ChannelLoad>& loads)
{
    if (!sweep_budget::fits(loads))
        throw automation::AutomationError(-222, sweepBudgetRefusal(loads));
}

// A set-up inside the budget is dropped as well (-225) when the memory it takes more than the set-up
// `now` is not there now beside what the window and the remote clients keep for themselves.
inline void refuseBeyondRoom(const std::vector<ChannelLoad>& now, const std::vector<ChannelLoad>& after)
{
    const qint64 more = sweep_budget::bytes(after) - sweep_budget::bytes(now);
    if (more > 0 && !utils::roomFor(more))
        throw automation::AutomationError(-225, "the larger set-up needs memory the program has not got now");
}

// The channels as they are, with `change` applied to the load of `changed`. A change inside the
// budget is dropped as well (-225) when the memory it takes more is not there now beside what the
// window and the remote clients keep for themselves.
inline void refuseBeyondSweepBudget(const ChannelCollection& channels, const Channel* changed,
                                    const std::function<void(ChannelLoad&)>& change)
{
    const std::vector<ChannelLoad> after = sweep_budget::loadsWith(channels, changed, change);
    refuseBeyondSweepBudget(after);
    refuseBeyondRoom(sweep_budget::loadsOf(channels), after);
}

} // namespace dud::core
