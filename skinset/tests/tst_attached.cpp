// The attached type DudControls, the module's resources, the palettes and the common script.
#include "stylesetup.h"

#include <dud/controls/dudcontrolsattached.h>

#include <QColor>
#include <QFile>
#include <QSignalSpy>
#include <QQmlContext>
#include <QTest>

using dud::controls::DudControlsAttached;

namespace {

// Checks the class without any QML engine: the defaults first, then how often the setters signal.
TEST(DudControls, DefaultsAndChangeSignals)
{
    DudControlsAttached attached;
    EXPECT_TRUE(attached.label().isEmpty());
    EXPECT_EQ(attached.style(), DudControlsAttached::Filled);
    EXPECT_EQ(attached.colorStyle(), DudControlsAttached::Gray);
    EXPECT_EQ(attached.size(), DudControlsAttached::Large);

    // The spies are connected before the first write, so they count from zero.
    QSignalSpy label(&attached, &DudControlsAttached::labelChanged);
    QSignalSpy style(&attached, &DudControlsAttached::styleChanged);
    QSignalSpy colorStyle(&attached, &DudControlsAttached::colorStyleChanged);
    QSignalSpy size(&attached, &DudControlsAttached::sizeChanged);
    // The values differ from the defaults, so the first pass emits each signal once. The second
    // pass writes equal values, and the early return in the setters must keep every count at 1.
    for (int i = 0; i < 2; ++i) {
        attached.setLabel("x");
        attached.setStyle(DudControlsAttached::Flat);
        attached.setColorStyle(DudControlsAttached::Secondary);
        attached.setSize(DudControlsAttached::ExtraSmall);
    }
    attached.setStyle(DudControlsAttached::Flat);
    EXPECT_EQ(label.count(), 1);
    EXPECT_EQ(style.count(), 1);
    EXPECT_EQ(colorStyle.count(), 1);
    EXPECT_EQ(size.count(), 1);
    // Numbers outside the enumerations are kept as they are.
    attached.setSize(static_cast<DudControlsAttached::Size>(42));
    // Size has int as its fixed underlying type, so the cast to 42 is well defined and the setter
    // stores it without a range check.
    EXPECT_EQ(static_cast<int>(attached.size()), 42);
}

TEST(DudControls, ResourcesArePresent)
{
    // Reads the resource system directly. A file left out of the library's resources would
    // otherwise show up when some QML first asks for it; the trace names the missing path.
    for (const char* path :
         {":/dud/controls/qmldir", ":/dud/controls/Button.qml", ":/dud/controls/impl/qmldir",
          ":/dud/controls/impl/ColorsDW.qml", ":/dud/controls/impl/ColorsDUD.qml", ":/dud/controls/impl/Common.js",
          ":/dud/controls/icons/qmldir", ":/dud/controls/icons/resources/Check.svg",
          ":/dud/controls/icons/resources/ChevronDown.svg", ":/dud/controls/icons/resources/ChevronDownMed.svg",
          ":/dud/controls/icons/resources/Chevron-small-up.svg", ":/dud/controls/icons/resources/Chevron-small-down.svg",
          ":/dud/controls/icons/resources/Chevron-small-right.svg"}) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(QFile::exists(QString::fromLatin1(path)));
    }
}

// Gives each test a new engine, and with it new QML singletons, so a palette switched in one test
// does not reach the next. Objects held by a test body are destroyed before the fixture and its
// engine.
class Qml : public testing::Test
{
protected:
    // Runs before the first fixture is constructed, so the style is chosen before this suite has
    // an engine.
    static void SetUpTestSuite() { dud::test::selectStyle(); }
    void SetUp() override { dud::test::prepareEngine(engine); }
    QQmlEngine engine;
};

// The root writes no attached property and must read the defaults, while its child sets two of its
// own. The second source tries to create the type as an element and has to fail.
TEST_F(Qml, AttachedPropertiesFromQmlAndUncreatableElement)
{
    QString errors;
    auto object = dud::test::createQml(engine, R"(
import QtQuick
import dud.controls
Item {
    id: root
    property int styleRead: root.DudControls.style
    property int colorRead: root.DudControls.colorStyle
    property int sizeRead: root.DudControls.size
    property string labelRead: root.DudControls.label
    Item { id: child; objectName: "child"; DudControls.style: DudControls.Outline; DudControls.size: DudControls.Small }
    property int childStyle: child.DudControls.style
}
)",
                                       &errors);
    ASSERT_NE(object, nullptr) << errors.toStdString();
    EXPECT_EQ(object->property("styleRead").toInt(), 0);
    EXPECT_EQ(object->property("colorRead").toInt(), 0);
    EXPECT_EQ(object->property("sizeRead").toInt(), 3);
    EXPECT_TRUE(object->property("labelRead").toString().isEmpty());
    // Outline is 1. The root still reads 0 above, which shows that the two items have separate
    // attached objects.
    EXPECT_EQ(object->property("childStyle").toInt(), 1);

    auto refused = dud::test::createQml(engine, "import QtQuick\nimport dud.controls\nDudControls {}", &errors);
    EXPECT_EQ(refused, nullptr);
    // createQml replaces the earlier text in errors, so this is the refusal's own message, taken
    // from QML_UNCREATABLE.
    EXPECT_TRUE(errors.contains("DudControls only for attached properties")) << errors.toStdString();
}

// The palette is dark at first. Writing ColorsDW.isDark has to change ColorsDUD as well, and the
// bindings in the test object must follow without a reload.
TEST_F(Qml, PalettesFollowTheDarkSwitch)
{
    QString errors;
    auto object = dud::test::createQml(engine, R"(
import QtQuick
import dud.controls
QtObject {
    property bool dark: ColorsDW.isDark
    property bool dudDark: ColorsDUD.isDark
    property color buttonGray: ColorsDUD.button.background.gray.main
    property color buttonBorder: ColorsDUD.button.border.gray.main
    property color windowFill: ColorsDUD.window.fillPrimary
    property color textPrimary: ColorsDW.textPrimary
    property int theme: ColorsDW.theme
    function setDark(d) { ColorsDW.isDark = d }
    function overlay(e) { return ColorsDW.getOverlayFromElevation(e) }
    function bright(c) { return ColorsDW.isColorBright(c) }
    function memory(c) { return ColorsDW.memoryTraceColor(c) }
}
)",
                                       &errors);
    ASSERT_NE(object, nullptr) << errors.toStdString();
    EXPECT_TRUE(object->property("dark").toBool());
    QColor gray = object->property("buttonGray").value<QColor>();
    // rgb() returns an opaque alpha byte, so the mask leaves the 24 colour bits. The real alpha is
    // checked on its own, with room for 8-bit rounding: 0.16 * 255 is 40.8, and 41 / 255 is about
    // 0.161.
    EXPECT_EQ(gray.rgb() & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_NEAR(gray.alphaF(), 0.16, 0.01);
    EXPECT_EQ(object->property("buttonBorder").value<QColor>(), gray);
    EXPECT_EQ(object->property("windowFill").value<QColor>(), QColor("#1A1A1A"));
    EXPECT_EQ(object->property("textPrimary").value<QColor>(), QColor("#F0F0F0"));

    // An untyped QML function takes and returns QVariant, so the arguments are passed under that
    // type; naming bool here would not match the function's signature.
    QMetaObject::invokeMethod(object.get(), "setDark", Q_ARG(QVariant, false));
    EXPECT_FALSE(object->property("dudDark").toBool());
    // QColor's comparison includes alpha, so the light palette must give opaque white, not the
    // translucent white from above.
    EXPECT_EQ(object->property("buttonGray").value<QColor>(), QColor(Qt::white));
    EXPECT_EQ(object->property("windowFill").value<QColor>(), QColor("#EDEDED"));
    EXPECT_EQ(object->property("textPrimary").value<QColor>(), QColor("#2F2E31"));
    // Puts the dark palette back for the function checks that follow.
    QMetaObject::invokeMethod(object.get(), "setDark", Q_ARG(QVariant, true));

    // Pairs of elevation and expected opacity. Zero and negative elevations give 0; 6 gives 0.11
    // and 7 already 0.12; above 24 the value stays at 0.16, as 100 shows.
    const std::vector<std::pair<double, double>> overlays = {{-1, 0}, {0, 0}, {1, 0.05}, {6, 0.11}, {7, 0.12},
                                                             {12, 0.14}, {16, 0.15}, {24, 0.16}, {100, 0.16}};
    for (const auto& [elevation, expected] : overlays) {
        SCOPED_TRACE(elevation);
        QVariant result;
        QMetaObject::invokeMethod(object.get(), "overlay", Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, elevation));
        EXPECT_NEAR(result.toDouble(), expected, 1e-9);
    }
    // Yellow and blue both have a channel at 255, so a test of the largest channel alone could not
    // tell them apart.
    QVariant bright;
    QMetaObject::invokeMethod(object.get(), "bright", Q_RETURN_ARG(QVariant, bright),
                              Q_ARG(QVariant, QVariant::fromValue(QColor(Qt::yellow))));
    EXPECT_TRUE(bright.toBool());
    QMetaObject::invokeMethod(object.get(), "bright", Q_RETURN_ARG(QVariant, bright),
                              Q_ARG(QVariant, QVariant::fromValue(QColor(Qt::blue))));
    EXPECT_FALSE(bright.toBool());
    QVariant memory;
    QMetaObject::invokeMethod(object.get(), "memory", Q_RETURN_ARG(QVariant, memory),
                              Q_ARG(QVariant, QVariant::fromValue(QColor(100, 200, 50))));
    // The colour is expected to be scaled to 40 percent: red 100 becomes about 0.157 and green 200
    // about 0.314 as fractions of 1.
    const QColor m = memory.value<QColor>();
    EXPECT_NEAR(m.redF(), 100 / 255.0 * 0.4, 0.01);
    EXPECT_NEAR(m.greenF(), 200 / 255.0 * 0.4, 0.01);
}

// Reads the icon URLs and runs the script's role lookup on a nested path, a plain name and a path
// that breaks off. For "missing.name" the first step yields undefined, and reading name from that
// has to throw.
TEST_F(Qml, IconsAndCommonScript)
{
    QString errors;
    auto object = dud::test::createQml(engine, R"(
import QtQuick
import dud.controls.icons
import dud.controls.impl
QtObject {
    property string check: Icons.check
    property string up: Icons.chevronSmallUp
    property string nested: Common.comboboxDelegateText({ object: { name: "inner" } }, "object.name")
    property string plain: Common.comboboxDelegateText({ name: "flat" }, "name")
    property bool threw: { try { Common.comboboxDelegateText({}, "missing.name"); return false } catch (e) { return true } }
}
)",
                                       &errors);
    ASSERT_NE(object, nullptr) << errors.toStdString();
    EXPECT_EQ(object->property("check").toString(), "qrc:/dud/controls/icons/resources/Check.svg");
    EXPECT_EQ(object->property("up").toString(), "qrc:/dud/controls/icons/resources/Chevron-small-up.svg");
    // QFile wants the ":/" form of a resource path, while QML uses the "qrc:" URL checked above.
    EXPECT_TRUE(QFile::exists(":/dud/controls/icons/resources/Chevron-small-up.svg"));
    EXPECT_EQ(object->property("nested").toString(), "inner");
    EXPECT_EQ(object->property("plain").toString(), "flat");
    EXPECT_TRUE(object->property("threw").toBool());
}

// What the application does: the style from the library's resources, selected through
// QtQuick.Controls, with Material for the controls the style leaves out.
TEST_F(Qml, StyleLoadsFromTheResourcesThroughQtQuickControls)
{
    // With this import path the engine finds dud.controls under qrc:/dud/controls, where the
    // module's qmldir lies.
    engine.addImportPath(QStringLiteral("qrc:/"));
    QString errors;
    auto object = dud::test::createQml(engine, R"(
import QtQuick
import QtQuick.Controls
Item {
    property Item button: Button { text: "x" }
    property Item slider: Slider {}
    property real radius: button.buttonRadius
}
)",
                                       &errors);
    ASSERT_NE(object, nullptr) << errors.toStdString();
    // buttonRadius is read through the imported Button, so a Button from another style, without
    // that property, would not give 6.
    EXPECT_EQ(object->property("radius").toDouble(), 6.0);
    // Items that a control makes itself live in the context of the control's file.
    const auto fileOf = [](QObject* control, const char* part) {
        auto* item = control ? control->property(part).value<QObject*>() : nullptr;
        QQmlContext* context = item ? QQmlEngine::contextForObject(item) : nullptr;
        // The base URL of the creating context is the QML file that wrote the item. A missing
        // control, part or context gives an empty string, so the comparison fails instead of a
        // null pointer being followed.
        return context ? context->baseUrl().toString() : QString();
    };
    // The button is asked for its background and not for itself, since the button was created in
    // the test's own source.
    EXPECT_EQ(fileOf(object->property("button").value<QObject*>(), "background"), "qrc:/dud/controls/Button.qml");
    const QString slider = fileOf(object->property("slider").value<QObject*>(), "handle");
    // The slider comes from the fallback style. A partial match is enough because the folder in
    // front depends on the Qt installation.
    EXPECT_TRUE(slider.contains("Material/Slider.qml")) << slider.toStdString();
}

} // namespace
