// Builds an analyzer info from a chosen model code and a typed serial number.
#pragma once

#include <dud/devices/deviceinfo.h>

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>

namespace dud::devices {

// Lets a user interface pick a model code from a list and enter a serial number, then turns the
// pair into an analyzer info. The builder owns the list model, whose active row gives the model
// code, and keeps the serial text beside it. Both must be set before build(), which takes no
// arguments.
class DeviceManager;

// The model codes a user can pick from, with the active one.
class SupportedModelsModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int currentIndex READ activeIndex NOTIFY activeIndexChanged)
    Q_PROPERTY(int activeIndex READ activeIndex WRITE setActiveIndex NOTIFY activeIndexChanged)
public:
    explicit SupportedModelsModel(QStringList models, QObject* parent = nullptr);

    int activeIndex() const { return m_active; }
    void setActiveIndex(int index);
    QString activeModel() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    // This override has no default role, so a call through this type must name one; a call through
    // QAbstractItemModel still defaults to Qt::DisplayRole.
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void activeIndexChanged();

private:
    QStringList m_models;
    // Rows count from 0, so the initial -1 means no model is active yet.
    int m_active = -1;
};

class UsbVnaInfoBuilder : public QObject
{
    Q_OBJECT
    Q_PROPERTY(dud::devices::DeviceManager* deviceManager READ deviceManager WRITE setDeviceManager NOTIFY
                   deviceManagerChanged)
    Q_PROPERTY(QAbstractListModel* supportedDevices READ supportedDevices CONSTANT)
    Q_PROPERTY(QString serial READ serial WRITE setSerial NOTIFY serialChanged)
    Q_PROPERTY(QString anySerialNumber READ anySerialNumber CONSTANT)
    Q_PROPERTY(dud::devices::IDeviceInfo* lastBuilded READ lastBuilded NOTIFY lastBuildedChanged)
public:
    explicit UsbVnaInfoBuilder(QObject* parent = nullptr);
    ~UsbVnaInfoBuilder() override;

    DeviceManager* deviceManager() const { return m_manager; }
    void setDeviceManager(DeviceManager* manager);
    SupportedModelsModel* supportedDevices() const { return m_models.get(); }
    QString serial() const { return m_serial; }
    void setSerial(const QString& serial);
    static QString anySerialNumber() { return QStringLiteral("Any"); }
    // The builder keeps ownership: the pointer is null before the first info exists and dangles
    // once m_last is replaced or the builder is destroyed.
    IDeviceInfo* lastBuilded() const { return m_last.get(); }

    // True when an info was made from the active model and the serial.
    Q_INVOKABLE bool build();

signals:
    void deviceManagerChanged();
    void serialChanged();
    void lastBuildedChanged();

private:
    // Not owned; the QPointer turns null when the manager is destroyed, so deviceManager() can
    // return null even after a manager was set.
    QPointer<DeviceManager> m_manager;
    std::unique_ptr<SupportedModelsModel> m_models;
    QString m_serial;
    std::unique_ptr<IDeviceInfo> m_last;
};

} // namespace dud::devices
