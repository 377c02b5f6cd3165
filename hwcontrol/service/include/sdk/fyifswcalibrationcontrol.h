// The IF-switch calibration control of the olp7364: the IF-switch frequency plan, and new IF-switch tables
// written as blocks 3 and 4 of the calibration flash image, the rest of the image as the device has it.
#pragma once

#include <sdk/fyimagecontrolbase.h>
#include <sdk/frequencyaxis.h>
#include <sdk/fyfactorypowercalibrationcontrol.h>
#include <sdk/ivnacontrol.h>
#include <sdk/model.h>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace sdk {

class FyPowerModule;
class IVnaIO;

namespace service {

class WriteQueue;

inline constexpr Key kFyIfswCalibrationControlKey = 0xa8c748bb3b2c656fULL;

struct IfswCoefficients
{
    double c0 = 0;
    double c1 = 0;
    double c2 = 0;
};

struct IfswCalibrationData
{
    std::vector<double> frequencies; // Hz
    std::vector<IfswCoefficients> frequencyTable1;
    std::vector<IfswCoefficients> auxTable1;
    std::vector<IfswCoefficients> frequencyTable2;
    std::vector<IfswCoefficients> auxTable2;
    std::vector<IfswCoefficients> frequencyTable3;
    std::vector<IfswCoefficients> auxTable3;
};

class IFyIfswCalibrationControl : public virtual IVnaControl
{
public:
    // The observer of the factory power calibration; codes 1 to 3 as there, and 4: tables shorter than their
    // counts, nothing written.
    using Observer = IFyFactoryPowerCalibrationControl::Observer;
    static constexpr int kTablesTooShort = 4;

    virtual void addObserver(Observer* observer) = 0;
    virtual void removeObserver(Observer* observer) = 0;
    virtual FrequencyPlan frequencyPlan() const = 0;
    // Returns at once; the outcome reaches the observers.
    virtual void saveCalibrationData(IfswCalibrationData data) = 0;
};

// The IF-switch plan of the olp7364: 123 single points from 1 MHz to 7.975 MHz, then 8 MHz to 36 MHz in 28.
FrequencyPlan olpIfswFrequencyPlan();

class FyIfswCalibrationControl final
    : public FyImageControlBase<IFyIfswCalibrationControl, FyIfswCalibrationControl>
{
public:
    // `powerModule` is the device's; it outlives the control's saves. `writes` is the device's queue of image
    // writes (none: the control keeps its own).
    FyIfswCalibrationControl(asio::any_io_executor executor, IVnaIO* io, Model model,
                             const FyPowerModule* powerModule,
                             std::shared_ptr<WriteQueue> writes = nullptr);

    FrequencyPlan frequencyPlan() const override { return m_plan; }
    void saveCalibrationData(IfswCalibrationData data) override;

private:
    asio::awaitable<void> save(IfswCalibrationData data);

    FrequencyPlan m_plan;
};

} // namespace service
} // namespace sdk
