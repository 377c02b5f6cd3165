// The chart of the main window's diagram on the demo analyzer while its trace holds no measured data
// (after a reset with the sweeps held): no curve is drawn for the trace and no marker glyph stands on
// it, in every format, rectangular and round; a marker search clicked in the side menu or in the
// marker's context menu leaves the marker where it is and says why, in the words of the remote
// refusal; tracking waits for the data; no memory is made of the placeholders and autoscale keeps
// the scale; the marker functions that take the marker's value are refused alike and set nothing.
// Once a sweep has measured the trace, the curve, glyphs, searches, memory and marker functions are
// back, and what they show matches the remote reads.
#include "unmeasuredchart_fixture.h"

#include <dud/core/files/reportmanager.h>
#include <dud/core/markers/markercollection.h>
#include <dud/core/markers/markersearchcontroller.h>
#include <dud/core/markers/markerview.h>
#include <dud/core/traces/charttrace.h>
#include <dud/core/traceviews/memorytracecontroller.h>
#include <dud/core/traces/measuringtracebase.h>
#include <dud/core/traceviews/memorytracecollection.h>
#include <dud/core/traceviews/tracecollection.h>
#include <dud/core/traces/tracescale.h>
#include <dud/core/tracetests/failurepointstrace.h>
#include <dud/core/traceviews/traceviewtests.h>

#include <QFile>
#include <QImage>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <string_view>

namespace {

using namespace dud::core;

using UnmeasuredChart = dud::core::testing::UnmeasuredChart;

// In every format, rectangular and round: no curve and no glyph while the trace is not measured, the
// chart's pixels of the trace's colour as few as those of an empty chart; after a sweep the curve and
// the glyph are back, the glyph's marker reading what the remote read gives.
TEST_F(UnmeasuredChart, DrawsNoCurveNorGlyphUntilMeasured)
{
    ASSERT_NO_FATAL_FAILURE(resetHeld());
    ASSERT_NO_FATAL_FAILURE(addMarkerByClick());
    // The limit test on: its failing points of the placeholders are not drawn either.
    ASSERT_EQ(client.ask(QStringLiteral("CALC1:LIM ON;*OPC?")), QStringLiteral("1"));
    FailurePointsTrace* failures = failureChartTraceOf(trace());
    ASSERT_NE(failures, nullptr);
    EXPECT_TRUE(waitFor([&] { return failures->enabled() && !failures->drawsCurve() && !failures->data()->visible(); }));
    struct Case
    {
        const char* format;
        bool round;
    };
    const Case cases[] = {{"MLOG", false}, {"PHAS", false}, {"SWR", false},  {"MLIN", false},
                          {"REAL", false}, {"IMAG", false}, {"GDEL", false}, {"UPH", false},
                          {"SMIT", true},  {"SADM", true},  {"POL", true},   {"PLOG", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        ASSERT_NO_FATAL_FAILURE(setFormat(c.format));
        ASSERT_EQ(trace()->isPolar(), c.round);
        EXPECT_TRUE(waitFor([&] { return !chartDrawsCurve(); }));
        EXPECT_TRUE(waitFor([&] { return shownGlyphs() == 0; })) << shownGlyphs();
        int pixels = -1;
        EXPECT_TRUE(waitFor([&] { return (pixels = curvePixels()) >= 0 && pixels <= 4; })) << pixels;
        // The marker keeps its place on the abscissa, with a read-out of no value.
        EXPECT_EQ(trace()->markers()->size(), 1);
        EXPECT_TRUE(errorOf(QStringLiteral("CALC1:MARK1:Y?")).startsWith(QStringLiteral("-230,")));
    }
    keepPicture(window, QStringLiteral("unmeasured-chart"));
    // The report's picture shows no curve either.
    ASSERT_NO_FATAL_FAILURE(setFormat("MLOG"));
    int reported = reportCurvePixels();
    EXPECT_TRUE(reported >= 0 && reported <= 4) << reported;

    ASSERT_NO_FATAL_FAILURE(measure());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        ASSERT_NO_FATAL_FAILURE(setFormat(c.format));
        EXPECT_TRUE(waitFor([&] { return chartDrawsCurve(); }));
        EXPECT_TRUE(waitFor([&] { return shownGlyphs() == 1; })) << shownGlyphs();
        int pixels = -1;
        EXPECT_TRUE(waitFor([&] { return (pixels = curvePixels()) > 40; })) << pixels;
        // The glyph stands at the value the remote read gives (the first read-out value on a
        // rectangular chart, where the glyph stands at the real part).
        const QString reply = client.ask(QStringLiteral("CALC1:MARK1:Y?"));
        const double remote = reply.section(QLatin1Char(','), 0, 0).toDouble();
        EXPECT_FALSE(reply.startsWith(QStringLiteral("-230,"))) << reply.toStdString();
        EXPECT_TRUE(std::isfinite(remote)) << reply.toStdString();
        if (!c.round && std::string_view(c.format) != "GDEL") {
            EXPECT_NEAR(marker()->realValue(), remote, 1e-6 * std::max(1.0, std::abs(remote))) << reply.toStdString();
        }
    }
    keepPicture(window, QStringLiteral("measured-chart"));
    EXPECT_TRUE(waitFor([&] { return failures->drawsCurve() && failures->data()->visible(); }));
    ASSERT_NO_FATAL_FAILURE(setFormat("MLOG"));
    EXPECT_TRUE(waitFor([&] { return (reported = reportCurvePixels()) > 40; })) << reported;

    // New sweep points: the curve goes again until the next sweep.
    ASSERT_NO_FATAL_FAILURE(setFormat("MLOG"));
    ASSERT_EQ(client.ask(QStringLiteral("SENS1:SWE:POIN 101;*OPC?")), QStringLiteral("1"));
    EXPECT_TRUE(waitFor([&] { return !chartDrawsCurve() && shownGlyphs() == 0; }));
    ASSERT_NO_FATAL_FAILURE(measure());
    EXPECT_TRUE(waitFor([&] { return chartDrawsCurve() && shownGlyphs() == 1; }));
}

// Each search of the side menu on a trace not yet measured: the marker stays, and the window says
// why in the remote refusal's words. Tracking switched on waits; the sweep's data moves the marker
// where the remote search finds on the same data, and a search clicked then moves it.
TEST_F(UnmeasuredChart, SearchesWaitForTheSweep)
{
    ASSERT_NO_FATAL_FAILURE(resetHeld());
    ASSERT_NO_FATAL_FAILURE(addMarkerByClick());
    // Away from the middle where the marker starts, so that a search would move it.
    marker()->setAbsoluteAbscissaValue(remoteX() * 0.55);
    const double placed = remoteX();
    const QString refusal = remoteSearchRefusal();
    ASSERT_TRUE(refusal.contains(QStringLiteral("is not measured yet"))) << refusal.toStdString();

    ASSERT_NO_FATAL_FAILURE(openMenu("searchMenuEntry", QStringLiteral("searchGroup")));
    struct Click
    {
        const char* type; // the type box's entry, or none to keep the type
        const char* button;
    };
    const Click clicks[] = {{nullptr, "searchMaxButton"}, {nullptr, "searchMinButton"},
                            {"Peak", "peakButton"},       {nullptr, "peakLeftButton"},
                            {"Target", "targetButton"},   {nullptr, "targetRightButton"}};
    for (const Click& c : clicks) {
        SCOPED_TRACE(c.button);
        if (c.type) {
            // Choosing a type searches at once: refused too.
            ASSERT_NO_FATAL_FAILURE(choose(QStringLiteral("searchTypeBox"), QLatin1String(c.type)));
            EXPECT_EQ(takeRefusal().toStdString(), refusal.toStdString());
        }
        ASSERT_NO_FATAL_FAILURE(clickNamed(QLatin1String(c.button)));
        EXPECT_EQ(takeRefusal().toStdString(), refusal.toStdString());
        EXPECT_DOUBLE_EQ(remoteX(), placed);
    }

    // The marker's context menu, opened on the marker's place on the bottom edge (no glyph shows):
    // its searches are refused alike.
    ASSERT_NO_FATAL_FAILURE(choose(QStringLiteral("searchTypeBox"), QStringLiteral("Min/Max")));
    EXPECT_EQ(takeRefusal().toStdString(), refusal.toStdString());
    QQuickItem* indicator = item(QStringLiteral("axisIndicator"));
    ASSERT_NE(indicator, nullptr);
    ASSERT_NO_FATAL_FAILURE(click(indicator, Qt::RightButton));
    ASSERT_NO_FATAL_FAILURE(clickButtonSaying(QStringLiteral("Search")));
    ASSERT_NO_FATAL_FAILURE(clickButtonSaying(QStringLiteral("Maximum")));
    EXPECT_EQ(takeRefusal().toStdString(), refusal.toStdString());
    EXPECT_DOUBLE_EQ(remoteX(), placed);

    // Tracking on (the type is Maximum now): it waits for data.
    ASSERT_NO_FATAL_FAILURE(openMenu("searchMenuEntry", QStringLiteral("searchGroup")));
    ASSERT_NO_FATAL_FAILURE(clickButtonSaying(QStringLiteral("On"), QStringLiteral("trackingSwitch")));
    ASSERT_TRUE(waitFor([&] { return marker()->markerSearchController()->isAutomaticTrackingEnabled(); }));
    EXPECT_DOUBLE_EQ(remoteX(), placed);
    EXPECT_EQ(item(QStringLiteral("messageLabel")), nullptr);

    ASSERT_NO_FATAL_FAILURE(measure());
    // The remote search on the same sweep finds where tracking put the marker.
    double tracked = 0.0;
    EXPECT_TRUE(waitFor([&] { return (tracked = remoteX()) != placed; }));
    ASSERT_EQ(client.ask(QStringLiteral("CALC1:MARK1:FUNC:TYPE MAX;:CALC1:MARK1:FUNC:EXEC;*OPC?")), QStringLiteral("1"));
    EXPECT_DOUBLE_EQ(remoteX(), tracked);

    // A search clicked now moves the marker, with no refusal: the minimum the remote search finds.
    ASSERT_NO_FATAL_FAILURE(clickButtonSaying(QStringLiteral("Off"), QStringLiteral("trackingSwitch")));
    ASSERT_NO_FATAL_FAILURE(clickNamed(QStringLiteral("searchMinButton")));
    EXPECT_TRUE(waitFor([&] { return remoteX() != tracked; }));
    EXPECT_EQ(item(QStringLiteral("messageLabel")), nullptr);
    const double found = remoteX();
    const QString y = client.ask(QStringLiteral("CALC1:MARK1:Y?"));
    ASSERT_EQ(client.ask(QStringLiteral("CALC1:MARK1:FUNC:TYPE MIN;:CALC1:MARK1:FUNC:EXEC;*OPC?")), QStringLiteral("1"));
    EXPECT_DOUBLE_EQ(remoteX(), found);
    EXPECT_EQ(client.ask(QStringLiteral("CALC1:MARK1:Y?")), y);
}

// The settings a marker function may change, as the remote reads give them.
QStringList markerFunctionSettings(dud::core::testing::RemoteClient& client)
{
    QStringList read;
    for (const char* query : {"DISP:WIND1:TRAC1:Y:RLEV?", "CALC1:CORR:EDEL:TIME?", "CALC1:FORM?", "SENS1:FREQ:STAR?",
                              "SENS1:FREQ:STOP?"})
        read << client.ask(QLatin1String(query));
    return read;
}

// The marker functions on a trace not yet measured. Those that take the marker's value (the reference
// level, the delay from its group delay) are refused in every remote form with the search's refusal,
// and by clicks in the side menu and in the marker's context menu with its reason, for a relative
// marker too, and change nothing. Those that take its place on the abscissa (start, stop, centre)
// work. After a sweep the value functions work: the reference level is the marker's value, the delay
// is the group delay it reads, and the format is kept.
TEST_F(UnmeasuredChart, MarkerFunctionsTakeNoPlaceholderValue)
{
    ASSERT_NO_FATAL_FAILURE(resetHeld());
    ASSERT_NO_FATAL_FAILURE(addMarkerByClick());
    const QString searchError = errorOf(QStringLiteral("CALC1:MARK1:FUNC:EXEC"));
    ASSERT_TRUE(searchError.startsWith(QStringLiteral("-230,"))) << searchError.toStdString();
    const QString words = trace()->unmeasuredReason();
    ASSERT_FALSE(words.isEmpty());
    const QStringList before = markerFunctionSettings(client);

    struct Function
    {
        const char* keyword;     // of the remote set command
        const char* button;      // of the side menu
        const char* contextItem; // of the marker's context menu
    };
    const Function valueFunctions[] = {{"RLEV", "markerRefValueButton", "Set Ref. Value"},
                                       {"DEL", "markerDelayButton", "Set Delay"}};
    // A second marker, relative to the first one as reference.
    ASSERT_EQ(client.ask(QStringLiteral("CALC1:MARK2 ON;:CALC1:MARK1:ACT;:CALC1:MARK:REF ON;*OPC?")), QStringLiteral("1"));
    ASSERT_TRUE(waitFor([&] { return trace()->markers()->size() == 2 && trace()->markers()->referenceMarker() != nullptr; }));
    for (const Function& f : valueFunctions) {
        SCOPED_TRACE(f.keyword);
        for (const char* form : {"CALC1:MARK1:SET %1", "CALC1:TRAC1:MARK1:SET %1", "CALC1:MARK2:SET %1",
                                 "CALC1:TRAC1:MARK2:SET %1"}) {
            SCOPED_TRACE(form);
            EXPECT_EQ(errorOf(QLatin1String(form).arg(QLatin1String(f.keyword))).toStdString(), searchError.toStdString());
            EXPECT_EQ(markerFunctionSettings(client), before);
        }
        ASSERT_NO_FATAL_FAILURE(openMenu("markerMenuEntry", QLatin1String(f.button)));
        ASSERT_NO_FATAL_FAILURE(clickNamed(QLatin1String(f.button)));
        EXPECT_EQ(takeRefusal().toStdString(), words.toStdString());
        EXPECT_EQ(markerFunctionSettings(client), before);
        // The context menu, opened on the marker's place on the bottom edge (no glyph shows).
        QQuickItem* indicator = item(QStringLiteral("axisIndicator"));
        ASSERT_NE(indicator, nullptr);
        ASSERT_NO_FATAL_FAILURE(click(indicator, Qt::RightButton));
        ASSERT_NO_FATAL_FAILURE(clickButtonSaying(QStringLiteral("Functions")));
        ASSERT_NO_FATAL_FAILURE(clickButtonSaying(QLatin1String(f.contextItem)));
        EXPECT_EQ(takeRefusal().toStdString(), words.toStdString());
        EXPECT_EQ(markerFunctionSettings(client), before);
    }
    ASSERT_EQ(client.ask(QStringLiteral("CALC1:MARK2 OFF;*OPC?")), QStringLiteral("1"));
    ASSERT_TRUE(waitFor([&] { return trace()->markers()->size() == 1; }));

    // The place on the abscissa stays valid: start, stop and centre are taken from it, over the remote
    // forms and by clicks, the marker put at a fraction of the band first.
    struct Place
    {
        const char* keyword;
        const char* button;
        const char* query;
        double fraction;
    };
    const Place places[] = {{"CENT", "markerCenterButton", "SENS1:FREQ:CENT?", 0.6},
                            {"STAR", "markerStartButton", "SENS1:FREQ:STAR?", 0.2},
                            {"STOP", "markerStopButton", "SENS1:FREQ:STOP?", 0.7}};
    for (const Place& p : places) {
        for (int way = 0; way < 3; ++way) {
            SCOPED_TRACE(std::string(p.keyword) + " way " + std::to_string(way));
            const double start = client.ask(QStringLiteral("SENS1:FREQ:STAR?")).toDouble();
            const double stop = client.ask(QStringLiteral("SENS1:FREQ:STOP?")).toDouble();
            const double x = std::round(start + (stop - start) * p.fraction);
            ASSERT_EQ(client.ask(QStringLiteral("CALC1:MARK1:X %1;*OPC?").arg(x, 0, 'f', 0)), QStringLiteral("1"));
            const double placed = remoteX();
            if (way == 0) {
                ASSERT_EQ(client.ask(QStringLiteral("CALC1:MARK1:SET %1;*OPC?").arg(QLatin1String(p.keyword))),
                          QStringLiteral("1"));
            } else if (way == 1) {
                ASSERT_EQ(client.ask(QStringLiteral("CALC1:TRAC1:MARK1:SET %1;*OPC?").arg(QLatin1String(p.keyword))),
                          QStringLiteral("1"));
            } else {
                ASSERT_NO_FATAL_FAILURE(openMenu("markerMenuEntry", QLatin1String(p.button)));
                ASSERT_NO_FATAL_FAILURE(clickNamed(QLatin1String(p.button)));
            }
            EXPECT_TRUE(waitFor([&] {
                return std::abs(client.ask(QLatin1String(p.query)).toDouble() - placed) <= 1e-6 * std::abs(placed);
            })) << client.ask(QLatin1String(p.query)).toStdString() << " for " << placed;
            EXPECT_EQ(client.ask(QStringLiteral("SYST:ERR?")), QStringLiteral("0, \"No error\""));
            EXPECT_EQ(item(QStringLiteral("messageLabel")), nullptr);
        }
    }

    // Measured: the value functions work, over the remote form and by clicks.
    ASSERT_NO_FATAL_FAILURE(measure());
    const auto markerY = [&] { return client.ask(QStringLiteral("CALC1:MARK1:Y?")).section(QLatin1Char(','), 0, 0).toDouble(); };
    const auto level = [&] { return client.ask(QStringLiteral("DISP:WIND1:TRAC1:Y:RLEV?")).toDouble(); };
    const auto delay = [&] { return client.ask(QStringLiteral("CALC1:CORR:EDEL:TIME?")).toDouble(); };
    ASSERT_EQ(client.ask(QStringLiteral("CALC1:MARK1:SET RLEV;*OPC?")), QStringLiteral("1"));
    double y = markerY();
    EXPECT_GT(y, -200.0);
    EXPECT_NEAR(level(), y, 1e-6 * std::max(1.0, std::abs(y)));
    ASSERT_EQ(client.ask(QStringLiteral("CALC1:MARK1:X %1;*OPC?").arg(remoteX() * 0.9, 0, 'f', 0)), QStringLiteral("1"));
    y = markerY();
    ASSERT_NO_FATAL_FAILURE(openMenu("markerMenuEntry", QStringLiteral("markerRefValueButton")));
    ASSERT_NO_FATAL_FAILURE(clickNamed(QStringLiteral("markerRefValueButton")));
    EXPECT_TRUE(waitFor([&] { return std::abs(level() - y) <= 1e-6 * std::max(1.0, std::abs(y)); })) << level() << " for " << y;
    EXPECT_EQ(item(QStringLiteral("messageLabel")), nullptr);

    // The delay: the group delay the marker reads in that format, the format kept.
    ASSERT_NO_FATAL_FAILURE(setFormat("GDEL"));
    const double groupDelay = markerY();
    ASSERT_NO_FATAL_FAILURE(setFormat("MLOG"));
    ASSERT_EQ(client.ask(QStringLiteral("CALC1:MARK1:SET DEL;*OPC?")), QStringLiteral("1"));
    EXPECT_NEAR(delay(), groupDelay, 1e-3 * std::abs(groupDelay) + 1e-15);
    EXPECT_EQ(client.ask(QStringLiteral("CALC1:FORM?")), QStringLiteral("MLOG"));
    ASSERT_EQ(client.ask(QStringLiteral("CALC1:CORR:EDEL:TIME 0;*OPC?")), QStringLiteral("1"));
    ASSERT_NO_FATAL_FAILURE(clickNamed(QStringLiteral("markerDelayButton")));
    EXPECT_TRUE(waitFor([&] { return std::abs(delay() - groupDelay) <= 1e-3 * std::abs(groupDelay) + 1e-15; }))
        << delay() << " for " << groupDelay;
    EXPECT_TRUE(waitFor([&] { return client.ask(QStringLiteral("CALC1:FORM?")) == QStringLiteral("MLOG"); }));
    EXPECT_EQ(client.ask(QStringLiteral("SYST:ERR?")), QStringLiteral("0, \"No error\""));
    EXPECT_EQ(item(QStringLiteral("messageLabel")), nullptr);
}

// The bandwidth search switched on over a trace not yet measured: the remote read of its figures is
// refused as the searches are, the chart shows none of its markers and the marker stays. Once a sweep
// has measured the trace the band's markers show; new sweep points hide them until the next sweep.
TEST_F(UnmeasuredChart, BandwidthMarkersWaitForTheSweep)
{
    ASSERT_NO_FATAL_FAILURE(resetHeld());
    ASSERT_NO_FATAL_FAILURE(addMarkerByClick());
    const double placed = remoteX();
    const auto shownBandMarkers = [&] {
        int shown = 0;
        for (QQuickItem* glyph : items(QStringLiteral("bandwidthMarker"))) {
            bool visible = true;
            for (const QQuickItem* up = glyph; up && visible; up = up->parentItem())
                visible = up->isVisible();
            shown += visible ? 1 : 0;
        }
        return shown;
    };
    // The reflection of the demo filter has a notch, found below the trace's maximum.
    ASSERT_EQ(client.ask(QStringLiteral("CALC1:MARK:BWID ON;:CALC1:MARK:BWID:TYPE NOTC;:CALC1:MARK:BWID:REF MAX;*OPC?")),
              QStringLiteral("1"));
    const QString error = errorOf(QStringLiteral("CALC1:MARK1:BWID:DATA?"));
    EXPECT_EQ(error.toStdString(), errorOf(QStringLiteral("CALC1:MARK1:FUNC:EXEC")).toStdString());
    EXPECT_TRUE(error.startsWith(QStringLiteral("-230,"))) << error.toStdString();
    QCoreApplication::processEvents();
    EXPECT_EQ(shownBandMarkers(), 0);
    EXPECT_DOUBLE_EQ(remoteX(), placed);

    ASSERT_NO_FATAL_FAILURE(measure());
    EXPECT_TRUE(waitFor([&] { return shownBandMarkers() == 3; })) << shownBandMarkers();
    const QString figures = client.ask(QStringLiteral("CALC1:MARK1:BWID:DATA?"));
    EXPECT_FALSE(figures.startsWith(QStringLiteral("-230,"))) << figures.toStdString();

    ASSERT_EQ(client.ask(QStringLiteral("SENS1:SWE:POIN 101;*OPC?")), QStringLiteral("1"));
    EXPECT_TRUE(waitFor([&] { return !trace()->showsData() && shownBandMarkers() == 0; })) << shownBandMarkers();
    ASSERT_NO_FATAL_FAILURE(measure());
    EXPECT_TRUE(waitFor([&] { return shownBandMarkers() == 3; })) << shownBandMarkers();
}

// "Add" of the memory menu on a trace not yet measured: refused as the remote memorize is, in its
// words; no memory trace is made. After a sweep it makes one.
TEST_F(UnmeasuredChart, NoMemoryOfPlaceholders)
{
    ASSERT_NO_FATAL_FAILURE(resetHeld());
    MemoryTraceController* memory = trace()->memoryTraceController();
    ASSERT_EQ(memory->traces()->size(), 0);
    const QString error = errorOf(QStringLiteral("CALC1:MATH:MEM"));
    ASSERT_TRUE(error.startsWith(QStringLiteral("-230,"))) << error.toStdString();
    const QString words = trace()->unmeasuredReason();
    ASSERT_FALSE(words.isEmpty());
    EXPECT_TRUE(error.contains(words)) << error.toStdString();

    ASSERT_NO_FATAL_FAILURE(openMenu("memoryMenuEntry", QStringLiteral("addMemoryButton")));
    ASSERT_NO_FATAL_FAILURE(clickNamed(QStringLiteral("addMemoryButton")));
    EXPECT_EQ(takeRefusal().toStdString(), words.toStdString());
    EXPECT_EQ(memory->traces()->size(), 0);
    // Normalize, its own data to memory first, makes none either.
    trace()->normalize();
    EXPECT_EQ(memory->traces()->size(), 0);

    ASSERT_NO_FATAL_FAILURE(measure());
    ASSERT_NO_FATAL_FAILURE(clickNamed(QStringLiteral("addMemoryButton")));
    EXPECT_TRUE(waitFor([&] { return memory->traces()->size() == 1; }));
    EXPECT_EQ(item(QStringLiteral("messageLabel")), nullptr);
}

// The trace's context menu (opened on its row of the trace table, as no curve shows to open it on)
// and the diagram's: memory, normalize, subtract and the static copy of a trace not yet measured are
// refused with the reason, and nothing is made; after a sweep they make their memory and copy.
TEST_F(UnmeasuredChart, ContextMenusKeepNoCopyOfPlaceholders)
{
    ASSERT_NO_FATAL_FAILURE(resetHeld());
    TraceController* controller = channel()->traceController();
    MemoryTraceController* memory = trace()->memoryTraceController();
    const auto* measured = qobject_cast<const MeasuringTraceBase*>(trace()->dataTrace());
    ASSERT_NE(measured, nullptr);
    const QString words = trace()->unmeasuredReason();
    ASSERT_FALSE(words.isEmpty());
    const auto openTraceMenu = [&] {
        QQuickItem* name = nullptr;
        ASSERT_TRUE(waitFor([&] { return (name = item(QStringLiteral("traceName"))) != nullptr; }));
        click(name, Qt::RightButton);
    };
    for (const char* entry : {"Data to Memory", "Normalize", "Subtract", "Copy to Static Trace"}) {
        SCOPED_TRACE(entry);
        ASSERT_NO_FATAL_FAILURE(openTraceMenu());
        ASSERT_NO_FATAL_FAILURE(clickButtonSaying(QLatin1String(entry)));
        EXPECT_EQ(takeRefusal().toStdString(), words.toStdString());
        EXPECT_EQ(memory->traces()->size(), 0);
        EXPECT_EQ(controller->traces()->size(), 1);
        EXPECT_EQ(measured->mathOperation(), trace::MathOperation::None);
    }
    for (const char* entry : {"Data to Memory All", "Normalize All"}) {
        SCOPED_TRACE(entry);
        ASSERT_NO_FATAL_FAILURE(click(item(QStringLiteral("diagramChart")), Qt::RightButton));
        ASSERT_NO_FATAL_FAILURE(clickButtonSaying(QLatin1String(entry)));
        EXPECT_EQ(takeRefusal().toStdString(), words.toStdString());
        EXPECT_EQ(memory->traces()->size(), 0);
        EXPECT_EQ(measured->mathOperation(), trace::MathOperation::None);
    }

    ASSERT_NO_FATAL_FAILURE(measure());
    ASSERT_NO_FATAL_FAILURE(openTraceMenu());
    ASSERT_NO_FATAL_FAILURE(clickButtonSaying(QStringLiteral("Data to Memory")));
    EXPECT_TRUE(waitFor([&] { return memory->traces()->size() == 1; }));
    ASSERT_NO_FATAL_FAILURE(openTraceMenu());
    ASSERT_NO_FATAL_FAILURE(clickButtonSaying(QStringLiteral("Copy to Static Trace")));
    EXPECT_TRUE(waitFor([&] { return controller->traces()->size() == 2; }));
    EXPECT_EQ(item(QStringLiteral("messageLabel")), nullptr);
}

// Autoscale clicked in the scale menu on a trace not yet measured keeps the scale (no scale to the
// placeholders); after a sweep it takes in the trace's values.
TEST_F(UnmeasuredChart, AutoscaleKeepsTheScaleUntilMeasured)
{
    ASSERT_NO_FATAL_FAILURE(resetHeld());
    const QString perDivision = client.ask(QStringLiteral("DISP:WIND1:TRAC1:Y:PDIV?"));
    const QString reference = client.ask(QStringLiteral("DISP:WIND1:TRAC1:Y:RLEV?"));
    ASSERT_NO_FATAL_FAILURE(openMenu("scaleMenuEntry", QStringLiteral("autoscaleButton")));
    for (const char* button : {"autoscaleButton", "autoReferenceButton", "autoscaleAllButton"}) {
        SCOPED_TRACE(button);
        ASSERT_NO_FATAL_FAILURE(clickNamed(QLatin1String(button)));
        QCoreApplication::processEvents();
        EXPECT_EQ(client.ask(QStringLiteral("DISP:WIND1:TRAC1:Y:PDIV?")), perDivision);
        EXPECT_EQ(client.ask(QStringLiteral("DISP:WIND1:TRAC1:Y:RLEV?")), reference);
    }

    ASSERT_NO_FATAL_FAILURE(measure());
    ASSERT_NO_FATAL_FAILURE(clickNamed(QStringLiteral("autoscaleButton")));
    // Every value of the sweep within the chart's range.
    const QStringList values = client.ask(QStringLiteral("CALC1:DATA:FDAT?")).split(QLatin1Char(','));
    ASSERT_GT(values.size(), 2);
    double lowest = INFINITY;
    double highest = -INFINITY;
    for (qsizetype i = 0; i + 1 < values.size(); i += 2) {
        lowest = std::min(lowest, values[i].toDouble());
        highest = std::max(highest, values[i].toDouble());
    }
    TraceScale* scale = trace()->scale();
    EXPECT_TRUE(waitFor([&] {
        const double bottom = scale->reference() - scale->position() * scale->step();
        const double top = bottom + scale->divisions() * scale->step();
        return bottom <= lowest && highest <= top && scale->step() < 10.0;
    })) << lowest << ".." << highest << " step " << scale->step();
}

} // namespace
