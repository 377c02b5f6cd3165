// The simulated calibration module facing a simulated analyzer: after each switch request the analyzer's
// ports see what the module ports facing them present, through a permuted and partial port mapping.
#include <dud/devices/simusb/simacmcoupling.h>
#include <dud/devices/simusb/simacmmodule.h>
#include <dud/devices/simusb/simanalyzer.h>
#include <dud/devices/simusb/simusbbus.h>
#include <dud/devices/simusb/simusbservice.h>

#include <gtest/gtest.h>

#include "asio_worker.h"

using namespace dud::devices::simusb;

namespace {

struct AcmFacingAnalyzer : ::testing::Test
{
    SimUsbBus bus;
    dud::test::Worker serviceThread;
    dud::test::Worker userThread;
    std::unique_ptr<SimUsbService> service;
    std::shared_ptr<SimAcmModule> module = std::make_shared<SimAcmModule>(SimAcmModule::fourPortModel());
    std::shared_ptr<SimAnalyzer> analyzer = SimAnalyzer::create("hb6382", 7);
    std::shared_ptr<sdk::usb::UsbDeviceHandle> handle;

    AcmFacingAnalyzer()
    {
        bus.plug(module);
        bus.sync();
        service = std::make_unique<SimUsbService>(serviceThread.context, bus);
        auto devices = serviceThread.call([this] { return service->getDevices(); });
        handle = userThread.run(devices.at(0)->open());
    }
    ~AcmFacingAnalyzer() override
    {
        handle->close();
        serviceThread.call([this] {
            service.reset();
            return 0;
        });
    }
    // Switch request 5 with a pair of the module's switch table.
    void switchTo(std::uint16_t value, std::uint16_t index)
    {
        sdk::usb::ControlRequest r;
        r.direction = 1;
        r.type = 2;
        r.recipient = 0;
        r.request = 5;
        r.value = value;
        r.index = index;
        ASSERT_EQ(userThread.run(handle->controlTransfer(r, 1000)).status,
                  sdk::usb::TransferStatus::Completed);
    }
    std::complex<double> seen(int receive, int source, double f) const
    {
        return analyzer->signalModel()->connectedNetwork(f)(receive, source);
    }
    std::complex<double> stored(std::optional<int> block, double f) const
    {
        EXPECT_TRUE(block);
        return module->standard(block.value_or(0), f);
    }
};

TEST_F(AcmFacingAnalyzer, PortsSeeTheirModulePortsThroughThePermutedMapping)
{
    const auto bench = analyzer->signalModel();
    {
        // Module port 0 faces analyzer port 1, module port 1 analyzer port 0; ports 2 and 3 face nothing.
        SimAcmCoupling coupling(module, analyzer, {1, 0, -1, -1});
        const double f = 3e9;
        EXPECT_EQ(seen(0, 0, f), std::complex<double>(0.0)); // idle load before any switch

        switchTo(0x000C, 0x0009); // code 7: port 0 state 3, the others state 0
        EXPECT_EQ(seen(1, 1, f), stored(module->reflectionBlock(0, 3), f));
        EXPECT_EQ(seen(0, 0, f), stored(module->reflectionBlock(1, 0), f));
        EXPECT_EQ(seen(0, 1, f), std::complex<double>(0.0));

        switchTo(0x0040, 0x0000); // code 19: thru between ports 0 and 1
        EXPECT_EQ(seen(1, 1, f), stored(module->thruBlock(0, 1, 0, 0), f));
        EXPECT_EQ(seen(0, 1, f), stored(module->thruBlock(0, 1, 1, 0), f));
        EXPECT_EQ(seen(1, 0, f), stored(module->thruBlock(0, 1, 0, 1), f));
        EXPECT_EQ(seen(0, 0, f), stored(module->thruBlock(0, 1, 1, 1), f));

        switchTo(0x0080, 0x0000); // code 25: the check network, ports 0 and 1 of it here
        EXPECT_EQ(seen(0, 1, f), stored(module->checkBlock(1, 0), f));
        EXPECT_EQ(seen(1, 1, f), stored(module->checkBlock(0, 0), f));

        switchTo(0x0000, 0x4000); // code 22: thru 1-2; port 0 undefined, port 2 faces nothing
        EXPECT_EQ(seen(1, 1, f), std::complex<double>(0.0));
        EXPECT_EQ(seen(0, 0, f), std::complex<double>(0.0));
        EXPECT_EQ(seen(0, 1, f), std::complex<double>(0.0));
    }
    // Without the coupling the analyzer measures its bench again.
    EXPECT_EQ(analyzer->signalModel(), bench);
}

TEST_F(AcmFacingAnalyzer, BlocksOfTheModulesOwnAllocation)
{
    // Four ports: reflections at 5p + {0, 1, 3, 2} for states 0, 1, 2, 3; pair (0, 2) is pair 1.
    EXPECT_EQ(module->reflectionBlock(3, 2), 18);
    EXPECT_EQ(module->reflectionBlock(0, 4), std::nullopt);
    EXPECT_EQ(module->thruBlock(2, 0, 1, 0), 26);
    EXPECT_EQ(module->thruBlock(0, 2, 0, 1), 26);
    EXPECT_EQ(module->checkBlock(3, 3), 59);
    const SimAcmModule two;
    EXPECT_EQ(two.reflectionBlock(1, 2), 17);
    EXPECT_EQ(two.reflectionBlock(0, 4), 14);
    EXPECT_EQ(two.thruBlock(1, 0, 0, 0), 9);
    EXPECT_EQ(two.checkBlock(1, 0), 11);
}

} // namespace
