// The simulation bench as QML sees it (the page Devices.SimulationPanel): what each analyzer
// port is connected to, the simulated sensors and modules, noise and matched ports.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <dud/devices/sim/signalmodel.h>

namespace dud::devices {

class DeviceManager;
class VnaBase;

namespace sim {

class SimulationBench : public QObject
{
    Q_OBJECT
    Q_PROPERTY(dud::devices::DeviceManager* deviceManager READ deviceManager WRITE setDeviceManager NOTIFY
                   deviceManagerChanged)
    Q_PROPERTY(int sensorCount READ sensorCount NOTIFY benchChanged)
    Q_PROPERTY(QStringList moduleModels READ moduleModels NOTIFY benchChanged)
    Q_PROPERTY(QStringList terminationKinds READ terminationKinds CONSTANT)
    Q_PROPERTY(bool noise READ noise WRITE setNoise NOTIFY benchChanged)
    Q_PROPERTY(bool matchedPorts READ matchedPorts WRITE setMatchedPorts NOTIFY benchChanged)
    Q_PROPERTY(QStringList usbAnalyzers READ usbAnalyzers NOTIFY benchChanged)
    Q_PROPERTY(QStringList usbModules READ usbModules NOTIFY benchChanged)
    Q_PROPERTY(QStringList usbPowerSensors READ usbPowerSensors NOTIFY benchChanged)
    Q_PROPERTY(QStringList usbAmplifiers READ usbAmplifiers NOTIFY benchChanged)
public:
    explicit SimulationBench(QObject* parent = nullptr);

    DeviceManager* deviceManager() const { return m_manager; }
    void setDeviceManager(DeviceManager* manager);

    int sensorCount() const;
    QStringList moduleModels() const;
    // "dut", "open", "short", "load", "thru", "nothing": what setTermination accepts. A thru joins
    // the port to its partner of the pair (ports 1 and 2, 3 and 4, ...).
    QStringList terminationKinds() const;
    bool noise() const;
    void setNoise(bool on);
    bool matchedPorts() const;
    void setMatchedPorts(bool on);

    // What the port's DUT plane sees: one of terminationKinds, "thru", "sensor" or "module" (a module's
    // standard; an idle module of the simulated USB bus shows its "load").
    Q_INVOKABLE QString termination(int port) const;
    // Sets the bench's own setting of the port: one of terminationKinds. The bench's own sensors and
    // modules at the port (and at the partner a thru joins) are taken off; a module or a sensor of the
    // simulated USB bus cabled there stays and drives the port on top of that setting.
    Q_INVOKABLE bool setTermination(int port, const QString& kind);
    // The bench's own setting of the port, one of terminationKinds: what it sees when no accessory
    // drives it.
    Q_INVOKABLE QString portSetting(int port) const;
    // The accessory whose termination the port sees, named as the page lists it ("acm4815", a sensor's
    // serial, "acm4815 00002468" for a module of the simulated USB bus, "100001" for a sensor there); empty
    // when it sees its own setting.
    Q_INVOKABLE QString drivenBy(int port) const;
    // The partner of a port in a thru.
    Q_INVOKABLE static int thruPartner(int port) { return port ^ 1; }
    // The number of ports of an analyzer; 0 for none.
    Q_INVOKABLE static int portCountOf(dud::devices::VnaBase* vna);
    // Whether the analyzer measures this bench: a demo analyzer, or one on the bench's simulated USB bus.
    Q_INVOKABLE bool measuresBench(dud::devices::VnaBase* vna) const;

    Q_INVOKABLE QString sensorSerial(int index) const;
    Q_INVOKABLE int sensorPort(int index) const;
    Q_INVOKABLE double sensorPadLoss(int index) const;
    // False for a port outside 0 to 15 or a negative loss; nothing changes then.
    Q_INVOKABLE bool attachSensor(int index, int port, double padLossDb);
    Q_INVOKABLE void detachSensor(int index);

    Q_INVOKABLE int modulePortCount(int index) const;
    // The analyzer port of each module port (-1: not cabled); empty when not attached.
    Q_INVOKABLE QVariantList moduleMapping(int index) const;
    Q_INVOKABLE bool attachModule(int index, const QVariantList& mapping);
    Q_INVOKABLE void detachModule(int index);

    // The emulated analyzers of the bench's simulated USB bus ("hb6382 00001234"), in the order plugged.
    QStringList usbAnalyzers() const;
    Q_INVOKABLE bool usbAnalyzerPlugged(int index) const;
    // Pulls the analyzer's cable (even mid-sweep) or plugs it back in; false for no such analyzer.
    Q_INVOKABLE bool setUsbAnalyzerPlugged(int index, bool plugged);

    // The calibration modules of the bench's simulated USB bus ("acm4815 00002468"), in the bench file's
    // order, and the analyzer port each module port is cabled to (-1: none).
    QStringList usbModules() const;
    Q_INVOKABLE QVariantList usbModuleCabling(int index) const;

    // The power sensors on the bench's simulated USB bus (their serial numbers), in the order plugged, and the
    // analyzer port each is cabled to (-1: none) behind its pad.
    QStringList usbPowerSensors() const;
    Q_INVOKABLE int usbPowerSensorPort(int index) const;
    Q_INVOKABLE double usbPowerSensorPadLoss(int index) const;

    // The amplifier units of the bench's simulated USB bus ("amp38pvh 00012345"), in the bench file's order.
    QStringList usbAmplifiers() const;

signals:
    void deviceManagerChanged();
    void benchChanged();

private:
    static QString kindName(PortTermination::Kind kind);
    // The bench's name of the k-th sensor of the simulated USB bus (empty when none).
    QString usbPowerSensorBenchName(int index) const;

    QPointer<DeviceManager> m_manager;
};

} // namespace sim
} // namespace dud::devices
