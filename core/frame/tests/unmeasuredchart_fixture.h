#pragma once

// The main window's diagram on the demo analyzer with its active trace, read as the chart draws it:
// the pixels of the trace's colour in a picture of the window or of the report, the marker glyphs
// shown, the refusals the window tells; and the remote steps that reset the trace to placeholders
// and measure it.

#include "activetrace_fixture.h"

#include <dud/core/files/reportmanager.h>
#include <dud/core/markers/markercollection.h>
#include <dud/core/markers/markerview.h>
#include <dud/core/traces/charttrace.h>

#include <QFile>
#include <QImage>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace dud::core::testing {

class UnmeasuredChart : public dud::core::testing::ActiveTraceWindow
{
protected:
    void resetHeld()
    {
        ASSERT_EQ(client.ask(QStringLiteral("*RST;:INIT:CONT OFF;*OPC?")), QStringLiteral("1"));
        ASSERT_TRUE(waitFor([&] { return trace() != nullptr && !trace()->showsData(); }));
    }
    void measure()
    {
        ASSERT_EQ(client.ask(QStringLiteral("INIT;*OPC?"), 60000), QStringLiteral("1"));
        ASSERT_TRUE(waitFor([&] { return trace()->showsData(); }));
    }
    void setFormat(const char* format)
    {
        ASSERT_EQ(client.ask(QStringLiteral("CALC1:FORM %1;*OPC?").arg(QLatin1String(format))),
                  QStringLiteral("1"));
    }
    void addMarkerByClick()
    {
        ASSERT_NO_FATAL_FAILURE(openMenu("markerMenuEntry", QStringLiteral("addMarkerButton")));
        ASSERT_NO_FATAL_FAILURE(clickNamed(QStringLiteral("addMarkerButton")));
        ASSERT_TRUE(waitFor([&] { return trace() && trace()->markers()->size() == 1; }));
    }
    MarkerView* marker() const { return trace()->markers()->activeMarker(); }

    // The marker glyphs shown over the chart (the marker's number and icon over its point).
    int shownGlyphs() const
    {
        int shown = 0;
        for (QQuickItem* glyph : items(QStringLiteral("markerGlyph")))
            shown += glyph->isVisible() && glyph->width() > 0 ? 1 : 0;
        return shown;
    }

    // The pixels of the chart, in a picture of the window (or of the item `pictured`, as the report
    // takes it), of the trace's colour, besides those of the marker's place on the bottom edge (its
    // indicator) and of the read-outs and captions over the chart: what the curve and glyphs draw,
    // per column of the chart in the picture from its left edge there (`first`, -1 when there is
    // no chart or picture); curvePixels counts them all.
    struct CurveColumns
    {
        int first = -1;
        std::vector<int> pixels;
    };
    // `faint` counts the pixels a thin line only partly covers too: those of the trace's colour
    // blended with a white background by a quarter or more.
    CurveColumns curveColumns(const QImage& picture, QQuickItem* pictured = nullptr, bool faint = false) const
    {
        CurveColumns columns;
        QQuickItem* chart = item(QStringLiteral("diagramChart"));
        if (!chart || picture.isNull())
            return columns;
        const qreal ratio = pictured ? picture.width() / pictured->width() : picture.devicePixelRatio();
        const auto inPicture = [&](QQuickItem* of) {
            const QRectF box = pictured ? of->mapRectToItem(pictured, QRectF(0, 0, of->width(), of->height()))
                                        : of->mapRectToScene(QRectF(0, 0, of->width(), of->height()));
            return QRect(QPoint(int(box.left() * ratio), int(box.top() * ratio)),
                         QPoint(int(std::ceil(box.right() * ratio)), int(std::ceil(box.bottom() * ratio))));
        };
        QList<QRect> left;
        for (const char* name :
             {"axisIndicator", "freeMarkerList", "continuedMarkerList", "alignedMarkerList",
              "setAsideMarkerList", "activeNumbers", "traceFailsCaptionBacking"})
            for (QQuickItem* found : items(QLatin1String(name)))
                if (found->isVisible())
                    left << inPicture(found).adjusted(-2, -2, 2, 2);
        const QColor colour = trace()->color();
        const QRect area = inPicture(chart).intersected(picture.rect());
        columns.first = area.left();
        columns.pixels.assign(static_cast<std::size_t>(std::max(area.width(), 0)), 0);
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor pixel = picture.pixelColor(x, y);
                if (faint ? !tintedBy(pixel, colour)
                          : std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green()) +
                                    std::abs(pixel.blue() - colour.blue()) >
                                60)
                    continue;
                if (std::none_of(left.begin(), left.end(), [&](const QRect& r) { return r.contains(x, y); }))
                    ++columns.pixels[static_cast<std::size_t>(x - area.left())];
            }
        return columns;
    }
    // Whether the pixel is `colour` over white by a share of a quarter or more, the same share in
    // each channel the colour sets apart from white (a grey grid line is none).
    static bool tintedBy(const QColor& pixel, const QColor& colour)
    {
        double low = 1.0;
        double high = 0.0;
        for (const auto& [shown, pure] :
             {std::pair(pixel.red(), colour.red()), std::pair(pixel.green(), colour.green()),
              std::pair(pixel.blue(), colour.blue())}) {
            if (255 - pure < 40)
                continue;
            const double share = double(255 - shown) / (255 - pure);
            low = std::min(low, share);
            high = std::max(high, share);
        }
        return low >= 0.25 && high <= 1.15 && high - low <= 0.2;
    }
    int curvePixels(const QImage& picture, QQuickItem* pictured = nullptr) const
    {
        const CurveColumns columns = curveColumns(picture, pictured);
        if (columns.first < 0)
            return -1;
        int count = 0;
        for (int pixels : columns.pixels)
            count += pixels;
        return count;
    }
    int curvePixels() const { return curvePixels(window->grabWindow()); }
    // The same of the report's picture, saved as an image file as the report menu does.
    int reportCurvePixels()
    {
        const QString path = home.filePath(QStringLiteral("report.png"));
        QFile::remove(path);
        if (!plugin->reportManager()->saveAsImage(path))
            return -1;
        return curvePixels(QImage(path), item(QStringLiteral("workspaceArea")));
    }
    // What the chart draws the trace from: its curve left out while the trace shows no data.
    bool chartDrawsCurve() const
    {
        ChartTrace* drawn = trace()->chartTrace();
        return drawn->drawsCurve() && drawn->data()->visible();
    }

    // The error the line left in the queue: "<code>,"<text>"".
    QString errorOf(const QString& line) { return client.ask(line + QStringLiteral(";:SYST:ERR?")); }
    // The words of the remote refusal of a marker search, without its remote hint.
    QString remoteSearchRefusal()
    {
        const QString error = errorOf(QStringLiteral("CALC1:MARK1:FUNC:EXEC"));
        static const QRegularExpression quoted(
            QStringLiteral("^-230,\\s*\"(?:[^;\"]*;)?(.*) \\(INIT or TRIG:SING measures it\\)\"$"));
        const QRegularExpressionMatch match = quoted.match(error);
        return match.hasMatch() ? match.captured(1) : QStringLiteral("<no refusal: %1>").arg(error);
    }
    // The refusal the window shows, closed by its button; empty when none shows.
    QString takeRefusal()
    {
        QQuickItem* label = nullptr;
        if (!waitFor([&] { return (label = item(QStringLiteral("messageLabel"))) != nullptr; }, 10000))
            return {};
        const QString said = label->property("text").toString();
        click(item(QStringLiteral("acceptButton")));
        EXPECT_TRUE(waitFor([&] { return item(QStringLiteral("messageLabel")) == nullptr; }));
        return said;
    }
    // Whether the item stands in a popup (a menu).
    static bool inPopup(const QQuickItem* of)
    {
        for (const QQuickItem* up = of; up; up = up->parentItem())
            if (QByteArray(up->metaObject()->className()).contains("PopupItem"))
                return true;
        return false;
    }
    // The shown button in the item named `within` (or in a popup of the program's windows) that says
    // `text`.
    QQuickItem* buttonSaying(const QString& text, const QString& within = {}) const
    {
        QList<QQuickItem*> roots;
        if (!within.isEmpty()) {
            if (QQuickItem* box = item(within))
                roots << box;
        } else {
            for (QWindow* top : QGuiApplication::topLevelWindows())
                if (auto* quick = qobject_cast<QQuickWindow*>(top); quick && quick->isVisible())
                    // (From the window's root: the popups' overlay is no child of the content.)
                    roots << (quick->contentItem()->parentItem() ? quick->contentItem()->parentItem()
                                                                 : quick->contentItem());
        }
        // Through the items as drawn: a popup's items are no children of the objects under the window.
        QList<QQuickItem*> walk = roots;
        while (!walk.isEmpty()) {
            QQuickItem* child = walk.takeFirst();
            if (!child->isVisible())
                continue;
            if (child->property("text").toString() == text &&
                child->metaObject()->indexOfSignal("clicked()") >= 0 && (!within.isEmpty() || inPopup(child)))
                return child;
            walk << child->childItems();
        }
        return nullptr;
    }
    void clickButtonSaying(const QString& text, const QString& within = {})
    {
        QQuickItem* button = nullptr;
        ASSERT_TRUE(waitFor([&] { return (button = buttonSaying(text, within)) != nullptr; }))
            << text.toStdString();
        click(button);
    }
    double remoteX() { return client.ask(QStringLiteral("CALC1:MARK1:X?")).toDouble(); }
};

} // namespace dud::core::testing
