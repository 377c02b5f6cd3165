// Zeroes one power sensor with the analyzer's RF output switched off, and puts the RF output back
// as it was.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

namespace dud::devices {
class VnaBase;
}

namespace dud::core {

class PowerSensorDeviceView;

class PowerSensorZeroingController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(dud::devices::VnaBase* vna READ vna WRITE setVna NOTIFY vnaChanged)
    Q_MOC_INCLUDE("dud/devices/vnabase.h")
    Q_MOC_INCLUDE("dud/core/externaldevices/powersensordeviceview.h")
    Q_PROPERTY(dud::core::PowerSensorDeviceView* sensor READ sensor WRITE setSensor NOTIFY sensorChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)

public:
    enum class Status
    {
        None = 0,
        InProgress = 1,
        Completed = 2,
        Failed = 3
    };
    Q_ENUM(Status)
    enum class Result
    {
        // The numbers do not line up with Status: success is 0 here but Completed is 2 there, and
        // Failed is 1 here but 3 there. Convert by name, since a cast between the two enums gives
        // a wrong outcome.
        Succeeded = 0,
        Failed = 1,
        Canceled = 2
    };
    Q_ENUM(Result)

    explicit PowerSensorZeroingController(QObject* parent = nullptr);
    // A zeroing still running puts the RF output back before the controller goes.
    ~PowerSensorZeroingController() override;

    devices::VnaBase* vna() const;
    void setVna(devices::VnaBase* vna);
    PowerSensorDeviceView* sensor() const;
    void setSensor(PowerSensorDeviceView* sensor);
    Status status() const { return m_status; }
    bool inProgress() const { return m_status == Status::InProgress; }

    Q_INVOKABLE void performZeroing();

signals:
    void vnaChanged();
    void sensorChanged();
    void statusChanged();
    // Status has no value for a cancellation, so a listener that must tell it from a failure needs
    // the result passed here.
    void completed(dud::core::PowerSensorZeroingController::Result result, const QString& errorMessage);

private:
    void zero();
    void finish(Result result, const QString& errorMessage);
    void setStatus(Status status);

    // Neither object is owned. Each pointer turns null when its object is destroyed, which can
    // happen during a zeroing, so test it again after any wait.
    QPointer<devices::VnaBase> m_vna;
    QPointer<PowerSensorDeviceView> m_sensor;
    Status m_status = Status::None;
    // Meaningful only once a zeroing has stored the output state; until then it holds just this
    // default.
    bool m_savedRfOut = true;
};

} // namespace dud::core
