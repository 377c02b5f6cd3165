// The device factory, the identity serial reader and the I/O it makes.
#include "modelrecords.h"
#include "simanalyzer_fixture.h"

#include <sdk/devicespecregistry.h>
#include <sdk/identityserialreader.h>
#include <sdk/powermodule.h>
#include <sdk/ravuviconnectors.h>
#include <sdk/ravuvirequestbuilder.h>
#include <sdk/replyparser.h>
#include <sdk/synthesizer6382.h>
#include <sdk/synthesizer9146.h>
#include <sdk/ivnadevice.h>
#include <sdk/vnadevicecreator.h>
#include <sdk/vnadevicefactory.h>

#include <cstring>

using namespace sdk;
using namespace sdk::testing;

namespace {

TEST(VnaDeviceFactory, OptionBitsByModel)
{
    EXPECT_EQ(VnaDeviceFactory::ioOptions(Model("zuvi371")),
              VnaUsbIo::KeepAlive | VnaUsbIo::ZeroLengthPackets);
    EXPECT_EQ(VnaDeviceFactory::ioOptions(Model("vi4817")), VnaUsbIo::ZeroLengthPackets);
    for (const char* model : {"hb6382", "lof3146_8", "zek29", "qa2857"})
        EXPECT_EQ(VnaDeviceFactory::ioOptions(Model(model)), 0u) << model;
}

TEST(VnaDeviceFactory, RegistrationsAndDefaults)
{
    VnaDeviceFactory factory;
    const DeviceSpec& spec = latestModelRecord("hb6382");
    try {
        factory.createDevice(&spec, {});
        ADD_FAILURE() << "no creator registered";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unsupported device model");
    }
    factory.registerCreator(spec.model, {});
    EXPECT_THROW(factory.createDevice(&spec, {}), std::bad_function_call);
    int made = 0;
    factory.registerCreator(spec.model, [&](const DeviceSpec*, asio::any_io_executor) {
        made = 1;
        return std::unique_ptr<IVnaDevice>();
    });
    factory.registerCreator(spec.model, [&](const DeviceSpec*, asio::any_io_executor) {
        made = 2;
        return std::unique_ptr<IVnaDevice>();
    });
    factory.createDevice(&spec, {});
    EXPECT_EQ(made, 2);

    // Without a registered reader a model gets the common one.
    auto reader = vnaDeviceFactory().createSerialReader(nullptr, &latestModelRecord("lof3146_8"));
    EXPECT_NE(dynamic_cast<CommonSerialReader*>(reader.get()), nullptr);
    auto identity = vnaDeviceFactory().createSerialReader(nullptr, &latestModelRecord("vi4817"));
    EXPECT_NE(dynamic_cast<IdentitySerialReader*>(identity.get()), nullptr);
    // The Ravuvi family registered its device objects.
    auto device = vnaDeviceFactory().createDevice(&spec, asio::system_executor());
    ASSERT_TRUE(device);
    EXPECT_EQ(device->deviceSpec(), &spec);
}

// The four model groups of the Ravuvi device: synthesizer, builder line and record form, power module,
// connector set and reply parser by model.
TEST(VnaDeviceFactory, RavuviModelGroups)
{
    struct Group
    {
        std::vector<const char*> models;
        bool j9146;
        bool four;
    };
    for (const Group& g : {Group{{"hb6382", "hb4531", "hb8157"}, false, false},
                           Group{{"hb3725", "hb9352", "hb6248"}, false, true},
                           Group{{"hb9146", "hb6814", "hb2693"}, true, false},
                           Group{{"hb7513", "hb3167", "hb1836"}, true, true}}) {
        for (const char* model : g.models) {
            SCOPED_TRACE(model);
            const auto device = vnaDeviceFactory().createDevice(&latestModelRecord(model), asio::system_executor());
            ASSERT_TRUE(device);
            IStreamRequestBuilder* builder = device->requestBuilder();
            if (g.j9146) {
                EXPECT_TRUE(dynamic_cast<Synthesizer9146*>(device->synthesizer()));
                if (g.four) {
                    auto* b = dynamic_cast<J9146RequestBuilder<S4RavuviRequest>*>(builder);
                    ASSERT_TRUE(b);
                    EXPECT_EQ(b->firstSynthesizer(), nullptr);
                    EXPECT_EQ(b->synthesizer(), device->synthesizer());
                } else {
                    auto* b = dynamic_cast<J9146RequestBuilder<S2RavuviRequest>*>(builder);
                    ASSERT_TRUE(b);
                    EXPECT_EQ(b->firstSynthesizer(), nullptr);
                    EXPECT_EQ(b->synthesizer(), device->synthesizer());
                }
            } else {
                EXPECT_TRUE(dynamic_cast<Synthesizer6382*>(device->synthesizer()));
                EXPECT_FALSE(dynamic_cast<J9146RequestBuilder<S2RavuviRequest>*>(builder));
                EXPECT_FALSE(dynamic_cast<J9146RequestBuilder<S4RavuviRequest>*>(builder));
                if (g.four)
                    EXPECT_TRUE(dynamic_cast<J6382RequestBuilder<S4RavuviRequest>*>(builder));
                else
                    EXPECT_TRUE(dynamic_cast<J6382RequestBuilder<S2RavuviRequest>*>(builder));
            }
            if (g.four) {
                EXPECT_TRUE(dynamic_cast<PowerModule<4>*>(device->powerModule()));
                EXPECT_TRUE(dynamic_cast<RavuviConnectors<S4RavuviRequest>*>(device->connectors()));
                EXPECT_TRUE(dynamic_cast<S4ReplyStreamParser*>(device->createReplyParser().get()));
            } else {
                EXPECT_TRUE(dynamic_cast<PowerModule<2>*>(device->powerModule()));
                EXPECT_TRUE(dynamic_cast<RavuviConnectors<S2RavuviRequest>*>(device->connectors()));
                EXPECT_TRUE(dynamic_cast<S2ReplyStreamParser*>(device->createReplyParser().get()));
            }
            // The stop record of the model's form.
            EXPECT_EQ(builder->stopRequest()[2], g.four ? 0xFF : 0x00);
        }
    }
}

class FactoryIoTest : public SimAnalyzerTest
{
};

TEST_F(FactoryIoTest, PresetEndpointsAreUsedWithoutAskingTheConfiguration)
{
    struct Case
    {
        const char* name;
        std::uint16_t out;
        std::uint16_t in;
        bool asks;
    };
    for (const Case& c : {Case{"both preset", 0x06, 0x85, false}, Case{"out missing", 0, 0x85, true},
                          Case{"in out of range", 0x06, 0x185, true}}) {
        SCOPED_TRACE(c.name);
        attach(SimAnalyzer::create("hb6382", 1));
        DeviceSpec spec = analyzer->spec();
        spec.outEndpoint = c.out;
        spec.inEndpoint = c.in;
        auto made = vnaDeviceFactory().createIo(device, &spec, analyzerThread.context.get_executor());
        const std::vector<std::uint8_t> record(32, 0);
        const auto written = analyzerThread.run(made->write(record));
        EXPECT_FALSE(written.error);
        EXPECT_EQ(analyzer->log(SimUsbLogEntry::Kind::ConfigAsked).size(), c.asks ? 1u : 0u);
        analyzerThread.call([&made] {
            made.reset();
            return 0;
        });
    }
}

TEST(IdentitySerialReader, ParsesTheIdentityText)
{
    struct Case
    {
        const char* name;
        std::uint32_t item;
        const char* text;
        std::optional<std::uint32_t> serial;
    };
    const std::vector<Case> cases = {
        {"plain", 2, "12345", 12345},
        {"ends at a non-digit", 2, "12345X9", 12345},
        {"no digit", 2, "X", std::nullopt},
        {"beyond 32 bits", 2, "4294967296", std::nullopt},
        {"largest", 2, "4294967295", 4294967295u},
        {"other item code", 3, "12345", std::nullopt},
        {"empty", 2, "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<std::uint8_t, 32> reply{};
        std::memcpy(reply.data(), &c.item, 4);
        std::memcpy(reply.data() + 4, c.text, std::strlen(c.text));
        const auto result = IdentitySerialReader::parseIdentity(reply);
        if (c.serial) {
            ASSERT_TRUE(result);
            EXPECT_EQ(*result, *c.serial);
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), makeGeneralErrorCode(5));
        }
    }
    // 28 digits fill the reply to its end without a zero byte.
    std::array<std::uint8_t, 32> full{};
    full[0] = 2;
    std::fill(full.begin() + 4, full.end(), '0');
    full.back() = '7';
    EXPECT_EQ(IdentitySerialReader::parseIdentity(full), 7u);
}

class IdentityReaderTest : public SimAnalyzerTest
{
};

TEST_F(IdentityReaderTest, ReadsTheEmulatedIdentityRequest)
{
    struct Case
    {
        const char* name;
        std::optional<FaultRule> fault;
        std::optional<std::uint32_t> serial;
        std::error_code error;
    };
    const std::vector<Case> cases = {
        {"answered", std::nullopt, 987654, {}},
        {"other item code",
         FaultRule{.target = FaultRule::Target::Control,
                   .code = 0xE1,
                   .action = FaultRule::Action::Garble,
                   .data = {7, 0, 0, 0}},
         std::nullopt, makeGeneralErrorCode(5)},
        {"short reply",
         FaultRule{.target = FaultRule::Target::Control,
                   .code = 0xE1,
                   .action = FaultRule::Action::Short,
                   .bytes = 3},
         std::nullopt, makeGeneralErrorCode(5)},
        {"beyond 32 bits",
         FaultRule{.target = FaultRule::Target::Control,
                   .code = 0xE1,
                   .action = FaultRule::Action::Garble,
                   .data = {2, 0, 0, 0, '9', '9', '9', '9', '9', '9', '9', '9', '9', '9', '9'}},
         std::nullopt, makeGeneralErrorCode(5)},
        {"stalled",
         FaultRule{.target = FaultRule::Target::Control, .code = 0xE1, .action = FaultRule::Action::Stall},
         std::nullopt, usbError(1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        attach(SimAnalyzer::create("hb6382", 987654));
        if (c.fault)
            analyzer->faults().add(*c.fault);
        IdentitySerialReader reader(io.get());
        const auto result = analyzerThread.run(reader.readSerialNumber());
        if (c.serial) {
            ASSERT_TRUE(result);
            EXPECT_EQ(*result, *c.serial);
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), c.error);
        }
        const auto controls = analyzer->log(SimUsbLogEntry::Kind::Control);
        ASSERT_FALSE(controls.empty());
        EXPECT_EQ(controls.back().request, 0xE1);
        EXPECT_EQ(controls.back().index, 2);
        EXPECT_EQ(controls.back().value, 0);
    }
}

} // namespace
