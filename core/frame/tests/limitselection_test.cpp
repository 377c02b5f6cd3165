// The limit lines selected in the main window's limit table on the demo analyzer: a line selected
// there is selected on the diagram too, where it is edited and left out of the test. The table marks
// such a line, the diagram shows its handles, and the pass/fail caption and the remote result both
// leave it out; with the lines hidden a selected line stays in the test, unmarked.
#include "activetrace_fixture.h"

#include <QPointer>

#include <algorithm>

namespace {

using namespace dud::core;

class LimitSelectionOfMainWindow : public dud::core::testing::ActiveTraceWindow
{
protected:
    void SetUp() override
    {
        ActiveTraceWindow::SetUp();
        if (HasFatalFailure())
            return;
        // Over the sweep in view: a Max line under the trace (the trace fails it) and a Min line far
        // below it (the trace passes it).
        ASSERT_TRUE(client.sendAll({QStringLiteral("CALC1:LIM:DATA 2,1,1E9,8E9,-10,-10,2,1E9,8E9,-45,-45"),
                                    QStringLiteral("CALC1:LIM ON")}));
        ASSERT_TRUE(waitFor([&] { return caption().endsWith(QStringLiteral("Fail")); })) << caption().toStdString();
        openMenu("limitsMenuEntry", QStringLiteral("limitGroup"));
        clickNamed(QStringLiteral("editLimitsButton"));
        ASSERT_TRUE(waitFor([&] { return rowBoxes().size() == 2; }));
    }

    QString caption() const { return text(QStringLiteral("limitCaption")); }

    // The table's selection check boxes by row.
    QList<QQuickItem*> rowBoxes() const
    {
        QList<QQuickItem*> boxes = items(QStringLiteral("rowSelectionCheckBox"));
        boxes.erase(std::remove_if(boxes.begin(), boxes.end(), [](QQuickItem* box) { return !box->isVisible(); }),
                    boxes.end());
        std::sort(boxes.begin(), boxes.end(), [](QQuickItem* a, QQuickItem* b) {
            return a->property("rowIndex").toInt() < b->property("rowIndex").toInt();
        });
        return boxes;
    }
    // The rows whose number is marked as out of the test, in the table's order.
    QList<int> markedRows() const
    {
        QList<int> rows;
        for (QQuickItem* sign : items(QStringLiteral("lineOutOfTestSign"))) {
            if (!sign->isVisible())
                continue;
            // The row of the cell that holds it.
            QQuickItem* cell = sign->parentItem();
            while (cell && !cell->property("outOfTest").isValid())
                cell = cell->parentItem();
            if (cell)
                rows << cell->property("row").toInt();
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    // The lines on the diagram that show their end handles.
    int linesWithHandles() const
    {
        int shown = 0;
        for (QQuickItem* handle : items(QStringLiteral("startHandle")))
            if (handle->isVisible() && handle->opacity() > 0.99)
                ++shown;
        return shown;
    }

    // Clicks the check boxes of the rows whose selection differs from the one wanted.
    void selectRows(const QList<int>& wanted)
    {
        const QList<QQuickItem*> boxes = rowBoxes();
        ASSERT_EQ(boxes.size(), 2);
        for (QQuickItem* box : boxes) {
            const bool want = wanted.contains(box->property("rowIndex").toInt());
            if (box->property("checked").toBool() != want) {
                QPointer<QQuickItem> clicked = box;
                click(box);
                ASSERT_TRUE(waitFor([&] { return clicked && clicked->property("checked").toBool() == want; }));
            }
        }
    }
    // Shows or hides the lines with the menu's "Show" / "Hide" switch.
    void showLines(bool shown)
    {
        openMenu("limitsMenuEntry", QStringLiteral("limitGroup"));
        QQuickItem* lines = nullptr;
        ASSERT_TRUE(waitFor([&] { return (lines = item(QStringLiteral("limitLinesSwitch"))) != nullptr; }));
        dud::core::testing::bringIntoView(lines);
        QCoreApplication::processEvents();
        const QPointF at = lines->mapToScene(QPointF(lines->width() * (shown ? 0.25 : 0.75), lines->height() / 2));
        QTest::mouseClick(lines->window(), Qt::LeftButton, {}, at.toPoint());
        ASSERT_TRUE(waitFor([&] { return client.ask(QStringLiteral("CALC1:LIM:DISP?")) == (shown ? "1" : "0"); }));
    }

    // What the window shows and the remote reads tell agree: the rows marked, the caption's verdict and
    // the remote result are those wanted, and the caption's verdict is the remote one.
    bool shownAsWanted(const QList<int>& marked, bool failed, QString* why)
    {
        const QString verdict = caption();
        const QString remote = client.ask(QStringLiteral("CALC1:LIM:FAIL?"));
        const QList<int> rows = markedRows();
        *why = QStringLiteral("rows marked out of the test %1, caption \"%2\", remote result %3")
                   .arg([&] {
                       QStringList numbers;
                       for (int row : rows)
                           numbers << QString::number(row);
                       return numbers.join(QLatin1Char(' '));
                   }(), verdict, remote);
        return rows == marked && verdict.endsWith(failed ? QStringLiteral("Fail") : QStringLiteral("Pass")) &&
               remote == (failed ? QStringLiteral("1") : QStringLiteral("0"));
    }
};

// Rows selected by their check boxes, with the lines shown or hidden: a selected line is marked in the
// table and left out of the test while the diagram shows it selected, and it is tested, unmarked, while
// the lines are hidden. The caption says what the remote result says in every case.
TEST_F(LimitSelectionOfMainWindow, ATableSelectionShowsWhatTheTestLeavesOut)
{
    struct Case
    {
        const char* name;
        bool linesShown;
        QList<int> selected;
        QList<int> marked;
        bool failed;
        int handles;
    };
    const Case cases[] = {
        {"none selected", true, {}, {}, true, 0},
        {"the failed line selected", true, {0}, {0}, false, 1},
        {"the passed line selected", true, {1}, {1}, true, 1},
        {"both selected", true, {0, 1}, {0, 1}, false, 2},
        {"the failed line selected, lines hidden", false, {0}, {}, true, 0},
        {"both selected, lines hidden", false, {0, 1}, {}, true, 0},
        {"both selected, lines shown again", true, {0, 1}, {0, 1}, false, 2},
        {"none selected again", true, {}, {}, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(showLines(c.linesShown));
        ASSERT_NO_FATAL_FAILURE(selectRows(c.selected));
        QString why;
        EXPECT_TRUE(waitFor([&] { return shownAsWanted(c.marked, c.failed, &why); })) << why.toStdString();
        EXPECT_TRUE(waitFor([&] { return linesWithHandles() == c.handles; })) << linesWithHandles();
        keepPicture(window,
                    QStringLiteral("limit-selection-%1").arg(QString::fromLatin1(c.name).remove(',').replace(' ', '-')));
    }
}

// A line selected by a click on the diagram is marked in the table and left out of the test; a click
// on empty diagram space puts it back.
TEST_F(LimitSelectionOfMainWindow, ADiagramSelectionIsMarkedInTheTable)
{
    ASSERT_NO_FATAL_FAILURE(showLines(true));
    QQuickItem* curve = nullptr;
    ASSERT_TRUE(waitFor([&] {
        for (QQuickItem* each : items(QStringLiteral("limitCurve")))
            if (each->property("upDirection").toBool())
                curve = each;
        return curve != nullptr && dud::core::testing::standsStill(curve);
    }));
    const QPointF start = curve->property("p1").toPointF();
    const QPointF stop = curve->property("p2").toPointF();
    ASSERT_GT(stop.x() - start.x(), 100);
    QTest::mouseClick(window, Qt::LeftButton, {}, curve->mapToScene((start + stop) / 2).toPoint());
    QString why;
    EXPECT_TRUE(waitFor([&] { return shownAsWanted({0}, false, &why); })) << why.toStdString();
    EXPECT_TRUE(rowBoxes().value(0) && rowBoxes().value(0)->property("checked").toBool());
    // The mark tells why, under the pointer.
    QQuickItem* sign = nullptr;
    for (QQuickItem* each : items(QStringLiteral("lineOutOfTestSign")))
        if (each->isVisible())
            sign = each;
    ASSERT_NE(sign, nullptr);
    QObject* tip = sign->findChild<QObject*>(QStringLiteral("lineOutOfTestTip"));
    ASSERT_NE(tip, nullptr);
    QTest::mouseMove(window, sign->mapToScene(QPointF(sign->width() / 2, sign->height() / 2)).toPoint());
    EXPECT_TRUE(waitFor([&] { return tip->property("visible").toBool(); }));
    EXPECT_EQ(tip->property("text").toString(), QStringLiteral("Not tested while selected"));
    keepPicture(window, QStringLiteral("limit-selection-on-the-diagram"));

    QQuickItem* chart = item(QStringLiteral("diagramChart"));
    ASSERT_NE(chart, nullptr);
    // Above the lines and the trace, left of the caption.
    QTest::mouseClick(window, Qt::LeftButton, {},
                      chart->mapToScene(QPointF(chart->width() * 0.3, chart->height() * 0.1)).toPoint());
    EXPECT_TRUE(waitFor([&] { return shownAsWanted({}, true, &why); })) << why.toStdString();
}

// Lines a remote command puts in while the table is open select nothing: they are tested at once and the
// remote result reads their verdict. A line added with the table's button is selected, out of the test.
TEST_F(LimitSelectionOfMainWindow, LinesPutInRemotelyStayInTheTest)
{
    ASSERT_NO_FATAL_FAILURE(showLines(true));
    struct Case
    {
        const char* name;
        const char* lines;
        bool failed;
    };
    const Case cases[] = {
        {"a failed line last", "2,2,1E9,8E9,-45,-45,1,1E9,8E9,-10,-10", true},
        {"both passed", "2,2,1E9,8E9,-45,-45,1,1E9,8E9,40,40", false},
        {"a failed line alone", "1,1,1E9,8E9,-10,-10", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(client.sendAll({QStringLiteral("CALC1:LIM:DATA %1").arg(QLatin1String(c.lines))}));
        const int rows = QString::fromLatin1(c.lines).startsWith(QLatin1String("1,")) ? 1 : 2;
        ASSERT_TRUE(waitFor([&] { return rowBoxes().size() == rows; }));
        QString why;
        EXPECT_TRUE(waitFor([&] { return shownAsWanted({}, c.failed, &why); })) << why.toStdString();
        for (QQuickItem* box : rowBoxes())
            EXPECT_FALSE(box->property("checked").toBool()) << "row " << box->property("rowIndex").toInt();
        EXPECT_EQ(linesWithHandles(), 0);
    }
    // The user's own new line is selected at once, and marked.
    clickNamed(QStringLiteral("addLimitButton"));
    ASSERT_TRUE(waitFor([&] { return rowBoxes().size() == 2; }));
    EXPECT_TRUE(waitFor([&] { return rowBoxes().value(1) && rowBoxes().value(1)->property("checked").toBool(); }));
    EXPECT_FALSE(rowBoxes().value(0)->property("checked").toBool());
}

} // namespace
