// The system-terms control of the FY-type analyzers: the terms of one port become block 1 of the calibration
// flash image, which is rewritten whole behind a header carried over from the previous one and stamped.
#pragma once

#include <sdk/fyimagecontrolbase.h>
#include <sdk/model.h>
#include <sdk/systemtermscontrol.h>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace sdk {

class FyPowerModule;
class IVnaIO;

namespace service {

class WriteQueue;

// The factory plan of the olp7364: 79 single points from 1 MHz to 20 MHz, then eight segments to 1.5 GHz.
FrequencyPlan olpFactoryFrequencyPlan();
// The points of a plan: a segment of one point adds its start, of n > 1 points n points from start to stop.
std::vector<double> expandFrequencyPlan(const FrequencyPlan& plan);
// The header of a new image of `size` bytes (305 or 321): bytes 1 to 288 of a valid previous header carried
// over, or a fresh one (0x55, 0 at 1, 1 at 5); block table left for the packer.
std::vector<std::uint8_t> makeFyImageHeader(std::span<const std::uint8_t> previous, std::size_t size);
// The time stamp "{:%d/%m/%Y %H:%M:%S}" (UTC) and a zero byte at 265, the value as a float at 285.
void stampFyImageHeader(std::span<std::uint8_t> header, std::chrono::sys_seconds time, double value);
// The image of a 305- or 321-byte header (its block table filled here) and blocks 1 and 2; a four-block image
// takes its IF-switch blocks from the power module (empty without one).
std::vector<std::uint8_t> packFyImage(std::span<std::uint8_t> header, std::span<const std::uint8_t> block1,
                                      std::span<const std::uint8_t> block2, const FyPowerModule* module);

class FySystemTermsControl final : public FyImageControlBase<ISystemTermsControl, FySystemTermsControl>
{
public:
    // `powerModule` is the device's; it outlives the control's saves. `writes` is the device's queue of image
    // writes (none: the control keeps its own).
    FySystemTermsControl(asio::any_io_executor executor, IVnaIO* io, Model model,
                         std::int32_t hardwareRevision, const FyPowerModule* powerModule,
                         std::shared_ptr<WriteQueue> writes = nullptr);

    FrequencyPlan frequencyPlan() const override;
    // 1: reflection and transmission terms; any other value: reflection terms only.
    void setTermsFormat(std::uint16_t format) override;
    void writeTermsForPort(std::uint8_t port, sys_seconds time, double stampValue,
                           corrections::ErrorTerms terms) override;
    // Port 0 at the points of the given plan.
    void writeTerms(sys_seconds time, double stampValue, FrequencyPlan plan,
                    corrections::ErrorTerms terms) override;
    void writeTerms(sys_seconds time, double stampValue, corrections::ErrorTerms terms) override;
    bool supportsCustomFrequencyPlan() const override { return true; }

private:
    void enqueue(std::uint8_t port, sys_seconds time, double value, FrequencyPlan plan,
                 corrections::ErrorTerms terms);
    asio::awaitable<void> save(std::uint8_t port, sys_seconds time, double value, FrequencyPlan plan,
                               corrections::ErrorTerms terms);
    void fail(SystemTermsError error);

    bool m_fourBlocks;
    FrequencyPlan m_plan;
    int m_termsMode = 1;
};

} // namespace service
} // namespace sdk
