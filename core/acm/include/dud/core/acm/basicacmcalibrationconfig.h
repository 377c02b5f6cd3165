// Settings of the calibration with a module.
#pragma once

#include <QObject>

namespace dud::core {

class BasicAcmCalibrationConfig : public QObject
{
    Q_OBJECT

public:
    BasicAcmCalibrationConfig() : BasicAcmCalibrationConfig(nullptr) {}
    explicit BasicAcmCalibrationConfig(QObject* parent) : QObject(parent) {}
    ~BasicAcmCalibrationConfig() override = default;

signals:
    void portRelationChanged(int relationIndex);
    void portRelationsReset();
};

} // namespace dud::core
