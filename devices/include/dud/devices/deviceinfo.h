// What the device layer knows of a device before it is opened: kind, model, serial number.
#pragma once

#include <dud/devices/deviceconstraints.h>
#include <dud/devices/vnabase.h>

#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>

namespace dud::devices {

class IInfoVisitor;

class IDeviceInfo : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString modelName READ modelName CONSTANT)
    Q_PROPERTY(QString serialNumber READ serialNumber CONSTANT)
    Q_PROPERTY(int interfaceType READ interfaceTypeValue CONSTANT)
public:
    IDeviceInfo(QString modelName, QString serialNumber, QUuid uuid = QUuid::createUuid());

    QUuid uuid() const { return m_uuid; }
    QString modelName() const { return m_modelName; }
    QString serialNumber() const { return m_serialNumber; }
    virtual InterfaceType interfaceType() const = 0;
    int interfaceTypeValue() const { return static_cast<int>(interfaceType()); }
    virtual void accept(IInfoVisitor& visitor) const = 0;
    // Same device: same kind, model and serial number.
    virtual bool isSame(const IDeviceInfo& other) const;
    virtual std::unique_ptr<IDeviceInfo> clone() const = 0;

private:
    QUuid m_uuid;
    QString m_modelName;
    QString m_serialNumber;
};

// A simulated analyzer.
class DemoVnaDeviceInfo : public IDeviceInfo
{
    Q_OBJECT
public:
    // withOptions adds encoder and step attenuators; listed puts the info into foundVnaDevices.
    DemoVnaDeviceInfo(QString modelName, QString serialNumber, DeviceConstraints constraints,
                      bool withOptions, bool listed, QUuid uuid = QUuid::createUuid());

    const DeviceConstraints& constraints() const { return m_constraints; }
    bool withOptions() const { return m_withOptions; }
    bool listed() const { return m_listed; }
    int hardwareRevision() const { return m_hardwareRevision; }
    void setHardwareRevision(int revision) { m_hardwareRevision = revision; }

    InterfaceType interfaceType() const override { return InterfaceType::Demo; }
    void accept(IInfoVisitor& visitor) const override;
    std::unique_ptr<IDeviceInfo> clone() const override;

private:
    DeviceConstraints m_constraints;
    bool m_withOptions = false;
    bool m_listed = false;
    int m_hardwareRevision = 0;
};

// An analyzer on USB, by model and serial number (serial 0 = any).
class UsbVnaDeviceInfo : public IDeviceInfo
{
    Q_OBJECT
public:
    UsbVnaDeviceInfo(QString modelName, unsigned serialNumber, QUuid uuid = QUuid::createUuid());

    unsigned serial() const { return m_serial; }
    InterfaceType interfaceType() const override { return InterfaceType::Usb; }
    void accept(IInfoVisitor& visitor) const override;
    std::unique_ptr<IDeviceInfo> clone() const override;

private:
    unsigned m_serial = 0;
};

// A simulated power sensor.
class DemoPowerSensorInfo : public IDeviceInfo
{
    Q_OBJECT
public:
    DemoPowerSensorInfo(QString modelName, QString serialNumber, QUuid uuid = QUuid::createUuid());

    InterfaceType interfaceType() const override { return InterfaceType::Demo; }
    void accept(IInfoVisitor& visitor) const override;
    std::unique_ptr<IDeviceInfo> clone() const override;
};

// A power sensor found on USB (a test-and-measurement instrument the power-sensor library recognised).
class UsbPowerSensorInfo : public IDeviceInfo
{
    Q_OBJECT
public:
    UsbPowerSensorInfo(QString modelName, QString serialNumber, int kind, QString manufacturer,
                       QUuid uuid = QUuid::createUuid());

    int kind() const { return m_kind; }
    QString manufacturer() const { return m_manufacturer; }
    InterfaceType interfaceType() const override { return InterfaceType::Usb; }
    void accept(IInfoVisitor& visitor) const override;
    std::unique_ptr<IDeviceInfo> clone() const override;

private:
    int m_kind;
    QString m_manufacturer;
};

// A simulated automatic calibration module ("acm4815" with 2 ports, "acm7362" with 4).
class DemoAcmDeviceInfo : public IDeviceInfo
{
    Q_OBJECT
public:
    DemoAcmDeviceInfo(QString modelName, QString serialNumber, QUuid uuid = QUuid::createUuid());

    // 2 or 4 for the simulated models, 0 for another name.
    unsigned portCount() const;
    InterfaceType interfaceType() const override { return InterfaceType::Demo; }
    void accept(IInfoVisitor& visitor) const override;
    std::unique_ptr<IDeviceInfo> clone() const override;
};

// A calibration module on USB that the instrument SDK recognised, by model and serial number.
class UsbAcmDeviceInfo : public IDeviceInfo
{
    Q_OBJECT
public:
    UsbAcmDeviceInfo(QString modelName, unsigned serialNumber, QUuid uuid = QUuid::createUuid());

    unsigned serial() const { return m_serial; }
    InterfaceType interfaceType() const override { return InterfaceType::Usb; }
    void accept(IInfoVisitor& visitor) const override;
    std::unique_ptr<IDeviceInfo> clone() const override;

private:
    unsigned m_serial = 0;
};

// An amplifier unit on USB, found by the instrument SDK.
class UsbLnaDeviceInfo : public IDeviceInfo
{
    Q_OBJECT
public:
    UsbLnaDeviceInfo(QString modelName, unsigned serialNumber, QUuid uuid = QUuid::createUuid());

    unsigned serial() const { return m_serial; }
    InterfaceType interfaceType() const override { return InterfaceType::Usb; }
    void accept(IInfoVisitor& visitor) const override;
    std::unique_ptr<IDeviceInfo> clone() const override;

private:
    unsigned m_serial = 0;
};

class IInfoVisitor
{
public:
    virtual ~IInfoVisitor() = default;
    virtual void visit(const DemoVnaDeviceInfo& info) = 0;
    virtual void visit(const UsbVnaDeviceInfo& info) = 0;
    // Accessories: ignored unless a visitor looks for them.
    virtual void visit(const DemoPowerSensorInfo&) {}
    virtual void visit(const UsbPowerSensorInfo&) {}
    virtual void visit(const DemoAcmDeviceInfo&) {}
    virtual void visit(const UsbAcmDeviceInfo&) {}
    virtual void visit(const UsbLnaDeviceInfo&) {}
};

// Finds demo devices, by exact model name or, without a name, any demo analyzer.
class DemoInfoFindVisitor : public IInfoVisitor
{
public:
    explicit DemoInfoFindVisitor(QString modelName = {});

    bool found() const { return m_found; }
    void visit(const DemoVnaDeviceInfo& info) override;
    void visit(const UsbVnaDeviceInfo& info) override;
    void visit(const DemoPowerSensorInfo& info) override;
    void visit(const DemoAcmDeviceInfo& info) override;

private:
    QString m_modelName;
    bool m_found = false;
};

bool isSamePhysicalDevice(const IDeviceInfo& a, const IDeviceInfo& b);
// Eight digits, zero-padded; 0 gives "Unknown".
QString prettySerialNumber(unsigned serial);

} // namespace dud::devices
