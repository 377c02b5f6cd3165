// The stimulus keeper over the analyzer's sweep modes, its queued and undoable type changes, its
// reaction to new constraints and save and recall; and the trace view settings.
#include <dud/core/channels/stimuluskeeper.h>
#include <dud/core/channels/traceviewsettings.h>
#include <dud/core/stimulus/basefrequencystimulus.h>
#include <dud/objkit/undomanager.h>
#include <dud/runners/scheduler.h>

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <pipeline_support.h>

namespace {

using namespace dud;
using namespace dud::core;
using Type = IStimulus::Type;
using dud::test::waitFinished;

// The fixture gives each test its own scheduler with one queue, on which the keepers run their
// changes, and its own undo manager. Tests wait for the future a request returns or, where a call
// returns none, for an empty task appended behind the work already queued.
class StimulusKeeperTest : public ::testing::Test
{
protected:
    StimulusKeeperTest()
    {
        queue = scheduler.addQueue("configuration", 3);
        scheduler.start();
    }
    // Keepers are locals of the test bodies and so are gone by now; the scheduler stops before the
    // members here are destroyed.
    ~StimulusKeeperTest() override { scheduler.stop(); }

    static devices::DeviceConstraints constraints(QList<devices::SweepMode> modes)
    {
        devices::DeviceConstraints c;
        c.setAvailableSweepModes(std::move(modes));
        return c;
    }
    // Null while the current stimulus is no frequency sweep, and callers dereference it unchecked,
    // so use it only in such a type. Call it again after each type change, because an earlier
    // pointer still means the former stimulus.
    BaseFrequencyStimulus* frequencySweep(StimulusKeeper& keeper)
    {
        return dynamic_cast<BaseFrequencyStimulus*>(keeper.currentStimulus());
    }

    runners::Scheduler scheduler;
    runners::TaskQueue* queue = nullptr;
    objkit::UndoManager undo;
};

TEST_F(StimulusKeeperTest, SupportedTypesFollowTheSweepModesInOrder)
{
    StimulusKeeper keeper(constraints({devices::SweepMode::Power, devices::SweepMode::Frequency}), queue,
                          &undo);
    // One sweep mode can give several types: Power gives one, Frequency gives three, in the order
    // the modes were listed. The first entry of the list is the type the keeper starts with.
    EXPECT_EQ(keeper.supportedTypes(),
              (QList<Type>{Type::Power, Type::Linear, Type::Logarithmic, Type::Segment}));
    EXPECT_EQ(keeper.type(), Type::Power);
    EXPECT_FALSE(keeper.frequencyRange()); // a power sweep
    EXPECT_EQ(keeper.approximateSweepTimeInSeconds(), 0.0);

    // An unsupported type is refused at once.
    EXPECT_TRUE(keeper.requestSetType(Type::ContinuousWave).isCanceled());
    EXPECT_EQ(keeper.type(), Type::Power);
}

TEST_F(StimulusKeeperTest, EachTypeKeepsItsSettings)
{
    StimulusKeeper keeper(constraints({devices::SweepMode::Frequency}), queue, &undo);
    ASSERT_EQ(keeper.type(), Type::Linear);
    // Kept to show at the end that returning to Linear gives back the same object, not a new one
    // with equal settings.
    IStimulus* linear = keeper.currentStimulus();
    ASSERT_TRUE(waitFinished(frequencySweep(keeper)->requestSetStartStopFrequency(10e6, 1e9)));
    ASSERT_TRUE(waitFinished(frequencySweep(keeper)->requestSetPointCount(11)));
    EXPECT_EQ(keeper.abscissa()->size(), 11);
    ASSERT_TRUE(keeper.frequencyRange());
    EXPECT_DOUBLE_EQ(keeper.frequencyRange()->min, 10e6);
    EXPECT_DOUBLE_EQ(keeper.frequencyRange()->max, 1e9);
    EXPECT_GT(keeper.approximateSweepTimeInSeconds(), 0.0);

    // Linear to logarithmic carries the band over; segment does not touch it.
    QSignalSpy typeChanged(&keeper, &StimulusKeeper::stimulusTypeChanged);
    ASSERT_TRUE(waitFinished(keeper.requestSetType(Type::Logarithmic)));
    ASSERT_TRUE(waitFinished(keeper.requestSetType(Type::Logarithmic))); // no change, no signal
    EXPECT_EQ(typeChanged.count(), 1);
    // The finished type request does not promise that the band has been carried over, so the queue
    // is drained before the logarithmic sweep is read.
    ASSERT_TRUE(waitFinished(queue->appendFuncAsTask([] {}, runners::use_future)));
    EXPECT_DOUBLE_EQ(frequencySweep(keeper)->startFrequency(), 10e6);
    EXPECT_EQ(frequencySweep(keeper)->pointCount(), 11);
    ASSERT_TRUE(waitFinished(keeper.requestSetType(Type::Segment)));
    ASSERT_TRUE(waitFinished(keeper.requestSetType(Type::Linear)));
    EXPECT_EQ(keeper.currentStimulus(), linear);
    EXPECT_EQ(keeper.abscissa()->size(), 11);
}

TEST_F(StimulusKeeperTest, TypeChangesAreUndoSteps)
{
    StimulusKeeper keeper(constraints({devices::SweepMode::Frequency, devices::SweepMode::Power}), queue,
                          &undo);
    // No future is used here; the empty task on the same queue marks the point where the change
    // has run.
    keeper.requestSetTypeWithUndo(Type::Power);
    ASSERT_TRUE(waitFinished(queue->appendFuncAsTask([] {}, runners::use_future)));
    EXPECT_EQ(keeper.type(), Type::Power);
    EXPECT_EQ(undo.undoText(), "Set stimulus type");
    // Undoing goes through the queue as well, hence the second wait before the type is read.
    undo.undo();
    ASSERT_TRUE(waitFinished(queue->appendFuncAsTask([] {}, runners::use_future)));
    EXPECT_EQ(keeper.type(), Type::Linear);
    // Writing the current type still records a step that changes nothing.
    keeper.setProperty("type", QVariant::fromValue(Type::Linear));
    ASSERT_TRUE(waitFinished(queue->appendFuncAsTask([] {}, runners::use_future)));
    // The only earlier step was undone above, so a step to undo can come only from the property
    // write.
    EXPECT_TRUE(undo.canUndo());
    EXPECT_EQ(keeper.type(), Type::Linear);
}

TEST_F(StimulusKeeperTest, NewConstraintsDropTypesTheAnalyzerLost)
{
    StimulusKeeper keeper(constraints({devices::SweepMode::Frequency, devices::SweepMode::Power}), queue,
                          &undo);
    // Frequency is listed first, so the keeper starts as Linear; Power must be current for its
    // loss to force a change.
    ASSERT_TRUE(waitFinished(keeper.requestSetType(Type::Power)));
    // Both handlers write to one list, since two separate spies could not show which signal came
    // last.
    std::vector<std::string> order;
    QObject::connect(&keeper, &StimulusKeeper::currentStimulusChanged, [&] { order.push_back("current"); });
    QObject::connect(&keeper, &StimulusKeeper::supportedTypesChanged, [&] { order.push_back("supported"); });
    // Takes effect before it returns: the type is read without a wait and has fallen back to
    // Linear.
    keeper.updateConstraints(constraints({devices::SweepMode::Frequency}));
    EXPECT_EQ(keeper.type(), Type::Linear);
    EXPECT_FALSE(keeper.supportedTypes().contains(Type::Power));
    // Stops the test before back() is called on an empty vector, which would be undefined.
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.back(), "supported");
    EXPECT_TRUE(keeper.requestSetType(Type::Power).isCanceled());
}

TEST_F(StimulusKeeperTest, SaveAndRecallTheCurrentStimulus)
{
    // Declared before the settings, so that QSettings writes its file and closes before the
    // directory is removed.
    QTemporaryDir dir;
    QSettings settings(dir.filePath("state.ini"), QSettings::IniFormat);
    {
        // The inner scope ends this keeper, so what the second one shows after its recall can come
        // only from the settings.
        StimulusKeeper keeper(constraints({devices::SweepMode::Frequency}), queue, nullptr);
        ASSERT_TRUE(waitFinished(keeper.requestSetType(Type::Logarithmic)));
        ASSERT_TRUE(waitFinished(frequencySweep(keeper)->requestSetPointCount(33)));
        keeper.save(settings);
    }
    // The type is stored as a number, 1 for Logarithmic, so renumbering the enum would change the
    // meaning of saved files. A missing key would read as 0 here.
    EXPECT_EQ(settings.value("type").toInt(), 1);
    StimulusKeeper keeper(constraints({devices::SweepMode::Frequency}), queue, nullptr);
    keeper.recall(settings);
    EXPECT_EQ(keeper.type(), Type::Logarithmic);
    EXPECT_EQ(frequencySweep(keeper)->pointCount(), 33);

    // A missing, non-numeric or unsupported type falls back.
    settings.setValue("type", "power");
    keeper.recall(settings);
    // The keeper was Logarithmic until this recall, so Linear proves a fallback and not merely an
    // untouched type.
    EXPECT_EQ(keeper.type(), Type::Linear);
    settings.setValue("type", 3);
    keeper.recall(settings);
    EXPECT_EQ(keeper.type(), Type::Linear);
}

TEST(TraceViewSettings, DefaultsAndChangesOnly)
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath("s.ini"), QSettings::IniFormat);
    TraceTestsSettings tests;
    TraceManagerSettings manager;
    QSignalSpy shown(&tests, &TraceTestsSettings::limitTableShownChanged);
    QSignalSpy mode(&manager, &TraceManagerSettings::traceManagerModeChanged);
    tests.setLimitTableShown(false);
    manager.setTraceManagerMode(TraceManagerSettings::TraceManagerMode::Table);
    // Counts cannot be negative, so a sum of 0 means that neither setter signalled when given its
    // default.
    EXPECT_EQ(shown.count() + mode.count(), 0);

    tests.setLimitTableShown(true);
    tests.setRippleTableShown(true);
    tests.setLimitDrawerState(2);
    manager.setTraceManagerMode(TraceManagerSettings::TraceManagerMode::Column);
    manager.setTraceManagerTableHeight(240);
    tests.save(settings);
    manager.save(settings);
    EXPECT_TRUE(settings.value("limit_table_shown").toBool());
    EXPECT_EQ(settings.value("trace_manager_mode").toInt(), 1);
    // The drawer state is not saved, which is why it stays 2 through the recall below.
    EXPECT_FALSE(settings.contains("limit_drawer_state"));

    // Recall without keys: tables hidden, table mode, height 100; the drawer keeps its state.
    QSettings empty(dir.filePath("e.ini"), QSettings::IniFormat);
    tests.recall(empty);
    manager.recall(empty);
    EXPECT_FALSE(tests.limitTableShown());
    EXPECT_FALSE(tests.rippleTableShown());
    EXPECT_EQ(tests.limitDrawerState(), 2);
    EXPECT_EQ(manager.traceManagerMode(), TraceManagerSettings::TraceManagerMode::Table);
    EXPECT_EQ(manager.traceManagerTableHeight(), 100);
    // The empty recall has just reset the height from 240 to 100, so reading 240 again proves that
    // it came from the file.
    tests.recall(settings);
    manager.recall(settings);
    EXPECT_TRUE(tests.limitTableShown());
    EXPECT_EQ(manager.traceManagerTableHeight(), 240);
}

} // namespace
