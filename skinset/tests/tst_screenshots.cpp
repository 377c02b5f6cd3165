// A page of every styled control, drawn on a virtual display in the dark and the light palette.
// The frames are kept in <build>/artifacts/controls for a look by eye.
#include "stylesetup.h"

#include <QDir>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTest>

#include <window_frames.h>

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

// Every popup of the page has opened and no animation of an end runs (the busy rings turn for
// ever; the transitions of popups and colours are over).
bool pageAtRest(const QObject& page)
{
    for (const QObject* child : page.findChildren<QObject*>()) {
        if (child->inherits("QQuickPopup") && child->property("visible").toBool() &&
            !child->property("opened").toBool())
            return false;
        if (child->inherits("QQuickAbstractAnimation") && child->property("running").toBool() &&
            child->property("loops").toInt() > 0)
            return false;
    }
    return true;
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
        ASSERT_TRUE(QTest::qWaitFor([&] { return pageAtRest(*object); }, dud::test::scaledWait(10000)));
        ASSERT_TRUE(dud::test::waitForFrame(window));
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
