// The plug-ins model and the category singleton as QML sees them, registered the way the core
// plug-in registers them ("dud.modhost" 1.0).
#include "fakeplugindir.h"

#include <modhost/iplugin.h>
#include <modhost/plugincontroller.h>
#include <modhost/pluginscaterogies.h>
#include <modhost/pluginsmodel.h>

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>

#include <gtest/gtest.h>

#include <memory>

using modhost_test::FakePluginDir;

namespace {

// The function-local static is initialised by an immediately called lambda, so the types are
// registered once per process however many tests call this. Each test calls it before it compiles
// QML that imports dud.modhost.
void registerTypes()
{
    static const bool registered = [] {
        qmlRegisterUncreatableType<Modhost::PluginsModel>(
            "dud.modhost", 1, 0, "PluginsModel",
            QStringLiteral("%1 can't be instantiated from QML").arg("PluginsModel"));
        qmlRegisterSingletonType<Modhost::PluginsCaterogies>(
            "dud.modhost", 1, 0, "PluginsCaterogies", [](QQmlEngine*, QJSEngine*) -> QObject* {
                auto* categories = Modhost::PluginsCaterogies::instance();
                // An engine takes ownership of a QObject that a singleton provider returns unless
                // C++ ownership is set on it. Without this call the shared instance would be
                // deleted with the first engine, and later calls to instance() would meet a dead
                // object.
                QQmlEngine::setObjectOwnership(categories, QQmlEngine::CppOwnership);
                return categories;
            });
        return true;
    }();
    (void)registered;
}

// Builds one object from QML text. A caller that expects failure passes errors and judges the text
// itself; otherwise a null result is recorded as a test failure here. Null is still returned in
// both cases, so callers must check before using the object.
std::unique_ptr<QObject> create(QQmlEngine& engine, const QByteArray& qml, QString* errors = nullptr)
{
    QQmlComponent component(&engine);
    component.setData(qml, QUrl::fromLocalFile(QStringLiteral("/modhost-test/test.qml")));
    std::unique_ptr<QObject> object(component.create());
    if (errors)
        *errors = component.errorString();
    else if (!object)
        ADD_FAILURE() << component.errorString().toStdString();
    return object;
}

TEST(PluginsModelQmlTest, CategoriesSingletonAndUncreatableModel)
{
    registerTypes();
    {
        // The inner scope destroys the object first and the engine after it, so the check below
        // the scope runs when no engine is left.
        QQmlEngine engine;
        auto object = create(
            engine, "import QtQml\nimport dud.modhost\nQtObject {\n"
                    "  property string core: PluginsCaterogies.corePluginCategoryKey()\n"
                    "  property string extension: PluginsCaterogies.extensionPluginCategoryKey()\n}\n");
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->property("core").toString(), QStringLiteral("Core"));
        EXPECT_EQ(object->property("extension").toString(), QStringLiteral("Extension"));

        QString errors;
        EXPECT_EQ(create(engine, "import QtQml\nimport dud.modhost\nPluginsModel {}\n", &errors), nullptr);
        EXPECT_TRUE(errors.contains("PluginsModel can't be instantiated from QML")) << errors.toStdString();
    }
    // The engine is gone; the singleton is not.
    EXPECT_EQ(Modhost::PluginsCaterogies::instance()->corePluginCategoryKey(), QStringLiteral("Core"));
}

TEST(PluginsModelQmlTest, RolesReadAndCheckedWrittenFromQml)
{
    registerTypes();
    FakePluginDir dir({"core_a", "ext_off", "ext_needs_off"});
    // Saved before loadPlugins so that ExtNeedsOff starts unchecked. ExtOff gets no saved value,
    // yet it is expected to start unchecked as well.
    dir.settings()->setValue("plugin/ExtNeedsOff", false);
    Modhost::PluginController controller;
    controller.setPluginIID(QStringLiteral(MODHOST_PLUGIN_IID));
    controller.setSettings(dir.settings());
    ASSERT_TRUE(controller.loadPlugins(dir.dir()));

    QQmlEngine engine;
    engine.rootContext()->setContextProperty("_appPlugins", controller.pluginsModel());
    // The Instantiator makes one delegate per row, and the required model property gives the
    // delegate access to the roles by name. Assigning model.checked goes back to the C++ model
    // through setData with the role named "checked".
    auto object = create(
        engine, "import QtQml\nimport QtQml.Models\nimport dud.modhost\n"
                "Instantiator {\n"
                "  model: _appPlugins\n"
                "  delegate: QtObject {\n"
                "    required property var model\n"
                "    property string summary: model.name + '|' + model.category + '|' + model.checked\n"
                "    function check() { model.checked = true }\n"
                "  }\n"
                "}\n");
    ASSERT_NE(object, nullptr);
    QStringList summaries;
    QObject* needsOff = nullptr;
    for (int i = 0; i < object->property("count").toInt(); ++i) {
        QObject* delegate = nullptr;
        // objectAt is called by name through the meta-object system, so the test needs no C++ type
        // for the Instantiator.
        QMetaObject::invokeMethod(object.get(), "objectAt", Q_RETURN_ARG(QObject*, delegate), Q_ARG(int, i));
        ASSERT_NE(delegate, nullptr);
        summaries.append(delegate->property("summary").toString());
        if (summaries.last().startsWith("ExtNeedsOff"))
            needsOff = delegate;
    }
    summaries.sort();
    EXPECT_EQ(summaries,
              (QStringList{"CoreA|Core|true", "ExtNeedsOff|Extension|false", "ExtOff|Extension|false"}));

    ASSERT_NE(needsOff, nullptr);
    // A successful change resets the model, which may replace the delegates, so the outcome is
    // read from the settings and needsOff is not touched again.
    QMetaObject::invokeMethod(needsOff, "check");
    EXPECT_TRUE(dir.settings()->value("plugin/ExtNeedsOff").toBool());
    EXPECT_TRUE(dir.settings()->value("plugin/ExtOff").toBool()) << "its dependency is switched on too";
    controller.shutdown();
}

} // namespace
