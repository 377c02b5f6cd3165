// The main window's memory on a display, where the scene graph renders with OpenGL (software-rendered
// under a virtual X display, as on a machine without a graphics driver): going back to one diagram
// and one trace from 64 diagrams gives back what the renderer held for the items that went.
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

using WindowRenderMemory = dud::core::testing::DiagramsWindow;

// 280 traces over 64 diagrams reached as a user reaches them over the remote commands (28 traces split
// into 64 diagrams and back three times, then into 64 again), then back to one diagram and one trace,
// sweeps held. The renderer keeps the vertex and index buffers of every batch it drew (and the OpenGL
// library its copies of them) for later frames until the window releases its cached resources: kept,
// 56 % of the allocations the 280 traces added stay once the window is back at rest (120 of 214 MiB;
// in the program a heap profiler finds them on the render thread, 40 of the 47 MiB that stay there);
// released at rest, 18.4 to 19.6 % stay (37 of 200 MiB), bound at 25 %. The traces go once the way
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
    send("CALC1:PAR:COUN 28;:DISP:WIND1:SPL 64");
    ASSERT_TRUE(atRest(64));
    for (int round = 0; round < 3; ++round) {
        send("DISP:WIND1:SPL 1");
        ASSERT_TRUE(atRest(1));
        send("DISP:WIND1:SPL 64");
        ASSERT_TRUE(atRest(64));
    }
    EXPECT_EQ(client.ask("CALC1:PAR:COUN?"), "280");
    const double many = dud::test::heapAllocatedMiB();
    send("DISP:WIND1:SPL 1");
    ASSERT_TRUE(atRest(1));
    ASSERT_TRUE(givenBack());
    const int before = disposal->reclaims();
    send("CALC1:PAR:COUN 1");
    ASSERT_TRUE(atRest(1));
    ASSERT_TRUE(eventually([&] { return disposal->reclaims() > before; }, 60000));
    const double back = dud::test::heapAllocatedMiB();
    const std::string figures = QStringLiteral("fresh %1 MiB allocated, 280 traces %2 MiB, back %3 MiB")
                                    .arg(fresh, 0, 'f', 1)
                                    .arg(many, 0, 'f', 1)
                                    .arg(back, 0, 'f', 1)
                                    .toStdString();
    std::cout << figures << std::endl;
    EXPECT_LE(back - fresh, 0.25 * (many - fresh)) << figures;
}

} // namespace
