// The styled controls offscreen: every control loads in both palettes without a warning, and the
// variants read their attached properties and palette roles as the style defines.
#include "stylesetup.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace {

// Sets up the style once for the suite and an engine for each test; load adds the imports that the
// snippets share.
class Controls : public testing::Test
{
protected:
    static void SetUpTestSuite() { dud::test::selectStyle(); }
    void SetUp() override { dud::test::prepareEngine(engine); }

    std::unique_ptr<QObject> load(const QByteArray& body)
    {
        QString errors;
        auto object = dud::test::createQml(engine,
                                           "import QtQuick\nimport QtQuick.Controls\nimport dud.controls\n" + body,
                                           &errors);
        // A fatal gtest assertion can't be used in a function that returns a value, so the failure
        // is recorded here and the callers stop on null with their own ASSERT_NE.
        EXPECT_NE(object, nullptr) << errors.toStdString();
        return object;
    }
    // A name the object lacks gives an invalid QColor, and two invalid colours compare equal.
    // Names passed here must therefore match the properties in the snippet exactly.
    static QColor color(QObject* o, const char* name) { return o->property(name).value<QColor>(); }
    QQmlEngine engine;
};

// Loads the gallery file, opens its popups and draws it in both palettes, then turns what was
// logged on the way into failures.
TEST_F(Controls, GalleryLoadsInBothPalettesWithoutWarnings)
{
    // Installed before the component is made, so messages from compiling and creating the gallery
    // are collected too.
    dud::test::Warnings warnings;
    QQmlComponent component(&engine, QUrl::fromLocalFile(QStringLiteral(SKINSET_GALLERY)));
    std::unique_ptr<QObject> window(component.create());
    ASSERT_NE(window, nullptr) << component.errorString().toStdString();
    auto* quickWindow = qobject_cast<QQuickWindow*>(window.get());
    // The gallery's root has to be a window, as the rest of the test exposes and grabs it.
    ASSERT_NE(quickWindow, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(quickWindow));
    // The names popupsOpen and dark must be declared by the gallery: setProperty on an undeclared
    // name creates a dynamic property that no binding sees.
    window->setProperty("popupsOpen", true);
    // Going dark, light, dark exercises the switch in both directions.
    for (bool dark : {true, false, true}) {
        window->setProperty("dark", dark);
        // Grabbing renders a frame, so messages that come up while drawing are logged before the
        // list is read.
        const QImage image = quickWindow->grabWindow();
        EXPECT_FALSE(image.isNull());
    }
    // Only warnings about effects the software renderer cannot draw are expected offscreen.
    for (const QString& w : warnings.list()) {
        if (w.contains("ShaderEffect") || w.contains("shader"))
            continue;
        // Not fatal, so the loop goes on and one run reports all the remaining messages.
        ADD_FAILURE() << w.toStdString();
    }
}

// The snippet copies colours, widths and paddings into root properties, which the C++ side
// compares with palette roles. Comparing with roles instead of fixed colours keeps the test valid
// when a palette value changes.
TEST_F(Controls, ButtonVariants)
{
    auto root = load(R"(
Item {
    Button { id: def; objectName: "def" }
    Button { id: outline; DudControls.style: DudControls.Outline; DudControls.colorStyle: DudControls.Blue }
    Button { id: filled; DudControls.colorStyle: DudControls.Blue }
    Button { id: primary; DudControls.colorStyle: DudControls.Primary }
    Button { id: disabledOutline; enabled: false; DudControls.style: DudControls.Outline }
    Button { id: tiny; DudControls.size: DudControls.ExtraSmall }
    property var defaults: [def.DudControls.style, def.DudControls.colorStyle, def.DudControls.size]
    property color outlineBg: outline.background.color
    property color outlineBorder: outline.background.border.color
    property int outlineBorderWidth: outline.background.border.width
    property color filledBg: filled.background.color
    property int filledBorderWidth: filled.background.border.width
    property color filledFg: filled.icon.color
    property color primaryBg: primary.background.color
    property color defBg: def.background.color
    property int disabledBorderWidth: disabledOutline.background.border.width
    property bool disabledShadow: disabledOutline.background.children[0].visible
    property bool enabledShadow: def.background.children[0].visible
    property var tinyPaddings: [tiny.topPadding, tiny.leftPadding]
    property var largePaddings: [def.topPadding, def.leftPadding]
    property color grayMain: ColorsDUD.button.background.gray.main
    property color blueMain: ColorsDUD.button.background.blue.main
    property color white: ColorsDUD.button.foreground.white
    property real radius: def.buttonRadius
}
)");
    ASSERT_NE(root, nullptr);
    // Filled, Gray and Large, in that order, for a button that sets nothing.
    EXPECT_EQ(root->property("defaults").toList(), (QVariantList{0, 0, 3}));
    // For Outline the colour style moves to the border: the fill keeps the gray role, and blue
    // appears in a border one pixel wide. The filled button below is the reverse, with a blue fill
    // and no border.
    EXPECT_EQ(color(root.get(), "outlineBg"), color(root.get(), "grayMain"));
    EXPECT_EQ(color(root.get(), "outlineBorder"), color(root.get(), "blueMain"));
    EXPECT_EQ(root->property("outlineBorderWidth").toInt(), 1);
    EXPECT_EQ(color(root.get(), "filledBg"), color(root.get(), "blueMain"));
    EXPECT_EQ(root->property("filledBorderWidth").toInt(), 0);
    EXPECT_EQ(color(root.get(), "filledFg"), color(root.get(), "white"));
    // Primary is expected to fill like the default Gray, although the two have different enum
    // values.
    EXPECT_EQ(color(root.get(), "primaryBg"), color(root.get(), "defBg"));
    // Being disabled wins over Outline: the border width falls from 1 to 0, and the shadow goes as
    // well.
    EXPECT_EQ(root->property("disabledBorderWidth").toInt(), 0);
    EXPECT_FALSE(root->property("disabledShadow").toBool());
    // The shadow is found as the background's first child, so an item placed before it in the
    // style would make this read the wrong one.
    EXPECT_TRUE(root->property("enabledShadow").toBool());
    // The pairs are top and then left: 1 and 4 for ExtraSmall, 6 and 8 for the default Large.
    EXPECT_EQ(root->property("tinyPaddings").toList(), (QVariantList{1, 4}));
    EXPECT_EQ(root->property("largePaddings").toList(), (QVariantList{6, 8}));
    EXPECT_EQ(root->property("radius").toInt(), 6);
}

// Covers states that change the look, such as checked and partially checked, together with the
// flat and medium text fields.
TEST_F(Controls, TogglesAndTextInputs)
{
    auto root = load(R"(
Item {
    Switch { id: green; DudControls.colorStyle: DudControls.Green }
    CheckBox { id: partial; tristate: true; checkState: Qt.PartiallyChecked }
    TextField { id: flat; DudControls.style: DudControls.Flat }
    TextField { id: medium; DudControls.size: DudControls.Medium }
    property color greenOff: green.indicator.color
    function check() { green.checked = true }
    property color greenOn: green.indicator.color
    property color grayMain: ColorsDUD.switchBox.background.gray.main
    property color greenMain: ColorsDUD.switchBox.background.green.main
    property int partialBorder: partial.indicator.border.width
    property real tickScale: partial.indicator.children[0].scale
    property real barScale: partial.indicator.children[1].scale
    property var flatPaddings: [flat.leftPadding, flat.topPadding]
    property color flatBg: flat.background.color
    property color flatBorder: flat.background.border.color
    property var mediumPaddings: [medium.leftPadding, medium.topPadding]
}
)");
    ASSERT_NE(root, nullptr);
    // greenOff is a live binding, not a snapshot, and would turn green together with greenOn. It
    // has to be read before check() runs. An unchecked switch shows gray whatever its colour style
    // is.
    EXPECT_EQ(color(root.get(), "greenOff"), color(root.get(), "grayMain"));
    QMetaObject::invokeMethod(root.get(), "check");
    // Read straight after the call, so the indicator's colour must change at once and not through
    // an animation.
    EXPECT_EQ(color(root.get(), "greenOn"), color(root.get(), "greenMain"));
    EXPECT_EQ(root->property("partialBorder").toInt(), 0);
    // The marks animate over 100 ms.
    EXPECT_TRUE(QTest::qWaitFor([&] { return root->property("tickScale").toDouble() == 0.0; }, 3000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return root->property("barScale").toDouble() == 1.0; }, 3000));
    EXPECT_EQ(root->property("flatPaddings").toList(), (QVariantList{0, 0}));
    // Alpha is compared and not the colour, since a fully transparent fill or border may carry any
    // red, green and blue.
    EXPECT_EQ(color(root.get(), "flatBg").alpha(), 0);
    EXPECT_EQ(color(root.get(), "flatBorder").alpha(), 0);
    // These pairs are left and then top, the other way round from the button test.
    EXPECT_EQ(root->property("mediumPaddings").toList(), (QVariantList{8, 5}));
}

// The model has 42 entries, one of them very long, so the popup's natural size exceeds both
// limits. The box is 120 wide, yet the popup may grow to 200; in height it must stay within the
// window.
TEST_F(Controls, ComboBoxPopupLimitsAndChevron)
{
    auto window = load(R"(
Window {
    width: 400; height: 260; visible: true
    property alias combo: combo
    ComboBox {
        id: combo
        width: 120
        model: ["short", "an entry whose text is very much wider than two hundred pixels in any font at all"].concat(
                   Array.from({ length: 40 }, (x, i) => "entry " + i))
    }
    property real popupWidth: combo.popup.contentWidth
    property real popupHeight: combo.popup.contentHeight
    property bool open: combo.popupIsOpen
    property real chevron: combo.indicator.rotation
}
)");
    ASSERT_NE(window, nullptr);
    // A popup needs a window to open in, so the snippet's root is a Window and the test waits
    // until it is exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(qobject_cast<QWindow*>(window.get())));
    auto* combo = window->property("combo").value<QObject*>();
    QObject* popup = combo->property("popup").value<QObject*>();
    QMetaObject::invokeMethod(popup, "open");
    // The open flag and the chevron must switch as soon as open() is called, before the opening
    // transition has finished.
    EXPECT_TRUE(window->property("open").toBool());
    EXPECT_EQ(window->property("chevron").toDouble(), 180.0);
    // opened turns true when the transition is over; the size is measured after that.
    ASSERT_TRUE(QTest::qWaitFor([popup] { return popup->property("opened").toBool(); }, 3000));
    EXPECT_EQ(window->property("popupWidth").toDouble(), 200.0);
    // The window is 260 high and 24 of that has to stay free, which leaves at most 236 for the
    // list.
    EXPECT_LE(window->property("popupHeight").toDouble(), 260.0 - 24);
    QMetaObject::invokeMethod(popup, "close");
    // Here too nothing is waited for: flag and chevron go back when closing starts.
    EXPECT_FALSE(window->property("open").toBool());
    EXPECT_EQ(window->property("chevron").toDouble(), 0.0);
}

// The items come from a Repeater and so are added to the menu at run time. The test checks that
// triggering one of them closes the menu, while an item that leads to a sub-menu keeps it open.
TEST_F(Controls, MenuFilledByRepeaterClosesOnPlainItemsOnly)
{
    auto window = load(R"(
Window {
    width: 400; height: 300; visible: true
    property alias menu: menu
    property alias repeater: repeater
    property int triggers: 0
    Menu {
        id: menu
        Repeater {
            id: repeater
            model: 2
            MenuItem { text: "item " + index; onTriggered: triggers++ }
        }
        Menu { title: "Sub"; MenuItem { text: "inner" } }
    }
    function trigger(i) { menu.itemAt(i).triggered() }
    function triggerSubMenuItem() {
        for (let i = 0; i < menu.count; ++i)
            if (menu.itemAt(i).subMenu) menu.itemAt(i).triggered()
    }
    function triggerPlainItem() {
        for (let i = 0; i < menu.count; ++i)
            if (!menu.itemAt(i).subMenu) { menu.itemAt(i).triggered(); return }
    }
    function describe() {
        let s = []
        for (let i = 0; i < menu.count; ++i) s.push(String(menu.itemAt(i)) + ":" + (menu.itemAt(i).subMenu ? "sub" : ""))
        return s.join(",")
    }
}
)");
    ASSERT_NE(window, nullptr);
    QObject* menu = window->property("menu").value<QObject*>();
    QObject* repeater = window->property("repeater").value<QObject*>();
    repeater->setProperty("model", 4); // growing the model connects no item twice
    const auto visible = [menu] { return menu->property("visible").toBool(); };
    QMetaObject::invokeMethod(menu, "open");
    ASSERT_TRUE(QTest::qWaitFor([menu] { return menu->property("opened").toBool(); }, 1000));
    QVariant description;
    QMetaObject::invokeMethod(window.get(), "describe", Q_RETURN_ARG(QVariant, description));
    const int count = menu->property("count").toInt();
    // Four items from the Repeater plus the one the menu creates for the nested "Sub" menu. The
    // description lists them if the number differs.
    ASSERT_EQ(count, 5) << description.toString().toStdString();
    // Emits triggered() on the first item without a sub-menu, so no mouse position or hit test
    // plays a part.
    QMetaObject::invokeMethod(window.get(), "triggerPlainItem");
    EXPECT_EQ(window->property("triggers").toInt(), 1);
    // visible stays true until the closing transition ends, hence the wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !visible(); }, 1000));

    // An item that opens a sub-menu leaves the menu open.
    QMetaObject::invokeMethod(menu, "open");
    // The menu has to be fully open again, or the check at the end could pass or fail because of a
    // running transition.
    ASSERT_TRUE(QTest::qWaitFor([menu] { return menu->property("opened").toBool(); }, 1000));
    QMetaObject::invokeMethod(window.get(), "triggerSubMenuItem");
    // Time itself under test: longer than the menu's closing transition, and it is still shown.
    QTest::qWait(200);
    EXPECT_TRUE(visible());
}

TEST_F(Controls, ContainersAndIndicators)
{
    auto root = load(R"(
Item {
    Dialog { id: bare }
    TabButton { id: fixed; text: "Tab"; closable: false }
    TabButton { id: closable; text: "Tab" }
    ProgressBar { id: red; DudControls.colorStyle: DudControls.Red }
    ProgressBar { id: blue; DudControls.colorStyle: DudControls.Blue }
    BusyIndicator { id: busy; DudControls.size: DudControls.ExtraSmall }
    property bool headerVisible: bare.header.visible
    property bool footerVisible: bare.footer.visible
    property var paddings: [bare.leftPadding, bare.topPadding, bare.rightPadding, bare.bottomPadding]
    property real fixedWidth: fixed.implicitWidth
    property real closableWidth: closable.implicitWidth
    property bool fixedClose: fixed.children[0].visible
    function redBar() { return red.contentItem.color }
    property color greenBar: ColorsDUD.progressBar.foreground.green
    function blueBar() { return blue.contentItem.color }
    property color blueFg: ColorsDUD.progressBar.foreground.blue
    property real busySize: busy.contentItem.implicitWidth
}
)");
    ASSERT_NE(root, nullptr);
    // The dialog has neither a title nor buttons, so its header and footer must hide.
    EXPECT_FALSE(root->property("headerVisible").toBool());
    EXPECT_FALSE(root->property("footerVisible").toBool());
    EXPECT_EQ(root->property("paddings").toList(), (QVariantList{16, 16, 16, 16}));
    // Both tabs have the same text and differ in closable alone, so the extra width comes from the
    // close button.
    EXPECT_GT(root->property("closableWidth").toDouble(), root->property("fixedWidth").toDouble());
    // The close button is looked up as the tab's first child; the order of children in the style
    // matters here.
    EXPECT_FALSE(root->property("fixedClose").toBool());
    QVariant redBar, blueBar;
    QMetaObject::invokeMethod(root.get(), "redBar", Q_RETURN_ARG(QVariant, redBar));
    QMetaObject::invokeMethod(root.get(), "blueBar", Q_RETURN_ARG(QVariant, blueBar));
    EXPECT_EQ(redBar.value<QColor>(), color(root.get(), "greenBar"));
    EXPECT_EQ(blueBar.value<QColor>(), color(root.get(), "blueFg"));
    EXPECT_EQ(root->property("busySize").toDouble(), 16.0);
}

// Follows the handle's opacity through one cycle: hidden while inactive, shown when active, held
// for a time and then faded out. The second bar checks that AlwaysOff hides a bar completely.
TEST_F(Controls, ScrollBarKeepsItsHandleBeforeFading)
{
    auto root = load(R"(
Item {
    width: 100; height: 200
    ScrollBar { id: bar; height: 200; size: 0.5; orientation: Qt.Vertical }
    ScrollBar { id: off; policy: ScrollBar.AlwaysOff }
    property alias active: bar.active
    property real handleOpacity: bar.contentItem.opacity
    property bool offVisible: off.visible
}
)");
    ASSERT_NE(root, nullptr);
    EXPECT_FALSE(root->property("offVisible").toBool());
    EXPECT_EQ(root->property("handleOpacity").toDouble(), 0.0);
    root->setProperty("active", true);
    // Waits for full opacity, so the hold that follows starts from a finished fade-in.
    ASSERT_TRUE(QTest::qWaitFor([&] { return root->property("handleOpacity").toDouble() == 1.0; }, 2000));
    root->setProperty("active", false);
    // Time itself under test: the handle stays shown for a while after the bar goes inactive.
    QTest::qWait(1500);
    // Still exactly 1.0 after 1.5 seconds, so the fade must not even have begun. The next line
    // allows 3 more seconds, which means that hold and fade together must end within about 4.5
    // seconds.
    EXPECT_EQ(root->property("handleOpacity").toDouble(), 1.0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return root->property("handleOpacity").toDouble() == 0.0; }, 3000));
}

// Eight tabs of 90 need at least 720 pixels and the bar has 200, so it must scroll and show its
// rewind buttons.
TEST_F(Controls, TabBarScrollsToTheLastTab)
{
    auto window = load(R"(
Window {
    width: 300; height: 100; visible: true
    property alias bar: bar
    TabBar {
        id: bar
        width: 200
        Repeater { model: 8; TabButton { text: "Tab " + index; width: 90 } }
    }
    function rewind(name) {
        for (let i = 0; i < bar.children.length; ++i)
            if (bar.children[i].objectName === name) return bar.children[i].visible
        return undefined
    }
}
)");
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(qobject_cast<QWindow*>(window.get())));
    // Finds a button by objectName among the bar's children. A name that is not found returns
    // undefined, which toBool() reads as false just like a hidden button; the checks for true
    // further down prove that both buttons exist.
    const auto rewind = [&](const char* name) {
        QVariant result;
        QMetaObject::invokeMethod(window.get(), "rewind", Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, name));
        return result;
    };
    EXPECT_FALSE(rewind("rewindLeft").toBool());
    EXPECT_TRUE(rewind("rewindRight").toBool());
    QObject* bar = window->property("bar").value<QObject*>();
    // The last of the eight tabs, with indexes from 0 to 7.
    bar->setProperty("currentIndex", 7);
    // Once the end is reached nothing is left to the right; the wait gives the bar time to scroll
    // there.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !rewind("rewindRight").toBool(); }, 2000));
    EXPECT_TRUE(rewind("rewindLeft").toBool());
}

// One box groups its entries by section, the other reads its text through the path "object.name".
// texts() gathers what the open lists show and sorts it, so the order of the list's children
// doesn't matter.
TEST_F(Controls, ComboBoxNestedTextRoleAndSections)
{
    auto window = load(R"(
Window {
    width: 400; height: 300; visible: true
    property alias combo: combo
    ListModel {
        id: entries
        ListElement { section: "Fruit"; name: "apple" }
        ListElement { section: "Fruit"; name: "pear" }
        ListElement { section: "Vegetable"; name: "leek" }
    }
    ComboBox { id: combo; width: 150; model: entries; textRole: "name" }
    QtObject { id: first; property QtObject object: QtObject { property string name: "inner one" } }
    QtObject { id: second; property QtObject object: QtObject { property string name: "inner two" } }
    ComboBox {
        id: nested
        // Entries whose role "object" holds an object with a name: the role path walks into it.
        model: ListModel {
            Component.onCompleted: { append({ object: first.object }); append({ object: second.object }) }
        }
        textRole: "object.name"
    }
    function texts(box) {
        const list = box.popup.contentItem
        let out = []
        for (let i = 0; i < list.contentItem.children.length; ++i) {
            const c = list.contentItem.children[i]
            if (c.text !== undefined && c.visible) out.push(c.text)
            else if (c.section !== undefined) out.push("[" + c.section + "]")
        }
        return out.sort().join(",")
    }
    function openBoth() { combo.popup.open(); nested.popup.open() }
    function comboTexts() { return texts(combo) }
    function nestedTexts() { return texts(nested) }
}
)");
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(qobject_cast<QWindow*>(window.get())));
    QMetaObject::invokeMethod(window.get(), "openBoth");
    // The lists lay out their entries as the popups open.
    QVariant combo, nested;
    // Asks both lists again until they match. The lambda writes to the outer variables, so after a
    // timeout the comparisons below still print the last texts seen.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            QMetaObject::invokeMethod(window.get(), "comboTexts", Q_RETURN_ARG(QVariant, combo));
            QMetaObject::invokeMethod(window.get(), "nestedTexts", Q_RETURN_ARG(QVariant, nested));
            return combo.toString() == "Fruit,Vegetable,apple,leek,pear" && nested.toString() == "inner one,inner two";
        },
        3000));
    // Two entries share the section "Fruit", but its heading appears once. The headings come first
    // because the sort puts capitals before small letters.
    EXPECT_EQ(combo.toString(), "Fruit,Vegetable,apple,leek,pear");
    EXPECT_EQ(nested.toString(), "inner one,inner two");
}

} // namespace
