// A channel on the simulated analyzer: its trigger task, its sweep into a trace, its stimulus
// keeper handing the stimulus to the plan and the abscissa to the stages, the notifications of
// data-configuration changes, save and recall, recalled network data, the coupling of the
// traces' markers, the marker functions and the frequency points the traces' read-outs need.
#include <dud/core/calibration/cablecorrectionsettings.h>
#include <dud/core/ratio/embeddeembedmanager.h>
#include <dud/core/ratio/portextensionmanager.h>
#include <dud/core/calibration/systemimpedance.h>
#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channeltracesmarkercoupling.h>
#include <dud/core/markers/markercollection.h>
#include <dud/core/traceviews/markerfunctionsadapter.h>
#include <dud/core/markers/markerview.h>
#include <dud/core/stages/embeddeembedstage.h>
#include <dud/core/stages/measurementformats.h>
#include <dud/core/stages/portextensionstage.h>
#include <dud/core/stages/zconversionstage.h>
#include <dud/core/stimulus/basefrequencystimulus.h>
#include <dud/core/traces/datasourcerecord.h>
#include <dud/core/traces/itrace.h>
#include <dud/core/traces/memorytrace.h>
#include <dud/core/traces/statictrace.h>
#include <dud/core/traceviews/memorytracecollection.h>
#include <dud/core/traceviews/memorytracecontroller.h>
#include <dud/core/traceviews/memorytraceview.h>
#include <dud/core/traceviews/tracecollection.h>
#include <dud/core/traceviews/tracecontroller.h>
#include <dud/core/traces/tracedataoutput.h>
#include <dud/core/traces/tracebase.h>
#include <dud/core/traces/tracefactory.h>
#include <dud/core/traceviews/traceview.h>
#include <dud/core/traceviews/traceviewmarkermath.h>
#include <dud/core/traceviews/traceviewtests.h>
#include <dud/core/trigger/triggertask.h>
#include <dud/devices/devicemanager.h>
#include <dud/devices/sim/demovna.h>
#include <dud/devices/sim/simbench.h>
#include <dud/devices/vnabase.h>
#include <dud/runners/multitask.h>

#include <netcalc/formats/measurementformats.h>
#include <netcalc/network/networkdata.h>
#include <netcalc/network/networkdataadapter.h>
#include <sdk/stimulus.h>

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <numbers>

#include <channel_support.h>
#include <pipeline_support.h>

namespace {

using namespace dud;
using namespace dud::core;
using dud::test::waitFinished;
using dud::test::waitFor;

class ChannelTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        registerMeasurementFormats();
        registerTraceCreators();
    }

    void open(bool withOptions = false)
    {
        manager.simBench().setSpeedFactor(0.0);
        manager.simBench().setNoiseEnabled(false);
        const devices::IDeviceInfo* chosen = nullptr;
        for (const devices::IDeviceInfo* info : *manager.foundVnaDevices()) {
            const auto* demo = dynamic_cast<const devices::DemoVnaDeviceInfo*>(info);
            // Only the four-port models carry the optional step attenuators.
            if (demo && (withOptions ? demo->withOptions() : demo->constraints().portsCount() == 2)) {
                chosen = demo;
                break;
            }
        }
        ASSERT_NE(chosen, nullptr);
        vna = manager.createVna(*static_cast<const devices::DemoVnaDeviceInfo*>(chosen));
        vna->connectDevice();
        ASSERT_TRUE(waitFor([&] { return vna->connectionState() == devices::VnaBase::Connected; }));
        pool.setVna(vna.get());
        channel = std::make_unique<Channel>(vna->measurePlanFactory(), vna->constraints(), &impedances,
                                            nullptr, nullptr);
    }

    RatioMeasurement& measurement() { return *channel->ratioMeasurement(); }

    // Runs the channel's own trigger task once; true when the sweep finished.
    bool sweepOnce()
    {
        QSignalSpy finished(channel.get(), &Triggerable::finished);
        auto task = channel->makeTriggerTask(&pool);
        if (!task)
            return false;
        task->run();
        return waitFor([&] { return task->isFinished(); }, 20000) && finished.count() >= 1;
    }

    SystemImpedanceController impedances;
    devices::DeviceManager manager;
    std::unique_ptr<devices::VnaBase> vna;
    devices::DevicePool pool;
    std::unique_ptr<Channel> channel;
};

TEST_F(ChannelTest, TriggeredSweepReachesTheS21Trace)
{
    open();
    const int points = 51;
    ASSERT_TRUE(test::setLinearSweep(measurement(), points, 100e6, 3e9));
    // The plan sweeps what the stimulus keeper holds, and the stages know the same points.
    const auto* planStimulus = dud::testing::RatioMeasurementTest::measurePlan(measurement())->stimulus();
    ASSERT_NE(planStimulus, nullptr);
    EXPECT_EQ(planStimulus->pointCount(), points);
    ASSERT_TRUE(measurement().abscissa());
    EXPECT_EQ(measurement().abscissa()->size(), points);
    EXPECT_DOUBLE_EQ(measurement().abscissa()->at(points - 1), 3e9);

    channel->traceController()->addTrace(TraceConfiguration{constants::scatteringTrace(), {1, 0}});
    ASSERT_EQ(channel->traces()->size(), 1);
    TraceView* view = (*channel->traces())[0];
    ASSERT_TRUE(sweepOnce());

    const QList<std::complex<double>> s21 = *measurement().data({constants::scattering(), {1, 0}});
    ASSERT_EQ(s21.size(), points);
    const auto& output = view->output()->data();
    ASSERT_EQ(output.size(), points);
    for (int i = 0; i < points; i += 10)
        EXPECT_NEAR(output[i].real(), vna::logMag(s21[i]), 1e-9) << i;
    // The simulated device under test passes signal from port 1 to port 2.
    EXPECT_GT(std::abs(s21[points / 2]), 0.0);
}

// Eight S21 traces of 10,001 points, all but the first smoothed: enough work for the traces to
// be busy after each sweep.
constexpr int manyPoints = 10'001;
void addManyTraces(Channel& channel)
{
    for (int trace = 0; trace < 8; ++trace) {
        channel.traceController()->addTrace(TraceConfiguration{constants::scatteringTrace(), {1, 0}});
        if (trace > 0) {
            ITrace* data = (*channel.traces())[trace]->dataTrace();
            ASSERT_TRUE(waitFinished(data->requestSetSmoothingAperture(5)));
            ASSERT_TRUE(waitFinished(data->requestSetSmoothingModeEnabled(true)));
        }
    }
    ASSERT_EQ(channel.traces()->size(), 8);
}

// The traces' stages compute on a thread of their own, not on the thread that shows them.
TEST_F(ChannelTest, TracesComputeOffTheShowingThread)
{
    open();
    ASSERT_TRUE(test::setLinearSweep(measurement(), 51, 100e6, 3e9));
    channel->traceController()->addTrace(TraceConfiguration{constants::scatteringTrace(), {1, 0}});
    const auto* trace = qobject_cast<const TraceBase*>((*channel->traces())[0]->dataTrace());
    ASSERT_NE(trace, nullptr);
    ASSERT_GT(trace->pipeline().size(), 0);
    std::atomic<QThread*> computedOn = nullptr;
    const auto* last = trace->pipeline().last().get();
    QObject::connect(
        static_cast<const TraceStage*>(last), &TraceStage::dataReady, last,
        [&computedOn] { computedOn = QThread::currentThread(); }, Qt::DirectConnection);
    ASSERT_TRUE(sweepOnce());
    EXPECT_NE(computedOn.load(), nullptr);
    EXPECT_NE(computedOn.load(), QThread::currentThread());
    for (int i = 0; i < trace->pipeline().size(); ++i)
        EXPECT_NE(trace->pipeline().at(i)->thread(), QThread::currentThread()) << i;
}

// The sweep's end is told once every trace shows that sweep (what "*OPC?" and a remote read
// after it rely on): at the signal, trace 1 shows the sweep's data in its format and every
// smoothed trace shows new values. The noise makes each sweep's data differ.
TEST_F(ChannelTest, SweepEndsOnceEveryTraceShowsIt)
{
    open();
    manager.simBench().setNoiseEnabled(true);
    ASSERT_TRUE(test::setLinearSweep(measurement(), manyPoints, 100e6, 3e9));
    ASSERT_NO_FATAL_FAILURE(addManyTraces(*channel));
    int ends = 0;
    int wrongPoints = 0;
    int staleTraces = 0;
    QList<QList<std::complex<double>>> previous(8);
    QObject::connect(channel.get(), &Triggerable::finished, channel.get(), [&] {
        ++ends;
        const QList<std::complex<double>> s21 = *measurement().data({constants::scattering(), {1, 0}});
        TraceView* first = (*channel->traces())[0];
        const QList<std::complex<double>>& shown = first->output()->data();
        const QList<std::complex<double>>& source = first->dataTrace()->dataStageOutput()->data();
        if (shown.size() != s21.size() || source.size() != s21.size()) {
            wrongPoints += manyPoints;
            return;
        }
        for (qsizetype i = 0; i < s21.size(); ++i) {
            if (source[i] != s21[i] || std::abs(shown[i].real() - vna::logMag(s21[i])) > 1e-9)
                ++wrongPoints;
        }
        for (int trace = 1; trace < 8; ++trace) {
            const QList<std::complex<double>>& values = (*channel->traces())[trace]->output()->data();
            if (values == previous[trace])
                ++staleTraces;
            previous[trace] = values;
        }
    });
    for (int sweep = 0; sweep < 5; ++sweep)
        ASSERT_TRUE(sweepOnce()) << sweep;
    EXPECT_EQ(ends, 5);
    EXPECT_EQ(wrongPoints, 0);
    EXPECT_EQ(staleTraces, 0);
}

// A channel is settled (what a remote setting's completion waits for) once the work its traces hold
// when it is asked has reached their outputs. Data handed to a trace after that, as each sweep of
// a sweep that never pauses hands it, is newer and is not waited for: here each result shown finds
// the next data there already, and the channel still settles after the first.
TEST_F(ChannelTest, SettlingWaitsForTheWorkThereWhenAskedNotForLaterSweeps)
{
    open();
    ASSERT_TRUE(test::setLinearSweep(measurement(), 201, 100e6, 3e9));
    channel->traceController()->addTrace(TraceConfiguration{constants::scatteringTrace(), {1, 0}});
    auto* trace = qobject_cast<TraceBase*>((*channel->traces())[0]->dataTrace());
    ASSERT_NE(trace, nullptr);
    ASSERT_TRUE(sweepOnce());
    const QList<std::complex<double>> s21 = *measurement().data({constants::scattering(), {1, 0}});
    constexpr int sweeps = 200;
    std::atomic<int> handed = 0;
    QObject::connect(trace->output(), &IDataOutput::dataReady, channel.get(), [&] {
        if (handed > 0 && handed < sweeps && trace->setInputData(s21))
            ++handed;
    });
    ASSERT_TRUE(trace->setInputData(s21));
    handed = 1;
    QFuture<void> settled = channel->requestSettled();
    // What had been handed when the channel settled, taken as it settles: the wait below lets more
    // results be shown (each handing the next data) before it looks.
    std::atomic<int> handedWhenSettled = -1;
    settled.then(QtFuture::Launch::Sync, [&] { handedWhenSettled = handed.load(); });
    ASSERT_TRUE(waitFor([&] { return settled.isFinished() && handedWhenSettled >= 0; }, 20000));
    EXPECT_FALSE(settled.isCanceled());
    // A channel that waited for later data would settle only once the handing stops, at the last sweep;
    // one that waits for what was there settles after the first result, give or take the few results
    // shown while its completion passes from the trace's thread to the channel's (more on a busy
    // machine).
    EXPECT_LT(handedWhenSettled, sweeps / 4) << "the channel waited for data handed to its trace after it was asked";
    // The data handed meanwhile is shown in its turn.
    EXPECT_TRUE(waitFor([&] { return handed == sweeps && trace->pendingWork().isFinished(); }, 20000));
}

// A format asked while a sweep is computed: the trace shows its points all in the old format
// or all in the new one, never some of each, and ends in the new one.
TEST_F(ChannelTest, AFormatChangeWhileSweepingIsNeverShownMixed)
{
    open();
    ASSERT_TRUE(test::setLinearSweep(measurement(), manyPoints, 100e6, 3e9));
    channel->traceController()->addTrace(TraceConfiguration{constants::scatteringTrace(), {1, 0}});
    TraceView* view = (*channel->traces())[0];
    ASSERT_TRUE(sweepOnce());
    // Without noise every sweep gives the same data.
    const QList<std::complex<double>> s21 = *measurement().data({constants::scattering(), {1, 0}});
    ASSERT_EQ(s21.size(), manyPoints);
    enum Shown { LogMag, Phase, Mixed };
    const auto shownFormat = [&] {
        const QList<std::complex<double>>& values = view->output()->data();
        if (values.size() != s21.size())
            return Mixed;
        int logMag = 0;
        int phase = 0;
        for (qsizetype i = 0; i < values.size(); ++i) {
            logMag += std::abs(values[i].real() - vna::logMag(s21[i])) <= 1e-9 ? 1 : 0;
            phase += std::abs(values[i].real() - vna::phase(s21[i])) <= 1e-9 ? 1 : 0;
        }
        return logMag == manyPoints ? LogMag : phase == manyPoints ? Phase : Mixed;
    };
    ASSERT_EQ(shownFormat(), LogMag);
    int updates = 0;
    int mixed = 0;
    QObject::connect(view->output(), &IDataOutput::dataReady, view, [&] {
        ++updates;
        mixed += shownFormat() == Mixed ? 1 : 0;
    });
    for (int sweep = 0; sweep < 4; ++sweep) {
        const bool phase = sweep % 2 == 0;
        auto task = channel->makeTriggerTask(&pool);
        ASSERT_TRUE(task);
        task->run();
        // Once the measurement's first points reached the trace.
        QSignalSpy arrived(view->dataTrace()->dataStageOutput(), &IDataOutput::dataReady);
        ASSERT_TRUE(waitFor([&] { return arrived.count() > 0 || task->isFinished(); }, 20000));
        const QFuture<void> changed =
            view->requestSetFormat(phase ? trace::TraceFormat::Phase : trace::TraceFormat::LogMag);
        ASSERT_TRUE(waitFor([&] { return task->isFinished() && changed.isFinished(); }, 20000));
        EXPECT_EQ(shownFormat(), phase ? Phase : LogMag) << sweep;
    }
    EXPECT_GT(updates, 0);
    EXPECT_EQ(mixed, 0);
}

// The channel goes, and a trace is removed, while the traces compute a sweep: no crash, no
// wait without end.
TEST_F(ChannelTest, TracesGoWhileTheyCompute)
{
    open();
    manager.simBench().setNoiseEnabled(true);
    ASSERT_TRUE(test::setLinearSweep(measurement(), manyPoints, 100e6, 3e9));
    ASSERT_NO_FATAL_FAILURE(addManyTraces(*channel));
    for (int round = 0; round < 2; ++round) {
        auto task = channel->makeTriggerTask(&pool);
        ASSERT_TRUE(task);
        task->run();
        TraceView* last = (*channel->traces())[channel->traces()->size() - 1];
        QSignalSpy arrived(last->dataTrace()->dataStageOutput(), &IDataOutput::dataReady);
        ASSERT_TRUE(waitFor([&] { return arrived.count() > 0; }, 20000));
        if (round == 0) {
            channel->traceController()->removeTrace(last);
            channel->traceController()->removeTrace(0);
            EXPECT_EQ(channel->traces()->size(), 6);
            EXPECT_TRUE(waitFor([&] { return task->isFinished(); }, 20000));
        } else {
            channel.reset();
            task.reset();
        }
    }
    EXPECT_EQ(channel, nullptr);
}

// Traces removed, then the sweep changed: the next sweep ends as before, the remaining trace
// showing it.
TEST_F(ChannelTest, ASweepAfterTracesWentAndTheSweepChangedEnds)
{
    open();
    ASSERT_TRUE(test::setLinearSweep(measurement(), manyPoints, 100e6, 3e9));
    ASSERT_NO_FATAL_FAILURE(addManyTraces(*channel));
    ASSERT_TRUE(sweepOnce());
    channel->traceController()->removeTraces(1, channel->traces()->size() - 1);
    ASSERT_EQ(channel->traces()->size(), 1);
    ASSERT_TRUE(test::setLinearSweep(measurement(), 1001, 10e6, 6e9));
    for (int sweep = 0; sweep < 3; ++sweep)
        ASSERT_TRUE(sweepOnce()) << sweep;
    EXPECT_EQ((*channel->traces())[0]->output()->data().size(), 1001);
}

TEST_F(ChannelTest, SupportedTraceTypesFollowTheMeasurementTable)
{
    open();
    const QList<TraceType>& types = channel->supportedTraceTypes();
    ASSERT_FALSE(types.isEmpty());
    EXPECT_EQ(types.front(), constants::scatteringTrace());
    EXPECT_TRUE(types.contains(constants::testReceiverTrace()));
    EXPECT_TRUE(types.contains(constants::referenceReceiverTrace()));
    const auto& table = measurement().supportedMeasureParams();
    const bool edEr = !table.portsWithType(constants::corrEd()).isEmpty() &&
                      !table.portsWithType(constants::corrEr()).isEmpty();
    EXPECT_EQ(types.contains(constants::edErDivisionTrace()), edEr);
    if (edEr) {
        EXPECT_EQ(types.back(), constants::edErDivisionTrace());
    }
}

TEST_F(ChannelTest, AveragingMakesTheTriggerTaskAMultiTask)
{
    open();
    struct Case
    {
        int mode;
        bool averaging;
        bool averagingTrigger;
        bool multi;
    };
    const Case cases[] = {{0, false, false, false}, {0, true, false, false}, {0, true, true, true},
                          {1, true, false, true},   {1, false, true, false}, {2, true, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.mode << c.averaging << c.averagingTrigger);
        measurement().setMeasurementMode(c.mode);
        measurement().requestSetAveragingEnabled(c.averaging);
        measurement().requestSetAveragingTriggerEnabled(c.averagingTrigger);
        ASSERT_TRUE(waitFinished(measurement().requestWaitConfigured()));
        const auto task = channel->makeTriggerTask(&pool);
        EXPECT_EQ(dynamic_cast<runners::MultiTask*>(task.get()) != nullptr, c.multi);
        EXPECT_EQ(dynamic_cast<TriggerTask*>(task.get()) != nullptr, !c.multi);
    }

    // The multi-task restarts the averaging and then sweeps as often as the factor says.
    measurement().setMeasurementMode(0);
    measurement().requestSetTotalAverages(3);
    ASSERT_TRUE(test::setLinearSweep(measurement(), 11, 1e8, 1e9));
    channel->traceController()->addTrace(TraceConfiguration{constants::scatteringTrace(), {0, 0}});
    QSignalSpy started(channel.get(), &Triggerable::started);
    ASSERT_TRUE(sweepOnce());
    EXPECT_EQ(started.count(), 3);
    EXPECT_EQ(measurement().averaged(), 3);
}

TEST_F(ChannelTest, StimulusParameterChangeRestartsAveraging)
{
    open();
    ASSERT_TRUE(test::setLinearSweep(measurement(), 11, 1e8, 1e9, 10000));
    channel->traceController()->addTrace(TraceConfiguration{constants::scatteringTrace(), {0, 0}});
    measurement().requestSetAveragingEnabled(true);
    measurement().requestSetTotalAverages(10);
    ASSERT_TRUE(waitFinished(measurement().requestWaitConfigured()));
    ASSERT_TRUE(sweepOnce());
    ASSERT_TRUE(sweepOnce());
    EXPECT_EQ(measurement().averaged(), 2);

    // An IF bandwidth change keeps the points (change kind 1): the stages hear of it as a data
    // configuration change and averaging starts over; the plan takes the new bandwidth.
    auto* linear = dynamic_cast<BaseFrequencyStimulus*>(channel->stimulusKeeper()->currentStimulus());
    ASSERT_NE(linear, nullptr);
    const QList<double> ifbws = vna->constraints().ifbwValues();
    ASSERT_GE(ifbws.size(), 2);
    const double other = linear->ifbw() == ifbws.front() ? ifbws.back() : ifbws.front();
    linear->requestSetIfbw(other);
    ASSERT_TRUE(waitFinished(measurement().requestWaitConfigured()));
    EXPECT_EQ(measurement().averaged(), 0);
    const auto* planStimulus = dud::testing::RatioMeasurementTest::measurePlan(measurement())->stimulus();
    EXPECT_DOUBLE_EQ(planStimulus->ifbw(0), other);
    ASSERT_TRUE(sweepOnce());
    EXPECT_EQ(measurement().averaged(), 1);
}

TEST_F(ChannelTest, FixtureAndHardwareChangesNotifySubscribers)
{
    open(true);
    test::Recorder recorder("s11", nullptr);
    measurement().subscribe({constants::scattering(), {0, 0}}, &recorder);

    struct Step
    {
        const char* name;
        std::function<void()> change;
    };
    const Step steps[] = {
        {"port extension", [&] { measurement().portExtensionManager()->requestSetEnabled(true); }},
        {"de-embedding", [&] { measurement().deembeddingManager()->requestEnable(true); }},
        {"embedding", [&] { measurement().embeddingManager()->requestEnable(true); }},
        {"power sensor", [&] { measurement().selectPowerSensor(nullptr); }},
        {"impedance conversion", [&] { measurement().zconversionStage()->requestEnable(true); }},
        {"conversion algorithm",
         [&] {
             measurement().zconversionStage()->requestSetConversionAlgorithm(
                 ZConversionStage::ConversionAlgorithm::TravellingWave);
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const int before = recorder.configurationChanges;
        step.change();
        ASSERT_TRUE(waitFinished(measurement().requestWaitConfigured()));
        EXPECT_GT(recorder.configurationChanges, before);
    }
    EXPECT_TRUE(measurement().isPortExtensionEnabled());
    EXPECT_TRUE(measurement().isDeEmbeddingEnabled());
    EXPECT_TRUE(measurement().isEmbeddingEnabled());

    // The attenuators act on the analyzer through the measurement's configuration queue and
    // announce the change once the queue ran the write.
    AttenuatorsController* attenuators = measurement().measurementControls()->attenuators()->controller();
    ASSERT_TRUE(attenuators->isAvailable());
    const auto* control = vna->control<devices::IAttenuatorsControl>();
    ASSERT_FALSE(attenuators->availableAttenuations().isEmpty());
    const AttenuatorsController::AttenuatorItem item = attenuators->availableAttenuations().front();
    const QList<double>& values = item.availableAttenuations;
    ASSERT_GE(values.size(), 2);
    const int before = recorder.configurationChanges;
    ASSERT_TRUE(waitFinished(attenuators->requestSetAttenuation(item.port, item.receiver, values.back())));
    waitFor([&] { return recorder.configurationChanges > before; });
    EXPECT_GT(recorder.configurationChanges, before);
    EXPECT_EQ(control->attenuation(item.port, item.receiver), values.back());
    // A value the analyzer already reports queues nothing.
    EXPECT_TRUE(attenuators->requestSetAttenuation(item.port, item.receiver, values.back()).isFinished());
    // A value the attenuator cannot take ends cancelled and changes nothing.
    const auto refused = attenuators->requestSetAttenuation(item.port, item.receiver, 1234.5);
    waitFor([&] { return refused.isFinished(); });
    EXPECT_TRUE(refused.isCanceled());
    EXPECT_EQ(attenuators->attenuation(item.port, item.receiver), values.back());

    // The model shows the rows and writes through the controller.
    AttenuatorsModel* model = measurement().measurementControls()->attenuators()->model();
    ASSERT_EQ(model->rowCount(), attenuators->availableAttenuations().size());
    EXPECT_EQ(model->data(model->index(0), AttenuatorsModel::AttenuationRole).toDouble(), values.back());
    EXPECT_TRUE(model->setData(model->index(0), values.front(), AttenuatorsModel::AttenuationRole));
    EXPECT_FALSE(model->setData(model->index(0), 1, AttenuatorsModel::PortRole));
    waitFor([&] { return control->attenuation(item.port, item.receiver) == values.front(); });
    EXPECT_EQ(control->attenuation(item.port, item.receiver), values.front());
    ASSERT_TRUE(waitFinished(attenuators->requestSetAttenuation(item.port, item.receiver, values.back())));

    // Saved with the measurement and put back on recall.
    QTemporaryDir dir;
    QSettings settings(dir.filePath("state.ini"), QSettings::IniFormat);
    QDir stateDir(dir.path());
    channel->save(settings, stateDir);
    const QString entry = "measurement/measurement_controls/attenuators_control/set_attenuators/1/";
    EXPECT_EQ(settings.value(entry + "attenuation").toDouble(), values.back());
    EXPECT_EQ(settings.value(entry + "port").toInt(), item.port);
    ASSERT_TRUE(waitFinished(attenuators->requestSetAttenuation(item.port, item.receiver, values.front())));
    settings.beginGroup("measurement/measurement_controls");
    measurement().measurementControls()->attenuators()->recall(settings);
    settings.endGroup();
    EXPECT_TRUE(waitFor([&] { return control->attenuation(item.port, item.receiver) == values.back(); }));
    measurement().unsubscribe(&recorder);
}

TEST_F(ChannelTest, SaveAndRecallTheChannelState)
{
    open();
    ASSERT_TRUE(test::setLinearSweep(measurement(), 21, 2e8, 2e9));
    channel->traceController()->addTraces(2);
    channel->traceTestsSettings()->setLimitTableShown(true);
    channel->cableCorrectionSettings()->setTypeName("RG58");
    channel->cableCorrectionSettings()->setLoss(0.5);
    channel->cableCorrectionSettings()->setIsEnabled(true);
    channel->requestSetMode(Triggerable::Mode::Continuous);
    measurement().requestSetAveragingEnabled(true);
    ASSERT_TRUE(waitFinished(measurement().requestWaitConfigured()));

    QTemporaryDir dir;
    QSettings settings(dir.filePath("state.ini"), QSettings::IniFormat);
    QDir stateDir(dir.path());
    channel->save(settings, stateDir);
    EXPECT_EQ(settings.value("measurement/stimulus/type").toInt(), 0);
    EXPECT_TRUE(settings.contains("measurement/stimulus/abscissa/points") ||
                !settings.allKeys().filter("measurement/stimulus/abscissa/").isEmpty());
    EXPECT_EQ(settings.value("trigger/mode").toInt(), 2);
    EXPECT_TRUE(settings.value("trace_tests/limit_table_shown").toBool());
    EXPECT_EQ(settings.value("cable_correction/type").toString(), "RG58");

    Channel other(vna->measurePlanFactory(), vna->constraints(), nullptr, nullptr, nullptr);
    other.recall(settings, stateDir);
    ASSERT_TRUE(waitFinished(other.ratioMeasurement()->requestWaitConfigured()));
    auto* linear = dynamic_cast<BaseFrequencyStimulus*>(other.stimulusKeeper()->currentStimulus());
    ASSERT_NE(linear, nullptr);
    EXPECT_EQ(linear->pointCount(), 21);
    EXPECT_DOUBLE_EQ(linear->startFrequency(), 2e8);
    EXPECT_EQ(other.ratioMeasurement()->abscissa()->size(), 21);
    EXPECT_EQ(
        dud::testing::RatioMeasurementTest::measurePlan(*other.ratioMeasurement())->stimulus()->pointCount(),
        21);
    EXPECT_TRUE(other.ratioMeasurement()->averagingEnabled());
    EXPECT_EQ(other.traces()->size(), 2);
    EXPECT_EQ(other.mode(), Triggerable::Mode::Continuous);
    EXPECT_TRUE(other.traceTestsSettings()->limitTableShown());
    EXPECT_EQ(other.cableCorrectionSettings()->typeName(), "RG58");
    EXPECT_DOUBLE_EQ(other.cableCorrectionSettings()->loss(), 0.5);
    EXPECT_TRUE(other.cableCorrectionSettings()->isEnabled());

    // An empty group leaves the trigger mode and gives the cable correction its defaults.
    QSettings empty(dir.filePath("empty.ini"), QSettings::IniFormat);
    other.recall(empty, stateDir);
    EXPECT_EQ(other.mode(), Triggerable::Mode::Continuous);
    EXPECT_EQ(other.cableCorrectionSettings()->typeName(), "Noname");
    EXPECT_DOUBLE_EQ(other.cableCorrectionSettings()->velocityFactor(), 1.0);
    EXPECT_DOUBLE_EQ(other.cableCorrectionSettings()->frequency(), 1e9);
    EXPECT_FALSE(other.cableCorrectionSettings()->isEnabled());
    EXPECT_FALSE(other.traceTestsSettings()->limitTableShown());
}

TEST(ChannelPointMap, ClampsOutsideAndInterpolatesInside)
{
    const std::vector<double> target{1, 2, 3, 4, 5, 6};
    const std::vector<double> source{2.5, 3, 5};
    const double sourceValues[] = {10, 20, 40};
    // Below the first source point the first value, above the last the last, between them
    // interpolated, on a source point exactly its value.
    const double expected[] = {10, 10, 20, 30, 40, 40};
    const auto map = Channel::buildPointMap(target, source);
    ASSERT_EQ(map.size(), target.size());
    for (std::size_t i = 0; i < map.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& e = map[i];
        const double value = sourceValues[e.i0] + e.factor * (sourceValues[e.i1] - sourceValues[e.i0]);
        EXPECT_DOUBLE_EQ(value, expected[i]);
    }
    EXPECT_TRUE(Channel::buildPointMap({}, source).empty());
    EXPECT_TRUE(Channel::buildPointMap(target, {}).empty());
}

TEST_F(ChannelTest, RecalledNetworkDataBecomesStaticTraces)
{
    open();
    ASSERT_TRUE(test::setLinearSweep(measurement(), 5, 1e9, 2e9));
    NetworkData data(2);
    for (int i = 0; i <= 4; ++i) {
        const double f = 0.5e9 + i * 0.5e9; // 0.5 .. 2.5 GHz
        ASSERT_TRUE(data.addLine(f, {{double(i), 0}, {10.0 + i, 0}, {20.0 + i, 0}, {30.0 + i, 0}}));
    }
    EXPECT_FALSE(channel->recallData(data, touchstone::DataRecallDestination::ToStaticTrace,
                                     touchstone::DataRecallStrategy::SetupAsResponse));
    ASSERT_EQ(channel->traces()->size(), 4);
    // Order (0,0), (0,1), (1,0), (1,1); the channel points 1, 1.25, ... 2 GHz interpolate.
    for (int t = 0; t < 4; ++t) {
        SCOPED_TRACE(t);
        ITrace* trace = (*channel->traces())[t]->dataTrace();
        EXPECT_EQ(trace->traceType(), constants::staticTrace());
        ASSERT_EQ(trace->output()->abscissa()->size(), 5);
        // The file holds 10·t + i at 0.5 + 0.5·i GHz, so 1 GHz reads 10·t + 1 and 1.25 GHz 10·t + 1.5.
        const auto& values = trace->dataStageOutput()->data();
        ASSERT_EQ(values.size(), 5);
        EXPECT_NEAR(values[0].real(), 10.0 * t + 1.0, 1e-12);
        EXPECT_NEAR(values[1].real(), 10.0 * t + 1.5, 1e-12);
        EXPECT_NEAR(values[4].real(), 10.0 * t + 3.0, 1e-12);
    }

    // Empty data are refused with a message, and so is a memory destination where no trace
    // measures a port pair (static traces alone); neither adds anything.
    NetworkData empty(2);
    EXPECT_TRUE(channel->recallData(empty, touchstone::DataRecallDestination::ToStaticTrace,
                                    touchstone::DataRecallStrategy::SetupAsResponse));
    EXPECT_TRUE(channel->recallData(data, touchstone::DataRecallDestination::ToActiveTraceMemory,
                                    touchstone::DataRecallStrategy::SetupAsResponse));
    EXPECT_EQ(channel->traces()->size(), 4);
}

// A file's two ports put on the four-port analyzer's ports 2 and 4 (the data show them under those
// numbers only): the static traces are those of S22, S24, S42 and S44 in that order, each the
// file's parameter that the mapping puts there.
TEST_F(ChannelTest, RecalledDataOnPortsApartBecomeStaticTracesOfThosePorts)
{
    open(true);
    ASSERT_EQ(channel->constraints().portsCount(), 4);
    ASSERT_TRUE(test::setLinearSweep(measurement(), 3, 1e9, 2e9));
    NetworkData file(2);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(
            file.addLine(1e9 + i * 0.5e9, {{double(i), 0}, {10.0 + i, 0}, {20.0 + i, 0}, {30.0 + i, 0}}));
    // Analyzer port 2 (1) shows file port 2 (1), analyzer port 4 (3) file port 1 (0).
    NetworkDataAdapter mapped(&file, {{1, 1}, {3, 0}});
    EXPECT_FALSE(channel->recallData(mapped, touchstone::DataRecallDestination::ToStaticTrace,
                                     touchstone::DataRecallStrategy::SetupAsChannel));
    ASSERT_EQ(channel->traces()->size(), 4);
    // S22 = file S22 (30), S24 = file S21 (20), S42 = file S12 (10), S44 = file S11 (0).
    const double expected[] = {30.0, 20.0, 10.0, 0.0};
    for (int t = 0; t < 4; ++t) {
        SCOPED_TRACE(t);
        const auto& values = (*channel->traces())[t]->dataTrace()->dataStageOutput()->data();
        ASSERT_EQ(values.size(), 3);
        EXPECT_NEAR(values[2].real(), expected[t] + 2.0, 1e-12);
    }
}

// Recalled data become a memory trace of the active trace, or of every trace, from the parameter
// of the trace's own port pair, put on the channel's points; a trace whose port pair the data do
// not show refuses the whole recall, before any memory trace is made.
TEST_F(ChannelTest, RecalledDataBecomeMemoryTracesOfTheirPortPairs)
{
    open();
    ASSERT_TRUE(test::setLinearSweep(measurement(), 5, 1e9, 2e9));
    TraceController* traces = channel->traceController();
    traces->addTrace(TraceConfiguration{constants::scatteringTrace(), {1, 0}}); // S21
    traces->addTrace(TraceConfiguration{constants::scatteringTrace(), {1, 1}}); // S22
    ASSERT_EQ(channel->traces()->size(), 2);
    traces->activateAt(0);
    NetworkData data(2);
    for (int i = 0; i <= 4; ++i)
        ASSERT_TRUE(
            data.addLine(0.5e9 + i * 0.5e9, {{double(i), 0}, {10.0 + i, 0}, {20.0 + i, 0}, {30.0 + i, 0}}));
    const auto memories = [&](int trace) {
        return (*channel->traces())[trace]->memoryTraceController()->traces()->size();
    };
    // The newest memory trace's value at 1 GHz (the file's 1 GHz is its second line).
    const auto memoryAtFirstPoint = [&](int trace) {
        MemoryTraceCollection* list = (*channel->traces())[trace]->memoryTraceController()->traces();
        const auto record = makeDataSourceRecord(*(*list)[list->size() - 1]->dataTrace()->sourceData());
        return record.values.isEmpty() ? -1.0 : record.values.first().real();
    };

    EXPECT_FALSE(channel->recallData(data, touchstone::DataRecallDestination::ToActiveTraceMemory,
                                     touchstone::DataRecallStrategy::SetupAsChannel));
    ASSERT_EQ(memories(0), 1);
    EXPECT_EQ(memories(1), 0);
    // S21 is the file's (1, 0): 20 + i, 21 at 1 GHz.
    EXPECT_NEAR(memoryAtFirstPoint(0), 21.0, 1e-12);

    // All traces: S21 and S22 (31 at 1 GHz) each take one.
    EXPECT_FALSE(channel->recallData(data, touchstone::DataRecallDestination::ToAllTracesMemory,
                                     touchstone::DataRecallStrategy::SetupAsChannel));
    EXPECT_EQ(memories(1), 1);
    EXPECT_NEAR(memoryAtFirstPoint(1), 31.0, 1e-12);

    // Data that show only analyzer port 1: S21 and S22 are not there; nothing is made.
    const int before0 = memories(0);
    const int before1 = memories(1);
    NetworkDataAdapter onePort(&data, {{0, 0}});
    const std::optional<QString> refused =
        channel->recallData(onePort, touchstone::DataRecallDestination::ToAllTracesMemory,
                            touchstone::DataRecallStrategy::SetupAsChannel);
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->contains(QStringLiteral("S21"))) << refused->toStdString();
    EXPECT_EQ(memories(0), before0);
    EXPECT_EQ(memories(1), before1);
}

} // namespace

namespace {

TEST_F(ChannelTest, CoupledTracesShareTheirMarkers)
{
    open();
    ASSERT_TRUE(test::setLinearSweep(measurement(), 51, 1e8, 3e9));
    channel->traceController()->addTraces(2);
    ASSERT_EQ(channel->traces()->size(), 2);
    ChannelTracesMarkerCoupling* coupling = channel->markerCoupling();
    ASSERT_NE(coupling, nullptr);
    EXPECT_FALSE(coupling->isEnabled());
    MarkerCollection* first = (*channel->traces())[0]->markers();
    MarkerCollection* second = (*channel->traces())[1]->markers();

    // Uncoupled, a marker stays on its own trace; horizontal alignment is refused.
    first->addMarker();
    EXPECT_EQ(second->size(), 0);
    coupling->setAlignment(ChannelTracesMarkerCoupling::Horizontal);
    EXPECT_EQ(coupling->alignment(), ChannelTracesMarkerCoupling::Off);

    // Coupling on the active (second) trace copies its markers: none.
    QSignalSpy enabled(coupling, &ChannelTracesMarkerCoupling::enabledChanged);
    coupling->setEnabled(true);
    EXPECT_TRUE(coupling->isEnabled());
    EXPECT_EQ(enabled.count(), 1);
    EXPECT_EQ(first->size(), 0);
    first->addMarker();
    ASSERT_EQ(second->size(), 1);
    (*first)[0]->setAbsoluteAbscissaValue(1.5e9);
    EXPECT_DOUBLE_EQ((*second)[0]->absoluteAbscissaValue(), 1.5e9);

    // A trace added while coupled takes the markers at once, and like every trace of the channel
    // carries its tests and marker math.
    channel->traceController()->addTrace();
    ASSERT_EQ(channel->traces()->size(), 3);
    for (TraceView* view : *channel->traces()) {
        EXPECT_NE(traceTestsOf(view), nullptr);
        EXPECT_NE(TraceViewMarkerMath::of(view), nullptr);
    }
    MarkerCollection* third = (*channel->traces())[2]->markers();
    ASSERT_EQ(third->size(), 1);
    EXPECT_DOUBLE_EQ((*third)[0]->absoluteAbscissaValue(), 1.5e9);

    // A removed trace leaves the coupling; the others stay coupled.
    channel->traceController()->removeTrace(1);
    second = nullptr;
    third->addMarker();
    EXPECT_EQ(first->size(), 2);

    // Off drops a horizontal alignment; markers stay on their own trace again.
    coupling->setAlignment(ChannelTracesMarkerCoupling::Horizontal);
    EXPECT_EQ(coupling->alignment(), ChannelTracesMarkerCoupling::Horizontal);
    QSignalSpy alignment(coupling, &ChannelTracesMarkerCoupling::alignmentChanged);
    coupling->setEnabled(false);
    EXPECT_EQ(alignment.count(), 1);
    EXPECT_EQ(coupling->alignment(), ChannelTracesMarkerCoupling::Off);
    first->addMarker();
    EXPECT_EQ(third->size(), 2);
}

TEST_F(ChannelTest, CouplingWaitsForTheFirstTraceAndIsSavedWithTheChannel)
{
    open();
    ChannelTracesMarkerCoupling* coupling = channel->markerCoupling();
    ASSERT_EQ(channel->traces()->size(), 0);
    coupling->setEnabled(true);
    EXPECT_TRUE(coupling->isEnabled());
    coupling->setAlignment(ChannelTracesMarkerCoupling::Vertical);
    channel->traceController()->addTrace();
    channel->traceController()->addTrace();
    (*channel->traces())[0]->markers()->addMarkers(2);
    EXPECT_EQ((*channel->traces())[1]->markers()->size(), 2);

    QTemporaryDir dir;
    QSettings settings(dir.filePath("state.ini"), QSettings::IniFormat);
    QDir stateDir(dir.path());
    coupling->setEnabled(false);
    channel->save(settings, stateDir);
    EXPECT_FALSE(settings.value("marker_coupling/marker_coupling_enabled").toBool());
    EXPECT_EQ(settings.value("marker_coupling/marker_coupling_alignment").toInt(), 2);

    Channel other(vna->measurePlanFactory(), vna->constraints(), &impedances, nullptr, nullptr);
    other.recall(settings, stateDir);
    EXPECT_FALSE(other.markerCoupling()->isEnabled());
    EXPECT_EQ(other.markerCoupling()->alignment(), ChannelTracesMarkerCoupling::Vertical);
    // A state without the keys couples.
    QSettings empty(dir.filePath("empty.ini"), QSettings::IniFormat);
    other.recall(empty, stateDir);
    EXPECT_TRUE(other.markerCoupling()->isEnabled());
}

TEST_F(ChannelTest, MarkerFunctionsChangeTheChannelsStimulus)
{
    open();
    ASSERT_TRUE(test::setLinearSweep(measurement(), 51, 1e8, 3e9));
    auto* functions = channel->markerFunctions();
    ASSERT_NE(functions, nullptr);
    EXPECT_TRUE(functions->canSetStartStopCenter());
    ASSERT_TRUE(waitFinished(functions->setStart(5e8)));
    auto* linear = dynamic_cast<BaseFrequencyStimulus*>(channel->stimulusKeeper()->currentStimulus());
    ASSERT_NE(linear, nullptr);
    EXPECT_DOUBLE_EQ(linear->startFrequency(), 5e8);
    EXPECT_DOUBLE_EQ(linear->stopFrequency(), 3e9);

    // From a marker of one of the channel's traces.
    channel->traceController()->addTrace(TraceConfiguration{constants::scatteringTrace(), {0, 0}});
    ASSERT_TRUE(sweepOnce());
    MarkerCollection* markers = (*channel->traces())[0]->markers();
    markers->addMarker();
    (*markers)[0]->setAbsoluteAbscissaValue(2e9);
    ASSERT_TRUE(waitFinished(functions->requestSetStopFromMarker((*markers)[0])));
    EXPECT_DOUBLE_EQ(linear->stopFrequency(), 2e9);

    // Another stimulus type is another context.
    QSignalSpy context(functions, &MarkerFunctionsAdapter::contextChanged);
    ASSERT_TRUE(waitFinished(channel->stimulusKeeper()->requestSetType(IStimulus::Type::Power)));
    EXPECT_GE(context.count(), 1);
}

TEST_F(ChannelTest, TracesReadImpedanceAtTheChannelsFrequencies)
{
    open();
    ASSERT_TRUE(test::setLinearSweep(measurement(), 21, 1e8, 2e9));
    channel->traceController()->addTrace(TraceConfiguration{constants::scatteringTrace(), {0, 0}});
    TraceView* view = (*channel->traces())[0];
    ASSERT_TRUE(waitFinished(view->requestSetFormat(trace::TraceFormat::SmithRjX)));
    ASSERT_EQ(view->markerFormat(), trace::MarkerFormat::Rjx);
    // R+jX needs the frequency points and the reference impedance: without either, no read-out.
    ASSERT_NE(view->markers()->markerFormat(), nullptr);

    // New points reach the trace before the old ones go.
    ASSERT_TRUE(test::setLinearSweep(measurement(), 31, 1e8, 3e9));
    ASSERT_NE(view->markers()->markerFormat(), nullptr);
    ASSERT_TRUE(sweepOnce());
    view->markers()->addMarker();
    MarkerView* marker = (*view->markers())[0];
    marker->setAbsoluteAbscissaValue(3e9);
    const QList<units::Unit> response = marker->response();
    ASSERT_EQ(response.size(), 3);
    // The third value is the equivalent inductance or capacitance at the marker's frequency,
    // which only the new points know.
    const double x = response[1].value();
    const double w = 2.0 * std::numbers::pi * 3e9;
    ASSERT_NE(x, 0.0);
    EXPECT_NEAR(response[2].value(), x < 0.0 ? -1.0 / (x * w) : x / w, 1e-6 * std::abs(response[2].value()));
}

} // namespace
