// Settings of the quick source-power calibration.
#pragma once

#include <QObject>

namespace dud::core {

class BasicPowerCalibrationConfig : public QObject
{
    Q_OBJECT

public:
    BasicPowerCalibrationConfig() : BasicPowerCalibrationConfig(nullptr) {}
    explicit BasicPowerCalibrationConfig(QObject* parent) : QObject(parent) {}
    ~BasicPowerCalibrationConfig() override = default;
};

} // namespace dud::core
