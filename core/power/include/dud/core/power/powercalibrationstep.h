// The measurement of the power one port delivers to a power sensor over every point of the
// channel's stimulus, as a standard-measure step the channel's calibration measurer runs.
#pragma once

#include <dud/core/calibrationworkflow/standardmeasure.h>

#include <QList>
#include <QString>

namespace dud::core {

class PowerCalibrationStep : public IStandardMeasureStep
{
    Q_OBJECT

public:
    explicit PowerCalibrationStep(int port, QObject* parent = nullptr);
    ~PowerCalibrationStep() override;

    bool isMeasured() const override { return !m_measuredPower.isEmpty(); }
    bool inProgress() const override { return !m_measurement.isFinished(); }
    void updateIsMeasuredStatus() override { emit measuredChanged(); }
    std::vector<MeasureParameter> paramsToMeasure() const override;
    QFuture<void> measure(not_null<CalibrationMeasurer*> measurer) override;
    void cancel() override;
    void finalize() override {}
    utils::Range<double> measurementRange() const override;
    const QString& name() const override { return m_name; }

    int port() const { return m_port; }
    // Of the last successful measurement: the frequencies in Hz and the power at the sensor in dBm.
    // A measurement in which the sensor read no power at some point fails and keeps the lists.
    const QList<double>& frequencies() const { return m_frequencies; }
    const QList<double>& measuredPower() const { return m_measuredPower; }

    // Watts in the real part as dBm; -300 ("no power") below 1e-11 W.
    static double toDbm(double watts);
    // The least power a sensor reading stands for; below it the sensor read nothing, and a
    // measurement with such a reading fails with NoPowerReadingError.
    static constexpr double noPowerWatts = 1e-11;

private:
    void updateData(CalibrationMeasurer* measurer);

    int m_port;
    QString m_name;
    QFuture<void> m_measurement;
    QList<double> m_frequencies;
    QList<double> m_measuredPower;
};

} // namespace dud::core
