// The dud.charts module: registered when the library loads, its resources present, every type
// creatable (or refused) from QML without any import path or plug-in.
#include <dud/charts/abstracttrace.h>
#include <dud/charts/chart.h>

#include <QFile>
#include <QMetaType>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Nothing else here calls into the library; a call keeps the linker from dropping it, as any
// real user of the module does.
const std::unique_ptr<Charts::TraceDomain> linked = std::make_unique<Charts::TraceDomain>();

// Resource paths are looked up at run time, so a missing or renamed entry still builds and shows
// up only in a check like this one.
TEST(Module, ResourcesArePresent)
{
    for (const char* path : {":/qt/qml/dud/charts/qmldir", ":/Charts/resources/shaders/qt6_line.vert.qsb",
                             ":/Charts/resources/shaders/qt6_line.frag.qsb",
                             ":/Charts/resources/shaders/qt6_smoothcolor.vert.qsb",
                             ":/Charts/resources/shaders/qt6_smoothcolor.frag.qsb"}) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(QFile::exists(QString::fromLatin1(path)));
    }
    // Only the compiled packs travel; their GLSL sources stay in the source tree.
    for (const char* path : {":/shaders/line.vert", ":/shaders/qt6_smoothcolor.frag"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(QFile::exists(QString::fromLatin1(path)));
    }
    QFile qmldir(":/qt/qml/dud/charts/qmldir");
    // Stops here if the file cannot be opened; otherwise the text would be empty and every entry
    // below would be reported as missing.
    ASSERT_TRUE(qmldir.open(QIODevice::ReadOnly));
    const QByteArray text = qmldir.readAll();
    // Matching is by substring, so the order of the entries is free but their wording is not.
    // "optional" lets the engine skip the plug-in when the types are already registered, and
    // "prefer" sends it to the resource directory for the module's other files.
    for (const char* line :
         {"module dud.charts", "optional plugin Plotkitplugin", "classname dud_chartsPlugin",
          "typeinfo Plotkit.qmltypes", "prefer :/qt/qml/dud/charts/", "depends QtQuick"}) {
        EXPECT_TRUE(text.contains(line)) << line;
    }
}

TEST(Module, EnumerationsAreMetaTypes)
{
    for (const char* name : {"Charts::TraceDomain::TraceFormat", "Charts::XYGrid::GridLayoutMode",
                             "Charts::ZoomDelegate::ZoomType", "Charts::Span"}) {
        // fromName finds a type only if it has been registered under exactly this string,
        // namespace and enclosing class included. An unknown name gives an invalid QMetaType, not
        // an error.
        EXPECT_TRUE(QMetaType::fromName(name).isValid()) << name;
    }
}

// One row of the table below. The text holds just the object; the test puts the two import lines
// in front of it.
struct Creation
{
    const char* qml;
    bool creatable;
};

TEST(Module, TypesFromQmlWithoutImportPath)
{
    // Must come before the engine is constructed, because its constructor reads these variables.
    // The change lasts for the rest of the process.
    qunsetenv("QML_IMPORT_PATH");
    qunsetenv("QML2_IMPORT_PATH");
    QQmlEngine engine;
    // The creatable rows also set properties, because an unknown property name is an error that
    // leaves no object.
    const std::vector<Creation> cases = {
        {"Chart {}", true},
        {"XYGrid { xLayout: XYGrid.LogGrid }", true},
        {"PolarGrid { scale: 2 }", true},
        {"SmithGrid { flip: true }", true},
        {"Curve { geometryTransform: LinearCurveTransform {} }", true},
        {"GradientCurve { shape: FillRectProvider {} }", true},
        {"ZoomDelegate { zoomType: ZoomDelegate.Vertical }", true},
        {"Item { property var t: LogarithmicCurveTransform { pointCount: 5 } }", true},
        {"Item { property real s: Domain.niceStep(Domain.span(0, 12)) }", true},
        {"Item { property var s: Domain.span(1, 2); property real m: s.max }", true},
        {"AbstractTrace {}", false},
        {"TraceDomain {}", false},
        {"ChartItem {}", false},
        {"AbstractGrid {}", false},
        {"ChartMouseEvent {}", false},
        {"GradientProvider {}", false},
        {"AbstractCurveTransform {}", false},
    };
    for (const Creation& c : cases) {
        SCOPED_TRACE(c.qml);
        QQmlComponent component(&engine);
        component.setData(QByteArray("import QtQuick\nimport dud.charts\n") + c.qml, QUrl());
        // create() returns null on an error, and otherwise the caller owns the object. Being
        // declared last, it is destroyed before its component and the engine.
        std::unique_ptr<QObject> object(component.create());
        EXPECT_EQ(object != nullptr, c.creatable) << component.errorString().toStdString();
    }

    // Creation alone does not prove that the Domain calls worked, since a binding that fails at
    // run time still leaves an object. This part therefore reads the results.
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport dud.charts\n"
                      "Item { property real s: Domain.niceStep(Domain.span(0, 12));"
                      " property var r: Domain.span(1, 2); property real m: r.max }",
                      QUrl());
    std::unique_ptr<QObject> object(component.create());
    ASSERT_NE(object, nullptr);
    // A failed binding would leave the property at 0, so a non-zero value shows that the call ran.
    // The expected step of 1.25 is close to a tenth of the 12-wide span.
    EXPECT_DOUBLE_EQ(object->property("s").toDouble(), 1.25);
    // Reads max through a var property, so the span must keep its members accessible once it is
    // stored in QML.
    EXPECT_DOUBLE_EQ(object->property("m").toDouble(), 2.0);
}

} // namespace
