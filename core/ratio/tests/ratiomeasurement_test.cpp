/*
 * Runs RatioMeasurement against a simulated analyzer and checks what its ten-stage pipeline
 * publishes, plus the table of parameters each port pair supports. A shared fixture connects the
 * device, configures a linear sweep and drives runs to their end signal. Tests subscribe
 * recorders, which decide the port pairs to scan, and then compare the published data with the
 * simulator's signal model or with the stage mathematics applied by hand. Configuration requests
 * are queued and return futures, so most tests wait for those before checking the result. Other
 * tests cover interruption, averaging limits, change flags, and saving and recalling settings.
 */
#include <dud/core/ratio/embeddeembedmanager.h>
#include <dud/core/channels/abscissasearch.h>
#include <dud/core/channels/dataproviders.h>
#include <dud/core/ratio/ratiomeasurement.h>
#include <dud/core/channels/supportedmeasureparameters.h>
#include <dud/core/stages/embeddeembedstage.h>
#include <dud/core/stages/receiveraveragingstage.h>
#include <dud/core/stages/userreceivercorrectionstage.h>
#include <dud/core/stages/zconversionstage.h>
#include <dud/devices/devicemanager.h>
#include <dud/devices/sim/demovna.h>
#include <dud/devices/sim/simbench.h>
#include <dud/devices/vnabase.h>

#include <sdk/stimulus.h>

#include <QDir>

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>

#include <gtest/gtest.h>

#include <channel_support.h>
#include <pipeline_support.h>

namespace {

using namespace dud;
using namespace dud::core;
using dud::test::Recorder;
using dud::test::waitFinished;
using dud::test::waitFor;
using dud::testing::RatioMeasurementTest;

// Walks the manager's list in order and returns the first simulated device that the predicate
// accepts; entries of other types fail the dynamic_cast and are skipped. The result is a raw
// pointer taken from that list, and null means no match, so callers assert on it before
// dereferencing.
const devices::DemoVnaDeviceInfo* findInfo(devices::DeviceManager& manager,
                                           const std::function<bool(const devices::DemoVnaDeviceInfo&)>& pick)
{
    for (const devices::IDeviceInfo* info : *manager.foundVnaDevices()) {
        const auto* demo = dynamic_cast<const devices::DemoVnaDeviceInfo*>(info);
        if (demo && pick(*demo))
            return demo;
    }
    return nullptr;
}

// Shared state for the run tests. Members are destroyed in reverse order of declaration, so the
// measurement goes before the analyzer it was built from, and the analyzer before its manager.
// Keep that order when adding members. The log outlives the recorders, which are locals of the
// test bodies and hold a pointer to it.
class RatioMeasurementTestBase : public ::testing::Test
{
protected:
    // Must run before sweep() and runOnce(), since it creates the measurement they use. It returns
    // void because the fatal gtest assertions can only be used in functions returning void.
    void open(int ports, double speed = 0.0)
    {
        manager.simBench().setSpeedFactor(speed);
        // Noise is switched off because later checks compare data with the model to about 1e-9,
        // and some values for exact equality.
        manager.simBench().setNoiseEnabled(false);
        // Two-port tests ask for one model by name, so they keep the same device even if the list
        // holds other two-port entries. For other counts the first device with that many ports is
        // taken.
        const auto* info = findInfo(manager, [ports](const devices::DemoVnaDeviceInfo& i) {
            return ports == 2 ? i.modelName() == "hb6382" : i.constraints().portsCount() == ports;
        });
        ASSERT_NE(info, nullptr);
        vna = manager.createVna(*info);
        vna->connectDevice();
        // Connecting is awaited rather than assumed, so the measurement below is built only once
        // the analyzer reports Connected.
        ASSERT_TRUE(waitFor([&] { return vna->connectionState() == devices::VnaBase::Connected; }));
        measurement = std::make_unique<RatioMeasurement>(vna->measurePlanFactory(), vna->constraints(),
                                                         QThread::currentThread(), nullptr);
    }

    void sweep(int points, double start = 1e6, double stop = 6e9, double ifbw = 10000)
    {
        // The frequencies are kept next to the configured sweep so that index i of the published
        // data and frequencies[i] mean the same point. Changing one without the other would make
        // the model comparisons evaluate the wrong frequency.
        frequencies = dud::test::linearPoints(points, start, stop);
        ASSERT_TRUE(dud::test::setLinearSweep(*measurement, points, start, stop, ifbw));
    }

    // Runs one sweep and returns true when it ended with the expected signal.
    bool runOnce(bool expectFinished = true)
    {
        // Both spies must exist before start(), because a run with nothing to measure emits
        // finished from inside that call and a later spy would miss it.
        QSignalSpy finishedSpy(measurement.get(), &Measurement::finished);
        QSignalSpy interruptedSpy(measurement.get(), &Measurement::interrupted);
        measurement->start(dud::not_null<devices::VnaBase*>(vna.get()), nullptr);
        // Waits for either signal, so a run that ends the wrong way is reported at once instead of
        // using up the time limit. The count must then be exactly 1, so a signal emitted twice by
        // then also fails.
        if (!waitFor([&] { return finishedSpy.count() + interruptedSpy.count() > 0; }, 20000))
            return false;
        return expectFinished ? finishedSpy.count() == 1 : interruptedSpy.count() == 1;
    }

    QList<std::complex<double>> values(const MeasureParameter& p)
    {
        // The guard stays alive while the list is returned by value, so the caller keeps its own
        // list after the guard is gone and can compare it with data from later sweeps.
        const auto guard = measurement->data(p);
        return *guard;
    }

    devices::DeviceManager manager;
    std::unique_ptr<devices::VnaBase> vna;
    std::unique_ptr<RatioMeasurement> measurement;
    std::vector<double> frequencies;
    std::vector<std::string> log;
};

using RatioMeasurementRun = RatioMeasurementTestBase;

TEST_F(RatioMeasurementRun, PipelineHoldsTenStagesInOrder)
{
    open(2);
    // The order matters because each stage works on what earlier ones produced: fixtures are
    // removed before others are added, and impedances are converted after both. Comparing class
    // names pins the position of each stage, so inserting or moving one requires changing this
    // list.
    const auto& pipeline = measurement->pipeline();
    ASSERT_EQ(pipeline.size(), 10);
    const char* names[] = {"VnaDataSrcStage",           "PowerCalculationStage",
                           "ReceiverAveragingStage",    "SParametersStage",
                           "SParameterCorrectionStage", "PortExtensionStage",
                           "DeEmbeddingStage",          "EmbeddingStage",
                           "ZConversionStage",          "UserReceiverCorrectionStage"};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(QString(pipeline.at(i)->metaObject()->className()), QString("dud::core::") + names[i]) << i;
    EXPECT_EQ(pipeline.last().get(), static_cast<pipe::Element*>(measurement->userReceiverCorrectionStage()));
}

TEST_F(RatioMeasurementRun, SweepScansOnlyNeededPairsAndPublishesInOrder)
{
    open(2);
    // The analyzer's factory correction would sweep both ports (see core/calibration's tests).
    ASSERT_TRUE(waitFinished(measurement->requestEnableSystemCorrection(false)));
    sweep(201);
    // Each parameter names the receiving port first and the driving port second, so {1, 0} is port
    // 1 receiving while port 0 drives. Every entry here has port 0 driving, which is what lets the
    // sweep leave port 1 out as a source.
    const std::vector<std::pair<std::string, MeasureParameter>> subscriptions{
        {"T00", {constants::testRawType(), {0, 0}}}, {"R00", {constants::referenceRawType(), {0, 0}}},
        {"T10", {constants::testRawType(), {1, 0}}}, {"R10", {constants::referenceRawType(), {1, 0}}},
        {"P0", {constants::powerType(), {0, 0}}},    {"S00", {constants::scattering(), {0, 0}}},
        {"S10", {constants::scattering(), {1, 0}}},
    };
    std::vector<std::unique_ptr<Recorder>> recorders;
    for (const auto& [name, parameter] : subscriptions) {
        recorders.push_back(std::make_unique<Recorder>(name, &log));
        measurement->subscribe(parameter, recorders.back().get());
    }
    EXPECT_EQ(RatioMeasurementTest::totalSubscriptions(*measurement), 7);
    // The seven subscriptions reduce to two distinct pairs: T00, R00, P0 and S00 share {0, 0},
    // while T10, R10 and S10 share {1, 0}.
    const QSet<vna::ScanPorts> expectedPairs{{0, 0}, {1, 0}};
    EXPECT_EQ(RatioMeasurementTest::portsToMeasure(*measurement), expectedPairs);

    // Drops whatever the recorders logged while subscribing and configuring, so that the first
    // entries below come from the sweep itself.
    log.clear();
    ASSERT_TRUE(runOnce());
    EXPECT_EQ(RatioMeasurementTest::measurePlan(*measurement)->sourcePorts(), std::set<int>{0});
    // A sweep may be published in several chunks, so the log can be longer than seven entries.
    // Only the first chunk's order is compared: raw waves, then power, then S-parameters, which is
    // also the order of the stages producing them.
    ASSERT_GE(log.size(), 7u);
    const std::vector<std::string> firstChunk{"T00:data", "R00:data", "T10:data", "R10:data",
                                              "P0:data",  "S00:data", "S10:data"};
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 7), firstChunk);

    // Raw S-parameters are the receiver quotients; nothing was measured with port 1 driving.
    const auto model = manager.simBench().signalModel(2);
    const auto s10 = values({constants::scattering(), {1, 0}});
    const auto raw10 = values({constants::scatteringRaw(), {1, 0}});
    const auto t10 = values({constants::testRawType(), {1, 0}});
    const auto r00 = values({constants::referenceRawType(), {0, 0}});
    ASSERT_EQ(s10.size(), 201);
    // Checks indices 0, 25, 50 and so on up to 200, nine points that include both ends of the
    // 201-point sweep.
    for (int i = 0; i < 201; i += 25) {
        SCOPED_TRACE(i);
        const auto waves = model.solve(0, frequencies[static_cast<std::size_t>(i)]);
        const auto box1 = model.errorBox(1, frequencies[static_cast<std::size_t>(i)]);
        const auto box0 = model.errorBox(0, frequencies[static_cast<std::size_t>(i)]);
        // With port 0 driving, the receiver at port 1 reads its test gain times the outgoing wave
        // b0[1], and the reference receiver at port 0 reads its gain times a0[0]. Their quotient
        // is the uncorrected S10. The gains stay in the expected value because no correction
        // removes them here.
        const auto expected = (box1.testGain * waves.b0[1]) / (box0.referenceGain * waves.a0[0]);
        EXPECT_NEAR(std::abs(s10[i] - expected), 0.0, 1e-9 * std::abs(expected));
        // Exact equality is intended: with system correction off and no user corrector set, the
        // corrected parameter must be the raw one passed through unchanged, not merely a close
        // value.
        EXPECT_EQ(s10[i], raw10[i]);
        EXPECT_NEAR(std::abs(t10[i] / r00[i] - expected), 0.0, 1e-9 * std::abs(expected));
    }
    // S01 would need port 1 as the source, which this sweep did not drive. Reading it still gives
    // a list of full sweep length, filled with zeros.
    const auto s01 = values({constants::scattering(), {0, 1}});
    ASSERT_EQ(s01.size(), 201);
    EXPECT_TRUE(std::all_of(s01.begin(), s01.end(), [](auto v) { return v == std::complex<double>(); }));

    // The measurement belongs to the fixture and outlives these locals, while it was given only
    // raw pointers to them, so they are unsubscribed before they are destroyed.
    for (auto& recorder : recorders)
        measurement->unsubscribe(recorder.get());
}

TEST_F(RatioMeasurementRun, CorrectedDataEqualTheDeviceUnderTest)
{
    open(2);
    sweep(101, 1e8, 6e9);
    std::vector<std::unique_ptr<Recorder>> recorders;
    // All four S-parameters are subscribed so that both ports drive; a full two-port correction
    // needs the waves of both directions to solve for any one of them.
    for (int t = 0; t < 2; ++t) {
        for (int a = 0; a < 2; ++a) {
            recorders.push_back(std::make_unique<Recorder>("S", &log));
            measurement->subscribe({constants::scattering(), {t, a}}, recorders.back().get());
        }
    }
    Recorder terms("Ed", &log);
    measurement->subscribe({constants::corrEd(), {0, 0}}, &terms);
    const auto model = manager.simBench().signalModel(2);
    // The error terms are computed from the same signal model that generates the sweep, at the
    // same frequencies. Correction should therefore cancel the simulated errors and leave the
    // connected network itself, which the loop below uses as the expected value.
    auto corrector = dud::test::twoPortCorrector(dud::test::simTwoPortTerms(model, frequencies));
    measurement->setActiveUserCorrectors({corrector});
    ASSERT_TRUE(waitFinished(measurement->requestWaitConfigured()));
    EXPECT_EQ(terms.dataChanges, 1); // the new user correctors republish their terms
    // The segment covers all 101 points, so the terms are republished for the whole sweep and
    // before any sweep has run.
    EXPECT_EQ(terms.lastSegment, utils::Segment(0, 101));
    ASSERT_TRUE(runOnce());

    for (int i = 0; i < 101; i += 10) {
        SCOPED_TRACE(i);
        const auto dut = model.connectedNetwork(frequencies[static_cast<std::size_t>(i)]);
        for (int t = 0; t < 2; ++t) {
            for (int a = 0; a < 2; ++a) {
                const auto s = values({constants::scattering(), {t, a}});
                ASSERT_EQ(s.size(), 101);
                EXPECT_NEAR(std::abs(s[i] - dut(t, a)), 0.0, 1e-9) << t << a;
            }
        }
    }
    const auto ed = values({constants::corrEd(), {0, 0}});
    EXPECT_EQ(ed, corrector->adaptedTerms().ed(0));
    // A term the corrector does not hold for those ports falls back to zeros.
    const auto ex = values({constants::corrEx(), {1, 1}});
    EXPECT_EQ(ex.size(), 101);
    for (auto& recorder : recorders)
        measurement->unsubscribe(recorder.get());
    measurement->unsubscribe(&terms);
}

// A two-port fixture over the sweep: small reflections and a lossy delay.
NetworkData lineFixture(double delay, double loss)
{
    NetworkData network(2);
    for (int i = 0; i <= 40; ++i) {
        // Gives 41 points from 5e7 to 6.05e9 in steps of 1.5e8. The range reaches past both ends
        // of the 1e8 to 6e9 sweep, so resampling to the sweep points stays inside the fixture's
        // own data.
        const double f = 5e7 + 6e9 * i / 40.0;
        // The delay turns into a phase that grows with frequency. For i = 33, f is 5e9, and a
        // delay of 1e-10 gives a phase of -pi, so a loss factor of 0.9 yields about -0.9. A factor
        // of 0 means no transmission at all.
        const std::complex<double> thru = std::polar(loss, -2.0 * M_PI * f * delay);
        network.addLine(f, {std::complex<double>(0.05, 0.01), thru, thru, std::complex<double>(0.04, -0.02)});
    }
    return network;
}

// Fixtures removed and added on every port and a conversion to other impedances with every port
// pair measured (where the stages take one step per point): the published S-parameters are the
// stages' mathematics applied one after another to the plain ones. A fixture the de-embedding
// cannot remove is still reported as its rejection.
TEST_F(RatioMeasurementRun, FixturesAndConversionEqualTheStagesOneByOne)
{
    constexpr int ports = 4;
    constexpr int points = 51;
    open(ports);
    sweep(points, 1e8, 6e9);
    std::vector<std::unique_ptr<Recorder>> recorders;
    for (int t = 0; t < ports; ++t) {
        for (int a = 0; a < ports; ++a) {
            recorders.push_back(std::make_unique<Recorder>("S", &log));
            measurement->subscribe({constants::scattering(), {t, a}}, recorders.back().get());
        }
    }
    ASSERT_TRUE(waitFinished(measurement->requestWaitConfigured()));
    ASSERT_TRUE(runOnce());
    // The reference is read before any fixture or impedance is configured. It has to be taken now,
    // because the later run replaces the data behind the same parameters.
    SParameterTable plain;
    for (int t = 0; t < ports; ++t)
        for (int a = 0; a < ports; ++a)
            plain[vna::ScanPorts{t, a}] = values({constants::scattering(), {t, a}});

    ZConversionStage::Impedances impedances;
    for (int p = 0; p < ports; ++p) {
        // Each port gets a different delay, 1e-10 for port 0 up to 4e-10 for port 3, so a fixture
        // applied to the wrong port would show up in the comparison.
        measurement->deembeddingStage()->requestSetPortData(p, "removed", lineFixture(1e-10 * (p + 1), 0.9));
        measurement->deembeddingStage()->requestEnablePort(p, true);
        // Port 2 gets no added fixture and port 1 no impedance entry, so the stages are also
        // checked with ports they must leave alone.
        if (p != 2) {
            measurement->embeddingStage()->requestSetPortData(p, "added", lineFixture(3e-10, 0.8));
            measurement->embeddingStage()->requestEnablePort(p, true);
        }
        if (p != 1)
            impedances[p] = {std::complex<double>(50, 0), std::complex<double>(75 - 5 * p, 5)};
    }
    measurement->zconversionStage()->requestSetImpedances(impedances);
    // Enabling the ports above is not enough; the managers' switches and the conversion stage's
    // own switch are requested separately. The wait that follows lets all queued requests take
    // effect before the sweep.
    measurement->deembeddingManager()->requestEnable(true);
    measurement->embeddingManager()->requestEnable(true);
    measurement->zconversionStage()->requestEnable(true);
    ASSERT_TRUE(waitFinished(measurement->requestWaitConfigured()));
    // This spy lives through both runs below: it must stay at zero for the removable fixtures and
    // reach one for the fixture without transmission.
    QSignalSpy rejected(measurement->deembeddingStage(), &EmbedDeembedStage::sweepRejectionChanged);
    ASSERT_TRUE(runOnce());
    EXPECT_EQ(rejected.count(), 0);

    // The stages' mathematics one after another, on the fixtures resampled to the sweep.
    const ValueAbscissa abscissa(frequencies);
    // Interpolates the four parameters of a fixture from its own 41 frequencies to the sweep's 51,
    // because the embedding functions combine fixture and measurement point by point by index.
    const auto resampled = [&](const NetworkData& network) {
        std::vector<double> at;
        for (int i = 0; i < network.pointsCount(); ++i)
            at.push_back(network.frequency(i));
        const ValueAbscissa source(std::move(at));
        SParameterTable table;
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j)
                table[vna::ScanPorts{i, j}] = resampleToAbscissa(abscissa, source, network(i, j));
        return std::make_shared<SDataProviderHolder>(std::move(table), 2);
    };
    // This vector owns the resampled fixtures, while the two maps hold raw pointers to them, so it
    // must outlive the calls below. It ends with seven holders: four removed fixtures and three
    // added ones.
    std::vector<std::shared_ptr<SDataProviderHolder>> held;
    std::unordered_map<int, const vna::IDataProvider*> removed, added;
    std::map<int, std::set<int>> all;
    for (int p = 0; p < ports; ++p) {
        held.push_back(resampled(lineFixture(1e-10 * (p + 1), 0.9)));
        removed[p] = held.back().get();
        if (p != 2) {
            held.push_back(resampled(lineFixture(3e-10, 0.8)));
            added[p] = held.back().get();
        }
        // Maps every port to the full set of ports, which stands for a sweep with all 16 pairs
        // measured, as the subscriptions above requested.
        for (int t = 0; t < ports; ++t)
            all[p].insert(t);
    }
    SDataProvider want(plain, ports);
    const utils::Segment segment(0, points);
    // The three operations work in place, each taking the previous result as both input and
    // output. They must follow the pipeline order of de-embedding, embedding, conversion, since
    // these steps do not commute in general.
    ASSERT_TRUE(vna::embedding::performEmbeddingOperation(want, want, segment, removed, ports, all,
                                                          vna::embedding::Deembedding));
    ASSERT_TRUE(vna::embedding::performEmbeddingOperation(want, want, segment, added, ports, all,
                                                          vna::embedding::Embedding));
    ASSERT_TRUE(vna::impedanceportconversion::powerWave(want, want, segment, ports, impedances,
                                                        {all.begin(), all.end()}));
    for (int t = 0; t < ports; ++t)
        for (int a = 0; a < ports; ++a) {
            const auto got = values({constants::scattering(), {t, a}});
            ASSERT_EQ(got.size(), points);
            // The tolerance is absolute for small values and relative for large ones: an expected
            // magnitude of 0.5 allows 1e-12, and one of 3 allows 3e-12.
            for (int i = 0; i < points; ++i)
                EXPECT_LT(std::abs(got[i] - want(t, a)[i]), 1e-12 * std::max(1.0, std::abs(want(t, a)[i])))
                    << t << a << " point " << i;
        }

    // A fixture without transmission cannot be removed: the de-embedding rejects the sweep.
    NetworkData opened = lineFixture(1e-10, 0.0);
    measurement->deembeddingStage()->requestSetPortData(1, "open", std::move(opened));
    // runOnce() still expects finished here: a rejected fixture is reported through the stage's
    // signal and does not interrupt the run.
    ASSERT_TRUE(runOnce());
    ASSERT_EQ(rejected.count(), 1);
    EXPECT_TRUE(rejected.last().at(0).toBool());
    for (auto& recorder : recorders)
        measurement->unsubscribe(recorder.get());
}

TEST_F(RatioMeasurementRun, ConfiguredWaitsEndTogetherAndLeaveTheQueueToTheSweep)
{
    open(2);
    sweep(51);
    // Several waiters with changes queued between them: each ends once the queue runs dry, none
    // keeps it busy for the others (an endless round of waits stops every sweep).
    auto* linear = dynamic_cast<BaseFrequencyStimulus*>(measurement->stimulusKeeper()->currentStimulus());
    ASSERT_NE(linear, nullptr);
    QList<QFuture<void>> waits;
    for (int i = 0; i < 8; ++i) {
        waits << measurement->requestWaitConfigured();
        // Even rounds request 1000 and odd ones 10000, starting from 10000, so each request is a
        // real change. The last round, i = 7, leaves 10000, which the check after the waits relies
        // on.
        linear->requestSetIfbw(i % 2 == 0 ? 1000 : 10000);
    }
    for (const QFuture<void>& wait : waits) {
        ASSERT_TRUE(waitFinished(wait, 20000));
        EXPECT_FALSE(wait.isCanceled());
    }
    EXPECT_EQ(linear->ifbw(), 10000);
    // Two sweeps in a row show that the finished waits left nothing behind in the queue that would
    // hold up a start.
    EXPECT_TRUE(runOnce());
    EXPECT_TRUE(runOnce());
}

TEST_F(RatioMeasurementRun, NothingToMeasureOrNoAnalyzerFinishesAtOnce)
{
    open(2);
    sweep(51);
    QSignalSpy finishedSpy(measurement.get(), &Measurement::finished);
    measurement->start(dud::not_null<devices::VnaBase*>(vna.get()), nullptr);
    // No events are processed between start() and this check, so the signal must be emitted from
    // within the call. With no subscriptions there are no pairs to scan.
    EXPECT_EQ(finishedSpy.count(), 1);

    Recorder recorder("S", &log);
    measurement->subscribe({constants::scattering(), {0, 0}}, &recorder);
    // A parameter is now subscribed, so this time the lost connection alone is the reason to
    // finish at once, again through finished and not interrupted.
    vna->disconnectDevice();
    ASSERT_TRUE(waitFor([&] { return vna->connectionState() != devices::VnaBase::Connected; }));
    measurement->start(dud::not_null<devices::VnaBase*>(vna.get()), nullptr);
    EXPECT_EQ(finishedSpy.count(), 2);
    EXPECT_FALSE(measurement->running());
    measurement->unsubscribe(&recorder);
}

TEST_F(RatioMeasurementRun, InterruptEndsTheRunWithInterrupted)
{
    // The test needs the sweep to be still running when the new subscriptions arrive. It therefore
    // uses speed factor 1.0 instead of the default 0, many points and a narrow IF bandwidth, which
    // makes each point slower.
    open(2, 1.0);
    sweep(1001, 1e6, 6e9, 10);
    Recorder recorder("S", &log);
    measurement->subscribe({constants::scattering(), {1, 0}}, &recorder);
    QSignalSpy interruptedSpy(measurement.get(), &Measurement::interrupted);
    QSignalSpy finishedSpy(measurement.get(), &Measurement::finished);
    measurement->start(dud::not_null<devices::VnaBase*>(vna.get()), nullptr);
    ASSERT_TRUE(waitFor([&] { return measurement->running(); }));
    // Two subscription changes during one sweep stop it once.
    Recorder second("T", &log), third("R", &log);
    // The running sweep was started for S10 alone. Each of these is the first subscription to its
    // parameter, so each one changes the port table and asks for a stop.
    measurement->subscribe({constants::testRawType(), {0, 0}}, &second);
    measurement->subscribe({constants::referenceRawType(), {0, 0}}, &third);
    ASSERT_TRUE(waitFor([&] { return interruptedSpy.count() > 0; }));
    // Delivers events still pending after the first signal, so that a second interrupted queued
    // behind it would be counted by the check below.
    QCoreApplication::processEvents();
    EXPECT_EQ(interruptedSpy.count(), 1);
    EXPECT_EQ(finishedSpy.count(), 0);
    EXPECT_FALSE(measurement->running());
    EXPECT_TRUE(RatioMeasurementTest::portsTableChanged(*measurement));
    for (auto* r : {&recorder, &second, &third})
        measurement->unsubscribe(r);
}

TEST_F(RatioMeasurementRun, AveragingCountsFinishedSweeps)
{
    open(2);
    sweep(21);
    Recorder recorder("S", &log);
    measurement->subscribe({constants::scattering(), {0, 0}}, &recorder);
    ASSERT_TRUE(waitFinished(measurement->requestSetTotalAverages(0)));
    // The total is clamped to the range 1 to 999 rather than refused: 0 becomes 1 and 5000 becomes
    // 999.
    EXPECT_EQ(measurement->totalAverages(), 1);
    ASSERT_TRUE(waitFinished(measurement->requestSetTotalAverages(5000)));
    EXPECT_EQ(measurement->totalAverages(), 999);
    ASSERT_TRUE(waitFinished(measurement->requestSetTotalAverages(3)));
    QSignalSpy averagedSpy(measurement.get(), &RatioMeasurement::averagedChanged);
    ASSERT_TRUE(waitFinished(measurement->requestSetAveragingEnabled(true)));
    EXPECT_TRUE(measurement->averagingEnabled());
    // Runs one sweep more than the total of 3, so the count has to stop at 3 instead of reaching
    // 4.
    for (int sweepIndex = 0; sweepIndex < 4; ++sweepIndex)
        ASSERT_TRUE(runOnce());
    EXPECT_EQ(measurement->averaged(), 3);
    EXPECT_GE(averagedSpy.count(), 3);
    // Switching averaging off restarts the count.
    ASSERT_TRUE(waitFinished(measurement->requestSetAveragingEnabled(false)));
    EXPECT_EQ(measurement->averaged(), 0);
    measurement->unsubscribe(&recorder);
}

TEST_F(RatioMeasurementRun, RequestsAndDataConfigurationNotifications)
{
    open(2);
    sweep(11);
    Recorder recorder("S", &log);
    measurement->subscribe({constants::scattering(), {0, 0}}, &recorder);
    ASSERT_TRUE(waitFinished(measurement->requestEnableSystemCorrection(false)));
    EXPECT_FALSE(measurement->isSystemCorrectionEnabled());
    EXPECT_EQ(recorder.configurationChanges, 1);
    ASSERT_TRUE(waitFinished(measurement->requestEnableSystemCorrection(false)));
    EXPECT_EQ(recorder.configurationChanges, 1); // no change, no notification

    // The first subscription above already set this flag. Without clearing it, the check below
    // would pass even if switching user correction did nothing to the port table.
    RatioMeasurementTest::clearPortsTableChangedFlag(*measurement);
    ASSERT_TRUE(waitFinished(measurement->requestEnableUserCorrection(false)));
    EXPECT_FALSE(measurement->isUserCorrectionEnabled());
    EXPECT_TRUE(RatioMeasurementTest::portsTableChanged(*measurement));

    QSignalSpy sourceSpy(measurement.get(), &RatioMeasurement::calibrationTriggerSourceChanged);
    // Zero is already the current source, so setting it must stay silent; the change to 1 signals
    // directly from the setter, with no wait needed.
    measurement->setCalibrationTriggerSource(0);
    EXPECT_EQ(sourceSpy.count(), 0);
    measurement->setCalibrationTriggerSource(1);
    EXPECT_EQ(sourceSpy.count(), 1);

    // Waiting for a drained queue also waits for work appended meanwhile.
    measurement->requestSetAveragingEnabled(true);
    const QFuture<void> wait = measurement->requestWaitConfigured();
    measurement->requestSetTotalAverages(7);
    ASSERT_TRUE(waitFinished(wait));
    EXPECT_TRUE(measurement->averagingEnabled());

    // Data of a parameter nobody holds are as many zeros as the abscissa has points.
    ASSERT_TRUE(waitFinished(measurement->requestUpdateAbscissa(
        std::make_shared<ValueAbscissa>(dud::test::linearPoints(33, 1e6, 2e6)))));
    // The expected 33 comes from the abscissa just installed, not from the 11-point sweep
    // configured at the start, so the size follows the current abscissa.
    EXPECT_EQ(values({constants::staticData(), {0, 0}}).size(), 33);
    EXPECT_EQ(static_cast<int>(measurement->unitType({constants::powerType(), {0, 0}})), 6);
    EXPECT_EQ(static_cast<int>(measurement->unitType({constants::testRawType(), {0, 0}})), 10);
    EXPECT_EQ(static_cast<int>(measurement->unitType({constants::corrEs(), {0, 0}})), 0);
    measurement->unsubscribe(&recorder);
}

TEST_F(RatioMeasurementRun, SubscriptionChangesMarkThePortTable)
{
    open(2);
    Recorder a("a", &log), b("b", &log);
    const MeasureParameter p{constants::scattering(), {1, 0}};
    // The flag follows only the steps between zero and one subscriber of a parameter, since just
    // those change what has to be scanned. It is cleared before each step that should leave it
    // unset or set it anew.
    RatioMeasurementTest::clearPortsTableChangedFlag(*measurement);
    measurement->subscribe(p, &a);
    EXPECT_TRUE(RatioMeasurementTest::portsTableChanged(*measurement));
    RatioMeasurementTest::clearPortsTableChangedFlag(*measurement);
    measurement->subscribe(p, &b); // 1 -> 2
    EXPECT_FALSE(RatioMeasurementTest::portsTableChanged(*measurement));
    measurement->unsubscribe(&b); // 2 -> 1
    EXPECT_FALSE(RatioMeasurementTest::portsTableChanged(*measurement));
    measurement->unsubscribe(&a); // 1 -> 0
    EXPECT_TRUE(RatioMeasurementTest::portsTableChanged(*measurement));
    // A parameter the table does not list is refused.
    measurement->subscribe({constants::scattering(), {5, 0}}, &a);
    EXPECT_EQ(RatioMeasurementTest::totalSubscriptions(*measurement), 0);
}

TEST_F(RatioMeasurementRun, SaveAndRecallSwitches)
{
    open(2);
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    QDir dir(temp.path());
    {
        QSettings empty(temp.filePath("empty.ini"), QSettings::IniFormat);
        // Recalling from a file without any keys must give defaults and not keep the present
        // state. The recall goes through the request queue, hence the wait before reading the
        // switches.
        measurement->recall(empty, dir);
        ASSERT_TRUE(waitFinished(measurement->requestWaitConfigured()));
        EXPECT_FALSE(measurement->averagingEnabled());
        EXPECT_FALSE(measurement->averagingTriggerEnabled());
        EXPECT_EQ(measurement->totalAverages(), 1);
        EXPECT_FALSE(measurement->isSystemCorrectionEnabled());
        EXPECT_FALSE(measurement->isUserCorrectionEnabled());
        EXPECT_EQ(measurement->measurementMode(), 0);
        EXPECT_EQ(measurement->calibrationTriggerSource(), 0);
    }
    measurement->requestSetAveragingEnabled(true);
    measurement->requestSetTotalAverages(12);
    measurement->requestEnableUserCorrection(true);
    measurement->setMeasurementMode(1);
    measurement->setCalibrationTriggerSource(1);
    // The requests must have been applied before save(), or the file could receive the old values.
    ASSERT_TRUE(waitFinished(measurement->requestWaitConfigured()));
    {
        // The inner scope destroys this object before the file is opened again for the recall, and
        // QSettings writes its pending changes on destruction.
        QSettings settings(temp.filePath("state.ini"), QSettings::IniFormat);
        measurement->save(settings, dir);
    }
    EXPECT_TRUE(dir.exists("deembedding"));
    EXPECT_TRUE(dir.exists("embedding"));
    // Recalling into a second, fresh measurement shows that the values come from the file and not
    // from state left in the first one.
    auto other = std::make_unique<RatioMeasurement>(vna->measurePlanFactory(), vna->constraints(),
                                                    QThread::currentThread(), nullptr);
    QSettings settings(temp.filePath("state.ini"), QSettings::IniFormat);
    other->recall(settings, dir);
    ASSERT_TRUE(waitFinished(other->requestWaitConfigured()));
    EXPECT_TRUE(other->averagingEnabled());
    EXPECT_EQ(other->totalAverages(), 12);
    EXPECT_TRUE(other->isUserCorrectionEnabled());
    EXPECT_EQ(other->measurementMode(), 1);
    EXPECT_EQ(other->calibrationTriggerSource(), 1);
    EXPECT_TRUE(RatioMeasurementTest::portsTableChanged(*other));
}

// Builds the table straight from a plan's receiver list, so the device is created but not
// connected.
TEST(SupportedMeasureParametersTable, TwoAndFourPortModels)
{
    devices::DeviceManager manager;
    for (int ports : {2, 4}) {
        SCOPED_TRACE(ports);
        const auto* info = findInfo(manager, [ports](const devices::DemoVnaDeviceInfo& i) {
            return i.constraints().portsCount() == ports;
        });
        ASSERT_NE(info, nullptr);
        auto vna = manager.createVna(*info);
        const auto plan = vna->measurePlanFactory()->create();
        const SupportedMeasureParameters table(plan->receiverTable(), ports);
        EXPECT_FALSE(table.isComplete());
        QSet<int> all;
        for (int p = 0; p < ports; ++p)
            all.insert(p);
        EXPECT_EQ(table.referencePorts(), all);
        for (int t = 0; t < ports; ++t) {
            for (int a = 0; a < ports; ++a) {
                const vna::ScanPorts pair{t, a};
                // These four types exist for every pair. A pair with equal ports adds three
                // reflection-side terms and power, an unequal pair three others, and {0, 0} also
                // carries the static data. That makes nine types for {0, 0}, eight for other equal
                // pairs and seven for unequal ones.
                QList<dud::id> expected{constants::referenceRawType(), constants::testRawType(),
                                        constants::scattering(), constants::scatteringRaw()};
                if (t == a)
                    expected << constants::corrEd() << constants::corrEs() << constants::corrEr();
                else
                    expected << constants::corrEx() << constants::corrEt() << constants::corrEl();
                if (t == 0 && a == 0)
                    expected << constants::staticData();
                if (t == a)
                    expected << constants::powerType();
                // The plan may list the receivers in either order; compare as sets past them.
                const auto types = table.types(pair);
                EXPECT_EQ(QSet<dud::id>(types.begin(), types.end()),
                          QSet<dud::id>(expected.begin(), expected.end()))
                    << t << a;
            }
        }
        // Valid port indices end at ports - 1, so this pair lies just outside the table. Power
        // belongs to equal pairs only, which gives one entry per port in the next check.
        EXPECT_FALSE(table.contains({constants::scattering(), {ports, 0}}));
        EXPECT_EQ(table.portsWithType(constants::powerType()).size(), ports);
    }
    // With no receivers listed, the static parameter is still present while scattering is not,
    // even for the valid pair {0, 0}. Unlike the device tables above, this one reports itself
    // complete.
    const SupportedMeasureParameters onePort({}, 1);
    EXPECT_TRUE(onePort.isComplete());
    EXPECT_TRUE(onePort.contains(constants::staticMeasureParameter()));
    EXPECT_FALSE(onePort.contains({constants::scattering(), {0, 0}}));
}

} // namespace
