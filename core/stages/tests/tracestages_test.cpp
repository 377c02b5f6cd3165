// The trace stage framework, the source stages, the measurement formats and the format stage.
#include <dud/core/channels/abscissasearch.h>
#include <dud/core/channels/channelstage.h>
#include <dud/core/stages/gatingstage.h>
#include <dud/core/stages/measurementformats.h>
#include <dud/core/stages/phasestages.h>
#include <dud/core/stages/smoothingstage.h>
#include <dud/core/stages/traceformatstage.h>
#include <dud/core/stages/tracesourcestages.h>
#include <dud/pipe/pipeline.h>

#include <QCoreApplication>
#include <QSemaphore>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include "stage_support.h"

#include <cmath>
#include <numbers>

namespace {

using namespace dud;
using namespace dud::core;
using Complex = std::complex<double>;
using D = trace::DataFormat;
using units::UnitType;
using namespace dud::core::testing;

// A source stage feeding a format stage, both running, as a trace chains them.
struct FormatChain
{
    explicit FormatChain(std::unique_ptr<MeasurementFormatBase> format, const ListSource& source)
        : formatStage(std::make_shared<TraceDataFormatStage>(std::move(format)))
    {
        chainStages(pipeline, {collector, formatStage});
        collector->requestSetSourceData(&source);
        formatStage->setInputData(collector->stageData());
        pipeline.requestSetState(pipe::State::Running);
        pipeline.handleEvent(std::make_shared<AbscissaChangedEvent>(source.abscissa()));
    }
    QList<Complex> output() const
    {
        const auto data = formatStage->stageData().lock();
        std::lock_guard lock(data->mutex);
        return data->data;
    }
    UnitType outputUnit() const { return formatStage->stageData().lock()->unitType; }
    void run(trace::DataFormat format, utils::Segment segment)
    {
        formatStage->requestSetFormat(format);
        collector->requestChain(segment);
    }

    pipe::Pipeline pipeline;
    std::shared_ptr<TraceSourceDataStage> collector = std::make_shared<TraceSourceDataStage>();
    std::shared_ptr<TraceDataFormatStage> formatStage;
};

TEST(MeasurementFormats, ReferenceValuesPerFormat)
{
    const QList<Complex> values{{0, 0}, {1, 0}, {0.5, -0.5}, {-2, 1e-3}, {0, 1}};
    struct Row
    {
        const char* name;
        D format;
        std::function<double(Complex)> expected;
        UnitType unit;
    };
    const Row rows[] = {
        {"LogMag", D::LogMag,
         [](Complex z) { return std::abs(z) < 1e-11 ? -300.0 : 20 * std::log10(std::abs(z)); },
         UnitType::Decibel},
        {"Swr", D::Swr,
         [](Complex z) {
             const double x = std::abs(z);
             return std::abs(x - 1) < 1e-12 ? 1e8 : x < 1 ? (1 + x) / (1 - x) : (1 + x) / (x - 1);
         },
         UnitType::Plain},
        // A purely imaginary value has its quarter turn; only a value near zero has no phase.
        {"Phase", D::Phase,
         [](Complex z) { return std::abs(z) <= 1e-12 ? 0.0 : std::arg(z) * 180 / std::numbers::pi; },
         UnitType::Degree},
        {"LinMag", D::LinMag, [](Complex z) { return std::abs(z); }, UnitType::Plain},
        {"Real", D::Real, [](Complex z) { return z.real(); }, UnitType::Plain},
        {"Imag", D::Imag, [](Complex z) { return z.imag(); }, UnitType::Plain},
        {"CableLoss", D::CableLoss,
         [](Complex z) { return std::abs(z) < 1e-11 ? -150.0 : 10 * std::log10(std::abs(z)); },
         UnitType::Decibel},
    };
    const ListSource source(values, abscissaOf(int(values.size())));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FormatChain chain(std::make_unique<RelativeMeasurementFormat>(), source);
        chain.run(row.format, utils::Segment(0, int(values.size())));
        const auto out = chain.output();
        ASSERT_EQ(out.size(), values.size());
        for (qsizetype k = 0; k < values.size(); ++k) {
            EXPECT_NEAR(out[k].real(), row.expected(values[k]), 1e-9) << k;
            EXPECT_EQ(out[k].imag(), 0.0);
        }
        EXPECT_EQ(chain.outputUnit(), row.unit);
    }
}

TEST(MeasurementFormats, UnitsAndMagnitudesOfEachMeasurementKind)
{
    struct Row
    {
        const char* name;
        std::function<std::unique_ptr<MeasurementFormatBase>()> make;
        UnitType input;
        D format;
        Complex value;
        double expected;
        UnitType unit;
    };
    const auto relative = [] { return std::make_unique<RelativeMeasurementFormat>(); };
    const auto absolute = [] { return std::make_unique<AbsoluteMeasurementFormat>(); };
    const auto power = [] { return std::make_unique<PowerMeasurementFormat>(); };
    const Row rows[] = {
        {"power in watts, log", power, UnitType::Watt, D::LogMag, {1e-3, 5}, 0.0, UnitType::DecibelMilliwatt},
        {"power ratio, log", power, UnitType::Plain, D::LogMag, {100, 0}, 20.0, UnitType::Decibel},
        {"power, non-positive",
         power,
         UnitType::Watt,
         D::LogMag,
         {-1, 0},
         -300.0,
         UnitType::DecibelMilliwatt},
        {"power, lin", power, UnitType::Watt, D::LinMag, {0.25, 7}, 0.25, UnitType::Watt},
        {"receiver, log", absolute, UnitType::RawVolt, D::LogMag, {10, 0}, 20.0, UnitType::DecibelMilliwatt},
        {"receiver, lin", absolute, UnitType::RawVolt, D::LinMag, {3, 4}, 25.0 / 1000, UnitType::Watt},
        {"plain receiver, lin", absolute, UnitType::Plain, D::LinMag, {3, 4}, 25.0 / 1000, UnitType::Plain},
        {"ratio, lin keeps the unit", relative, UnitType::Ohm, D::LinMag, {3, 4}, 5.0, UnitType::Ohm},
        {"ratio, delay unit", relative, UnitType::Plain, D::GroupDelay, {1, 0}, 0.0, UnitType::Second},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ListSource source({row.value, row.value}, abscissaOf(2), row.input);
        FormatChain chain(row.make(), source);
        chain.run(row.format, utils::Segment(0, 2));
        EXPECT_NEAR(chain.output().value(1).real(), row.expected, 1e-12);
        EXPECT_EQ(chain.outputUnit(), row.unit);
    }
}

TEST(MeasurementFormats, ComplexFormatsPassValuesThrough)
{
    const QList<Complex> values{{0.5, -0.5}, {0.1, 0.2}};
    const ListSource source(values, abscissaOf(2), UnitType::Ohm);
    for (D format : {D::Undefined, D::SmithLog, D::SmithGjB, D::PolarLog, D::PolarReIm}) {
        SCOPED_TRACE(static_cast<int>(format));
        FormatChain chain(std::make_unique<RelativeMeasurementFormat>(), source);
        chain.run(format, utils::Segment(0, 2));
        EXPECT_EQ(chain.output(), values);
        EXPECT_EQ(chain.outputUnit(), UnitType::Ohm);
    }
}

TEST(MeasurementFormats, UnwrappedPhaseInChunksEqualsOnePass)
{
    // A line of 3.7 turns over the sweep: the plain phase wraps several times.
    const int n = 101;
    QList<Complex> values;
    for (int i = 0; i < n; ++i)
        values.append(0.8 * std::exp(Complex(0, -2 * std::numbers::pi * 3.7 * i / (n - 1))));
    const ListSource source(values, abscissaOf(n));

    FormatChain whole(std::make_unique<RelativeMeasurementFormat>(), source);
    whole.run(D::ExpPhase, utils::Segment(0, n));
    FormatChain chunked(std::make_unique<RelativeMeasurementFormat>(), source);
    chunked.formatStage->requestSetFormat(D::ExpPhase);
    for (int begin = 0; begin < n; begin += 17)
        chunked.collector->requestChain(utils::Segment(begin, std::min(17, n - begin)));

    const auto a = whole.output();
    const auto b = chunked.output();
    ASSERT_EQ(a.size(), n);
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(a[i].real(), b[i].real(), 1e-9) << i;
    // Unwrapped: monotone, ending 3.7 turns below the start.
    EXPECT_NEAR(a[n - 1].real() - a[0].real(), -3.7 * 360, 1e-6);
}

TEST(MeasurementFormats, GroupDelayOfDelayLine)
{
    const double tau = 2.5e-9;
    const int n = 201;
    const auto axis = abscissaOf(n, 1e6, 3e9);
    QList<Complex> values;
    for (int i = 0; i < n; ++i)
        values.append(std::exp(Complex(0, -2 * std::numbers::pi * axis->at(i) * tau)));
    const ListSource source(values, axis);
    FormatChain chain(std::make_unique<RelativeMeasurementFormat>(), source);
    chain.run(D::GroupDelay, utils::Segment(0, n));
    const auto out = chain.output();
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(out[i].real(), tau, 1e-15) << i;
    EXPECT_EQ(out[0], out[1]);
}

TEST(MeasurementFormats, GroupDelayEdgesAndMismatchedSizes)
{
    // Equal neighbouring frequencies and an exact zero give 0.
    const auto axis = std::make_shared<ValueAbscissa>(std::vector<double>{1e9, 1e9, 2e9, 3e9});
    const ListSource source({{1, 0}, {0, 1}, {0, 0}, {1, 1}}, axis);
    FormatChain chain(std::make_unique<RelativeMeasurementFormat>(), source);
    chain.run(D::GroupDelay, utils::Segment(0, 4));
    const auto out = chain.output();
    EXPECT_EQ(out[1].real(), 0.0);
    EXPECT_EQ(out[2].real(), 0.0);
    EXPECT_EQ(out[3].real(), 0.0);
    EXPECT_EQ(out[0], out[1]);

    // 17 values on 16 points: the output is not touched.
    QList<Complex> seventeen(17, Complex(2, 0));
    const ListSource wrong(seventeen, abscissaOf(16));
    FormatChain untouched(std::make_unique<RelativeMeasurementFormat>(), wrong);
    untouched.run(D::LogMag, utils::Segment(0, 16));
    for (const Complex& value : untouched.output())
        EXPECT_EQ(value, Complex());
}

TEST(MeasurementFormatFactory, RegistrationsAndCreation)
{
    registerMeasurementFormats();
    struct Row
    {
        const TraceType& type;
        const dud::id& format;
    };
    const Row rows[] = {
        {constants::scatteringTrace(), constants::relativeMeasurementFormat()},
        {constants::edErDivisionTrace(), constants::relativeMeasurementFormat()},
        {constants::elTrace(), constants::relativeMeasurementFormat()},
        {constants::testReceiverTrace(), constants::absoluteMeasurementFormat()},
        {constants::referenceReceiverTrace(), constants::absoluteMeasurementFormat()},
        {constants::powerTrace(), constants::powerMeasurementFormat()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type.traceName().toStdString());
        const auto format = MeasurementFormatFactory::create(row.type);
        ASSERT_TRUE(format);
        EXPECT_EQ(format->type(), row.format);
        EXPECT_EQ(format->format(), D::Undefined);
    }
    EXPECT_FALSE(MeasurementFormatFactory::create(constants::memoryTrace()));
    EXPECT_FALSE(MeasurementFormatFactory::create(TraceType()));
    EXPECT_FALSE(MeasurementFormatFactory::create(dud::id("Core.MeasurementFormat.Unknown")));

    // A type with a creatable format keeps it.
    MeasurementFormatFactory::registerFormat(constants::scatteringTrace(),
                                             constants::powerMeasurementFormat(),
                                             [] { return std::make_unique<PowerMeasurementFormat>(); });
    EXPECT_EQ(MeasurementFormatFactory::create(constants::scatteringTrace())->type(),
              constants::relativeMeasurementFormat());
}

TEST(FormatStage, SettingsSaveRecallAndCopy)
{
    TraceDataFormatStage stage(std::make_unique<RelativeMeasurementFormat>());
    QSignalSpy changed(&stage, &TraceDataFormatStage::formatChanged);
    stage.requestSetFormat(D::Phase);
    stage.requestSetFormat(D::Phase);
    EXPECT_EQ(changed.count(), 1);
    stage.requestSetFormat(static_cast<D>(42));
    EXPECT_EQ(stage.format(), D::Phase);

    QTemporaryDir dir;
    QSettings settings(dir.filePath("s.ini"), QSettings::IniFormat);
    stage.save(settings);
    EXPECT_EQ(settings.value("format_value").toInt(), 3);
    TraceDataFormatStage other(std::make_unique<RelativeMeasurementFormat>());
    other.recall(settings);
    EXPECT_EQ(other.format(), D::Phase);
    settings.setValue("format_value", 99);
    other.recall(settings);
    EXPECT_EQ(other.format(), D::Phase) << "an unknown value leaves the format as it is";

    TraceDataFormatStage copy(std::make_unique<PowerMeasurementFormat>());
    copy.copyTraceStageSettings(stage);
    EXPECT_EQ(copy.format(), D::Phase);
    TraceDataSmoothingStage smoothing;
    copy.copyTraceStageSettings(smoothing);
    EXPECT_EQ(copy.format(), D::Phase);
}

// A state saved right after a format is asked for holds that format, even while the stage's own
// thread has not taken the request yet.
TEST(FormatStage, SaveRightAfterARequestHoldsTheRequestedFormat)
{
    QThread worker;
    worker.start();
    auto stage = std::make_shared<TraceDataFormatStage>(std::make_unique<RelativeMeasurementFormat>());
    stage->moveToThread(&worker);
    QObject blocker;
    blocker.moveToThread(&worker);
    QSemaphore busy;
    QSemaphore release;
    QMetaObject::invokeMethod(
        &blocker,
        [&] {
            busy.release();
            release.acquire();
        },
        Qt::QueuedConnection);
    busy.acquire(); // the stage's thread is held: the request below waits in its queue
    QFuture<void> set = stage->requestSetFormat(D::Phase);
    QTemporaryDir dir;
    QSettings settings(dir.filePath("s.ini"), QSettings::IniFormat);
    stage->save(settings);
    EXPECT_EQ(settings.value("format_value").toInt(), static_cast<int>(D::Phase));
    EXPECT_EQ(stage->format(), D::Undefined) << "not taken yet";
    release.release();
    set.waitForFinished();
    EXPECT_EQ(stage->format(), D::Phase);
    QMetaObject::invokeMethod(stage.get(), [&] { stage->moveToThread(QCoreApplication::instance()->thread()); },
                              Qt::BlockingQueuedConnection);
    worker.quit();
    worker.wait();
}

// A stage that records what reaches it and can stop the propagation.
class ProbeStage : public ImmutableInputStage
{
public:
    void copyTraceStageSettings(const TraceStage&) override {}
    void save(QSettings&) const override {}
    void recall(QSettings&) override {}

    bool stop = false;
    std::vector<utils::Segment> seen;

private:
    void chainImpl(utils::Segment& segment) override
    {
        seen.push_back(segment);
        copyInputSegment(segment);
        if (stop)
            segment = {};
    }
};

TEST(TraceStageFramework, SegmentsTravelAndStop)
{
    pipe::Pipeline pipeline;
    auto collector = std::make_shared<TraceSourceDataStage>();
    auto probe = std::make_shared<ProbeStage>();
    auto last = std::make_shared<TraceDataSmoothingStage>();
    chainStages(pipeline, {collector, probe, last});
    chainStages(pipeline, {}); // nothing
    const ListSource source({{1, 0}, {2, 0}, {3, 0}, {4, 0}}, abscissaOf(4));
    collector->requestSetSourceData(&source);
    probe->setInputData(collector->stageData());
    last->setInputData(probe->stageData());
    QSignalSpy lastReady(last.get(), &TraceStage::dataReady);

    // Stopped elements ignore segments.
    collector->chain(utils::Segment(0, 4));
    EXPECT_TRUE(probe->seen.empty());

    pipeline.requestSetState(pipe::State::Running);
    pipeline.handleEvent(std::make_shared<AbscissaChangedEvent>(source.abscissa()));
    EXPECT_EQ(last->stageData().lock()->data.size(), 4) << "the abscissa event sizes every buffer";

    collector->chain(utils::Segment());
    EXPECT_TRUE(probe->seen.empty()) << "an invalid segment does nothing";

    collector->chain(utils::Segment(1, 2));
    ASSERT_EQ(probe->seen.size(), 1u);
    ASSERT_EQ(lastReady.count(), 1);
    EXPECT_EQ(lastReady.at(0).at(0).value<utils::Segment>(), utils::Segment(1, 2));
    EXPECT_EQ(last->stageData().lock()->data, (QList<Complex>{{0, 0}, {2, 0}, {3, 0}, {0, 0}}));

    probe->stop = true;
    collector->chain(utils::Segment(0, 4));
    EXPECT_EQ(probe->seen.size(), 2u);
    EXPECT_EQ(lastReady.count(), 1) << "an invalidated segment stops the chain";

    // A segment beyond the source's values copies nothing and still propagates.
    probe->stop = false;
    collector->chain(utils::Segment(10, 3));
    EXPECT_EQ(probe->seen.back(), utils::Segment(10, 3));
}

TEST(TraceStageFramework, InputBindingAndAbscissaEvents)
{
    auto collector = std::make_shared<TraceSourceDataStage>();
    TraceDataGatingStage gating;
    QSignalSpy inputChanged(&gating, &ImmutableInputStage::inputDataChanged);
    gating.setInputData(collector->stageData());
    const std::weak_ptr<TraceStageData> again = collector->stageData();
    gating.setInputData(again);
    EXPECT_EQ(inputChanged.count(), 1) << "the same buffer through another pointer emits nothing";

    TraceDataPhaseOffsetStage offset;
    QSignalSpy modifierChanged(&offset, &DirectDataModifierStage::stageDataChanged);
    offset.setInputData(collector->stageData());
    offset.setInputData(collector->stageData());
    EXPECT_EQ(modifierChanged.count(), 1);
    EXPECT_EQ(offset.stageData().lock(), collector->stageData().lock()) << "a modifier works on its input";

    // An unbound stage passes the event on unchanged.
    TraceDataSmoothingStage unbound;
    QSignalSpy passed(&unbound, &pipe::Element::eventHandled);
    const auto axis = abscissaOf(3);
    unbound.handleEvent(std::make_shared<AbscissaChangedEvent>(axis));
    EXPECT_EQ(passed.count(), 1);
    EXPECT_EQ(unbound.stageData().lock()->abscissa, nullptr);

    // A bound stage takes the event's abscissa and the input's size, new points zero.
    collector->stageData().lock()->data = {{1, 1}, {2, 2}, {3, 3}};
    gating.handleEvent(std::make_shared<AbscissaChangedEvent>(axis));
    const auto out = gating.stageData().lock();
    EXPECT_EQ(out->abscissa, axis);
    EXPECT_EQ(out->data, (QList<Complex>(3, Complex())));
}

TEST(TraceStageFramework, RequestsFromAnotherThread)
{
    QThread worker;
    worker.start();
    auto stage = std::make_shared<TraceSourceDataStage>();
    const ListSource source({{1, 0}}, abscissaOf(1));
    stage->moveToThread(&worker);
    QFuture<void> set = stage->requestSetSourceData(&source);
    set.waitForFinished();
    EXPECT_FALSE(set.isCanceled());
    EXPECT_EQ(stage->stageData().lock()->data.size(), 1);

    // Deleting the stage before the queued call runs leaves the future canceled.
    QObject blocker;
    blocker.moveToThread(&worker);
    QSemaphore release;
    QMetaObject::invokeMethod(
        &blocker,
        [&] {
            release.acquire();
            stage.reset();
        },
        Qt::QueuedConnection);
    QFuture<void> chain = stage->requestChain(utils::Segment(0, 1));
    release.release();
    chain.waitForFinished();
    EXPECT_TRUE(chain.isCanceled());
    worker.quit();
    worker.wait();
}

TEST(SourceStages, SetDataAndMathSources)
{
    TraceSourceDataStage collector;
    const ListSource source({{1, 0}, {2, 0}}, abscissaOf(2), UnitType::Watt);
    QSignalSpy ready(&collector, &TraceStage::dataReady);
    collector.requestSetSourceData(&source);
    EXPECT_EQ(ready.count(), 0);
    const auto data = collector.stageData().lock();
    EXPECT_EQ(data->data, source.values);
    EXPECT_EQ(data->abscissa, source.axis);
    EXPECT_EQ(data->unitType, UnitType::Watt);

    collector.requestSetData({{5, 0}, {6, 0}});
    ASSERT_EQ(ready.count(), 1);
    EXPECT_EQ(ready.at(0).at(0).value<utils::Segment>(), utils::Segment(0, 2));
    collector.requestSetData({{7, 0}});
    EXPECT_EQ(ready.count(), 1);
    EXPECT_EQ(data->data, (QList<Complex>{{5, 0}, {6, 0}}));

    // A math source over a first source of another size starts from zeros of that size.
    pipe::Pipeline pipeline;
    auto math =
        std::make_shared<MathTraceSourceDataStage>([](const Complex& a, const Complex& b) { return a / b; });
    pipeline.add(math);
    pipeline.requestSetState(pipe::State::Running);
    QSignalSpy mathReady(math.get(), &TraceStage::dataReady);
    math->chain(utils::Segment(0, 1));
    EXPECT_EQ(mathReady.count(), 0) << "without sources nothing passes on";

    ListSource ed({{4, 0}, {6, 0}, {8, 0}}, abscissaOf(3));
    const ListSource er({{2, 0}, {3, 0}, {4, 0}}, abscissaOf(3));
    math->requestSetSourcesData(&ed, &er);
    EXPECT_EQ(math->stageData().lock()->data, (QList<Complex>{{2, 0}, {2, 0}, {2, 0}}));
    ed.values.append(Complex(10, 0));
    math->chain(utils::Segment(1, 1));
    EXPECT_EQ(math->stageData().lock()->data, (QList<Complex>{{0, 0}, {2, 0}, {0, 0}, {0, 0}}));
    EXPECT_EQ(mathReady.count(), 1);
}

TEST(TraceStageFramework, RoundToDecimals)
{
    EXPECT_DOUBLE_EQ(roundToDecimals(0.125, 2), 0.13);
    EXPECT_DOUBLE_EQ(roundToDecimals(-0.125, 2), -0.13);
    EXPECT_EQ(roundToDecimals(1e-13, 2), 0.0);
    EXPECT_EQ(roundToDecimals(0.123456789, 21), 0.123456789);
}

} // namespace
