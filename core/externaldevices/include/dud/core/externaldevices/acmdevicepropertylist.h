// The "Parameters" of one module for the settings page: model, serial number, revision, ports,
// the factory characterization's frequency range and the temperature, read from the module and
// kept current from its notifications.
#pragma once

#include <dud/core/externaldevices/acmdevice.h>
#include <dud/core/externaldevices/acmwatch.h>

#include <QAbstractListModel>

#include <memory>
#include <utility>
#include <vector>

namespace dud::core {

class AcmDevicePropertyList : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role
    {
        Display = Qt::DisplayRole,
        Name = Qt::UserRole,
        Value,
    };
    Q_ENUM(Role)

    explicit AcmDevicePropertyList(AcmDeviceAssociation device, QObject* parent = nullptr);
    ~AcmDevicePropertyList() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    class AcmDeviceObserver;
    enum Row
    {
        ModelRow,
        SerialRow,
        RevisionRow,
        PortsRow,
        RangeRow,
        TemperatureRow,
    };

    void setup();
    void refresh();
    void setValue(int row, const QString& value, const QList<int>& roles = {Value});
    void setModelName(const std::string& name);
    void setSerialNumber(const int& serial);
    void setRevision(const int& revision);
    void setPortCount(const unsigned& count);
    void setCharacterizationData(const devices::acm::CharacterizationData& data);
    void setTemperature(const double& celsius);

    AcmDeviceAssociation m_device;
    std::unique_ptr<AcmDeviceObserver> m_observer;
    AcmWatch m_watch;
    std::vector<std::pair<QString, QString>> m_rows;
};

} // namespace dud::core
