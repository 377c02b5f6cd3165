// "import dud.charts" from QML: rectangular, polar and Smith charts with two traces each.
// With OpenGL (under a virtual X display) and with the software scene graph (offscreen) the frames
// are grabbed, checked alike and kept as PNGs in <build>/artifacts/charts.
#include "sampletrace.h"

#include <dud/charts/chart.h>
#include <dud/charts/linenode.h>
#include <dud/charts/refreshpulse.h>

#include <QDir>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <window_frames.h>

#include <complex>
#include <memory>
#include <numbers>

using namespace Charts;
using Charts::test::SampleTrace;

namespace {

// The path ends in a slash, so callers append the QML file name directly. DUD_SOURCE_DIR must be
// set in the environment: unset, the path would start at the filesystem root.
QString sourceDir()
{
    return QString::fromLocal8Bit(qgetenv("DUD_SOURCE_DIR")) + "/plotkit/tests/qml/";
}

// An unset or non-numeric variable reads as 0, so OpenGL is demanded only where the environment
// asks for it with 1.
bool expectOpenGL()
{
    return qEnvironmentVariableIntValue("DUD_EXPECT_GL") == 1;
}

// The name is used three times: as the stem of the QML file, as the stem of the PNG and as the
// suffix of the test name. GoogleTest allows only letters, digits and underscores in the last.
struct Scene
{
    const char* name;
    std::function<void(SampleTrace&, SampleTrace&)> fill;
};

constexpr double pi = std::numbers::pi;

void rectangularTraces(SampleTrace& first, SampleTrace& second)
{
    const int n = 2001;
    first.fill(n, [](int i) {
        const double x = double(i) / (n - 1);
        // Three periods between 0.2 and 0.8, well inside the default unit viewport.
        return std::pair<double, double>(x, 0.5 + 0.3 * std::sin(2 * pi * 3 * x));
    });
    // Rises past the top: drawn along the top edge, not cut.
    second.fill(n, [](int i) {
        const double x = double(i) / (n - 1);
        // y runs from 0.1 to 1.3 and passes the viewport's top, y = 1, at x = sqrt(0.75), about
        // 0.87.
        return std::pair<double, double>(x, 0.1 + 1.2 * x * x);
    });
    second.data()->setBoundingY(Bounded);
}

void roundSetup(SampleTrace& trace)
{
    trace.data()->setSquaredViewPort(true);
    trace.data()->setBoundingX(BoundedRound);
    trace.data()->setBoundingY(BoundedRound);
}

void polarTraces(SampleTrace& first, SampleTrace& second)
{
    const ViewPort vp{-1.f, -1.f, 2.f, 2.f};
    const int n = 1500;
    first.fill(
        n,
        [](int i) {
            // t goes from 0 to 1 while the radius grows from 0.1 to 0.9 and the angle reaches 6
            // pi: a spiral of three turns that stays inside the unit circle.
            const double t = double(i) / (n - 1);
            return std::pair<double, double>(std::polar(0.1 + 0.8 * t, 6 * pi * t).real(),
                                             std::polar(0.1 + 0.8 * t, 6 * pi * t).imag());
        },
        vp);
    second.fill(
        n,
        [](int i) {
            // The lower half of a circle of radius 0.6, from (0.6, 0) through (0, -0.6) to (-0.6,
            // 0).
            const auto g = std::polar(0.6, -pi * double(i) / (n - 1));
            return std::pair<double, double>(g.real(), g.imag());
        },
        vp);
    roundSetup(first);
    roundSetup(second);
}

void smithTraces(SampleTrace& first, SampleTrace& second)
{
    const ViewPort vp{-1.f, -1.f, 2.f, 2.f};
    const int n = 1500;
    // Maps a normalised impedance to its reflection coefficient. With a resistance of 0 or more
    // the result stays within the unit circle, which the viewport just covers; z = 1 lands in the
    // centre.
    auto gamma = [](std::complex<double> z) { return (z - 1.0) / (z + 1.0); };
    // A series resonator: resistance 1 with the reactance sweeping through 0.
    first.fill(
        n,
        [&](int i) {
            // The sweep starts at z = 1 - 5i, about (0.86, -0.34), and ends at the mirror image
            // above the real axis.
            const auto g = gamma({1.0, -5.0 + 10.0 * i / (n - 1)});
            return std::pair<double, double>(g.real(), g.imag());
        },
        vp);
    // Reactance 0.5 with the resistance sweeping from 0 to 5.
    second.fill(
        n,
        [&](int i) {
            // The first point, z = 0.5i, has no resistance and lies exactly on the rim at (-0.6,
            // 0.8); the last, z = 5 + 0.5i, is near (0.67, 0.03).
            const auto g = gamma({5.0 * i / (n - 1), 0.5});
            return std::pair<double, double>(g.real(), g.imag());
        },
        vp);
    roundSetup(first);
    roundSetup(second);
}

int countPixels(const QImage& image, const std::function<bool(QColor)>& match)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += match(image.pixelColor(x, y));
    return count;
}

class ChartScene : public ::testing::TestWithParam<Scene>
{
};

TEST_P(ChartScene, RendersGridAndTwoTraces)
{
    const Scene& scene = GetParam();
    QQuickView view;
    view.engine()->addImportPath(QString::fromLocal8Bit(qgetenv("DUD_BINARY_DIR")) + "/qml");
    view.setSource(QUrl::fromLocalFile(sourceDir() + scene.name + ".qml"));
    ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
    auto* chart = view.rootObject()->findChild<Chart*>("chart");
    ASSERT_NE(chart, nullptr);

    // Declared after the view and so destroyed before it: the traces go while the chart still
    // exists and can drop them.
    SampleTrace first;
    SampleTrace second;
    scene.fill(first, second);
    first.data()->setColor(QColor(220, 0, 0));
    first.data()->setWidth(2.f);
    second.data()->setColor(QColor(0, 0, 220));
    second.data()->setWidth(2.f);
    // The chart's next refresh tick brings both traces up to date; the frame after it shows them.
    QSignalSpy redrawn(&RefreshPulse::instance(), &RefreshPulse::chartRedrawing);
    chart->addTrace(&first);
    chart->addTrace(&second);

    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // The notice may already have come while the window was being exposed. QSignalSpy::wait() only
    // counts new signals, so the recorded ones are checked first.
    ASSERT_TRUE(!redrawn.isEmpty() || redrawn.wait(dud::test::scaledWait(10000)));
    ASSERT_TRUE(dud::test::waitForFrame(&view));
    const QImage image = view.grabWindow();
    ASSERT_FALSE(image.isNull());

    const bool openGL = view.rendererInterface()->graphicsApi() == QSGRendererInterface::OpenGL;
    // Without this check a run meant for OpenGL could fall back to another renderer and still pass
    // on the pixel counts.
    if (expectOpenGL()) {
        ASSERT_TRUE(openGL) << "custom materials need OpenGL here";
    }

    // Offscreen the software scene graph paints the same geometry: the frames match in content.
    const QString dir = QString::fromLocal8Bit(qgetenv("DUD_BINARY_DIR")) + "/artifacts/charts";
    QDir().mkpath(dir);
    ASSERT_TRUE(image.save(dir + "/" + scene.name + (openGL ? "" : "-software") + ".png"));

    // Only pixels mostly covered by the line count: at half coverage over white, (220, 0, 0)
    // becomes about (237, 127, 127) and fails the green and blue limits.
    const int red =
        countPixels(image, [](QColor c) { return c.red() > 150 && c.green() < 90 && c.blue() < 90; });
    const int blue =
        countPixels(image, [](QColor c) { return c.blue() > 150 && c.red() < 90 && c.green() < 90; });
    // Equal channels below 200 leave out the white background and both trace colours. Anything
    // else drawn in grey or black would count as grid too.
    const int grid = countPixels(
        image, [](QColor c) { return c.red() == c.green() && c.green() == c.blue() && c.red() < 200; });
    EXPECT_GT(red, 300) << "first trace";
    EXPECT_GT(blue, 300) << "second trace";
    EXPECT_GT(grid, 1000) << "grid lines";

    // Nothing is drawn outside the chart's area (20-pixel margin), traces included.
    const int outside = countPixels(image.copy(0, 0, 480, 15), [](QColor c) { return c != Qt::white; });
    EXPECT_EQ(outside, 0);
}

INSTANTIATE_TEST_SUITE_P(Scenes, ChartScene,
                         ::testing::Values(Scene{"rectangular", rectangularTraces},
                                           Scene{"polar", polarTraces}, Scene{"smith", smithTraces}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ChartSceneQml, ValueTypeSingletonAndLabels)
{
    QQuickView view;
    view.engine()->addImportPath(QString::fromLocal8Bit(qgetenv("DUD_BINARY_DIR")) + "/qml");
    view.setSource(QUrl::fromLocalFile(sourceDir() + "rectangular.qml"));
    ASSERT_EQ(view.status(), QQuickView::Ready);
    QObject* root = view.rootObject();
    // A property missing from the QML root gives an invalid QVariant, which converts to 0, so
    // these non-zero values also prove that the properties exist.
    EXPECT_DOUBLE_EQ(root->property("rangeMax").toDouble(), 10.0);
    EXPECT_DOUBLE_EQ(root->property("mapped").toDouble(), 50.0);
    EXPECT_DOUBLE_EQ(root->property("labelCount").toDouble(), 10.0);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto* grid = root->findChild<QQuickItem*>("grid");
    ASSERT_NE(grid, nullptr);
    // Writes the value type from C++ through the meta-object. The label count has to stay at 10
    // for the range 0 to 20.
    grid->setProperty("xRange", QVariant::fromValue(Span(0, 20)));
    EXPECT_DOUBLE_EQ(root->property("labelCount").toDouble(), 10.0);
    auto* chart = root->findChild<Chart*>("chart");
    ASSERT_NE(chart->rubberBand(), nullptr);
    EXPECT_TRUE(chart->isZoomEnabled());
}

} // namespace
