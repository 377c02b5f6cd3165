// The Qa device binder over the simulated Vi4817 on the simulated USB bus: flush, module data, start request;
// the mode request on unbinding; a failed flush ends binding with its error alone.
#include "simfamily_fixture.h"

#include <sdk/familypowermodules.h>
#include <sdk/qadevicebinder.h>
#include <sdk/vi4817device.h>

#include <gtest/gtest.h>

using namespace sdk;
using namespace sdk::testing;

namespace {

// A device whose module data is held already.
class FlaggedVi4817 : public Vi4817VnaUsbDevice
{
public:
    using Vi4817VnaUsbDevice::Vi4817VnaUsbDevice;
    bool stateFlag() const override { return true; }
};

// A device whose module data does not load: its power module refuses the calibration read (the module the
// request builder was made with stays alive beside it).
class UnloadableVi4817 : public Vi4817VnaUsbDevice
{
public:
    UnloadableVi4817(const DeviceSpec* spec, asio::any_io_executor executor)
        : Vi4817VnaUsbDevice(spec, std::move(executor))
    {
        m_kept = std::move(m_powerModule);
        m_powerModule = std::make_unique<FamilyPowerModule>();
    }

private:
    std::unique_ptr<IPowerModule> m_kept;
};

// Forwards to the instrument and fails the start request.
class StartRefusingIo : public IVnaIO
{
public:
    explicit StartRefusingIo(IVnaIO* io) : m_io(io) {}
    asio::awaitable<std::error_code> resetStream(std::uint16_t tag) override { co_return co_await m_io->resetStream(tag); }
    asio::awaitable<TransferResult> write(std::span<const std::uint8_t> data) override
    {
        if (data.size() >= 2 && data[0] == 0xFE && data[1] == 0xFF)
            co_return TransferResult{std::make_error_code(std::errc::no_such_device), 0};
        co_return co_await m_io->write(data);
    }
    asio::awaitable<TransferResult> read(std::span<std::uint8_t> buffer) override { co_return co_await m_io->read(buffer); }
    asio::awaitable<std::error_code> controlRequest(const ControlRequest& request) override
    {
        co_return co_await m_io->controlRequest(request);
    }
    asio::awaitable<std::error_code> open() override { co_return co_await m_io->open(); }
    asio::awaitable<void> close() override { co_await m_io->close(); }
    void setEventHandler(std::function<void(Event)> handler) override { m_io->setEventHandler(std::move(handler)); }

private:
    IVnaIO* m_io;
};

class QaBinding : public SimFamilyTest
{
protected:
    std::vector<std::error_code> qaBind(IVnaDevice* over = nullptr, IVnaIO* through = nullptr)
    {
        analyzerThread.call([&] {
            qaBinder = std::make_unique<QaDeviceBinder>(over ? over : device.get(), through ? through : noting.get());
            return 0;
        });
        return analyzerThread.run(qaBinder->bind());
    }
    std::error_code qaUnbind() { return analyzerThread.run(qaBinder->resetControl()); }
    void TearDown() override
    {
        analyzerThread.call([this] {
            qaBinder.reset();
            return 0;
        });
        SimFamilyTest::TearDown();
    }

    std::unique_ptr<QaDeviceBinder> qaBinder;
};

TEST_F(QaBinding, FlushModuleDataStartAndModeZeroOnUnbind)
{
    attach("vi4817", 0);
    qaBind();
    // The stream cleaner's marker, then the start request; no other record.
    EXPECT_EQ(records(), (std::vector<std::uint32_t>{0xFFFB, 0xFFFE}));
    EXPECT_FALSE(qaUnbind());
    const auto log = analyzer->log(SimUsbLogEntry::Kind::Record);
    ASSERT_EQ(log.size(), 3u);
    std::vector<std::uint8_t> mode(32, 0);
    mode[0] = 0xF2;
    mode[1] = 0xFF;
    EXPECT_EQ(std::vector<std::uint8_t>(log[2].data.begin(), log[2].data.end()), mode);
}

TEST_F(QaBinding, FailedFlushEndsBindingWithItsErrorAlone)
{
    attach("vi4817", 0);
    const std::error_code unplugged = std::make_error_code(std::errc::no_such_device);
    noting->failReads = unplugged;
    const auto errors = qaBind();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors.front());
    // No start request after a failed flush.
    for (std::uint32_t code : records())
        EXPECT_NE(code, 0xFFFEu);
}

TEST_F(QaBinding, HeldModuleDataIsNotReadAgain)
{
    attach("vi4817", 0);
    // Module data that does not load: its error is returned, the start request still sent.
    std::unique_ptr<UnloadableVi4817> unloadable;
    analyzerThread.call([&] {
        unloadable = std::make_unique<UnloadableVi4817>(&analyzer->spec(), analyzerThread.context.get_executor());
        return 0;
    });
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(qaBind(unloadable.get()), std::vector<std::error_code>{memoryError(1)});
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("readConfig"), std::string::npos);
    EXPECT_EQ(records(), (std::vector<std::uint32_t>{0xFFFB, 0xFFFE}));
    analyzerThread.call([&] {
        qaBinder.reset();
        unloadable.reset();
        return 0;
    });
    restart();
    attach("vi4817", 0);
    std::unique_ptr<FlaggedVi4817> flagged;
    analyzerThread.call([&] {
        flagged = std::make_unique<FlaggedVi4817>(&analyzer->spec(), analyzerThread.context.get_executor());
        return 0;
    });
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(qaBind(flagged.get()), std::vector<std::error_code>{});
    EXPECT_EQ(::testing::internal::GetCapturedStderr().find("readConfig"), std::string::npos);
    EXPECT_EQ(records(), (std::vector<std::uint32_t>{0xFFFB, 0xFFFE}));
    analyzerThread.call([&] {
        qaBinder.reset();
        flagged.reset();
        return 0;
    });
}

TEST_F(QaBinding, FailedStartRequestIsTheOnlyError)
{
    attach("vi4817", 0);
    StartRefusingIo refusing(noting.get());
    std::unique_ptr<UnloadableVi4817> unloadable;
    analyzerThread.call([&] {
        unloadable = std::make_unique<UnloadableVi4817>(&analyzer->spec(), analyzerThread.context.get_executor());
        return 0;
    });
    // The module data does not load, but only the start request's failure is returned.
    ::testing::internal::CaptureStderr();
    const auto errors = qaBind(unloadable.get(), &refusing);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("readConfig"), std::string::npos);
    EXPECT_EQ(errors, std::vector<std::error_code>{std::make_error_code(std::errc::no_such_device)});
    analyzerThread.call([&] {
        qaBinder.reset();
        unloadable.reset();
        return 0;
    });
}

} // namespace
