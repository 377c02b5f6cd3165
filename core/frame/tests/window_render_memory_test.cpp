// The main window's memory on a display, where the scene graph renders with OpenGL (software-rendered
// under a virtual X display, as on a machine without a graphics driver): going back to one diagram
// and one trace from 64 diagrams gives back what the renderer held for the items that went, and cycles
// of it hold less and less more.
#include <dud/core/frame/automationcontrol.h>
#include <heap_figures.h>

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "fake_client.h"
#include "diagramswindow.h"

namespace {

using dud::core::testing::eventually;

class WindowRenderMemory : public dud::core::testing::DiagramsWindow
{
protected:
    // 280 traces over 64 diagrams reached as a user reaches them over the remote commands, from one
    // diagram and one trace: 28 traces split into 64 diagrams (a new trace each) and back three
    // times, then into 64 again.
    bool splitTo280Traces(dud::test::FakeClient& client)
    {
        client.send("CALC1:PAR:COUN 28;:DISP:WIND1:SPL 64");
        if (!atRest(64))
            return false;
        for (int round = 0; round < 3; ++round) {
            client.send("DISP:WIND1:SPL 1");
            if (!atRest(1))
                return false;
            client.send("DISP:WIND1:SPL 64");
            if (!atRest(64))
                return false;
        }
        return client.errors().empty() && client.ask("CALC1:PAR:COUN?") == "280";
    }

    // Back to one diagram, then to one trace, and the window at rest with what the diagrams' and
    // then the traces' views held given back (a reclaim after every view that went was destroyed).
    bool backToOneTrace(dud::test::FakeClient& client)
    {
        beforeRemoval();
        client.send("DISP:WIND1:SPL 1");
        if (!atRest(1) || !removalGivenBack())
            return false;
        beforeRemoval();
        client.send("CALC1:PAR:COUN 1");
        return atRest(1) && removalGivenBack() && client.errors().empty();
    }
};

// 280 traces over 64 diagrams reached as a user reaches them over the remote commands (28 traces split
// into 64 diagrams and back three times, then into 64 again), then back to one diagram and one trace,
// sweeps held. The renderer keeps the vertex and index buffers of every batch it drew (and the OpenGL
// library its copies of them) for later frames until the window releases its cached resources: kept,
// 56 % of the allocations the 280 traces added stay once the window is back at rest (120 of 214 MiB;
// in the program a heap profiler finds them on the render thread, 40 of the 47 MiB that stay there;
// with the held sweeps' traces drawing no curve, 23 %: 34 of 148 MiB); released at rest, 9.7 to
// 11.6 % stay (14 to 16 MiB of 138 to 148; four runs at once; 11.1 to 14.9 % while a chart made a
// marker read-out list for every trace), bound at 18 %. The traces go once the way
// back to one diagram was given back: a figure taken at the end of that earlier reclaim, before the
// engine collected the removed traces' views, counted them (40.5 to 40.8 %, 81 MiB).
TEST_F(WindowRenderMemory, GoingBackFromManyDiagramsReleasesTheRenderersBuffers)
{
    dud::test::FakeClient client(plugin->automationControl()->commands());
    const auto send = [&](const std::string& message) {
        client.send(message);
        EXPECT_EQ(client.errors(), std::vector<int>{}) << message;
    };
    send("INIT1:CONT OFF");
    const double fresh = dud::test::heapAllocatedMiB();
    ASSERT_TRUE(splitTo280Traces(client));
    const double many = dud::test::heapAllocatedMiB();
    ASSERT_TRUE(backToOneTrace(client));
    // (Under load the last deletions may still be a few turns away once the reclaim was told.)
    double back = dud::test::heapAllocatedMiB();
    eventually(
        [&] {
            back = dud::test::heapAllocatedMiB();
            return back - fresh <= 0.18 * (many - fresh);
        },
        20000);
    const std::string figures = QStringLiteral("fresh %1 MiB allocated, 280 traces %2 MiB, back %3 MiB")
                                    .arg(fresh, 0, 'f', 1)
                                    .arg(many, 0, 'f', 1)
                                    .arg(back, 0, 'f', 1)
                                    .toStdString();
    std::cout << figures << std::endl;
    EXPECT_LE(back - fresh, 0.18 * (many - fresh)) << figures;
}

// Cycles of 280 traces over 64 diagrams and back to one trace add less and less to what the window
// holds once the first cycle went: the views, their scene graph nodes and their script objects all
// go each time. What stays from cycle to cycle is the renderer's: it keeps the batches of its largest
// frame (the 64 diagrams') in a pool for the window's life, which the window's release of its cached
// resources leaves, and each pooled batch's vertex and index buffers grow to the largest content they
// held when a later frame takes them again, so that they level off (in the program under a virtual
// display a heap profiler finds them the only allocations that grow: 3.9 MiB after two cycles, 9.3
// after 10, 12.3 after 20, 13.8 after 30, that is 0.68, 0.30 and 0.16 MiB a cycle). Here, over eight
// cycles, 1.3 to 1.8 MiB the second cycle, 1.0 to 1.3 the third, 0.53 to 0.72 a cycle over the last
// four: bound at 1.2 MiB a cycle and at 70 % of what the second and third cycles added each (37 to
// 56 % measured in 24 runs, four at once, load 8 to 28). Removed views, or their nodes, that stayed would add
// some 20 MiB a cycle, and anything kept for every cycle as much to each. A window that told its
// reclaim before the removed trace views were deleted (its collection and its return of the pages
// ran while the command that removed them still ran, and the frame it waited for was one begun
// before) read 21 MiB more after one cycle in two of four runs at once, the views' objects still
// there; the fixture now reports such a reclaim.
TEST_F(WindowRenderMemory, CyclesIntoManyDiagramsAndBackLevelOff)
{
    dud::test::FakeClient client(plugin->automationControl()->commands());
    client.send("INIT1:CONT OFF");
    const double fresh = dud::test::heapAllocatedMiB();
    std::vector<double> back;
    for (int cycle = 0; cycle < 8; ++cycle) {
        ASSERT_TRUE(splitTo280Traces(client)) << "cycle " << cycle + 1;
        ASSERT_TRUE(backToOneTrace(client)) << "cycle " << cycle + 1;
        back.push_back(dud::test::heapAllocatedMiB());
    }
    QString figures = QStringLiteral("fresh %1 MiB allocated, after each cycle").arg(fresh, 0, 'f', 1);
    for (const double each : back)
        figures += QStringLiteral(" %1").arg(each, 0, 'f', 1);
    std::cout << figures.toStdString() << " MiB" << std::endl;
    const double early = (back[2] - back[0]) / 2;
    const double late = (back[7] - back[3]) / 4;
    EXPECT_LE(late, 1.2) << figures.toStdString();
    EXPECT_LE(late, 0.7 * early) << figures.toStdString();
}

} // namespace
