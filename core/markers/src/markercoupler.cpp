/*
 * Copies marker changes from publishing collections to subscribing ones: number, positions, active
 * row, discrete mode and reference. Enabling first brings the subscribers in line with one source,
 * then connects to the publishers' signals. Each signal goes through forEachSubscriber, which
 * skips the publisher itself and collections that no longer live. One shared flag is up during any
 * copying, so a collection that is both publisher and subscriber does not send the change back.
 */
#include <dud/core/markers/markercollection.h>
#include <dud/core/markers/markercoupler.h>

#include <algorithm>

namespace dud::core {

namespace {

// Copies marker `row` of the source onto the same row of the target: by value on axes of the
// same kind, by relative place otherwise (a frequency and a time-domain trace).
class PositionRule
{
public:
    // The kinds are compared once, so a rule is made for each change and not kept: an axis can
    // switch between frequency and time.
    PositionRule(const MarkerCollection& source, const MarkerCollection& target)
        : m_sameKind(source.abscissaUnitType() == target.abscissaUnitType())
    {}

    void copy(const MarkerCollection& source, MarkerCollection& target, int row) const
    {
        // Also drops row -1 and rows that one side does not have.
        if (row < 0 || row >= source.size() || row >= target.size())
            return;
        const MarkerView* from = source[row];
        MarkerView* to = target[row];
        // By relative place, a marker a quarter of the way along 1 to 5 GHz, at 2 GHz, goes to 2
        // ns on an axis from 0 to 8 ns.
        if (m_sameKind)
            to->setAbsoluteAbscissaValue(from->absoluteAbscissaValue());
        else
            to->setRelativePosition(from->relativePosition());
    }

private:
    bool m_sameKind;
};

// The collections hold different marker objects, so the reference is carried over by its row.
void applyReference(const MarkerCollection& publisher, MarkerCollection& subscriber)
{
    MarkerView* reference = publisher.referenceMarker();
    if (!reference) {
        subscriber.setReferenceMarker(nullptr);
        return;
    }
    const int row = publisher.indexOf(reference);
    // A subscriber without that row keeps its reference.
    if (row >= 0 && row < subscriber.size())
        subscriber.setReferenceMarker(subscriber[row]);
}

// Lowers the flag on every way out of the scope. It does not restore an earlier state, so it may
// be taken only while the flag is down; both users check that first.
class Guard
{
public:
    explicit Guard(bool& flag) : m_flag(flag) { m_flag = true; }
    ~Guard() { m_flag = false; }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    bool& m_flag;
};

} // namespace

MarkerCoupler::MarkerCoupler() = default;
MarkerCoupler::~MarkerCoupler() = default;

void MarkerCoupler::addPublisher(utils::Association<const MarkerCollection> publisher)
{
    if (!publisher)
        return;
    m_publishers.push_back(publisher);
    if (m_enabled)
        setupPublisher(publisher.get());
}

void MarkerCoupler::removePublisher(utils::Association<const MarkerCollection> publisher)
{
    if (publisher)
        teardownPublisher(publisher.get());
    std::erase(m_publishers, publisher);
}

void MarkerCoupler::addSubscriber(utils::Association<MarkerCollection> subscriber)
{
    if (!subscriber)
        return;
    if (m_enabled) {
        // A collection can be publisher and subscriber at once, so the newcomer must not be chosen
        // as its own source.
        const auto source = std::find_if(m_publishers.begin(), m_publishers.end(), [&](const auto& p) {
            return p.isAlive() && p.get() != subscriber.get();
        });
        if (source != m_publishers.end())
            synchronizeWithSource(subscriber.get(), source->get());
    }
    m_subscribers.push_back(subscriber);
}

void MarkerCoupler::removeSubscriber(utils::Association<MarkerCollection> subscriber)
{
    std::erase(m_subscribers, subscriber);
}

// The source must be a known publisher, otherwise nothing happens. Subscribers are brought in line
// before the flag is set.
void MarkerCoupler::enableWithSynchronizationOn(utils::Association<const MarkerCollection> source)
{
    if (!source || std::find(m_publishers.begin(), m_publishers.end(), source) == m_publishers.end())
        return;
    for (const auto& subscriber : m_subscribers) {
        if (subscriber.isAlive() && subscriber.get() != source.get())
            synchronizeWithSource(subscriber.get(), source.get());
    }
    for (const auto& publisher : m_publishers) {
        if (publisher.isAlive())
            setupPublisher(publisher.get());
    }
    m_enabled = true;
}

void MarkerCoupler::disable()
{
    for (const auto& publisher : m_publishers) {
        if (publisher.isAlive())
            teardownPublisher(publisher.get());
    }
    m_enabled = false;
}

void MarkerCoupler::synchronizeWithSource(MarkerCollection* subscriber, const MarkerCollection* source)
{
    if (m_synchronizing)
        return;
    Guard guard(m_synchronizing);
    const int n = source->size();
    // The count comes first, since the later steps need the rows to exist, and adding markers
    // activates the last one, which activateAt then corrects. Discrete mode precedes the positions
    // so that they snap on arrival.
    subscriber->setMarkersCount(n);
    subscriber->setDiscrete(source->isDiscrete());
    subscriber->activateAt(source->activeMarkerIndex());
    // A source without a reference leaves the subscriber's own in place here, whereas a later
    // change to no reference clears it.
    if (source->referenceMarker())
        applyReference(*source, *subscriber);
    const PositionRule rule(*source, *subscriber);
    for (int i = 0; i < n; ++i)
        rule.copy(*source, *subscriber, i);
}

template <class Change>
void MarkerCoupler::forEachSubscriber(const MarkerCollection* publisher, Change&& change)
{
    // A subscriber's own signals arrive here while it is being changed and end at this test, which
    // stops the echo.
    if (!m_enabled || m_synchronizing)
        return;
    Guard guard(m_synchronizing);
    // A copy: a change may add or remove subscribers through the collections' owners.
    const auto subscribers = m_subscribers;
    for (const auto& subscriber : subscribers) {
        if (subscriber.isAlive() && subscriber.get() != publisher)
            change(*subscriber.get());
    }
}

void MarkerCoupler::setupPublisher(const MarkerCollection* p)
{
    connect(p, &QAbstractItemModel::rowsInserted, this, [this, p](const QModelIndex&, int first, int last) {
        forEachSubscriber(p, [&](MarkerCollection& s) {
            // The subscriber may have had a different number of markers, so it is given the
            // publisher's count before the inserted rows are placed.
            s.setMarkersCount(p->size());
            const PositionRule rule(*p, s);
            for (int row = first; row <= last; ++row)
                rule.copy(*p, s, row);
        });
    });
    connect(p, &QAbstractItemModel::rowsRemoved, this, [this, p](const QModelIndex&, int first, int last) {
        forEachSubscriber(p, [&](MarkerCollection& s) {
            // From the last row down, so that a removal does not shift the rows still to go: for
            // rows 1 to 3 the order is 3, 2, 1.
            for (int row = last; row >= first; --row)
                s.removeMarkerAt(row);
        });
    });
    connect(p, &MarkerCollection::activeMarkerChanged, this, [this, p] {
        // An index of -1 passes through and deactivates the subscriber's rows too.
        forEachSubscriber(p, [&](MarkerCollection& s) { s.activateAt(p->activeMarkerIndex()); });
    });
    connect(p, &MarkerCollection::discreteChanged, this, [this, p] {
        forEachSubscriber(p, [&](MarkerCollection& s) { s.setDiscrete(p->isDiscrete()); });
    });
    connect(p, &MarkerCollection::referenceMarkerChanged, this,
            [this, p] { forEachSubscriber(p, [&](MarkerCollection& s) { applyReference(*p, s); }); });
    connect(p, &MarkerCollection::markerChangePosition, this, [this, p](int row) {
        forEachSubscriber(p, [&](MarkerCollection& s) { PositionRule(*p, s).copy(*p, s, row); });
    });
}

void MarkerCoupler::teardownPublisher(const MarkerCollection* publisher)
{
    // The handlers were connected with this object as context, so this one call removes them all.
    disconnect(publisher, nullptr, this, nullptr);
}

} // namespace dud::core
