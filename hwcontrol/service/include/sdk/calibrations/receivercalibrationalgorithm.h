// The receiver calibration of one unit: its single step, which asks for the port's receiver reading and the
// power sensor's reading at every point of the plan and turns each pair into a real correction factor, and
// the algorithm that assembles the factors, the plan's table and the calibration's date and temperature.
#pragma once

#include <sdk/calibrations/calibrationinterfaces.h>
#include <sdk/calibrations/receivercalibrationadaptor.h>

namespace sdk::service::calibrations {

class ReceiverCalibrationStep : public ICalibrationStep
{
public:
    explicit ReceiverCalibrationStep(std::uint8_t port) : m_port(port) {}
    void setFrequencyPlan(FrequencyPlan plan) { m_plan = std::move(plan); }

    StepState state() const override { return m_state; }
    void prepare(Callback callback) override;
    void requestMeasurement(MeasurementRequestCallback callback) override;
    // Factor i = sqrt(1000 |P_i|) / |R_i|, computed in decibels; zero or non-finite factors are refused.
    Result processMeasurement(MeasuredData data) override;
    Result reset() override;
    std::uint64_t completedMeasurements() const override { return m_state == StepState::Complete ? 1 : 0; }
    std::uint64_t totalMeasurements() const override { return 1; }

    const std::vector<double>& factors() const { return m_factors; }

    static constexpr std::int32_t kReceiverReading = 0;
    static constexpr std::int32_t kSensorReading = 3;

private:
    std::uint8_t m_port;
    StepState m_state = StepState::Idle;
    FrequencyPlan m_plan;
    std::vector<double> m_factors;
};

class ReceiverCalibrationAlgorithm : public ICalibrationAlgorithm
{
public:
    ReceiverCalibrationAlgorithm(const ICalibrationUnit& unit, IReceiverCalibrationDeviceAdaptor* adaptor,
                                 FrequencyPlan plan);

    std::vector<std::int32_t> requiredDevices() const override { return {0}; }
    std::vector<ICalibrationStep*> steps() override { return {&m_step}; }
    bool isComplete() const override { return m_step.state() == StepState::Complete; }

    std::expected<ReceiverCalibrationResult, std::error_code> computeResult();
    // Taken at the first call (the adaptor's temperature, the system clock) and kept.
    CalibrationInfo calibrationInfo();
    ReceiverCalibrationStep& step() { return m_step; }

private:
    IReceiverCalibrationDeviceAdaptor* m_adaptor;
    std::uint8_t m_port;
    ReceiverCalibrationStep m_step;
    FrequencyPlan m_plan;
    std::optional<CalibrationInfo> m_info;
};

} // namespace sdk::service::calibrations
