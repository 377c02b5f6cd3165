// The marker read-out of the main window's diagram on the demo analyzer while its trace holds no
// measured data: after a reset with the sweeps held, and after a change of the sweep points, the
// read-out shows no number (a dash) beside the marker's abscissa, as the remote read of the marker
// is refused; once a sweep has measured the trace it shows the value the remote read gives.
#include "activetrace_fixture.h"

#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/markers/markercollection.h>
#include <dud/core/traceviews/tracecontroller.h>
#include <dud/core/traceviews/traceview.h>

#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>

namespace {

using namespace dud::core;

class MarkerReadOutOfMainWindow : public dud::core::testing::ActiveTraceWindow
{
protected:
    static bool holdsNoNumber(const QStringList& texts)
    {
        static const QRegularExpression digit(QStringLiteral("[0-9]"));
        return !texts.isEmpty() && std::all_of(texts.begin(), texts.end(), [](const QString& text) {
            return text == QLatin1String("-") && !digit.match(text).hasMatch();
        });
    }
    // The reply to the query, or the error it left in the queue.
    QString replyOrError(const QString& query)
    {
        const QString error = client.ask(query + QStringLiteral(";:SYST:ERR?"));
        return error;
    }
    // The read-out's first value (its number, before the unit), with the decimals it shows; NaN for
    // a text without one.
    static double shownNumber(const QString& text, int* decimals = nullptr)
    {
        static const QRegularExpression number(QStringLiteral("^\\s*([-+]?[0-9]+(?:\\.([0-9]*))?)"));
        const QRegularExpressionMatch match = number.match(text);
        if (!match.hasMatch())
            return std::nan("");
        if (decimals)
            *decimals = static_cast<int>(match.captured(2).size());
        return match.captured(1).toDouble();
    }
    // The marker's value over SCPI matches the first read-out value to the decimals it shows.
    bool readOutShowsRemoteValue(QString& told)
    {
        const QStringList texts = readOut();
        if (texts.isEmpty())
            return false;
        int decimals = 0;
        const double shown = shownNumber(texts[0], &decimals);
        const QString reply = client.ask(QStringLiteral("CALC1:MARK1:Y?"));
        const double remote = reply.section(QLatin1Char(','), 0, 0).toDouble();
        told = QStringLiteral("read-out %1, remote %2").arg(texts.join(QStringLiteral(" | ")), reply);
        return !std::isnan(shown) && std::abs(shown - remote) <= 0.51 * std::pow(10.0, -decimals);
    }
    void addMarkerByClick()
    {
        ASSERT_NO_FATAL_FAILURE(openMenu("markerMenuEntry", QStringLiteral("addMarkerButton")));
        ASSERT_NO_FATAL_FAILURE(clickNamed(QStringLiteral("addMarkerButton")));
        ASSERT_TRUE(waitFor([&] { return trace() && trace()->markers()->size() == 1; }));
    }
    void expectNoValueShown(const char* what)
    {
        SCOPED_TRACE(what);
        EXPECT_TRUE(waitFor([&] { return holdsNoNumber(readOut()); })) << readOut().join(" | ").toStdString();
        EXPECT_FALSE(trace()->showsData());
        // The abscissa stays: the marker stands where it is.
        QQuickItem* abscissa = item(QStringLiteral("abscissaInput"));
        ASSERT_NE(abscissa, nullptr);
        const double x = client.ask(QStringLiteral("CALC1:MARK1:X?")).toDouble();
        EXPECT_NEAR(abscissa->property("value").toDouble(), x, 1e-6 * std::abs(x));
        EXPECT_TRUE(replyOrError(QStringLiteral("CALC1:MARK1:Y?")).startsWith(QStringLiteral("-230,")));
    }
};

// After a reset with the sweeps held the marker's read-out shows no number until a sweep measures the
// trace; then the value the remote read gives. New sweep points bring "no value" back, until the next
// sweep.
TEST_F(MarkerReadOutOfMainWindow, ShowsNoValueUntilTheTraceIsMeasured)
{
    ASSERT_EQ(client.ask(QStringLiteral("*RST;:INIT:CONT OFF;*OPC?")), QStringLiteral("1"));
    ASSERT_TRUE(waitFor([&] { return trace() != nullptr && !trace()->showsData(); }));
    ASSERT_NO_FATAL_FAILURE(addMarkerByClick());
    expectNoValueShown("after the reset");
    keepPicture(window, QStringLiteral("markerreadout-unmeasured"));

    ASSERT_EQ(client.ask(QStringLiteral("INIT;*OPC?"), 60000), QStringLiteral("1"));
    QString told;
    EXPECT_TRUE(waitFor([&] { return readOutShowsRemoteValue(told); })) << told.toStdString();
    EXPECT_TRUE(trace()->showsData());

    ASSERT_EQ(client.ask(QStringLiteral("SENS1:FREQ:STAR 20E6;*OPC?")), QStringLiteral("1"));
    expectNoValueShown("after the start frequency changed");

    ASSERT_EQ(client.ask(QStringLiteral("INIT;*OPC?"), 60000), QStringLiteral("1"));
    EXPECT_TRUE(waitFor([&] { return readOutShowsRemoteValue(told); })) << told.toStdString();
}

// A marker added over SCPI, on every read-out format of the trace: each of its values is a dash while
// the trace is not measured, and a number once it is.
TEST_F(MarkerReadOutOfMainWindow, EveryValueOfEveryFormatWaitsForTheSweep)
{
    ASSERT_EQ(client.ask(QStringLiteral("*RST;:INIT:CONT OFF;*OPC?")), QStringLiteral("1"));
    ASSERT_EQ(client.ask(QStringLiteral("CALC1:MARK1 ON;*OPC?")), QStringLiteral("1"));
    ASSERT_TRUE(waitFor([&] { return trace() && trace()->markers()->size() == 1; }));
    for (const char* format : {"MLOG", "PHAS", "SMIT", "POL", "SWR"}) {
        SCOPED_TRACE(format);
        ASSERT_EQ(client.ask(QStringLiteral("CALC1:FORM %1;*OPC?").arg(QLatin1String(format))), QStringLiteral("1"));
        EXPECT_TRUE(waitFor([&] { return holdsNoNumber(readOut()); })) << readOut().join(" | ").toStdString();
    }
    ASSERT_EQ(client.ask(QStringLiteral("INIT;*OPC?"), 60000), QStringLiteral("1"));
    EXPECT_TRUE(waitFor([&] {
        const QStringList texts = readOut();
        return !texts.isEmpty() && std::none_of(texts.begin(), texts.end(), [](const QString& text) {
            return std::isnan(shownNumber(text));
        });
    })) << readOut().join(" | ").toStdString();
}

// The limit test's caption and the statistics list of a trace not yet measured tell no result: "-"
// where a measured trace says "Pass" or "Fail" and shows its figures; after a sweep they say what the
// remote reads of the same trace give.
TEST_F(MarkerReadOutOfMainWindow, LimitCaptionAndStatisticsWaitForTheSweep)
{
    ASSERT_EQ(client.ask(QStringLiteral("*RST;:INIT:CONT OFF;*OPC?")), QStringLiteral("1"));
    ASSERT_EQ(client.ask(QStringLiteral("CALC1:LIM ON;:CALC1:MST ON;*OPC?")), QStringLiteral("1"));
    const auto caption = [&] { return text(QStringLiteral("limitCaption")); };
    const auto figures = [&] { return text(QStringLiteral("statisticsValue")).split(QLatin1Char('\n')); };
    EXPECT_TRUE(waitFor([&] { return caption().endsWith(QStringLiteral(" -")); })) << caption().toStdString();
    EXPECT_FALSE(caption().contains(QStringLiteral("Pass")));
    EXPECT_TRUE(waitFor([&] { return figures() == QStringList{"-", "-", "-"}; }))
        << figures().join(" | ").toStdString();
    EXPECT_TRUE(replyOrError(QStringLiteral("CALC1:LIM:FAIL?")).startsWith(QStringLiteral("-230,")));
    EXPECT_TRUE(replyOrError(QStringLiteral("CALC1:MST:DATA?")).startsWith(QStringLiteral("-230,")));

    ASSERT_EQ(client.ask(QStringLiteral("INIT;*OPC?"), 60000), QStringLiteral("1"));
    const QString failed = client.ask(QStringLiteral("CALC1:LIM:FAIL?"));
    ASSERT_TRUE(failed == QLatin1String("0") || failed == QLatin1String("1")) << failed.toStdString();
    const QString verdict = failed == QLatin1String("1") ? QStringLiteral("Fail") : QStringLiteral("Pass");
    EXPECT_TRUE(waitFor([&] { return caption().endsWith(verdict); })) << caption().toStdString();
    const double mean = client.ask(QStringLiteral("CALC1:MST:DATA?")).section(QLatin1Char(','), 0, 0).toDouble();
    int decimals = 0;
    EXPECT_TRUE(waitFor([&] {
        const double shown = shownNumber(figures().value(0), &decimals);
        return !std::isnan(shown) && std::abs(shown - mean) <= 0.51 * std::pow(10.0, -decimals);
    })) << figures().join(" | ").toStdString() << " against " << mean;

    // New sweep points: no result again.
    ASSERT_EQ(client.ask(QStringLiteral("SENS1:SWE:POIN 101;*OPC?")), QStringLiteral("1"));
    EXPECT_TRUE(waitFor([&] { return caption().endsWith(QStringLiteral(" -")); })) << caption().toStdString();
    EXPECT_TRUE(waitFor([&] { return figures() == QStringList{"-", "-", "-"}; }))
        << figures().join(" | ").toStdString();
}

} // namespace
