// The calibration module's wire layer against the simulated module: identity, stored records read and
// checked, records written page by page behind the busy poll and read back, the switch matrix, and the
// failures of each step.
#include <dud/devices/simusb/simacmmodule.h>
#include <dud/devices/simusb/simusbbus.h>
#include <dud/devices/simusb/simusbservice.h>

#include <sdk/acmcodecs.h>
#include <sdk/acmusbio.h>
#include <sdk/errorcategories.h>
#include <sdk/timescale.h>
#include <sdk/utils/crc.h>

#include <gtest/gtest.h>

#include "asio_worker.h"
#include "simusb_teardown.h"

#include <cmath>

using dud::devices::simusb::SimAcmModule;
using dud::devices::simusb::SimUsbBus;
using dud::devices::simusb::SimUsbLogEntry;
using dud::devices::simusb::SimUsbService;

namespace {

std::error_code acm(int value)
{
    return {value, sdk::get_acm_category()};
}

} // namespace

class AcmWire : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The flash deadline of 10 s becomes 1 s: the simulated flash is busy for a number of polls, not
        // for a time, so a shorter deadline can pass while the machine holds the polling thread back.
        sdk::setTimeScale(0.1);
        bus.plug(module);
        bus.sync();
        service = std::make_unique<SimUsbService>(serviceThread.context, bus);
        auto devices = serviceThread.call([this] { return service->getDevices(); });
        io = std::make_unique<sdk::AcmUsbIO>(devices.at(0));
    }
    void TearDown() override
    {
        sdk::testing::releaseOnTheirThreads(moduleThread, serviceThread, service, [this] { io.reset(); });
        sdk::setTimeScale(1.0);
    }
    template <typename T> T run(asio::awaitable<T> a) { return moduleThread.run(std::move(a)); }
    // The control requests the module received since the log was last cleared: request and length.
    std::vector<std::pair<int, std::size_t>> requests()
    {
        std::vector<std::pair<int, std::size_t>> out;
        for (const auto& e : module->log(SimUsbLogEntry::Kind::Control))
            out.emplace_back(e.request, e.length);
        return out;
    }

    SimUsbBus bus;
    dud::test::Worker serviceThread;
    dud::test::Worker moduleThread;
    std::unique_ptr<SimUsbService> service;
    std::shared_ptr<SimAcmModule> module = std::make_shared<SimAcmModule>();
    std::unique_ptr<sdk::AcmUsbIO> io;
};

TEST_F(AcmWire, ReadsTheFactoryRecordsAsTheModuleStoresThem)
{
    const auto identity = run(io->readIdentity());
    ASSERT_TRUE(identity.has_value());
    EXPECT_EQ(identity->serialNumber, 1001u);
    EXPECT_EQ(identity->modelId, 0);

    const auto info = run(io->readCharacterizationInfo(SimAcmModule::kFactoryAddress));
    ASSERT_TRUE(info.has_value()) << info.error().message();
    EXPECT_EQ(info->segments, (std::vector<sdk::AcmFrequencySegment>{{201, 100e3, 1e9}, {801, 1e9, 9e9}}));
    EXPECT_EQ(info->locationName, "Factory");
    EXPECT_EQ(info->temperature, 25.0);
    ASSERT_EQ(info->connectors.size(), 2u);
    EXPECT_EQ(info->connectors.at(1).connectorType, sdk::AcmConnectorType::Mm3_5);
    EXPECT_EQ(info->connectors.at(1).gender, sdk::AcmConnectorGender::Female);

    // Every standard of the two-port area equals what the module presents, within the 24-bit steps.
    const std::vector<double> f = info->frequency();
    const auto n = static_cast<std::uint32_t>(f.size());
    for (int block : {0, 3, 7, 11, 17}) {
        SCOPED_TRACE(block);
        const auto points = run(io->readCharacterizationBlock(SimAcmModule::kFactoryAddress, block, n));
        ASSERT_TRUE(points.has_value()) << points.error().message();
        ASSERT_EQ(points->size(), f.size());
        for (std::size_t i = 0; i < f.size(); i += 97)
            EXPECT_LT(std::abs((*points)[i] - module->standard(block, f[i])),
                      1e-5 * std::abs(module->standard(block, f[i])) + 1e-9)
                << i;
    }

    const std::uint32_t thermoArea = module->model().thermocompensationAddress;
    const auto thermo = run(io->readThermocompensationInfo(thermoArea));
    ASSERT_TRUE(thermo.has_value());
    EXPECT_EQ(thermo->pointsCount(), SimAcmModule::kThermoPoints);
    const auto tables = run(io->readThermocompensationBlock(thermoArea, 4, SimAcmModule::kThermoPoints));
    ASSERT_TRUE(tables.has_value());
    EXPECT_NEAR(tables->first.at(10), SimAcmModule::kMagnitudeSlope, 2.0 / 65535);
    EXPECT_NEAR(tables->second.at(50), SimAcmModule::kPhaseSlope, 2.0 / 65535);
    EXPECT_EQ(run(io->readThermocompensationBlock(thermoArea, 4, 0)).error(), sdk::makeGeneralErrorCode(6));

    EXPECT_EQ(run(io->readTemperature()).value(), 25.0);
    module->setTemperature(-0.5);
    EXPECT_EQ(run(io->readTemperature()).value(), -0.5);

    // An erased user slot fails its CRC: no characterization there.
    EXPECT_EQ(run(io->readCharacterizationInfo(module->model().userBase)).error(), acm(11));
}

TEST_F(AcmWire, WritesGoPageByPageBehindTheBusyPollAndAreReadBack)
{
    sdk::AcmCharacterizationInfo info;
    info.time = 1'709'208'000LL * 10'000'000;
    info.operatorName = "tester";
    info.segments = {{3, 1e9, 3e9}};
    module->clearLog();
    ASSERT_EQ(run(io->writeCharacterizationInfo(4000, info)), std::error_code{});
    // 302 bytes at 4000: 96 to the page end, 206 after it, each followed by status polls; then read back in
    // the same two chunks.
    std::vector<std::pair<int, std::size_t>> writes;
    std::vector<std::pair<int, std::size_t>> reads;
    int polls = 0;
    for (const auto& r : requests()) {
        if (r.first == 3)
            writes.push_back(r);
        else if (r.first == 2)
            reads.push_back(r);
        else if (r.first == 6)
            ++polls;
    }
    EXPECT_EQ(writes, (std::vector<std::pair<int, std::size_t>>{{3, 96}, {3, 206}}));
    EXPECT_EQ(reads, (std::vector<std::pair<int, std::size_t>>{{2, 96}, {2, 206}}));
    EXPECT_EQ(polls, 2 * (SimAcmModule::kBusyPolls + 1));

    // The bench reads the flash with its own eyes: header, then its CRC.
    const auto stored = module->flash(4000, 302);
    EXPECT_EQ(std::string(stored.begin() + 62, stored.begin() + 68), "tester");
    const std::uint32_t crc =
        stored[298] | stored[299] << 8 | stored[300] << 16 | std::uint32_t(stored[301]) << 24;
    EXPECT_EQ(crc, SimAcmModule::crc32(std::span(stored).first(298)));
    const auto back = run(io->readCharacterizationInfo(4000));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->time, info.time);
    EXPECT_EQ(back->operatorName, "tester");

    // A block of user slot 2 lands at 302 + i (6n + 8) of the slot and reads back within quantization.
    const std::uint32_t slot = module->model().userBase + 2 * module->model().userStride;
    const std::vector<std::complex<double>> points{{0.5, 0.1}, {-0.2, 0.3}, {0.01, -0.01}};
    ASSERT_EQ(run(io->writeCharacterizationBlock(slot, 4, 3, points)), std::error_code{});
    const auto block = module->flash(slot + 302 + 4 * (6 * 3 + 8), 6 * 3 + 8);
    EXPECT_EQ(block, [&] {
        auto expected = SimAcmModule::pointBlock(points);
        const std::uint32_t c = SimAcmModule::crc32(expected);
        for (int i = 0; i < 4; ++i)
            expected.push_back(static_cast<std::uint8_t>(c >> (8 * i)));
        return expected;
    }());
    const auto read = run(io->readCharacterizationBlock(slot, 4, 3));
    ASSERT_TRUE(read.has_value());
    for (std::size_t i = 0; i < points.size(); ++i)
        EXPECT_LT(std::abs((*read)[i] - points[i]), 1e-5) << i;

    // Erasing zeroes the header and its CRC: the slot reads as empty.
    ASSERT_EQ(run(io->eraseCharacterizationInfo(4000)), std::error_code{});
    EXPECT_EQ(module->flash(4000, 302), std::vector<std::uint8_t>(302, 0));
    EXPECT_EQ(run(io->readCharacterizationInfo(4000)).error(), acm(11));
}

TEST_F(AcmWire, FailuresOfEachStep)
{
    const std::vector<std::complex<double>> two{1.0, -1.0};
    // A span that does not hold the points is refused before the device is opened.
    EXPECT_EQ(run(io->writeCharacterizationBlock(module->model().userBase, 0, 3, two)), acm(9));
    EXPECT_TRUE(module->log(SimUsbLogEntry::Kind::Open).empty());

    // An unknown switch code sends nothing; a known one sets the module's matrix.
    EXPECT_EQ(run(io->setSwitchCode(26)), acm(2));
    EXPECT_TRUE(module->log(SimUsbLogEntry::Kind::Control).empty());
    EXPECT_EQ(run(io->setSwitchCode(7)), std::error_code{});
    EXPECT_EQ(module->switchCode(), 7);

    // A byte changed by the flash: the read-back finds it.
    module->corruptNextWrite();
    EXPECT_EQ(run(io->writeCharacterizationBlock(module->model().userBase, 0, 2, two)), acm(8));

    // A flash that stays busy past the deadline, which needs not be long to pass for certain.
    sdk::setTimeScale(0.01);
    module->setBusyForever(true);
    EXPECT_EQ(run(io->writeCharacterizationBlock(module->model().userBase, 1, 2, two)), acm(7));
    module->setBusyForever(false);
    sdk::setTimeScale(0.1);

    // A damaged stored header is a read error, whatever its CRC says.
    auto header = module->flash(SimAcmModule::kFactoryAddress, 298);
    header[200] = 9; // nine table entries
    const std::uint32_t crc = SimAcmModule::crc32(header);
    for (int i = 0; i < 4; ++i)
        header.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
    module->setFlash(SimAcmModule::kFactoryAddress, header);
    EXPECT_EQ(run(io->readCharacterizationInfo(SimAcmModule::kFactoryAddress)).error(),
              sdk::acmRecordError());
    // A block count no module holds is refused before any buffer is made.
    EXPECT_EQ(run(io->readCharacterizationBlock(0, 0, 0xFFFFFFF0u)).error(), acm(9));
}

TEST(AcmWireIdentity, ASerialWithANonDigitReadsAsZero)
{
    SimUsbBus bus;
    dud::test::Worker serviceThread;
    dud::test::Worker moduleThread;
    auto module = std::make_shared<SimAcmModule>(SimAcmModule::fourPortModel(), 0x0038, "0000A001");
    bus.plug(module);
    bus.sync();
    auto service = std::make_unique<SimUsbService>(serviceThread.context, bus);
    auto devices = serviceThread.call([&] { return service->getDevices(); });
    auto io = std::make_unique<sdk::AcmUsbIO>(devices.at(0));
    const auto identity = moduleThread.run(io->readIdentity());
    ASSERT_TRUE(identity.has_value());
    EXPECT_EQ(identity->serialNumber, 0u);
    EXPECT_EQ(identity->modelId, 4);
    moduleThread.call([&] {
        io.reset();
        return 0;
    });
    serviceThread.call([&] {
        service.reset();
        return 0;
    });
}
