// Component resolvers, the selector and the application's QML extension points.
#include <dud/core/collections/tracetype.h>
#include <dud/core/frame/applicationqmlextensions.h>
#include <dud/core/frame/qmlcomponentselector.h>
#include <dud/core/frame/qmlregistrations.h>
#include <dud/core/stimulus/istimulus.h>

#include <QAbstractItemModelTester>
#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlError>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace dud::core;

namespace {

// Ends with the slash, so adding a bare file name gives the whole address and the checks compare
// complete strings.
const QString pages = QStringLiteral("qrc:/resources/qml/dud/tracemanager/private/MeasureTypePages/");

} // namespace

// Each test builds its own selector and fills it through the program's own registration, so no
// test sees another's resolvers and the answers are those the application gets.
TEST(QmlComponentSelector, MeasureTypePagesByTraceType)
{
    QmlComponentSelector selector;
    registerCoreQmlComponentsResolvers(selector);
    const auto ask = [&](const TraceType& type) {
        return selector.findQmlComponent(QStringLiteral("MeasureTypePages"), QVariant::fromValue(type));
    };
    EXPECT_EQ(ask(constants::scatteringTrace()), pages + "SParametersPage.qml");
    EXPECT_EQ(ask(constants::powerTrace()), pages + "PowerPage.qml");
    EXPECT_EQ(ask(constants::testReceiverTrace()), pages + "ReceiverPage.qml");
    // Compares two answers with each other; the check above has already pinned the first to the
    // receiver page, so both receivers must share it.
    EXPECT_EQ(ask(constants::referenceReceiverTrace()), ask(constants::testReceiverTrace()));
    EXPECT_EQ(ask(constants::edErDivisionTrace()), pages + "TermsPage.qml");
    EXPECT_EQ(ask(constants::elTrace()), pages + "TermsPage.qml");
    // A trace type with no page is an ordinary case: the answer is an empty string.
    EXPECT_TRUE(ask(constants::memoryTrace()).isEmpty());
    EXPECT_TRUE(ask(constants::staticTrace()).isEmpty());
    // An invalid key, and below it a number that is no trace type, must both end in the empty
    // answer.
    EXPECT_TRUE(selector.findQmlComponent(QStringLiteral("MeasureTypePages"), QVariant()).isEmpty());
    EXPECT_TRUE(selector.findQmlComponent(QStringLiteral("MeasureTypePages"), QVariant(3.5)).isEmpty());
    // The key does have a page under "MeasureTypePages", so only the unknown identifier can make
    // this answer empty.
    EXPECT_TRUE(selector.findQmlComponent(QStringLiteral("NoSuchResolver"), QVariant::fromValue(constants::powerTrace()))
                    .isEmpty());
}

TEST(QmlComponentSelector, StimulusMenusAndFootersBySweepType)
{
    QmlComponentSelector selector;
    registerCoreQmlComponentsResolvers(selector);
    const QString menus = QStringLiteral("qrc:/resources/qml/dud/stimulus/menus/");
    const QString footers = QStringLiteral("qrc:/resources/qml/dud/stimulus/footers/");
    using Type = IStimulus::Type;
    // Takes the key as a QVariant, so the same lookup serves enum values, plain integers and text.
    const auto menu = [&](const QVariant& key) { return selector.findQmlComponent(QStringLiteral("StimulusMenu"), key); };
    EXPECT_EQ(menu(QVariant::fromValue(Type::Linear)), menus + "LinLogStimulusMenu.qml");
    EXPECT_EQ(menu(1), menus + "LinLogStimulusMenu.qml") << "the integer 1 converts to Logarithmic";
    EXPECT_EQ(menu(QVariant::fromValue(Type::Segment)), menus + "SegmentStimulusMenu.qml");
    EXPECT_EQ(menu(QVariant::fromValue(Type::Power)), menus + "PowerStimulusMenu.qml");
    EXPECT_EQ(menu(QVariant::fromValue(Type::ContinuousWave)), menus + "ContinuousWaveStimulusMenu.qml");
    // Text that names no sweep type finds nothing rather than falling back to some menu.
    EXPECT_TRUE(menu(QStringLiteral("sweep")).isEmpty());
    EXPECT_EQ(selector.findQmlComponent(QStringLiteral("StimulusFooter"), QVariant::fromValue(Type::Power)),
              footers + "PowerStimulusFooter.qml");
    EXPECT_EQ(selector.findQmlComponent(QStringLiteral("StimulusFooter"), 0), footers + "LinLogStimulusFooter.qml");

    // A fourth resolver under a taken identifier is refused; the answers stay.
    EXPECT_FALSE(selector.addQmlComponentsResolver(QStringLiteral("StimulusMenu"),
                                                   std::make_unique<QmlComponentsResolver<int>>(QStringLiteral("x"))));
    // The refused resolver has int keys and was given no entries, so had it taken the place, this
    // lookup would come back empty.
    EXPECT_EQ(menu(QVariant::fromValue(Type::Segment)), menus + "SegmentStimulusMenu.qml");
}

TEST(QmlComponentSelector, ATakenIdentifierIsRefusedAndTheFirstStays)
{
    QmlComponentSelector selector;
    auto first = std::make_unique<QmlComponentsResolver<int>>();
    first->addQmlComponent({0, 1}, QStringLiteral("first.qml"));
    // Overlaps the entry before it at key 1: entries are tried in the order they were added, so 1
    // gives first.qml and this page is never reached.
    first->addQmlComponent({1}, QStringLiteral("shadowed.qml"));
    EXPECT_TRUE(selector.addQmlComponentsResolver(QStringLiteral("Menu"), std::move(first)));
    auto second = std::make_unique<QmlComponentsResolver<int>>();
    // The same keys with another page, so a replacement would show up as second.qml in the lookups
    // below.
    second->addQmlComponent({0, 1}, QStringLiteral("second.qml"));
    EXPECT_FALSE(selector.addQmlComponentsResolver(QStringLiteral("Menu"), std::move(second)));

    EXPECT_EQ(selector.findQmlComponent(QStringLiteral("Menu"), 1), QStringLiteral("first.qml"))
        << "the first matching entry wins";
    EXPECT_EQ(selector.findQmlComponent(QStringLiteral("Menu"), QStringLiteral("0")), QStringLiteral("first.qml"))
        << "keys convert to the key type";
    // QVariant turns unreadable text into the integer 0, and 0 is a key here. The resolver
    // therefore has to check that the conversion succeeded, or this would answer first.qml.
    EXPECT_TRUE(selector.findQmlComponent(QStringLiteral("Menu"), QStringLiteral("text")).isEmpty());
    // Converts well, but no entry lists 7.
    EXPECT_TRUE(selector.findQmlComponent(QStringLiteral("Menu"), 7).isEmpty());
    EXPECT_NE(selector.getResolverByIdentificator(QStringLiteral("Menu")), nullptr);
    // An unknown identifier gives a null pointer, so callers must test the result before using it.
    EXPECT_EQ(selector.getResolverByIdentificator(QStringLiteral("Other")), nullptr);
}

TEST(ApplicationQmlExtensions, MenuFooterGrowsInCallOrder)
{
    qmlextensions::ApplicationQmlExtensions extensions;
    qmlextensions::ExtensionComponentsCollection* footer = extensions.menuFooter();
    ASSERT_NE(footer, nullptr);
    // Attached before the first append, so that it watches every insertion; in Fatal mode a breach
    // of the item model's rules aborts the test.
    QAbstractItemModelTester tester(footer, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy inserted(footer, &QAbstractItemModel::rowsInserted);

    extensions.appendExtension(qmlextensions::ExtensionPoint::MenuFooter,
                               {QUrl(QStringLiteral("qrc:/a.qml")), {{QStringLiteral("x"), 1}}});
    extensions.appendExtension(qmlextensions::ExtensionPoint::MenuFooter, {QUrl(QStringLiteral("qrc:/b.qml")), {}});
    // A value outside the extension points used here: its component must not land in the footer,
    // so the size stays 2 and no third insertion is signalled.
    extensions.appendExtension(static_cast<qmlextensions::ExtensionPoint>(5), {QUrl(QStringLiteral("qrc:/c.qml")), {}});

    ASSERT_EQ(footer->size(), 2);
    ASSERT_EQ(inserted.count(), 2);
    // rowsInserted carries parent, first and last; the second signal's first row is 1, so b.qml
    // went in behind a.qml at row 0.
    EXPECT_EQ(inserted.at(1).at(1).toInt(), 1);
    const QHash<int, QByteArray> roles = footer->roleNames();
    ASSERT_EQ(roles.size(), 1);
    // Looks the role number up by its name. A missing name would yield 0, which is
    // Qt::DisplayRole, and the last check of this test requires that role to be empty.
    const int role = roles.key("value");
    const auto value = footer->data(footer->index(0), role).value<qmlextensions::ExtensionComponent>();
    EXPECT_EQ(value.component, QUrl(QStringLiteral("qrc:/a.qml")));
    EXPECT_EQ(value.properties.value(QStringLiteral("x")).toInt(), 1);
    EXPECT_FALSE(footer->data(footer->index(0), Qt::DisplayRole).isValid());
}

TEST(CoreQmlRegistrations, HostAndMathematicsTypesAreReadableNotCreatable)
{
    // Has to run before any source is compiled, since the imports below resolve against the
    // registered modules.
    registerCoreQmlModules();
    QQmlEngine engine;
    // Compiles the source from memory and tries to create its root object. Returns whether that
    // worked, with all error descriptions joined into one text; the object itself is deleted on
    // return.
    const auto errorsOf = [&engine](const QByteArray& source) {
        QQmlComponent component(&engine);
        // The address only serves as the base for relative names and in error messages; no file
        // has to exist there.
        component.setData(source, QUrl::fromLocalFile(QDir::temp().filePath(QStringLiteral("registrations.qml"))));
        std::unique_ptr<QObject> object(component.create());
        QString text;
        for (const QQmlError& error : component.errors())
            text += error.description();
        return std::make_pair(object != nullptr, text);
    };

    // The type stands as a property's value here, so refusing it must make the whole object fail.
    auto [created, errors] = errorsOf("import QtQml\nimport dud.modhost\nQtObject { property var m: PluginsModel {} }");
    EXPECT_FALSE(created);
    EXPECT_TRUE(errors.contains(QStringLiteral("PluginsModel can't be instantiated from QML"))) << errors.toStdString();

    // Structured bindings can't be declared twice, so std::tie assigns the new result to the same
    // two names.
    std::tie(created, errors) = errorsOf("import QtQml\nimport dud.vna\nCalibration {}");
    EXPECT_FALSE(created);
    EXPECT_TRUE(errors.contains(QStringLiteral("Calibration can't be instantiated from QML. Access to enums & flags only")))
        << errors.toStdString();

    // Creates nothing from the module and only calls a method on a name it exports, so the object
    // is made.
    std::tie(created, errors) =
        errorsOf("import QtQml\nimport dud.modhost\nQtObject { property string core: PluginsCaterogies.corePluginCategoryKey() }");
    EXPECT_TRUE(created) << errors.toStdString();
}
