// The factory power-calibration control of the olp7364: the factory plan, and the calibrated power table
// written as block 2 of the calibration flash image behind a header carried over and stamped.
#pragma once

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

class FyImageWriteQueue;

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
    : public IFyFactoryPowerCalibrationControl,
      public std::enable_shared_from_this<FyFactoryPowerCalibrationControl>
{
public:
    // `powerModule` is the device's; it outlives the control's saves. `writes` is the device's queue of image
    // writes (none: the control keeps its own).
    FyFactoryPowerCalibrationControl(asio::any_io_executor executor, IVnaIO* io, Model model,
                                     std::int32_t hardwareRevision, const FyPowerModule* powerModule,
                                     std::shared_ptr<FyImageWriteQueue> writes = nullptr);

    bool isAvailable() const override;
    void addObserver(Observer* observer) override;
    void removeObserver(Observer* observer) override;
    FrequencyPlan frequencyPlan() override;
    void saveCalibrationData(timePoint time, double value, std::vector<PowerCalPoint> points) override;
    // The device's I/O after an attach or a detach (synchronous on the device executor).
    void setIo(IVnaIO* io);

private:
    asio::awaitable<void> save(timePoint time, double value, std::vector<PowerCalPoint> points);
    void notify(const std::function<void(Observer*)>& notification);

    std::vector<Observer*> m_observers;
    asio::any_io_executor m_executor;
    IVnaIO* m_io;
    bool m_fourBlocks;
    const FyPowerModule* m_powerModule;
    // The device's queue of image writes: saves of its FY controls run one after another.
    std::shared_ptr<FyImageWriteQueue> m_writes;
};

} // namespace service
} // namespace sdk
