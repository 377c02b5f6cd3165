// The FY-type device objects: the modules each model gets, its configuration word and band table, its reply
// parser, the service-control table, and the factory registration of the nine models.
#include <sdk/devicespec.h>
#include <sdk/devicespecregistry.h>
#include <sdk/errorcategories.h>
#include <sdk/fy/fyconnectors.h>
#include <sdk/fy/fypowermodules.h>
#include <sdk/fy/fyreplyparsers.h>
#include <sdk/fy/fyrequestbuilders.h>
#include <sdk/fy/fyserialreader.h>
#include <sdk/fy/fysynthesizer.h>
#include <sdk/fy/olppowersettings.h>
#include <sdk/fy/olpsynthesizer.h>
#include <sdk/ivnadevice.h>
#include <sdk/replyparser.h>
#include <sdk/stimulus.h>
#include <sdk/vnadevicefactory.h>
#include <sdk/vnausbdevicefy.h>

#include <asio/system_executor.hpp>

#include <gtest/gtest.h>

#include "modelrecords.h"

#include <string>

using namespace sdk;
using sdk::testing::modelRecord;

namespace {

class FyDevices : public ::testing::Test
{
protected:
    std::unique_ptr<IVnaDevice> make(const char* model, int revision)
    {
        return vnaDeviceFactory().createDevice(&modelRecord(model, revision), executor);
    }
    asio::any_io_executor executor = asio::system_executor();
};

TEST_F(FyDevices, EachModelGetsItsModules)
{
    enum class Kind { Gok, Tav, Olp };
    struct Case
    {
        const char* model;
        int revision;
        Kind kind;
        bool vedEvar;
    };
    const Case cases[] = {{"tav8623", 1, Kind::Tav, false},  {"gok3168", 1, Kind::Gok, false},
                          {"kesh7364", 2, Kind::Gok, false}, {"kesh4817", 1, Kind::Gok, false},
                          {"kesh3168", 1, Kind::Gok, false}, {"kesh8725", 1, Kind::Gok, false},
                          {"olp7364", 1, Kind::Olp, false},  {"jom7364", 1, Kind::Gok, true},
                          {"jom4817", 2, Kind::Gok, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        auto device = make(c.model, c.revision);
        ASSERT_TRUE(device);
        auto* family = dynamic_cast<FyFamilyDevice*>(device.get());
        ASSERT_TRUE(family);
        EXPECT_EQ(family->isVedEvar(), c.vedEvar);
        EXPECT_EQ(dynamic_cast<VnaUsbDeviceVedEvar*>(device.get()) != nullptr, c.vedEvar);
        switch (c.kind) {
        case Kind::Olp:
            EXPECT_TRUE(dynamic_cast<OlpSynthesizer*>(device->synthesizer()));
            EXPECT_TRUE(dynamic_cast<OlpPowerModule*>(device->powerModule()));
            EXPECT_TRUE(dynamic_cast<OlpRequestBuilder*>(device->requestBuilder()));
            EXPECT_TRUE(dynamic_cast<GOKReplyStreamParser*>(device->createReplyParser().get()));
            break;
        case Kind::Tav:
            EXPECT_TRUE(dynamic_cast<FySynthesizer*>(device->synthesizer()));
            EXPECT_TRUE(dynamic_cast<TAVPowerModule*>(device->powerModule()));
            EXPECT_TRUE(dynamic_cast<TAVRequestBuilder*>(device->requestBuilder()));
            EXPECT_TRUE(dynamic_cast<FyReplyStreamParser*>(device->createReplyParser().get()));
            break;
        case Kind::Gok:
            EXPECT_TRUE(dynamic_cast<FySynthesizer*>(device->synthesizer()));
            EXPECT_TRUE(dynamic_cast<GOKPowerModule*>(device->powerModule()));
            EXPECT_FALSE(dynamic_cast<OlpPowerModule*>(device->powerModule()));
            EXPECT_TRUE(dynamic_cast<GOKRequestBuilder*>(device->requestBuilder()));
            EXPECT_TRUE(dynamic_cast<GOKReplyStreamParser*>(device->createReplyParser().get()));
            break;
        }
        // The VedEvar device has no connector set of its own.
        EXPECT_EQ(dynamic_cast<FyConnectors*>(device->connectors()) != nullptr, !c.vedEvar);
        EXPECT_EQ(device->connectors() != nullptr, !c.vedEvar);
        // A key no measurement control has gives nothing.
        EXPECT_FALSE(device->createExclusiveControl(0x1234));
    }
}

TEST_F(FyDevices, GokConfigurationWordsAndModeBytes)
{
    struct Case
    {
        const char* model;
        int revision;
        GOKRequestBuilder::Config config;
        std::uint8_t mode;
    };
    for (const Case& c : {Case{"kesh3168", 2, {1, 1, 1, 2}, 0x2D}, Case{"kesh3168", 1, {1, 0, 0, 2}, 0x21},
                          Case{"kesh8725", 1, {1, 1, 1, 2}, 0x2D}, Case{"gok3168", 1, {1, 0, 0, 2}, 0x21},
                          Case{"jom7364", 2, {1, 1, 1, 2}, 0x2D}, Case{"jom7364", 1, {1, 0, 0, 2}, 0x21}}) {
        SCOPED_TRACE(::testing::Message() << c.model << " " << c.revision);
        auto device = make(c.model, c.revision);
        auto* builder = dynamic_cast<GOKRequestBuilder*>(device->requestBuilder());
        ASSERT_TRUE(builder);
        EXPECT_EQ(builder->config(), c.config);
        EXPECT_EQ(builder->modeByte(), c.mode);
    }
}

TEST_F(FyDevices, BandTablesAsListed)
{
    struct Band
    {
        double min, max;
    };
    const Band fy[7] = {{3.25e9, 4.28e9}, {3.68e9, 4.78e9}, {4.18e9, 5.27e9}, {4.67e9, 5.85e9},
                        {5.25e9, 6.35e9}, {5.75e9, 6.89e9}, {6.29e9, 7.45e9}};
    const Band olp[6] = {{2.90e9, 3.95e9}, {3.35e9, 4.50e9}, {3.90e9, 4.95e9},
                         {4.35e9, 5.50e9}, {4.90e9, 6.05e9}, {5.45e9, 6.70e9}};
    auto gok = make("gok3168", 1);
    auto olp7364 = make("olp7364", 1);
    const FyBandTable& fyBands = dynamic_cast<FyFamilyDevice&>(*gok).bandTable();
    const FyBandTable& olpBands = dynamic_cast<FyFamilyDevice&>(*olp7364).bandTable();
    ASSERT_EQ(fyBands.bandCount, 7);
    ASSERT_EQ(olpBands.bandCount, 6);
    for (std::size_t k = 0; k < 7; ++k) {
        SCOPED_TRACE(k);
        for (const auto* side : {&fyBands.lo, &fyBands.rf}) {
            EXPECT_DOUBLE_EQ((*side)[k].FreqMin, fy[k].min);
            EXPECT_DOUBLE_EQ((*side)[k].FreqMax, fy[k].max);
            EXPECT_EQ((*side)[k].VcoSel, k + 1);
        }
        for (const auto* side : {&olpBands.lo, &olpBands.rf}) {
            if (k < 6) {
                EXPECT_DOUBLE_EQ((*side)[k].FreqMin, olp[k].min);
                EXPECT_DOUBLE_EQ((*side)[k].FreqMax, olp[k].max);
                EXPECT_EQ((*side)[k].VcoSel, k + 1);
            } else {
                EXPECT_EQ((*side)[k].VcoSel, 0);
                EXPECT_EQ((*side)[k].FreqMax, 0.0);
            }
        }
    }
}

// Until a control's class exists its key yields an empty pointer and nothing is cached; a built control is
// made once; the VedEvar device knows only its four keys; keys outside the table are the common device's.
TEST_F(FyDevices, ServiceControlTable)
{
    const auto table = FyFamilyDevice::controlTable();
    ASSERT_EQ(table.size(), 11u);
    int vedEvarKeys = 0;
    for (const FyControlEntry& entry : table)
        vedEvarKeys += entry.vedEvar ? 1 : 0;
    EXPECT_EQ(vedEvarKeys, 4);
    for (const char* model : {"gok3168", "olp7364", "tav8623", "jom7364"}) {
        SCOPED_TRACE(model);
        auto device = make(model, 1);
        auto& family = dynamic_cast<FyFamilyDevice&>(*device);
        std::size_t made = 0;
        for (const FyControlEntry& entry : table) {
            SCOPED_TRACE(entry.key);
            // A built control the device offers is made once and cached; the others give nothing.
            const bool offered = entry.make && !(family.isVedEvar() && !entry.vedEvar) && entry.offered(family);
            const auto control = device->requestControl(entry.key, nullptr);
            EXPECT_EQ(control != nullptr, offered);
            EXPECT_EQ(device->requestControl(entry.key, nullptr), control);
            made += offered ? 1 : 0;
        }
        EXPECT_EQ(family.controls().size(), made);
        // The common device's controls: the temperature control, the same object on every call.
        const auto temperature = device->requestControl(kTemperatureControlKey, nullptr);
        ASSERT_TRUE(temperature);
        EXPECT_EQ(device->requestControl(kTemperatureControlKey, nullptr), temperature);
        EXPECT_EQ(device->requestControl(kFactoryCorrectionControlKey, nullptr).get(),
                  static_cast<IVnaControl*>(device->factoryCorrectionControl()));
    }
    // The conditions of the table: Olp controls on olp7364 only, the FY synthesis control everywhere else.
    auto olp = make("olp7364", 1);
    auto gok = make("gok3168", 1);
    auto jom = make("jom7364", 1);
    for (const FyControlEntry& entry : table) {
        if (entry.key == 0x3c96bf415fccae8aULL || entry.key == 0x7922b1012a0983afULL) {
            EXPECT_TRUE(entry.offered(dynamic_cast<FyFamilyDevice&>(*olp)));
            EXPECT_FALSE(entry.offered(dynamic_cast<FyFamilyDevice&>(*gok)));
        }
        if (entry.key == 0xf636764463dee854ULL) {
            EXPECT_FALSE(entry.offered(dynamic_cast<FyFamilyDevice&>(*olp)));
            EXPECT_TRUE(entry.offered(dynamic_cast<FyFamilyDevice&>(*gok)));
            EXPECT_TRUE(entry.offered(dynamic_cast<FyFamilyDevice&>(*jom)));
        }
    }
}

// A model outside the device's table gets no modules and no reply parser; binding it reports the model as
// not supported instead of using a null parser.
TEST_F(FyDevices, ModelOutsideTheTableGetsNothing)
{
    VnaUsbDeviceFy device(&modelRecord("jom7364", 1), executor);
    EXPECT_FALSE(device.createReplyParser());
    EXPECT_FALSE(device.synthesizer());
    EXPECT_FALSE(device.powerModule());
    EXPECT_FALSE(device.requestBuilder());
    EXPECT_FALSE(device.connectors());
    VnaUsbDeviceVedEvar vedEvar(&modelRecord("gok3168", 1), executor);
    EXPECT_FALSE(vedEvar.synthesizer());
    EXPECT_TRUE(vedEvar.createReplyParser()); // the VedEvar device always answers with the GOK parser
}

TEST_F(FyDevices, FactoryRegistersAllNineModelsWithTheirSerialReader)
{
    for (const char* model :
         {"tav8623", "gok3168", "kesh7364", "kesh4817", "kesh3168", "kesh8725", "olp7364", "jom7364", "jom4817"}) {
        SCOPED_TRACE(model);
        const DeviceSpec& spec = modelRecord(model, 1);
        EXPECT_TRUE(dynamic_cast<FyFamilyDevice*>(vnaDeviceFactory().createDevice(&spec, executor).get()));
        EXPECT_TRUE(dynamic_cast<FySerialReader*>(vnaDeviceFactory().createSerialReader(nullptr, &spec).get()));
    }
}

// The encoder state reaches the trigger input of the connectors.
TEST_F(FyDevices, EncoderStateReachesTheConnectors)
{
    auto device = make("gok3168", 1);
    auto& fy = dynamic_cast<VnaUsbDeviceFy&>(*device);
    ASSERT_TRUE(fy.fyConnectors());
    fy.encoderStateChanged(true);
    EXPECT_TRUE(fy.fyConnectors()->encoderActive());
    fy.encoderStateChanged(false);
    EXPECT_FALSE(fy.fyConnectors()->encoderActive());
}

// The analyzer's power-module interface over the FY modules.
TEST_F(FyDevices, PowerModulesServeTheAnalyzerInterface)
{
    auto olp = make("olp7364", 1);
    auto gok = make("gok3168", 1);
    IPowerModule* olpModule = olp->powerModule();
    IPowerModule* gokModule = gok->powerModule();
    ASSERT_TRUE(olpModule && gokModule);
    EXPECT_EQ(olpModule->sourceCodes(0, 1e9, 0), PowerCodes{});
    EXPECT_TRUE(olpModule->hasChanged()); // the settings start changed
    EXPECT_FALSE(gokModule->hasChanged());
    EXPECT_EQ(gokModule->dacCode(5), 0);
    EXPECT_EQ(gokModule->levelCode(5), 0);
    EXPECT_FALSE(gokModule->frequencyAdjust());
    EXPECT_EQ(gokModule->ifSwitchCoefficient(1, 0, 3), std::complex<double>(1.0));
    EXPECT_EQ(gokModule->testFactor(2, 1e9), std::complex<double>(1.0)); // receiver term of selector 2
    EXPECT_DOUBLE_EQ(gokModule->referenceScale(0, 1e9), 1.0);           // empty power table
    std::complex<double> et = 7.0;
    gokModule->auxiliaryTerm(0, 1, 1e9, et);
    EXPECT_EQ(et, std::complex<double>(1.0)); // no factory table: 1 + 0i
    LinearStimulus::Params params;
    params.points = 3;
    params.start = 1e9;
    params.stop = 2e9;
    const LinearStimulus stimulus(params);
    const PowerModuleCorrections corrections = gokModule->portCorrections(stimulus, false);
    ASSERT_EQ(corrections.terms.size(), 1u);
    auto tav = make("tav8623", 1);
    EXPECT_EQ(tav->powerModule()->portCorrections(stimulus, true).terms.size(), 2u);
}

} // namespace
