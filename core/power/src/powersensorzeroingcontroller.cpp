/*
 * Zeroes a power sensor while the VNA's RF output is off, then puts the output back as it was. The
 * steps form a chain of futures: performZeroing() saves the output state and switches it off,
 * zero() asks the sensor, and finish() restores the output before it reports. The status stays
 * InProgress until the restore is answered, which blocks a second start in the meantime.
 */
#include <dud/core/power/powersensorzeroingcontroller.h>

#include <dud/core/externaldevices/powersensordeviceview.h>
#include <dud/devices/vnabase.h>
#include <dud/utils/futures.h>

#include <QLoggingCategory>

namespace dud::core {

namespace {
Q_LOGGING_CATEGORY(zeroingLog, "dud.core.power_sensor.zeroing")

QString zeroingFailed()
{
    // A free function has no tr() of its own; calling the class's keeps the text in that class's
    // translation context.
    return PowerSensorZeroingController::tr("Zeroing failed.");
}
} // namespace

PowerSensorZeroingController::PowerSensorZeroingController(QObject* parent) : QObject(parent) {}

PowerSensorZeroingController::~PowerSensorZeroingController()
{
    // InProgress means the output may still be off. The handlers bound to this object no longer
    // run once it is gone, so the restore has to be sent from here.
    if (m_status != Status::InProgress || !m_vna)
        return;
    // Best effort: the answer has no one to reach, a failure is logged.
    QFuture<void> restore = m_vna->requestSetRfOut(m_savedRfOut);
    // Captures nothing, because the answer may come after this object has been destroyed.
    restore.onFailed([] {
        qCWarning(zeroingLog) << "The RF output could not be switched back after an interrupted zeroing";
    });
}

devices::VnaBase* PowerSensorZeroingController::vna() const
{
    return m_vna.data();
}

// The device has to stay the same during a run: finish() and the destructor send the saved state
// to whatever m_vna holds at that moment.
void PowerSensorZeroingController::setVna(devices::VnaBase* vna)
{
    if (m_vna == vna)
        return;
    m_vna = vna;
    emit vnaChanged();
}

PowerSensorDeviceView* PowerSensorZeroingController::sensor() const
{
    return m_sensor.data();
}

void PowerSensorZeroingController::setSensor(PowerSensorDeviceView* sensor)
{
    if (m_sensor == sensor)
        return;
    m_sensor = sensor;
    emit sensorChanged();
}

void PowerSensorZeroingController::performZeroing()
{
    if (m_status == Status::InProgress || !m_vna || !m_sensor)
        return;
    setStatus(Status::InProgress);
    // Has to be read before the request below, which changes the very state that is to be
    // restored.
    m_savedRfOut = m_vna->rfOut();
    const QFuture<void> off = m_vna->requestSetRfOut(false);
    utils::onFinished(off, this, [this, off] {
        // A future that failed also reads as cancelled: the failure is looked at first.
        if (utils::hasException(off))
            finish(Result::Failed, zeroingFailed());
        else if (off.isCanceled())
            finish(Result::Canceled, {});
        else
            zero();
    });
}

void PowerSensorZeroingController::zero()
{
    // The sensor may have gone while the output was being switched. Leaving through finish() and
    // not by a plain return brings the output back.
    if (!m_sensor || !m_sensor->sensor()) {
        finish(Result::Failed, zeroingFailed());
        return;
    }
    const auto answer = m_sensor->sensor()->zero();
    utils::onFinished(answer, this, [this, answer] {
        if (utils::hasException(answer))
            finish(Result::Failed, zeroingFailed());
        else if (answer.isCanceled())
            finish(Result::Canceled, {});
        else if (answer.resultCount() == 0 || !answer.result())
            finish(Result::Failed, zeroingFailed());
        else
            finish(Result::Succeeded, {});
    });
}

void PowerSensorZeroingController::finish(Result result, const QString& errorMessage)
{
    const auto conclude = [this](Result result, const QString& errorMessage) {
        // A cancelled run also ends with the status Failed; only the signal tells the two apart.
        // The status changes first, so a slot on completed() can start the next zeroing.
        setStatus(result == Result::Succeeded ? Status::Completed : Status::Failed);
        emit completed(result, errorMessage);
    };
    // With the VNA gone there is no output to restore, so the result is reported at once.
    if (!m_vna) {
        conclude(result, errorMessage);
        return;
    }
    // The sequence ends once the RF output is back: a restore that fails turns the result into a
    // failure, so the user is never told all is well with the RF output left off.
    const QFuture<void> restore = m_vna->requestSetRfOut(m_savedRfOut);
    utils::onFinished(restore, this, [restore, result, errorMessage, conclude] {
        if (utils::hasException(restore)) {
            qCWarning(zeroingLog) << "The RF output could not be switched back after zeroing";
            // A zeroing that had already failed keeps its first message; a succeeded or cancelled
            // one becomes a failure here.
            if (result != Result::Failed) {
                conclude(Result::Failed, tr("Zeroing failed: the RF output could not be switched back."));
                return;
            }
        }
        if (restore.isCanceled())
            qCWarning(zeroingLog) << "Switching the RF output back after zeroing was cancelled";
        conclude(result, errorMessage);
    });
}

void PowerSensorZeroingController::setStatus(Status status)
{
    if (m_status == status)
        return;
    m_status = status;
    emit statusChanged();
}

} // namespace dud::core

#include <dud/core/power/moc_powersensorzeroingcontroller.cpp>
