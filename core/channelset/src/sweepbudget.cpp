#include <dud/core/channelset/sweepbudget.h>

#include <dud/core/channels/stimuluskeeper.h>
#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcollection.h>
#include <dud/core/markers/markercollection.h>
#include <dud/core/ratio/ratiomeasurement.h>
#include <dud/core/traceviews/diagram.h>
#include <dud/core/traceviews/diagramcontroller.h>
#include <dud/core/traceviews/memorytracecontroller.h>
#include <dud/core/traceviews/tracecollection.h>
#include <dud/core/traceviews/traceview.h>
#include <netcalc/network/iabscissa.h>

namespace dud::core::sweep_budget {

ChannelLoad loadOf(const Channel& channel)
{
    ChannelLoad load;
    if (const RatioMeasurement* measurement = channel.ratioMeasurement())
        load.ports = measurement->portsCount();
    if (const StimulusKeeper* keeper = channel.stimulusKeeper())
        if (const auto& abscissa = keeper->abscissa())
            load.points = abscissa->size();
    if (const TraceCollection* traces = channel.traces()) {
        load.traces = traces->size();
        for (int i = 0; i < traces->size(); ++i)
            if (const TraceView* view = (*traces)[i]) {
                if (const MarkerCollection* markers = view->markers())
                    load.markers += markers->size();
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
        if (!channel)
            continue;
        loads.push_back(loadOf(*channel));
        if (channel == changed)
            change(loads.back());
    }
    return loads;
}

} // namespace dud::core::sweep_budget
