/*
 * Counts what a channel holds (ports, points, traces, markers, diagrams, fixture values) and
 * merges in changes that were admitted but not made yet. reserve() records such a change in one
 * process-wide list and returns a hold. While that hold lives, loadOf(), and through it loadsOf()
 * and loadsWith(), folds the change into the channel's load. The mutex guards the list only, not
 * the channels being read.
 */
#include <dud/core/channelset/sweepbudget.h>

#include <dud/core/channels/stimuluskeeper.h>
#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcollection.h>
#include <dud/core/markers/markercollection.h>
#include <dud/core/ratio/embeddeembedmanager.h>
#include <dud/core/ratio/ratiomeasurement.h>
#include <dud/core/traceviews/diagram.h>
#include <dud/core/traceviews/diagramcontroller.h>
#include <dud/core/traceviews/memorytracecontroller.h>
#include <dud/core/traceviews/tracecollection.h>
#include <dud/core/traceviews/traceview.h>
#include <netcalc/network/iabscissa.h>

#include <list>
#include <mutex>

namespace dud::core::sweep_budget {

namespace {

struct Reservation
{
    // Serves as identity only: it is compared with the channel asked about and never dereferenced.
    const Channel* channel;
    ChannelLoad after;
};

// The changes admitted and not made yet, of every channel.
struct Reservations
{
    std::mutex mutex;
    // Each hold keeps an iterator to its entry, so the container must keep iterators valid while
    // other entries come and go; a vector would not.
    std::list<Reservation> list;
};

Reservations& reservations()
{
    // Never deleted, so a hold released during static destruction still finds the mutex and the
    // list.
    static Reservations* const all = new Reservations;
    return *all;
}

ChannelLoad withReserved(const Channel& channel, ChannelLoad load)
{
    Reservations& all = reservations();
    const std::lock_guard lock(all.mutex);
    // One channel can have several entries at once; each is folded in, in the order of
    // reservation.
    for (const Reservation& reservation : all.list)
        if (reservation.channel == &channel)
            load = largest(load, reservation.after);
    return load;
}

ChannelLoad currentLoadOf(const Channel& channel)
{
    ChannelLoad load;
    if (const RatioMeasurement* measurement = channel.ratioMeasurement()) {
        load.ports = measurement->portsCount();
        // Either manager may be null. Both add to one sum: 100 held values and 50 give 150.
        for (const EmbedDeembedManager* fixtures :
             {measurement->deembeddingManager(), measurement->embeddingManager()})
            if (fixtures)
                load.fixtureValues += fixtures->heldValues();
    }
    if (const StimulusKeeper* keeper = channel.stimulusKeeper())
        if (const auto& abscissa = keeper->abscissa())
            load.points = abscissa->size();
    if (const TraceCollection* traces = channel.traces()) {
        load.traces = traces->size();
        for (int i = 0; i < traces->size(); ++i)
            if (const TraceView* view = (*traces)[i]) {
                if (const MarkerCollection* markers = view->markers())
                    load.markers += markers->size();
                // Memory traces count as traces: two traces, one of them with three memory traces,
                // give 5.
                if (const MemoryTraceController* memory = view->memoryTraceController())
                    if (const MemoryTraceCollection* memories = memory->traces())
                        load.traces += memories->size();
            }
    }
    if (const DiagramController* diagrams = channel.diagramController())
        if (const DiagramCollection* collection = diagrams->diagrams())
            load.diagrams = collection->size();
    return load;
}

} // namespace

std::shared_ptr<const void> reserve(const Channel& channel, const ChannelLoad& after)
{
    Reservations& all = reservations();
    std::list<Reservation>::iterator entry;
    {
        const std::lock_guard lock(all.mutex);
        entry = all.list.insert(all.list.end(), Reservation{&channel, after});
    }
    // The hold owns nothing of its own: its going takes the entry out.
    return std::shared_ptr<const void>(&*entry, [entry](const void*) {
        Reservations& all = reservations();
        const std::lock_guard lock(all.mutex);
        all.list.erase(entry);
    });
}

ChannelLoad loadOf(const Channel& channel)
{
    return withReserved(channel, currentLoadOf(channel));
}

std::vector<ChannelLoad> loadsOf(const ChannelCollection& channels)
{
    std::vector<ChannelLoad> loads;
    loads.reserve(static_cast<std::size_t>(channels.size()));
    for (const Channel* channel : channels)
        if (channel)
            loads.push_back(loadOf(*channel));
    return loads;
}

std::vector<ChannelLoad> loadsWith(const ChannelCollection& channels, const Channel* changed,
                                   const std::function<void(ChannelLoad&)>& change)
{
    std::vector<ChannelLoad> loads;
    loads.reserve(static_cast<std::size_t>(channels.size()));
    for (const Channel* channel : channels) {
        // Null channels are skipped, so an index into the result can differ from the channel's
        // index in the collection.
        if (!channel)
            continue;
        loads.push_back(loadOf(*channel));
        // The change acts on a load that already includes reservations. It is not called when the
        // changed channel is null or not in the collection.
        if (channel == changed)
            change(loads.back());
    }
    return loads;
}

} // namespace dud::core::sweep_budget
