#include <dud/core/externaldevices/externaldeviceitems.h>

#include <dud/devices/deviceinfo.h>
#include <dud/utils/futures.h>

#include <QPointer>
#include <QQmlEngine>

namespace dud::core {

// --- AcmDeviceItem ------------------------------------------------------------------------------

AcmDeviceItem::AcmDeviceItem(ExternalDevicesController::AcmDeviceAssociation device, QObject* parent)
    : ExternalDeviceItem(parent), m_view(device),
      m_propertyList(std::make_unique<PropertyList>(m_view.acmDevice(), this)),
      m_characterizationList(std::make_unique<CharacterizationList>(m_view.acmDevice(), this))
{
    QQmlEngine::setObjectOwnership(&m_view, QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(m_propertyList.get(), QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(m_characterizationList.get(), QQmlEngine::CppOwnership);
    connect(&m_view, &AcmDeviceView::modelNameChanged, this, &ExternalDeviceItem::deviceInfoChanged);
    connect(&m_view, &AcmDeviceView::serialNumberChanged, this, &ExternalDeviceItem::deviceInfoChanged);
    connect(&m_view, &AcmDeviceView::revisionChanged, this, &ExternalDeviceItem::deviceInfoChanged);
    connect(&m_view, &AcmDeviceView::connectionStateChanged, this,
            &ExternalDeviceItem::connectionStateChanged);
    connect(&m_view, &AcmDeviceView::errorOccurred, this, &ExternalDeviceItem::errorOccurred);
}

AcmDeviceItem::~AcmDeviceItem()
{
    m_characterizationList.reset();
    m_propertyList.reset();
}

QString AcmDeviceItem::deviceSerial() const
{
    return devices::prettySerialNumber(static_cast<unsigned>(m_view.serialNumber()));
}

ExternalDeviceItem::ConnectionState AcmDeviceItem::connectionState() const
{
    using Acm = devices::IAcmDevice::ConnectionState;
    switch (m_view.connectionState()) {
    case Acm::Available:
        return ConnectionState::Available;
    case Acm::Connecting:
        return ConnectionState::Connecting;
    case Acm::Connected:
        return ConnectionState::Connected;
    case Acm::Occupied:
        return ConnectionState::Occupied;
    case Acm::Unavailable:
        break;
    }
    return ConnectionState::Unavailable;
}

void AcmDeviceItem::connectToDevice()
{
    m_view.connectToDevice();
}

void AcmDeviceItem::disconnectFromDevice()
{
    m_view.disconnectFromDevice();
}

void AcmDeviceItem::eraseCharacterization(CharacterizationIndex index)
{
    const AcmDeviceAssociation device = m_view.acmDevice();
    if (index == CharacterizationList::Factory || !device)
        return;
    utils::onFinished(device->eraseCharacterization(index), this, [this](const auto& erased) {
        if (!erased.isCanceled())
            m_characterizationList->requestCharacterizationData();
    });
}

// --- PowerSensorDeviceItem ----------------------------------------------------------------------

PowerSensorDeviceItem::PowerSensorDeviceItem(ExternalDevicesController::PowerSensorDeviceAssociation device,
                                             QObject* parent)
    : ExternalDeviceItem(parent), m_device(device), m_view(device)
{
    QQmlEngine::setObjectOwnership(&m_view, QQmlEngine::CppOwnership);
    connect(&m_view, &PowerSensorDeviceView::modelNameChanged, this, &ExternalDeviceItem::deviceInfoChanged);
    connect(&m_view, &PowerSensorDeviceView::serialNumberChanged, this,
            &ExternalDeviceItem::deviceInfoChanged);
    connect(&m_view, &PowerSensorDeviceView::manufacturerChanged, this,
            &ExternalDeviceItem::deviceInfoChanged);
    connect(&m_view, &PowerSensorDeviceView::connectionStateChanged, this,
            &ExternalDeviceItem::connectionStateChanged);
}

PowerSensorDeviceItem::~PowerSensorDeviceItem() = default;

QString PowerSensorDeviceItem::familyText(PowerSensorDeviceView::Family family)
{
    switch (family) {
    case PowerSensorDeviceView::Family::RS_NRPxx:
        return QStringLiteral("Rohde & Schwarz NRPxx");
    case PowerSensorDeviceView::Family::Keysight_U848x:
        return QStringLiteral("Keysight U848x");
    case PowerSensorDeviceView::Family::Keysight_U20xx:
        return QStringLiteral("Keysight U20xx");
    }
    return QStringLiteral("Unknown Family");
}

QString PowerSensorDeviceItem::deviceModel() const
{
    const QString family = familyText(m_view.family());
    const QString model = m_view.modelName();
    return model.isEmpty() ? family : QStringLiteral("%1 (%2)").arg(family, model);
}

QString PowerSensorDeviceItem::deviceSerial() const
{
    return m_view.serialNumber();
}

ExternalDeviceItem::ConnectionState PowerSensorDeviceItem::connectionState() const
{
    switch (m_view.connectionState()) {
    case PowerSensorDeviceView::ConnectionState::ReadyForConnect:
        return ConnectionState::Available;
    case PowerSensorDeviceView::ConnectionState::Connected:
        return ConnectionState::Connected;
    case PowerSensorDeviceView::ConnectionState::NotAvailable:
        break;
    }
    return ConnectionState::Unavailable;
}

void PowerSensorDeviceItem::connectToDevice()
{
    m_view.connectToDevice();
}

void PowerSensorDeviceItem::disconnectFromDevice()
{
    m_view.disconnectFromDevice();
}

} // namespace dud::core
