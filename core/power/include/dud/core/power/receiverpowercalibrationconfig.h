// Settings of the quick receiver calibration.
#pragma once

#include <QObject>

namespace dud::core {

class ReceiverPowerCalibrationConfig : public QObject
{
    Q_OBJECT

public:
    ReceiverPowerCalibrationConfig() : ReceiverPowerCalibrationConfig(nullptr) {}
    explicit ReceiverPowerCalibrationConfig(QObject* parent) : QObject(parent) {}
    ~ReceiverPowerCalibrationConfig() override = default;
};

} // namespace dud::core
