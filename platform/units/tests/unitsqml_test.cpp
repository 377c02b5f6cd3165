/*
 * Loads small QML documents that import the dud.units module and checks, from C++, the values QML
 * sees. Each test builds its own engine, passes inline source to the shared helper and reads back
 * the root object's properties, so the work under test happens in the bindings while the object is
 * created. The import styles covered are unqualified and aliased.
 */
#include <QQmlComponent>
#include <QQmlEngine>

#include <gtest/gtest.h>

#include <memory>

namespace {

std::unique_ptr<QObject> create(QQmlEngine& engine, const QByteArray& source)
{
    QQmlComponent component(&engine);
    component.setData(source, QUrl("qrc:/test.qml"));
    std::unique_ptr<QObject> object(component.create());
    // EXPECT rather than ASSERT, because gtest's fatal checks need a function returning void. A
    // null object therefore goes back to the caller, whose ASSERT_TRUE ends the test.
    EXPECT_TRUE(object) << component.errorString().toStdString();
    return object;
}

TEST(UnitsQml, EnumerationAndFormatterSingleton)
{
    QQmlEngine engine;
    // Declared after the engine, so the object is destroyed first.
    auto object = create(engine, R"(
import QtQml
import dud.units
QtObject {
    property string frequency: UnitFormatter.normalize(1.5e9, Units.UnitType.Hertz, 4, UnitFormatter.WithSpace)
    property string delay: UnitFormatter.normalize(2e-3, UnitType.Second, 2, UnitFormatter.FixedPrecision | UnitFormatter.WithSpace)
    property real parsed: UnitFormatter.valueFromString("1.5 GHz", 12)
    property int inch: Units.UnitType.Inch
    property bool valid: new RegExp(UnitFormatter.unitRegex()).test("-20 dBm")
    property bool invalid: new RegExp(UnitFormatter.unitRegex()).test("20 x")
    property string unitText: UnitFormatter.unitToString(UnitType.DbPerGigahertz)
    property var parseErrors: [UnitFormatter.parseError("-10 dBm"), UnitFormatter.parseError(""),
                               UnitFormatter.parseError("-"), UnitFormatter.parseError("1 X"),
                               UnitFormatter.parseError("1e999")]
    property var parseErrorNames: [UnitFormatter.Empty, UnitFormatter.NotANumber, UnitFormatter.UnknownUnit,
                                   UnitFormatter.OutOfRange]
}
)");
    ASSERT_TRUE(object);
    EXPECT_EQ(object->property("frequency").toString(), "1.5 GHz");
    // FixedPrecision keeps the trailing zeros: 2e-3 with precision 2 reads 2.00, while 1.5e9
    // above, without the flag, stays 1.5 despite precision 4.
    EXPECT_EQ(object->property("delay").toString(), "2.00 ms");
    EXPECT_DOUBLE_EQ(object->property("parsed").toDouble(), 1.5e9);
    EXPECT_EQ(object->property("inch").toInt(), 15);
    EXPECT_TRUE(object->property("valid").toBool());
    EXPECT_FALSE(object->property("invalid").toBool());
    EXPECT_EQ(object->property("unitText").toString(), "dB/GHz");
    // Why a text is refused, by the formatter's own names.
    const QVariantList errors = object->property("parseErrors").toList();
    const QVariantList names = object->property("parseErrorNames").toList();
    ASSERT_EQ(errors.size(), 5);
    ASSERT_EQ(names.size(), 4);
    EXPECT_EQ(errors[0].toInt(), -1);
    // Entry 0 is the accepted text, so error k + 1 pairs with name k: "-" is errors[2] and must
    // equal NotANumber, 1.
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(errors[k + 1].toInt(), names[k].toInt());
        EXPECT_EQ(names[k].toInt(), k);
    }
}

TEST(UnitsQml, QualifiedImport)
{
    QQmlEngine engine;
    // Here Units is the import's alias, so the enumeration is reached through the module
    // qualifier.
    auto object = create(engine, R"(
import QtQml
import dud.units as Units
QtObject {
    property int second: Units.UnitType.Second
}
)");
    ASSERT_TRUE(object);
    EXPECT_EQ(object->property("second").toInt(), 5);
}

} // namespace
