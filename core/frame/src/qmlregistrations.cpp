/*
 * Makes C++ types, enums and singletons available to QML under "dud.core", "dud.vna" and
 * "dud.modhost", and fills a selector with the QML files for trace types and sweep types.
 * registerCoreQmlModules does its work once in a process and calls the other register functions,
 * here and in the subsystems; it has to run before QML that imports these modules is loaded.
 * registerCoreQmlComponentsResolvers is separate, because it fills the selector it is given and
 * keeps no state of its own. Singletons are either shared objects that stay in C++ ownership or
 * objects made anew for each engine.
 */
#include <dud/core/frame/qmlregistrations.h>

#include <dud/core/acm/acmqml.h>
#include <dud/core/calibration/calibrationqml.h>
#include <dud/core/calibrationworkflow/calibrationworkflowqml.h>
#include <dud/core/ratio/stagemanagersqml.h>
#include <dud/core/calkits/calkitsqml.h>
#include <dud/core/channelset/channelqml.h>
#include <dud/core/collections/tracetype.h>
#include <dud/core/devices/devicesqmltypes.h>
#include <dud/core/devices/vnacapabilities.h>
#include <dud/core/files/filesqml.h>
#include <dud/core/frame/applicationqmlextensions.h>
#include <dud/core/frame/applicationsettings.h>
#include <dud/core/frame/applicationstate.h>
#include <dud/core/frame/automationcontrol.h>
#include <dud/core/frame/deferredcontent.h>
#include <dud/core/frame/qmlcomponentselector.h>
#include <dud/core/traceviews/markersqml.h>
#include <dud/core/notifications/notificationcenter.h>
#include <dud/core/power/powerqml.h>
#include <dud/core/stimulus/istimulus.h>
#include <dud/core/stimulus/stimulusqml.h>
#include <dud/core/traceviews/tracetypesmodel.h>
#include <dud/core/traceviews/tracetestsqml.h>
#include <dud/core/trigger/triggerqmltypes.h>

#ifdef DUD_HAVE_SKINSET
#include <dud/controls/skinsetplugin.h>
#endif

#include <modhost/pluginscaterogies.h>
#include <modhost/pluginsmodel.h>
#include <netcalc/calibration/calibrationerrors.h>
#include <netcalc/calibration/scanports.h>
#include <netcalc/csv/csvenums.h>
#include <netcalc/network/vnaenums.h>
#include <netcalc/touchstone/touchstoneenums.h>

#include <QJSEngine>
#include <QList>
#include <QQmlEngine>
#include <QUrl>

namespace dud::core {

namespace {

// The message QML reports when a document tries to create such a type, for example "PluginsModel
// can't be instantiated from QML".
QString reason(const char* name)
{
    return QStringLiteral("%1 can't be instantiated from QML").arg(QLatin1String(name));
}

// A type of "dud.core" that QML reads but never creates.
template <class T> void registerUncreatable(const char* name)
{
    // The one name serves both as the QML type name and in the error message, so the two cannot
    // drift apart.
    qmlRegisterUncreatableType<T>("dud.core", 1, 0, name, reason(name));
}

// For registrations made from a bare meta-object: QML gets no object from them, only the enum
// values under the registered name.
QString enumsOnlyReason(const char* name)
{
    return QStringLiteral("%1 can't be instantiated from QML. Access to enums & flags only")
        .arg(QLatin1String(name));
}

// File names are appended directly, so the closing slash is part of the value.
const QString traceTypePages =
    QStringLiteral("qrc:/resources/qml/dud/tracemanager/private/MeasureTypePages/");
const QString stimulusQml = QStringLiteral("qrc:/resources/qml/dud/stimulus/");

// A resolver from sweep type to the component of one place ("menus" or "footers").
std::unique_ptr<IQmlComponentsResolver> stimulusResolver(const QString& folder, const QString& suffix)
{
    using Type = IStimulus::Type;
    auto resolver = std::make_unique<QmlComponentsResolver<Type>>(QString());
    // The folder and suffix select a family of files: with "menus" and "Menu", Type::Segment leads
    // to menus/SegmentStimulusMenu.qml, so a new folder must hold files that follow this naming.
    const QString base = stimulusQml + folder + QLatin1Char('/');
    // Linear and logarithmic sweeps share one component, so four files cover the five sweep types.
    // A sweep type added later needs an entry here to get a component in both the menus and the
    // footers.
    resolver->addQmlComponent({Type::Linear, Type::Logarithmic}, base + "LinLogStimulus" + suffix + ".qml");
    resolver->addQmlComponent({Type::Segment}, base + "SegmentStimulus" + suffix + ".qml");
    resolver->addQmlComponent({Type::Power}, base + "PowerStimulus" + suffix + ".qml");
    resolver->addQmlComponent({Type::ContinuousWave}, base + "ContinuousWaveStimulus" + suffix + ".qml");
    return resolver;
}

} // namespace

void registerModhostTypes()
{
    qmlRegisterUncreatableType<Modhost::PluginsModel>("dud.modhost", 1, 0, "PluginsModel",
                                                      reason("PluginsModel"));
    // The categories object belongs to the application: no engine may delete it.
    QJSEngine::setObjectOwnership(Modhost::PluginsCaterogies::instance(), QJSEngine::CppOwnership);
    // Hands over an object that already exists instead of a factory, so it has to outlive the
    // engines that use it.
    qmlRegisterSingletonInstance("dud.modhost", 1, 0, "PluginsCaterogies",
                                 Modhost::PluginsCaterogies::instance());
}

void registerVnaQmlTypes()
{
    qmlRegisterUncreatableType<vna::ScanPorts>("dud.vna", 1, 0, "scanPorts", reason("scanPorts"));
    // Makes the list known to the meta-type system, so that it can travel in a QVariant or through
    // a queued signal.
    qRegisterMetaType<QList<vna::ScanPorts>>();
    // This and the three registrations below expose the enums of a whole namespace through its
    // static meta-object. Touchstone and CSV go into "dud.core", Calibration and VnaConstants into
    // "dud.vna", so QML needs the matching import for each.
    qmlRegisterUncreatableMetaObject(touchstone::staticMetaObject, "dud.core", 1, 0, "Touchstone",
                                     enumsOnlyReason("Touchstone"));
    qmlRegisterUncreatableMetaObject(vna::csv::staticMetaObject, "dud.core", 1, 0, "CSV",
                                     enumsOnlyReason("CSV"));
    qmlRegisterUncreatableMetaObject(calibration::staticMetaObject, "dud.vna", 1, 0, "Calibration",
                                     enumsOnlyReason("Calibration"));
    qmlRegisterUncreatableMetaObject(vna::staticMetaObject, "dud.vna", 1, 0, "VnaConstants",
                                     enumsOnlyReason("VnaConstants"));
}

void registerCoreQmlModules()
{
    // QML type registration is global to the process, not tied to an engine, so one pass serves
    // all engines and a repeated call returns at once.
    static bool registered = false;
    if (registered)
        return;
    registered = true;
#ifdef DUD_HAVE_SKINSET
    // Present only in builds that define DUD_HAVE_SKINSET, like the include it depends on.
    controls::SkinsetPlugin::registerTypes();
#endif
    registerModhostTypes();
    registerVnaQmlTypes();
    registerCalibrationQmlTypes();
    registerStageManagerQmlTypes();
    registerCalibrationWorkflowQmlTypes();
    registerAcmQmlTypes();
    registerUncreatable<QmlComponentSelector>("QmlComponentSelector");
    // Registered through its meta-object, unlike its neighbours, so QML can use the enums of
    // VnaCapabilities but not name it as an object type.
    qmlRegisterUncreatableMetaObject(VnaCapabilities::staticMetaObject, "dud.core", 1, 0, "VnaCapabilities",
                                     enumsOnlyReason("VnaCapabilities"));
    registerUncreatable<AutomationControl>("AutomationControl");
    qmlRegisterUncreatableMetaObject(apptheme::staticMetaObject, "dud.core", 1, 0, "AppTheme",
                                     enumsOnlyReason("AppTheme"));
    // The QML name leaves out "Controller". This and the types after it must be registered for QML
    // to name them, in a typed property for example, and to reach their enums, although the
    // objects come from C++.
    registerUncreatable<MeasurementSystemController>("MeasurementSystem");
    registerUncreatable<DistanceUnitType>("DistanceUnitType");
    registerUncreatable<TemperatureUnitType>("TemperatureUnitType");
    registerUncreatable<GeneralDecimalPlaces>("GeneralDecimalPlaces");
    registerUncreatable<MarkerDecimalPlaces>("MarkerDecimalPlaces");
    registerUncreatable<UnitStepSetting>("UnitStepSetting");
    registerUncreatable<UnitStepSettings>("UnitStepSettings");
    registerUncreatable<ActionBarSettings>("ActionBarSettings");
    // The callback runs when an engine first uses the singleton, and each engine is given the same
    // application-wide object.
    qmlRegisterSingletonType<ApplicationSettings>(
        "dud.core", 1, 0, "ApplicationSettings", [](QQmlEngine*, QJSEngine*) -> QObject* {
            ApplicationSettings* settings = ApplicationSettings::instance();
            // An engine normally takes ownership of what this callback returns and deletes it on
            // shutdown. Without this line the first engine to go would destroy settings that
            // others still use.
            QQmlEngine::setObjectOwnership(settings, QQmlEngine::CppOwnership);
            return settings;
        });
    // One for each engine, gone with it (the items it still holds with it).
    qmlRegisterSingletonType<ItemDisposal>(
        "dud.core", 1, 0, "ItemDisposal",
        [](QQmlEngine*, QJSEngine* engine) -> QObject* { return new ItemDisposal(16, nullptr, engine); });
    // One for each engine, completing that engine's incubation.
    qmlRegisterSingletonType<IncubationCompletion>(
        "dud.core", 1, 0, "Incubation",
        [](QQmlEngine* engine, QJSEngine*) -> QObject* { return new IncubationCompletion(engine); });
    qmlRegisterSingletonType(QUrl(QStringLiteral("qrc:/resources/qml/CoreWindowIds.qml")), "dud.core", 1, 0,
                             "CoreWindowIds");
    qmlRegisterUncreatableType<ApplicationState>("dud.core", 1, 0, "ApplicationState", QString());
    // QML sees the enums of the notifications namespace under the name NotificationSeverity, which
    // differs from the C++ one.
    qmlRegisterUncreatableMetaObject(notifications::staticMetaObject, "dud.core", 1, 0,
                                     "NotificationSeverity", QString());
    qmlRegisterUncreatableType<notifications::NotificationCenter>("dud.core", 1, 0, "NotificationCenter",
                                                                  QString());
    qmlRegisterUncreatableType<notifications::NotificationChannelRegistry>(
        "dud.core", 1, 0, "NotificationChannelRegistry", QString());
    qmlRegisterUncreatableType<notifications::NotificationChannel>("dud.core", 1, 0, "NotificationChannel",
                                                                   QString());
    qmlRegisterUncreatableType<notifications::NotificationEventType>("dud.core", 1, 0,
                                                                     "NotificationEventType", QString());
    registerUncreatable<qmlextensions::ExtensionComponentsCollection>("ExtensionComponentsCollection");
    // The subsystems' own types in "dud.core".
    registerStimulusQmlTypes();
    registerMarkersQmlTypes();
    registerTriggerQmlTypes();
    registerTraceQmlTypes();
    registerChannelQmlTypes();
    registerCalkitsQmlTypes();
    registerFilesQmlTypes();
    registerTraceTestsQmlTypes();
    registerDevicesQmlTypes();
    registerPowerQmlTypes();
}

// The identifiers given here are the strings callers must pass to findQmlComponent. On a selector
// that already holds them the additions are refused, so a second call changes nothing.
void registerCoreQmlComponentsResolvers(QmlComponentSelector& selector)
{
    // Keyed by trace type, and one page may serve several: both receiver traces open
    // ReceiverPage.qml, and the seven from edTrace to edErDivisionTrace open TermsPage.qml.
    auto measureTypePages = std::make_unique<QmlComponentsResolver<TraceType>>(QString());
    measureTypePages->addQmlComponent({constants::scatteringTrace()}, traceTypePages + "SParametersPage.qml");
    measureTypePages->addQmlComponent({constants::powerTrace()}, traceTypePages + "PowerPage.qml");
    measureTypePages->addQmlComponent({constants::referenceReceiverTrace(), constants::testReceiverTrace()},
                                      traceTypePages + "ReceiverPage.qml");
    measureTypePages->addQmlComponent({constants::edTrace(), constants::esTrace(), constants::erTrace(),
                                       constants::exTrace(), constants::etTrace(), constants::elTrace(),
                                       constants::edErDivisionTrace()},
                                      traceTypePages + "TermsPage.qml");
    // The selector takes ownership here and the local pointer is null afterwards, so all pages
    // must be added before this line.
    selector.addQmlComponentsResolver(QStringLiteral("MeasureTypePages"), std::move(measureTypePages));
    // These two resolvers are keyed by IStimulus::Type, not by trace type, so the key in a lookup
    // has to fit the identifier.
    selector.addQmlComponentsResolver(QStringLiteral("StimulusMenu"),
                                      stimulusResolver(QStringLiteral("menus"), "Menu"));
    // The same sweep types as for the menu, but from the other folder: a linear sweep gets
    // footers/LinLogStimulusFooter.qml.
    selector.addQmlComponentsResolver(QStringLiteral("StimulusFooter"),
                                      stimulusResolver(QStringLiteral("footers"), "Footer"));
}

} // namespace dud::core
