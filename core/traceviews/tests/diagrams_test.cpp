// Diagrams of a channel over its trace controller: the first diagram, allocation and its undo,
// the active diagram and trace in step, displayed traces, save and recall.
#include <dud/core/ratio/ratiomeasurement.h>
#include <dud/core/collections/layouttype.h>
#include <dud/core/stages/measurementformats.h>
#include <dud/core/traceviews/diagramcontroller.h>
#include <dud/core/traceviews/tracecollection.h>
#include <dud/core/traceviews/tracecontroller.h>
#include <dud/core/traces/tracefactory.h>
#include <dud/core/traceviews/traceview.h>
#include <dud/devices/devicemanager.h>
#include <dud/devices/vnabase.h>
#include <dud/objkit/undomanager.h>

#include <QMetaMethod>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include "trace_support.h"

namespace traceviews_test {
namespace {

using namespace dud;
using namespace dud::core;

// Runs a diagram controller over a trace controller on a demo analyzer with two ports. Both
// controllers share one undo manager, so a test can check that a single undo takes back diagrams
// and traces together.
class DiagramsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Formats and trace creators are registered once for the suite, before the first test adds
        // a trace.
        registerMeasurementFormats();
        registerTraceCreators();
    }

    void SetUp() override
    {
        devices::DeviceConstraints constraints;
        constraints.setPortsCount(2);
        vna = manager.createVna(devices::DemoVnaDeviceInfo("hb6382", "diagrams", constraints, false, false));
        // Each object is given raw pointers to the ones made before it, so the order of these
        // steps follows their dependencies.
        measurement = std::make_unique<RatioMeasurement>(vna->measurePlanFactory(), vna->constraints(),
                                                         QThread::currentThread(), nullptr);
        traces = std::make_unique<TraceController>(measurement.get(),
                                                   QList<TraceType>{constants::scatteringTrace()},
                                                   QThread::currentThread(), nullptr, &undo);
        diagrams = std::make_unique<DiagramController>(traces.get(), &undo);
    }

    // A row is a place and not an identity: after a removal or an undo the same row can give
    // another diagram. Tests that follow one diagram across such a step keep its pointer.
    Diagram* diagramAt(int row) const { return (*diagrams->diagrams())[row]; }
    TraceView* traceAt(int row) const { return (*traces->traces())[row]; }

    // Every trace in exactly one diagram.
    void expectEachTraceOnce() const
    {
        for (TraceView* trace : *traces->traces()) {
            int holders = 0;
            for (Diagram* diagram : *diagrams->diagrams())
                holders += diagram->holds(trace) ? 1 : 0;
            // Counting all holders catches both errors: 0 for a trace that was lost and 2 for one
            // held twice.
            EXPECT_EQ(holders, 1) << trace->name().toStdString();
        }
    }

    // Members are destroyed from the last to the first, so the controllers go before the undo
    // manager, the measurement and the analyzer they point to.
    devices::DeviceManager manager;
    std::unique_ptr<devices::VnaBase> vna;
    std::unique_ptr<RatioMeasurement> measurement;
    objkit::UndoManager undo;
    std::unique_ptr<TraceController> traces;
    std::unique_ptr<DiagramController> diagrams;
};

TEST_F(DiagramsTest, FirstTraceCreatesADiagram)
{
    // No diagram was asked for: the controller makes one because the new trace needs a place.
    traces->addTrace();
    ASSERT_EQ(diagrams->diagrams()->size(), 1);
    EXPECT_EQ(diagramAt(0)->traces()->size(), 1);
    EXPECT_EQ(traceAt(0)->name(), "Trace 1");
    EXPECT_EQ(diagrams->activeDiagram(), diagramAt(0));
    EXPECT_EQ(diagramAt(0)->activeTrace(), traceAt(0));
    EXPECT_EQ(undo.undoText(), "Add trace") << "the diagram itself is no step";

    diagrams->removeActiveDiagram();
    EXPECT_EQ(diagrams->diagrams()->size(), 1) << "the only diagram stays";
}

TEST_F(DiagramsTest, AllocationIsOneStepEachWay)
{
    traces->addTrace();
    diagrams->allocateDiagrams(1);
    EXPECT_EQ(undo.undoText(), "Add trace") << "the same count pushes nothing";

    diagrams->allocateDiagrams(4);
    ASSERT_EQ(diagrams->diagrams()->size(), 4);
    EXPECT_EQ(undo.undoText(), "Allocate diagrams");
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(diagramAt(row)->traces()->size(), 1) << row;
    // Each added diagram brings a trace of its own: 1 trace before and 3 new diagrams give 4.
    EXPECT_EQ(traces->traces()->size(), 4);
    EXPECT_EQ(diagrams->activeDiagram(), diagramAt(3));
    EXPECT_EQ(traces->activeTrace(), traceAt(3));

    // One undo takes back all three diagrams and their three traces.
    undo.undo();
    EXPECT_EQ(diagrams->diagrams()->size(), 1);
    EXPECT_EQ(traces->traces()->size(), 1);
    undo.redo();
    EXPECT_EQ(diagrams->diagrams()->size(), 4);
    EXPECT_EQ(traces->traces()->size(), 4);
    expectEachTraceOnce();

    // The pointers are kept to recognise the two diagrams when the undo further down brings them
    // back.
    Diagram* d3 = diagramAt(2);
    Diagram* d4 = diagramAt(3);
    // Shrinking loses no trace: the first diagram holds its own and the two from rows 2 and 3,
    // which makes 3, and the second keeps its 1.
    diagrams->allocateDiagrams(2);
    ASSERT_EQ(diagrams->diagrams()->size(), 2);
    EXPECT_EQ(diagramAt(0)->traces()->size(), 3) << "the surplus diagrams' traces join the first";
    expectEachTraceOnce();

    undo.undo();
    ASSERT_EQ(diagrams->diagrams()->size(), 4);
    // The same objects come back, but d4 now stands in row 2 and d3 in row 3. Code that remembers
    // diagrams by row must not expect the old order after this undo.
    EXPECT_EQ(diagramAt(2), d4);
    EXPECT_EQ(diagramAt(3), d3);
    EXPECT_EQ(diagrams->activeDiagram(), d3);
    EXPECT_EQ(diagramAt(0)->traces()->size(), 1) << "the traces went back to their diagrams";
    expectEachTraceOnce();
}

TEST_F(DiagramsTest, ActiveDiagramAndTraceInStep)
{
    traces->addTrace();
    diagrams->allocateDiagrams(3);
    // Allocation left the last diagram active, so activating a trace of the first has to switch
    // the diagram too.
    traces->activate(traceAt(0));
    EXPECT_EQ(diagrams->activeDiagram(), diagramAt(0));
    EXPECT_EQ(diagramAt(0)->activeTrace(), traceAt(0));
    EXPECT_EQ(diagramAt(2)->activeTrace(), nullptr) << "only the active diagram has an active trace";

    // The other direction: choosing a diagram makes its trace the channel's active one.
    diagrams->activateDiagram(diagramAt(1));
    EXPECT_EQ(traces->activeTrace(), traceAt(1));

    // Removing the last trace of a diagram removes the diagram and activates the one before.
    Diagram* second = diagramAt(1);
    // After the allocation each diagram holds one trace, so this one is the only trace of the
    // third diagram.
    traces->removeTrace(traceAt(2));
    EXPECT_EQ(diagrams->diagrams()->size(), 2);
    EXPECT_EQ(diagrams->activeDiagram(), second);
    expectEachTraceOnce();

    // A diagram deactivated without an active row remembers row 0.
    Diagram* first = diagramAt(0);
    first->activateTrace(nullptr);
    diagrams->activateDiagram(second);
    EXPECT_EQ(first->prevActiveTraceIndex(), 0);
}

// The diagram's own signals in their declared order (other parts connect to them by index), and
// the trace rows they carry.
TEST_F(DiagramsTest, TraceAddedAndRemovedCarryTheRow)
{
    QStringList own;
    const QMetaObject& meta = Diagram::staticMetaObject;
    // Starting at methodOffset() leaves out the signals inherited from base classes, whose number
    // would shift the positions.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
        if (meta.method(i).methodType() == QMetaMethod::Signal)
            own.append(QString::fromLatin1(meta.method(i).methodSignature()));
    // More signals may follow the first seven. One inserted before them or moved among them fails
    // the comparison, because it changes the indexes others connect by.
    ASSERT_GE(own.size(), 7);
    EXPECT_EQ(own.mid(0, 7), (QStringList{"activeChanged(bool)", "activeTraceChanged()", "activeTraceIndexChanged(int)",
                                           "prevActiveTraceChanged()", "prevActiveTraceIndexChanged(int)",
                                           "traceAdded(int)", "traceRemoved(int)"}));

    traces->addTrace();
    Diagram* diagram = diagramAt(0);
    // The spies start after the first trace, so they record only the next two, which land in rows
    // 1 and 2.
    QSignalSpy added(diagram, &Diagram::traceAdded);
    QSignalSpy removed(diagram, &Diagram::traceRemoved);
    traces->addTrace();
    traces->addTrace();
    ASSERT_EQ(diagram->traces()->size(), 3);
    ASSERT_EQ(added.size(), 2);
    EXPECT_EQ(added.at(0).at(0).toInt(), 1);
    EXPECT_EQ(added.at(1).at(0).toInt(), 2);
    // With a single diagram the channel's row 1 is also the diagram's row 1.
    traces->removeTrace(traceAt(1));
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed.at(0).at(0).toInt(), 1);
    // Adding a trace the diagram already holds changes nothing and says nothing.
    diagram->addTrace(traceAt(0));
    EXPECT_EQ(added.size(), 2);
}

// Traces removed together leave each diagram in as few removals of its rows as their places allow,
// the channel's list in one; a diagram left without traces goes as when they went one by one, and
// undo puts every trace back in its place.
TEST_F(DiagramsTest, TracesRemovedTogetherLeaveEachDiagramAtOnce)
{
    traces->addTrace();
    diagrams->allocateDiagrams(3);
    Diagram* first = diagramAt(0);
    Diagram* second = diagramAt(1);
    diagrams->activateDiagram(first);
    // New traces go to the active diagram, which is why a diagram is activated before each call.
    traces->addTraces(3);
    diagrams->activateDiagram(second);
    traces->addTrace();
    // first: traces 1, 4, 5, 6; second: 2, 7; third: 3.
    ASSERT_EQ(traces->traces()->size(), 7);
    ASSERT_EQ(first->traces()->size(), 4);
    ASSERT_EQ(second->traces()->size(), 2);
    // Rows and ids shift on removal, so the objects themselves are recorded. Index 0 is trace 1,
    // and index 6 is trace 7.
    std::vector<TraceView*> before;
    for (TraceView* trace : *traces->traces())
        before.push_back(trace);

    QSignalSpy channelRemovals(traces->traces(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy firstRemovals(first->traces(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy firstRows(first, &Diagram::traceRemoved);
    // The block touches all three diagrams: trace 2 leaves the second, trace 3 was the only one of
    // the third, and traces 4 and 5 leave the first.
    traces->removeTraces(1, 4); // traces 2 to 5
    ASSERT_EQ(channelRemovals.size(), 1);
    // rowsRemoved carries the parent, the first row and the last row, so arguments 1 and 2 are the
    // ends of the removed block.
    EXPECT_EQ(channelRemovals.at(0).at(1).toInt(), 1);
    EXPECT_EQ(channelRemovals.at(0).at(2).toInt(), 4);
    ASSERT_EQ(firstRemovals.size(), 1) << "traces 4 and 5 stand side by side in the first diagram";
    // These are rows of the diagram's own list, where traces 1, 4, 5, 6 stand in rows 0 to 3;
    // traces 4 and 5 are therefore rows 1 and 2.
    EXPECT_EQ(firstRemovals.at(0).at(1).toInt(), 1);
    EXPECT_EQ(firstRemovals.at(0).at(2).toInt(), 2);
    // The list reports one block while the diagram still signals each row. Going from row 2 down
    // to row 1 keeps the numbers valid for a listener that drops one row at a time.
    ASSERT_EQ(firstRows.size(), 2);
    EXPECT_EQ(firstRows.at(0).at(0).toInt(), 2) << "each row as if removed one by one from the last";
    EXPECT_EQ(firstRows.at(1).at(0).toInt(), 1);

    ASSERT_EQ(diagrams->diagrams()->size(), 2) << "the third diagram lost its only trace";
    EXPECT_EQ(diagramAt(0), first);
    EXPECT_EQ(diagramAt(1), second);
    EXPECT_EQ(diagrams->activeDiagram(), second) << "the one before the diagram that went";
    ASSERT_EQ(first->traces()->size(), 2);
    EXPECT_EQ((*first->traces())[0], before[0]);
    // Index 5 is trace 6, which moved up from row 3 to row 1 of the first diagram.
    EXPECT_EQ((*first->traces())[1], before[5]);
    ASSERT_EQ(second->traces()->size(), 1);
    EXPECT_EQ((*second->traces())[0], before[6]);
    ASSERT_EQ(traces->traces()->size(), 3);
    // Ids are renumbered to the rows: the former traces 1, 6 and 7 now have the ids 0, 1 and 2.
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(traceAt(row)->id(), row);
    expectEachTraceOnce();

    undo.undo();
    ASSERT_EQ(traces->traces()->size(), 7);
    // One undo restores all four traces as the same objects, in their old channel rows and with
    // their old ids.
    for (int row = 0; row < 7; ++row) {
        EXPECT_EQ(traceAt(row), before[std::size_t(row)]) << row;
        EXPECT_EQ(traceAt(row)->id(), row);
    }
    expectEachTraceOnce();

    // Removed one by one, the same traces leave the same diagrams.
    for (int k = 0; k < 4; ++k)
        traces->removeTrace(1);
    // Row 1 was removed four times. Each removal moves the next trace up into it, so traces 2, 3,
    // 4 and 5 went in turn, the same ones as in the block.
    EXPECT_EQ(traces->traces()->size(), 3);
    EXPECT_EQ(traceAt(1), before[5]);
    EXPECT_EQ(traceAt(2), before[6]);
    expectEachTraceOnce();
}

TEST_F(DiagramsTest, DisplayedTracesSortedAndFiltered)
{
    traces->addTraces(3);
    Diagram* diagram = diagramAt(0);
    // The cast gives access to size() and sizeChanged of the concrete filter model; the check
    // below stops the test if another model is returned.
    auto* displayed = qobject_cast<MaximizationFilterModel*>(diagram->displayedTraces());
    ASSERT_NE(displayed, nullptr);
    EXPECT_EQ(displayed->size(), 3);
    traces->removeTrace(0);
    undo.undo(); // back at row 0, but appended to the diagram's list
    // The diagram's own list keeps the order of insertion, so the restored trace with id 0 is in
    // its last row, 2. The displayed list sorts it back to the front.
    EXPECT_EQ(diagram->traces()->get(2, DiagramTraceProxyCollection::IdRole).toInt(), 0);
    EXPECT_EQ(displayed->index(0, 0).data(DiagramTraceProxyCollection::IdRole).toInt(), 0) << "sorted by id";

    QSignalSpy size(displayed, &MaximizationFilterModel::sizeChanged);
    traceAt(1)->setMaximizationHidden(true);
    EXPECT_EQ(displayed->size(), 2);
    traceAt(2)->setName("renamed");
    // Hiding the trace changed the size once, from 3 to 2. The new name alters data but not the
    // size, so no second signal comes.
    EXPECT_EQ(size.count(), 1);

    QSignalSpy layout(diagrams.get(), &DiagramController::layoutTypeChanged);
    diagrams->setLayoutType(layout::LayoutType::Grid2x2);
    diagrams->setLayoutType(layout::LayoutType::Grid2x2);
    // The second call sets the value already in place and emits nothing.
    EXPECT_EQ(layout.count(), 1);
    EXPECT_EQ(layout::layoutTypeName(layout::LayoutType::Grid2x3), "Grid2x3");
    EXPECT_EQ(layout::layoutTypeFromName("Grid4x4"), layout::LayoutType::Grid4x4);
    // An unknown name falls back to Auto, so a damaged setting still gives a usable layout.
    EXPECT_EQ(layout::layoutTypeFromName("nonsense"), layout::LayoutType::Auto);
}

TEST_F(DiagramsTest, SaveAndRecall)
{
    traces->addTrace();
    diagrams->allocateDiagrams(2);
    traces->addTraces(3); // into the active second diagram
    ASSERT_EQ(traces->traces()->size(), 5);
    (*diagrams->diagrams())[1]->traceManagerSettings()->setTraceManagerMode(
        TraceManagerSettings::TraceManagerMode::Column);
    (*diagrams->diagrams())[1]->traceManagerSettings()->setTraceManagerTableHeight(180);
    QTemporaryDir dir;
    QSettings settings(dir.filePath("s.ini"), QSettings::IniFormat);
    diagrams->save(settings);
    // QSettings counts array entries from 1 in its keys, so the diagram at index 1 is stored under
    // "diagrams/2". The mode is stored as a number, and Column is 1.
    EXPECT_EQ(settings.value("diagrams/2/trace_manager/trace_manager_mode").toInt(), 1);

    // A second controller over the same traces: recall spreads the existing traces over its
    // diagrams, 1 in the first and 4 in the second, and creates none.
    DiagramController other(traces.get(), &undo);
    other.recall(settings);
    ASSERT_EQ(other.diagrams()->size(), 2);
    EXPECT_EQ((*other.diagrams())[0]->traces()->size(), 1);
    EXPECT_EQ((*other.diagrams())[1]->traces()->size(), 4);
    // The active diagram need not be set yet when recall returns, so the test waits for it.
    ASSERT_TRUE(test::waitFor([&] { return other.activeDiagram() == (*other.diagrams())[1]; }));
    const TraceManagerSettings* manager = (*other.diagrams())[1]->traceManagerSettings();
    EXPECT_EQ(manager->traceManagerMode(), TraceManagerSettings::TraceManagerMode::Column);
    EXPECT_EQ(manager->traceManagerTableHeight(), 180);
    // The first diagram's height was never changed and stays at 100, which shows that these
    // settings belong to one diagram each.
    EXPECT_EQ((*other.diagrams())[0]->traceManagerSettings()->traceManagerTableHeight(), 100);

    // Two traces that no stored diagram names join the first.
    settings.beginWriteArray("diagrams", 2);
    // Only the second entry is rewritten; the first still names trace 0. Traces 3 and 4 are then
    // named nowhere and join the first diagram, which gives 1 + 2 = 3.
    settings.setArrayIndex(1);
    settings.setValue("traces/indexes", QStringList{"1", "2"});
    settings.endArray();
    DiagramController partial(traces.get(), &undo);
    partial.recall(settings);
    EXPECT_EQ((*partial.diagrams())[0]->traces()->size(), 3);

    // With nothing stored, recall still makes one diagram and puts all five traces into it, so no
    // trace is left without a place.
    settings.remove("diagrams");
    DiagramController none(traces.get(), &undo);
    none.recall(settings);
    ASSERT_EQ(none.diagrams()->size(), 1);
    EXPECT_EQ((*none.diagrams())[0]->traces()->size(), 5);
}

// A stored state whose diagrams name one trace twice, or a trace that does not exist: each such
// entry is left out, every trace stays in exactly one diagram, and removing traces leaves no
// diagram holding a removed one.
TEST_F(DiagramsTest, RecallLeavesOutRepeatedAndMissingTraces)
{
    traces->addTraces(3);
    ASSERT_EQ(traces->traces()->size(), 3);
    QTemporaryDir dir;
    QSettings settings(dir.filePath("s.ini"), QSettings::IniFormat);
    settings.beginWriteArray("diagrams", 2);
    settings.setArrayIndex(0);
    // Indexes 0 and 1 are taken; the second 1 is a repeat and 7 lies beyond the three traces, so
    // two remain.
    settings.setValue("traces/indexes", QStringList{"0", "1", "1", "7"});
    settings.setArrayIndex(1);
    // The first diagram to name a trace keeps it: 1 and 0 are already placed and -1 names no
    // trace, so only 2 is left.
    settings.setValue("traces/indexes", QStringList{"1", "2", "-1", "0"});
    settings.endArray();

    DiagramController recalled(traces.get(), &undo);
    recalled.recall(settings);
    ASSERT_EQ(recalled.diagrams()->size(), 2);
    EXPECT_EQ((*recalled.diagrams())[0]->traces()->size(), 2);
    EXPECT_EQ((*recalled.diagrams())[1]->traces()->size(), 1);
    // The count is written out here because expectEachTraceOnce looks at the fixture's own
    // controller and not at the recalled one.
    for (TraceView* trace : *traces->traces()) {
        int holders = 0;
        for (Diagram* diagram : *recalled.diagrams())
            holders += diagram->holds(trace) ? 1 : 0;
        EXPECT_EQ(holders, 1) << trace->name().toStdString();
    }
    for (int left = traces->traces()->size(); left > 0; --left) {
        // The pointer is taken before the removal, since row 0 gives the next trace afterwards.
        TraceView* removed = traceAt(0);
        traces->removeTrace(0);
        ASSERT_EQ(traces->traces()->size(), left - 1);
        for (Diagram* diagram : *recalled.diagrams())
            EXPECT_FALSE(diagram->holds(removed));
    }
}

} // namespace
} // namespace traceviews_test
