/*
 * Measures one receiver on one port and holds the sweep points, the complex receiver values and,
 * for a reference receiver, the sensor power in dBm. measure() starts the work on a measurer
 * supplied by the caller, and updateData reads the results out of it when it is done. The caller
 * follows the returned future and reads the values after it has finished.
 */
#include <dud/core/power/receivercalibrationstep.h>

#include "measuredstep.h"

#include <dud/core/calibrationworkflow/calibrationmeasurer.h>
#include <dud/core/power/nopowerreadingerror.h>
#include <dud/core/power/powercalibrationstep.h>
#include <dud/core/stimulus/frequencypoints.h>
#include <dud/utils/futures.h>

#include <cmath>

namespace dud::core {

// The future begins as a canceled one, so a measure() call turned away before any run returns a
// canceled future. Ports are numbered from 1 in the name: index 0 gives "Port 1".
ReceiverCalibrationStep::ReceiverCalibrationStep(int portIndex, int sourcePortIndex,
                                                 ReceiverMeasurementType type,
                                                 utils::Range<double> measurementRange, QObject* parent)
    : IStandardMeasureStep(parent), m_portIndex(portIndex), m_sourcePortIndex(sourcePortIndex), m_type(type),
      m_range(measurementRange), m_measureFuture(utils::canceledFuture())
{
    const QString number = QString::number(portIndex + 1);
    switch (type) {
    case ReceiverMeasurementType::ReferenceReceiver:
        m_name = tr("Reference Receiver (Port %1)").arg(number);
        break;
    case ReceiverMeasurementType::SourcePower:
        m_name = tr("Source Power (Port %1)").arg(number);
        break;
    default:
        m_name = tr("Test Receiver (Port %1)").arg(number);
        break;
    }
}

ReceiverCalibrationStep::~ReceiverCalibrationStep() = default;

// The order matters: updateData takes the receiver values from the front and the sensor power from
// the back.
std::vector<MeasureParameter> ReceiverCalibrationStep::paramsToMeasure() const
{
    if (m_type == ReceiverMeasurementType::ReferenceReceiver)
        return {MeasureParameter(constants::referenceRawType(), vna::ScanPorts(m_portIndex, m_portIndex)),
                MeasureParameter(constants::powerType(), vna::ScanPorts(m_portIndex, m_portIndex))};
    return {MeasureParameter(constants::testRawType(), vna::ScanPorts(m_portIndex, m_sourcePortIndex))};
}

QFuture<void> ReceiverCalibrationStep::measure(not_null<CalibrationMeasurer*> measurer)
{
    // While this step runs, the caller gets the future of that run. When another user occupies the
    // measurer, the caller gets the previous future, which says nothing about a new measurement.
    if (measurer->inProgress() || inProgress())
        return m_measureFuture;
    const std::vector<MeasureParameter> parameters = paramsToMeasure();
    m_measureFuture = measuredstep::run(this, measurer.get(), parameters,
                                        [this](CalibrationMeasurer* done) { updateData(done); });
    emit inProgressChanged();
    return m_measureFuture;
}

void ReceiverCalibrationStep::cancel()
{
    if (!m_measureFuture.isFinished())
        m_measureFuture.cancel();
}

// Results are gathered in locals and moved to the members at the end, so an exception leaves the
// earlier values whole. Without sweep points nothing is stored; a fresh step then stays empty, and
// cacheStepData fails the run.
void ReceiverCalibrationStep::updateData(CalibrationMeasurer* measurer)
{
    const std::unique_ptr<StimulusFrequencyPoints> points = measurer->frequencies();
    if (!points)
        return;
    const utils::Segment all(0, points->size());
    QList<double> abscissa;
    abscissa.reserve(points->size());
    for (int i = 0; i < points->size(); ++i)
        abscissa.append(points->at(i));
    const std::vector<MeasureParameter> parameters = paramsToMeasure();
    QList<std::complex<double>> receiverValues = measurer->takeData(parameters.front(), all);
    QList<double> power;
    if (m_type == ReceiverMeasurementType::ReferenceReceiver) {
        const QList<std::complex<double>> watts = measurer->takeData(parameters.back(), all);
        power.reserve(watts.size());
        // The negated comparison also catches NaN, for which watts < noPowerWatts would be false.
        // The error names the sweep point, or 0.0 if there are more readings than points.
        for (qsizetype i = 0; i < watts.size(); ++i) {
            // "No power" is no reading: the sensor is not at this port, or nothing reaches it.
            if (!(watts[i].real() >= PowerCalibrationStep::noPowerWatts))
                throw NoPowerReadingError(m_portIndex, i < abscissa.size() ? abscissa[i] : 0.0,
                                          std::isnan(watts[i].real()));
            power.append(PowerCalibrationStep::toDbm(watts[i].real()));
        }
    }
    m_abscissaValues = std::move(abscissa);
    m_receiverValues = std::move(receiverValues);
    if (m_type == ReceiverMeasurementType::ReferenceReceiver)
        m_measuredPower = std::move(power);
}

} // namespace dud::core

#include <dud/core/power/moc_receivercalibrationstep.cpp>
