/*
 * Loads a small QML document to prove that the devices module's types, properties and enums can be
 * used from QML, and that a manager created there can be used from C++.
 */
#include <dud/devices/devicemanager.h>
#include <dud/devices/vnabase.h>

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>

namespace {

TEST(DevicesQmlModule, TypesAndEnumsAreVisible)
{
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
import QtQml
import dud.devices as Devices
QtObject {
    property var manager: Devices.DeviceManager {}
    property var builder: Devices.UsbVnaInfoBuilder { deviceManager: manager }
    property var filter: Devices.SortFilterVnaListModel { showDeviceFlags: Devices.SortFilterVnaListModel.Demo }
    property int connected: Devices.VnaBase.Connected
    property int models: builder.supportedDevices.rowCount()
}
)",
                      QUrl());
    // The caller owns the created object. Declared after the engine, it is destroyed before it.
    // Null means that the document failed to load, and the assert then prints why.
    std::unique_ptr<QObject> object(component.create());
    ASSERT_NE(object, nullptr) << component.errorString().toStdString();
    EXPECT_EQ(object->property("connected").toInt(), 3);
    EXPECT_EQ(object->property("models").toInt(), 53);
    auto* manager = qvariant_cast<dud::devices::DeviceManager*>(object->property("manager"));
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->foundVnaDevices()->size(), 53);
}

} // namespace
