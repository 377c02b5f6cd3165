/*
 * Measures the power at one port and turns the readings from watts into dBm. measure() starts the
 * sweep through measuredstep::run(), which calls updateData() once the sweep has ended well.
 * updateData() either stores frequencies and powers for the controller to read or throws, which
 * makes the future returned by measure() fail.
 */
#include <dud/core/power/powercalibrationstep.h>

#include "measuredstep.h"

#include <dud/core/power/nopowerreadingerror.h>

#include <dud/core/calibrationworkflow/calibrationmeasurer.h>
#include <dud/core/stimulus/frequencypoints.h>
#include <dud/utils/futures.h>

#include <cmath>
#include <limits>

namespace dud::core {

// The measurement starts as a cancelled future, so cancel() and measure() have a valid one to
// query or return before the first run.
PowerCalibrationStep::PowerCalibrationStep(int port, QObject* parent)
    : IStandardMeasureStep(parent), m_port(port), m_name(tr("Port %1").arg(port + 1)),
      m_measurement(utils::canceledFuture())
{}

PowerCalibrationStep::~PowerCalibrationStep() = default;

std::vector<MeasureParameter> PowerCalibrationStep::paramsToMeasure() const
{
    return {MeasureParameter(constants::powerType(), vna::ScanPorts(m_port, m_port))};
}

utils::Range<double> PowerCalibrationStep::measurementRange() const
{
    return utils::Range<double>{0.0, std::numeric_limits<double>::max()};
}

// 1 W gives 10 * log10(1000) = 30 dBm and 1 mW gives 0 dBm. Values below noPowerWatts get the
// fixed floor of -300 instead of a logarithm.
double PowerCalibrationStep::toDbm(double watts)
{
    return watts < noPowerWatts ? -300.0 : 10.0 * std::log10(1000.0 * watts);
}

QFuture<void> PowerCalibrationStep::measure(not_null<CalibrationMeasurer*> measurer)
{
    // While a sweep runs no second one is requested; the caller gets the future this step already
    // holds.
    if (measurer->inProgress() || inProgress())
        return m_measurement;
    const std::vector<MeasureParameter> parameters = paramsToMeasure();
    m_measurement = measuredstep::run(this, measurer.get(), parameters,
                                      [this](CalibrationMeasurer* done) { updateData(done); });
    emit inProgressChanged();
    return m_measurement;
}

void PowerCalibrationStep::cancel()
{
    if (!m_measurement.isFinished())
        m_measurement.cancel();
}

void PowerCalibrationStep::updateData(CalibrationMeasurer* measurer)
{
    const std::unique_ptr<StimulusFrequencyPoints> points = measurer->frequencies();
    if (!points)
        return;
    const QList<std::complex<double>> data =
        measurer->takeData(paramsToMeasure().front(), utils::Segment(0, -1));
    QList<double> frequencies;
    frequencies.reserve(points->size());
    for (int i = 0; i < points->size(); ++i)
        frequencies.append(points->at(i));
    QList<double> power;
    power.reserve(data.size());
    for (qsizetype i = 0; i < data.size(); ++i) {
        // Written as a negation so that NaN is caught too: a comparison with NaN is false, and a
        // plain less-than test would let it pass. If there are more readings than points, the
        // error carries the frequency 0.0.
        const double watts = data[i].real();
        // "No power" is no reading: the sensor is not at this port, or nothing reaches it.
        if (!(watts >= noPowerWatts))
            throw NoPowerReadingError(m_port, i < frequencies.size() ? frequencies[i] : 0.0, std::isnan(watts));
        power.append(toDbm(watts));
    }
    // Stored only after all readings have passed, so a throw above leaves the previous results
    // untouched.
    m_frequencies = std::move(frequencies);
    m_measuredPower = std::move(power);
}

} // namespace dud::core

#include <dud/core/power/moc_powercalibrationstep.cpp>
