// The program hands the service controls to the device layer: every device manager made afterwards holds
// the twenty factories, once however often they were handed over.
#include "servicecontrolregistration.h"

#include <dud/devices/devicemanager.h>
#include <dud/rigctl/servicecontrols.h>

#include <gtest/gtest.h>

namespace {

TEST(ServiceControlRegistration, EveryDeviceManagerMadeAfterwardsHoldsTheFactories)
{
    dud::launcher::registerServiceControls();
    dud::launcher::registerServiceControls();
    for (int manager = 0; manager < 2; ++manager) {
        SCOPED_TRACE(manager);
        dud::devices::DeviceManager devices;
        const auto entries = devices.controlRegistry().entries();
        ASSERT_EQ(entries.size(), 20u);
        EXPECT_EQ(entries.front().key, dud::devices::service::servicecontrols::keys::fileMemory);
        EXPECT_EQ(entries.back().key, dud::devices::service::servicecontrols::keys::powerCalibration);
        EXPECT_TRUE(devices.controlRegistry()
                        .entry(dud::devices::service::servicecontrols::keys::temperature)
                        .create);
    }
}

} // namespace
