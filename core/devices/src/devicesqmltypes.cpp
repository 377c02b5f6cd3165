/*
 * Makes the device classes known to QML as one module in version 1.0, so that QML can use their
 * properties and enumerations by type name. The types are registered as uncreatable, which leaves
 * creating the objects to C++; QML only receives finished ones.
 */
#include <dud/core/devices/devicesqmltypes.h>

#include <dud/core/devices/connectorfunctionshub.h>
#include <dud/core/devices/deviceselector.h>
#include <dud/core/devices/encoderview.h>
#include <dud/core/externaldevices/externaldeviceitems.h>
#include <dud/core/externaldevices/externaldevices.h>

#include <QtQml>

namespace dud::core {

// Has to run before QML that imports the module is loaded, otherwise the import or the type names
// do not resolve.
void registerDevicesQmlTypes()
{
    // The flag lives as long as the program, so a second call returns without registering the
    // types again.
    static bool registered = false;
    if (registered)
        return;
    registered = true;

    // The module name and the two version numbers in the calls below must match the import
    // statement in QML, here dud.core 1.0.
    const char* uri = "dud.core";
    const QString none;
    qmlRegisterUncreatableType<DeviceSelector>(uri, 1, 0, "DeviceSelector", none);
    qmlRegisterUncreatableMetaObject(VnaCapabilities::staticMetaObject, uri, 1, 0, "vnaCapabilities", none);
    qmlRegisterUncreatableType<ExternalDevicesController>(uri, 1, 0, "ExternalDevicesController", none);
    qmlRegisterUncreatableType<ExternalDeviceItem>(uri, 1, 0, "ExternalDeviceItem", none);
    qmlRegisterUncreatableType<AcmDeviceItem>(uri, 1, 0, "AcmDeviceItem", none);
    qmlRegisterUncreatableType<AcmDeviceView>(uri, 1, 0, "AcmDeviceView", none);
    qmlRegisterUncreatableType<PowerSensorDeviceItem>(uri, 1, 0, "PowerSensorDeviceItem", none);
    qmlRegisterUncreatableType<LnaDeviceItem>(uri, 1, 0, "LnaDeviceItem", none);
    qmlRegisterUncreatableType<ExternalDeviceList>(uri, 1, 0, "ExternalDeviceList", none);
    qmlRegisterUncreatableType<ConnectorFunctionsHub>(uri, 1, 0, "ConnectorFunctionsHub", none);
    qmlRegisterUncreatableType<ConnectorFunctionBase>(uri, 1, 0, "ConnectorFunctionBase", none);
    qmlRegisterUncreatableType<ReferenceInFunction>(uri, 1, 0, "ReferenceInFunction", none);
    qmlRegisterUncreatableType<ReferenceInRouteFunction>(uri, 1, 0, "ReferenceInRouteFunction", none);
    qmlRegisterUncreatableType<ReferenceOutFunction>(uri, 1, 0, "ReferenceOutFunction", none);
    qmlRegisterUncreatableType<ReferenceOutSwitchableFunction>(uri, 1, 0, "ReferenceOutSwitchableFunction",
                                                               none);
    qmlRegisterUncreatableType<EncoderView>(uri, 1, 0, "EncoderView", none);
}

} // namespace dud::core
