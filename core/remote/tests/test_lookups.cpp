// The shared lookups over a small object tree built on the project's collections: which error
// each missing link gives.
#include "fake_client.h"

#include <dud/core/remote/handler.h>
#include <dud/core/remote/lookups.h>
#include <dud/objkit/collections.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using dud::automation::AutomationError;

struct Trace
{
    int id = 0;
};
// Entries are shared pointers, so a collection can also hold a null entry, which counts towards
// its size.
template <class T>
using SharedCollection = dud::objkit::ValueCollection<std::shared_ptr<T>, dud::objkit::details::get_ptr<T>>;

struct TraceController
{
    SharedCollection<Trace>* list = nullptr;
    SharedCollection<Trace>* traces() const { return list; }
};
struct Stimulus
{
};
struct StimulusKeeper
{
    Stimulus* stimulus = nullptr;
    Stimulus* currentStimulus() const { return stimulus; }
};
struct Channel
{
    TraceController* controller = nullptr;
    StimulusKeeper* keeper = nullptr;
    TraceController* traceController() const { return controller; }
    StimulusKeeper* stimulusKeeper() const { return keeper; }
};
struct ChannelController
{
    SharedCollection<Channel>* list = nullptr;
    SharedCollection<Channel>* channels() const { return list; }
};
struct Plugin
{
    ChannelController* controller = nullptr;
    ChannelController* channelController() const { return controller; }
};

// Gives 0 when nothing is thrown, which differs from every code expected below.
int errorOf(auto&& f)
{
    try {
        f();
    } catch (const AutomationError& e) {
        return e.code();
    }
    return 0;
}

TEST(Lookups, ChannelAndTraceErrors)
{
    Plugin plugin;
    EXPECT_EQ(errorOf([&] { dud::core::channelFromSuffix(0, &plugin); }), 200);
    ChannelController controller;
    plugin.controller = &controller;
    // The controller exists now but its list is still null, which gives the same 200.
    EXPECT_EQ(errorOf([&] { dud::core::channelFromSuffix(0, &plugin); }), 200);
    SharedCollection<Channel> channels;
    channels.append(std::make_shared<Channel>());
    // Index 1 is within range but holds nothing, so it gives 200, while index 2 is the first
    // beyond the end and gives 201.
    channels.append(nullptr);
    controller.list = &channels;
    EXPECT_EQ(dud::core::channelFromSuffix(0, &plugin), channels[0]);
    EXPECT_EQ(errorOf([&] { dud::core::channelFromSuffix(1, &plugin); }), 200); // null entry
    EXPECT_EQ(errorOf([&] { dud::core::channelFromSuffix(2, &plugin); }), 201);
    // Indexes are one less than the suffix in the command, so suffix 0 arrives as -1 and must be
    // caught as out of range.
    EXPECT_EQ(errorOf([&] { dud::core::channelFromSuffix(-1, &plugin); }), 201); // SENSe0

    EXPECT_EQ(errorOf([&] { dud::core::traceFromSuffixes(0, 0, &plugin); }), 200);
    TraceController traceController;
    // Changes the channel held by the collection, so the next lookup already sees the link.
    channels[0]->controller = &traceController;
    EXPECT_EQ(errorOf([&] { dud::core::traceFromSuffixes(0, 0, &plugin); }), 200);
    SharedCollection<Trace> traces;
    traces.append(std::make_shared<Trace>());
    traceController.list = &traces;
    EXPECT_EQ(dud::core::traceFromSuffixes(0, 0, &plugin), traces[0]);
    EXPECT_EQ(errorOf([&] { dud::core::traceFromSuffixes(0, 1, &plugin); }), 202); // one past the last
    // The channel is resolved before the trace: index 5 gives the channel's error although trace 0
    // is valid elsewhere.
    EXPECT_EQ(errorOf([&] { dud::core::traceFromSuffixes(5, 0, &plugin); }), 201);

    EXPECT_EQ(errorOf([&] { dud::core::currentStimulusFromSuffix(0, &plugin); }), 200);
    StimulusKeeper keeper;
    channels[0]->keeper = &keeper;
    // The keeper is there but has no current stimulus, again 200.
    EXPECT_EQ(errorOf([&] { dud::core::currentStimulusFromSuffix(0, &plugin); }), 200);
    Stimulus stimulus;
    keeper.stimulus = &stimulus;
    EXPECT_EQ(dud::core::currentStimulusFromSuffix(0, &plugin), &stimulus);
}

TEST(Lookups, MissingObjectAnswersErrorTwoHundredThroughTheQueue)
{
    Plugin plugin; // no channel controller
    dud::automation::ScpiCommands commands;
    using namespace dud::automation::details;
    commands.registerCommand("SENSe#:FREQuency:STARt?",
                             makeHandler<WithClient, Types<dud::automation::IndexSuffix>, Types<>>(
                                 [p = &plugin](dud::automation::IScpiClient* client, int channel) {
                                     // Throws before the reply below is reached.
                                     dud::core::channelFromSuffix(channel, p);
                                     client->reply("found");
                                 }));
    dud::test::FakeClient client(commands);
    client.send("SENS2:FREQ:STAR?");
    // No "found" was sent, and the queue holds the lookup's code unchanged and just once.
    EXPECT_TRUE(client.replies.empty());
    EXPECT_EQ(client.errors(), std::vector<int>{200});
}

} // namespace
