/*
 * Drives the channel stages with small synthetic sweeps and compares their output with values
 * worked out by hand or by calling the underlying mathematics directly. Two benches carry the
 * data: MathBench owns a table of S-parameters that a single stage rewrites in place, and
 * ReceiverBench feeds raw receiver chunks through averaging, from where dataReady signals lead on
 * to the quotients and the user correction. What travels between stages is a ChangeDescription,
 * made of a source port, its test ports and a segment of points, while the values stay in shared
 * buffers. A stage therefore needs its context, a running pipeline and an abscissa before the
 * first change, and those that combine several source ports also need the measured port pairs.
 * Where a stage works in place, the expected table is computed from a copy taken before the stage
 * runs.
 */
#include <dud/core/calibration/correctors.h>
#include <dud/core/channels/abscissasearch.h>
#include <dud/core/channels/dataproviders.h>
#include <dud/core/stages/embeddeembedstage.h>
#include <dud/core/stages/portextensionstage.h>
#include <dud/core/stages/receiveraveragingstage.h>
#include <dud/core/stages/sparametercorrectionstage.h>
#include <dud/core/stages/sparametersstage.h>
#include <dud/core/stages/stagefusion.h>
#include <dud/core/stages/userreceivercorrectionstage.h>
#include <dud/core/stages/zconversionstage.h>
#include <dud/pipe/pipeline.h>

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include <pipeline_support.h>

namespace {

using namespace dud;

using namespace dud::core;
using dud::test::sp;
using Complex = std::complex<double>;

// Takes the sweep points as they are, evenly spaced or not, so a test can pick frequencies that
// give round results.
std::shared_ptr<vna::IAbscissa> abscissaOfPoints(std::vector<double> values)
{
    return std::make_shared<ValueAbscissa>(std::move(values));
}

// A math stage fed from a table of S-parameters, as the correction stage would give it.
struct MathBench
{
    // The stage's context points at the table and the mutex, so both are declared before the
    // pipeline and are destroyed after it.
    SParameterTable table;
    std::recursive_mutex mutex;
    pipe::Pipeline pipeline;

    // The context is set before the stage joins the running pipeline, and the abscissa follows as
    // an event straight to the stage. The table may still be empty here: the context holds its
    // address, so fill can come afterwards.
    void attach(const std::shared_ptr<ChannelMathProcessingStage>& stage,
                std::shared_ptr<vna::IAbscissa> abscissa)
    {
        ChannelStageContext context;
        context.sparameters = &table;
        context.sparameterMutex = &mutex;
        stage->setContext(context);
        pipeline.add(stage);
        pipeline.requestSetState(pipe::State::Running);
        stage->handleEvent(std::make_shared<AbscissaChangedEvent>(std::move(abscissa)));
    }
    // Gives the pairs different values so that swapped ports or shifted points show up: pair (1,
    // 0) at point 2 is 0.22 + 0.046j, while pair (0, 1) is 0.12 + 0.096j there. The lists are
    // replaced as a whole, so a second call also undoes what a stage has written.
    void fill(int ports, int points)
    {
        for (int t = 0; t < ports; ++t) {
            for (int a = 0; a < ports; ++a) {
                QList<Complex> list(points);
                for (int i = 0; i < points; ++i)
                    list[i] = Complex(0.1 * (t + 1) + 0.01 * i, 0.05 * (a + 1) - 0.002 * i);
                table[{t, a}] = list;
            }
        }
    }
};

// Runs one change through the stage and returns what it announces before chain returns. An empty
// result means that the stage held the change back. It relies on dataReady being emitted during
// the call; anything emitted later is missed.
std::vector<ChangeDescription> collect(ChannelMathProcessingStage& stage, const ChangeDescription& change)
{
    std::vector<ChangeDescription> out;
    const auto c = QObject::connect(&stage, &ChannelMathProcessingStage::dataReady,
                                    [&](const ChangeDescription& d) { out.push_back(d); });
    stage.chain(change);
    // The lambda refers to the local vector, so the connection must end before this function does.
    QObject::disconnect(c);
    return out;
}

// The delay is chosen for round phases: 0.25 ns at 1 GHz is a quarter turn, a factor j for each
// pass through port 0. A reflection at port 0 passes twice, which gives j * j = -1; a transmission
// passes once and gets j; the reflection at port 1 does not pass it at all.
TEST(PortExtension, DelayAndLossFactors)
{
    MathBench bench;
    auto stage = std::make_shared<PortExtensionStage>(2);
    bench.attach(stage, abscissaOfPoints({1e9, 4e9}));
    bench.fill(2, 2);
    const auto before = bench.table;
    stage->requestSetDelay(0, 0.25e-9);
    // Disabled: nothing changes and the change passes.
    const ChangeDescription change{0, {0, 1}, utils::Segment(0, 1)};
    EXPECT_EQ(collect(*stage, change), std::vector<ChangeDescription>{change});
    EXPECT_EQ(bench.table, before);

    stage->requestSetEnabled(true);
    collect(*stage, change);
    // The first change covers the pairs driven by port 0, this one those driven by port 1. Without
    // it pair (0, 1) would still hold its old value.
    collect(*stage, ChangeDescription{1, {0, 1}, utils::Segment(0, 1)});
    const auto near = [](Complex a, Complex b) { return std::abs(a - b) < 1e-12; };
    EXPECT_TRUE(near(bench.table[sp(0, 0)][0], -before.at(sp(0, 0))[0]));
    EXPECT_TRUE(near(bench.table[sp(1, 0)][0], Complex(0, 1) * before.at(sp(1, 0))[0]));
    EXPECT_TRUE(near(bench.table[sp(0, 1)][0], Complex(0, 1) * before.at(sp(0, 1))[0]));
    EXPECT_EQ(bench.table[sp(1, 1)][0], before.at(sp(1, 1))[0]);
    EXPECT_EQ(bench.table[sp(0, 0)][1], before.at(sp(0, 0))[1]); // outside the segment

    // With one frequency the loss grows with the square root of frequency: 1 dB at 1 GHz becomes 2
    // dB at 4 GHz. The factor is an amplitude, 10^(2/20), so its square is 10^(2/10) = 1.584893.
    PortExtensionParameters loss;
    loss.lossCompensationMode = 1;
    loss.loss1 = 1;
    loss.freq1 = 1e9;
    EXPECT_NEAR(std::pow(portExtensionLossFactor(4e9, loss), 2), 1.584893, 1e-6);
    // With loss1 at zero only the constant part is left, so the factor is that of 0.5 dB although
    // the frequency is four times freq1.
    loss.loss1 = 0;
    loss.lossAtDc = 0.5;
    EXPECT_NEAR(portExtensionLossFactor(4e9, loss), std::pow(10.0, 0.5 / 20), 1e-12);
    // Two known points fix the exponent of the loss curve: 1 dB at 1 GHz and 2 dB at 4 GHz give
    // log 2 / log 4 = 0.5. At 9 GHz the loss is then 1 * 9^0.5 = 3 dB.
    PortExtensionParameters two;
    two.lossCompensationMode = 2;
    two.loss1 = 1;
    two.freq1 = 1e9;
    two.loss2 = 2;
    two.freq2 = 4e9;
    EXPECT_NEAR(portExtensionLossFactor(9e9, two), std::pow(10.0, 3.0 / 20), 1e-12);
    two.freq2 = 0; // falls back to the one-frequency rule
    EXPECT_NEAR(portExtensionLossFactor(4e9, two), std::pow(10.0, 2.0 / 20), 1e-12);
    two.freq2 = 1e9; // equal frequencies would divide by zero: one-frequency rule as well
    EXPECT_TRUE(std::isfinite(portExtensionLossFactor(4e9, two)));
    EXPECT_NEAR(portExtensionLossFactor(4e9, two), std::pow(10.0, 2.0 / 20), 1e-12);
}

TEST(PortExtension, SegmentsAndRecall)
{
    MathBench bench;
    auto stage = std::make_shared<PortExtensionStage>(2);
    bench.attach(stage, abscissaOfPoints(dud::test::linearPoints(201, 1e9, 2e9)));
    bench.fill(2, 201);
    const auto before = bench.table;
    // At these frequencies the phase of this delay is only about 1e-20 rad, too small to move the
    // values compared here, so the differences come from the loss.
    stage->requestSetDelay(0, 1e-30); // not skipped
    stage->requestSetLossCompensationMode(0, 1);
    stage->requestSetLoss1(0, 3);
    stage->requestSetEnabled(true);
    collect(*stage, ChangeDescription{0, {0}, utils::Segment(10, 5)});
    // Checks both directions at once: points 10 to 14 must have changed and the other 196 must
    // not.
    for (int i = 0; i < 201; ++i)
        EXPECT_EQ(bench.table[sp(0, 0)][i] != before.at(sp(0, 0))[i], i >= 10 && i < 15) << i;
    // A length of -1 means up to the end of the sweep, so the last point, 200, has to change as
    // well.
    collect(*stage, ChangeDescription{0, {0}, utils::Segment(190, -1)});
    EXPECT_NE(bench.table[sp(0, 0)][200], before.at(sp(0, 0))[200]);

    QTemporaryDir dir;
    QSettings settings(dir.filePath("pe.ini"), QSettings::IniFormat);
    stage->save(settings);
    PortExtensionStage other(2);
    QSignalSpy delaySpy(&other, &PortExtensionStage::delayChanged);
    other.recall(settings);
    EXPECT_TRUE(other.isEnabled());
    EXPECT_EQ(other.loss1(0), 3);
    EXPECT_EQ(delaySpy.count(), 2);
    // Values of a damaged file that are no finite number, or no known mode, are refused; the
    // file's other values are taken.
    settings.beginWriteArray("portExtensions", 2);
    // The array is written over the saved state, so keys that are not set here, such as the
    // enabled flag, keep their saved values. Qt parses the texts "nan" and "inf" as numbers, so a
    // successful conversion alone does not prove a usable value; "many" fails already in the
    // conversion.
    settings.setArrayIndex(0);
    settings.setValue("delay", "nan");
    settings.setValue("loss1", "inf");
    settings.setValue("freq1", 4e9);
    settings.setValue("mode", 7);
    settings.setArrayIndex(1);
    settings.setValue("lossAtDc", "-inf");
    settings.setValue("freq2", "many");
    settings.setValue("loss2", 2.5);
    settings.endArray();
    // The stage gets values of its own before the recall. Only so can the checks tell a refused
    // value, which leaves the old one in place, from one that was reset to a default.
    PortExtensionStage damaged(2);
    damaged.requestSetDelay(0, 2e-9);
    damaged.requestSetLoss1(0, 1.5);
    damaged.requestSetLossCompensationMode(0, 2);
    damaged.requestSetLossAtDc(1, 0.5);
    damaged.requestSetFreq2(1, 3e9);
    damaged.recall(settings);
    EXPECT_TRUE(damaged.isEnabled());
    EXPECT_EQ(damaged.delay(0), 2e-9);
    EXPECT_EQ(damaged.loss1(0), 1.5);
    EXPECT_EQ(damaged.lossCompensationMode(0), 2);
    EXPECT_EQ(damaged.freq1(0), 4e9);
    EXPECT_EQ(damaged.lossAtDc(1), 0.5);
    EXPECT_EQ(damaged.freq2(1), 3e9);
    EXPECT_EQ(damaged.loss2(1), 2.5);
    // Two records do not fit a stage of four ports. The recall then takes nothing from them and
    // leaves the stage switched off, although it was on before.
    PortExtensionStage four(4);
    four.requestSetEnabled(true);
    four.recall(settings); // saved with 2 records
    EXPECT_FALSE(four.isEnabled());
    EXPECT_EQ(four.loss1(0), 0);
    EXPECT_THROW(four.delay(7), std::out_of_range);
}

// The table after the embedding mathematics with the fixture, resampled to the frequencies, at
// port 0: what a stage that applies the fixture once must give.
SParameterTable fixtureApplied(SParameterTable table, const NetworkData& fixture,
                               const std::vector<double>& frequencies, vna::embedding::Type type,
                               const std::map<int, std::set<int>>& receivers)
{
    // The fixture has its own frequency grid, so each of its four parameters is first resampled to
    // the sweep. The table parameter is a copy, which leaves the caller's measured values
    // untouched.
    SParameterTable fixtureTable;
    std::vector<double> fixtureFrequencies;
    for (int p = 0; p < fixture.pointsCount(); ++p)
        fixtureFrequencies.push_back(fixture.frequency(p));
    const ValueAbscissa source(fixtureFrequencies);
    const ValueAbscissa target(frequencies);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            fixtureTable[{i, j}] = resampleToAbscissa(target, source, fixture(i, j));
    SDataProviderHolder fixtureProvider(fixtureTable, 2);
    SDataProvider provider(table, 2);
    const int points = int(frequencies.size());
    // The same provider serves as input and output, so the result lands in the local table that is
    // returned. Only port 0 has an entry in the fixture map; port 1 is left without one.
    EXPECT_TRUE(vna::embedding::performEmbeddingOperation(provider, provider, utils::Segment(0, points),
                                                          {{0, &fixtureProvider}}, 2, receivers, type));
    return table;
}

// A two-port fixture over 0.5 to 4.5 GHz; the scale sets its reflections apart.
NetworkData twoPortFixture(double scale = 1.0)
{
    // The grid of 0.5, 1.5, 2.5, 3.5 and 4.5 GHz encloses the 1 to 3 GHz sweep of the tests, so
    // resampling does not have to extrapolate.
    NetworkData fixture(2);
    for (int i = 0; i < 5; ++i) {
        const double f = 0.5e9 + i * 1e9;
        // The same value serves both directions of transmission. The scale changes its phase but
        // not its magnitude of 0.9: at the last point the phase is -1.2 rad for scale 1 and -2.04
        // rad for scale 1.7.
        const Complex thru = std::polar(0.9, -0.3 * i * scale);
        fixture.addLine(f, {Complex(0.1, 0.02) * scale, thru, thru, Complex(0.05, -0.01) * scale});
    }
    return fixture;
}

// De-embedding and embedding combine the columns of both source ports, so a change for port 0
// alone cannot be finished. The test checks that it is held back, that the change for port 1
// releases both, and that the table then equals the direct calculation.
TEST(FixtureStages, WaitForTheLastSourcePortAndMatchTheMathematics)
{
    const std::map<int, std::set<int>> receivers{{0, {0, 1}}, {1, {0, 1}}};
    const auto frequencies = dud::test::linearPoints(21, 1e9, 3e9);
    const NetworkData fixture = twoPortFixture();
    for (auto type : {vna::embedding::Embedding, vna::embedding::Deembedding}) {
        SCOPED_TRACE(static_cast<int>(type));
        MathBench bench;
        std::shared_ptr<EmbedDeembedStage> stage;
        if (type == vna::embedding::Embedding)
            stage = std::make_shared<EmbeddingStage>(2, receivers);
        else
            stage = std::make_shared<DeEmbeddingStage>(2, receivers);
        bench.attach(stage, abscissaOfPoints(frequencies));
        bench.fill(2, 21);
        // Tells the stage which pairs are measured. As both source ports occur here, port 1 is the
        // last one to wait for.
        stage->handleEvent(
            std::make_shared<MeasureConfigureEvent>(QSet<vna::ScanPorts>{{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
        stage->requestEnable(true);
        // Enabled without an enabled port with data: everything passes.
        const ChangeDescription first{0, {0, 1}, utils::Segment(0, 21)};
        EXPECT_EQ(collect(*stage, first), std::vector<ChangeDescription>{first});
        // Switching the port on is not enough: it counts as active only once it also has fixture
        // data.
        stage->requestEnablePort(0, true);
        EXPECT_FALSE(stage->hasEnabledPortWithData());
        stage->requestSetPortData(0, "fixture.s2p", fixture);
        EXPECT_TRUE(stage->hasEnabledPortWithData());
        QSet<int> ports;
        stage->collectFixturePorts(ports);
        EXPECT_EQ(ports, QSet<int>{0});

        // The expected values: the mathematics on a copy, with the fixture resampled alike.
        const SParameterTable expected = fixtureApplied(bench.table, fixture, frequencies, type, receivers);

        // The change for port 0 yields nothing yet. Once port 1 arrives, both changes come out in
        // port order, each with its original segment, so later stages see the whole sweep of each
        // source port.
        EXPECT_TRUE(collect(*stage, first).empty());
        const auto out = collect(*stage, ChangeDescription{1, {0, 1}, utils::Segment(0, 21)});
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[0], (ChangeDescription{0, {0, 1}, utils::Segment(0, 21)}));
        EXPECT_EQ(out[1], (ChangeDescription{1, {0, 1}, utils::Segment(0, 21)}));
        for (const auto& [pair, list] : expected) {
            for (int i = 0; i < 21; ++i)
                EXPECT_NEAR(std::abs(bench.table[pair][i] - list[i]), 0.0, 1e-12);
        }

        // Save and recall through the fixture files; a damaged file leaves the port as it was.
        QTemporaryDir dir;
        // Leaving the inner block destroys the QSettings object, which writes the state to disk
        // before it is read back below.
        QDir stateDir(dir.path());
        {
            QSettings settings(dir.filePath("state.ini"), QSettings::IniFormat);
            stage->save(settings, stateDir);
        }
        // The fixture data lie beside the settings in a file named after the port index. Port 1
        // has no data and so gets no file.
        EXPECT_TRUE(stateDir.exists("0"));
        EXPECT_FALSE(stateDir.exists("1"));
        // In the second pass the state was saved by a DeEmbeddingStage and is recalled by an
        // EmbeddingStage, so the two have to agree on the stored form.
        EmbeddingStage recalled(2, receivers);
        QSettings settings(dir.filePath("state.ini"), QSettings::IniFormat);
        recalled.recall(settings, stateDir);
        EXPECT_TRUE(recalled.isEnabled());
        EXPECT_TRUE(recalled.isEnabledPort(0));
        EXPECT_EQ(recalled.portDataName(0), "fixture.s2p");
        EXPECT_TRUE(recalled.hasPortData(0));
        // The settings still name a fixture for port 0 while its file is now unreadable. A new
        // stage has no data to keep, so it must end up without any.
        QFile damaged(stateDir.filePath("0"));
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write("garbage");
        damaged.close();
        EmbeddingStage fresh(2, receivers);
        fresh.recall(settings, stateDir);
        EXPECT_FALSE(fresh.hasPortData(0));
    }
}

// Every order of loading the fixture, switching its port on and switching the stage on applies
// the fixture once; so do a reload, a port or stage switched off and on again, and a recall of
// another fixture over a stage that already applies one.
TEST(FixtureStages, EveryOrderOfLoadPortAndEnableAppliesTheFixtureOnce)
{
    enum Step { Load, PortOn, PortOff, On, Off, RecallOther };
    struct Order
    {
        const char* name;
        std::vector<Step> steps;
    };
    // The first six rows are the 3! = 6 orders of Load, PortOn and On; the others repeat or undo a
    // step. Every row has to end with a fixture loaded, its port on and the stage on, because the
    // check below expects exactly one application of the fixture.
    const std::vector<Order> orders{
        {"load, port, enable", {Load, PortOn, On}},
        {"load, enable, port", {Load, On, PortOn}},
        {"port, load, enable", {PortOn, Load, On}},
        {"port, enable, load", {PortOn, On, Load}},
        {"enable, load, port", {On, Load, PortOn}},
        {"enable, port, load", {On, PortOn, Load}},
        {"port, load twice, enable", {PortOn, Load, Load, On}},
        {"enabled, then reloaded", {Load, PortOn, On, Load}},
        {"enable off and on", {PortOn, Load, On, Off, On}},
        {"port off and on", {PortOn, Load, On, PortOff, PortOn}},
        {"port off, load, port on", {On, PortOn, PortOff, Load, PortOn}},
        {"recall over an applied fixture", {PortOn, Load, On, RecallOther}},
    };
    const std::map<int, std::set<int>> receivers{{0, {0, 1}}, {1, {0, 1}}};
    const auto frequencies = dud::test::linearPoints(21, 1e9, 3e9);
    const NetworkData fixture = twoPortFixture();
    // The other scale gives clearly different parameters, so the result shows which of the two
    // fixtures was applied.
    const NetworkData other = twoPortFixture(1.7);
    const auto type = vna::embedding::Deembedding;

    // A state whose port 0 de-embeds the other fixture.
    QTemporaryDir dir;
    QDir stateDir(dir.path());
    {
        DeEmbeddingStage saved(2, receivers);
        // The requests can finish later than they return. Waiting for each one makes sure that the
        // state is complete before it is saved.
        saved.requestSetPortData(0, "other.s2p", other).waitForFinished();
        saved.requestEnablePort(0, true).waitForFinished();
        saved.requestEnable(true).waitForFinished();
        QSettings settings(dir.filePath("state.ini"), QSettings::IniFormat);
        saved.save(settings, stateDir);
    }

    for (const Order& order : orders) {
        SCOPED_TRACE(order.name);
        MathBench bench;
        // A new bench and stage for each row keep one order from profiting from what an earlier
        // one left behind.
        auto stage = std::make_shared<DeEmbeddingStage>(2, receivers);
        bench.attach(stage, abscissaOfPoints(frequencies));
        bench.fill(2, 21);
        stage->handleEvent(
            std::make_shared<MeasureConfigureEvent>(QSet<vna::ScanPorts>{{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
        // Names the fixture that the expected table is built with; only a recall replaces it.
        const NetworkData* applied = &fixture;
        for (const Step step : order.steps) {
            switch (step) {
            case Load:
                // The wait makes the steps take effect in the order of the row. Without it two
                // requests could overlap and the row would no longer test what its name says.
                stage->requestSetPortData(0, "fixture.s2p", fixture).waitForFinished();
                break;
            case PortOn:
            case PortOff:
                stage->requestEnablePort(0, step == PortOn).waitForFinished();
                break;
            case On:
            case Off:
                stage->requestEnable(step == On).waitForFinished();
                break;
            case RecallOther: {
                QSettings settings(dir.filePath("state.ini"), QSettings::IniFormat);
                stage->recall(settings, stateDir);
                applied = &other;
                break;
            }
            }
        }
        // Computed before the change is sent, since the stage overwrites the same table. A stage
        // that applied the fixture twice, or not at all, would differ from it.
        const SParameterTable expected = fixtureApplied(bench.table, *applied, frequencies, type, receivers);
        // The change for port 1 is enough: the table already holds both columns, and the last
        // source port triggers the work on all of them.
        collect(*stage, ChangeDescription{1, {0, 1}, utils::Segment(0, 21)});
        // Keeping only the largest deviation gives one result for each order instead of up to 84,
        // from 4 pairs of 21 points.
        double worst = 0.0;
        for (const auto& [pair, list] : expected)
            for (int i = 0; i < 21; ++i)
                worst = std::max(worst, std::abs(bench.table[pair][i] - list[i]));
        EXPECT_LT(worst, 1e-12);
    }
}

// A stand-in for a fused stage: a fixed one-port map, and its own processing recorded.
class MapStage : public FusableStage
{
public:
    MapStage(vna::portcascade::PortMap map, bool rejects) : m_map(map), m_rejects(rejects) {}
    bool fusionActive() const override { return true; }
    // Puts this stage's map after what the earlier stages have composed, so the call has to be
    // made in processing order. The port and the point are ignored, as the map is the same
    // everywhere.
    bool composePortMaps(std::vector<vna::portcascade::PortMap>& maps, int, std::size_t) const override
    {
        for (auto& composed : maps)
            composed = vna::portcascade::compose(m_map, composed);
        return true;
    }
    // The map is fixed at construction, so there is no change that a new generation would have to
    // announce.
    std::uint64_t fusionGeneration() const override { return 0; }
    // Stands for the stage working alone. It leaves the data as they are and only notes the
    // segment; returning false reports that the sweep was rejected.
    bool processSegment(const utils::Segment& segment) override
    {
        segments.push_back(segment);
        return !m_rejects;
    }
    void recordFusedSuccess() override { ++fusedSuccesses; }

    std::vector<utils::Segment> segments;
    int fusedSuccesses = 0;

private:
    vna::portcascade::PortMap m_map;
    bool m_rejects;
};

// The one step stops at a singular point (1 - 0.2 s = 0 at the second point); from there the
// stages run one by one. When one of them rejects the sweep, the points the step had written are
// zeroed as that stage alone zeroes them, and its successors rerun over the whole sweep.
TEST(StageFusion, SingularPointFallsBackToTheStagesOneByOne)
{
    for (const bool firstRejects : {false, true}) {
        SCOPED_TRACE(firstRejects);
        // The four numbers a, b, c, d stand for (a s + b) / (c s + d). The first map changes
        // nothing, and the second gives s / (1 - 0.2 s), which has no finite value at s = 5, the
        // second point of the table.
        MapStage first({1.0, 0.0, 0.0, 1.0}, firstRejects), second({1.0, 0.0, -0.2, 1.0}, false);
        StageFusion fusion(1, {{0, {0}}}, {&first, &second});
        SParameterTable table{
            {vna::ScanPorts{0, 0}, {Complex(0.1), Complex(5.0), Complex(-0.3), Complex(0.2)}}};
        std::recursive_mutex mutex;
        ChannelStageContext context;
        context.sparameters = &table;
        context.sparameterMutex = &mutex;
        const ChangeDescription change{0, {0}, utils::Segment(0, 4)};
        // The earlier stage passes the chunk on, the last one does the work.
        const auto passed = fusion.chain(first, change, {0}, context);
        ASSERT_TRUE(passed);
        EXPECT_EQ(*passed, std::vector<ChangeDescription>{change});
        const auto output = fusion.chain(second, change, {0}, context);
        ASSERT_TRUE(output);
        EXPECT_EQ(*output, std::vector<ChangeDescription>{change});
        // Point 0 was done in one step, so the first stage starts at point 1 and takes the
        // remaining three.
        EXPECT_EQ(first.segments, std::vector<utils::Segment>{utils::Segment(1, 3)});
        // If the first stage rejects, what was written at point 0 no longer counts, and the second
        // stage has to run over all four points. Otherwise it too continues from point 1.
        EXPECT_EQ(second.segments,
                  std::vector<utils::Segment>{firstRejects ? utils::Segment(0, 4) : utils::Segment(1, 3)});
        const auto values = table.at(vna::ScanPorts{0, 0});
        // Without a rejection point 0 keeps the result of the one step, 0.1 / 0.98 = 0.10204; with
        // one it is zero.
        EXPECT_NEAR(std::abs(values[0] - (firstRejects ? Complex{} : Complex(0.1) / (1.0 - 0.2 * 0.1))), 0.0,
                    1e-15);
        EXPECT_EQ(values[1], Complex(5.0)); // the stand-ins do not change data
        // A sweep that had to fall back is not recorded as a fused success on either stage.
        EXPECT_EQ(first.fusedSuccesses + second.fusedSuccesses, 0);
    }
}

TEST(ImpedanceConversion, MatchesTheMathematics)
{
    const std::map<int, std::set<int>> receivers{{0, {0, 1}}, {1, {0, 1}}};
    MathBench bench;
    auto stage = std::make_shared<ZConversionStage>(2, receivers);
    bench.attach(stage, abscissaOfPoints(dud::test::linearPoints(11, 1e9, 2e9)));
    bench.fill(2, 11);
    stage->handleEvent(
        std::make_shared<MeasureConfigureEvent>(QSet<vna::ScanPorts>{{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
    stage->requestEnable(true);
    const ChangeDescription last{1, {0, 1}, utils::Segment(0, 11)};
    EXPECT_EQ(collect(*stage, last), std::vector<ChangeDescription>{last}); // empty impedance table
    // Only port 1 has an entry, so it is the only port reported as converted.
    ZConversionStage::Impedances impedances{{1, {Complex(50, 0), Complex(75, 10)}}};
    stage->requestSetImpedances(impedances);
    QSet<int> ports;
    stage->collectConversionPorts(ports);
    EXPECT_EQ(ports, QSet<int>{1});
    QSignalSpy algorithmSpy(stage.get(), &ZConversionStage::conversionAlgorithmChanged);
    // Power is already in use at this point, so asking for it again must not emit a signal.
    stage->requestSetConversionAlgorithm(ZConversionStage::ConversionAlgorithm::Power);
    EXPECT_EQ(algorithmSpy.count(), 0);

    for (auto algorithm : {ZConversionStage::ConversionAlgorithm::Power,
                           ZConversionStage::ConversionAlgorithm::TravellingWave}) {
        // The pass before has converted the table in place, so each algorithm starts again from
        // the original values.
        bench.fill(2, 11);
        stage->requestSetConversionAlgorithm(algorithm);
        // The reference runs on a copy made before the stage sees the data, with the copy as both
        // input and output.
        SParameterTable expected = bench.table;
        SDataProvider provider(expected, 2);
        const vna::impedanceportconversion::Selection selection{{0, {0, 1}}, {1, {0, 1}}};
        const auto ok = algorithm == ZConversionStage::ConversionAlgorithm::Power
                            ? vna::impedanceportconversion::powerWave(
                                  provider, provider, utils::Segment(0, 11), 2, impedances, selection)
                            : vna::impedanceportconversion::travellingWave(
                                  provider, provider, utils::Segment(0, 11), 2, impedances, selection);
        ASSERT_TRUE(ok);
        // As with the fixtures, the conversion needs both source ports: nothing comes out for port
        // 0, then two changes follow for port 1.
        EXPECT_TRUE(collect(*stage, ChangeDescription{0, {0, 1}, utils::Segment(0, 11)}).empty());
        EXPECT_EQ(collect(*stage, last).size(), 2u);
        for (const auto& [pair, list] : expected)
            for (int i = 0; i < 11; ++i)
                EXPECT_NEAR(std::abs(bench.table[pair][i] - list[i]), 0.0, 1e-12);
    }
    // The impedances are still set, but a stage that is switched off reports no ports.
    stage->requestEnable(false);
    ports.clear();
    stage->collectConversionPorts(ports);
    EXPECT_TRUE(ports.isEmpty());
}

// Receiver averaging, S-parameter assembly and user receiver correction on hand-made chunks.
struct ReceiverBench
{
    pipe::Pipeline pipeline;
    std::shared_ptr<ReceiverAveragingStage> averaging = std::make_shared<ReceiverAveragingStage>();
    std::shared_ptr<SParametersStage> sparameters = std::make_shared<SParametersStage>();
    // This stage is given the address of the averaging stage, so averaging has to be declared, and
    // thus created, before it.
    std::shared_ptr<UserReceiverCorrectionStage> user =
        std::make_shared<UserReceiverCorrectionStage>(averaging.get());

    ReceiverBench(int points, const QSet<vna::ScanPorts>& pairs)
    {
        // The quotients take their context from the averaging stage and not from the user
        // correction. The user correction is a side branch here and does not feed the
        // S-parameters.
        sparameters->setContext(averaging->generateContext());
        QObject::connect(averaging.get(), &ReceiverAveragingStage::dataReady, user.get(),
                         &ChannelMathProcessingStage::chain);
        QObject::connect(averaging.get(), &ReceiverAveragingStage::dataReady, sparameters.get(),
                         &ChannelMathProcessingStage::chain);
        pipeline.add(averaging);
        pipeline.add(sparameters);
        pipeline.add(user);
        pipeline.requestSetState(pipe::State::Running);
        const auto abscissa = abscissaOfPoints(dud::test::linearPoints(points, 1e9, 2e9));
        // The stages are given the abscissa first and then the measured pairs, after which they
        // have what they need to accept chunks.
        for (ChannelStage* stage :
             std::initializer_list<ChannelStage*>{averaging.get(), sparameters.get(), user.get()}) {
            stage->handleEvent(std::make_shared<AbscissaChangedEvent>(abscissa));
            stage->handleEvent(std::make_shared<MeasureConfigureEvent>(pairs));
        }
    }
    // R and T are both multiplied by the scale, so it cancels in a quotient T / R and shows only
    // in the receiver values themselves; P does not take part. For receiver 1, point 0 and scale 1
    // the quotient is 0.4 / (1 + 0.5j).
    static devices::DeviceResponse chunk(int receivers, int points, double scale)
    {
        devices::DeviceResponse r;
        r.resetPortsCount(receivers);
        r.resize(points);
        for (int p = 0; p < receivers; ++p)
            for (int i = 0; i < points; ++i) {
                r.R(p)[i] = Complex(1.0 + i, 0.5) * scale;
                r.T(p)[i] = Complex(0.2 * (p + 1), 0.1 * i) * scale;
                r.P(p)[i] = Complex(-10 + p, 0);
            }
        return r;
    }
};

TEST(ReceiverStages, ChunksAveragingQuotientsAndUserCorrection)
{
    ReceiverBench bench(200, {{0, 0}, {1, 0}, {3, 1}});
    EXPECT_TRUE(bench.averaging->contains(sp(3, 1)));
    EXPECT_EQ((*bench.averaging->dataT(sp(3, 1))).size(), 200);
    std::vector<ChangeDescription> changes;
    QObject::connect(bench.averaging.get(), &ReceiverAveragingStage::dataReady,
                     [&](const ChangeDescription& c) { changes.push_back(c); });
    // Fifty points starting at 100 fill the indices 100 to 149. The neighbours 99 and 150 must
    // stay zero, which would reveal a chunk shifted or copied by one point too many.
    bench.averaging->processChunk(0, 100, ReceiverBench::chunk(2, 50, 1.0));
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0], (ChangeDescription{0, {0, 1}, utils::Segment(100, 50)}));
    const auto s10 = *bench.sparameters->data(sp(1, 0));
    EXPECT_EQ(s10[99], Complex());
    EXPECT_EQ(s10[100], Complex(0.4, 0) / Complex(1.0, 0.5));
    EXPECT_EQ(s10[150], Complex());
    EXPECT_EQ(*bench.user->dataT(sp(1, 0)), *bench.averaging->dataT(sp(1, 0)));

    // A factor j turns a + jb into -b + ja; points outside the chunk keep their values.
    ReceiverCorrectionSnapshot snapshot;
    snapshot.correctionsT[1] = QList<Complex>(200, Complex(0, 1));
    bench.user->requestSetSnapshot(snapshot);
    // The snapshot takes effect with the next chunk and only over its points, here 0 to 9. At
    // point 5 the receiver reads 0.4 + 0.5j, which the factor j turns into -0.5 + 0.4j; point 120
    // comes from the earlier chunk and stays uncorrected.
    bench.averaging->processChunk(0, 0, ReceiverBench::chunk(2, 10, 1.0));
    const auto corrected = *bench.user->dataT(sp(1, 0));
    const auto averaged = *bench.averaging->dataT(sp(1, 0));
    EXPECT_EQ(corrected[5], Complex(-averaged[5].imag(), averaged[5].real()));
    EXPECT_EQ(corrected[120], averaged[120]);

    // A chunk reaching past the sweep is dropped, not grown into.
    bench.averaging->processChunk(0, 190, ReceiverBench::chunk(2, 50, 1.0));
    EXPECT_EQ((*bench.averaging->dataT(sp(1, 0))).size(), 200);
}

// The S-parameters are the test receiver over the reference, as the library divides them: bit for
// bit over ordinary values and at the edges (zeros, tiny, huge, infinite values, no numbers).
TEST(ReceiverStages, QuotientsAreTheLibrarysDivision)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double edges[] = {0.0,     -0.0,   1.0,    -3.5,  1e-15,   2e-16, 1e-100, 1e-101, 1e100,
                            1.1e100, 1e-300, 4e-320, 1e300, 1.7e308, inf,   -inf,   nan};
    // The 17 edge values give 289 combinations of real and imaginary part, to which 400 random
    // values are added. Each of the 689 values is divided by each one, 474721 quotients in all.
    std::vector<Complex> values;
    for (const double re : edges)
        for (const double im : edges)
            values.emplace_back(re, im);
    // The fixed seed repeats the same values on every run, so a failure can be reproduced.
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-20, 20);
    for (int i = 0; i < 400; ++i)
        values.emplace_back(std::ldexp(mantissa(rng), exponent(rng)),
                            std::ldexp(mantissa(rng), exponent(rng)));
    // Every value over every reference, one chunk per reference.
    const int points = static_cast<int>(values.size());
    ReceiverBench bench(points, {{0, 0}});
    for (const Complex& reference : values) {
        devices::DeviceResponse chunk;
        chunk.resetPortsCount(1);
        chunk.resize(points);
        // The reference is constant over the chunk while the test receiver runs through all
        // values. Averaging is off, so each chunk replaces the one before instead of being mixed
        // with it.
        for (int i = 0; i < points; ++i) {
            chunk.R(0)[i] = reference;
            chunk.T(0)[i] = values[static_cast<std::size_t>(i)];
        }
        bench.averaging->processChunk(0, 0, chunk);
        const auto s00 = *bench.sparameters->data(sp(0, 0));
        ASSERT_EQ(s00.size(), points);
        for (int i = 0; i < points; ++i) {
            const Complex want = values[static_cast<std::size_t>(i)] / reference;
            const Complex got = s00[i];
            // NaN does not compare equal even to itself, so an expected NaN is matched by asking
            // for another NaN.
            const auto same = [](double x, double y) { return std::isnan(x) ? std::isnan(y) : x == y; };
            ASSERT_TRUE(same(want.real(), got.real()) && same(want.imag(), got.imag()))
                << values[static_cast<std::size_t>(i)] << " / " << reference << ": " << got << " instead of "
                << want;
        }
    }
}

TEST(ReceiverStages, AveragingCountsAndRestarts)
{
    ReceiverBench bench(4, {{0, 0}});
    auto& stage = *bench.averaging;
    QSignalSpy averagedSpy(&stage, &ReceiverAveragingStage::averagedChanged);
    // The count is limited to 1 to 999, so 0 becomes 1 and 1000 becomes 999.
    stage.requestSetTotalAverages(0);
    EXPECT_EQ(stage.totalAverages(), 1);
    stage.requestSetTotalAverages(1000);
    EXPECT_EQ(stage.totalAverages(), 999);
    stage.requestSetTotalAverages(3);
    // Signals emitted while the count was being set up must not enter the totals below.
    averagedSpy.clear();
    const auto finished = std::make_shared<ScanStatusEvent>(0);
    stage.handleEvent(finished); // averaging off: not counted
    EXPECT_EQ(stage.averaged(), 0);
    stage.requestSetEnabled(true);
    EXPECT_EQ(averagedSpy.count(), 0);
    // Four sweeps against a limit of three. Each chunk is processed before its sweep is counted,
    // because its weight depends on how many sweeps were counted earlier; after the third the
    // count stays at 3 and so does the number of signals.
    for (double scale : {1.0, 3.0, 5.0, 7.0}) {
        stage.processChunk(0, 0, ReceiverBench::chunk(1, 4, scale));
        stage.handleEvent(finished);
    }
    EXPECT_EQ(stage.averaged(), 3);
    EXPECT_EQ(averagedSpy.count(), 3);
    // Copy, then (1+3)/2 = 2, then (2*2+5)/3 = 3, then (3*3+7)/4 = 4.
    EXPECT_NEAR(std::abs((*stage.dataR(sp(0, 0)))[0] - Complex(1, 0.5) * 4.0), 0.0, 1e-12);
    // Only the status used above counts a sweep; this one leaves the count alone.
    stage.handleEvent(std::make_shared<ScanStatusEvent>(1));
    EXPECT_EQ(stage.averaged(), 3);
    stage.requestSetTotalAverages(3); // same value: no restart
    EXPECT_EQ(stage.averaged(), 3);
    stage.requestResetAveraging();
    EXPECT_EQ(stage.averaged(), 0);
    EXPECT_EQ(averagedSpy.count(), 4);
    // A reset is announced even when the count is already zero, so the total rises once more.
    stage.requestResetAveraging();
    EXPECT_EQ(averagedSpy.count(), 5);
}

// Writes 42 into its pairs; holds only an Ed term of port 0.
vna::ErrorTerms fixedTerms()
{
    vna::ErrorTerms terms(2, 3);
    terms.setEdTerm(0, QList<Complex>(3, Complex(0.1, 0)));
    return terms;
}

// A corrector with an unmistakable result: it ignores its input and writes a constant to its
// pairs, so a test can see from the data alone whether it ran. It reports itself ready for a
// single source port, which lets the tests choose the change that triggers it.
class FixedCorrector : public CorrectorBase
{
public:
    FixedCorrector(std::vector<vna::ScanPorts> pairs, int readyPort)
        : CorrectorBase(nullptr, fixedTerms(), {0, 1}), m_pairs(std::move(pairs)), m_ready(readyPort)
    {}
    std::unique_ptr<ICorrector> clone() const override
    {
        return std::make_unique<FixedCorrector>(m_pairs, m_ready);
    }
    vna::CorrectorType type() const override { return vna::CorrectorType::FullTwoPort; }
    bool applyCorrection(Input, const utils::Segment& segment,
                         dud::not_null<vna::IDataProvider*> output) override
    {
        for (const auto& p : m_pairs) {
            auto values = (*output)(p.testPort, p.activePort);
            // end() is the last index of the segment and not one past it, hence the comparison
            // with <=.
            for (int i = segment.begin(); i <= segment.end(); ++i)
                values[static_cast<std::size_t>(i)] = Complex(42, 0);
        }
        return true;
    }
    std::vector<vna::ScanPorts> correctedPorts() const override { return m_pairs; }
    bool readyForCorrection(int activePort) const override { return activePort == m_ready; }

private:
    std::vector<vna::ScanPorts> m_pairs;
    int m_ready;
};

// Follows one stage through three situations: no corrector, a user corrector beside a system
// corrector, and the system corrector alone. Chunks enter at the averaging stage and reach the
// correction through the S-parameters, so the whole path is exercised.
TEST(SParameterCorrection, TypesReadinessAndPassThrough)
{
    ReceiverBench bench(3, {{0, 0}, {1, 0}, {0, 1}, {1, 1}});
    auto correction = std::make_shared<SParameterCorrectionStage>(2);
    correction->setContext(bench.sparameters->generateContext());
    // The bench's pipeline is already running when this stage is added, so the state is requested
    // again to include it.
    bench.pipeline.add(correction);
    bench.pipeline.requestSetState(pipe::State::Running);
    correction->handleEvent(std::make_shared<AbscissaChangedEvent>(abscissaOfPoints({1, 2, 3})));
    correction->handleEvent(
        std::make_shared<MeasureConfigureEvent>(QSet<vna::ScanPorts>{{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
    QObject::connect(bench.sparameters.get(), &ChannelMathProcessingStage::dataReady, correction.get(),
                     &ChannelMathProcessingStage::chain);
    std::vector<ChangeDescription> out;
    QObject::connect(correction.get(), &ChannelMathProcessingStage::dataReady,
                     [&](const ChangeDescription& c) { out.push_back(c); });

    bench.averaging->processChunk(0, 0, ReceiverBench::chunk(2, 3, 1.0));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], (ChangeDescription{0, {0, 1}, utils::Segment(0, 3)}));
    EXPECT_EQ(*correction->data(sp(1, 0)), *bench.sparameters->data(sp(1, 0)));

    const std::vector<vna::ScanPorts> all{{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    // The system corrector covers all four pairs and is ready at port 1, the user corrector covers
    // (0, 0) and is ready at port 0. The user corrector displaces the other one entirely, even for
    // the pairs it does not cover itself.
    correction->requestSetSystemCorrectors({std::make_shared<FixedCorrector>(all, 1)});
    correction->requestSetUserCorrectors(
        {std::make_shared<FixedCorrector>(std::vector<vna::ScanPorts>{{0, 0}}, 0)});
    EXPECT_EQ(correction->correctionType(sp(0, 0)), SParameterCorrectionStage::User);
    EXPECT_EQ(correction->correctionType(sp(1, 1)),
              SParameterCorrectionStage::None); // the system corrector gives way
    out.clear();
    bench.averaging->processChunk(0, 0, ReceiverBench::chunk(2, 3, 2.0));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0],
              (ChangeDescription{
                  0, {0, 1}, utils::Segment(0, 3)})); // pass-through of (1,0) merged with the user's (0,0)
    EXPECT_EQ((*correction->data(sp(0, 0)))[1], Complex(42, 0));

    // The terms come from the user corrector now in use, which holds Ed for port 0 and nothing
    // else. Pair (1, 1) has no corrector at all, so no terms apply to it.
    ASSERT_TRUE(correction->termData(vna::ErrorTerms::Ed, {0, 0}).has_value());
    EXPECT_FALSE(correction->termData(vna::ErrorTerms::Es, {0, 0}).has_value());
    EXPECT_FALSE(correction->getApplicableTerms(sp(1, 1)).has_value());
    // Nothing stays locked after an empty answer: another thread can take the stage's locks.
    std::thread other([&] {
        // A separate thread is needed because a recursive lock would let the thread that already
        // holds it in again. If one were still held, the join below would not return.
        correction->lock();
        correction->unlock();
    });
    other.join();

    correction->requestSetUserCorrectors({});
    EXPECT_EQ(correction->correctionType(sp(1, 1)), SParameterCorrectionStage::System);
    out.clear();
    bench.averaging->processChunk(0, 0, ReceiverBench::chunk(2, 3, 2.0));
    EXPECT_TRUE(out.empty()); // the system corrector is ready only at port 1
    // The full correction waits for its last source port. This chunk belongs to port 1, yet pair
    // (1, 0), driven by port 0, is corrected with it, which is why two changes come out.
    bench.averaging->processChunk(1, 0, ReceiverBench::chunk(2, 3, 2.0));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ((*correction->data(sp(1, 0)))[0], Complex(42, 0));
}

} // namespace
