/*
 * Publishes connector, standard, family and calibration kit classes to QML as version 1.0 of the
 * module "dud.core". Classes registered as uncreatable can be named in QML, for instance as
 * property types, but their objects have to come from C++. The ones registered with
 * qmlRegisterType can also be declared as elements in a QML document. Two table value types go to
 * the meta-type system instead, and one helper class becomes a singleton.
 */
#include <dud/core/calkits/calkitsqml.h>

#include <dud/core/calkits/calibrationkitio.h>
#include <dud/core/calkits/calibrationkitlibrary.h>
#include <dud/core/calkits/connectorspecificationio.h>

#include <QQmlEngine>

namespace dud::core {

// Has to run before an engine loads a document that imports dud.core, since the import is resolved
// against what is registered by then. A class left out here can still reach QML as a pointer, but
// a document cannot refer to it by name.
void registerCalkitsQmlTypes()
{
    const char* uri = "dud.core";
    // The QML engine reports this text as the error when a document tries to instantiate an
    // uncreatable type.
    const QString reason = QStringLiteral("created by the application");
    // Registering a bare meta-object gives QML access to the enum values, as in
    // ConnectorEnums.Coaxial, without any object type behind the name.
    qmlRegisterUncreatableMetaObject(ConnectorEnums::staticMetaObject, uri, 1, 0, "ConnectorEnums", reason);
    qmlRegisterUncreatableMetaObject(StandardViewEnums::staticMetaObject, uri, 1, 0, "StandardViewEnums",
                                     reason);
    qmlRegisterUncreatableType<IConnectorSpecification>(uri, 1, 0, "IConnectorSpecification", reason);
    // The QML name is shorter than the C++ class name here, unlike in the two lines below, so
    // documents must write CoaxialConnector.
    qmlRegisterType<CoaxialConnectorSpecification>(uri, 1, 0, "CoaxialConnector");
    qmlRegisterType<NonCoaxialConnectorSpecification>(uri, 1, 0, "NonCoaxialConnectorSpecification");
    qmlRegisterType<WaveguideConnectorSpecification>(uri, 1, 0, "WaveguideConnectorSpecification");
    qmlRegisterUncreatableType<ConnectorCollection>(uri, 1, 0, "ConnectorCollection", reason);
    qmlRegisterUncreatableType<ConnectorWrapper>(uri, 1, 0, "ConnectorWrapper", reason);
    qmlRegisterUncreatableType<ConnectorController>(uri, 1, 0, "ConnectorController", reason);
    qmlRegisterUncreatableType<GenderedSpecBasedConnector>(uri, 1, 0, "GenderedSpecBasedConnector", reason);
    qmlRegisterType<ConnectorsMediaProxyModel>(uri, 1, 0, "ConnectorsMediaProxyModel");
    qmlRegisterUncreatableType<ConnectorsTableProxyModel>(uri, 1, 0, "ConnectorsTableProxyModel", reason);
    qmlRegisterType<CoaxialConnectorsTableModel>(uri, 1, 0, "CoaxialConnectorsTableModel");
    qmlRegisterType<NonCoaxialConnectorsTableModel>(uri, 1, 0, "NonCoaxialConnectorsTableModel");
    qmlRegisterType<WaveguideConnectorsTableModel>(uri, 1, 0, "WaveguideConnectorsTableModel");
    // These two are registered by name with the meta-type system, not with the module: that lets
    // them travel in a QVariant or a queued signal, but gives QML no element to declare.
    qRegisterMetaType<CoaxialTableInfo>("CoaxialTableInfo");
    qRegisterMetaType<WaveguideTableInfo>("WaveguideTableInfo");

    qmlRegisterUncreatableType<IStandard>(uri, 1, 0, "IStandard", reason);
    qmlRegisterUncreatableType<ITractView>(uri, 1, 0, "ITractView", reason);
    qmlRegisterUncreatableType<CoaxialTractView>(uri, 1, 0, "CoaxialTractView", reason);
    qmlRegisterUncreatableType<WaveguideTractView>(uri, 1, 0, "WaveguideTractView", reason);
    qmlRegisterUncreatableType<OpenStandard>(uri, 1, 0, "OpenStandard", reason);
    qmlRegisterUncreatableType<ShortStandard>(uri, 1, 0, "ShortStandard", reason);
    qmlRegisterUncreatableType<LoadMatchedStandard>(uri, 1, 0, "LoadMatchedStandard", reason);
    qmlRegisterUncreatableType<LoadSlidingStandard>(uri, 1, 0, "LoadSlidingStandard", reason);
    qmlRegisterUncreatableType<LoadArbitraryStandard>(uri, 1, 0, "LoadArbitraryStandard", reason);
    qmlRegisterUncreatableType<ThruStandard>(uri, 1, 0, "ThruStandard", reason);
    qmlRegisterUncreatableType<OnePortDataBasedStandard>(uri, 1, 0, "OnePortDataBasedStandard", reason);
    qmlRegisterUncreatableType<TwoPortDataBasedStandard>(uri, 1, 0, "TwoPortDataBasedStandard", reason);
    qmlRegisterType<StandardTouchstoneHelper>(uri, 1, 0, "StandardTouchstoneHelper");
    qmlRegisterUncreatableType<StandardView>(uri, 1, 0, "StandardView", reason);
    qmlRegisterUncreatableType<StandardViewCollection>(uri, 1, 0, "StandardViewCollection", reason);

    qmlRegisterUncreatableType<FamilyCollection>(uri, 1, 0, "FamilyCollection", QString());
    qmlRegisterUncreatableType<SOLTCollection>(uri, 1, 0, "SOLTCollection", reason);
    qmlRegisterUncreatableType<TRLCollection>(uri, 1, 0, "TRLCollection", reason);
    qmlRegisterUncreatableType<ClassCollection>(uri, 1, 0, "ClassCollection", reason);
    qmlRegisterUncreatableType<IFamily>(uri, 1, 0, "IFamily", reason);
    qmlRegisterUncreatableType<SOLTFamily>(uri, 1, 0, "SOLTFamily", reason);
    qmlRegisterUncreatableType<TRLFamily>(uri, 1, 0, "TRLFamily", reason);
    qmlRegisterType<FamilyClassSelectionModel>(uri, 1, 0, "FamilyClassSelectionModel");
    qmlRegisterType<FamilyProxyFilterModel>(uri, 1, 0, "FamilyProxyFilterModel");

    qmlRegisterUncreatableType<ICalibrationKit>(uri, 1, 0, "ICalibrationKit", reason);
    qmlRegisterUncreatableType<CalibrationKit>(uri, 1, 0, "CalibrationKit", reason);
    qmlRegisterUncreatableType<CalibrationKitDecorator>(uri, 1, 0, "CalibrationKitDecorator", reason);
    qmlRegisterUncreatableType<CalibrationKitClasses>(uri, 1, 0, "CalibrationKitClasses", reason);
    qmlRegisterUncreatableType<CalibrationKitMetaData>(uri, 1, 0, "CalibrationKitMetaData", reason);
    qmlRegisterUncreatableType<CalibrationKitCollection>(uri, 1, 0, "CalibrationKitCollection", reason);
    qmlRegisterUncreatableType<CalibrationKitLibrary>(uri, 1, 0, "CalibrationKitLibrary", reason);
    qmlRegisterType<OrderedCalibrationKitCollection>(uri, 1, 0, "OrderedCalibrationKitCollection");
    qmlRegisterType<CalibrationKitIO>(uri, 1, 0, "CalibrationKitIO");
    // The engine calls the factory the first time the singleton is used, once per engine, and
    // takes ownership of the returned object. That is why it is created without a parent and not
    // deleted here.
    qmlRegisterSingletonType<KitExtensions>(
        uri, 1, 0, "KitExtentions", [](QQmlEngine*, QJSEngine*) -> QObject* { return new KitExtensions; });
}

} // namespace dud::core
