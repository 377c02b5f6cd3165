// The VCO calibration sweeps that the FY and Vi4817 devices build themselves, outside the sweep planner: a
// sweep the synthesizer has no settings for is refused with the synthesizer's reason, and nothing is written.
#include "modelrecords.h"

#include <sdk/fy/fysynthesizer.h>
#include <sdk/fy/fyvcocalibrator.h>
#include <sdk/ivnadevice.h>
#include <sdk/ivnaio.h>
#include <sdk/vcocalibrator.h>
#include <sdk/vi4817synthesizer.h>
#include <sdk/vi4817vcocalibrator.h>
#include <sdk/vnadevicefactory.h>
#include <sdk/vnausbdevicefy.h>

#include <gtest/gtest.h>

#include "asio_worker.h"

#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace sdk;
using namespace sdk::testing;

namespace {

// Counts what is written; reads end at once (no sweep may get as far as reading).
struct CountingIo : IVnaIO
{
    int writes = 0;
    int reads = 0;
    asio::awaitable<std::error_code> resetStream(std::uint16_t) override { co_return std::error_code{}; }
    asio::awaitable<TransferResult> write(std::span<const std::uint8_t> data) override
    {
        ++writes;
        co_return TransferResult{{}, static_cast<std::uint32_t>(data.size())};
    }
    asio::awaitable<TransferResult> read(std::span<std::uint8_t>) override
    {
        ++reads;
        co_return TransferResult{std::make_error_code(std::errc::io_error), 0};
    }
    asio::awaitable<std::error_code> controlRequest(const ControlRequest&) override
    {
        co_return std::error_code{};
    }
    asio::awaitable<std::error_code> open() override { co_return std::error_code{}; }
    asio::awaitable<void> close() override { co_return; }
    void setEventHandler(std::function<void(Event)>) override {}
};

// The device object of a model on a thread of its own.
struct DeviceRig
{
    explicit DeviceRig(const char* model)
    {
        device = worker.call([this, model] {
            return vnaDeviceFactory().createDevice(&latestModelRecord(model), worker.context.get_executor());
        });
    }
    ~DeviceRig()
    {
        worker.call([this] {
            device.reset();
            return 0;
        });
    }
    template <typename T> T run(asio::awaitable<T> work) { return worker.run(std::move(work)); }

    dud::test::Worker worker;
    std::unique_ptr<IVnaDevice> device;
    CountingIo io;
};

} // namespace

// A band sweep of the FY calibration outside the synthesizer's reach, or through a frequency that is not a
// number, ends with the refusal before a byte is written; the synthesizer's reason is told.
TEST(FyVcoSweep, ASweepTheSynthesizerHasNoSettingsForIsRefusedAndWritesNothing)
{
    DeviceRig rig("gok3168");
    ASSERT_NE(dynamic_cast<FySynthesizer*>(rig.device->synthesizer()), nullptr);
    struct Case
    {
        FyVcoSweep sweep;
        const char* told;
    };
    const Case cases[] = {
        {FyVcoSweep{11, 20e9, 21e9, 10000}, "lies outside the synthesizer's range"},
        {FyVcoSweep{11, 1e9, std::numeric_limits<double>::quiet_NaN(), 10000}, "not finite"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.told);
        ::testing::internal::CaptureStderr();
        const auto codes = rig.run(measureFyVcoSweep(rig.device.get(), &rig.io, c.sweep));
        const std::string told = ::testing::internal::GetCapturedStderr();
        ASSERT_FALSE(codes.has_value());
        EXPECT_EQ(codes.error(), makeVcoSweepUnsynthesizedError());
        EXPECT_NE(told.find(c.told), std::string::npos) << told;
        EXPECT_EQ(rig.io.writes, 0);
        EXPECT_EQ(rig.io.reads, 0);
    }
}

// A Vi4817 calibration sweep above the VCO's top is refused before a byte is written, with the synthesizer's
// reason.
TEST(Vi4817VcoSweep, ASweepTheSynthesizerHasNoSettingsForIsRefusedAndWritesNothing)
{
    DeviceRig rig("vi4817");
    auto* synthesizer = dynamic_cast<Vi4817Synthesizer*>(rig.device->synthesizer());
    ASSERT_NE(synthesizer, nullptr);
    Vi4817StreamVcoMeasurement measurement(rig.device.get(), synthesizer);
    std::vector<double> frequencies;
    for (int i = 0; i < 26; ++i)
        frequencies.push_back(7.2e9 + 1e9 * i / 25);
    std::vector<PointStatus> records;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(rig.run(measurement.measure(&rig.io, frequencies, records)), makeVcoSweepUnsynthesizedError());
    const std::string told = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find("lies outside the synthesizer's range"), std::string::npos) << told;
    EXPECT_EQ(rig.io.writes, 0);
    EXPECT_TRUE(records.empty());
}
