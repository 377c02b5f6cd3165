// The chart of the main window's diagram on the demo analyzer during the first sweep after a reset
// (a slow sweep: many points at a narrow IF bandwidth, noise on): the curve grows as the points are
// measured and covers those and nothing beyond them; a marker on a point not measured yet shows no
// glyph and a read-out of no value, one on a measured point shows both; failing points stand only
// on measured points. A first sweep that is aborted keeps its measured part drawn, as the stages
// allow it (smoothing holds back the points whose neighbours are still to come; the time domain and
// gating wait for the whole sweep); the next sweep makes the trace whole.
#include "unmeasuredchart_fixture.h"

#include <dud/charts/refreshpulse.h>
#include <dud/core/channels/measurement.h>
#include <dud/core/stages/smoothingstage.h>
#include <dud/core/traces/measuringtracebase.h>
#include <dud/core/tracetests/failurepointstrace.h>
#include <dud/core/traceviews/traceviewtests.h>
#include <netcalc/network/iabscissa.h>

#include <QDir>
#include <QTest>

#include <optional>

namespace {

using namespace dud::core;

class FirstSweepChart : public dud::core::testing::UnmeasuredChart
{
protected:
    static constexpr int points = 601;

    // After the reset, many points at a narrow IF bandwidth: about 10 ms a point, two points a
    // chunk, some 6 s a sweep. The scale holds the whole curve (the filter's deepest notches too).
    void resetToSlowSweep()
    {
        ASSERT_NO_FATAL_FAILURE(resetHeld());
        ASSERT_EQ(
            client.ask(QStringLiteral("SENS1:SWE:POIN %1;:SENS1:BWID 100;:DISP:WIND1:TRAC1:Y:PDIV 20;*OPC?")
                           .arg(points)),
            QStringLiteral("1"));
        ASSERT_TRUE(
            waitFor([&] { return !trace()->showsData() && trace()->chartTrace()->tracePoints().empty(); }));
    }
    // A sweep started without waiting for its end (nothing else is asked on the line meanwhile).
    void startSweep()
    {
        client.socket.write("INIT\n");
        client.socket.flush();
    }
    const MeasuringTraceBase* measured() const
    {
        return qobject_cast<const MeasuringTraceBase*>(trace()->dataTrace());
    }
    // The leading points the storage holds measured values of.
    int measuredPoints() const
    {
        const auto state = measured()->sourceDataState();
        return state ? state->measuredPoints : -1;
    }
    // The frequency at the fraction of the band.
    double frequencyAt(double fraction)
    {
        const double start = client.ask(QStringLiteral("SENS1:FREQ:STAR?")).toDouble();
        const double stop = client.ask(QStringLiteral("SENS1:FREQ:STOP?")).toDouble();
        return std::round(start + (stop - start) * fraction);
    }
    // The column, in a picture of the window, of the chart's point `index` (rectangular chart).
    int columnOf(int index, qreal ratio) const
    {
        QQuickItem* chart = item(QStringLiteral("diagramChart"));
        const auto& drawn = trace()->chartTrace()->tracePoints();
        if (!chart || index < 0 || index >= static_cast<int>(drawn.size()))
            return -1;
        const QPointF at =
            chart->mapToScene(QPointF(drawn[static_cast<std::size_t>(index)].x * chart->width(), 0));
        return static_cast<int>(std::lround(at.x() * ratio));
    }

    // What the window draws at one moment: read, pictured and read again with no event between.
    struct Drawn
    {
        int shown = 0;    // the leading points the trace shows
        int held = 0;     // the points the chart holds
        int failures = 0; // the points the failing points' chart trace holds
        int measured = 0; // the leading points the storage holds measured
        int firstColumn = -1;
        int lastColumn = -1;
        CurveColumns columns;
        int glyphs = 0;
        std::vector<bool> valuesShown;
        std::vector<bool> responsesHoldNumbers;
        QImage picture;
    };
    // What the window draws at the chart's next refresh, read and pictured in the refresh itself
    // (no event comes between the chart taking the trace's points for that frame and the picture);
    // none when no refresh comes.
    std::optional<Drawn> drawnAtNextRefresh() const
    {
        std::optional<Drawn> found;
        ChartTrace* chart = trace()->chartTrace();
        const QMetaObject::Connection taken = QObject::connect(
            &Charts::RefreshPulse::instance(), &Charts::RefreshPulse::chartRedrawing, window,
            [&] {
                if (!found)
                    found = drawnNow();
            },
            Qt::DirectConnection);
        chart->requestRefresh();
        // Not found in time: told by the empty answer.
        (void)QTest::qWaitFor([&] { return found.has_value(); }, 10000);
        QObject::disconnect(taken);
        return found;
    }
    Drawn drawnNow() const
    {
        Drawn drawn;
        ChartTrace* chart = trace()->chartTrace();
        drawn.shown = chart->shownPoints();
        drawn.held = static_cast<int>(chart->tracePoints().size());
        FailurePointsTrace* failures = failureChartTraceOf(trace());
        drawn.failures = failures ? static_cast<int>(failures->tracePoints().size()) : -1;
        drawn.measured = measuredPoints();
        drawn.glyphs = shownGlyphs();
        MarkerCollection* markers = trace()->markers();
        for (int i = 0; i < markers->size(); ++i) {
            const MarkerView* marker = (*markers)[i];
            drawn.valuesShown.push_back(marker->isValueShown());
            bool numbers = !marker->response().isEmpty();
            for (const dud::units::Unit& unit : marker->response())
                numbers = numbers && std::isfinite(unit.value());
            drawn.responsesHoldNumbers.push_back(numbers);
        }
        drawn.picture = window->grabWindow();
        const qreal ratio = drawn.picture.devicePixelRatio();
        drawn.firstColumn = columnOf(0, ratio);
        drawn.lastColumn = columnOf(drawn.held - 1, ratio);
        drawn.columns = curveColumns(drawn.picture, nullptr, true);
        return drawn;
    }
    // The curve's pixels (faint ones too) right of the column.
    static int pixelsBeyond(const Drawn& drawn, int column)
    {
        int count = 0;
        for (std::size_t k = 0; k < drawn.columns.pixels.size(); ++k)
            if (drawn.columns.first + static_cast<int>(k) > column)
                count += drawn.columns.pixels[k];
        return count;
    }
    // The share of the columns from `from` to `to` that hold pixels of the curve.
    static double coverage(const Drawn& drawn, int from, int to)
    {
        int columns = 0;
        int covered = 0;
        for (int x = from; x <= to; ++x) {
            const int k = x - drawn.columns.first;
            if (k < 0 || k >= static_cast<int>(drawn.columns.pixels.size()))
                continue;
            ++columns;
            covered += drawn.columns.pixels[static_cast<std::size_t>(k)] > 0 ? 1 : 0;
        }
        return columns > 0 ? double(covered) / columns : 0.0;
    }
    // The curve reaches no further than the last point the chart holds and (`covers`, for a curve
    // within the chart's range) covers them, from the first one's column to the last one's.
    static void expectCurveCoversHeldPoints(const Drawn& drawn, bool covers = true)
    {
        ASSERT_GE(drawn.firstColumn, 0);
        ASSERT_GT(drawn.lastColumn, drawn.firstColumn + 8);
        EXPECT_EQ(pixelsBeyond(drawn, drawn.lastColumn + 3), 0) << "beyond column " << drawn.lastColumn;
        if (covers) {
            EXPECT_GE(coverage(drawn, drawn.firstColumn + 2, drawn.lastColumn - 2), 0.9)
                << "columns " << drawn.firstColumn << ".." << drawn.lastColumn;
        }
        if (::testing::Test::HasFailure()) {
            const QString dir =
                qEnvironmentVariable("DUD_BINARY_DIR") + QStringLiteral("/artifacts/sidemenus");
            QDir().mkpath(dir);
            drawn.picture.save(dir + QStringLiteral("/firstsweep-failed-%1.png").arg(drawn.held));
        }
    }
    static bool allDashes(const QStringList& texts)
    {
        return !texts.isEmpty() && std::all_of(texts.begin(), texts.end(), [](const QString& text) {
            return text == QLatin1String("-");
        });
    }
    static bool anyNumber(const QStringList& texts)
    {
        static const QRegularExpression number(QStringLiteral("^\\s*[-+]?[0-9]"));
        return std::any_of(texts.begin(), texts.end(),
                           [](const QString& text) { return number.match(text).hasMatch(); });
    }
    // The first number the read-out shows and how many decimals it shows; none (NaN) without one.
    static double firstShownNumber(const QStringList& texts, int* decimals)
    {
        static const QRegularExpression number(QStringLiteral("^\\s*([-+]?[0-9]+(?:\\.([0-9]*))?)"));
        for (const QString& text : texts) {
            const QRegularExpressionMatch match = number.match(text);
            if (match.hasMatch()) {
                *decimals = static_cast<int>(match.captured(2).size());
                return match.captured(1).toDouble();
            }
        }
        return std::nan("");
    }
    // The marker's remote value (`CALC1:MARK<m>:Y?` of the client, no error after it) is the number
    // the read-out shows, to its decimals.
    static void expectRemoteValueShown(dud::core::testing::RemoteClient& asking, int marker,
                                       const QStringList& texts)
    {
        int decimals = 0;
        const double shown = firstShownNumber(texts, &decimals);
        ASSERT_FALSE(std::isnan(shown)) << texts.join(" | ").toStdString();
        // A refused query answers nothing: the error query after it answers either way.
        const QString reply = asking.ask(QStringLiteral("CALC1:MARK%1:Y?;:SYST:ERR?").arg(marker));
        const QString told = reply + QStringLiteral(" while the read-out shows ") + texts.join(" | ");
        ASSERT_TRUE(reply.endsWith(QStringLiteral(";0, \"No error\""))) << told.toStdString();
        bool ok = false;
        const double remote =
            reply.section(QLatin1Char(';'), 0, 0).section(QLatin1Char(','), 0, 0).toDouble(&ok);
        ASSERT_TRUE(ok) << told.toStdString();
        EXPECT_LE(std::abs(remote - shown), 0.51 * std::pow(10.0, -decimals)) << told.toStdString();
    }
};

// The curve grows with the sweep: at two moments of the running first sweep the chart holds the
// points the sweep has measured (no more than the storage holds measured), the curve covers them and
// nothing beyond; the marker on an early point shows its glyph and value, the one near the end
// neither, and a second client reads the shown value and is refused the other; the failing points'
// chart holds the same points. Once the sweep is whole the curve spans the chart and both markers
// show.
TEST_F(FirstSweepChart, CurveGrowsAsThePointsAreMeasured)
{
    ASSERT_NO_FATAL_FAILURE(resetToSlowSweep());
    ASSERT_NO_FATAL_FAILURE(addMarkerByClick());
    ASSERT_EQ(
        client.ask(QStringLiteral("CALC1:MARK1:X %1;:CALC1:MARK2 ON;:CALC1:MARK2:X %2;:CALC1:MARK1:ACT;*OPC?")
                       .arg(frequencyAt(0.85), 0, 'f', 0)
                       .arg(frequencyAt(0.1), 0, 'f', 0)),
        QStringLiteral("1"));
    ASSERT_TRUE(waitFor([&] { return trace()->markers()->size() == 2; }));
    ASSERT_EQ(client.ask(QStringLiteral("CALC1:LIM ON;*OPC?")), QStringLiteral("1"));
    EXPECT_TRUE(waitFor([&] { return shownGlyphs() == 0 && curvePixels() <= 4; }));

    startSweep();
    std::optional<Drawn> early;
    ASSERT_TRUE(waitFor(
        [&] {
            return trace()->chartTrace()->shownPoints() >= points / 5 &&
                   (early = drawnAtNextRefresh()).has_value() && early->shown >= points / 5 &&
                   early->shown < points / 2;
        },
        60000))
        << trace()->chartTrace()->shownPoints();
    {
        SCOPED_TRACE("early in the sweep");
        EXPECT_EQ(early->held, early->shown);
        EXPECT_EQ(early->failures, early->shown);
        EXPECT_LE(early->shown, early->measured);
        ASSERT_NO_FATAL_FAILURE(expectCurveCoversHeldPoints(*early));
        ASSERT_EQ(early->valuesShown.size(), 2u);
        EXPECT_FALSE(early->valuesShown[0]);
        EXPECT_FALSE(early->responsesHoldNumbers[0]);
        EXPECT_TRUE(early->valuesShown[1]);
        EXPECT_TRUE(early->responsesHoldNumbers[1]);
        EXPECT_EQ(early->glyphs, 1);
        // Over a second line meanwhile: the marker whose value the window shows reads that value,
        // the other one is refused as not measured yet, and so is the list of both.
        dud::core::testing::RemoteClient other;
        ASSERT_TRUE(other.join(plugin->automationControl()));
        ASSERT_NO_FATAL_FAILURE(expectRemoteValueShown(other, 2, readOut()));
        EXPECT_TRUE(
            other.ask(QStringLiteral("CALC1:MARK1:Y?;:SYST:ERR?")).startsWith(QStringLiteral("-230,")));
        EXPECT_TRUE(
            other.ask(QStringLiteral("CALC1:MARK:DATA?;:SYST:ERR?")).startsWith(QStringLiteral("-230,")));
        EXPECT_FALSE(trace()->showsData());
    }
    keepPicture(window, QStringLiteral("firstsweep-early"));

    std::optional<Drawn> later;
    ASSERT_TRUE(waitFor(
        [&] {
            return trace()->chartTrace()->shownPoints() >= early->shown + points / 10 &&
                   (later = drawnAtNextRefresh()).has_value() && later->shown >= early->shown + points / 10 &&
                   later->shown < points * 4 / 5;
        },
        60000))
        << trace()->chartTrace()->shownPoints();
    {
        SCOPED_TRACE("later in the sweep");
        EXPECT_EQ(later->held, later->shown);
        EXPECT_EQ(later->failures, later->shown);
        ASSERT_NO_FATAL_FAILURE(expectCurveCoversHeldPoints(*later));
        EXPECT_GT(later->lastColumn, early->lastColumn);
        EXPECT_FALSE(later->valuesShown[0]);
        EXPECT_TRUE(later->valuesShown[1]);
        EXPECT_EQ(later->glyphs, 1);
    }

    // Whole: the curve spans the chart, both markers show.
    ASSERT_TRUE(waitFor([&] { return trace()->showsData(); }, 60000));
    std::optional<Drawn> whole;
    ASSERT_TRUE(waitFor([&] { return (whole = drawnAtNextRefresh()).has_value() && whole->glyphs == 2; }))
        << (whole ? whole->glyphs : -1);
    EXPECT_EQ(whole->shown, ChartTrace::allPoints);
    EXPECT_EQ(whole->held, points);
    EXPECT_EQ(whole->failures, points);
    ASSERT_NO_FATAL_FAILURE(expectCurveCoversHeldPoints(*whole));
    EXPECT_TRUE(whole->valuesShown[0] && whole->valuesShown[1]);
    EXPECT_TRUE(whole->responsesHoldNumbers[0] && whole->responsesHoldNumbers[1]);
    EXPECT_FALSE(errorOf(QStringLiteral("CALC1:MARK1:Y?")).startsWith(QStringLiteral("-230,")));
    keepPicture(window, QStringLiteral("firstsweep-whole"));
}

// A first sweep aborted part way: the measured part stays drawn while the trace is still not
// measured (its remote reads and searches refused as before), in each processing the stages allow
// for a part of a sweep; a marker moved onto the measured part reads a number, in the window and
// remotely alike, off it a dash. The next sweep makes the trace whole.
TEST_F(FirstSweepChart, AbortedFirstSweepKeepsItsPart)
{
    ASSERT_NO_FATAL_FAILURE(resetToSlowSweep());
    ASSERT_NO_FATAL_FAILURE(addMarkerByClick());
    ASSERT_EQ(client.ask(QStringLiteral("CALC1:MARK1:X %1;*OPC?").arg(frequencyAt(0.9), 0, 'f', 0)),
              QStringLiteral("1"));
    ASSERT_EQ(client.ask(QStringLiteral("CALC1:LIM ON;*OPC?")), QStringLiteral("1"));
    // One sweep on a bus trigger, which an abort ends for good (the trigger then waits for the bus).
    ASSERT_EQ(client.ask(QStringLiteral("TRIG:SOUR BUS;:INIT:CONT ON;*OPC?")), QStringLiteral("1"));
    client.socket.write("TRIG:SING\n");
    client.socket.flush();
    ASSERT_TRUE(waitFor([&] { return trace()->chartTrace()->shownPoints() >= points / 4; }, 60000));
    ASSERT_EQ(client.ask(QStringLiteral("ABOR;*OPC?")), QStringLiteral("1"));
    EXPECT_EQ(client.ask(QStringLiteral("TRIG:STAT?")), QStringLiteral("WAIT"));
    ASSERT_TRUE(waitFor([&] { return channel()->measurement() && !channel()->measurement()->running(); }));
    const int part = measuredPoints();
    ASSERT_GE(part, points / 4);
    ASSERT_LT(part, points * 9 / 10);
    EXPECT_FALSE(trace()->showsData());
    EXPECT_TRUE(waitFor([&] { return trace()->chartTrace()->shownPoints() == part; }))
        << trace()->chartTrace()->shownPoints() << " of " << part;
    EXPECT_TRUE(errorOf(QStringLiteral("CALC1:MARK1:Y?")).startsWith(QStringLiteral("-230,")));
    EXPECT_TRUE(errorOf(QStringLiteral("CALC1:MARK1:FUNC:EXEC")).startsWith(QStringLiteral("-230,")));

    // The marker beyond the part: no glyph, a dash; moved onto it: its glyph and a number.
    EXPECT_TRUE(waitFor([&] { return shownGlyphs() == 0 && allDashes(readOut()); }))
        << readOut().join(" | ").toStdString();
    ASSERT_EQ(client.ask(QStringLiteral("CALC1:MARK1:X %1;*OPC?").arg(frequencyAt(0.1), 0, 'f', 0)),
              QStringLiteral("1"));
    EXPECT_TRUE(waitFor([&] { return shownGlyphs() == 1 && anyNumber(readOut()); }))
        << readOut().join(" | ").toStdString();
    // Its remote value is the one the read-out shows; the trace's data are still refused.
    ASSERT_NO_FATAL_FAILURE(expectRemoteValueShown(client, 1, readOut()));
    EXPECT_TRUE(errorOf(QStringLiteral("CALC1:DATA:FDAT?")).startsWith(QStringLiteral("-230,")));
    keepPicture(window, QStringLiteral("firstsweep-aborted"));

    // What each processing draws of the part: the points it has computed from measured values.
    const int halfWindow = smoothingHalfWidth(points, 5.0);
    struct Case
    {
        const char* on;
        const char* off;
        int shown;
        bool covers;
        bool round = false;
    };
    const Case cases[] = {{"CALC1:FORM MLOG", "CALC1:FORM MLOG", part, true},
                          {"CALC1:FORM GDEL", "CALC1:FORM MLOG", part, false},
                          {"CALC1:FORM UPH", "CALC1:FORM MLOG", part, false},
                          {"CALC1:FORM SMIT", "CALC1:FORM MLOG", part, false, true},
                          {"CALC1:FORM POL", "CALC1:FORM MLOG", part, false, true},
                          {"CALC1:SMO:APER 5;:CALC1:SMO ON", "CALC1:SMO OFF", part - halfWindow, true},
                          {"CALC1:TRAN:TIME:STAT ON", "CALC1:TRAN:TIME:STAT OFF", 0, false},
                          {"CALC1:FILT:TIME:STAT ON", "CALC1:FILT:TIME:STAT OFF", 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.on);
        ASSERT_EQ(client.ask(QLatin1String(c.on) + QStringLiteral(";*OPC?")), QStringLiteral("1"));
        std::optional<Drawn> drawn;
        EXPECT_TRUE(waitFor([&] {
            return (drawn = drawnAtNextRefresh()).has_value() && drawn->shown == c.shown;
        })) << (drawn ? drawn->shown : -1)
            << " for " << c.shown;
        ASSERT_TRUE(drawn.has_value());
        EXPECT_EQ(drawn->held, c.shown);
        EXPECT_EQ(drawn->failures, c.shown);
        if (c.round) {
            // A round chart draws the part's curve (far more pixels than the marker's glyph).
            int pixels = 0;
            for (int column : drawn->columns.pixels)
                pixels += column;
            EXPECT_GT(pixels, 200);
            EXPECT_EQ(drawn->glyphs, 1);
        } else if (c.shown > 0) {
            // (The group delay and the phase of the noisy values may leave the chart's range.)
            ASSERT_NO_FATAL_FAILURE(expectCurveCoversHeldPoints(*drawn, c.covers));
        } else {
            EXPECT_TRUE(waitFor([&] { return !chartDrawsCurve() && curvePixels() <= 4; })) << curvePixels();
        }
        ASSERT_EQ(client.ask(QLatin1String(c.off) + QStringLiteral(";*OPC?")), QStringLiteral("1"));
        EXPECT_TRUE(waitFor([&] { return trace()->chartTrace()->shownPoints() == part; }));
    }

    // The next sweep starts at the first point again: the part stays drawn until it passes it.
    client.socket.write("TRIG:SING\n");
    client.socket.flush();
    ASSERT_TRUE(waitFor([&] { return measuredPoints() > part || trace()->showsData(); }, 60000));
    EXPECT_GE(trace()->chartTrace()->shownPoints(), part);
    ASSERT_TRUE(waitFor([&] { return trace()->showsData(); }, 60000));
    std::optional<Drawn> whole;
    ASSERT_TRUE(waitFor([&] { return (whole = drawnAtNextRefresh()).has_value() && whole->held == points; }));
    ASSERT_NO_FATAL_FAILURE(expectCurveCoversHeldPoints(*whole));
    EXPECT_EQ(whole->glyphs, 1);
    EXPECT_FALSE(errorOf(QStringLiteral("CALC1:MARK1:Y?")).startsWith(QStringLiteral("-230,")));
}

} // namespace
