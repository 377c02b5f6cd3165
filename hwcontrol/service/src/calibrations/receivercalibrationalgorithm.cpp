/*
 * Derives a receiver correction factor for each frequency point by comparing the receiver's
 * reading with a power sensor's. One measurement carrying both readings completes the step, after
 * which computeResult checks the factors against the plan and adds the frequency table, date and
 * temperature. The step keeps the factors, and the algorithm keeps the plan and the info.
 */
#include <sdk/calibrations/calibrationerrors.h>
#include <sdk/calibrations/receivercalibrationalgorithm.h>

#include <chrono>
#include <cmath>

namespace sdk::service::calibrations {

namespace {

std::unexpected<std::error_code> receiverStepFailure(CalibrationError error)
{
    return std::unexpected(make_error_code(error));
}

} // namespace

void ReceiverCalibrationStep::prepare(Callback callback)
{
    // Starts an idle step only; a step that is measuring or complete is left as it is and still
    // answers with success.
    if (m_state == StepState::Idle)
        m_state = StepState::Measuring;
    callback({});
}

void ReceiverCalibrationStep::requestMeasurement(MeasurementRequestCallback callback)
{
    if (m_state == StepState::Complete)
        return callback(std::optional<MeasurementRequest>{});
    MeasurementRequest request;
    if (!m_plan.segments.empty())
        request.frequencyPlan = m_plan;
    // Both readings are requested together under keys that differ only in their first part;
    // processMeasurement looks them up by the same keys.
    request.parameters = {{kReceiverReading, m_port, m_port}, {kSensorReading, m_port, m_port}};
    callback(std::optional<MeasurementRequest>(std::move(request)));
}

Result ReceiverCalibrationStep::processMeasurement(MeasuredData data)
{
    const MeasuredData measured = std::move(data);
    const auto receiver = measured.find({kReceiverReading, m_port, m_port});
    const auto sensor = measured.find({kSensorReading, m_port, m_port});
    if (receiver == measured.end() || sensor == measured.end())
        return receiverStepFailure(CalibrationError::dataMismatch);
    // The readings are paired by index, so unequal lengths cannot be matched.
    if (receiver->second.size() != sensor->second.size())
        return receiverStepFailure(CalibrationError::dataMismatch);
    const std::size_t n = receiver->second.size();
    std::vector<double> factors(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        const std::complex<double> r = receiver->second[i];
        const std::complex<double> p = sensor->second[i];
        // The receiver reading is an amplitude, hence the factor 20, while the sensor reading is a
        // power, hence 10 after scaling by 1000 to milliwatts. A receiver reading of 0.1 gives a =
        // -20, a sensor reading of 0.001 gives b = 0, and the factor is 10^(20/20) = 10.
        const double a = 20.0 * std::log10(std::hypot(r.real(), r.imag()));
        const std::complex<double> milliwatts(p.real() * 1000.0, p.imag() * 1000.0);
        const double b = 10.0 * std::log10(std::hypot(milliwatts.real(), milliwatts.imag()));
        factors[i] = std::pow(10.0, (b - a) / 20.0);
        // A zero or missing reading would give a factor of 0 or infinity, which no receiver can use.
        if (!std::isfinite(factors[i]) || factors[i] == 0.0)
            return receiverStepFailure(CalibrationError::dataMismatch);
    }
    // Replaced only after all points have passed, so a rejected measurement leaves the earlier
    // factors in place.
    m_factors = std::move(factors);
    m_state = StepState::Complete;
    return {};
}

Result ReceiverCalibrationStep::reset()
{
    m_state = StepState::Idle;
    m_factors.clear();
    return {};
}

ReceiverCalibrationAlgorithm::ReceiverCalibrationAlgorithm(const ICalibrationUnit& unit,
                                                           IReceiverCalibrationDeviceAdaptor* adaptor,
                                                           FrequencyPlan plan)
    : m_adaptor(adaptor), m_port(unit.port().value_or(0)), m_step(m_port), m_plan(std::move(plan))
{
    m_step.setFrequencyPlan(m_plan);
}

CalibrationInfo ReceiverCalibrationAlgorithm::calibrationInfo()
{
    // Taken once and then reused, so applying and later saving a result carry the same date and
    // temperature.
    if (!m_info) {
        using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
        const auto ticks =
            std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch()).count();
        // Whole seconds remain after the division: 15,000,000 ticks become 1.
        m_info = CalibrationInfo{m_adaptor ? m_adaptor->temperature() : 0.0f, ticks / 10'000'000};
    }
    return *m_info;
}

std::expected<ReceiverCalibrationResult, std::error_code> ReceiverCalibrationAlgorithm::computeResult()
{
    if (!isComplete())
        return receiverStepFailure(CalibrationError::notReadyToApply);
    const FrequencyPlan plan = m_plan;
    const std::vector<double>& factors = m_step.factors();
    // An empty measurement can complete the step, so it is refused here. The count must equal the
    // plan's, since factors and table entries belong together by index.
    if (factors.empty() || factors.size() != planPointCount(plan))
        return receiverStepFailure(CalibrationError::dataMismatch);
    auto table = calibrationFrequencyTable(plan);
    if (!table)
        return receiverStepFailure(CalibrationError::frequencyPlanMalformed);
    return ReceiverCalibrationResult{m_port, std::move(*table), factors, calibrationInfo()};
}

} // namespace sdk::service::calibrations
