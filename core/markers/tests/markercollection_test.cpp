/*
 * Checks how markers on a trace behave alone, inside a collection and coupled across traces. The
 * tests share a helper that ties an output of known values to a collection and a read-out format.
 * They move, add, remove or reference markers through the collection or the single views, then
 * compare positions, names and read-outs. Some effects are looked at straight after the call and
 * others only after the event loop has run, so the calls that process events are part of what is
 * tested. Settings are recalled into a fresh collection, and coupled collections are checked for
 * copying without an echo.
 */
#include "late_translator.h"
#include "markers_support.h"

#include <dud/core/collections/statictables.h>
#include <dud/core/markers/markercollection.h>
#include <dud/core/markers/markercoupler.h>
#include <dud/core/markers/markersearchcontroller.h>
#include <dud/core/markers/markersearchrangelines.h>
#include <dud/core/markers/markerview.h>

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace dud;
using core::MarkerCollection;
using core::MarkerView;

namespace {

// A trace of five points 1..5 GHz with values 10..50, and its markers.
struct TraceMarkers
{
    // The values are sized from the abscissa, so other points than the default ones work too.
    // Value i is 10 * (i + 1), which on the default points makes a read-out ten times the position
    // in GHz: a marker at 1.2 GHz reads 12.
    explicit TraceMarkers(std::vector<double> points = test::range(5, 1e9, 1e9),
                          units::UnitType unit = units::UnitType::Hertz)
        : output(std::move(points), unit)
    {
        std::vector<double> values;
        for (int i = 0; i < output.abscissa()->size(); ++i)
            values.push_back(10.0 * (i + 1));
        output.setReal(values);
        markers.setMarkerFormat(&format);
    }

    // Goes through the model's data() with a role, the way a view gets the names, so the tests
    // cover what a view would show.
    QString name(int row, int role) const { return markers.data(markers.index(row), role).toString(); }
    QStringList shortNames() const
    {
        QStringList names;
        for (int row = 0; row < markers.size(); ++row)
            names << name(row, MarkerCollection::ShortDisplayingNameRole);
        return names;
    }
    MarkerView* at(int row) const { return markers[row]; }

    // The order of these members matters: the collection and the format take the output's address
    // in their initialisers, so the output has to be built before them and outlive them.
    test::TestOutput output;
    MarkerCollection markers{&output};
    core::RealMarkerFormat format{&output};
};

// Marker view

TEST(MarkerView, StartsInTheMiddleAndSnapsWhenDiscrete)
{
    // The points are uneven on purpose. The middle of the span, (1 + 3) / 2 = 2 MHz, lies on no
    // point, so the start position and the snapped one differ: 2.5 MHz is 0.5 MHz away and 1 MHz
    // is a full 1 MHz away.
    TraceMarkers trace({1e6, 2.5e6, 3e6});
    trace.markers.addMarker();
    EXPECT_DOUBLE_EQ(trace.at(0)->absoluteAbscissaValue(), 2e6);
    trace.markers.setDiscrete(true);
    EXPECT_DOUBLE_EQ(trace.at(0)->absoluteAbscissaValue(), 2.5e6);
}

TEST(MarkerView, RelativeAbscissaFollowsTheReference)
{
    TraceMarkers trace;
    trace.markers.addMarkers(2);
    MarkerView* reference = trace.at(0);
    MarkerView* marker = trace.at(1);
    reference->setAbsoluteAbscissaValue(1e9);
    marker->setAbsoluteAbscissaValue(1.5e9);
    marker->setReferenceMarker(marker, false);
    EXPECT_EQ(marker->referenceMarker(), nullptr); // never its own reference
    // Setting the reference through the collection makes the other marker relative to it. Its
    // position stays where it was and only its abscissa value changes: 1.5 GHz - 1 GHz = 0.5 GHz.
    trace.markers.setReferenceMarker(reference);
    EXPECT_DOUBLE_EQ(marker->abscissaValue(), 0.5e9);
    // A relative marker takes a distance from its reference here, so 0.2 GHz puts it at 1 + 0.2 =
    // 1.2 GHz.
    marker->setAbscissaValue(0.2e9);
    EXPECT_DOUBLE_EQ(marker->absoluteAbscissaValue(), 1.2e9);
    QSignalSpy relative(marker, &MarkerView::abscissaValueChanged);
    // Moving the reference leaves the marker at 1.2 GHz but changes its distance to -0.8 GHz,
    // which has to be told once although the marker itself did not move.
    reference->setAbsoluteAbscissaValue(2e9);
    EXPECT_EQ(relative.count(), 1);
    // The read-out is relative too: 12 - 20.
    ASSERT_EQ(marker->response().size(), 1);
    EXPECT_DOUBLE_EQ(marker->response()[0].value(), -8.0);
}

TEST(MarkerView, DestroyedReferenceMakesTheMarkerAbsolute)
{
    TraceMarkers trace;
    // The two views are made without a collection, so the reference can be destroyed on its own.
    // Nothing but the marker itself can then drop the pointer.
    core::MarkerSearchRangeLines lines(&trace.output);
    MarkerView marker(&trace.output, &lines);
    auto reference = std::make_unique<MarkerView>(&trace.output, &lines);
    reference->setAbsoluteAbscissaValue(1e9);
    marker.setReferenceMarker(reference.get(), false);
    // The marker still stands in the middle of 1 to 5 GHz, at 3 GHz, so its distance to the
    // reference is 3 - 1 = 2 GHz. Once the reference is gone the same position reads as 3 GHz.
    EXPECT_DOUBLE_EQ(marker.abscissaValue(), 2e9);
    reference.reset();
    EXPECT_EQ(marker.referenceMarker(), nullptr);
    EXPECT_DOUBLE_EQ(marker.abscissaValue(), 3e9);
}

TEST(MarkerView, ReadOutFollowsTheFormat)
{
    TraceMarkers trace;
    trace.markers.addMarker();
    MarkerView* marker = trace.at(0);
    // The read-out is brought up to date by the event loop, so it is looked at only after events
    // are processed. The new marker stands at 3 GHz, where the trace holds 30.
    test::processEvents();
    ASSERT_EQ(marker->response().size(), 1);
    EXPECT_DOUBLE_EQ(marker->response()[0].value(), 30.0);
    // Without a format there is nothing to read out, so the response becomes empty rather than
    // keeping the last number.
    trace.markers.setMarkerFormat(nullptr);
    test::processEvents();
    EXPECT_TRUE(marker->response().isEmpty());
    core::RealImagMarkerFormat reIm(&trace.output);
    trace.markers.setMarkerFormat(&reIm);
    EXPECT_TRUE(marker->response().isEmpty()); // only once the event loop ran
    test::processEvents();
    EXPECT_EQ(marker->response().size(), 2);
}

// While a first sweep measures the trace, a marker on one of the leading points measured (both
// points it lies between, when it lies between two) shows its value, one beyond it no value until it
// is moved there or the sweep reaches it; a relative marker also needs its reference's value. The
// searches wait for the whole trace; once it shows data every marker shows its value.
TEST(MarkerView, ShowsItsValueOnceItsPointIsMeasured)
{
    TraceMarkers trace;
    trace.markers.addMarkers(3);
    MarkerView* early = trace.at(0);
    MarkerView* late = trace.at(1);
    MarkerView* relative = trace.at(2);
    early->setAbsoluteAbscissaValue(2e9);    // point 1
    late->setAbsoluteAbscissaValue(4.5e9);   // between points 3 and 4
    relative->setAbsoluteAbscissaValue(1e9); // point 0
    test::processEvents();
    // The check for an empty response is needed because all_of is true for an empty list, and a
    // marker without a read-out would pass as one that holds numbers.
    const auto holdsNumbers = [](const MarkerView* marker) {
        return !marker->response().isEmpty() &&
               std::all_of(marker->response().begin(), marker->response().end(),
                           [](const units::Unit& unit) { return std::isfinite(unit.value()); });
    };
    // Made after the markers are placed and the events processed, so the count below covers only
    // changes caused by the steps.
    QSignalSpy lateShown(late, &MarkerView::valueShownChanged);

    // One action and what must hold after it. The steps run in order on the same markers, so each
    // starts from the state the one before left behind and they can't be reordered alone.
    struct Step
    {
        const char* what;
        std::function<void()> act;
        // The flag for the relative marker is compared with its read-out only. The last flag is
        // the same for the three markers, because the searches look at the whole trace and not at
        // one marker's place.
        bool early, late, relative, searched;
    };
    // The second argument of setValuesShown counts the leading points measured, so 4 stands for
    // points 0 to 3. The late marker at 4.5 GHz lies between points 3 and 4 and needs a count of
    // 5. With the first argument true the count no longer matters, as the step with true and 0
    // shows.
    const std::vector<Step> steps{
        {"nothing measured", [&] { trace.markers.setValuesShown(false, 0); }, false, false, false, false},
        {"points 0 to 3", [&] { trace.markers.setValuesShown(false, 4); }, true, false, true, false},
        {"relative to the late marker", [&] { relative->setReferenceMarker(late, false); }, true, false,
         false, false},
        {"the late marker moved onto point 2", [&] { late->setAbsoluteAbscissaValue(3e9); }, true, true, true,
         false},
        {"and back between 3 and 4", [&] { late->setAbsoluteAbscissaValue(4.5e9); }, true, false, false,
         false},
        {"points 0 to 4", [&] { trace.markers.setValuesShown(false, 5); }, true, true, true, false},
        {"the whole trace", [&] { trace.markers.setValuesShown(true, 0); }, true, true, true, true},
        {"new sweep points", [&] { trace.markers.setValuesShown(false, 0); }, false, false, false, false}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        test::processEvents();
        EXPECT_EQ(early->isValueShown(), step.early);
        EXPECT_EQ(holdsNumbers(early), step.early);
        EXPECT_EQ(late->isValueShown(), step.late);
        EXPECT_EQ(holdsNumbers(late), step.late);
        EXPECT_EQ(holdsNumbers(relative), step.relative);
        for (const MarkerView* marker : {early, late, relative})
            EXPECT_EQ(marker->markerSearchController()->isDataShown(), step.searched);
    }
    // Shown at the start, the late marker goes off at the first step, on when moved to point 2,
    // off when moved back, on at five points and off with the new sweep: five changes. The steps
    // that leave it as it was send nothing.
    EXPECT_EQ(lateShown.count(), 5) << "each change told once";
    // A marker added while a first sweep measures the trace takes what it shows.
    trace.markers.setValuesShown(false, 2);
    trace.markers.addMarker();
    MarkerView* added = trace.at(3);
    added->setAbsoluteAbscissaValue(1e9);
    test::processEvents();
    EXPECT_TRUE(added->isValueShown());
    // Only points 0 and 1 are measured, and 3 GHz is point 2. The flag is read without processing
    // events, so it has to follow the move at once.
    added->setAbsoluteAbscissaValue(3e9);
    EXPECT_FALSE(added->isValueShown());
    EXPECT_FALSE(added->markerSearchController()->isDataShown());
}

// Collection

TEST(MarkerCollection, NamesFollowNumbersAndReference)
{
    TraceMarkers trace;
    trace.markers.addMarker();
    EXPECT_EQ(trace.name(0, MarkerCollection::DisplayingNameRole), "Marker 1");
    EXPECT_EQ(trace.shortNames(), QStringList{"1"});
    EXPECT_EQ(trace.markers.activeMarkerIndex(), 0);

    trace.markers.addMarkers(2);
    EXPECT_EQ(trace.markers.activeMarkerIndex(), 2);
    // With a reference set the short names change in every row: the reference gets an R and the
    // others a Δ. The long name changes only for the reference itself.
    trace.markers.setReferenceMarker(trace.at(1));
    EXPECT_EQ(trace.shortNames(), (QStringList{"Δ1", "R2", "Δ3"}));
    EXPECT_EQ(trace.name(1, MarkerCollection::DisplayingNameRole), "Marker 2 (R)");
    EXPECT_EQ(trace.name(2, MarkerCollection::DisplayingNameRole), "Marker 3");

    // Removing the reference leaves the collection without one, so the Δ goes away, and the former
    // third marker takes the number 2 because numbers follow the rows.
    trace.markers.removeMarkerAt(1);
    EXPECT_EQ(trace.markers.referenceMarker(), nullptr);
    EXPECT_EQ(trace.shortNames(), (QStringList{"1", "2"}));
}

// The names come from the core's tables, translated once when the library loaded: a catalogue
// installed later changes none of them.
TEST(MarkerCollection, NamesAreTheTablesTranslatedAtLoad)
{
    TraceMarkers trace;
    trace.markers.addMarkers(2);
    dud::test::LateTranslator translator;
    EXPECT_EQ(trace.name(0, MarkerCollection::DisplayingNameRole), "Marker 1");
    EXPECT_EQ(trace.shortNames(), (QStringList{"1", "2"}));
    // Choosing a reference changes the names after the translator is in place, so this also covers
    // names asked for late. The table counts markers from 0: index 0 gives "Marker 1 (R)".
    trace.markers.setReferenceMarker(trace.at(0));
    EXPECT_EQ(trace.name(0, MarkerCollection::DisplayingNameRole), core::tables::markerDisplayName(0, true));
    EXPECT_EQ(trace.name(0, MarkerCollection::DisplayingNameRole), "Marker 1 (R)");
    EXPECT_EQ(trace.shortNames(), (QStringList{"R1", "Δ2"}));
}

// Numbers follow the rows, so removing the first of three markers renames both that are left. The
// model has to tell this in one dataChanged over rows 0 to 1 that lists both name roles, or a view
// would keep showing old numbers.
TEST(MarkerCollection, RemovingRowZeroRenumbersBothNames)
{
    TraceMarkers trace;
    trace.markers.addMarkers(3);
    QSignalSpy changed(&trace.markers, &QAbstractItemModel::dataChanged);
    trace.markers.removeMarkerAt(0);
    test::processEvents();
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 0);
    EXPECT_EQ(changed[0][1].value<QModelIndex>().row(), 1);
    const auto roles = changed[0][2].value<QList<int>>();
    EXPECT_TRUE(roles.contains(MarkerCollection::DisplayingNameRole));
    EXPECT_TRUE(roles.contains(MarkerCollection::ShortDisplayingNameRole));
    EXPECT_EQ(trace.name(1, MarkerCollection::DisplayingNameRole), "Marker 2");
}

TEST(MarkerCollection, CountsAndRemovals)
{
    TraceMarkers trace;
    trace.markers.setMarkersCount(3);
    EXPECT_EQ(trace.markers.size(), 3);
    EXPECT_EQ(trace.markers.activeMarkerIndex(), 2);
    // Rows outside the collection are ignored, whether past the end or negative, and so is the
    // removal of a marker the collection doesn't hold.
    trace.markers.removeMarkerAt(5);
    trace.markers.removeMarkerAt(-1);
    EXPECT_EQ(trace.markers.size(), 3);
    MarkerView outsider(&trace.output, trace.markers.searchRangeLines());
    trace.markers.removeMarker(&outsider);
    EXPECT_EQ(trace.markers.size(), 3);
    // A marker from outside isn't ignored here: it leaves the collection with no active marker, so
    // one is activated again before the active marker is removed.
    trace.markers.setActiveMarker(&outsider);
    EXPECT_EQ(trace.markers.activeMarker(), nullptr);
    trace.markers.activateAt(1);
    trace.markers.removeActiveMarker();
    EXPECT_EQ(trace.markers.size(), 2);
    // A negative count is taken as zero and empties the collection. Removing all markers from an
    // empty collection is allowed and changes nothing.
    trace.markers.setMarkersCount(-3);
    EXPECT_EQ(trace.markers.size(), 0);
    trace.markers.removeAllMarkers();
    EXPECT_EQ(trace.markers.size(), 0);
}

TEST(MarkerCollection, DiscreteMovesEveryMarkerToItsPoint)
{
    TraceMarkers trace;
    trace.markers.addMarkers(2);
    trace.at(0)->setAbsoluteAbscissaValue(1.4e9);
    trace.at(1)->setAbsoluteAbscissaValue(4.6e9);
    trace.markers.setDiscrete(true);
    EXPECT_DOUBLE_EQ(trace.at(0)->absoluteAbscissaValue(), 1e9);
    EXPECT_DOUBLE_EQ(trace.at(1)->absoluteAbscissaValue(), 5e9);
    trace.markers.addMarker(); // a new marker is discrete as well
    trace.at(2)->setAbsoluteAbscissaValue(2.2e9);
    EXPECT_DOUBLE_EQ(trace.at(2)->absoluteAbscissaValue(), 2e9);
}

TEST(MarkerCollection, SaveAndRecall)
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath("markers.ini"), QSettings::IniFormat);
    {
        // The saving collection lives only in this block, so what is recalled below can come from
        // nowhere but the settings.
        TraceMarkers trace;
        trace.markers.addMarkers(3);
        trace.at(0)->setAbsoluteAbscissaValue(1.5e9);
        trace.at(1)->setAbsoluteAbscissaValue(2e9);
        trace.at(2)->setAbsoluteAbscissaValue(4e9);
        trace.at(2)->markerSearchController()->setSearchType(core::markersearch::SearchType::Maximum);
        trace.markers.setReferenceMarker(trace.at(1));
        trace.markers.activateAt(2);
        trace.markers.setDiscrete(true);
        trace.markers.searchRangeLines()->setIsEnabled(true);
        trace.markers.save(settings);
    }
    TraceMarkers recalled;
    recalled.markers.recall(settings);
    ASSERT_EQ(recalled.markers.size(), 3);
    EXPECT_DOUBLE_EQ(recalled.at(0)->absoluteAbscissaValue(), 2e9); // discrete: 1.5 GHz snapped up
    EXPECT_DOUBLE_EQ(recalled.at(1)->absoluteAbscissaValue(), 2e9);
    EXPECT_DOUBLE_EQ(recalled.at(2)->absoluteAbscissaValue(), 4e9);
    EXPECT_EQ(recalled.markers.referenceMarker(), recalled.at(1));
    EXPECT_EQ(recalled.markers.activeMarkerIndex(), 2);
    EXPECT_TRUE(recalled.markers.isDiscrete());
    EXPECT_EQ(recalled.at(2)->markerSearchController()->searchType(),
              core::markersearch::SearchType::Maximum);
    EXPECT_TRUE(recalled.markers.searchRangeLines()->isEnabled());

    // A size below zero is read as no markers. The size is then put back to 3, so the next recall
    // finds the saved markers and only the two indexes are out of order.
    settings.setValue("markers/size", -4);
    TraceMarkers damaged;
    damaged.markers.recall(settings);
    EXPECT_EQ(damaged.markers.size(), 0);
    settings.setValue("markers/size", 3);

    // Without a saved active index the last row becomes active, row 2 of 3. A reference index past
    // the last row, 7 here, gives no reference.
    settings.remove("markers_active_index");
    settings.setValue("markers_reference_index", 7);
    TraceMarkers again;
    again.markers.recall(settings);
    EXPECT_EQ(again.markers.activeMarkerIndex(), 2);
    EXPECT_EQ(again.markers.referenceMarker(), nullptr);
}

// Coupling

class CouplingTest : public ::testing::Test
{
protected:
    // Both collections publish and subscribe, so a change on either side can reach the other. That
    // is also what makes an echo possible, which a test below rules out.
    CouplingTest()
    {
        for (TraceMarkers* trace : {&a, &b}) {
            coupler.addPublisher(&trace->markers);
            coupler.addSubscriber(&trace->markers);
        }
    }

    // The coupler is declared last, so it is destroyed before the collections whose addresses it
    // was given.
    TraceMarkers a;
    TraceMarkers b;
    core::MarkerCoupler coupler;
};

// Enabling brings the other collection in line with the source in count, positions, active row,
// discrete mode and reference. The reference is matched by row: b refers to its own third marker,
// not to a's.
TEST_F(CouplingTest, EnablingCopiesTheSource)
{
    a.markers.addMarkers(3);
    a.at(0)->setAbsoluteAbscissaValue(1.2e9);
    a.at(2)->setAbsoluteAbscissaValue(4.4e9);
    a.markers.setReferenceMarker(a.at(2));
    a.markers.activateAt(1);
    a.markers.setDiscrete(true);
    coupler.enableWithSynchronizationOn(&a.markers);
    ASSERT_EQ(b.markers.size(), 3);
    EXPECT_TRUE(b.markers.isDiscrete());
    EXPECT_EQ(b.markers.activeMarkerIndex(), 1);
    EXPECT_EQ(b.markers.referenceMarker(), b.at(2));
    for (int row = 0; row < 3; ++row)
        EXPECT_DOUBLE_EQ(b.at(row)->absoluteAbscissaValue(), a.at(row)->absoluteAbscissaValue());
}

TEST_F(CouplingTest, MovesTravelOneStepWithoutEcho)
{
    a.markers.addMarkers(3);
    coupler.enableWithSynchronizationOn(&a.markers);
    // Both sides are watched because the counts show different things: one change on a says the
    // move arrived, and one on b says it wasn't sent back.
    QSignalSpy bMoves(b.at(1), &MarkerView::absoluteAbscissaValueChanged);
    QSignalSpy aMoves(a.at(1), &MarkerView::absoluteAbscissaValueChanged);
    b.at(1)->setAbsoluteAbscissaValue(1.7e9);
    EXPECT_DOUBLE_EQ(a.at(1)->absoluteAbscissaValue(), 1.7e9);
    EXPECT_EQ(bMoves.count(), 1);
    EXPECT_EQ(aMoves.count(), 1);

    a.markers.addMarker();
    ASSERT_EQ(b.markers.size(), 4);
    EXPECT_DOUBLE_EQ(b.at(3)->absoluteAbscissaValue(), a.at(3)->absoluteAbscissaValue());
    EXPECT_EQ(b.markers.activeMarkerIndex(), 3);
    // Remembering the view itself shows which marker went. Had b dropped its last row instead of
    // row 0, the count would still be 3 but another view would stand at row 0.
    MarkerView* second = b.at(1);
    a.markers.removeMarkerAt(0);
    ASSERT_EQ(b.markers.size(), 3);
    EXPECT_EQ(b.at(0), second);
}

TEST_F(CouplingTest, ReferenceRules)
{
    a.markers.addMarkers(2);
    coupler.enableWithSynchronizationOn(&a.markers);
    a.markers.setReferenceMarker(a.at(0));
    EXPECT_EQ(b.markers.referenceMarker(), b.at(0));
    // While coupled, clearing the reference travels like setting it. Enabling is different, as the
    // second half shows: a source without a reference doesn't clear the one the other side has.
    a.markers.setReferenceMarker(nullptr);
    EXPECT_EQ(b.markers.referenceMarker(), nullptr);

    coupler.disable();
    b.markers.setReferenceMarker(b.at(1));
    coupler.enableWithSynchronizationOn(&a.markers);
    EXPECT_EQ(b.markers.referenceMarker(), b.at(1)); // the source has none: B keeps its own
}

TEST_F(CouplingTest, DisabledTracesMoveAloneAndEitherCanLead)
{
    a.markers.addMarkers(2);
    coupler.enableWithSynchronizationOn(&a.markers);
    coupler.disable();
    a.at(0)->setAbsoluteAbscissaValue(1e9);
    // The marker in b still stands in the middle of its trace, at 3 GHz, because a moved after the
    // coupling was turned off.
    EXPECT_DOUBLE_EQ(b.at(0)->absoluteAbscissaValue(), 3e9);
    b.markers.addMarker();
    b.at(0)->setAbsoluteAbscissaValue(5e9);
    // The collection passed in leads, not the one added first: a grows from two markers to three
    // and its first marker moves from 1 to 5 GHz.
    coupler.enableWithSynchronizationOn(&b.markers);
    EXPECT_EQ(a.markers.size(), 3);
    EXPECT_DOUBLE_EQ(a.at(0)->absoluteAbscissaValue(), 5e9);
}

TEST(MarkerCoupling, FrequencyAndTimeTracesShareTheRelativePlace)
{
    TraceMarkers frequency;
    TraceMarkers time(test::range(5, 0.0, 1e-9), units::UnitType::Second);
    core::MarkerCoupler coupler;
    for (TraceMarkers* trace : {&frequency, &time}) {
        coupler.addPublisher(&trace->markers);
        coupler.addSubscriber(&trace->markers);
    }
    frequency.markers.addMarker();
    coupler.enableWithSynchronizationOn(&frequency.markers);
    // The traces have no unit in common, so the place within the span is what is shared: (2 - 1) /
    // (5 - 1) = 0.25, and a quarter of 0 to 4 ns is 1 ns.
    frequency.at(0)->setAbsoluteAbscissaValue(2e9); // 25 % of the span
    EXPECT_DOUBLE_EQ(time.at(0)->relativePosition(), 0.25);
    EXPECT_DOUBLE_EQ(time.at(0)->absoluteAbscissaValue(), 1e-9);
}

// The roles are split here, one side only publishing and the other only subscribing, so the two
// can differ in rows while coupled. Row 2 then has no counterpart in the follower, and the change
// of reference is passed over there.
TEST(MarkerCoupling, ReferenceRowASubscriberLacksIsSkipped)
{
    TraceMarkers publisher;
    TraceMarkers follower;
    core::MarkerCoupler coupler;
    coupler.addPublisher(&publisher.markers);
    coupler.addSubscriber(&follower.markers);
    publisher.markers.addMarkers(3);
    coupler.enableWithSynchronizationOn(&publisher.markers);
    follower.markers.removeMarkerAt(2); // on its own: it is no publisher
    publisher.markers.setReferenceMarker(publisher.at(2));
    EXPECT_EQ(follower.markers.referenceMarker(), nullptr);
}

} // namespace
