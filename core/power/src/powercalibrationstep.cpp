#include <dud/core/power/powercalibrationstep.h>

#include <dud/core/calibration/calibrationmeasurer.h>
#include <dud/core/stimulus/frequencypoints.h>
#include <dud/utils/futures.h>

#include <QPointer>
#include <QPromise>

#include <cmath>
#include <limits>

namespace dud::core {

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

double PowerCalibrationStep::toDbm(double watts)
{
    return watts < 1e-11 ? -300.0 : 10.0 * std::log10(1000.0 * watts);
}

QFuture<void> PowerCalibrationStep::measure(not_null<CalibrationMeasurer*> measurer)
{
    if (measurer->inProgress() || inProgress())
        return m_measurement;
    const QPointer<CalibrationMeasurer> guarded(measurer.get());
    const std::vector<MeasureParameter> parameters = paramsToMeasure();
    const QFuture<void> run = measurer->requestMeasure(parameters);

    // Ends as the run ends: with the data taken, with the run's failure, or cancelled; dropped
    // (and so cancelled) when the step goes first.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    m_measurement = promise->future();
    utils::onFinished(run, this, [this, guarded, promise](QFuture<void> finished) {
        // A failed run also reads as cancelled: only a run without a failure counts as cancelled.
        if (finished.isCanceled() && !utils::hasException(finished)) {
            if (guarded)
                guarded->cancel();
            promise->future().cancel();
        } else {
            try {
                finished.waitForFinished();
                if (guarded)
                    updateData(guarded.data());
            } catch (...) {
                if (guarded)
                    guarded->cancel();
                promise->setException(std::current_exception());
            }
        }
        promise->finish();
        emit measuredChanged();
        emit inProgressChanged();
    });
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
    for (const std::complex<double>& z : data)
        power.append(toDbm(z.real()));
    m_frequencies = std::move(frequencies);
    m_measuredPower = std::move(power);
}

} // namespace dud::core
