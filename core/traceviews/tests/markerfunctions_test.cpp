// Marker functions on the real sweep descriptions and on a trace view of a simulated analyzer.
#include "markers_support.h"
#include "stimulus_fixture.h"
#include "traceview_support.h"

#include <dud/core/ratio/ratiomeasurement.h>
#include <dud/core/markers/markercollection.h>
#include <dud/core/traceviews/markerfunctionsadapter.h>
#include <dud/core/markers/markersearchrangelines.h>
#include <dud/core/markers/markerview.h>
#include <dud/core/stages/measurementformats.h>
#include <dud/core/stages/phasestages.h>
#include <dud/core/stages/traceimpedances.h>
#include <dud/core/stimulus/continuouswavestimulus.h>
#include <dud/core/stimulus/linearstimulus.h>
#include <dud/core/stimulus/powerstimulus.h>
#include <dud/core/traces/colorprovider.h>
#include <dud/core/traceviews/tracecollection.h>
#include <dud/core/traces/traceconstants.h>
#include <dud/core/traceviews/tracecontroller.h>
#include <dud/core/traces/tracefactory.h>
#include <dud/core/traces/tracescale.h>
#include <dud/core/traceviews/traceview.h>
#include <dud/devices/devicemanager.h>
#include <dud/devices/vnabase.h>
#include <dud/objkit/undomanager.h>
#include <netcalc/network/ifrequencypoints.h>

#include <QDir>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace dud;
using namespace dud::core;

namespace {

// Tests the functions that set the sweep from a marker, using three real stimuli built on the same
// constraints, queue and undo manager. Pointing current at another stimulus, or at null, changes
// what the adapter works on.
class MarkerFunctionsTest : public core::test::QueueFixture
{
protected:
    MarkerFunctionsTest()
    {
        devices::DeviceConstraints constraints = core::test::makeConstraints();
        // The upper end of 6 GHz is what limits the span in the case with a center of 5.5 GHz.
        constraints.setFrequencyRange({1e8, 6e9});
        linear = std::make_unique<LinearStimulus>(constraints, queue, &undo);
        power = std::make_unique<PowerStimulus>(constraints, queue, &undo);
        cw = std::make_unique<ContinuousWaveStimulus>(constraints, queue, &undo);
        current = linear.get();
        // The present band is read and only its ends are changed, so its other fields keep their
        // values.
        StimulusBand band = linear->frequencyBand();
        band.start = 1e9;
        band.stop = 3e9;
        // Requests are answered later through a future, so the band is read only after the wait.
        wait(linear->requestSetFrequencyBand(band));
    }

    // A marker at x on a trace from 1 to 6 GHz.
    MarkerView* markerAt(double x)
    {
        markers.addMarker();
        // The absolute position is set, so the marker lands at x even when a reference marker
        // makes its reading relative.
        markers.back()->setAbsoluteAbscissaValue(x);
        return markers.back();
    }
    std::pair<double, double> band() const
    {
        const StimulusBand b = linear->frequencyBand();
        return {b.start, b.stop};
    }

    objkit::UndoManager undo;
    std::unique_ptr<LinearStimulus> linear;
    std::unique_ptr<PowerStimulus> power;
    std::unique_ptr<ContinuousWaveStimulus> cw;
    IStimulus* current = nullptr;
    // The adapter gets a function and not a fixed stimulus, which lets a test swap the sweep by
    // assigning current.
    MarkerFunctionsAdapter functions{[this] { return current; }};
    // Eleven points from 1 GHz in steps of 0.5 GHz end at 1 + 10 × 0.5 = 6 GHz.
    dud::test::TestOutput output{dud::test::range(11, 1e9, 0.5e9)};
    // Declared after the output it points to, so it is destroyed before it.
    MarkerCollection markers{&output};
};

TEST_F(MarkerFunctionsTest, StartStopAndCenterFromAMarker)
{
    struct Case
    {
        double marker;
        QFuture<void> (MarkerFunctionsAdapter::*function)(MarkerView*);
        std::pair<double, double> band;
    };
    // From a band of 1 to 3 GHz, a center of 1.5 keeps the span of 2 and gives 0.5 to 2.5. A
    // center of 5.5 has only 0.5 left up to the limit of 6, so the span shrinks to 1, giving 5 to
    // 6. A start of 5.5 lies above the stop of 3, so the stop moves along and the span becomes
    // zero.
    const Case cases[] = {
        {1.5e9, &MarkerFunctionsAdapter::requestSetStartFromMarker, {1.5e9, 3e9}},
        {1.5e9, &MarkerFunctionsAdapter::requestSetStopFromMarker, {1e9, 1.5e9}},
        {1.5e9, &MarkerFunctionsAdapter::requestSetCenterFromMarker, {0.5e9, 2.5e9}},
        {5.5e9, &MarkerFunctionsAdapter::requestSetCenterFromMarker, {5e9, 6e9}},
        {5.5e9, &MarkerFunctionsAdapter::requestSetStartFromMarker, {5.5e9, 5.5e9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.marker);
        // Each case starts from 1 to 3 GHz again, since the one before has changed the band.
        StimulusBand reset = linear->frequencyBand();
        reset.start = 1e9;
        reset.stop = 3e9;
        wait(linear->requestSetFrequencyBand(reset));
        wait((functions.*c.function)(markerAt(c.marker)));
        EXPECT_EQ(band(), c.band);
    }
}

TEST_F(MarkerFunctionsTest, RelativeMarkerUsesItsAbsolutePlace)
{
    MarkerView* reference = markerAt(1e9);
    MarkerView* marker = markerAt(1.5e9);
    markers.setReferenceMarker(reference);
    // Relative to the reference the marker reads 1.5 - 1 = 0.5 GHz. That is itself an allowed
    // frequency, so using the reading by mistake would show as a start of 0.5 GHz and not as an
    // error.
    ASSERT_DOUBLE_EQ(marker->abscissaValue(), 0.5e9);
    wait(functions.requestSetStartFromMarker(marker));
    EXPECT_EQ(band(), std::pair(1.5e9, 3e9));
    functions.setRefMarkerPosFromMarker(marker, reference);
    EXPECT_DOUBLE_EQ(reference->absoluteAbscissaValue(), 1.5e9);
}

TEST_F(MarkerFunctionsTest, OnlyFrequencyAndPowerSweepsChangeTheirBand)
{
    EXPECT_TRUE(functions.canSetStartStopCenter());
    QSignalSpy context(&functions, &MarkerFunctionsAdapter::contextChanged);
    current = cw.get();
    // Assigning current tells the adapter nothing, so the signal is emitted by hand.
    emit functions.contextChanged();
    EXPECT_FALSE(functions.canSetStartStopCenter());
    // A sweep without a band to change gives a future that is already finished, so callers can
    // wait on it without checking first.
    const QFuture<void> unchanged = functions.setStart(2e9);
    EXPECT_TRUE(unchanged.isFinished());
    EXPECT_EQ(band(), std::pair(1e9, 3e9));
    // Having no stimulus at all is allowed and behaves the same way.
    current = nullptr;
    EXPECT_FALSE(functions.canSetStartStopCenter());
    EXPECT_TRUE(functions.setCenter(2e9).isFinished());

    // A power sweep keeps its other end: a new start leaves the stop.
    current = power.get();
    EXPECT_TRUE(functions.canSetStartStopCenter());
    wait(power->controller()->requestSetPowerRange({-30.0, 0.0}));
    wait(functions.setStart(-20.0));
    EXPECT_EQ(power->controller()->powerRange().min, -20.0);
    EXPECT_EQ(power->controller()->powerRange().max, 0.0);
    wait(functions.setCenter(5.0)); // span 20 shrunk to fit the 10 dBm limit
    // The range was -20 to 0, a half span of 10. Around 5 only 5 dB are free up to the limit, so
    // both sides are cut to 5.
    EXPECT_EQ(power->controller()->powerRange().min, 0.0);
    EXPECT_EQ(power->controller()->powerRange().max, 10.0);
}

// Trace functions, on a trace view of a simulated two-port analyzer.
class TraceFunctionsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        registerMeasurementFormats();
        registerTraceCreators();
    }

    // A failed ASSERT leaves only this helper and not the calling test, so the test's own checks
    // still run after a timeout.
    template <class T> static void waitFor(QFuture<T> future)
    {
        ASSERT_TRUE(dud::test::waitFor([&] { return future.isFinished(); }));
    }

    // Five points from 1 to 2 GHz, 0.25 GHz apart. The members below refer into this object and
    // must be declared after it.
    dud::test::SimulatedTraceView simulated{5, 1e9, 2e9};
    TraceView* view = simulated.view.get();
    ColorProvider& colors = simulated.colors;
    // There is no stimulus here, because these functions work on the marker and the view passed to
    // them.
    MarkerFunctionsAdapter functions{[] { return nullptr; }};
};

// The view hands its markers the format of its display format and follows the impedances.
TEST_F(TraceFunctionsTest, ViewKeepsItsMarkersFormatCurrent)
{
    MarkerCollection* markers = view->markers();
    markers->addMarker();
    MarkerView* marker = markers->activeMarker();
    ASSERT_TRUE(view->dataTrace()->setOutputData(QList<std::complex<double>>(5, {-3.0, 0.0})));
    // The markers are brought up to date through the event loop, so the events must run before the
    // response is read.
    dud::test::processEvents();
    ASSERT_EQ(marker->response().size(), 1);
    EXPECT_EQ(marker->response()[0].value(), -3.0);

    // The impedance read-outs need the channel's frequency points.
    waitFor(view->requestSetFormat(trace::TraceFormat::SmithRjX));
    // The format cannot be made without frequency points, so the markers have none until
    // setFrequencies is called.
    EXPECT_EQ(markers->markerFormat(), nullptr);
    struct Points : vna::IFrequencyPoints
    {
        int size() const override { return 5; }
        // Gives the same five frequencies as the trace, 1 to 2 GHz.
        double at(int i) const override { return 1e9 + i * 0.25e9; }
    } points;
    view->setFrequencies(&points);
    ASSERT_NE(dynamic_cast<const RjxMarkerFormat*>(markers->markerFormat()), nullptr);
    ASSERT_TRUE(view->dataTrace()->setOutputData(QList<std::complex<double>>(5, {0.0, 0.0})));
    dud::test::processEvents();
    ASSERT_EQ(marker->response().size(), 3);
    // A reflection of 0 means a perfect match, so the impedance equals the active one: 50 × (1 +
    // 0) / (1 - 0) = 50. With 75 set below, the same data reads 75.
    EXPECT_DOUBLE_EQ(marker->response()[0].value(), 50.0);
    view->dataTrace()->impedances()->setActiveImpedance({75.0, 0.0});
    EXPECT_DOUBLE_EQ(marker->response()[0].value(), 75.0);
    // The points live on this test's stack while the view belongs to the fixture and outlives
    // them, so the pointer is cleared before they go.
    view->setFrequencies(nullptr);
}

// A trace view saves its markers with itself and a new view recalls them.
TEST_F(TraceFunctionsTest, ViewSavesAndRecallsItsMarkers)
{
    MarkerCollection* markers = view->markers();
    markers->addMarkers(2);
    (*markers)[0]->setAbsoluteAbscissaValue(1.25e9);
    // With a reference set, the first marker reads relative to it; the recalled position is
    // therefore compared by its absolute value.
    markers->setReferenceMarker((*markers)[1]);
    markers->activateAt(0);
    QTemporaryDir dir;
    QSettings settings(dir.filePath("state.ini"), QSettings::IniFormat);
    settings.beginGroup("trace");
    view->save(settings, QDir(dir.path()));
    settings.endGroup();

    TraceView recalled(TraceFactory::create(simulated.measurement.get(),
                                            {constants::scatteringTrace(), vna::ScanPorts{1, 0}}, nullptr),
                       &colors, simulated.measurement.get(), QThread::currentThread(), nullptr, nullptr,
                       &simulated.undo);
    recalled.markers()->addMarker(); // replaced by the recalled ones
    // Recall must open the same group as the save, since the view's keys are relative to it.
    settings.beginGroup("trace");
    recalled.recall(settings, QDir(dir.path()));
    settings.endGroup();
    MarkerCollection* restored = recalled.markers();
    ASSERT_EQ(restored->size(), 2);
    EXPECT_DOUBLE_EQ((*restored)[0]->absoluteAbscissaValue(), 1.25e9);
    EXPECT_EQ(restored->referenceMarker(), (*restored)[1]);
    EXPECT_EQ(restored->activeMarkerIndex(), 0);
}

// The channel's traces share their search range while the trace controller couples them.
TEST_F(TraceFunctionsTest, CoupledSearchRangesFollowEachOther)
{
    // This controller has traces of its own, so the coupling is tested between them and not with
    // the fixture's view.
    TraceController traces(simulated.measurement.get(), QList<TraceType>{constants::scatteringTrace()},
                           QThread::currentThread(), nullptr, &simulated.undo);
    traces.addTraces(2);
    ASSERT_EQ(traces.traces()->size(), 2);
    MarkerSearchRangeLines* first = (*traces.traces())[0]->markers()->searchRangeLines();
    MarkerSearchRangeLines* second = (*traces.traces())[1]->markers()->searchRangeLines();
    // The second trace must be active before coupling. Otherwise the range of another trace would
    // be the source and overwrite the values set here.
    traces.activateAt(1);
    second->setIsEnabled(true);
    second->rangeLine()->setStart(1.25e9);
    traces.setIsMarkerSearchRangeCoupled(true); // the active trace's range is the source
    EXPECT_TRUE(first->isEnabled());
    EXPECT_DOUBLE_EQ(first->rangeLine()->start(), 1.25e9);

    // Once coupled, there is no fixed source: a change on either trace reaches the other.
    first->rangeLine()->setStop(1.75e9);
    EXPECT_DOUBLE_EQ(second->rangeLine()->stop(), 1.75e9);
    first->setIsEnabled(false);
    EXPECT_FALSE(second->isEnabled());
    traces.addTrace(); // a new trace joins the coupled range
    EXPECT_DOUBLE_EQ((*traces.traces())[2]->markers()->searchRangeLines()->rangeLine()->stop(), 1.75e9);

    traces.setIsMarkerSearchRangeCoupled(false);
    // Uncoupling resets nothing: the second trace keeps the last shared start of 1.25 GHz while
    // the first moves on to 1.5.
    first->rangeLine()->setStart(1.5e9);
    EXPECT_DOUBLE_EQ(second->rangeLine()->start(), 1.25e9);
}

TEST_F(TraceFunctionsTest, ReferenceLevelFromTheMarkerValue)
{
    MarkerCollection* markers = view->markers();
    markers->addMarker();
    QList<std::complex<double>> values(5, {-20.5, 0.0});
    ASSERT_TRUE(view->dataTrace()->setOutputData(values));
    MarkerView* marker = markers->activeMarker();
    // Makes sure the marker has taken the new data, so the reference level below is compared with
    // a real reading.
    ASSERT_DOUBLE_EQ(marker->value().real(), -20.5);
    // Without a view there is no scale to change, and the call reports false.
    EXPECT_FALSE(functions.setYReferenceLevelFromMarker(marker, nullptr));
    EXPECT_TRUE(functions.setYReferenceLevelFromMarker(marker, view));
    EXPECT_DOUBLE_EQ(view->scale()->reference(), -20.5);
}

TEST_F(TraceFunctionsTest, ElectricalDelayFromTheGroupDelayAtTheMarker)
{
    // A line of 2 ns measured into the storage the trace follows: its phase falls linearly.
    constexpr double delay = 2e-9;
    QList<std::complex<double>> line;
    std::vector<double> frequencies;
    for (int i = 0; i < 5; ++i) {
        frequencies.push_back(1e9 + i * 0.25e9);
        // The phase turns by frequency times delay: 2 turns at 1 GHz and 4 turns at 2 GHz. The
        // delay follows from this constant slope, so it does not matter at which point the marker
        // stands.
        line.append(std::polar(0.5, -2.0 * std::numbers::pi * frequencies.back() * delay));
    }
    dud::test::FakeStorage storage;
    const MeasureParameter s21(constants::scattering(), vna::ScanPorts{1, 0});
    storage.axis = dud::test::sweepAbscissa(frequencies);
    storage.offered.insert(s21);
    storage.setValues(s21, line);
    // The view leaves its former storage first, so that it follows only the one built here.
    view->unsubscribe();
    view->subscribe(&storage, &colors);
    // Swept: the marker's value is a measured one.
    storage.publish(s21, utils::Segment(0, 5)).waitForFinished();
    // The end of publishing does not mean the view has taken the data. The wait covers both the
    // five points and the view showing them as data.
    ASSERT_TRUE(dud::test::waitFor([&] { return view->output()->data().size() == 5 && view->showsData(); }));
    view->markers()->addMarker();
    ASSERT_EQ(view->format(), trace::TraceFormat::LogMag);

    waitFor(functions.requestSetElectricalDelayFromMarker(view->markers()->activeMarker(), view));
    // The group delay is not what LogMag shows, so the function has to get it without leaving the
    // view in another format.
    EXPECT_EQ(view->format(), trace::TraceFormat::LogMag);
    const auto* stage = dynamic_cast<const TraceDataElectricalDelayStage*>(
        view->dataTrace()->stageByType(constants::electricalDelay()));
    // The lookup or the cast gives null when the trace has no such stage, so this is checked
    // before the stage is read.
    ASSERT_NE(stage, nullptr);
    // The phase falls with frequency: the group delay reads as -2 ns in the trace's convention.
    EXPECT_NEAR(std::abs(stage->electricalDelay()), delay, 1e-12);
    // A null marker and view are accepted and give a finished future, so nothing is left to wait
    // for.
    EXPECT_TRUE(functions.requestSetElectricalDelayFromMarker(nullptr, nullptr).isFinished());
    view->unsubscribe(); // the storage goes first
}

} // namespace
