// A page of every styled control, drawn on a virtual display in the dark and the light palette.
// The frames are kept in <build>/artifacts/controls for a look by eye.
#include "stylesetup.h"

#include <QDir>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTest>

namespace {

double meanLuminance(const QImage& image)
{
    double sum = 0;
    int n = 0;
    for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4) {
            sum += qGray(image.pixel(x, y));
            ++n;
        }
    }
    return n ? sum / n : 0;
}

int distinctColours(const QImage& image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3)
            colours.insert(image.pixel(x, y));
    }
    return colours.size();
}

TEST(Screenshots, GalleryInBothPalettes)
{
    dud::test::selectStyle();
    QQmlEngine engine;
    dud::test::prepareEngine(engine);
    QQmlComponent component(&engine, QUrl::fromLocalFile(QStringLiteral(SKINSET_GALLERY)));
    std::unique_ptr<QObject> object(component.create());
    ASSERT_NE(object, nullptr) << component.errorString().toStdString();
    auto* window = qobject_cast<QQuickWindow*>(object.get());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    object->setProperty("popupsOpen", true);

    const QString dir = QStringLiteral(SKINSET_ARTIFACTS);
    ASSERT_TRUE(QDir().mkpath(dir));
    std::map<bool, QImage> frames;
    for (bool dark : {true, false}) {
        object->setProperty("dark", dark);
        QTest::qWait(800); // popup transitions and the busy rings settle
        QImage image = window->grabWindow();
        ASSERT_FALSE(image.isNull());
        EXPECT_GT(distinctColours(image), 50) << "a page of controls has many colours";
        const QString file = dir + (dark ? "/controls_dark.png" : "/controls_light.png");
        EXPECT_TRUE(image.save(file)) << file.toStdString();
        frames[dark] = image;
    }
    EXPECT_LT(meanLuminance(frames[true]) + 80, meanLuminance(frames[false]));
}

} // namespace
