// Trace colours, the ports predictor, trace views and the trace controller of a channel, on the
// ratio measurement of an analyzer with a given number of ports.
#include <dud/core/ratio/ratiomeasurement.h>
#include <dud/core/markers/markercollection.h>
#include <dud/core/markers/markersearchcontroller.h>
#include <dud/core/markers/markerview.h>
#include <dud/core/traceviews/memorytracecollection.h>
#include <dud/core/traceviews/memorytracecontroller.h>
#include <dud/core/stages/measurementformats.h>
#include <dud/core/stages/phasestages.h>
#include <dud/core/stages/portextensionstage.h>
#include <dud/core/traceviews/addtracesselector.h>
#include <dud/core/traceviews/markerfunctionsadapter.h>
#include <dud/core/traces/colorprovider.h>
#include <dud/core/traces/measuringtracebase.h>
#include <dud/core/traces/statictrace.h>
#include <dud/core/traceviews/tracecollection.h>
#include <dud/core/traceviews/tracecontroller.h>
#include <dud/core/traces/tracebase.h>
#include <dud/core/traces/tracedataoutput.h>
#include <dud/core/traces/tracefactory.h>
#include <dud/core/traces/traceformatsmodel.h>
#include <dud/core/traces/tracefrontproperties.h>
#include <dud/core/traceviews/traceportspredictor.h>
#include <dud/core/traceviews/tracestatuswatcher.h>
#include <dud/core/traces/tracesviewsettings.h>
#include <dud/core/traceviews/traceview.h>
#include <dud/devices/devicemanager.h>
#include <dud/devices/measureplan.h>
#include <dud/devices/vnabase.h>
#include <dud/core/traces/tracekinds.h>
#include <dud/objkit/undomanager.h>

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>

#include "trace_support.h"
#include <limits>

namespace traceviews_test {
namespace {

using namespace dud;
using namespace dud::core;
using F = trace::TraceFormat;
using vna::ScanPorts;
using Complex = std::complex<double>;

// Ports count from 0 and the test port comes first, so config(S, 1, 0) is the trace that label()
// writes as S21.
TraceConfiguration config(const TraceType& type, int test, int active)
{
    return {type, ScanPorts{test, active}};
}

// Turns the zero-based ports into the usual one-based name: test port 1 and active port 0 of an S
// trace give "S21".
QString label(const TraceConfiguration& c)
{
    return c.traceType.traceName() + QString::number(c.ports.testPort + 1) +
           QString::number(c.ports.activePort + 1);
}

// Keeps the order of the list, so comparing the result with a QStringList checks the sequence as
// well as the contents.
QStringList labels(const std::vector<TraceConfiguration>& list)
{
    QStringList result;
    for (const auto& c : list)
        result << label(c);
    return result;
}

// ColorProvider and TracePalette -------------------------------------------------------------

TEST(ColorProvider, LeastUsedIndicesAndCounts)
{
    ColorProvider provider;
    // Each pass finds the indices below i used once and the rest unused, so i is the lowest of the
    // least used. After the loop the 16 counts are all 1 and the tie goes back to index 0.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(provider.acquireColorIndex(), i) << "the first 16 traces get 0..15 in turn";
    EXPECT_EQ(provider.acquireColorIndex(), 0) << "then the lowest of the equal counts";

    ColorProvider gaps;
    // With index 0 held once, index 1 is the lowest unused. After the release, index 0 stands at 0
    // against 1 for index 1, so it is the next to be handed out.
    gaps.retainColorIndex(0);
    EXPECT_EQ(gaps.acquireColorIndex(), 1);
    gaps.releaseColorIndex(0);
    EXPECT_EQ(gaps.acquireColorIndex(), 0) << "a released index is filled first";

    ColorProvider edges;
    edges.releaseColorIndex(3);
    EXPECT_EQ(edges.useCounts()[3], 0) << "never below 0";
    // 17 modulo 16 is 1, so the use is counted at index 1 and not beyond the end of the counts.
    edges.retainColorIndex(17);
    EXPECT_EQ(edges.useCounts()[1], 1) << "indices count modulo 16";
}

TEST(ColorProvider, ThemeSwitchRecoloursPalettes)
{
    ColorProvider provider;
    QSignalSpy changed(&provider, &ColorProvider::paletteColorsChanged);
    provider.setPaletteKind(0);
    EXPECT_EQ(changed.count(), 0) << "the same kind emits nothing";

    // The palette takes an index from the provider when it is built, here 0, and hands the colour
    // on to the chart trace. The later switch of kind has to reach the chart through the palette,
    // without a call on either of them.
    ChartTrace first(nullptr, nullptr);
    TracePalette palette(&provider, &first);
    ASSERT_EQ(palette.colorIndex(), 0);
    EXPECT_EQ(first.color(), QColor("#FFFF00"));
    provider.setPaletteKind(1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(first.color(), QColor("#459CCF"));
    palette.setColorIndex(10);
    EXPECT_EQ(first.color(), QColor("#FF4081"));
    provider.setPaletteKind(0);
    EXPECT_EQ(first.color(), QColor("#FF4081")) << "index 10 is the same in both palettes";
}

TEST(TracePalette, CustomColoursProvidersAndRelease)
{
    ColorProvider provider;
    ChartTrace chart(nullptr, nullptr);
    {
        TracePalette palette(&provider, &chart);
        QSignalSpy colorChanged(&palette, &TracePalette::colorChanged);
        // Choosing a custom colour gives back index 0, so its count falls from 1 to 0 and another
        // trace may take it.
        palette.setColor(Qt::red);
        EXPECT_EQ(palette.colorIndex(), -1) << "a custom colour has no index";
        EXPECT_EQ(provider.useCounts()[0], 0);
        EXPECT_EQ(chart.color(), QColor(Qt::red));
        palette.setColorIndex(2);
        EXPECT_EQ(chart.color(), QColor(provider.paletteColors()[2]));
        EXPECT_EQ(provider.useCounts()[2], 1);
        // The custom colour and the index are two changes; the lower bound leaves room for further
        // signals.
        EXPECT_GE(colorChanged.count(), 2);
        palette.setColorIndex(99);
        EXPECT_EQ(palette.colorIndex(), 2) << "an index outside the palette is refused";

        ColorProvider other;
        // With index 0 taken in the second provider, a newly acquired index would be 1. Finding 2
        // afterwards therefore shows that the palette kept its own index and did not ask for a new
        // one.
        other.retainColorIndex(0);
        // The palette must give its use back to the old provider but remember the index, so that
        // the next provider can count it.
        palette.releaseColorProvider();
        EXPECT_EQ(provider.useCounts()[2], 0);
        palette.setColorProvider(&other);
        EXPECT_EQ(palette.colorIndex(), 2) << "a held index that fits is retained";
        EXPECT_EQ(other.useCounts()[2], 1);
    }

    // The counts are back at 0 after the block above, so a new palette gets index 0 again.
    auto last = std::make_unique<TracePalette>(&provider, &chart);
    EXPECT_EQ(provider.useCounts()[0], 1);
    last.reset();
    EXPECT_EQ(provider.useCounts()[0], 0) << "destruction releases the index";
    // A palette without a provider must still be usable; it offers an empty list of colours.
    EXPECT_TRUE(TracePalette(nullptr, &chart).paletteColors().isEmpty());
}

// Ports predictor ----------------------------------------------------------------------------

TEST(TracePortsPredictor, Sequences)
{
    const TraceType S = constants::scatteringTrace();
    const TraceType T = constants::testReceiverTrace();
    const TraceType P = constants::powerTrace();
    struct Case
    {
        const char* name;
        int ports;
        // The traces already there, in the order they were added; the prediction carries on the
        // pattern it finds in them.
        std::vector<TraceConfiguration> existing;
        std::size_t count;
        QStringList expected;
    };
    // With nothing to go by, the test port runs first: S11, S21, S31, S41, then S12. S11 and S12
    // form a row, which goes on with S13 and S14 and then starts again at S11. S11 and S22 form a
    // diagonal, which goes on with S33 and S44. A lone T11 is followed by T21, so the type is
    // carried over too.
    const std::vector<Case> cases{
        {"four ports, none", 4, {}, 6, {"S11", "S21", "S31", "S41", "S12", "S22"}},
        {"two ports, none", 2, {}, 5, {"S11", "S21", "S12", "S22", "S11"}},
        {"a row wraps", 4, {config(S, 0, 0), config(S, 0, 1)}, 3, {"S13", "S14", "S11"}},
        {"the diagonal", 4, {config(S, 0, 0), config(S, 1, 1)}, 3, {"S33", "S44", "S11"}},
        {"one of another type", 4, {config(T, 0, 0)}, 1, {"T21"}},
        {"unsupported types skipped", 4, {config(S, 0, 0), config(P, 2, 0)}, 1, {"S21"}},
        {"no ports", 0, {config(S, 0, 0)}, 3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The power type is left out of the supported list. In the case that holds one, the
        // predictor sees just S11 and answers S21.
        TracePortsPredictor predictor(c.ports, {S, T});
        EXPECT_EQ(labels(predictor.predict(c.existing, c.count)), c.expected);
    }
    // The overload for a single prediction must return something, so it falls back to S11 where
    // the list overload returns an empty list for 0 ports.
    EXPECT_EQ(label(TracePortsPredictor(0, {S}).predict({})), "S11")
        << "one prediction without ports: the default";
}

// Front properties and view settings ---------------------------------------------------------

TEST(TraceFrontProperties, FuzzyCompareSaveAndRecall)
{
    TraceFrontProperties properties;
    QSignalSpy changed(&properties, &TraceFrontProperties::markerListPositionXChanged);
    // Even a step as small as 1e-300 counts as a change. A comparison with a fixed absolute
    // tolerance would swallow it.
    properties.setMarkerListPositionX(1e-300);
    EXPECT_EQ(changed.count(), 1);
    properties.setMarkerListPositionX(1.0);
    // A relative difference of 1e-13 is treated as equal, so the signal count stays at 2: one for
    // 1e-300 and one for 1.0.
    properties.setMarkerListPositionX(1.0 + 1e-13);
    EXPECT_EQ(changed.count(), 2);
    // Y of the statistics list is the one coordinate set here; X is left alone, so the recall
    // below covers both a placed and an unplaced coordinate.
    properties.setStatisticsListPositionY(7.5);

    QTemporaryDir dir;
    QSettings settings(dir.filePath("s.ini"), QSettings::IniFormat);
    properties.save(settings);
    TraceFrontProperties recalled;
    recalled.recall(settings);
    EXPECT_EQ(recalled.markerListPositionX(), 1.0);
    EXPECT_EQ(recalled.statisticsListPositionY(), 7.5);
    EXPECT_EQ(recalled.markerListPositionY(), 0.0);
    // A statistics list the user never placed stays unplaced, so that the diagram puts it apart
    // from the marker list; a file without its keys recalls it unplaced.
    EXPECT_LT(TraceFrontProperties().statisticsListPositionX(), 0);
    EXPECT_EQ(recalled.statisticsListPositionX(), TraceFrontProperties::notPlaced);
    QSettings empty(dir.filePath("empty.ini"), QSettings::IniFormat);
    // The object still holds 7.5 from the recall before. A missing key must overwrite that with
    // notPlaced, not leave the old position standing.
    recalled.recall(empty);
    EXPECT_EQ(recalled.statisticsListPositionY(), TraceFrontProperties::notPlaced);

    TracesViewSettings view;
    // Switched off first, so that the recall has something to turn back on. The settings hold the
    // front properties at this point but not yet this object's group.
    view.setMarkersOfActiveTraceOnly(false);
    view.recall(settings);
    EXPECT_TRUE(view.markersOfActiveTraceOnly()) << "without the group the option is on";
    view.setMarkersOfActiveTraceOnly(false);
    view.save(settings);
    TracesViewSettings other;
    // The recall brings in the saved value without emitting the change signal.
    QSignalSpy otherChanged(&other, &TracesViewSettings::markersOfActiveTraceOnlyChanged);
    other.recall(settings);
    EXPECT_FALSE(other.markersOfActiveTraceOnly());
    EXPECT_EQ(otherChanged.count(), 0);
}

// Trace views and the controller ---------------------------------------------------------------

class ViewsTest : public ::testing::Test
{
protected:
    // Measurement formats and trace creators are registered once for the suite, before a test asks
    // TraceFactory for a trace or a view for its formats.
    static void SetUpTestSuite()
    {
        registerMeasurementFormats();
        registerTraceCreators();
    }

    // The ratio measurement of a simulated analyzer with that many ports.
    std::unique_ptr<RatioMeasurement> measurementWith(int ports)
    {
        devices::DeviceConstraints constraints;
        constraints.setPortsCount(ports);
        // With 0 ports no simulated analyzer is created; the measurement gets a null plan factory
        // together with constraints that say 0 ports.
        if (ports == 0)
            return std::make_unique<RatioMeasurement>(devices::nullMeasurePlanFactory(), constraints,
                                                      QThread::currentThread(), nullptr);
        const devices::DemoVnaDeviceInfo info("hb6382", QString("views%1").arg(ports), constraints, false,
                                              false);
        // The fixture keeps the analyzer, because the returned measurement is built on its plan
        // factory. The measurement belongs to the test body and so is gone before this list is
        // destroyed. A test may ask for several measurements, each with an analyzer of its own.
        vnas.push_back(manager.createVna(info));
        devices::VnaBase* vna = vnas.back().get();
        return std::make_unique<RatioMeasurement>(vna->measurePlanFactory(), vna->constraints(),
                                                  QThread::currentThread(), nullptr);
    }

    // The view takes over the new trace and shares the fixture's colours and undo manager. It is
    // not subscribed to the measurement; a test that needs the sweep's points in the view calls
    // subscribe itself.
    std::unique_ptr<TraceView> viewOn(Measurement* measurement, const TraceConfiguration& configuration)
    {
        return std::make_unique<TraceView>(TraceFactory::create(measurement, configuration, nullptr), &colors,
                                           measurement, QThread::currentThread(), nullptr, nullptr, &undo);
    }

    // The controller can make S traces and test receiver traces. It is given the test's own thread
    // for calculations, and its steps go to the undo manager that the views of this fixture share.
    std::unique_ptr<TraceController> controllerOn(Measurement* measurement)
    {
        return std::make_unique<TraceController>(
            measurement, QList<TraceType>{constants::scatteringTrace(), constants::testReceiverTrace()},
            QThread::currentThread(), nullptr, &undo);
    }

    // A sweep of five points that a subscribed trace follows.
    static void sweepFivePoints(Measurement& measurement)
    {
        // The five points match the length that setValues pads to. The ASSERT below ends this
        // helper and not the test that called it.
        const QFuture<void> updated = measurement.requestUpdateAbscissa(test::linearAbscissa(5));
        ASSERT_TRUE(test::waitFor([&] { return updated.isFinished(); }));
    }

    // Values of the current format, as the format stage would have produced them (NaN-padded).
    static void setValues(TraceView& view, QList<double> reals)
    {
        // Short lists are filled up to the five points of the sweep: {-30, -10} becomes -30, -10
        // and three NaNs. Autoscaling has to pass over the padding.
        while (reals.size() < 5)
            reals << std::numeric_limits<double>::quiet_NaN();
        QList<Complex> values;
        for (double re : reals)
            values << Complex(re, 0.0);
        ASSERT_TRUE(view.dataTrace()->setOutputData(values));
    }

    // A test's local measurements, views and controllers are destroyed before these members, so
    // the devices, colours and undo manager outlive everything built on them.
    devices::DeviceManager manager;
    std::vector<std::unique_ptr<devices::VnaBase>> vnas;
    ColorProvider colors;
    objkit::UndoManager undo;
};

QList<F> offered(const TraceView& view)
{
    return view.availableFormats()->formats();
}

TEST_F(ViewsTest, FormatsOfferedByPortsAndImpedances)
{
    auto one = measurementWith(1);
    auto two = measurementWith(2);
    const auto onePort = viewOn(one.get(), config(constants::scatteringTrace(), 0, 0));
    const auto twoPort = viewOn(two.get(), config(constants::scatteringTrace(), 1, 0));
    // Cable loss is offered for the one-port analyzer, at the end of the list, and is missing for
    // the two-port one.
    EXPECT_EQ(offered(*onePort).last(), F::CableLoss);
    EXPECT_FALSE(offered(*twoPort).contains(F::CableLoss));
    // Measured traces carry port impedances: the impedance Smith charts follow Smith(Re/Im).
    const auto reIm = offered(*twoPort).indexOf(F::SmithReIm);
    // value() returns a default when the index lies past the end, so a list that stops at
    // Smith(Re/Im) does not cause a read out of bounds.
    EXPECT_EQ(offered(*twoPort).value(reIm + 1), F::SmithRjX);
    EXPECT_EQ(offered(*twoPort).value(reIm + 2), F::SmithGjB);
    EXPECT_EQ(twoPort->format(), F::LogMag);
    EXPECT_EQ(twoPort->dataTrace()->format(), trace::DataFormat::LogMag)
        << "the trace computes the view's format";

    // The format is set on the bare trace before a view exists. The view has to start from Phase
    // and not reset the trace to the LogMag that a new view otherwise shows.
    auto trace = TraceFactory::create(two.get(), config(constants::scatteringTrace(), 0, 0), nullptr);
    trace->requestSetFormat(trace::DataFormat::Phase);
    TraceView adopted(std::move(trace), &colors, two.get(), QThread::currentThread(), nullptr, nullptr,
                      nullptr);
    EXPECT_EQ(adopted.format(), F::Phase) << "a view adopts the format its trace already computes";
}

TEST_F(ViewsTest, FormatSwitchesGridMarkersAndScale)
{
    auto m = measurementWith(2);
    auto view = viewOn(m.get(), config(constants::scatteringTrace(), 1, 0));
    QSignalSpy formatChanged(view.get(), &TraceView::formatChanged);
    // The future is expected to be finished on return, with no turn of the event loop in between.
    EXPECT_TRUE(view->requestSetFormat(F::Phase).isFinished());
    EXPECT_GE(formatChanged.count(), 1);
    // A format without a scale of its own yet brings its defaults; for phase these are 45 per
    // division around 0.
    EXPECT_EQ(view->scale()->step(), 45.0);
    EXPECT_EQ(view->scale()->reference(), 0.0);
    EXPECT_FALSE(view->isPolar());

    // One request has to change three things together: the view turns polar, the grid takes the
    // left-hand Smith form, and the markers read out in the format that belongs to it.
    view->requestSetFormat(F::SmithGjB);
    EXPECT_TRUE(view->isPolar());
    EXPECT_TRUE(view->domain()->isLeftSmith());
    EXPECT_EQ(view->markerFormat(), trace::MarkerFormat::Gjb);

    view->requestSetFormat(F::SmithLog);
    // The step is set while a Smith format is active and read back under a polar one. With a
    // separate scale for each format, PolarLin would come up with its own default here.
    view->scale()->setStep(2.0);
    view->requestSetFormat(F::PolarLin);
    EXPECT_EQ(view->domain()->format(), Charts::TraceDomain::PolarFormat);
    EXPECT_EQ(view->markerFormat(), trace::MarkerFormat::PhaseLinAmpl);
    EXPECT_EQ(view->scale()->step(), 2.0) << "Smith and polar formats share their scale";
    EXPECT_EQ(view->dataTrace()->format(), trace::DataFormat::PolarLin);
}

TEST_F(ViewsTest, AutoscaleAndAutoReference)
{
    auto m = measurementWith(2);
    sweepFivePoints(*m);
    auto view = viewOn(m.get(), config(constants::scatteringTrace(), 1, 0));
    // Without the subscription the view would not follow the five-point sweep that the values
    // below are sized for.
    view->subscribe(m.get(), &colors);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* name;
        int position;
        QList<double> values;
        double step;
        double reference;
    };
    // The first case spans 20 dB, which gives a step of 5 with the middle, -20, as reference; NaN
    // and infinity do not count. At position 0 the reference is the bottom line, five steps below
    // the middle: -20 - 5 * 5 = -45. Equal values have no span, so the step falls to 0.1 and -3.14
    // is rounded to the step, -3.1.
    const std::vector<Case> cases{
        {"-30..-10 dB, position 5", 5, {-30, -20, -10, nan, inf}, 5.0, -20.0},
        {"-30..-10 dB, position 0", 0, {-30, -10}, 5.0, -45.0},
        {"all equal", 5, {-3.14, -3.14}, 0.1, -3.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The position must be set before autoscaling, since the reference is worked out for the
        // line on which it will stand.
        view->scale()->setPosition(c.position);
        setValues(*view, c.values);
        view->autoscale();
        EXPECT_NEAR(view->scale()->step(), c.step, 1e-12);
        EXPECT_NEAR(view->scale()->reference(), c.reference, 1e-9);
    }
    // One undo restores step and reference together.
    undo.undo();
    // The last step on the undo stack is the autoscale of the third case, so 5 and -45, the result
    // of the second, must come back.
    EXPECT_NEAR(view->scale()->step(), 5.0, 1e-12);
    EXPECT_NEAR(view->scale()->reference(), -45.0, 1e-9);

    view->requestSetFormat(F::SmithLin);
    // The radius follows the largest magnitude, rounded up: 0.9 fits in 1.0 and 1.1 needs 1.2. For
    // 37 the result is 10, so the radius stops short of the data there. The other value, half as
    // large and negative, must not affect the choice.
    for (auto [largest, radius] : {std::pair{0.9, 1.0}, {1.1, 1.2}, {37.0, 10.0}}) {
        setValues(*view, {-largest / 2, largest});
        view->autoscale();
        EXPECT_EQ(view->scale()->step(), radius) << largest;
    }
}

// A trace no sweep has measured holds placeholders: its view draws no curve, keeps its scale, takes
// no memory and normalizes nothing, its markers' searches find nothing and their functions take no
// value from it, and it says why. Values handed to it are its data: each of them works on them.
TEST_F(ViewsTest, ViewOfATraceNotMeasuredDoesNothingWithItsPlaceholders)
{
    auto m = measurementWith(2);
    sweepFivePoints(*m);
    auto controller = controllerOn(m.get());
    controller->addTrace();
    TraceView* view = (*controller->traces())[0];
    // markDataGiven and mathOperation are used through this type further down, so the cast is
    // checked before anything relies on it.
    auto* measured = qobject_cast<MeasuringTraceBase*>(view->dataTrace());
    ASSERT_NE(measured, nullptr);
    ASSERT_FALSE(view->showsData());
    EXPECT_FALSE(view->chartTrace()->dataShown());
    EXPECT_FALSE(view->chartTrace()->drawsCurve());
    const QString reason = view->unmeasuredReason();
    EXPECT_TRUE(reason.endsWith(" is not measured yet: no whole sweep has measured it since the trace was set up"))
        << reason.toStdString();
    EXPECT_EQ(controller->unmeasuredReason(), reason);

    // Values of the chain (rising), which no sweep measured.
    ASSERT_TRUE(view->dataTrace()->setInputData({{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}));
    // Waits until the values have passed through the chain and rise from the first point to the
    // fifth. The refusals below then come from the missing measurement and not from an output that
    // is still empty or flat.
    ASSERT_TRUE(test::waitFor([&] {
        const auto& data = view->output()->data();
        return data.size() == 5 && data[4].real() > data[0].real();
    }));
    view->markers()->addMarker();
    MarkerView* marker = view->markers()->activeMarker();
    ASSERT_NE(marker, nullptr);
    EXPECT_FALSE(marker->markerSearchController()->isDataShown());
    // The marker stands on the first point while the maximum lies on the last, so a search that
    // ran in spite of the missing data would visibly move it.
    const double first = view->abscissa()->at(0);
    marker->setAbsoluteAbscissaValue(first);
    marker->markerSearchController()->setSearchType(markersearch::SearchType::Maximum);

    // Taken before the calls below; both autoscaling paths and the automatic reference must leave
    // exactly these numbers.
    const double step = view->scale()->step();
    const double reference = view->scale()->reference();
    view->autoscale();
    view->autoReference();
    controller->autoscaleAll();
    EXPECT_EQ(view->scale()->step(), step);
    EXPECT_EQ(view->scale()->reference(), reference);
    view->normalize();
    view->subtract();
    controller->normalizeAll();
    controller->addMemoryForAllTraces();
    // Normalizing and subtracting need a memory trace and a math operation, so an empty memory
    // list together with None shows that neither got halfway.
    EXPECT_EQ(view->memoryTraceController()->traces()->size(), 0);
    EXPECT_EQ(measured->mathOperation(), trace::MathOperation::None);
    controller->addStaticTrace(view->dataTrace());
    EXPECT_EQ(controller->traces()->size(), 1);
    marker->markerSearchController()->processor()->performSearch();
    EXPECT_EQ(marker->absoluteAbscissaValue(), first);
    // The marker functions that take the marker's value set nothing from the placeholders.
    MarkerFunctionsAdapter functions{[] { return nullptr; }};
    const trace::TraceFormat format = view->format();
    EXPECT_EQ(functions.valueRefusal(marker, view), reason);
    // The refused functions report it in their result and must also leave no side effect, which is
    // why the reference and the format are compared again after the calls.
    EXPECT_FALSE(functions.setYReferenceLevelFromMarker(marker, view));
    EXPECT_EQ(view->scale()->reference(), reference);
    EXPECT_TRUE(functions.requestSetElectricalDelayFromMarker(marker, view).isCanceled());
    EXPECT_EQ(view->format(), format);

    // Tracking switched on waits; the data's coming searches them.
    marker->markerSearchController()->setIsAutomaticTrackingEnabled(true);
    // Switching tracking on does not search at once; the marker stays on the first point until the
    // data counts as given.
    EXPECT_EQ(marker->absoluteAbscissaValue(), first);
    // The values in the chain stay the same; marking them as given is what makes the view show
    // them. That in turn lets the waiting tracking run and moves the marker to the fifth point.
    measured->markDataGiven();
    ASSERT_TRUE(test::waitFor([&] { return view->showsData(); }));
    EXPECT_TRUE(view->chartTrace()->drawsCurve());
    EXPECT_TRUE(view->unmeasuredReason().isEmpty());
    EXPECT_TRUE(controller->unmeasuredReason().isEmpty());
    EXPECT_EQ(marker->absoluteAbscissaValue(), view->abscissa()->at(4)) << "the maximum, by tracking";
    EXPECT_TRUE(functions.valueRefusal(marker, view).isEmpty());
    EXPECT_TRUE(functions.setYReferenceLevelFromMarker(marker, view));
    EXPECT_DOUBLE_EQ(view->scale()->reference(), marker->value().real());
    // With tracking off, the minimum is found by the explicit search alone. The data rises, so the
    // marker goes back to the first point.
    marker->markerSearchController()->setIsAutomaticTrackingEnabled(false);
    marker->markerSearchController()->setSearchType(markersearch::SearchType::Minimum);
    marker->markerSearchController()->processor()->performSearch();
    EXPECT_EQ(marker->absoluteAbscissaValue(), first);

    // The same calls that were refused above now take effect: the step changes, one memory trace
    // appears and a static copy becomes the second trace.
    view->autoscale();
    EXPECT_NE(view->scale()->step(), step);
    controller->addMemoryForAllTraces();
    EXPECT_EQ(view->memoryTraceController()->traces()->size(), 1);
    controller->addStaticTrace(view->dataTrace());
    EXPECT_EQ(controller->traces()->size(), 2);
}

TEST_F(ViewsTest, SaveAndRecall)
{
    auto m = measurementWith(2);
    auto view = viewOn(m.get(), config(constants::scatteringTrace(), 1, 0));
    // Each property is given a value the second view does not start with, so a property missing
    // from save or recall shows up as a difference.
    view->requestSetFormat(F::Phase);
    view->scale()->setStep(30.0);
    view->palette()->setColorIndex(5);
    view->setId(3);
    view->setName("Mine");
    view->setDataVisible(false);
    view->viewProperties()->setMarkerListPositionY(0.25);

    QTemporaryDir dir;
    QSettings settings(dir.filePath("s.ini"), QSettings::IniFormat);
    view->save(settings, QDir(dir.path()));
    // Starts as S11 although the saved trace is S21, so the recalled ports must come from the
    // settings.
    auto recalled = viewOn(m.get(), config(constants::scatteringTrace(), 0, 0));
    recalled->subscribe(m.get(), &colors);
    recalled->recall(settings, QDir(dir.path()));
    EXPECT_EQ(recalled->format(), F::Phase);
    EXPECT_EQ(recalled->scale()->step(), 30.0);
    EXPECT_EQ(recalled->palette()->colorIndex(), 5);
    EXPECT_EQ(recalled->id(), 3);
    EXPECT_EQ(recalled->name(), "Mine");
    EXPECT_FALSE(recalled->dataVisible());
    EXPECT_EQ(recalled->viewProperties()->markerListPositionY(), 0.25);
    EXPECT_EQ(dynamic_cast<MeasuringTraceBase*>(recalled->dataTrace())->ports(), (ScanPorts{1, 0}));

    // Out-of-range values from a damaged file keep sound defaults.
    settings.setValue("color", 999);
    // The bad values are not all treated alike. The colour index, the id and the empty name leave
    // what the view holds, while an unknown format falls back to LogMag although the view was
    // showing Phase.
    settings.setValue("format", 42);
    settings.setValue("id", -1);
    settings.setValue("trace_name", "");
    recalled->recall(settings, QDir(dir.path()));
    EXPECT_EQ(recalled->palette()->colorIndex(), 5);
    EXPECT_EQ(recalled->format(), F::LogMag);
    EXPECT_EQ(recalled->id(), 3);
    EXPECT_EQ(recalled->name(), "Mine");
}

// Lists the measured quantities in row order. It expects each row to hold a measuring trace, since
// the result of the cast is used directly.
QStringList rows(const TraceController& controller)
{
    QStringList result;
    for (TraceView* view : *controller.traces()) {
        const auto* measured = dynamic_cast<const MeasuringTraceBase*>(view->dataTrace());
        result << label({measured->traceType(), measured->ports()});
    }
    return result;
}

// The rule checked after additions, removals, undo and recall: a view's id equals its row, with no
// gap and no repeat.
void expectIdsAreRows(const TraceController& controller)
{
    for (int row = 0; row < controller.traces()->size(); ++row)
        EXPECT_EQ((*controller.traces())[row]->id(), row);
}

TEST_F(ViewsTest, ControllerAddsRemovesAndUndoes)
{
    auto m = measurementWith(4);
    auto controller = controllerOn(m.get());
    QSignalSpy added(controller.get(), &TraceController::traceAdded);
    controller->addAllTraces();
    ASSERT_EQ(controller->traces()->size(), 16);
    // Adding everything lets the active port run first, S11, S12, S13, where the prediction for
    // single traces on an empty controller goes S11, S21.
    EXPECT_EQ(rows(*controller).mid(0, 6), (QStringList{"S11", "S12", "S13", "S14", "S21", "S22"}));
    EXPECT_EQ(added.count(), 16);
    EXPECT_EQ(controller->activeTraceIndex(), 15) << "the last of a batch becomes active";
    expectIdsAreRows(*controller);
    // The displayed name counts from 1, so row 2 reads "Trace 3".
    EXPECT_EQ(controller->traces()->get(2, TraceCollection::DisplayingNameRole).toString(), "Trace 3");

    undo.undo();
    EXPECT_EQ(controller->traces()->size(), 0);
    EXPECT_EQ(controller->activeTrace(), nullptr);
    undo.redo();
    EXPECT_EQ(controller->traces()->size(), 16);
    EXPECT_EQ(added.count(), 16) << "undo and redo do not announce traces again";

    // Clamped ranges.
    controller->removeTraces(-3, 5);
    EXPECT_EQ(controller->traces()->size(), 14);
    EXPECT_EQ(rows(*controller).first(), "S13");
    // Rows 12 to 16 are asked for, but the last of the 14 is row 13, so two go.
    controller->removeTraces(12, 5);
    EXPECT_EQ(controller->traces()->size(), 12);
    // Row 12 is one past the end of the 12 traces. Nothing is removed and no undo step is left,
    // which is why the two undos below are enough to return to 16.
    controller->removeTraces(12, 1);
    EXPECT_EQ(controller->traces()->size(), 12);
    expectIdsAreRows(*controller);
    undo.undo();
    undo.undo();
    EXPECT_EQ(controller->traces()->size(), 16);
    expectIdsAreRows(*controller);

    // Rows 2 and 5 of 7: names renumber from the first removed row, undo restores the order.
    controller->removeAllTraces();
    // Here the test port runs first: the seven are S11, S21, S31, S41, S12, S22 and S32, all
    // different, so a wrong order after undo cannot go unnoticed.
    std::vector<TraceConfiguration> seven;
    for (int i = 0; i < 7; ++i)
        seven.push_back(config(constants::scatteringTrace(), i % 4, i / 4));
    controller->addTraces(seven);
    const QStringList before = rows(*controller);
    auto* third = (*controller->traces())[2];
    auto* sixth = (*controller->traces())[5];
    // Created after the seven traces are in place, so that it counts the renumbering caused by the
    // removals alone.
    QSignalSpy renamed(controller->traces(), &QAbstractItemModel::dataChanged);
    controller->activateAt(3);
    // Removing row 5 first leaves row 2 where it was. The second removal shifts the rows behind
    // it, so it reports rows 2 to 4 of the remaining five, and the active trace slides from row 3
    // to row 2.
    controller->removeTrace(sixth);
    controller->removeTrace(third);
    EXPECT_EQ(controller->traces()->size(), 5);
    ASSERT_EQ(renamed.count(), 2);
    EXPECT_EQ(renamed.at(1).at(0).toModelIndex().row(), 2);
    EXPECT_EQ(renamed.at(1).at(1).toModelIndex().row(), 4);
    EXPECT_EQ(controller->activeTraceIndex(), 2) << "the active trace stays active";
    expectIdsAreRows(*controller);
    undo.undo();
    undo.undo();
    EXPECT_EQ(rows(*controller), before);
    expectIdsAreRows(*controller);

    // A row past the end and a null view are both ignored. The cast picks the pointer overload,
    // since a bare nullptr would not name the view type.
    controller->removeTrace(99);
    controller->removeTrace(static_cast<TraceView*>(nullptr));
    EXPECT_EQ(controller->traces()->size(), 7);
}

// Many traces computing on a calculation thread kept busy go at once: their stages all come
// back to the traces' thread, an undo hands them to the calculation thread again and they
// compute there, and a controller going with its traces on that thread lets them go too.
TEST_F(ViewsTest, ControllerRemovesManyTracesComputingOnABusyThread)
{
    // Declared before the thread object and therefore destroyed after it, since the thread's
    // destructor still writes to this flag.
    std::atomic<bool> busy{true};
    struct Calculation : QThread
    {
        std::atomic<bool>* busy = nullptr;
        // Clearing the flag first keeps the running slice from posting another one; quit then ends
        // the event loop and wait blocks until the thread is done. A second call returns at once,
        // so the scope guard and the destructor may both call it.
        void stop()
        {
            *busy = false;
            quit();
            wait();
        }
        ~Calculation() override { stop(); }
    } calculation;
    calculation.busy = &busy;
    calculation.start();
    // Has no work of its own. A queued call runs on the thread its receiver lives on, so moving
    // this object decides where the slices run.
    QObject worker;
    worker.moveToThread(&calculation);
    // Storing each sum here gives the loop a visible result, so the work cannot be dropped as
    // having no effect.
    std::atomic<double> sink{0.0};
    // Slices of work that post the next one: the thread always has something running or queued.
    std::function<void()> slice = [&] {
        double sum = 0.0;
        for (int i = 1; i < 200000; ++i)
            sum += std::sqrt(static_cast<double>(i));
        sink = sum;
        // The next slice is queued rather than called, so control returns to the event loop
        // between slices and the calls of the traces' chains get their turn.
        if (busy)
            QMetaObject::invokeMethod(&worker, slice, Qt::QueuedConnection);
    };
    QMetaObject::invokeMethod(&worker, slice, Qt::QueuedConnection);
    // The thread stops before the slice, its worker and its sink go (they are destroyed before the
    // thread object, declared first).
    const auto stopFirst = qScopeGuard([&] { calculation.stop(); });

    // The measurement stays on the test's thread; the controller alone is given the busy thread
    // for its calculations.
    auto m = measurementWith(4);
    sweepFivePoints(*m);
    auto controller = std::make_unique<TraceController>(
        m.get(), QList<TraceType>{constants::scatteringTrace()}, &calculation, nullptr, &undo);
    std::vector<TraceConfiguration> many;
    // The index runs three times through the 16 port pairs: i = 0, 16 and 32 all give S11.
    for (int i = 0; i < 48; ++i)
        many.push_back(config(constants::scatteringTrace(), i % 4, (i / 4) % 4));
    controller->addTraces(many);
    ASSERT_EQ(controller->traces()->size(), 48);

    // A trace without stages, or one of another type, makes this false. An empty pipeline
    // therefore cannot pass as being on the right thread.
    const auto stagesOn = [&](QThread* thread) {
        for (TraceView* view : *controller->traces()) {
            const auto* trace = dynamic_cast<const TraceBase*>(view->dataTrace());
            if (!trace || trace->pipeline().size() == 0)
                return false;
            for (int i = 0; i < trace->pipeline().size(); ++i) {
                if (trace->pipeline().at(i)->thread() != thread)
                    return false;
            }
        }
        return true;
    };
    // Hands five values to each trace and does not wait for the result, so that the chains still
    // have work on the busy thread when the next step interrupts them.
    const auto computeAll = [&] {
        for (TraceView* view : *controller->traces())
            EXPECT_TRUE(view->dataTrace()->setInputData(QList<Complex>(5, Complex(0.5, 0.0))));
    };
    EXPECT_TRUE(stagesOn(&calculation));
    computeAll();

    // Every trace but the first, while their chains are still running on the busy thread.
    std::vector<TraceView*> removed;
    for (int i = 1; i < 48; ++i)
        removed.push_back((*controller->traces())[i]);
    // The stage pointers are collected before the removal, because the controller no longer lists
    // these views afterwards. The undo step keeps the removed views alive, so the pointers can
    // still be read.
    std::vector<const pipe::Element*> removedStages;
    for (TraceView* view : removed) {
        const auto& pipeline = dynamic_cast<const TraceBase*>(view->dataTrace())->pipeline();
        for (int i = 0; i < pipeline.size(); ++i)
            removedStages.push_back(pipeline.at(i).get());
    }
    controller->removeTraces(1, 47);
    ASSERT_EQ(controller->traces()->size(), 1);
    // Checked without waiting: the stages must already be back on this thread when removeTraces
    // returns.
    for (const pipe::Element* stage : removedStages)
        ASSERT_EQ(stage->thread(), QThread::currentThread()) << "a removed trace's stage is still away";
    EXPECT_TRUE(stagesOn(&calculation)) << "the trace left keeps computing where it did";

    undo.undo();
    ASSERT_EQ(controller->traces()->size(), 48);
    // The same view object returns to its old row; undo does not build a replacement.
    EXPECT_EQ((*controller->traces())[47], removed.back());
    EXPECT_TRUE(stagesOn(&calculation)) << "restored traces compute on the calculation thread again";
    for (TraceView* view : *controller->traces()) {
        const auto* trace = dynamic_cast<const TraceBase*>(view->dataTrace());
        ASSERT_NE(trace, nullptr);
        // The thread is changed by the time undo returns, but the chain restarts on the busy
        // thread, so its state has to be waited for.
        ASSERT_TRUE(test::waitFor([&] { return trace->pipeline().state() == pipe::State::Running; }))
            << "a restored trace's chain runs again";
    }
    computeAll();

    // All at once again, and then the controller with them, the thread still busy.
    controller->removeAllTraces();
    EXPECT_EQ(controller->traces()->size(), 0);
    undo.undo();
    computeAll();
    // The controller goes while the undo manager still holds its steps and the other thread is
    // still working. The steps are dropped afterwards, and the guard stops the thread last.
    controller.reset();
    undo.clear();
}

TEST_F(ViewsTest, ControllerPredictsColoursAndDivisions)
{
    auto m = measurementWith(2);
    auto controller = controllerOn(m.get());
    // Each call predicts from the traces already there. With two ports the four pairs are used up
    // after S22, so the fifth trace starts again at S11.
    for (int i = 0; i < 5; ++i)
        controller->addTrace();
    EXPECT_EQ(rows(*controller), (QStringList{"S11", "S21", "S12", "S22", "S11"}));
    QList<int> indices;
    for (TraceView* view : *controller->traces())
        indices << view->palette()->colorIndex();
    EXPECT_EQ(indices, (QList<int>{0, 1, 2, 3, 4}));
    // The removed trace can still return by undo, yet its colour index 1 counts as free at once.
    // The trace added next becomes the active one and takes that index ahead of 5.
    controller->removeTrace(1);
    controller->addTrace(config(constants::testReceiverTrace(), 0, 0));
    EXPECT_EQ(controller->activeTrace()->palette()->colorIndex(), 1) << "the freed colour is taken first";

    // Divisions are limited to 2 to 30, so 1 becomes 2 and 31 becomes 30. The limited number must
    // also reach the scales of the traces.
    controller->setScaleDivisions(1);
    EXPECT_EQ(controller->scaleDivisions(), 2);
    controller->setScaleDivisions(31);
    EXPECT_EQ(controller->scaleDivisions(), 30);
    EXPECT_EQ(controller->activeTrace()->scale()->divisions(), 30);

    auto noPorts = measurementWith(0);
    auto empty = controllerOn(noPorts.get());
    // Without ports there is no pair to measure, so neither call may add a trace, even though a
    // lone prediction for 0 ports still answers S11.
    empty->addAllTraces();
    empty->addTrace();
    EXPECT_EQ(empty->traces()->size(), 0);
}

TEST_F(ViewsTest, ControllerReplacesDataTraces)
{
    auto m = measurementWith(2);
    auto controller = controllerOn(m.get());
    controller->addTrace(config(constants::scatteringTrace(), 1, 0));
    TraceView* view = controller->activeTrace();
    view->requestSetFormat(F::Phase);
    view->palette()->setColorIndex(7);
    // Set up after the format and colour are chosen, so that it counts the replacements below and
    // nothing earlier.
    QSignalSpy replaced(view, &TraceView::dataTraceChanged);

    EXPECT_TRUE(
        controller->requestReplaceDataTrace(config(constants::scatteringTrace(), 0, 1), view).isFinished());
    // S21 became S12 by changing the ports of the existing data trace, so the view keeps the same
    // trace object.
    EXPECT_EQ(controller->portsForTrace(view), (ScanPorts{0, 1}));
    EXPECT_EQ(replaced.count(), 0) << "the same type only changes ports";

    // Another type needs a new trace object, so the signal comes once. The view has to pass on
    // what belongs to it and not to the trace: the ports, the phase format and colour index 7.
    controller->replaceDataTraceOfActiveTrace(constants::testReceiverTrace());
    EXPECT_EQ(replaced.count(), 1);
    EXPECT_EQ(view->dataTrace()->traceType(), constants::testReceiverTrace());
    EXPECT_EQ(controller->portsForTrace(view), (ScanPorts{0, 1}));
    EXPECT_EQ(view->format(), F::Phase);
    EXPECT_EQ(view->palette()->colorIndex(), 7);
    // The chart trace must follow the new output; if it stayed on the old one, the diagram would
    // draw from a trace the view no longer shows.
    EXPECT_EQ(view->chartTrace()->input(), view->output());
    // Without a view there are no ports to return and nothing to replace, so the optional is empty
    // and the future comes back cancelled.
    EXPECT_FALSE(controller->portsForTrace(nullptr));
    EXPECT_TRUE(controller->requestReplaceDataTrace(config(constants::scatteringTrace(), 0, 0), nullptr)
                    .isCanceled());
}

// Type, ports and conversion chosen for a trace are one step each, taken back by Undo in turn;
// a choice that changes nothing or a type the factory does not make leaves no step.
TEST_F(ViewsTest, ControllerMeasurementChangesAreUndone)
{
    auto m = measurementWith(2);
    auto controller = controllerOn(m.get());
    controller->addTrace(config(constants::scatteringTrace(), 0, 0));
    TraceView* view = controller->activeTrace();
    // The displayed name may arrive later than the change, so this waits until there is one. It
    // does not wait for a particular name, so the ports are awaited first in the checks below.
    const auto name = [&] {
        test::waitFor([&] { return view->dataTrace()->traceConfigurationDisplayingName().size() > 0; });
        return view->dataTrace()->traceConfigurationDisplayingName();
    };
    // Gives no value both for a trace that is not an S trace and for an S trace with its
    // conversion switched off.
    const auto conversion = [&]() -> std::optional<trace::SParameterConversionTypes> {
        auto* scattering = dynamic_cast<ScatteringTrace*>(view->dataTrace());
        if (!scattering || !scattering->isConversionEnabled())
            return std::nullopt;
        return scattering->conversionType();
    };
    // Drops the step that added the trace, so that canUndo turns false below once the three
    // changes of this test are taken back.
    undo.clear();

    controller->setMeasurementPorts(view, 0, 1);
    ASSERT_TRUE(test::waitFor([&] { return controller->portsForTrace(view) == ScanPorts{0, 1}; }));
    EXPECT_EQ(name(), "S12");
    controller->setMeasurementConversion(view, true, trace::SParameterConversionTypes::InverseParameter);
    EXPECT_EQ(conversion(), trace::SParameterConversionTypes::InverseParameter);
    controller->replaceDataTrace(constants::testReceiverTrace(), view);
    EXPECT_EQ(view->dataTrace()->traceType(), constants::testReceiverTrace());
    EXPECT_EQ(controller->portsForTrace(view), (ScanPorts{0, 1}));

    // Nothing to do: no step.
    controller->replaceDataTrace(constants::testReceiverTrace(), view);
    // Five calls that must leave the stack alone: the same type, an unknown type, the same ports,
    // no view, and a conversion on a trace that is no S trace. A stray step from one of them would
    // be what the next undo takes back, and the S trace would not return.
    controller->replaceDataTrace(TraceType("NoSuchKind"), view);
    controller->setMeasurementPorts(view, 0, 1);
    controller->setMeasurementPorts(nullptr, 1, 1);
    controller->setMeasurementConversion(view, true, trace::SParameterConversionTypes::InverseParameter);

    // The steps come back in reverse: first the type, then the conversion, then the ports. The S
    // trace returns with its conversion still set, because that was chosen before the type was
    // replaced.
    undo.undo();
    EXPECT_EQ(view->dataTrace()->traceType(), constants::scatteringTrace());
    EXPECT_EQ(conversion(), trace::SParameterConversionTypes::InverseParameter) << "the S-trace comes back whole";
    EXPECT_EQ(controller->portsForTrace(view), (ScanPorts{0, 1}));
    undo.undo();
    EXPECT_EQ(conversion(), std::nullopt);
    undo.undo();
    ASSERT_TRUE(test::waitFor([&] { return controller->portsForTrace(view) == ScanPorts{0, 0}; }));
    EXPECT_EQ(name(), "S11");
    EXPECT_FALSE(undo.canUndo());
    // The first step to be redone is the change of ports, so S12 is back while the conversion and
    // the receiver type still lie ahead.
    undo.redo();
    ASSERT_TRUE(test::waitFor([&] { return controller->portsForTrace(view) == ScanPorts{0, 1}; }));
}

TEST_F(ViewsTest, ControllerSaveAndRecall)
{
    auto m = measurementWith(2);
    auto controller = controllerOn(m.get());
    QTemporaryDir dir;
    QSettings settings(dir.filePath("s.ini"), QSettings::IniFormat);
    controller->save(settings, QDir(dir.path()));
    EXPECT_TRUE(settings.allKeys().isEmpty()) << "no traces, no keys";

    controller->addTraces(3);
    // Row 1 is made active because a batch leaves its last row, 2, active. Finding 1 after the
    // recall shows that it was read from the settings.
    controller->activateAt(1);
    (*controller->traces())[2]->requestSetFormat(F::Swr);
    controller->setScaleDivisions(12);
    controller->save(settings, QDir(dir.path()));
    // Each trace has a folder named after its row, counted from 0, so the third one is trace2.
    EXPECT_TRUE(QDir(dir.filePath("traces/trace2")).exists());

    auto other = controllerOn(m.get());
    // The receiving controller starts with one trace of its own; the recall has to announce its
    // removal once and then put the three saved ones in its place.
    other->addTrace();
    QSignalSpy leaving(other.get(), &TraceController::traceAboutToBeRemoved);
    other->recall(settings, QDir(dir.path()));
    EXPECT_EQ(leaving.count(), 1);
    EXPECT_EQ(rows(*other), rows(*controller));
    EXPECT_EQ(other->activeTraceIndex(), 1);
    EXPECT_EQ(other->scaleDivisions(), 12);
    EXPECT_EQ((*other->traces())[2]->format(), F::Swr);
    expectIdsAreRows(*other);
    // A single undo removes the three recalled traces and brings back the S11 that was there
    // before.
    undo.undo();
    EXPECT_EQ(rows(*other), QStringList{"S11"}) << "recall is one undo step";

    // Recalled numbers pass the same limit as set ones, so 50 divisions become 30.
    settings.setValue("scale_divisions", 50);
    other->recall(settings, QDir(dir.path()));
    EXPECT_EQ(other->scaleDivisions(), 30);
    settings.setValue("active_trace", 7);
    // Row 7 does not exist among the three recalled traces. The last of them, row 2, stays active,
    // as after adding a batch.
    other->recall(settings, QDir(dir.path()));
    EXPECT_EQ(other->activeTraceIndex(), 2) << "an active row outside the recalled traces is ignored";
}

} // namespace

namespace {

TEST_F(ViewsTest, ControllerAddsStaticCopiesAndRecallsThem)
{
    auto m = measurementWith(2);
    sweepFivePoints(*m);
    auto controller = controllerOn(m.get());
    controller->addTrace();
    ITrace* source = (*controller->traces())[0]->dataTrace();
    const QList<Complex> values{{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}};
    // No sweep measured the trace: a copy of it is refused until values are handed to it.
    ASSERT_FALSE((*controller->traces())[0]->showsData());
    controller->addStaticTrace(source);
    ASSERT_EQ(controller->traces()->size(), 1) << "no copy of placeholders";
    ASSERT_TRUE(source->setInputData(values));
    // Handing in values does not by itself make the trace count as measured. The view shows its
    // data, and may be copied, once this mark is set.
    qobject_cast<MeasuringTraceBase*>(source)->markDataGiven();
    ASSERT_TRUE(test::waitFor([&] { return source->dataStageOutput()->data() == values; }));
    ASSERT_TRUE(test::waitFor([&] { return (*controller->traces())[0]->showsData(); }));
    // stageByType returns a pointer to const, and setting the delay needs a writable stage.
    auto* delay =
        const_cast<TraceDataElectricalDelayStage*>(dynamic_cast<const TraceDataElectricalDelayStage*>(
            source->stageByType(constants::electricalDelay())));
    // Gives the source a setting besides its data, so the checks below show that the copy and its
    // recall carry the stage settings along with the values.
    delay->requestSetElectricalDelay(1e-9);

    controller->addStaticTrace(nullptr);
    ASSERT_EQ(controller->traces()->size(), 1) << "no source, no copy";
    controller->addStaticTrace(source);
    ASSERT_EQ(controller->traces()->size(), 2);
    // Reads the delay from a view's own chain. The stage must exist in a static trace as well,
    // since the result of the cast is used directly.
    const auto staticDelay = [](const TraceView& view) {
        return dynamic_cast<const TraceDataElectricalDelayStage*>(
                   view.dataTrace()->stageByType(constants::electricalDelay()))
            ->electricalDelay();
    };
    TraceView* copy = (*controller->traces())[1];
    EXPECT_EQ(copy->dataTrace()->traceType(), constants::staticTrace());
    // The copy is compared at the output of its data stage, so the values must equal the raw input
    // and not the formatted ones.
    ASSERT_TRUE(test::waitFor([&] { return copy->dataTrace()->dataStageOutput()->data() == values; }));
    EXPECT_DOUBLE_EQ(staticDelay(*copy), 1e-9);
    undo.undo();
    EXPECT_EQ(controller->traces()->size(), 1) << "adding the copy is one undo step";
    undo.redo();
    ASSERT_EQ(controller->traces()->size(), 2);

    QTemporaryDir dir;
    QSettings settings(dir.filePath("s.ini"), QSettings::IniFormat);
    controller->save(settings, QDir(dir.path()));
    // The static copy is row 1, and its values go into a file of their own inside that row's
    // folder, since no sweep can bring them back.
    EXPECT_TRUE(QFile::exists(dir.filePath("traces/trace1/trace1")));
    auto other = controllerOn(m.get());
    other->recall(settings, QDir(dir.path()));
    ASSERT_EQ(other->traces()->size(), 2);
    TraceView* recalled = (*other->traces())[1];
    EXPECT_EQ(recalled->dataTrace()->traceType(), constants::staticTrace());
    // The values are compared exactly, so the file must store them without rounding.
    ASSERT_TRUE(test::waitFor([&] { return recalled->dataTrace()->dataStageOutput()->data() == values; }));
    EXPECT_DOUBLE_EQ(staticDelay(*recalled), 1e-9);
}

TEST(TraceStatusLabels, FromStatusBitsAndCorrectorTypes)
{
    // No bits give the plain label and bit 2 adds a question mark. With bits 2 and 8 both set, the
    // exclamation mark wins.
    EXPECT_EQ(powerCorrectionLabel(0), "PC");
    EXPECT_EQ(powerCorrectionLabel(2), "PC?");
    EXPECT_EQ(powerCorrectionLabel(2 | 8), "PC!");
    // For the receiver label bit 1 alone hides the label, bit 4 adds the exclamation mark, and no
    // bits give the plain text.
    EXPECT_EQ(receiverCorrectionLabel(1), "");
    EXPECT_EQ(receiverCorrectionLabel(4), "RC!");
    EXPECT_EQ(receiverCorrectionLabel(0), "RC");
    // For types 1 and 2 the second argument becomes the digit, as in F2 and F4. Type 7 has a fixed
    // label, and type 8 gives an empty one.
    EXPECT_EQ(termCorrectorLabel(2, 4), "F4");
    EXPECT_EQ(termCorrectorLabel(1, 2), "F2");
    EXPECT_EQ(termCorrectorLabel(7, 1), "ROS");
    EXPECT_EQ(termCorrectorLabel(8, 1), "");
}

TEST_F(ViewsTest, StatusWatcherFlagsPortExtension)
{
    auto m = measurementWith(2);
    auto controller = controllerOn(m.get());
    controller->addTrace(config(constants::scatteringTrace(), 1, 0));
    controller->addTrace(config(constants::powerTrace(), 0, 0));
    TraceView* scattering = (*controller->traces())[0];
    TraceView* power = (*controller->traces())[1];
    using Flag = TraceView::FunctionFlag;
    // The stage belongs to the measurement, so both traces share it, and any difference between
    // their flags comes from the kind of trace.
    PortExtensionStage* extension = m->portExtensionStage();
    ASSERT_NE(extension, nullptr);

    // Waits for a setting to be applied. The flags may follow later than the future, so each check
    // below either handles pending events first or waits for the flag.
    const auto settle = [&](QFuture<void> future) {
        ASSERT_TRUE(test::waitFor([&] { return future.isFinished(); }));
    };
    settle(extension->requestSetEnabled(true));
    // An absent flag cannot be waited for. Handling the pending events first gives a wrongly set
    // flag the chance to show before the check.
    QCoreApplication::processEvents();
    EXPECT_FALSE(scattering->functionFlags().testFlag(Flag::PortExtensionApplied))
        << "all delays and losses 0";

    // Port 0 gets a second loss of 0.5 while it is in mode 1, which does not use it. The extension
    // is enabled and a loss is stored, yet nothing is applied.
    settle(extension->requestSetLossCompensationMode(0, 1));
    settle(extension->requestSetLoss2(0, 0.5));
    QCoreApplication::processEvents();
    EXPECT_FALSE(scattering->functionFlags().testFlag(Flag::PortExtensionApplied))
        << "loss 2 counts in mode 2 only";
    // The stored 0.5 is left as it is; changing the mode alone brings it into use and has to raise
    // the flag.
    settle(extension->requestSetLossCompensationMode(0, 2));
    EXPECT_TRUE(
        test::waitFor([&] { return scattering->functionFlags().testFlag(Flag::PortExtensionApplied); }));
    // Checked after the S trace has its flag, when the change is known to have reached the
    // watcher.
    EXPECT_FALSE(power->functionFlags().testFlag(Flag::PortExtensionApplied)) << "never on a power trace";

    settle(extension->requestSetEnabled(false));
    EXPECT_TRUE(
        test::waitFor([&] { return !scattering->functionFlags().testFlag(Flag::PortExtensionApplied); }));
}

} // namespace

namespace {

TEST_F(ViewsTest, AddTracesSelectorAddsTheSelectedPairs)
{
    auto m = measurementWith(4);
    auto controller = controllerOn(m.get());
    AddTracesSelector selector;
    QSignalSpy ports(&selector, &AddTracesSelector::portsCountChanged);
    selector.setPortsCount(4);
    EXPECT_EQ(ports.count(), 1);
    // Entries 0 and 2 are ports 1 and 3. Each is combined with each as test and active port, which
    // gives S11, S13, S31 and S33.
    selector.selectedPortsModel()->select(0, true);
    selector.selectedPortsModel()->select(2, true);
    selector.addTracesTo(controller.get());
    EXPECT_EQ(rows(*controller), (QStringList{"S11", "S13", "S31", "S33"}));
    EXPECT_EQ(undo.undoText(), "Add traces by types");

    controller->removeAllTraces();
    // With reflections alone, the pairs whose two ports are equal remain, so the same selection
    // now gives two traces.
    selector.setReflectionOnly(true);
    selector.addTracesTo(controller.get());
    EXPECT_EQ(rows(*controller), (QStringList{"S11", "S33"}));
    // No check follows; a null controller just has to be accepted without a crash.
    selector.addTracesTo(nullptr);
}

} // namespace
} // namespace traceviews_test
