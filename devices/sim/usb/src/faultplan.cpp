/*
 * Keeps a mutex-guarded list of fault rules and tells a caller which one, if any, strikes the
 * present transfer.
 */
#include <dud/devices/simusb/faultplan.h>

namespace dud::devices::simusb {

void FaultPlan::add(FaultRule rule)
{
    std::lock_guard lock(m_mutex);
    m_entries.push_back({std::move(rule)});
}

void FaultPlan::clear()
{
    std::lock_guard lock(m_mutex);
    m_entries.clear();
}

// A negative code or direction in a rule matches any value. The earliest added rule that fires is
// returned, but the loop runs on: later matching rules still count the call, and a Once rule is
// spent even if another one won.
std::optional<FaultRule> FaultPlan::match(FaultRule::Target target, int code, int direction)
{
    std::lock_guard lock(m_mutex);
    std::optional<FaultRule> fired;
    for (Entry& entry : m_entries) {
        const FaultRule& rule = entry.rule;
        if (rule.target != target || entry.spent)
            continue;
        if (rule.code >= 0 && rule.code != code)
            continue;
        if (rule.direction >= 0 && rule.direction != direction)
            continue;
        ++entry.seen;
        bool fires = false;
        switch (rule.when) {
        case FaultRule::When::Once:
            fires = true;
            entry.spent = true;
            break;
        case FaultRule::When::Nth:
            // With n = 3 two matches pass, the third fires and spends the rule.
            fires = entry.seen == rule.n;
            entry.spent = fires;
            break;
        case FaultRule::When::Every:
            fires = true;
            break;
        }
        if (fires && !fired)
            fired = rule;
    }
    return fired;
}

} // namespace dud::devices::simusb
