// The factory power-calibration control of the olp7364: the factory plan, and the calibrated power table
// written as block 2 of the calibration flash image behind a header carried over and stamped.
#pragma once

#include <sdk/fyimagecontrolbase.h>
#include <sdk/frequencyaxis.h>
#include <sdk/ivnacontrol.h>
#include <sdk/model.h>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace sdk {

class FyPowerModule;
class IVnaIO;

namespace service {

class WriteQueue;

inline constexpr Key kFyFactoryPowerCalibrationControlKey = 0x4797d9e37c985d85ULL;

// One calibrated frequency, as the power-table records of the image hold it.
struct PowerCalPoint
{
    double frequency = 0; // Hz
    float power = 0;
    float refLevel = 0;
    std::uint8_t pwrCode = 0;
    std::uint8_t codeNext = 0;
    float refNext = 0;
    std::uint8_t codePrev = 0;
    float refPrev = 0;
    float refAttStep = 0;
};

class IFyFactoryPowerCalibrationControl : public virtual IVnaControl
{
public:
    using timePoint = std::chrono::sys_seconds;
    class Observer
    {
    public:
        virtual ~Observer() = default;
        virtual void onWriteStarted() = 0;
        virtual void onWriteProgress(unsigned percent) = 0;
        virtual void onWriteFinished() = 0;
        // 1: no device I/O; 2: the previous header could not be read; 3: the flash write failed.
        virtual void onWriteFailed(int code) = 0;
    };
    virtual void addObserver(Observer* observer) = 0;
    virtual void removeObserver(Observer* observer) = 0;
    virtual FrequencyPlan frequencyPlan() = 0;
    // Returns at once; the outcome reaches the observers.
    virtual void saveCalibrationData(timePoint time, double value, std::vector<PowerCalPoint> points) = 0;
};

class FyFactoryPowerCalibrationControl final
    : public FyImageControlBase<IFyFactoryPowerCalibrationControl, FyFactoryPowerCalibrationControl>
{
public:
    // `powerModule` is the device's; it outlives the control's saves. `writes` is the device's queue of image
    // writes (none: the control keeps its own).
    FyFactoryPowerCalibrationControl(asio::any_io_executor executor, IVnaIO* io, Model model,
                                     std::int32_t hardwareRevision, const FyPowerModule* powerModule,
                                     std::shared_ptr<WriteQueue> writes = nullptr);

    FrequencyPlan frequencyPlan() override;
    void saveCalibrationData(timePoint time, double value, std::vector<PowerCalPoint> points) override;

private:
    asio::awaitable<void> save(timePoint time, double value, std::vector<PowerCalPoint> points);

    bool m_fourBlocks;
};

} // namespace service
} // namespace sdk
