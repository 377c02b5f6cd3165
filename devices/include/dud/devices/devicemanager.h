// The device layer's entry: lists of found devices and creation of device objects.
#pragma once

#include <dud/devices/acmdevice.h>
#include <dud/devices/controlregistry.h>
#include <dud/devices/devicelist.h>
#include <dud/devices/lnadevice.h>
#include <dud/devices/powersensor.h>
#include <dud/devices/sim/simbench.h>
#include <dud/devices/vnabase.h>

#include <QObject>

#include <memory>
#include <vector>

namespace sdk {
struct DeviceInfo;
}

namespace dud::devices {

namespace sim {
class SimBench;
}
namespace simusb {
class SimPowerSensor;
class SimUsbBus;
class SimUsbFunction;
}
class SimulatedUsb;
class HostUsb;
class PowerSensorBridge;

class DeviceManager : public QObject
{
    Q_OBJECT
public:
    explicit DeviceManager(QObject* parent = nullptr);
    ~DeviceManager() override;

    DeviceList* foundVnaDevices() const { return m_vnaDevices.get(); }
    DeviceList* foundAcmDevices() const { return m_acmDevices.get(); }
    DeviceList* foundPowerSensors() const { return m_powerSensors.get(); }
    // Amplifier units the instrument SDK found on USB.
    DeviceList* foundLnaDevices() const { return m_lnaDevices.get(); }

    // An analyzer object for every analyzer info the layer offers; null for other kinds, and null with
    // `vnaCreationFailed` for an analyzer the instrument SDK cannot drive.
    std::unique_ptr<VnaBase> createVna(const IDeviceInfo& info);
    // Simulated modules and sensors, and modules on USB driven through the instrument SDK, for their
    // informations; null for other kinds.
    std::unique_ptr<IAcmDevice> createAcm(const IDeviceInfo& info);
    std::unique_ptr<IPowerSensor> createPowerSensor(const IDeviceInfo& info);
    // An amplifier unit on USB for its information; null for other kinds.
    std::unique_ptr<ILna> createLna(const IDeviceInfo& info);
    // Whether the instrument SDK can drive analyzers of this model (its family has a device object);
    // createVna refuses the others with "Unsupported device model".
    static bool isSupportedVnaModel(const QString& modelName);
    // The default demo analyzer ("hb6382"), always present.
    const IDeviceInfo* anyDemoInfo() const { return m_anyDemo; }

    // A service-control library's registration entry, which fills a registry with its factories.
    using ControlRegistration = void (*)(ControlRegistry*);
    // The program hands over the registration entry of each service-control library it links, at start;
    // every device manager made afterwards calls each entry once with its own registry.
    static void addControlRegistration(ControlRegistration registration);
    // The factories of the service controls; each analyzer object on USB makes its wrappers from them.
    const ControlRegistry& controlRegistry() const { return *m_controlRegistry; }

    // The simulation's settings (what is connected at each port, noise, speed).
    sim::SimBench& simBench() const { return *m_bench; }

    // Hooks for hot plug: an analyzer, sensor or module information goes to its list (null when
    // an info with the same identifier is listed already).
    const IDeviceInfo* addDemoInfo(std::unique_ptr<IDeviceInfo> info);
    bool removeDemoInfo(const IDeviceInfo* info);

    // USB analyzers are found on the machine's own USB bus, through the instrument SDK over libusb,
    // unless the bench has a simulated one (below); a machine without a USB bus is said once in the log.
    // The bench's simulated USB bus (from its "usb" list, or made by the first plug, which then takes
    // the place of the machine's bus): an analyzer plugged into it is listed as a USB analyzer once the
    // instrument SDK has recognised it, and createVna gives an object that drives it through the SDK.
    // Null for a model the bus does not emulate faithfully (logged with the models it emulates). A damaged
    // memory has one byte of its factory calibration changed. An analyzer, module, amplifier or sensor plugged
    // through these functions keeps its log of what reached it for the caller to read; those the bench lists
    // keep none (it grows with every request, and nothing in the program reads it).
    std::shared_ptr<simusb::SimUsbFunction> plugSimulatedUsbAnalyzer(const QString& model, unsigned serial,
                                                                     bool damagedMemory = false);
    void unplugSimulatedUsbAnalyzer(const std::shared_ptr<simusb::SimUsbFunction>& analyzer);
    // Plugs an analyzer of the bench's bus, unplugged before, back in; false for one never plugged.
    bool replugSimulatedUsbAnalyzer(const std::shared_ptr<simusb::SimUsbFunction>& analyzer);
    // The analyzers plugged into the bench's bus so far, in the order plugged (also those unplugged).
    struct SimulatedUsbAnalyzer
    {
        QString model;
        unsigned serial = 0;
        std::shared_ptr<simusb::SimUsbFunction> instrument;
    };
    std::vector<SimulatedUsbAnalyzer> simulatedUsbAnalyzers() const;
    // Whether a USB analyzer of the model and serial number (0: any) can appear: on the machine's bus
    // any may; on the bench's bus only one the bench plugs.
    bool usbAnalyzerCanAppear(const QString& model, unsigned serial) const;
    // The bench's simulated USB bus, null while the machine's bus is watched. Power sensors that the
    // power-sensor library finds on the USB bus watched (simulated or the machine's) are listed in
    // foundPowerSensors beside the bench's.
    std::shared_ptr<simusb::SimUsbBus> simulatedUsbBus() const;
    // A simulated USB power sensor (a test-and-measurement instrument) on the bench's bus, reading the
    // power the bench delivers at an analyzer port; found by the power-sensor library like a real one.
    std::shared_ptr<simusb::SimPowerSensor> plugSimulatedUsbPowerSensor(int port = 0);
    // A simulated USB power sensor of a bench entry: its serial number, analyzer port, pad and answers.
    std::shared_ptr<simusb::SimPowerSensor> plugSimulatedUsbPowerSensor(const sim::SimBench::UsbAccessoryEntry& entry);
    void unplugSimulatedUsbPowerSensor(const std::shared_ptr<simusb::SimPowerSensor>& sensor);
    // The simulated USB power sensors on the bench's bus now (the bench file's and those plugged since), in the
    // order plugged.
    std::vector<std::shared_ptr<simusb::SimPowerSensor>> simulatedUsbPowerSensors() const;

signals:
    // createVna could not make an analyzer object for a listed analyzer; `reason` says why (for a model
    // whose family the instrument SDK cannot drive yet, "Unsupported device model").
    void vnaCreationFailed(const QString& modelName, const QString& serialNumber, const QString& reason);
    void deviceInfoAdded(const dud::devices::IDeviceInfo* info);
    // An external device in use failed on its own (a power sensor's reading or zeroing); `message`
    // says what, for the user.
    void accessoryErrorOccurred(const QString& modelName, const QString& serialNumber, const QString& message);
    void deviceInfoAboutToBeRemoved(const dud::devices::IDeviceInfo* info);

private:
    DeviceList* listFor(const IDeviceInfo& info) const;
    void startHostUsb();
    // Lists an analyzer, calibration module or amplifier unit the instrument SDK found (or unlists one
    // that left).
    void listUsbAnalyzer(const std::shared_ptr<const sdk::DeviceInfo>& arrived);
    void unlistUsbAnalyzer(const std::shared_ptr<const sdk::DeviceInfo>& left);
    void plugBenchAccessories();
    std::shared_ptr<simusb::SimUsbFunction> plugUsbAnalyzer(const QString& model, unsigned serial,
                                                            bool damagedMemory, bool keepLog);
    std::shared_ptr<simusb::SimPowerSensor> plugUsbPowerSensor(const sim::SimBench::UsbAccessoryEntry& entry,
                                                               bool keepLog);
    void startPowerSensorBridge();
    void listUsbPowerSensor(const UsbPowerSensorInfo& info);
    void unlistUsbPowerSensor(const QString& model, const QString& serial);

    // Shared with the analyzer objects, which may outlive the manager.
    std::shared_ptr<ControlRegistry> m_controlRegistry;
    std::unique_ptr<sim::SimBench> m_bench;
    std::unique_ptr<DeviceList> m_vnaDevices;
    std::unique_ptr<DeviceList> m_acmDevices;
    std::unique_ptr<DeviceList> m_powerSensors;
    std::unique_ptr<DeviceList> m_lnaDevices;
    const IDeviceInfo* m_anyDemo = nullptr;
    std::unique_ptr<SimulatedUsb> m_simulatedUsb;
    std::unique_ptr<HostUsb> m_hostUsb;
    void ensureSimulatedUsb();
    std::unique_ptr<PowerSensorBridge> m_sensorBridge;
    std::vector<std::shared_ptr<simusb::SimPowerSensor>> m_usbSensors;
    bool m_instrumentBusSet = false;
};

} // namespace dud::devices
