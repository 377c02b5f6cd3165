// Sweep data told to the subscribers of a data storage without futures: a measured trace processes
// each chunk at once and gives the same output as when it is notified with a future; every
// subscriber is told in order, also when one of them unsubscribes while it is told; a trace shows a
// sweep only once its outputs hold it; traces that share the sweep's values keep their own when
// anything writes.
#include <dud/core/stages/measurementformats.h>
#include <dud/core/stages/smoothingstage.h>
#include <dud/core/traces/tracedataoutput.h>
#include <dud/core/traces/tracekinds.h>
#include <dud/pipe/pipeline.h>
#include <dud/utils/futures.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <wait_until.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <utility>
#include <vector>

#include "trace_support.h"

namespace {

using namespace dud;
using namespace dud::core;
using Complex = std::complex<double>;

const MeasureParameter& s21()
{
    static const MeasureParameter parameter(constants::scattering(), vna::ScanPorts{1, 0});
    return parameter;
}

QList<Complex> sweepValues(int points, double phase)
{
    QList<Complex> values;
    for (int i = 0; i < points; ++i)
        values.append(std::polar(0.5 + 0.01 * i, phase + 0.2 * i));
    return values;
}

// A storage of 20 points offering S21, holding a sweep of it, and S11.
void offerS21AndS11(test::FakeStorage& storage)
{
    storage.axis = test::linearAbscissa(20);
    storage.offered.insert(s21());
    storage.offered.insert(MeasureParameter(constants::scattering(), vna::ScanPorts{0, 0}));
    storage.setValues(s21(), sweepValues(20, 0.0));
}

TEST(SweepData, ToldChunksGiveTheOutputOfNotifiedOnes)
{
    registerMeasurementFormats();
    constexpr int points = 50;
    // One storage notifies, the other tells.
    test::FakeStorage notifying;
    test::FakeStorage telling;
    for (test::FakeStorage* storage : {&notifying, &telling}) {
        storage->axis = test::linearAbscissa(points);
        storage->offered.insert(s21());
        storage->setValues(s21(), sweepValues(points, 0.0));
    }
    struct Way
    {
        const char* name;
        trace::DataFormat format;
    };
    for (const Way& way :
         {Way{"log magnitude", trace::DataFormat::LogMag}, Way{"phase", trace::DataFormat::Phase},
          Way{"complex", trace::DataFormat::SmithLog}}) {
        SCOPED_TRACE(way.name);
        ScatteringTrace notified(vna::ScanPorts{1, 0}, nullptr);
        ScatteringTrace told(vna::ScanPorts{1, 0}, nullptr);
        notified.initStorage(&notifying);
        told.initStorage(&telling);
        for (ScatteringTrace* trace : {&notified, &told})
            trace->requestSetFormat(way.format).waitForFinished();
        QSignalSpy toldReady(told.output(), &IDataOutput::dataReady);
        // A new sweep in three chunks.
        for (test::FakeStorage* storage : {&notifying, &telling})
            storage->setValues(s21(), sweepValues(points, 1.0));
        const utils::Segment chunks[] = {utils::Segment(0, 10), utils::Segment(10, 15),
                                         utils::Segment(25, 25)};
        for (const utils::Segment& chunk : chunks) {
            SCOPED_TRACE(chunk.begin());
            const int before = static_cast<int>(toldReady.count());
            notifying.publish(s21(), chunk).waitForFinished();
            telling.tell(s21(), chunk);
            ASSERT_EQ(toldReady.count(), before + 1) << "processed at once";
            EXPECT_EQ(toldReady.last().at(0).toInt(), chunk.begin());
            EXPECT_EQ(told.output()->data(), notified.output()->data());
            EXPECT_EQ(told.dataStageOutput()->data(), notified.dataStageOutput()->data());
        }
        EXPECT_EQ(told.output()->data()[points - 1], notified.output()->data()[points - 1]);
        EXPECT_NE(told.output()->data()[0], Complex()) << "the sweep reached the output";
        // An invalid segment is dropped.
        telling.tell(s21(), utils::Segment());
        EXPECT_EQ(toldReady.count(), 3);
    }
}

// A subscriber that counts what it is told, and may unsubscribe while it is told.
class Listener : public IPostProcessing
{
public:
    Listener(test::FakeStorage& storage, std::vector<int>& order, int id, bool leaves)
        : m_storage(storage), m_order(order), m_id(id), m_leaves(leaves)
    {}
    QFuture<void> onBeginUpdateAbscissa() override { return utils::readyFuture(); }
    QFuture<void> onEndUpdateAbscissa() override { return utils::readyFuture(); }
    QFuture<void> onDataConfigurationChanged() override { return utils::readyFuture(); }
    QFuture<void> onDataChanged(utils::Segment) override
    {
        m_order.push_back(m_id);
        if (m_leaves)
            m_storage.unsubscribe(this);
        return utils::readyFuture();
    }

private:
    test::FakeStorage& m_storage;
    std::vector<int>& m_order;
    int m_id;
    bool m_leaves;
};

TEST(SweepData, EverySubscriberIsToldInOrderWhileOneLeaves)
{
    test::FakeStorage storage;
    storage.axis = test::linearAbscissa(4);
    storage.offered.insert(s21());
    std::vector<int> order;
    Listener first(storage, order, 1, false);
    Listener leaving(storage, order, 2, true);
    Listener last(storage, order, 3, false);
    for (Listener* listener : {&first, &leaving, &last})
        storage.subscribe(s21(), listener);
    storage.tell(s21(), utils::Segment(0, 4));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(storage.subscriberCount(s21()), 2);
    storage.tell(s21(), utils::Segment(0, 4));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 1, 3}));
    // A parameter without subscribers tells no one.
    storage.tell(MeasureParameter(constants::scattering(), vna::ScanPorts{0, 0}), utils::Segment(0, 4));
    EXPECT_EQ(order.size(), 5u);
}

// The storage's own account of each parameter's values, whether anyone subscribed to it or not (what an export
// that reads the storage asks): measured once chunks have covered every point since the values last started
// again, and why they did: never measured, the points changed, or the measured pairs were set up anew; a chunk
// beyond the points (of a sweep of the points before a change) counts for nothing, and each start changes the
// generation a reader compares.
TEST(SweepData, TheStorageAccountsForEveryParametersValues)
{
    using Reset = MeasurementDataStorage::ValuesReset;
    test::FakeStorage storage;
    storage.axis = test::linearAbscissa(20);
    const MeasureParameter s11(constants::scattering(), vna::ScanPorts{0, 0});
    const auto state = [&](const MeasureParameter& parameter) {
        const MeasurementDataStorage::ValuesState values = storage.valuesState(parameter);
        return std::pair(values.measured, values.reset);
    };
    EXPECT_EQ(state(s21()), std::pair(false, Reset::NeverMeasured));
    storage.changeAbscissa(test::linearAbscissa(20)).waitForFinished();
    EXPECT_EQ(state(s21()), std::pair(false, Reset::NeverMeasured)) << "nothing was measured before";
    quint64 generation = storage.valuesGeneration();
    storage.tell(s21(), utils::Segment(0, 12));
    EXPECT_EQ(state(s21()), std::pair(false, Reset::NeverMeasured)) << "part of a sweep";
    storage.tell(s21(), utils::Segment(12, 8));
    EXPECT_EQ(state(s21()), std::pair(true, Reset::NeverMeasured));
    EXPECT_EQ(state(s11), std::pair(false, Reset::NeverMeasured)) << "told nothing";
    EXPECT_EQ(storage.valuesGeneration(), generation);

    storage.changeAbscissa(test::linearAbscissa(10)).waitForFinished();
    EXPECT_EQ(state(s21()), std::pair(false, Reset::AbscissaChanged));
    EXPECT_NE(storage.valuesGeneration(), generation);
    storage.tell(s21(), utils::Segment(0, 20));
    EXPECT_EQ(state(s21()), std::pair(false, Reset::AbscissaChanged)) << "a chunk of the old points";
    storage.tell(s21(), utils::Segment(0, 10));
    storage.tell(s11, utils::Segment(0, 10));
    EXPECT_EQ(state(s21()), std::pair(true, Reset::AbscissaChanged));
    EXPECT_EQ(state(s11), std::pair(true, Reset::AbscissaChanged));

    generation = storage.valuesGeneration();
    storage.setUpPairsAnew();
    EXPECT_EQ(state(s21()), std::pair(false, Reset::PairsChanged));
    EXPECT_EQ(state(s11), std::pair(false, Reset::PairsChanged));
    EXPECT_NE(storage.valuesGeneration(), generation);
    storage.tell(s21(), utils::Segment(0, 10));
    EXPECT_EQ(state(s21()), std::pair(true, Reset::PairsChanged));
    EXPECT_EQ(state(s11), std::pair(false, Reset::PairsChanged));
}

} // namespace

// A trace shows data once sweeps have told every value of its parameter, on one abscissa, since it
// subscribed or the abscissa last changed, and its chain has computed them; before, what it holds are
// placeholders. A chunk beyond the abscissa (of a sweep of the points before a change) counts for
// nothing; values handed to the trace are data until its next change.
TEST(SweepData, ATraceShowsDataOnceAWholeSweepHasBeenComputed)
{
    registerMeasurementFormats();
    test::FakeStorage storage;
    offerS21AndS11(storage);
    ScatteringTrace trace(vna::ScanPorts{1, 0}, nullptr);
    trace.initStorage(&storage);
    trace.requestSetFormat(trace::DataFormat::LogMag).waitForFinished();
    const auto state = [&] { return trace.sourceDataState().value_or(MeasurementDataStorage::DataState{}); };
    EXPECT_FALSE(trace.showsData());
    EXPECT_EQ(state().reset, MeasurementDataStorage::DataReset::Subscribed);
    storage.tell(s21(), utils::Segment(0, 12));
    EXPECT_FALSE(trace.showsData()) << "part of a sweep";
    storage.tell(s21(), utils::Segment(8, 12));
    EXPECT_TRUE(trace.showsData());
    const quint64 first = state().epoch;
    EXPECT_EQ(trace.shownEpoch(), first);

    storage.changeAbscissa(test::linearAbscissa(10)).waitForFinished();
    ASSERT_TRUE(dud::test::waitUntil([&] { return trace.output()->data().size() == 10; }));
    EXPECT_FALSE(trace.showsData());
    EXPECT_EQ(state().reset, MeasurementDataStorage::DataReset::AbscissaChanged);
    EXPECT_NE(state().epoch, first);
    storage.tell(s21(), utils::Segment(0, 20));
    EXPECT_FALSE(trace.showsData()) << "a chunk of the old points";
    storage.setValues(s21(), sweepValues(10, 1.0));
    storage.tell(s21(), utils::Segment(0, 10));
    EXPECT_TRUE(trace.showsData());
    EXPECT_NE(trace.output()->data()[9], Complex());

    // Subscribed anew (its ports changed): placeholders again, until values are handed to it.
    trace.requestSetPorts(vna::ScanPorts{0, 0});
    ASSERT_TRUE(dud::test::waitUntil([&] { return trace.ports() == vna::ScanPorts{0, 0}; }));
    EXPECT_FALSE(trace.showsData());
    trace.markDataGiven();
    EXPECT_TRUE(trace.showsData());
    storage.changeAbscissa(test::linearAbscissa(5)).waitForFinished();
    EXPECT_FALSE(trace.showsData());
}

// What showsData() tells is announced each time it changes, and only then: once the whole sweep is
// shown (not for a part of one, nor for a chunk of the old points), when the abscissa drops the values,
// when the trace subscribes anew and when values are handed to it. A reader that follows the signal
// always finds the state it announces.
TEST(SweepData, ATraceAnnouncesEachChangeOfWhetherItShowsData)
{
    registerMeasurementFormats();
    test::FakeStorage storage;
    offerS21AndS11(storage);
    ScatteringTrace trace(vna::ScanPorts{1, 0}, nullptr);
    EXPECT_TRUE(trace.showsData()) << "no storage keeps an account of it";
    QSignalSpy changes(&trace, &MeasuringTraceBase::showsDataChanged);
    std::vector<bool> told;
    QObject::connect(&trace, &MeasuringTraceBase::showsDataChanged, &trace,
                     [&] { told.push_back(trace.showsData()); });
    trace.initStorage(&storage);
    trace.requestSetFormat(trace::DataFormat::LogMag).waitForFinished();
    EXPECT_EQ(told, std::vector<bool>{false}) << "subscribed: placeholders";
    EXPECT_EQ(trace.property("showsData").toBool(), false);

    struct Step
    {
        const char* what;
        std::function<void()> act;
        std::vector<bool> after;
    };
    const std::vector<Step> steps{
        {"part of a sweep", [&] { storage.tell(s21(), utils::Segment(0, 12)); }, {false}},
        {"the rest of it", [&] { storage.tell(s21(), utils::Segment(8, 12)); }, {false, true}},
        {"the next sweep", [&] { storage.tell(s21(), utils::Segment(0, 20)); }, {false, true}},
        {"new sweep points",
         [&] {
             storage.changeAbscissa(test::linearAbscissa(10)).waitForFinished();
             ASSERT_TRUE(dud::test::waitUntil([&] { return trace.output()->data().size() == 10; }));
         },
         {false, true, false}},
        {"a chunk of the old points", [&] { storage.tell(s21(), utils::Segment(0, 20)); }, {false, true, false}},
        {"a whole sweep of the new points",
         [&] {
             storage.setValues(s21(), sweepValues(10, 1.0));
             storage.tell(s21(), utils::Segment(0, 10));
         },
         {false, true, false, true}},
        {"subscribed anew",
         [&] {
             trace.requestSetPorts(vna::ScanPorts{0, 0});
             ASSERT_TRUE(dud::test::waitUntil([&] { return trace.ports() == vna::ScanPorts{0, 0}; }));
         },
         {false, true, false, true, false}},
        {"values handed to it", [&] { trace.markDataGiven(); }, {false, true, false, true, false, true}},
        {"handed again", [&] { trace.markDataGiven(); }, {false, true, false, true, false, true}},
        {"new sweep points again",
         [&] {
             storage.changeAbscissa(test::linearAbscissa(5)).waitForFinished();
             ASSERT_TRUE(dud::test::waitUntil([&] { return told.size() == 7; }));
         },
         {false, true, false, true, false, true, false}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        QCoreApplication::processEvents();
        EXPECT_EQ(told, step.after);
        EXPECT_EQ(trace.showsData(), step.after.back());
    }
    EXPECT_EQ(changes.count(), static_cast<int>(told.size()));
}

// A trace of a channel computes on a thread of its own, and the results reach its outputs on the trace's
// thread after its chain has run. The sweep that makes its values whole (here the second of two chunks, as a
// USB analyzer's first sweep comes) is shown only once the outputs hold it: a read on the trace's thread in
// between (a remote data query) finds the trace not showing data, never showing the placeholders its outputs
// still hold.
TEST(SweepData, ATraceComputingOnItsOwnThreadShowsASweepOnceItsOutputsHoldIt)
{
    registerMeasurementFormats();
    struct Worker : QThread
    {
        ~Worker() override
        {
            quit();
            wait();
        }
    } calculation;
    calculation.start();
    constexpr int points = 20;
    test::FakeStorage storage;
    storage.axis = test::linearAbscissa(points);
    storage.offered.insert(s21());
    // Zeros until the sweep: what a storage holds on new points.
    storage.setValues(s21(), QList<Complex>(points));
    ScatteringTrace trace(vna::ScanPorts{1, 0}, nullptr);
    trace.setCalculationThread(&calculation);
    trace.initStorage(&storage);
    ASSERT_TRUE(dud::test::waitForFinished(trace.requestSetFormat(trace::DataFormat::LogMag)));
    ASSERT_TRUE(dud::test::waitUntil([&] {
        return trace.pendingWork().isFinished() && trace.output()->data().size() == points &&
               trace.dataStageOutput()->data().size() == points;
    }));
    pipe::Element* collector = std::as_const(trace).pipeline().at(0).get();
    ASSERT_NE(collector, nullptr);
    ASSERT_EQ(collector->thread(), &calculation);
    // Returns once the chain runs posted to the calculation thread before it have run, the trace's thread
    // handling nothing meanwhile.
    const auto chainRunsDone = [&] {
        QMetaObject::invokeMethod(
            collector, [] {}, Qt::BlockingQueuedConnection);
    };

    const QList<Complex> sweep = sweepValues(points, 0.0);
    storage.setValues(s21(), sweep);
    storage.tell(s21(), utils::Segment(0, 12));
    chainRunsDone();
    ASSERT_TRUE(
        dud::test::waitUntil([&] { return trace.dataStageOutput()->data().mid(0, 12) == sweep.mid(0, 12); }));
    EXPECT_FALSE(trace.showsData()) << "part of a sweep";
    const Complex placeholder = trace.output()->data()[points - 1];

    // Announced on the trace's thread, with the state it announces.
    std::vector<bool> told;
    QObject::connect(&trace, &MeasuringTraceBase::showsDataChanged, &trace, [&] {
        EXPECT_EQ(QThread::currentThread(), trace.thread());
        told.push_back(trace.showsData());
    });
    storage.tell(s21(), utils::Segment(12, points - 12));
    chainRunsDone();
    ASSERT_TRUE(trace.sourceDataState().has_value());
    EXPECT_TRUE(trace.sourceDataState()->measured);
    // The chain has computed the whole sweep; its last points are still on their way to the outputs.
    EXPECT_FALSE(trace.showsData()) << "the outputs still hold placeholders";
    EXPECT_EQ(trace.output()->data()[points - 1], placeholder);
    EXPECT_NE(trace.dataStageOutput()->data()[points - 1], sweep[points - 1]);

    EXPECT_TRUE(told.empty());
    ASSERT_TRUE(dud::test::waitUntil([&] { return trace.showsData(); }));
    EXPECT_TRUE(dud::test::waitUntil([&] { return told == std::vector<bool>{true}; }));
    EXPECT_EQ(trace.shownEpoch(), trace.sourceDataState()->epoch);
    EXPECT_EQ(trace.dataStageOutput()->data(), sweep);
    EXPECT_NE(trace.output()->data()[points - 1], placeholder);
}

// Traces pass the sweep's values on from stage to stage and to their outputs without copying them
// where nothing changes them; whatever writes (a stage that changes its input in place, the
// storage's next sweep) writes into a copy of its own: the storage, the other traces and the outputs
// keep the values they hold until they are told of new ones.
TEST(SweepData, TracesThatShareTheSweepsValuesKeepTheirOwn)
{
    registerMeasurementFormats();
    constexpr int n = 16;
    test::FakeStorage storage;
    storage.axis = test::linearAbscissa(n);
    storage.offered.insert(s21());
    const QList<Complex> measured = sweepValues(n, 0.3);
    storage.setValues(s21(), measured);
    const auto logMagOf = [](Complex value) { return 20.0 * std::log10(std::abs(value)); };

    ScatteringTrace logMag(vna::ScanPorts{1, 0}, nullptr);
    logMag.initStorage(&storage);
    logMag.requestSetFormat(trace::DataFormat::LogMag).waitForFinished();
    ScatteringTrace turned(vna::ScanPorts{1, 0}, nullptr);
    turned.initStorage(&storage);
    turned.requestSetFormat(trace::DataFormat::PolarReIm).waitForFinished();
    turned.requestSetPhaseOffset(90.0).waitForFinished();
    const auto turnedBy = [&](int i) { return std::arg(turned.output()->data()[i] / measured[i]); };
    ASSERT_TRUE(dud::test::waitUntil([&] {
        return logMag.output()->data().size() == n && turned.output()->data().size() == n &&
               std::abs(std::abs(turnedBy(n - 1)) - std::numbers::pi / 2) < 1e-9;
    }));
    for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(logMag.output()->data()[i].real(), logMagOf(measured[i]), 1e-9) << i;
        EXPECT_NEAR(std::abs(turned.output()->data()[i]), std::abs(measured[i]), 1e-12) << i;
        EXPECT_NEAR(std::abs(turnedBy(i)), std::numbers::pi / 2, 1e-9) << i;
    }
    // The turn was made on the second trace's own copy.
    EXPECT_EQ(storage.values[s21()], measured);
    EXPECT_EQ(logMag.dataStageOutput()->data(), measured);

    // The next sweep writes its point 5 into the storage's list: nothing else changes until the
    // traces are told.
    const QList<Complex> logMagBefore = logMag.output()->data();
    const QList<Complex> turnedBefore = turned.output()->data();
    {
        std::lock_guard lock(storage.mutex);
        storage.values[s21()][5] = Complex(0.25, 0.0);
    }
    EXPECT_EQ(logMag.output()->data(), logMagBefore);
    EXPECT_EQ(turned.output()->data(), turnedBefore);
    EXPECT_EQ(logMag.dataStageOutput()->data(), measured);
    storage.tell(s21(), utils::Segment(5, 1));
    ASSERT_TRUE(dud::test::waitUntil([&] {
        return std::abs(logMag.output()->data()[5].real() - logMagOf(Complex(0.25, 0.0))) < 1e-9 &&
               std::abs(std::abs(turned.output()->data()[5]) - 0.25) < 1e-12;
    }));
    EXPECT_EQ(logMag.dataStageOutput()->data()[5], Complex(0.25, 0.0));
    for (int i = 0; i < n; ++i) {
        if (i == 5)
            continue;
        EXPECT_EQ(logMag.output()->data()[i], logMagBefore[i]) << i;
        EXPECT_EQ(turned.output()->data()[i], turnedBefore[i]) << i;
    }
}

namespace {

// Before its first whole sweep a trace shows the leading points the chunks told so far have reached
// from the first point on, once its chain has computed them (a chunk after a gap adds nothing until
// the gap is filled), and announces each change; all of them once whole, none after new sweep points
// or a new subscription. Through the stages: smoothing holds back the half window's last points, the
// group delay shows nothing of a single point, gating and the time domain nothing of a part.
TEST(SweepData, ATraceShowsTheLeadingPointsASweepHasReached)
{
    registerMeasurementFormats();
    test::FakeStorage storage;
    offerS21AndS11(storage);
    ScatteringTrace trace(vna::ScanPorts{1, 0}, nullptr);
    trace.initStorage(&storage);
    trace.requestSetFormat(trace::DataFormat::LogMag).waitForFinished();
    std::vector<int> told;
    QObject::connect(&trace, &MeasuringTraceBase::shownPointsChanged, &trace,
                     [&] { told.push_back(trace.shownPoints()); });
    const auto measuredPoints = [&] {
        return trace.sourceDataState().value_or(MeasurementDataStorage::DataState{}).measuredPoints;
    };
    EXPECT_EQ(trace.shownPoints(), 0);

    struct Step
    {
        utils::Segment chunk;
        int measured;
        int shown;
    };
    const Step steps[] = {{utils::Segment(0, 6), 6, 6},
                          {utils::Segment(10, 4), 6, 6},
                          {utils::Segment(6, 4), 14, 14},
                          {utils::Segment(2, 3), 14, 14}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.chunk.begin());
        storage.tell(s21(), step.chunk);
        EXPECT_EQ(measuredPoints(), step.measured);
        EXPECT_EQ(trace.shownPoints(), step.shown);
        EXPECT_FALSE(trace.showsData());
    }
    EXPECT_EQ(told, (std::vector<int>{6, 14}));

    // Through the stages, on the 14 points of 20.
    struct Processing
    {
        const char* name;
        std::function<void(bool)> set;
        int shown;
    };
    const Processing processings[] = {
        {"smoothing over 20 %",
         [&](bool on) {
             trace.requestSetSmoothingAperture(20.0).waitForFinished();
             trace.requestSetSmoothingModeEnabled(on).waitForFinished();
         },
         14 - smoothingHalfWidth(20, 20.0)},
        {"group delay",
         [&](bool on) {
             trace.requestSetFormat(on ? trace::DataFormat::GroupDelay : trace::DataFormat::LogMag)
                 .waitForFinished();
         },
         14},
        {"unwrapped phase",
         [&](bool on) {
             trace.requestSetFormat(on ? trace::DataFormat::ExpPhase : trace::DataFormat::LogMag)
                 .waitForFinished();
         },
         14}};
    ASSERT_GT(smoothingHalfWidth(20, 20.0), 0);
    for (const Processing& processing : processings) {
        SCOPED_TRACE(processing.name);
        processing.set(true);
        EXPECT_TRUE(dud::test::waitUntil([&] { return trace.shownPoints() == processing.shown; }))
            << trace.shownPoints();
        processing.set(false);
        EXPECT_TRUE(dud::test::waitUntil([&] { return trace.shownPoints() == 14; })) << trace.shownPoints();
    }

    // The rest of the sweep: all of it.
    storage.tell(s21(), utils::Segment(14, 6));
    EXPECT_TRUE(trace.showsData());
    EXPECT_EQ(trace.shownPoints(), MeasuringTraceBase::allPoints);
    EXPECT_EQ(told.back(), MeasuringTraceBase::allPoints);

    // New sweep points: none until a sweep reaches them; a single point of a group delay is none.
    storage.changeAbscissa(test::linearAbscissa(10)).waitForFinished();
    ASSERT_TRUE(dud::test::waitUntil([&] { return trace.output()->data().size() == 10; }));
    EXPECT_EQ(trace.shownPoints(), 0);
    EXPECT_EQ(told.back(), 0);
    storage.setValues(s21(), sweepValues(10, 1.0));
    trace.requestSetFormat(trace::DataFormat::GroupDelay).waitForFinished();
    storage.tell(s21(), utils::Segment(0, 1));
    EXPECT_EQ(measuredPoints(), 1);
    EXPECT_EQ(trace.shownPoints(), 0);
    storage.tell(s21(), utils::Segment(1, 3));
    EXPECT_EQ(trace.shownPoints(), 4);

    // Subscribed anew: none again.
    trace.requestSetPorts(vna::ScanPorts{0, 0});
    ASSERT_TRUE(dud::test::waitUntil([&] { return trace.ports() == vna::ScanPorts{0, 0}; }));
    EXPECT_EQ(trace.shownPoints(), 0);
}

} // namespace
