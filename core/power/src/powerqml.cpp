/*
 * Registers the power calibration types with the QML engine under one module name and version,
 * once per program run. Except for the zeroing controller, the types are registered as
 * uncreatable: QML can name them and use objects that C++ hands over, but cannot make its own.
 */
#include <dud/core/power/powerqml.h>

#include <dud/core/power/basicpowercalibration.h>
#include <dud/core/externaldevices/connectedpowersensorproxymodel.h>
#include <dud/core/externaldevices/powersensordeviceview.h>
#include <dud/core/externaldevices/powersensorscollection.h>
#include <dud/core/externaldevices/powersensorselector.h>
#include <dud/core/power/powersensorzeroingcontroller.h>
#include <dud/core/power/receivercalibrationprocess.h>
#include <dud/core/power/receiverpowercalibration.h>
#include <dud/core/power/receiverpowercalibrationconfig.h>

#include <QtQml>

namespace dud::core {

void registerPowerQmlTypes()
{
    static bool registered = false;
    if (registered)
        return;
    // Later calls return early, so several callers may ask for the registration without repeating
    // it.
    registered = true;

    // QML code imports this name together with version 1.0, so a change here or in the type names
    // below has to be matched there.
    const char* uri = "dud.core";
    // Given to Qt as the message for an attempt to create one of the uncreatable types.
    const QString none;
    qmlRegisterUncreatableType<PowerSensorDeviceView>(uri, 1, 0, "PowerSensorDeviceView", none);
    qmlRegisterUncreatableType<PowerSensorsCollection>(uri, 1, 0, "PowerSensorsCollection", none);
    qmlRegisterUncreatableType<ConnectedPowerSensorProxyModel>(uri, 1, 0, "ConnectedPowerSensorProxyModel",
                                                               none);
    qmlRegisterUncreatableType<PowerSensorSelector>(uri, 1, 0, "PowerSensorSelector", none);
    // QML may create this one, since its constructor needs no more than an optional parent. It
    // then has to set the VNA and the sensor before it starts a zeroing.
    qmlRegisterType<PowerSensorZeroingController>(uri, 1, 0, "PowerSensorZeroingController");

    // The quick receiver calibration.
    qRegisterMetaType<ReceiverMeasurementType>();
    qmlRegisterUncreatableType<ReceiverCalibrationProcess>(uri, 1, 0, "ReceiverCalibrationProcess", none);
    qmlRegisterUncreatableType<ReceiverPowerCalibrationConfig>(uri, 1, 0, "ReceiverPowerCalibrationConfig",
                                                               none);
    qmlRegisterUncreatableType<ReceiverPowerCalibration>(uri, 1, 0, "ReceiverPowerCalibration", none);

    // The quick source-power calibration.
    qmlRegisterUncreatableType<BasicPowerCalibrationConfig>(uri, 1, 0, "BasicPowerCalibrationConfig", none);
    // Its constructor needs a controller, a channel and a port list, so the object has to come
    // from C++.
    qmlRegisterUncreatableType<BasicPowerCalibrationProcess>(uri, 1, 0, "BasicPowerCalibrationProcess", none);
    qmlRegisterUncreatableType<BasicPowerCalibration>(uri, 1, 0, "BasicPowerCalibration", none);
}

} // namespace dud::core
