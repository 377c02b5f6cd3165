// The core plug-in started on the simulated two-port analyzer "hb6382", with a socketless client
// on its command registry: the command groups as the program runs them.
#pragma once

#include "fake_client.h"

#include <dud/automation/automation_error.h>
#include <dud/automation/scpi_framing.h>
#include <dud/core/acm/acmdevicelists.h>
#include <dud/core/acm/basicacmcalibration.h>
#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcollection.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/devices/deviceselector.h>
#include <dud/core/frame/automationcontrol.h>
#include <dud/core/frame/zadudoplugin.h>
#include <dud/core/remote/registration.h>
#include <dud/devices/devicemanager.h>
#include <dud/devices/sim/simaccessories.h>
#include <dud/devices/sim/simbench.h>
#include <dud/devices/vnabase.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFuture>

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "../pluginwindow.h"

namespace dud::test {

class PluginFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        plugin = std::make_unique<ZadUdoPlugin>();
        QString error;
        ASSERT_TRUE(plugin->initialize({nullptr, nullptr},
                                       {{QStringLiteral("model-name"), QStringLiteral("hb6382")},
                                        {QStringLiteral("simulate"), QString()},
                                        {QStringLiteral("state"), QStringLiteral("default")}},
                                       &error))
            << error.toStdString();
        QFuture<void> startup = plugin->startupFinished();
        ASSERT_TRUE(waitUntil([&] { return startup.isFinished(); }));
        ASSERT_TRUE(waitUntil([&] {
            const devices::VnaBase* vna = plugin->deviceSelector()->selectedVna();
            return vna && vna->connectionState() == devices::VnaBase::Connected;
        }));
        ASSERT_GE(plugin->channelController()->channels()->size(), 1);
        client = std::make_unique<FakeClient>(plugin->automationControl()->commands());
    }

    void TearDown() override
    {
        client.reset();
        plugin.reset();
    }

    core::Channel* channel(int index = 0) const { return (*plugin->channelController()->channels())[index]; }

    // Starts the first command of a message without waiting for it: its future ends when the
    // command does.
    QFuture<void> start(const std::string& message)
    {
        automation::ScpiCommands::MessagePath path;
        const auto units = automation::splitProgramMessage(message);
        return plugin->automationControl()->commands().execute(*client, client->context, units.at(0).header,
                                                               units.at(0).parameters, path);
    }
    // The error a finished command ended with: 0 for none, -1 for a bare cancellation.
    static int errorOf(QFuture<void> future)
    {
        try {
            future.waitForFinished();
        } catch (const automation::AutomationError& error) {
            return error.code();
        }
        return future.isCanceled() ? -1 : 0;
    }

    // Sends one message and gives the replies of its queries joined by ";" as the server sends
    // them ("" without one).
    std::string ask(std::string_view message) { return client->ask(message); }

    // One message with the replies and the queued errors it must give.
    struct Exchange
    {
        const char* message;
        const char* replies;
        std::vector<int> errors;
    };
    void run(std::initializer_list<Exchange> exchanges)
    {
        client->errors();
        for (const Exchange& e : exchanges) {
            SCOPED_TRACE(e.message);
            EXPECT_EQ(ask(e.message), e.replies);
            EXPECT_EQ(client->errors(), e.errors);
        }
    }

    // A command group: its registration function, how many headers it registers, and one of them
    // that the program's registry answers with this group.
    struct Group
    {
        core::RegisterFunction function;
        std::size_t headers;
        const char* sample;
    };
    void expectGroupsRegistered(std::initializer_list<Group> groups)
    {
        for (const Group& group : groups) {
            SCOPED_TRACE(group.sample);
            automation::ScpiCommands alone;
            group.function(plugin.get(), alone);
            EXPECT_EQ(alone.size(), group.headers);
            EXPECT_NE(alone.findPattern(group.sample), nullptr);
            EXPECT_NE(plugin->automationControl()->commands().findPattern(group.sample), nullptr);
        }
    }

    devices::sim::SimBench& bench() { return plugin->deviceManager()->simBench(); }

    // Attaches the bench's calibration module of that model cabled to these analyzer ports (counted
    // from 0) and, once the program has connected it, makes it the module of the calibration, as a
    // user would in its window.
    void connectModule(const std::string& model, int portCount, const std::vector<int>& ports)
    {
        const int serial = moduleSerial(model);
        ASSERT_GE(serial, 0) << model << " is not one of the bench's modules";
        ASSERT_TRUE(bench().accessories().attachModule(model, serial, ports));
        auto* calibration = plugin->findChild<core::BasicAcmCalibration*>();
        ASSERT_NE(calibration, nullptr);
        core::AcmDeviceList* modules = calibration->configuration()->acmDevicesModel();
        core::AcmDeviceView* found = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            for (int row = 0; row < modules->rowCount(); ++row) {
                core::AcmDeviceView* view = modules->at(row);
                if (view && view->modelName() == QString::fromStdString(model) &&
                    static_cast<int>(view->portCount()) == portCount)
                    found = view;
            }
            return found != nullptr;
        }));
        calibration->configuration()->setAcmDeviceView(found);
        ASSERT_TRUE(waitUntil(
            [&] { return calibration->configuration()->characterizationsModel()->rowCount() == 4; }));
    }
    void disconnectModule(const std::string& model)
    {
        bench().accessories().detachModule(model, moduleSerial(model));
    }
    // The serial of the bench's module of that model, the one the program lists and drives; -1
    // when the bench has none. A module of another serial is never seen by the program.
    int moduleSerial(const std::string& model)
    {
        const auto setup = bench().accessories().moduleSetup();
        for (std::size_t k = 0; k < setup.size(); ++k) {
            if (setup[k].model == model)
                return devices::sim::SimAccessories::moduleSerial(static_cast<int>(k));
        }
        return -1;
    }

    std::unique_ptr<ZadUdoPlugin> plugin;
    std::unique_ptr<FakeClient> client;
};

} // namespace dud::test
