// The device layer's types as the QML module "dud.devices" shows them.
#pragma once

#include <dud/devices/controls.h>
#include <dud/devices/deviceinfo.h>
#include <dud/devices/devicelist.h>
#include <dud/devices/devicemanager.h>
#include <dud/devices/sim/simulationbench.h>
#include <dud/devices/usbvnainfobuilder.h>
#include <dud/devices/vnabase.h>
#include <dud/devices/vnadevicelist.h>

#include <QtQml/qqml.h>

namespace dud::devices::qml {

// An empty carrier for the registration macros, which keeps QML headers out of the device layer's
// own class. Without QML_UNCREATABLE, QML may create the type itself, so it must stay default
// constructible.
struct DeviceManagerForeign
{
    Q_GADGET
    QML_FOREIGN(dud::devices::DeviceManager)
    QML_NAMED_ELEMENT(DeviceManager)
};

struct UsbVnaInfoBuilderForeign
{
    Q_GADGET
    QML_FOREIGN(dud::devices::UsbVnaInfoBuilder)
    QML_NAMED_ELEMENT(UsbVnaInfoBuilder)
};

struct SortFilterVnaListModelForeign
{
    Q_GADGET
    QML_FOREIGN(dud::devices::SortFilterVnaListModel)
    QML_NAMED_ELEMENT(SortFilterVnaListModel)
};

// VnaBase has pure virtual methods, so QML cannot create one. Registering it still gives QML its
// properties and the ConnectionState values; the text is the error shown when a document tries to
// create one.
struct VnaBaseForeign
{
    Q_GADGET
    QML_FOREIGN(dud::devices::VnaBase)
    QML_NAMED_ELEMENT(VnaBase)
    QML_UNCREATABLE("Analyzers come from the device manager")
};

struct VnaDeviceListForeign
{
    Q_GADGET
    QML_FOREIGN(dud::devices::VnaDeviceList)
    QML_NAMED_ELEMENT(VnaDeviceList)
    QML_UNCREATABLE("The analyzer list belongs to the device selection")
};

struct IEncoderForeign
{
    Q_GADGET
    QML_FOREIGN(dud::devices::IEncoder)
    QML_NAMED_ELEMENT(IEncoder)
    QML_UNCREATABLE("Encoders belong to their analyzer")
};

// The QML name drops the leading I: documents write DeviceInfo for IDeviceInfo.
struct IDeviceInfoForeign
{
    Q_GADGET
    QML_FOREIGN(dud::devices::IDeviceInfo)
    QML_NAMED_ELEMENT(DeviceInfo)
    QML_UNCREATABLE("Device informations come from the device manager")
};

struct DeviceListForeign
{
    Q_GADGET
    QML_FOREIGN(dud::devices::DeviceList)
    QML_NAMED_ELEMENT(DeviceList)
    QML_UNCREATABLE("Device lists belong to the device manager")
};

struct SupportedModelsModelForeign
{
    Q_GADGET
    QML_FOREIGN(dud::devices::SupportedModelsModel)
    QML_NAMED_ELEMENT(SupportedModelsModel)
    QML_UNCREATABLE("Model lists belong to their builder")
};

// Comes from the nested sim namespace but is registered beside the others, and QML may create it.
struct SimulationBenchForeign
{
    Q_GADGET
    QML_FOREIGN(dud::devices::sim::SimulationBench)
    QML_NAMED_ELEMENT(SimulationBench)
};

} // namespace dud::devices::qml
