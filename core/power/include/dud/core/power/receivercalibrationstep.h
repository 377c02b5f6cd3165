// The measurement of one raw receiver of a port over every point of the channel's stimulus (with
// the power sensor's reading for a reference receiver), as a standard-measure step the channel's
// calibration measurer runs.
#pragma once

#include <dud/core/calibrationworkflow/standardmeasure.h>
#include <dud/core/power/receivercalibrationcontroller.h>

#include <QList>
#include <QString>

#include <complex>

namespace dud::core {

class ReceiverCalibrationStep : public IStandardMeasureStep
{
    Q_OBJECT

public:
    ReceiverCalibrationStep(int portIndex, int sourcePortIndex, ReceiverMeasurementType type,
                            utils::Range<double> measurementRange, QObject* parent = nullptr);
    ~ReceiverCalibrationStep() override;

    bool isMeasured() const override { return !m_receiverValues.isEmpty(); }
    bool inProgress() const override { return !m_measureFuture.isFinished(); }
    void updateIsMeasuredStatus() override { emit measuredChanged(); }
    std::vector<MeasureParameter> paramsToMeasure() const override;
    QFuture<void> measure(not_null<CalibrationMeasurer*> measurer) override;
    void cancel() override;
    void finalize() override {}
    utils::Range<double> measurementRange() const override { return m_range; }
    const QString& name() const override { return m_name; }

    const QList<double>& abscissaValues() const { return m_abscissaValues; }
    const QList<std::complex<double>>& receiverValues() const { return m_receiverValues; }
    const QList<double>& measuredPower() const { return m_measuredPower; }

private:
    void updateData(CalibrationMeasurer* measurer);

    int m_portIndex;
    int m_sourcePortIndex;
    ReceiverMeasurementType m_type;
    utils::Range<double> m_range;
    QString m_name;
    QFuture<void> m_measureFuture;
    QList<double> m_abscissaValues;
    QList<std::complex<double>> m_receiverValues;
    QList<double> m_measuredPower;
};

} // namespace dud::core
