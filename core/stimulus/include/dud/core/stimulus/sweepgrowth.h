// A change asked for by a user or a remote client that makes a channel's sweeps take more memory,
// and the check it passes before anything changes. The channel set installs the check: it weighs
// the change against the memory budget of all channels' sweeps together and, when it refuses, has
// already said why.
#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace dud::core {

struct SweepGrowth
{
    // The points the channel's sweep would then have; none: the points stay.
    std::optional<qint64> points;
    // Traces and memory traces added, diagrams added, markers added.
    qint64 traces = 0;
    qint64 diagrams = 0;
    qint64 markers = 0;
    // Values of fixture networks added (points times ports squared of each).
    qint64 fixtureValues = 0;
};

// What a check answers: whether the change may be made and, when it may, what keeps its cost
// weighed until it has been made. A change made later (queued behind a sweep) keeps the hold with
// the work that makes it, so that whatever is weighed meanwhile counts it; the hold goes with that
// work, made or dropped.
class SweepAdmission
{
public:
    SweepAdmission(bool admitted = true) : m_admitted(admitted) {}
    explicit SweepAdmission(std::shared_ptr<const void> hold) : m_hold(std::move(hold)) {}
    // Refused: the set-up would take `bytes` together, more than the `limit` it may take.
    static SweepAdmission refused(qint64 bytes, qint64 limit)
    {
        SweepAdmission admission(false);
        admission.m_bytes = bytes;
        admission.m_limit = limit;
        return admission;
    }

    explicit operator bool() const { return m_admitted; }
    const std::shared_ptr<const void>& hold() const { return m_hold; }
    // What a refused change would have made the set-up take, and the most it may take (0 when
    // not told).
    qint64 refusedBytes() const { return m_bytes; }
    qint64 limitBytes() const { return m_limit; }

private:
    bool m_admitted = true;
    qint64 m_bytes = 0;
    qint64 m_limit = 0;
    std::shared_ptr<const void> m_hold;
};

// Empty: every change may be made.
using SweepGrowthCheck = std::function<SweepAdmission(const SweepGrowth&)>;

inline SweepAdmission admitsGrowth(const SweepGrowthCheck& check, const SweepGrowth& growth)
{
    return check ? check(growth) : SweepAdmission();
}

} // namespace dud::core
