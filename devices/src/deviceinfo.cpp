/*
 * Describes devices of several kinds by model name, serial number and uuid, without opening them.
 * Code that needs the concrete kind passes an IInfoVisitor to accept, which calls the visit
 * overload for that class; clone copies an info with its uuid. Demo kinds and USB power sensors
 * take their serial as text, while the other USB kinds keep a number and derive the shown text
 * from it with prettySerialNumber.
 */
#include <dud/devices/deviceinfo.h>

namespace dud::devices {

IDeviceInfo::IDeviceInfo(QString modelName, QString serialNumber, QUuid uuid)
    : m_uuid(uuid), m_modelName(std::move(modelName)), m_serialNumber(std::move(serialNumber))
{}

// The uuid is left out of the comparison, so two infos made separately for one unit are the same
// here.
bool IDeviceInfo::isSame(const IDeviceInfo& other) const
{
    return isSamePhysicalDevice(*this, other);
}

DemoVnaDeviceInfo::DemoVnaDeviceInfo(QString modelName, QString serialNumber, DeviceConstraints constraints,
                                     bool withOptions, bool listed, QUuid uuid)
    : IDeviceInfo(std::move(modelName), std::move(serialNumber), uuid), m_constraints(std::move(constraints)),
      m_withOptions(withOptions), m_listed(listed)
{}

void DemoVnaDeviceInfo::accept(IInfoVisitor& visitor) const
{
    visitor.visit(*this);
}

std::unique_ptr<IDeviceInfo> DemoVnaDeviceInfo::clone() const
{
    auto copy = std::make_unique<DemoVnaDeviceInfo>(modelName(), serialNumber(), m_constraints, m_withOptions,
                                                    m_listed, uuid());
    // The constructor does not take the revision, so the copy needs it set by hand; a new field
    // set after construction belongs here too.
    copy->setHardwareRevision(m_hardwareRevision);
    return copy;
}

UsbVnaDeviceInfo::UsbVnaDeviceInfo(QString modelName, unsigned serialNumber, QUuid uuid)
    : IDeviceInfo(std::move(modelName), prettySerialNumber(serialNumber), uuid), m_serial(serialNumber)
{}

void UsbVnaDeviceInfo::accept(IInfoVisitor& visitor) const
{
    visitor.visit(*this);
}

std::unique_ptr<IDeviceInfo> UsbVnaDeviceInfo::clone() const
{
    // The numeric serial is passed on, not the text: the constructor formats it again to the same
    // string.
    return std::make_unique<UsbVnaDeviceInfo>(modelName(), m_serial, uuid());
}

DemoPowerSensorInfo::DemoPowerSensorInfo(QString modelName, QString serialNumber, QUuid uuid)
    : IDeviceInfo(std::move(modelName), std::move(serialNumber), uuid)
{}

void DemoPowerSensorInfo::accept(IInfoVisitor& visitor) const
{
    visitor.visit(*this);
}

std::unique_ptr<IDeviceInfo> DemoPowerSensorInfo::clone() const
{
    return std::make_unique<DemoPowerSensorInfo>(modelName(), serialNumber(), uuid());
}

UsbPowerSensorInfo::UsbPowerSensorInfo(QString modelName, QString serialNumber, int kind, QString manufacturer,
                                       QUuid uuid)
    : IDeviceInfo(std::move(modelName), std::move(serialNumber), uuid), m_kind(kind),
      m_manufacturer(std::move(manufacturer))
{}

void UsbPowerSensorInfo::accept(IInfoVisitor& visitor) const
{
    visitor.visit(*this);
}

std::unique_ptr<IDeviceInfo> UsbPowerSensorInfo::clone() const
{
    return std::make_unique<UsbPowerSensorInfo>(modelName(), serialNumber(), m_kind, m_manufacturer, uuid());
}

DemoAcmDeviceInfo::DemoAcmDeviceInfo(QString modelName, QString serialNumber, QUuid uuid)
    : IDeviceInfo(std::move(modelName), std::move(serialNumber), uuid)
{}

unsigned DemoAcmDeviceInfo::portCount() const
{
    // The port count follows from the model name alone; any other name gives 0, which
    // DeviceManager::createAcm takes as a module it cannot simulate.
    if (modelName() == QLatin1String("acm4815")) {
        return 2;
    }
    return modelName() == QLatin1String("acm7362") ? 4 : 0;
}

void DemoAcmDeviceInfo::accept(IInfoVisitor& visitor) const
{
    visitor.visit(*this);
}

std::unique_ptr<IDeviceInfo> DemoAcmDeviceInfo::clone() const
{
    return std::make_unique<DemoAcmDeviceInfo>(modelName(), serialNumber(), uuid());
}

UsbAcmDeviceInfo::UsbAcmDeviceInfo(QString modelName, unsigned serialNumber, QUuid uuid)
    : IDeviceInfo(std::move(modelName), prettySerialNumber(serialNumber), uuid), m_serial(serialNumber)
{}

void UsbAcmDeviceInfo::accept(IInfoVisitor& visitor) const
{
    visitor.visit(*this);
}

std::unique_ptr<IDeviceInfo> UsbAcmDeviceInfo::clone() const
{
    return std::make_unique<UsbAcmDeviceInfo>(modelName(), m_serial, uuid());
}

UsbLnaDeviceInfo::UsbLnaDeviceInfo(QString modelName, unsigned serialNumber, QUuid uuid)
    : IDeviceInfo(std::move(modelName), prettySerialNumber(serialNumber), uuid), m_serial(serialNumber)
{}

void UsbLnaDeviceInfo::accept(IInfoVisitor& visitor) const
{
    visitor.visit(*this);
}

std::unique_ptr<IDeviceInfo> UsbLnaDeviceInfo::clone() const
{
    return std::make_unique<UsbLnaDeviceInfo>(modelName(), m_serial, uuid());
}

// Tells whether the info visited last is a demo device of the wanted model. A visit overwrites
// m_found, so the result has to be read after each accept. An empty name matches demo analyzers of
// any model, but no power sensor or module.
DemoInfoFindVisitor::DemoInfoFindVisitor(QString modelName) : m_modelName(std::move(modelName)) {}

void DemoInfoFindVisitor::visit(const DemoVnaDeviceInfo& info)
{
    m_found = m_modelName.isEmpty() || info.modelName() == m_modelName;
}

void DemoInfoFindVisitor::visit(const UsbVnaDeviceInfo&)
{
    m_found = false;
}

void DemoInfoFindVisitor::visit(const DemoPowerSensorInfo& info)
{
    m_found = !m_modelName.isEmpty() && info.modelName() == m_modelName;
}

void DemoInfoFindVisitor::visit(const DemoAcmDeviceInfo& info)
{
    m_found = !m_modelName.isEmpty() && info.modelName() == m_modelName;
}

bool isSamePhysicalDevice(const IDeviceInfo& a, const IDeviceInfo& b)
{
    return a.interfaceType() == b.interfaceType() && a.modelName() == b.modelName() &&
           a.serialNumber() == b.serialNumber();
}

QString prettySerialNumber(unsigned serial)
{
    if (serial == 0) {
        return QStringLiteral("Unknown");
    }
    // Padded with zeros to eight decimal digits: 42 becomes 00000042. A longer number is not cut.
    return QStringLiteral("%1").arg(serial, 8, 10, QLatin1Char('0'));
}

} // namespace dud::devices

#include <dud/devices/moc_deviceinfo.cpp>
