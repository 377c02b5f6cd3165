// The core's view of the ACM modules the device layer knows: one view object per module (model,
// serial number, revision, ports and connection state, kept current from the module's
// notifications) and the application's list of them, fed by the external devices controller.
#pragma once

#include <dud/core/externaldevices/acmdevice.h>
#include <dud/core/externaldevices/acmwatch.h>
#include <dud/core/externaldevices/externaldevices.h>
#include <dud/objkit/collections.h>

#include <QObject>

#include <memory>
#include <string>
#include <vector>

namespace dud::core {

class AcmDeviceView : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString modelName READ modelName NOTIFY modelNameChanged FINAL)
    Q_PROPERTY(int serialNumber READ serialNumber NOTIFY serialNumberChanged FINAL)
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged FINAL)
    Q_PROPERTY(unsigned portCount READ portCount NOTIFY portCountChanged FINAL)
    Q_PROPERTY(dud::devices::IAcmDevice::ConnectionState connectionState READ connectionState NOTIFY
                   connectionStateChanged FINAL)

public:
    using ConnectionState = devices::IAcmDevice::ConnectionState;

    explicit AcmDeviceView(AcmDeviceAssociation device, QObject* parent = nullptr);
    ~AcmDeviceView() override;

    AcmDeviceAssociation acmDevice() const { return m_device; }

    QString modelName() const { return m_modelName; }
    int serialNumber() const { return m_serialNumber; }
    int revision() const { return m_revision; }
    unsigned portCount() const { return m_portCount; }
    ConnectionState connectionState() const { return m_connectionState; }
    // The analyzer port (from 0) each module port is cabled to (-1: none) where the bench tells;
    // empty when nothing tells.
    std::vector<int> terminatedPorts() const;

    Q_INVOKABLE void connectToDevice();
    Q_INVOKABLE void disconnectFromDevice();

signals:
    void modelNameChanged(QString modelName);
    void serialNumberChanged(int serialNumber);
    void revisionChanged(int revision);
    void portCountChanged(unsigned portCount);
    void connectionStateChanged(dud::devices::IAcmDevice::ConnectionState connectionState);
    // The module met a fault on its own (an unreadable memory record, a failed transfer).
    void errorOccurred(const QString& message);
    // What terminatedPorts tells changed (the module attached, detached or cabled to other ports).
    void cablingChanged();

private:
    class DudAcmObserver;

    void refresh();
    void setModelName(const std::string& name);
    void setSerialNumber(int serial);
    void setRevision(int revision);
    void setPortCount(unsigned count);
    void setConnectionState(ConnectionState state);

    AcmDeviceAssociation m_device;
    std::unique_ptr<DudAcmObserver> m_observer;
    AcmWatch m_watch;
    QString m_modelName;
    int m_serialNumber = 0;
    int m_revision = 0;
    unsigned m_portCount = 0;
    ConnectionState m_connectionState = ConnectionState::Unavailable;
};

using AcmDeviceViewCollection =
    objkit::ValueCollection<std::unique_ptr<AcmDeviceView>, objkit::details::get_ptr<AcmDeviceView>>;

// One row per module, in order of arrival; a row goes just before its module's device object.
class AcmCollection : public AcmDeviceViewCollection
{
    Q_OBJECT

public:
    enum Role
    {
        ModelNameRole = 256,
        SerialNumberRole = 257,
        ConnectionStateRole = 258,
        DeviceRole = 259,
    };

    explicit AcmCollection(utils::Association<ExternalDevicesController> controller,
                           QObject* parent = nullptr);
    ~AcmCollection() override;

    QHash<int, QByteArray> roleNames() const override;
    QVariant get(int row, int role) const override;

signals:
    void acmDeviceViewAppended(dud::core::AcmDeviceView* view);
    void acmDeviceViewAboutToBeRemoved(dud::core::AcmDeviceView* view);

protected:
    void onItemAdded(int row, AcmDeviceView* view) override;
    void onItemAboutToBeRemoved(int row, AcmDeviceView* view) override;

private:
    void addDevice(ExternalDevicesController::AcmDeviceAssociation device);
    void removeDevice(ExternalDevicesController::AcmDeviceAssociation device);
    void notifyChanged(AcmDeviceView* view, const QList<int>& roles);

    utils::Association<ExternalDevicesController> m_controller;
};

} // namespace dud::core
