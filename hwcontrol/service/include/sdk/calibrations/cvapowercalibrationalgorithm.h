// The CVA power calibration of one unit: a step that walks the preset's level codes and has the client
// measure the port's receiver at every frequency of the plan for each, choosing the IF bandwidth so that the
// weakest reading keeps its signal-to-noise margin, and the algorithm that turns the readings into a table
// of level against frequency and code.
#pragma once

#include <sdk/calibrations/calibrationinterfaces.h>
#include <sdk/calibrations/cvapowercalibrationadaptor.h>

namespace sdk::service::calibrations {

class IfBandwidthSelector
{
public:
    explicit IfBandwidthSelector(const CVAPowerCalibrationPreset& preset);
    // The starting bandwidth again, not reduced.
    void reset();
    // With the weakest level of a sweep: true when the bandwidth was reduced (the sweep is to be repeated).
    bool adjust(double weakestLevel);
    double current() const { return m_current; }
    bool reduced() const { return m_reduced; }
    // The largest listed bandwidth not above the limit when it is above 0, else the smallest listed one;
    // 0 for an empty list.
    double choiceFor(double limit) const;

private:
    std::vector<double> m_bandwidths;
    double m_minSignalToNoise;
    double m_noiseFloorOffset;
    double m_maxIfBandwidth;
    double m_current = 0;
    bool m_reduced = false;
};

class CVAPowerCalibrationStep : public ICalibrationStep
{
public:
    CVAPowerCalibrationStep(std::uint8_t port, CVAPowerCalibrationPreset preset,
                            ICVAPowerCalibrationDeviceAdaptor* adaptor);
    void setFrequencyPlan(FrequencyPlan plan) { m_plan = std::move(plan); }

    StepState state() const override { return m_state; }
    void prepare(Callback callback) override;
    void requestMeasurement(MeasurementRequestCallback callback) override;
    Result processMeasurement(MeasuredData data) override;
    Result reset() override;
    std::uint64_t completedMeasurements() const override { return m_levels.size(); }
    std::uint64_t totalMeasurements() const override { return m_preset.codes.size(); }

    const std::vector<std::vector<float>>& storedLevels() const { return m_levels; }
    std::uint64_t codeIndex() const { return m_codeIndex; }

private:
    std::uint8_t m_port;
    CVAPowerCalibrationPreset m_preset;
    ICVAPowerCalibrationDeviceAdaptor* m_adaptor;
    StepState m_state = StepState::Idle;
    std::uint64_t m_codeIndex = 0;
    IfBandwidthSelector m_selector;
    FrequencyPlan m_plan;
    std::vector<std::vector<float>> m_levels;
};

class CVAPowerCalibrationAlgorithm : public ICalibrationAlgorithm
{
public:
    CVAPowerCalibrationAlgorithm(const ICalibrationUnit& unit, ICVAPowerCalibrationDeviceAdaptor* adaptor,
                                 CVAPowerCalibrationPreset preset, FrequencyPlan plan);

    std::vector<std::int32_t> requiredDevices() const override { return {}; }
    std::vector<ICalibrationStep*> steps() override { return {&m_step}; }
    bool isComplete() const override { return m_step.state() == StepState::Complete; }

    // Computed anew at every call (date and temperature of that moment).
    std::expected<CVAPowerCalibrationResult, std::error_code> result() const;
    CVAPowerCalibrationStep& step() { return m_step; }

private:
    std::uint8_t m_port;
    ICVAPowerCalibrationDeviceAdaptor* m_adaptor;
    CVAPowerCalibrationPreset m_preset;
    CVAPowerCalibrationStep m_step;
    FrequencyPlan m_plan;
};

} // namespace sdk::service::calibrations
