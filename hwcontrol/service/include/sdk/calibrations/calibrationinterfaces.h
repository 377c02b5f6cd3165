// The interfaces through which service software drives a calibration: the controller a device hands out,
// the units it offers, the algorithm that calibrates one unit and the steps of that algorithm.
#pragma once

#include <sdk/calibrations/calibrationtypes.h>
#include <sdk/ivnacontrol.h>

#include <expected>
#include <memory>
#include <optional>
#include <vector>

namespace sdk::service::calibrations {

class ICalibrationUnit
{
public:
    virtual ~ICalibrationUnit() = default;
    virtual std::int32_t kind() const = 0;
    // The analyzer port the unit calibrates (zero-based).
    virtual std::optional<std::uint8_t> port() const = 0;
    virtual UnitStatus status() const = 0;
    virtual std::optional<CalibrationInfo> calibrationInfo() const = 0;
};

class ICalibrationStep
{
public:
    virtual ~ICalibrationStep() = default;
    virtual StepState state() const = 0;
    // The callback is called exactly once before the call returns.
    virtual void prepare(Callback callback) = 0;
    // The callback is called exactly once before the call returns; no request: nothing more to measure.
    virtual void requestMeasurement(MeasurementRequestCallback callback) = 0;
    virtual Result processMeasurement(MeasuredData data) = 0;
    virtual Result reset() = 0;
    virtual std::uint64_t completedMeasurements() const = 0;
    virtual std::uint64_t totalMeasurements() const = 0;
};

class ICalibrationAlgorithm
{
public:
    virtual ~ICalibrationAlgorithm() = default;
    // Codes of the outside devices the calibration needs (0: a power sensor).
    virtual std::vector<std::int32_t> requiredDevices() const = 0;
    virtual std::vector<ICalibrationStep*> steps() = 0;
    virtual bool isComplete() const = 0;
};

class ICalibrationController : public IVnaControl
{
public:
    class Observer
    {
    public:
        virtual ~Observer() = default;
        virtual void unitStatusChanged(ICalibrationUnit* unit) = 0;
        virtual void saveProgressChanged(ICalibrationUnit* unit, const SaveProgress& progress) = 0;
        virtual void configurationChanged() = 0;
    };

    virtual void addObserver(Observer* observer) = 0;
    virtual void removeObserver(Observer* observer) = 0;
    virtual void requestPrepareDevice(Callback callback) = 0;
    virtual void requestReleaseDevice(Callback callback) = 0;
    virtual ConfigurationPolicy configurationPolicy() const = 0;
    virtual Result setFrequencyPlan(const FrequencyPlan& plan) = 0;
    virtual Result resetFrequencyPlan() = 0;
    virtual std::optional<FrequencyPlan> frequencyPlan() const = 0;
    virtual std::optional<FrequencyPlan> defaultFrequencyPlan() const = 0;
    virtual std::vector<ICalibrationUnit*> units() = 0;
    virtual std::expected<ICalibrationAlgorithm*, std::error_code>
    startUnitCalibration(ICalibrationUnit* unit) = 0;
    virtual Result cancelUnitCalibration(ICalibrationUnit* unit) = 0;
    virtual void requestApplyUnitCalibration(ICalibrationUnit* unit, Callback callback) = 0;
    virtual void requestSaveUnitCalibration(ICalibrationUnit* unit, Callback callback) = 0;
};

} // namespace sdk::service::calibrations
