/*
 * Turns a power sensor error into one translated sentence for the user, worded for the operation
 * that failed: a zeroing or a reading.
 */
#include <dud/devices/powersensor.h>

#include <QObject>

namespace dud::devices {

QString powerSensorFaultText(IPowerSensor::ErrorCode error, bool zeroing)
{
    switch (error) {
    case IPowerSensor::ErrorCode::NotConnected:
        return zeroing ? QObject::tr("zeroing failed: the sensor is not connected")
                       : QObject::tr("reading failed: the sensor is not connected");
    case IPowerSensor::ErrorCode::Busy:
        return zeroing ? QObject::tr("zeroing failed: the sensor is held by another program")
                       : QObject::tr("reading failed: the sensor is held by another program");
    // Failed lands here, as would a code added later, so such an error gets a text too.
    default:
        return zeroing ? QObject::tr("zeroing failed: the sensor gave no valid answer")
                       : QObject::tr("reading failed: the sensor gave no valid answer");
    }
}

} // namespace dud::devices
