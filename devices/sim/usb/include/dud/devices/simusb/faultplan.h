// Faults an emulated USB function injects on purpose: what they hit, when, and what they do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace dud::devices::simusb {

struct FaultRule
{
    enum class Target
    {
        Control,
        BulkOut,
        BulkIn,
        RequestRecord,
        DataRecord // a data record the instrument is about to send (Garble: `data` at offset `bytes`)
    };
    enum class When
    {
        Once,
        Nth,
        Every
    };
    enum class Action
    {
        TimeOut,  // the transfer times out (after `bytes` bytes moved)
        Stall,    // the endpoint stalls
        Overflow, // the device sends more than asked
        Error,    // a non-specific transfer error
        Short,    // only `bytes` bytes move (a control reply or a bulk read cut inside a record)
        Garble,   // `data` replaces the answer (a control reply's first bytes, a marker echo's value, stray
                  // bytes)
        Drop,     // a request record gets no answer
        Mute,     // the transfer never answers (until its time-out or cancellation)
        Lose,     // the transfer's completion never comes, neither at its time-out nor when it is
                  // cancelled (a bus whose event handling has stopped); only the device leaving the bus
                  // ends it, as a device gone
        Unplug,   // the device leaves the bus at that moment
        Hang,     // DataRecord: the record is not sent and the instrument answers nothing from then on (every
                  // transfer in flight or to come waits for its time-out or its cancellation), as a hung one
    };

    Target target = Target::Control;
    // Control: the request code (-1 any); RequestRecord: the record code (-1 any).
    int code = -1;
    // Control: 0 in, 1 out, -1 either.
    int direction = -1;
    When when = When::Once;
    int n = 1;
    Action action = Action::TimeOut;
    std::size_t bytes = 0;
    std::vector<std::uint8_t> data = {};
    // Unplug: the services hear of the removal before the transfers in flight end.
    bool servicesFirst = false;
};

class FaultPlan
{
public:
    void add(FaultRule rule);
    void clear();
    // The rule that fires for this event, if any (counts the event for every matching rule).
    std::optional<FaultRule> match(FaultRule::Target target, int code = -1, int direction = -1);

private:
    struct Entry
    {
        FaultRule rule;
        int seen = 0;
        bool spent = false;
    };
    std::mutex m_mutex;
    std::vector<Entry> m_entries;
};

} // namespace dud::devices::simusb
