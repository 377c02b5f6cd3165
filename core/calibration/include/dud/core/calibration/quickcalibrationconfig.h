// The settings a quick calibration window keeps between runs, saved with an application state: the
// calibration state group writes and reads them without knowing which calibration they belong to.
#pragma once

#include <QObject>

class QSettings;

namespace dud::core {

class QuickCalibrationConfig : public QObject
{
    Q_OBJECT

public:
    explicit QuickCalibrationConfig(QObject* parent = nullptr) : QObject(parent) {}
    ~QuickCalibrationConfig() override = default;

    virtual void save(QSettings& settings) const = 0;
    virtual void recall(QSettings& settings) = 0;
};

} // namespace dud::core
