// The rows of the calibration-set window: everything that corrects a channel's data (the
// S-parameter correctors, and the power and receiver correctors), filled and kept current by the
// channel's measurement.
#pragma once

#include <dud/core/calibration/icorrector.h>
#include <dud/objkit/collections.h>

#include <QDateTime>
#include <QUuid>

#include <functional>

namespace dud::core {

namespace calibrationset {
Q_NAMESPACE
enum EntryType
{
    SParameter = 0,
    Power = 1,
    Receiver = 2
};
Q_ENUM_NS(EntryType)
} // namespace calibrationset

struct CalibrationSetEntry
{
    calibrationset::EntryType entryType = calibrationset::SParameter;
    bool enabled = false;
    bool enableable = false;
    QUuid powerCorrectorId;
    QUuid receiverCorrectorId;
    ICorrector* corrector = nullptr;
    QString calibrationType;
    QString ports;
    QDateTime date;
    // The row of the manager the entry shows.
    int sourceIndex = -1;
};

class CalibrationSetModel : public objkit::CollectionBase<CalibrationSetEntry>
{
    Q_OBJECT

public:
    enum Roles
    {
        EnabledRole = Qt::UserRole + 1,
        EnableableRole,
        EntryTypeRole,
        PowerCorrectorIdRole,
        ReceiverCorrectorIdRole,
        CorrectorRole,
        PortsRole,
        CalibrationTypeRole,
        DateRole
    };
    Q_ENUM(Roles)
    using EnabledHandler = std::function<bool(int row, bool enabled)>;

    explicit CalibrationSetModel(QObject* parent = nullptr);

    void setEnabledHandler(EnabledHandler handler) { m_enabledHandler = std::move(handler); }
    // Replaces a row's entry and announces the whole row; rows out of range are ignored.
    void updateAt(int row, CalibrationSetEntry entry);

    QVariant get(int row, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    bool set(int row, const QVariant& value, int role) override;

    EnabledHandler m_enabledHandler;
};

} // namespace dud::core
