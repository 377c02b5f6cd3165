// The marker overlays on a trace of a simulated analyzer: glyphs, search range lines and the
// read-out list load on the real components, follow the markers, and are photographed.
#include "traceview_support.h"

#include <dud/charts/chart.h>
#include <dud/charts/refreshpulse.h>
#include <dud/controls/skinsetplugin.h>
#include <dud/core/ratio/ratiomeasurement.h>
#include <dud/core/markers/markercollection.h>
#include <dud/core/traceviews/markerfunctionsadapter.h>
#include <dud/core/markers/markersearchcontroller.h>
#include <dud/core/markers/markersearchrangelines.h>
#include <dud/core/traceviews/markersqml.h>
#include <dud/core/markers/markerview.h>
#include <dud/core/stages/measurementformats.h>
#include <dud/core/traces/colorprovider.h>
#include <dud/core/traceviews/tintediconprovider.h>
#include <dud/core/traceviews/tracecollection.h>
#include <dud/core/traceviews/tracecontroller.h>
#include <dud/core/traces/tracefactory.h>
#include <dud/core/traceviews/tracetypesmodel.h>
#include <dud/core/traceviews/traceview.h>
#include <dud/devices/devicemanager.h>
#include <dud/devices/vnabase.h>
#include <dud/objkit/undomanager.h>

#include <QDir>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QThread>

#include <window_frames.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace dud;
using namespace dud::core;

namespace {

constexpr int Points = 201;

// Stands in for the diagram: the traces it shows, as rows with the role "trace".
class FakeDiagram : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject* displayedTraces READ displayedTraces CONSTANT)

public:
    explicit FakeDiagram(QObject* trace)
    {
        rows.setItemRoleNames({{Qt::UserRole, "trace"}});
        auto* row = new QStandardItem;
        row->setData(QVariant::fromValue(trace), Qt::UserRole);
        rows.appendRow(row);
    }
    QObject* displayedTraces() { return &rows; }
    Q_INVOKABLE void activateTrace(QObject* trace) { activated = trace; }

    QStandardItemModel rows;
    QObject* activated = nullptr;
};

// Stands in for the channel: its trace controller and marker functions.
class FakeChannel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject* traceController MEMBER traceController CONSTANT)
    Q_PROPERTY(QObject* markerFunctions MEMBER markerFunctions CONSTANT)

public:
    QObject* traceController = nullptr;
    QObject* markerFunctions = nullptr;
};

// Stands in for the channel controller with one channel.
class FakeChannelController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject* activeChannel MEMBER activeChannel CONSTANT)
    Q_PROPERTY(QObject* channels MEMBER channels CONSTANT)

public:
    Q_INVOKABLE void activate(QObject*) {}
    QObject* activeChannel = nullptr;
    QObject* channels = nullptr;
};

class MarkerViewsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        qputenv("QT_QUICK_CONTROLS_MATERIAL_VARIANT", "Dense");
        QQuickStyle::setStyle(QStringLiteral("dud.controls"));
        QQuickStyle::setFallbackStyle(QStringLiteral("Material"));
        controls::SkinsetPlugin::registerTypes();
        registerMeasurementFormats();
        registerTraceCreators();
        registerTraceQmlTypes();
        registerMarkersQmlTypes();
    }

    MarkerViewsTest()
    {
        diagram.rows.item(0)->setData(QVariant::fromValue<QObject*>(view), Qt::UserRole);

        engine.addImportPath("qrc:/resources/qml");
        engine.addImageProvider(QLatin1String(TintedIconProvider::providerId), new TintedIconProvider);
        engine.setOutputWarningsToStandardError(false);
        QObject::connect(&engine, &QQmlEngine::warnings, [this](const QList<QQmlError>& list) {
            for (const auto& error : list)
                warnings << error.toString();
        });
    }

    void TearDown() override { EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString(); }

    // A band-pass response in dB: a flat top near 0 dB between skirts falling to -60 dB.
    void showBandPass()
    {
        QList<std::complex<double>> values;
        for (int i = 0; i < Points; ++i) {
            const double f = 1e9 + 2e9 * i / (Points - 1);
            const double x = (f - 2e9) / 0.3e9;
            const double db = -3.0 * std::pow(x, 4) + 0.8 * std::sin(f / 0.07e9);
            values.append(std::complex<double>(std::max(db, -60.0), 0.0));
        }
        ASSERT_TRUE(view->dataTrace()->setOutputData(values));
        view->autoscale();
    }

    std::unique_ptr<QQuickItem> loadScene()
    {
        QFile file(QString::fromLocal8Bit(qgetenv("DUD_SOURCE_DIR")) +
                   "/core/traceviews/tests/qml/MarkersScene.qml");
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        QQmlComponent component(&engine);
        // Beside the overlays, so that the scene sees the module's internal components.
        component.setData(file.readAll(), QUrl("qrc:/resources/qml/dud/diagram/MarkersScene.qml"));
        std::unique_ptr<QObject> object(
            component.createWithInitialProperties({{"trace", QVariant::fromValue<QObject*>(view)},
                                                   {"diagram", QVariant::fromValue<QObject*>(&diagram)}}));
        EXPECT_TRUE(object) << component.errorString().toStdString();
        auto* item = qobject_cast<QQuickItem*>(object.release());
        if (!item)
            return nullptr;
        item->setParentItem(window.contentItem());
        window.resize(int(item->width()), int(item->height()));
        // The chart's next refresh tick brings the trace up to date; the frame after it shows it.
        QSignalSpy redrawn(&Charts::RefreshPulse::instance(), &Charts::RefreshPulse::chartRedrawing);
        auto* chart = item->findChild<Charts::Chart*>("chart");
        if (chart)
            chart->addTrace(view->chartTrace());
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        if (chart) {
            EXPECT_TRUE(!redrawn.isEmpty() || redrawn.wait(dud::test::scaledWait(10000)));
        }
        EXPECT_TRUE(dud::test::waitForFrame(&window));
        return std::unique_ptr<QQuickItem>(item);
    }

    // The shown items of the visual tree with that name.
    std::unique_ptr<QObject> loadFile(const QString& url, const QVariantMap& properties)
    {
        QQmlComponent component(&engine, QUrl(url));
        std::unique_ptr<QObject> object(component.createWithInitialProperties(properties));
        EXPECT_TRUE(object) << component.errorString().toStdString();
        if (auto* item = qobject_cast<QQuickItem*>(object.get())) {
            item->setParentItem(window.contentItem());
            item->setSize({320, 900});
            window.resize(320, 900); // a window of no size draws nothing
        }
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_TRUE(dud::test::waitForFrame(&window));
        return object;
    }

    static QList<QQuickItem*> items(QQuickItem* root, const QString& name)
    {
        QList<QQuickItem*> found;
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            if (item->objectName() == name && item->isVisible())
                found.append(item);
            for (auto* child : item->childItems())
                walk(child);
        };
        walk(root);
        return found;
    }

    dud::test::SimulatedTraceView simulated{Points, 1e9, 3e9};
    TraceView* view = simulated.view.get();
    RatioMeasurement* measurement = simulated.measurement.get();
    ColorProvider& colors = simulated.colors;
    objkit::UndoManager& undo = simulated.undo;
    FakeDiagram diagram{nullptr};
    QQmlEngine engine;
    QStringList warnings;
    QQuickWindow window;
};

TEST_F(MarkerViewsTest, TraceWithThreeMarkersAndASearchRange)
{
    showBandPass();
    MarkerCollection* markers = view->markers();
    markers->addMarkers(3);
    (*markers)[0]->setAbsoluteAbscissaValue(1.6e9);
    (*markers)[2]->setAbsoluteAbscissaValue(2.45e9);
    markers->setReferenceMarker((*markers)[0]);
    MarkerSearchRangeLines* range = markers->searchRangeLines();
    range->rangeLine()->setStart(1.7e9);
    range->rangeLine()->setStop(2.3e9);
    range->setIsEnabled(true);
    range->setIsLinesVisible(true);
    MarkerSearchController* search = (*markers)[1]->markerSearchController();
    search->setSearchType(markersearch::SearchType::Maximum);
    search->setIsAutomaticTrackingEnabled(true);
    const double peak = (*markers)[1]->absoluteAbscissaValue();
    EXPECT_GE(peak, 1.7e9);
    EXPECT_LE(peak, 2.3e9);

    const std::unique_ptr<QQuickItem> scene = loadScene();
    ASSERT_TRUE(scene);

    // Three glyphs numbered R, 2 and 3; the tracking marker carries its search's short name.
    const QList<QQuickItem*> numbers = items(scene.get(), "numberLabel");
    ASSERT_EQ(numbers.size(), 3);
    EXPECT_EQ(numbers[0]->property("text").toString(), "R");
    EXPECT_EQ(numbers[1]->property("text").toString(), "2");
    EXPECT_EQ(numbers[2]->property("text").toString(), "3");
    const QList<QQuickItem*> searchLabels = items(scene.get(), "searchLabel");
    ASSERT_EQ(searchLabels.size(), 1);
    EXPECT_EQ(searchLabels[0]->property("text").toString(), "Max");

    // The glyphs stand at their abscissas: 1.6 GHz lies at 30 % of the plot's width.
    auto* glyphs = scene->findChild<QQuickItem*>("markerGlyphs");
    ASSERT_TRUE(glyphs);
    const QList<QQuickItem*> glyphItems = items(scene.get(), "markerGlyph");
    ASSERT_EQ(glyphItems.size(), 3);
    const double centre = glyphItems[0]->x() + glyphItems[0]->width() / 2;
    EXPECT_NEAR(centre, 0.3 * glyphs->width(), 1.0);

    // The range lines' handles at 1.7 and 2.3 GHz.
    auto* start = scene->findChild<QQuickItem*>("startHandle");
    auto* stop = scene->findChild<QQuickItem*>("stopHandle");
    ASSERT_TRUE(start && stop);
    EXPECT_NEAR(start->x(), 0.35 * glyphs->width(), 1.0);
    EXPECT_NEAR(stop->x(), 0.65 * glyphs->width(), 1.0);

    // The read-out list: three rows, relative read-outs of the two markers after the reference.
    const QList<QQuickItem*> rows = items(scene.get(), "markerNumber");
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0]->property("text").toString(), "R1");
    EXPECT_EQ(rows[1]->property("text").toString(), "Δ2");
    EXPECT_EQ(items(scene.get(), "responseLabel").size(), 3);

    // Moving a marker moves its glyph; its read-out shows the new value in the same label.
    const QList<QQuickItem*> responses = items(scene.get(), "responseLabel");
    ASSERT_EQ(responses.size(), 3);
    const QString readOut = responses[2]->property("text").toString();
    (*markers)[2]->setAbsoluteAbscissaValue(2e9);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return std::abs(glyphItems[2]->x() + glyphItems[2]->width() / 2 - 0.5 * glyphs->width()) <= 1.0 &&
                   responses[2]->property("text").toString() != readOut;
        },
        dud::test::scaledWait(10000)));
    EXPECT_NEAR(glyphItems[2]->x() + glyphItems[2]->width() / 2, 0.5 * glyphs->width(), 1.0);
    EXPECT_EQ(items(scene.get(), "responseLabel"), responses);
    EXPECT_NE(responses[2]->property("text").toString(), readOut);
    EXPECT_FALSE(responses[2]->property("text").toString().isEmpty());

    const QString dir = QString::fromLocal8Bit(qgetenv("DUD_BINARY_DIR")) + "/artifacts/markers";
    ASSERT_TRUE(QDir().mkpath(dir));
    const QImage image = window.grabWindow();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(dir + "/trace_three_markers_search_range.png"));

    // Pressing the second row of the read-out list makes the second marker active and the trace
    // the diagram's active one.
    const QList<QQuickItem*> lists = items(scene.get(), "freeMarkerList");
    ASSERT_EQ(lists.size(), 1);
    const QPoint secondRow =
        lists[0]->mapToScene(QPointF(lists[0]->width() - 10, lists[0]->height() * 1.5 / 3)).toPoint();
    QTest::mouseClick(&window, Qt::LeftButton, {}, secondRow);
    EXPECT_EQ(markers->activeMarkerIndex(), 1);
    EXPECT_EQ(diagram.activated, view);

    // Dragging a glyph beyond the plot's right edge puts its marker on the last point.
    const QPoint grip = glyphItems[2]->mapToScene(QPointF(13, glyphItems[2]->height() - 13)).toPoint();
    QTest::mousePress(&window, Qt::LeftButton, {}, grip);
    for (int dx = 40; dx <= 600; dx += 40)
        QTest::mouseMove(&window, grip + QPoint(dx, 0));
    QTest::mouseRelease(&window, Qt::LeftButton, {}, grip + QPoint(600, 0));
    EXPECT_DOUBLE_EQ((*markers)[2]->absoluteAbscissaValue(), 3e9);
    EXPECT_EQ(markers->activeMarkerIndex(), 2);

    // Dragging the start handle past the stop line swaps the lines; the handle drives the stop.
    const QPoint handle = start->mapToScene(QPointF(0, start->height() - 6)).toPoint();
    const int stopX = int(stop->mapToScene(QPointF(0, 0)).x());
    QTest::mousePress(&window, Qt::LeftButton, {}, handle);
    for (int x = handle.x() + 20; x <= stopX + 60; x += 20)
        QTest::mouseMove(&window, QPoint(x, handle.y()));
    const QPoint end(stopX + 60, handle.y());
    QTest::mouseMove(&window, end);
    QTest::mouseRelease(&window, Qt::LeftButton, {}, end);
    EXPECT_NEAR(range->rangeLine()->start(), 2.3e9, 1e6);
    EXPECT_GT(range->rangeLine()->stop(), 2.4e9);

    for (QQuickItem* item : window.contentItem()->childItems())
        item->setParentItem(nullptr);
}

// While the chart draws new data, a sweep's new marker value moves the glyph and changes the
// read-out in the frame that draws the chart's new data, not before; a marker moved by the user
// moves at once; with no chart drawing new data, a new value shows at once.
TEST_F(MarkerViewsTest, ASweepsMarkerValuesShowWithTheChartsFrame)
{
    showBandPass();
    MarkerCollection* markers = view->markers();
    markers->addMarkers(1);
    MarkerView* marker = (*markers)[0];
    marker->setAbsoluteAbscissaValue(2e9);
    const std::unique_ptr<QQuickItem> scene = loadScene();
    ASSERT_TRUE(scene);
    const QList<QQuickItem*> glyphs = items(scene.get(), "markerGlyph");
    const QList<QQuickItem*> responses = items(scene.get(), "responseLabel");
    ASSERT_EQ(glyphs.size(), 1);
    ASSERT_EQ(responses.size(), 1);
    QQuickItem* glyph = glyphs[0];
    QQuickItem* response = responses[0];
    const auto shownText = [&] { return response->property("text").toString(); };

    // What the glyph and the read-out show when the chart's redraw is announced.
    double yAtRedraw = NAN;
    QString textAtRedraw;
    int redraws = 0;
    const QMetaObject::Connection watching = QObject::connect(
        &Charts::RefreshPulse::instance(), &Charts::RefreshPulse::chartRedrawing, scene.get(), [&] {
            ++redraws;
            yAtRedraw = glyph->y();
            textAtRedraw = shownText();
        });

    // Values of successive sweeps, 10 dB apart, while the chart draws each of them.
    const auto sweep = [&](double offset) {
        QList<std::complex<double>> values = view->output()->data();
        for (std::complex<double>& value : values)
            value += offset;
        return view->dataTrace()->setOutputData(values);
    };
    struct Step
    {
        const char* what;
        double offset;
    };
    for (const Step& step : {Step{"down", -10.0}, Step{"up", 10.0}, Step{"down again", -10.0}}) {
        SCOPED_TRACE(step.what);
        // Charts count as drawing new data for a second after their last redraw: one is told here,
        // so that however long a busy machine took since, the sweep below comes while they draw.
        emit Charts::RefreshPulse::instance().chartRedrawing();
        const double yBefore = glyph->y();
        const QString textBefore = shownText();
        const int redrawsBefore = redraws;
        ASSERT_TRUE(sweep(step.offset));
        EXPECT_DOUBLE_EQ(glyph->y(), yBefore) << "the glyph waits for the chart's frame";
        EXPECT_EQ(shownText(), textBefore) << "the read-out waits for the chart's frame";
        ASSERT_TRUE(QTest::qWaitFor([&] { return redraws > redrawsBefore; }, 20000));
        EXPECT_NE(yAtRedraw, yBefore) << "the glyph moves in the chart's frame";
        EXPECT_EQ(step.offset < 0, yAtRedraw > yBefore);
        EXPECT_NE(textAtRedraw, textBefore) << "the read-out changes in the chart's frame";
        EXPECT_EQ(glyph->y(), yAtRedraw);
        EXPECT_EQ(shownText(), textAtRedraw);
    }

    // Moved by the user, the marker's glyph and read-out follow at once.
    const double xBefore = glyph->x();
    const QString textBefore = shownText();
    marker->setAbsoluteAbscissaValue(1.6e9);
    EXPECT_NE(glyph->x(), xBefore);
    EXPECT_NE(shownText(), textBefore);

    // No chart has drawn new data for a second: a new value shows at once.
    // Time itself under test: a second passes without a chart's redraw.
    QTest::qWait(1100);
    const double yBefore = glyph->y();
    ASSERT_TRUE(sweep(-10.0));
    EXPECT_GT(glyph->y(), yBefore);
    QObject::disconnect(watching);

    for (QQuickItem* item : window.contentItem()->childItems())
        item->setParentItem(nullptr);
}

// The side menus on a channel's real trace controller: the search type box searches at once, the
// marker menu adds markers.
TEST_F(MarkerViewsTest, SideMenusDriveTheActiveMarker)
{
    TraceController traces(measurement, QList<TraceType>{constants::scatteringTrace()},
                           QThread::currentThread(), nullptr, &undo);
    traces.addTrace();
    TraceView* active = traces.activeTrace();
    ASSERT_TRUE(active);
    active->subscribe(measurement, &colors);
    QList<std::complex<double>> values(Points, {-40.0, 0.0});
    values[150] = {-3.0, 0.0};
    ASSERT_TRUE(active->dataTrace()->setOutputData(values));
    MarkerFunctionsAdapter functions([] { return nullptr; });
    FakeChannel channel;
    channel.traceController = &traces;
    channel.markerFunctions = &functions;
    FakeChannelController channels;
    channels.activeChannel = &channel;

    {
        const auto menu = loadFile("qrc:/resources/qml/dud/markers/MarkerMenu.qml",
                                   {{"channelController", QVariant::fromValue<QObject*>(&channels)}});
        ASSERT_TRUE(menu);
        auto* add = menu->findChild<QObject*>("addMarkerButton");
        ASSERT_TRUE(add);
        QMetaObject::invokeMethod(add, "clicked");
        ASSERT_EQ(active->markers()->size(), 1);
        EXPECT_EQ(active->markers()->activeMarkerIndex(), 0);
    }
    {
        const auto menu = loadFile("qrc:/resources/qml/dud/markers/SearchMenu.qml",
                                   {{"channelController", QVariant::fromValue<QObject*>(&channels)}});
        ASSERT_TRUE(menu);
        auto* type = menu->findChild<QObject*>("searchTypeBox");
        ASSERT_TRUE(type);
        QMetaObject::invokeMethod(type, "activated", Q_ARG(int, 0));
        MarkerView* marker = active->markers()->activeMarker();
        EXPECT_EQ(marker->markerSearchController()->searchType(), markersearch::SearchType::Maximum);
        EXPECT_DOUBLE_EQ(marker->absoluteAbscissaValue(), 1e9 + 2e9 * 150 / (Points - 1));
    }
    {
        const auto menu = loadFile("qrc:/resources/qml/dud/diagram/MarkerContextMenu.qml",
                                   {{"channel", QVariant::fromValue<QObject*>(&channel)},
                                    {"trace", QVariant::fromValue<QObject*>(active)}});
        ASSERT_TRUE(menu);
        menu->setProperty("marker", QVariant::fromValue<QObject*>(active->markers()->activeMarker()));
        EXPECT_TRUE(dud::test::waitForFrame(&window)); // the menu shows the marker
    }
    active->unsubscribe();
}

// The marker glyphs' icons, one shared image for each icon and colour: each draws as the
// recolourable image of the style draws that icon in that colour, pixel for pixel, over the
// chart's dark fill; a transparent colour leaves the icon as drawn.
TEST_F(MarkerViewsTest, TintedIconsDrawAsRecolouredImages)
{
    struct Case
    {
        const char* icon;
        const char* colour;
        int size;
    };
    const Case cases[] = {
        {"Marker.svg", "#1f77b4", 18},         // an active glyph's icon in its trace's colour
        {"InactiveMarker.svg", "#fafafa", 26}, // the light outline under an icon
        {"InactiveMarker.svg", "#303030", 26}, // the outline with the dark theme
        {"InactiveMarker.svg", "#e6550d", 12}, // the indicator on the bottom edge
        {"Marker.svg", "#80ff0000", 18},       // a colour drawn half through
        {"Marker.svg", "#00000000", 18},       // transparent: the icon as drawn
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(
            QStringLiteral("%1 in %2 at %3 px").arg(each.icon, each.colour).arg(each.size).toStdString());
        const QString source = QStringLiteral(R"(
            import QtQuick
            import QtQuick.Controls.impl as ControlsImpl
            import dud.icons // (which brings the icons' resources)
            Rectangle {
                width: 80; height: 40; color: "#303030"
                ControlsImpl.ColorImage {
                    objectName: "recoloured"; x: 4; y: 4
                    source: "qrc:/resources/icons/%1"; sourceSize: Qt.size(%3, %3); color: "%2"
                }
                Image {
                    objectName: "tinted"; x: 44; y: 4
                    source: "image://tintedicons/%4/%1"; sourceSize: Qt.size(%3, %3)
                }
            })")
                                   .arg(QLatin1String(each.icon), QLatin1String(each.colour))
                                   .arg(each.size)
                                   .arg(QLatin1String(each.colour).mid(1));
        QQmlComponent component(&engine);
        component.setData(source.toUtf8(),
                          QUrl(QStringLiteral("qrc:/resources/qml/dud/diagram/TintedIcons.qml")));
        std::unique_ptr<QObject> object(component.create());
        ASSERT_TRUE(object) << component.errorString().toStdString();
        auto* scene = qobject_cast<QQuickItem*>(object.get());
        ASSERT_TRUE(scene);
        scene->setParentItem(window.contentItem());
        window.resize(80, 40);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        auto* recoloured = scene->findChild<QQuickItem*>(QStringLiteral("recoloured"));
        auto* tinted = scene->findChild<QQuickItem*>(QStringLiteral("tinted"));
        ASSERT_TRUE(recoloured && tinted);
        ASSERT_TRUE(dud::test::waitForFrame(&window));
        EXPECT_EQ(tinted->size(), QSizeF(each.size, each.size));
        EXPECT_EQ(recoloured->size(), tinted->size());
        const QImage drawn = window.grabWindow().convertToFormat(QImage::Format_ARGB32);
        const qreal ratio = drawn.devicePixelRatio();
        const auto part = [&](QQuickItem* item) {
            const QRectF at(item->x(), item->y(), item->width(), item->height());
            return drawn.copy(QRectF(at.topLeft() * ratio, at.size() * ratio).toAlignedRect());
        };
        const QImage expected = part(recoloured);
        EXPECT_EQ(part(tinted), expected);
        // The icon shows over the fill (but in the fill's own colour).
        int overFill = 0;
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x)
                overFill += expected.pixel(x, y) != qRgb(0x30, 0x30, 0x30) ? 1 : 0;
        if (QLatin1String(each.colour) != QLatin1String("#303030"))
            EXPECT_GT(overFill, 0) << "no icon drawn";
        scene->setParentItem(nullptr);
    }
}

} // namespace

#include "qmlviews_test.moc"
